#include "livery/key_match.h"

namespace qdx {
namespace {

bool lf_isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool lf_isLineEnd(char c) { return c == '\n' || c == '\r'; }
bool lf_isDigit(char c) { return c >= '0' && c <= '9'; }
bool lf_isWord(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || lf_isDigit(c) || c == '_';
}
char lf_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::size_t lf_skipSpace(std::string_view s, std::size_t i) {
    while (i < s.size() && lf_isSpace(s[i])) ++i;
    return i;
}

bool lf_startsNoCase(std::string_view s, std::size_t at, std::string_view word) {
    if (s.size() - at < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (lf_lower(s[at + k]) != lf_lower(word[k])) return false;
    return true;
}

}  // namespace

std::optional<std::string_view> gf_matchKeyLine(std::string_view line, std::string_view key) {
    // Leading white space, the key and the white space before "=" are taken whole: none of
    // them can give way to a match. The value then runs from the first to the last byte that
    // is no white space, and ".*" inside it must not cross a line end.
    std::size_t i = lf_skipSpace(line, 0);
    if (!lf_startsNoCase(line, i, key)) return std::nullopt;
    i = lf_skipSpace(line, i + key.size());
    if (i >= line.size() || line[i] != '=') return std::nullopt;
    const std::size_t first = lf_skipSpace(line, i + 1);
    if (first >= line.size()) return std::nullopt;
    std::size_t last = line.size() - 1;
    while (lf_isSpace(line[last])) --last;  // stops at `first` at the latest
    for (std::size_t k = first; k < last; ++k)
        if (lf_isLineEnd(line[k])) return std::nullopt;
    return line.substr(first, last - first + 1);
}

std::optional<std::string_view> gf_matchFltsimHeader(std::string_view line) {
    static constexpr std::string_view opening{"[fltsim."};
    std::size_t i = lf_skipSpace(line, 0);
    if (!lf_startsNoCase(line, i, opening)) return std::nullopt;
    i += opening.size();
    const std::size_t digits = i;
    while (i < line.size() && lf_isDigit(line[i])) ++i;
    if (i == digits || i >= line.size() || line[i] != ']') return std::nullopt;
    if (lf_skipSpace(line, i + 1) != line.size()) return std::nullopt;
    return line.substr(digits, i - digits);
}

std::optional<std::string_view> gf_matchTitleAirline(std::string_view title) {
    const std::size_t i = lf_skipSpace(title, 0);
    if (title.size() - i < 3) return std::nullopt;
    for (std::size_t k = i; k < i + 3; ++k)
        if (!lf_isWord(title[k])) return std::nullopt;
    for (std::size_t k = i + 3; k < title.size(); ++k)
        if (lf_isLineEnd(title[k])) return std::nullopt;
    return title.substr(i, 3);
}

}  // namespace qdx
