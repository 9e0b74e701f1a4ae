#include "simlink/sim_text.h"

#include <array>

#include "core/utf.h"

namespace qdx {
namespace {

// Windows-1252 0x80..0x9F; the five unassigned bytes keep their C1 code points.
constexpr std::array<char16_t, 32> lf_cp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string lf_cp1252ToUtf8(std::string_view bytes) {
    std::u16string wide;
    wide.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        wide += (b >= 0x80 && b <= 0x9F) ? lf_cp1252High[b - 0x80] : static_cast<char16_t>(b);
    }
    return wide_to_utf8(wide);  // only BMP characters without surrogates: never throws
}

bool lf_isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }

}  // namespace

std::string gf_fromSimText(std::string_view narrow) {
    if (gf_isValidUtf8(narrow)) return std::string(narrow);
    return lf_cp1252ToUtf8(narrow);
}

std::string gf_toSimText(std::string_view utf8) { return std::string(utf8); }

std::size_t gf_utf8Length(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8)
        if (!lf_isContinuation(c)) ++n;
    return n;
}

std::string gf_firstUtf8Chars(std::string_view utf8, std::size_t count) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (lf_isContinuation(utf8[i])) continue;
        if (chars == count) return std::string(utf8.substr(0, i));
        ++chars;
    }
    return std::string(utf8);
}

}  // namespace qdx
