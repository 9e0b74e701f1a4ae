/*
 * Detects a file's encoding, reads it into lines and writes lines back. A caller passes the result
 * of gf_detectCharset to gf_readTextFileLines: UTF-16 is converted to UTF-8 there, while the other
 * encodings keep their bytes. Both ways end in gf_splitLines, which appends to the caller's
 * vector. Writing builds the whole content in memory and hands it to gf_replaceFile.
 */
#include "core/text_file.h"

#include <array>
#include <atomic>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

#include "core/message_line.h"
#include "core/replace_file.h"
#include "core/text.h"
#include "core/utf.h"

namespace qdx {
namespace {

constexpr std::size_t lf_sampleSize = 4096;
constexpr std::string_view lf_utf8Bom{"\xEF\xBB\xBF"};

// Reads the whole stream from its beginning. False when the stream is failed or the read
// comes up short.
bool lf_readAll(std::istream& in, std::string& out) {
    out.clear();
    if (!in) return false;
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure, so a stream that cannot seek is reported as false while an empty
    // one is a success with no bytes.
    const std::streamoff len = in.tellg();
    if (len <= 0) {
        in.clear();
        in.seekg(0, std::ios::beg);
        return len == 0;
    }
    in.seekg(0, std::ios::beg);
    out.resize(static_cast<std::size_t>(len));
    in.read(out.data(), static_cast<std::streamsize>(len));
    // A file that shrank since its length was taken ends here; the partial content is dropped.
    if (in.gcount() != static_cast<std::streamsize>(len)) {
        out.clear();
        return false;
    }
    return true;
}

// UTF-16 text in the byte order of its mark, or, without a mark, in the order that the
// detection recognised. Throws on odd length or a lone surrogate, so a non-empty file is
// never silently read as nothing.
void lf_readUtf16Lines(std::istream& in, Charset charset, std::vector<std::string>& lines) {
    std::string bytes;
    if (!lf_readAll(in, bytes)) throw std::runtime_error("read error");
    if (bytes.empty()) return;
    // Together with the empty test above, this guarantees two bytes for the mark check and a full
    // pair on each step of the loop.
    if (bytes.size() % 2 != 0) throw std::runtime_error("odd number of bytes in UTF-16 text");
    bool bigEndian = charset == Charset::UnicodeBigEndian;
    std::size_t start = 0;
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    // The mark outweighs the charset passed in, and its two bytes are skipped so that they do not
    // become a character of the first line.
    if (b0 == 0xFF && b1 == 0xFE) {
        bigEndian = false;
        start = 2;
    } else if (b0 == 0xFE && b1 == 0xFF) {
        bigEndian = true;
        start = 2;
    }
    std::u16string units;
    units.reserve((bytes.size() - start) / 2);
    for (std::size_t i = start; i < bytes.size(); i += 2) {
        // In big-endian order the bytes 00 41 give hi = 0x00 and lo = 0x41, the unit 0x0041;
        // little-endian text stores the same unit as 41 00.
        const auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
        const auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
        units += static_cast<char16_t>((hi << 8) | lo);
    }
    // The whole text is converted before any line is added, so a conversion that throws leaves the
    // caller's lines as they were.
    const std::string text = wide_to_utf8(units);
    gf_splitLines(text, lines);
}

std::string lf_charsetLabel(Charset charset) {
    // gf_charsetName throws for a value outside the enumeration; the bare number keeps the error
    // message that is being built from failing itself.
    try {
        return std::string(gf_charsetName(charset));
    } catch (const std::out_of_range&) {
        return fmt::format("{}", static_cast<std::int32_t>(charset));
    }
}

}  // namespace

std::string_view gf_charsetName(Charset charset) {
    static constexpr std::array<std::string_view, 6> names{
        "ANSI", "Unicode", "Unicode_big_endian", "UTF8_with_BOM", "UTF8_without_BOM", "none_found"};
    const auto i = static_cast<std::int32_t>(charset);
    if (i < 0 || i >= static_cast<std::int32_t>(names.size()))
        throw std::out_of_range(fmt::format("gf_charsetName: {}", i));
    return names[static_cast<std::size_t>(i)];
}

Charset gf_detectCharset(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) return Charset::NoneFound;
    std::string sample(lf_sampleSize, '\0');
    in.read(sample.data(), static_cast<std::streamsize>(sample.size()));
    // Cut to what was really read, or the zero padding of a short file would be judged as content.
    // An empty file passes every test below and counts as UTF-8 without a mark.
    sample.resize(static_cast<std::size_t>(in.gcount()));

