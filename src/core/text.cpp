/*
 * Works on text passed in by the caller. The comma functions share one piece walker and one trim,
 * so they agree on what counts as a piece, while the comparisons share one ASCII upper-casing that
 * ignores the locale and leaves UTF-8 bytes alone.
 */
#include "core/text.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gsl/narrow>

namespace qdx {
namespace {

constexpr char lf_upper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Calls f(piece) for every piece between delimiters, following the splitting rules.
template <class F>
void lf_forEachPiece(std::string_view text, char delimiter, F&& f) {
    // Without this test the loop would report one empty piece for an empty text.
    if (text.empty()) return;
    std::size_t start = 0;
    for (;;) {
        const auto pos = text.find(delimiter, start);
        if (pos == std::string_view::npos) {
            // The rest after the last delimiter is a piece even when empty, since substr accepts a
            // start equal to the length.
            f(text.substr(start));
            return;
        }
        f(text.substr(start, pos - start));
        start = pos + 1;
    }
}

}  // namespace

std::string gf_trim(std::string_view text) {
    const auto first = text.find_first_not_of(trimCharacters);
    // A text of nothing but trim characters ends here, so last is a valid position below.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(trimCharacters);
    return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> gf_splitAndTrim(std::string_view text, char delimiter) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    // There is one piece more than there are delimiters, so the vector does not grow while it is
    // filled.
    pieces.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), delimiter)) + 1);
    lf_forEachPiece(text, delimiter, [&](std::string_view p) { pieces.push_back(gf_trim(p)); });
    return pieces;
}

std::vector<std::string> gf_splitComma(std::string_view text) { return gf_splitAndTrim(text, ','); }
std::vector<std::string> gf_splitCommaTrimmed(std::string_view text) { return gf_splitAndTrim(text, ','); }

std::list<std::string> gf_splitCommaToList(std::string_view text) {
    std::list<std::string> pieces;
    lf_forEachPiece(text, ',', [&](std::string_view p) { pieces.push_back(gf_trim(p)); });
    return pieces;
}

void gf_normaliseCommaList(std::string& text) {
    // A list such as "a,,b" is left untouched without allocating; "a , b" goes on and becomes
    // "a,b".
    if (text.find_first_of(trimCharacters) == std::string::npos) return;
    std::string joined;
    joined.reserve(text.size());
    bool first = true;
    lf_forEachPiece(text, ',', [&](std::string_view p) {
        if (!first) joined += ',';
        first = false;
        joined += gf_trim(p);
    });
    // The pieces are views into text, so it may be replaced only after the walk is over.
    text = std::move(joined);
}

bool gf_containsNoCase(std::string_view text, std::string_view part) {
    if (part.empty()) return true;
    if (part.size() > text.size()) return false;
    const auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                                [](char a, char b) { return lf_upper(a) == lf_upper(b); });
    return it != text.end();
}

bool gf_equalsUppercased(std::string_view upperReference, std::string_view other) {
    if (upperReference.size() != other.size()) return false;
    for (std::size_t i = 0; i < other.size(); ++i) {
        // Only the other text is converted; a lower-case ASCII letter in the reference can
        // therefore never match.
        if (lf_upper(other[i]) != upperReference[i]) return false;
    }
    return true;
}

bool gf_equalsWithStar(std::string_view text, std::string_view other) {
    // The size test comes first and guarantees at least one character, which back() needs.
    return other.size() == text.size() + 1 && other.back() == '*' && other.substr(0, text.size()) == text;
}

std::string gf_plural(std::int32_t count) { return (count == 1 || count < 0) ? std::string() : std::string(pluralSuffixText); }
std::string gf_pluralS(std::int64_t count) { return (count == 1 || count < 0) ? std::string() : std::string(pluralSuffixText); }
std::string gf_pluralSuffix(std::uint64_t count) { return count == 1 ? std::string() : std::string(pluralSuffixText); }

std::string gf_intToString(std::int32_t value) { return fmt::format("{}", value); }

std::string gf_formatNumber(float value) {
    // 3.0 gives "3" and 2.5 gives "2.5"; 2.96 has a fraction and gives "3.0". Infinity and NaN
    // take the other branch.
    if (std::isfinite(value) && value != std::trunc(value)) return fmt::format("{:.1f}", value);
    return fmt::format("{:.0f}", value);
}

std::int32_t gf_percentage(std::int64_t a, std::int64_t b) noexcept {
    if (b <= 0) return 0;
    // The product is formed in double, where a large a cannot overflow as it could in 64-bit
    // integers. 1 of 8 is 12.5 and gives 13; -1 of 8 gives -13.
    const double r = std::round(static_cast<double>(a) * 100.0 / static_cast<double>(b));
    // Checked before the narrowing: converting an out-of-range double is undefined.
    constexpr auto lo = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    constexpr auto hi = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    if (r <= lo) return std::numeric_limits<std::int32_t>::min();
    if (r >= hi) return std::numeric_limits<std::int32_t>::max();
    // gsl::narrow throws if the value changes, which would end the program in a noexcept function.
    // Here r is whole and strictly inside the limits, so it converts exactly.
    return gsl::narrow<std::int32_t>(r);
}

}  // namespace qdx
