// The hand-written line matchers against std::regex with the same patterns (whole line,
// ECMAScript, ignoring case) on a table of lines and on generated short lines.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "livery/cfg_file.h"
#include "livery/key_match.h"

namespace qdx {
namespace {

// Supplies the answer that the hand-written matchers are measured against. regex_match must cover
// the whole line, so white space at either end has to be part of the pattern. No match gives
// nullopt; otherwise the chosen group is copied out: group 2 for the key and header patterns,
// group 1 for the title airline. The tables check matcher and oracle against the same written
// value, so a wrong row cannot pass unseen, and the generated lines check the two directly against
// each other.
std::optional<std::string> oracle(const std::regex& pattern, const std::string& line, int group) {
    std::smatch m;
    if (!std::regex_match(line, m, pattern)) return std::nullopt;
    return m[group].str();
}

// The matchers return views. A copy makes them comparable with the oracle's strings and keeps "no
// match" distinct from an empty match.
std::optional<std::string> asText(std::optional<std::string_view> v) {
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

// The generated test pairs these by index with the compiled patterns, so both must keep the same
// order.
const std::vector<std::string> keys{"title", "sim", "model", "texture", "atc_model", "atc_id", "atc_parking_types",
                                    "atc_parking_codes"};

// The key goes into the pattern unescaped, so it must not hold characters that mean something to a
// regex. The format is a constant from the header, handed over as a runtime format.
std::regex keyRegex(const std::string& key) {
    return std::regex(fmt::format(fmt::runtime(std::string(keyPatternFormat)), key),
                      std::regex::ECMAScript | std::regex::icase);
}

// An empty or blank value is no match, not an empty string. Only the first = separates, so
// "title==x" gives "=x", and the key must stand alone, so neither ui_title nor title_x counts as
// title.
TEST(CfgMatchers, KeyLinesAsTheRegexTakesThem) {
    const struct {
        const char* key;
        // A std::string, not a char pointer, because one row holds a NUL: "title=a", NUL and "b"
        // make the 9 bytes given as its length.
        std::string line;
        std::optional<std::string> value;
    } cases[] = {
        {"title", "TITLE = Boeing 737 ", "Boeing 737"},
        {"title", "title=", std::nullopt},
        {"title", "title=   \t", std::nullopt},
        {"title", "ui_title=Boeing", std::nullopt},
        {"title", "title_x=Boeing", std::nullopt},
        {"atc_id", "atc_id_color=0xffffffff", std::nullopt},
        {"title", "title=X // c", "X // c"},
        {"title", "title=ab\rcd", std::nullopt},  // "." does not cross a CR
        {"title", "title=ab\ncd", std::nullopt},
        {"title", "title=ab\r", "ab"},           // a trailing CR is white space
        {"title", "\r\n title\v=\fx", "x"},
        {"title", std::string("title=a\0b", 9), std::string("a\0b", 3)},
        {"title", "title=Soci\xC3\xA9t\xC3\xA9", "Soci\xC3\xA9t\xC3\xA9"},
        {"title", "title==x", "=x"},
        {"title", "title x", std::nullopt},
        {"sim", "simulator=x", std::nullopt},
        {"sim", "Sim=..\\common\\A320", "..\\common\\A320"},
        {"model", "model=", std::nullopt},
        {"atc_parking_codes", "atc_parking_codes=DLHX,DLH", "DLHX,DLH"},
        {"atc_parking_types", "ATC_PARKING_TYPES = gate, cargo", "gate, cargo"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asText(gf_matchKeyLine(c.line, c.key)), c.value) << c.line;
        EXPECT_EQ(oracle(keyRegex(c.key), c.line, 2), c.value) << "oracle: " << c.line;
    }
}

// The matcher and lf_fltsimHeaderNumber part ways on faulty headers. "[fltsim.x]" has no digits,
// yet its number is "10000"; "[Fltsim.x]" gives an empty text, although "[FltSim.12]" is read as
// 12 whatever its case. Numbers stay text, so "0012" keeps its zeros and eleven digits cannot
// overflow.
TEST(CfgMatchers, HeadersAsTheRegexTakesThem) {
    const std::regex header(std::string(fltsimHeaderPattern), std::regex::ECMAScript | std::regex::icase);
    const struct {
        std::string line;
        std::optional<std::string> digits;  // of the matcher
        std::string number;                  // lf_fltsimHeaderNumber
    } cases[] = {
        {"[fltsim.0]", "0", "0"},
        {"  [FltSim.12]  ", "12", "12"},
        {"[fltsim.x]", std::nullopt, "10000"},
        {"[FLTSIM.]", std::nullopt, "10000"},
        {"[Fltsim.x]", std::nullopt, ""},
        {"//[fltsim.3]", std::nullopt, ""},
        {"[fltsim.0012]", "0012", "0012"},
        {"[fltsim.3] x", std::nullopt, "10000"},
        {"[fltsim.-3]", std::nullopt, "10000"},
        {"[FLTSIM.99999999999]", "99999999999", "99999999999"},
        {"[general]", std::nullopt, ""},
        {"/", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asText(gf_matchFltsimHeader(c.line)), c.digits) << c.line;
        EXPECT_EQ(oracle(header, c.line, 2), c.digits) << "oracle: " << c.line;
        EXPECT_EQ(lf_fltsimHeaderNumber(c.line), c.number) << c.line;
    }
}

// The code is three word characters after optional white space, so "A_1" counts, while "A-320" and
// "AB" do not. A CR later in the title spoils the match. The é row is written as two literals
// because \xA9AB would be read as one hex escape.
TEST(CfgMatchers, TitleAirlineAsTheRegexTakesIt) {
    const std::regex airline(std::string(titleAirlinePattern), std::regex::ECMAScript | std::regex::icase);
    const struct {
        std::string title;
        std::optional<std::string> code;
    } cases[] = {
        {"DLH A320", "DLH"}, {"  dlh", "dlh"}, {"A-320", std::nullopt}, {"AB", std::nullopt},
        {"A_1 x", "A_1"},    {"DLH\rx", std::nullopt}, {"\nKLM x", "KLM"}, {"\xC3\xA9" "AB", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asText(gf_matchTitleAirline(c.title)), c.code) << c.title;
        EXPECT_EQ(oracle(airline, c.title, 1), c.code) << "oracle: " << c.title;
    }
}

// Short lines from an alphabet of the characters that matter to the patterns.
std::string generatedLine(std::mt19937& rng, const std::vector<std::string>& pieces) {
    // Counts pieces, not characters; 0 gives an empty line.
    std::uniform_int_distribution<std::size_t> count(0, 7);
    // Both bounds are included, hence the - 1. The list must not be empty, or the subtraction
    // wraps around.
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string line;
    for (std::size_t n = count(rng); n > 0; --n) line += pieces[pick(rng)];
    return line;
}

TEST(CfgMatchers, GeneratedLinesAgreeWithTheRegex) {
    // A fixed seed repeats the same lines on each run with one standard library. Another library
    // may turn the same random numbers into other lines, as the distributions are not fixed by the
    // standard.
    std::mt19937 rng(20240520);
    // Whole words are among the pieces because single characters would hardly ever form a key or a
    // header. The NUL needs its explicit length; from a plain literal it would be an empty string.
    std::vector<std::string> pieces{" ", "\t", "\r", "\n", "\v", "\f", "=", "x", "9", "_", "-", "[", "]", ".",
                                    "\xE9", std::string(1, '\0'), "/", "fltsim", "FltSim.", "[fltsim.", "Ab3"};
    for (const auto& key : keys) pieces.push_back(key);
    pieces.push_back("TITLE");
    // Compiled once here, since the loop uses them 20000 times for each key.
    std::vector<std::regex> keyPatterns;
    for (const auto& key : keys) keyPatterns.push_back(keyRegex(key));
    const std::regex header(std::string(fltsimHeaderPattern), std::regex::ECMAScript | std::regex::icase);
    const std::regex airline(std::string(titleAirlinePattern), std::regex::ECMAScript | std::regex::icase);

    int keyMatches = 0, headerMatches = 0, airlineMatches = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string line = generatedLine(rng, pieces);
        // With eight keys and every third i, the index runs through 0, 3, 6, 1, 4, 7, 2, 5, so
        // each key gets its turn.
        if (i % 3 == 0) line = keys[static_cast<std::size_t>(i) % keys.size()] + line;
        if (i % 5 == 0) line = "[fltsim." + line;
        if (i % 4 == 1) {
            // Headers and near-headers.
            static const std::vector<std::string> lead{"", " ", "\t", "\n"}, number{"", "7", "012", "x", "-1"},
                close{"]", "", "]]"}, tail{"", " ", "\r", "\n", "x", " \v"};
            auto any = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
            // Replaces the generated line instead of adding to it. Within this branch i % 8 is 1
            // or 5, so the two spellings alternate.
            line = any(lead) + (i % 8 == 1 ? "[FltSim." : "[fltsim.") + any(number) + any(close) + any(tail);
        }
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const auto mine = asText(gf_matchKeyLine(line, keys[k]));
            // ASSERT stops at the first difference, where EXPECT could print thousands for one
            // mistake.
            ASSERT_EQ(mine, oracle(keyPatterns[k], line, 2)) << keys[k] << " | " << line;
            keyMatches += mine.has_value();
        }
        const auto digits = asText(gf_matchFltsimHeader(line));
        ASSERT_EQ(digits, oracle(header, line, 2)) << line;
        headerMatches += digits.has_value();
        const auto code = asText(gf_matchTitleAirline(line));
        ASSERT_EQ(code, oracle(airline, line, 1)) << line;
        airlineMatches += code.has_value();
    }
    // The generator reaches both answers of every matcher.
    EXPECT_GT(keyMatches, 100);
    EXPECT_GT(headerMatches, 10);
    EXPECT_GT(airlineMatches, 100);
}

// The oracle is left out here: common std::regex implementations recurse along the text and can
// run out of stack on a line this long.
TEST(CfgMatchers, AMegabyteLineNeedsNoRecursion) {
    const std::string value(1 << 20, 'x');
    EXPECT_EQ(lf_titleKey("title = " + value + " \r")->size(), value.size());
    // The CR in the middle rules out a match, so white space is trimmed only at the end of the
    // value.
    EXPECT_FALSE(lf_titleKey("title=" + value + "\r" + value));
    EXPECT_EQ(gf_matchTitleAirline("DLH" + value), "DLH");
    EXPECT_EQ(lf_fltsimHeaderNumber("[fltsim." + std::string(1 << 20, '7') + "]").size(), std::size_t{1} << 20);
    // An opening without digits or a closing bracket gives "10000" even behind a megabyte of other
    // text.
    EXPECT_EQ(lf_fltsimHeaderNumber(value + "[fltsim."), "10000");
}

}  // namespace
}  // namespace qdx
