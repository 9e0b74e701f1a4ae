/*
 * Checks the free text helpers by input and expected result: trimming, splitting, comparing,
 * plural endings, numbers and percentages. The tests share no state, so their order does not
 * matter. The tables dwell on the edges: empty text, empty pieces, negative counts and values
 * beyond 32 bits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <list>
#include <string>
#include <vector>

#include "core/text.h"

namespace qdx {
namespace {

using Pieces = std::vector<std::string>;

TEST(Text, Trim) {
    EXPECT_EQ(gf_trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(gf_trim(" \t \t"), "");
    EXPECT_EQ(gf_trim(""), "");
    EXPECT_EQ(gf_trim("\va\v"), "\va\v");  // only the four trim characters
}

TEST(Text, SplitTable) {
    // Empty text gives no piece at all, but a lone comma gives two empty ones and a trailing comma
    // adds one: "a, b ,c," splits into four pieces.
    struct Case {
        std::string text;
        char delimiter;
        Pieces pieces;
    } cases[] = {
        {"", ',', {}},
        {"a", ',', {"a"}},
        {"  a  ", ',', {"a"}},
        {"a,,b", ',', {"a", "", "b"}},
        {"a, b ,c,", ',', {"a", "b", "c", ""}},
        {",", ',', {"", ""}},
        {"x ; y;z", ';', {"x", "y", "z"}},
        {"a,b", ';', {"a,b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(gf_splitAndTrim(c.text, c.delimiter), c.pieces);
        // The comma helpers take no delimiter, so they can be compared just for the comma rows.
        // The list is copied into a vector to compare like with like.
        if (c.delimiter == ',') {
            EXPECT_EQ(gf_splitComma(c.text), c.pieces);
            EXPECT_EQ(gf_splitCommaTrimmed(c.text), c.pieces);
            const auto list = gf_splitCommaToList(c.text);
            EXPECT_EQ(Pieces(list.begin(), list.end()), c.pieces);
        }
    }
}

TEST(Text, NormaliseCommaList) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"A, B ,C", "A,B,C"}, {"A,B", "A,B"}, {"A B,C", "A B,C"}, {"", ""}, {" A ,\tB\n", "A,B"}, {"A,,B ", "A,,B"},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        // Works in place. Blanks around a comma go, those inside an item stay, and so do empty
        // items: "A,,B " becomes "A,,B".
        gf_normaliseCommaList(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(Text, Comparisons) {
    EXPECT_TRUE(gf_containsNoCase("KLM ROYAL DUTCH", "royal"));
    EXPECT_TRUE(gf_containsNoCase("", ""));
    EXPECT_TRUE(gf_containsNoCase("abc", ""));
    EXPECT_FALSE(gf_containsNoCase("ab", "abc"));
    EXPECT_FALSE(gf_containsNoCase("abc", "abd"));
    EXPECT_TRUE(gf_containsNoCase("xxAbC", "aBc"));
    EXPECT_FALSE(gf_containsNoCase("caf\xC3\xA9", "CAF\xC3\x89"));  // ASCII letters only

    EXPECT_TRUE(gf_equalsUppercased(".XML", ".xml"));
    EXPECT_TRUE(gf_equalsUppercased(".XML", ".XmL"));
    EXPECT_FALSE(gf_equalsUppercased(".XML", ".xmls"));
    EXPECT_FALSE(gf_equalsUppercased(".xml", ".xml"));  // the reference is not upper-cased

    EXPECT_TRUE(gf_equalsWithStar("EGLL", "EGLL*"));
    // The star is compulsory and is no wildcard here: the second text must be the first plus
    // exactly one star.
    EXPECT_FALSE(gf_equalsWithStar("EGLL", "EGLL"));
    EXPECT_FALSE(gf_equalsWithStar("EGLL", "EGLX*"));
    EXPECT_FALSE(gf_equalsWithStar("EGLL", "EGLL**"));
    EXPECT_TRUE(gf_equalsWithStar("", "*"));
}

TEST(Text, Plurals) {
    EXPECT_EQ(gf_plural(0), "s");
    EXPECT_EQ(gf_plural(1), "");
    EXPECT_EQ(gf_plural(2), "s");
    // Negative counts take no ending, so the rule is zero or above one, not merely unequal to one.
    EXPECT_EQ(gf_plural(-3), "");
    EXPECT_EQ(gf_pluralS(0), "s");
    EXPECT_EQ(gf_pluralS(1), "");
    EXPECT_EQ(gf_pluralS(std::numeric_limits<std::int64_t>::min()), "");
    EXPECT_EQ(gf_pluralS(5'000'000'000), "s");
    EXPECT_EQ(gf_pluralSuffix(0), "s");
    EXPECT_EQ(gf_pluralSuffix(1), "");
    EXPECT_EQ(gf_pluralSuffix(std::numeric_limits<std::uint64_t>::max()), "s");
}

TEST(Text, Numbers) {
    EXPECT_EQ(gf_intToString(-42), "-42");
    EXPECT_EQ(gf_intToString(std::numeric_limits<std::int32_t>::min()), "-2147483648");
    EXPECT_EQ(gf_formatNumber(2.5f), "2.5");
    EXPECT_EQ(gf_formatNumber(3.0f), "3");
    EXPECT_EQ(gf_formatNumber(-2.5f), "-2.5");
    EXPECT_EQ(gf_formatNumber(0.0f), "0");
    // 1e9 is exact in a float and must not come out in exponent form.
    EXPECT_EQ(gf_formatNumber(1e9f), "1000000000");
}

TEST(Text, Percentage) {
    // The result is a * 100 / b, rounded, and a divisor of zero or below gives 0. The 32-bit limit
    // of 2147483647 lies between the last two rows: 21474837 * 100 = 2147483700 saturates,
    // 21474836 * 100 = 2147483600 fits.
    struct Case {
        std::int64_t a, b;
        std::int32_t expected;
    } cases[] = {
        {1, 3, 33},
        {2, 3, 67},
        {5, 0, 0},
        {5, -2, 0},
        {1, 8, 13},    // 12.5 rounds away from zero
        {-1, 8, -13},
        {0, 7, 0},
        {3, 3, 100},
        // Beyond the 32-bit range: saturated, never a throw or an undefined conversion.
        {std::numeric_limits<std::int64_t>::max(), 1, std::numeric_limits<std::int32_t>::max()},
        {std::numeric_limits<std::int64_t>::min(), 1, std::numeric_limits<std::int32_t>::min()},
        {21'474'837, 1, std::numeric_limits<std::int32_t>::max()},
        {21'474'836, 1, 2'147'483'600},
    };
    for (const auto& c : cases) EXPECT_EQ(gf_percentage(c.a, c.b), c.expected) << c.a << "/" << c.b;
}

}  // namespace
}  // namespace qdx
