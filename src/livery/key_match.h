#pragma once
// The line matchers of aircraft.cfg reading, written by hand: the regular expressions they
// stand for recurse once per character in libstdc++ (a 50 KB title line overflows a task's
// stack), and these lines come from third-party packages. Each gives exactly what a whole-line,
// case-blind ECMAScript match of its pattern gives; there "\s" is blank, tab, CR, LF, VT and
// FF, "." is any byte but CR and LF, "\d" is 0-9 and "\w" is A-Z, a-z, 0-9 and "_".
#include <optional>
#include <string_view>

namespace qdx {

// "\s*(<key>)\s*=\s*(.*\S)\s*": group 2, the value without white space at either end and
// never empty; nothing when the line is no setting of the key. The key is matched without
// regard to ASCII case.
std::optional<std::string_view> gf_matchKeyLine(std::string_view line, std::string_view key);

// "\s*(\[fltsim\.)(\d+)\]\s*": group 2, the digits.
std::optional<std::string_view> gf_matchFltsimHeader(std::string_view line);

// "\s*(\w\w\w).*$": group 1, the first three word characters after leading white space.
std::optional<std::string_view> gf_matchTitleAirline(std::string_view title);

// The regular expressions themselves, for the tests that hold the matchers against them.
inline constexpr std::string_view keyPatternFormat{R"(\s*({})\s*=\s*(.*\S)\s*)"};
inline constexpr std::string_view fltsimHeaderPattern{R"(\s*(\[fltsim\.)(\d+)\]\s*)"};
inline constexpr std::string_view titleAirlinePattern{R"(\s*(\w\w\w).*$)"};

}  // namespace qdx
