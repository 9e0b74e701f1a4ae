/*
 * Converts between UTF-8 and UTF-16 one code point at a time and refuses malformed input instead
 * of repairing it. gf_decodeUtf8 and gf_appendUtf8 do the single-character work; the whole-text
 * conversions loop over them and turn a refusal into an exception. The path functions convert on
 * Windows and pass the bytes through elsewhere.
 */
#include "core/utf.h"

#include <cstdint>
#include <stdexcept>

namespace qdx {
namespace {

constexpr const char* lf_badUtf8 = "utf8_to_wide: invalid UTF-8";
constexpr const char* lf_badUtf16 = "wide_to_utf8: invalid UTF-16";

}  // namespace

bool gf_decodeUtf8(std::string_view text, std::size_t& i, char32_t& cp) noexcept {
    // The caller must ensure i < text.size(); nothing here checks it.
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        cp = b0;
        ++i;
        return true;
    }
    std::size_t len = 0;
    char32_t min = 0;
    // C0 and C1 could only begin overlong forms of ASCII, and 80 to BF are continuation bytes, so
    // neither may start a character.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1Fu;
        // min is the smallest code point that needs this length; a smaller result is an overlong
        // form.
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0Fu;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07u;
        min = 0x10000;
    } else {
        return false;
    }
    // Rejects a character cut off by the end of the text before the loop reads its bytes.
    if (text.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0u) != 0x80u) return false;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // The lead byte alone cannot rule these out: E0 80 80 gives 0, ED A0 80 gives 0xD800 and F4 90
    // 80 80 gives 0x110000. On failure i is untouched, but cp may already hold a partial value.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
    return true;
}

void gf_appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

bool lf_isValidUtf8(std::string_view text) noexcept {
    std::size_t i = 0;
    char32_t cp = 0;
    while (i < text.size()) {
        if (!gf_decodeUtf8(text, i, cp)) return false;
    }
    return true;
}

}  // namespace

std::u16string utf8_to_wide(std::string_view text) {
    std::u16string out;
    // Enough for any input: no character takes more UTF-16 units than UTF-8 bytes.
    out.reserve(text.size());
    std::size_t i = 0;
    char32_t cp = 0;
    while (i < text.size()) {
        if (!gf_decodeUtf8(text, i, cp)) throw std::runtime_error(lf_badUtf8);
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            // Splits the code point into a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits
            // give D83D and lower ten bits DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
    }
    return out;
}

std::string wide_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= text.size()) throw std::runtime_error(lf_badUtf16);
            const char16_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) throw std::runtime_error(lf_badUtf16);
            gf_appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u - 0xD800) << 10) | (low - 0xDC00)));
            // Steps over the low surrogate, which the loop would otherwise meet alone and reject.
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            throw std::runtime_error(lf_badUtf16);
        } else {
            gf_appendUtf8(out, u);
        }
    }
    return out;
}

std::string gf_pathToUtf8(const std::filesystem::path& path) {
#ifdef _WIN32
    // Windows paths are UTF-16 (wchar_t is 16-bit there).
    const auto& units = path.native();
    return wide_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), units.size()));
#else
    std::string bytes = path.native();
    if (!lf_isValidUtf8(bytes)) throw std::runtime_error(lf_badUtf16);
    return bytes;
#endif
}

std::filesystem::path gf_utf8ToPath(std::string_view utf8) {
#ifdef _WIN32
    const std::u16string wide = utf8_to_wide(utf8);
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
    return std::filesystem::path(std::string(utf8));
#endif
}

bool gf_isValidUtf8(std::string_view text) noexcept {
    // Any exception, a failed allocation included, becomes false, since none may leave a noexcept
    // function.
    try {
        (void)utf8_to_wide(text);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace qdx
