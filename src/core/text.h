#pragma once
// Small text helpers: splitting and trimming, case-blind comparisons, plural suffixes and
// number texts. None keeps state.
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

namespace qdx {

// Shared constant texts.
inline constexpr std::string_view emptyText{};
inline constexpr std::string_view blankText{" "};
inline constexpr std::string_view pluralSuffixText{"s"};
inline constexpr std::string_view lineEndText{"\n"};
inline constexpr std::string_view generationDigitText{"0"};
// Blank, tab, line feed, carriage return.
inline constexpr std::string_view trimCharacters{" \t\n\r"};

// Drops leading and trailing characters of trimCharacters; inner ones stay.
std::string gf_trim(std::string_view text);

// Splits at every delimiter and trims each piece. An empty text gives no pieces; "a,,b"
// gives a, "" and b; a trailing delimiter gives a last, empty piece.
std::vector<std::string> gf_splitAndTrim(std::string_view text, char delimiter);
std::vector<std::string> gf_splitComma(std::string_view text);
std::vector<std::string> gf_splitCommaTrimmed(std::string_view text);
std::list<std::string> gf_splitCommaToList(std::string_view text);
// When the text holds any trim character: split at ",", trim and join with "," again.
void gf_normaliseCommaList(std::string& text);

// ASCII letters compared without case; an empty part is always found.
bool gf_containsNoCase(std::string_view text, std::string_view part);
// Upper-cases `other` (ASCII) and compares it with the upper-case reference.
bool gf_equalsUppercased(std::string_view upperReference, std::string_view other);
// True when `other` is exactly `text` followed by "*".
bool gf_equalsWithStar(std::string_view text, std::string_view other);

// "" for 1 or a negative count, else "s".
std::string gf_plural(std::int32_t count);
std::string gf_pluralS(std::int64_t count);
// "" for 1, else "s".
std::string gf_pluralSuffix(std::uint64_t count);

std::string gf_intToString(std::int32_t value);
// "{:.1f}" when the value has a fractional part, else "{:.0f}".
std::string gf_formatNumber(float value);
// a * 100 / b rounded half away from zero; 0 when b <= 0. A result beyond the 32-bit
// range saturates at its limit, so no caller ever sees a throw from here.
std::int32_t gf_percentage(std::int64_t a, std::int64_t b) noexcept;

}  // namespace qdx
