#include "simlink/sim_text.h"

#include <array>
#include <mutex>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "core/log.h"

namespace qdx {
namespace {

// Windows-1252 0x80..0x9F; the five unassigned bytes keep their C1 code points.
constexpr std::array<char32_t, 32> lf_cp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void lf_appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {  // the table holds nothing beyond the BMP
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

struct Decoded {
    char32_t cp;
    std::size_t length;
};

// One well-formed UTF-8 character at the front of `s` (no overlong forms, no surrogates,
// nothing above U+10FFFF); nothing when the front byte does not start one.
std::optional<Decoded> lf_decodeUtf8(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) return Decoded{c, 1};
    std::size_t n = 0;
    char32_t cp = 0, min = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 2, cp = c & 0x1Fu, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, cp = c & 0x0Fu, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, cp = c & 0x07u, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (s.size() < n) return std::nullopt;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b(k) & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return Decoded{cp, n};
}

std::optional<char> lf_cp1252Byte(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (std::size_t i = 0; i < lf_cp1252High.size(); ++i)
        if (lf_cp1252High[i] == cp) return static_cast<char>(0x80 + i);
    return std::nullopt;
}

// Texts whose missing characters were logged already: a title is sent with every creation
// of its livery, and one line per title is enough.
std::mutex simTextLogMutex;
std::set<std::string, std::less<>> loggedTexts;

void lf_logMissingOnce(const std::string& readable, const std::string& shown) {
    {
        std::lock_guard lock(simTextLogMutex);
        if (!loggedTexts.emplace(readable).second) return;
    }
    gf_log(fmt::format("SimConnect: '{}' has characters that the simulator's code page lacks, sent as '{}'",
                       readable, shown));
}

}  // namespace

std::string gf_fromSimText(std::string_view narrow) {
    std::string out;
    out.reserve(narrow.size());
    for (const char c : narrow) {
        const auto b = static_cast<unsigned char>(c);
        lf_appendUtf8(out, (b >= 0x80 && b <= 0x9F) ? lf_cp1252High[b - 0x80] : char32_t{b});
    }
    return out;
}

std::string gf_toSimText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    // For the log line, in UTF-8: the text as given and as sent (stray bytes read as the
    // code page's characters, which is what they are).
    std::string readable, shown;
    bool missing = false;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto d = lf_decodeUtf8(utf8.substr(i));
        if (!d) {
            out += utf8[i];
            const std::string asRead = gf_fromSimText(utf8.substr(i, 1));
            readable += asRead;
            shown += asRead;
            ++i;
            continue;
        }
        const std::string_view character = utf8.substr(i, d->length);
        readable += character;
        if (const auto byte = lf_cp1252Byte(d->cp)) {
            out += *byte;
            shown += character;
        } else {
            out += '?';
            shown += '?';
            missing = true;
        }
        i += d->length;
    }
    if (missing) lf_logMissingOnce(readable, shown);
    return out;
}

std::size_t gf_utf8Length(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++n;
    return n;
}

std::string gf_firstUtf8Chars(std::string_view utf8, std::size_t count) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0u) == 0x80u) continue;
        if (chars == count) return std::string(utf8.substr(0, i));
        ++chars;
    }
    return std::string(utf8);
}

}  // namespace qdx