    const std::size_t n = std::min<std::size_t>(sample.size(), 4);
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(sample[i]); };
    if (n >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) return Charset::Utf8WithBom;
    if (n >= 2) {
        if (b(0) == 0xFF && b(1) == 0xFE) return Charset::Unicode;
        if (b(0) == 0xFE && b(1) == 0xFF) return Charset::UnicodeBigEndian;
        // No mark: ASCII characters in UTF-16 have a zero high byte, so 41 00 42 00 is taken as
        // little-endian and 00 41 00 42 as big-endian. With only two or three bytes, one zero
        // decides.
        if (b(1) == 0 && (n < 4 || b(3) == 0)) return Charset::Unicode;
        if (b(0) == 0 && (n < 4 || b(2) == 0)) return Charset::UnicodeBigEndian;
    }

    // Well-formed UTF-8 within the sample; a character cut by the sample's end counts as not.
    std::size_t i = 0;
    while (i < sample.size()) {
        const unsigned char c = b(i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t follow = 0;
        // The lead byte tells how many bytes follow. C0, C1, F5 and above and a stray continuation
        // byte cannot start a character, so they mean ANSI.
        if (c >= 0xC2 && c <= 0xDF) follow = 1;
        else if (c >= 0xE0 && c <= 0xEF) follow = 2;
        else if (c >= 0xF0 && c <= 0xF4) follow = 3;
        else return Charset::Ansi;
        // This also keeps the reads of b(i + k) and b(i + 1) inside the sample.
        if (i + follow >= sample.size()) return Charset::Ansi;
        for (std::size_t k = 1; k <= follow; ++k) {
            // A single-byte accented letter usually fails here: E9 followed by a blank (20) lacks
            // the continuation pattern 10xxxxxx.
            if ((b(i + k) & 0xC0) != 0x80) return Charset::Ansi;
        }
        const unsigned char c1 = b(i + 1);
        // Refuses overlong three- and four-byte forms and code points above U+10FFFF, which the
        // lead byte alone does not rule out.
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return Charset::Ansi;
        i += follow + 1;
    }
    return Charset::Utf8WithoutBom;
}

bool gf_readTextFileLines(Charset charset, const std::filesystem::path& path, std::vector<std::string>& lines) {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) return false;
    switch (charset) {
        case Charset::Unicode:
        case Charset::UnicodeBigEndian:
            try {
                lf_readUtf16Lines(in, charset, lines);
            } catch (const std::exception& e) {
                // Bad UTF-16 is reported to the user and becomes false; an unknown charset, by
                // contrast, throws to the caller.
                gf_showInfo(fmt::format("UTF16 read failed for '{}': {}", path.string(), e.what()), true);
                return false;
            }
            return true;
        case Charset::Utf8WithBom:
        case Charset::Ansi:
        // One path serves all three: gf_splitLines drops a UTF-8 mark if there is one, and ANSI
        // bytes reach the lines unconverted.
        case Charset::Utf8WithoutBom: {
            std::string bytes;
            if (!lf_readAll(in, bytes)) return false;
            gf_splitLines(bytes, lines);
            return true;
        }
        case Charset::NoneFound:
            break;
    }
    throw std::runtime_error(fmt::format("file {} has unknown charset: {}", path.string(), lf_charsetLabel(charset)));
}

void gf_readLines(std::istream& in, std::vector<std::string>& lines) {
    std::string bytes;
    // A failed read adds nothing and is not reported, so the caller cannot tell it from an empty
    // stream.
    if (!lf_readAll(in, bytes)) return;
    gf_splitLines(bytes, lines);
}

void gf_splitLines(std::string_view text, std::vector<std::string>& lines) {
    if (text.substr(0, lf_utf8Bom.size()) == lf_utf8Bom) text.remove_prefix(lf_utf8Bom.size());
    auto add = [&](std::string_view line) {
        // Removes one carriage return only, so "\r\n" and "\n" endings may be mixed in one text.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
    };
    std::size_t start = 0;
    // "a\r\n\nb\n" gives "a", "" and "b": an empty line in the middle is kept, but the final line
    // end starts no further line.
    while (start < text.size()) {
        const auto lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            add(text.substr(start));
            return;
        }
        add(text.substr(start, lf - start));
        start = lf + 1;
    }
}

const std::vector<std::string>& TextFile::readAllLines(std::size_t reserve) {
    // Cleared before the open, so a file that cannot be opened yields no lines and not those of
    // the previous call. The reference returned is to this same vector, which the next call
    // refills.
    lines.clear();
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) return lines;
    lines.reserve(reserve);
    gf_readLines(in, lines);
    return lines;
}

bool gf_writeStringToFile(std::string_view text, const std::filesystem::path& path, bool addLineEnd) {
    std::string bytes(text);
    if (addLineEnd) bytes += lineEndText;
    // gf_replaceFile returns an error text; only success or failure is passed on.
    return gf_replaceFile(path, bytes).empty();
}

bool gf_writeLinesToFile(const std::vector<std::string>& lines, const std::filesystem::path& path) {
    std::string bytes;
    for (const auto& line : lines) {
        bytes += line;
        // The last line gets a line end too, so reading the file back gives the same number of
        // lines; an empty vector writes an empty file.
        bytes += lineEndText;
    }
    return gf_replaceFile(path, bytes).empty();
}

}  // namespace qdx
