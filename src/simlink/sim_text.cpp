#include "simlink/sim_text.h"

#include <array>
#include <mutex>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "core/log.h"
#include "core/utf.h"

namespace qdx {
namespace {

// Windows-1252 0x80..0x9F; the five unassigned bytes keep their C1 code points.
constexpr std::array<char32_t, 32> lf_cp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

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
        gf_appendUtf8(out, (b >= 0x80 && b <= 0x9F) ? lf_cp1252High[b - 0x80] : char32_t{b});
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
        std::size_t next = i;
        char32_t cp = 0;
        if (!gf_decodeUtf8(utf8, next, cp)) {
            out += utf8[i];
            const std::string asRead = gf_fromSimText(utf8.substr(i, 1));
            readable += asRead;
            shown += asRead;
            ++i;
            continue;
        }
        const std::string_view character = utf8.substr(i, next - i);
        readable += character;
        if (const auto byte = lf_cp1252Byte(cp)) {
            out += *byte;
            shown += character;
        } else {
            out += '?';
            shown += '?';
            missing = true;
        }
        i = next;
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
