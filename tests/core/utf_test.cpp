/*
 * Checks the strict conversions between UTF-8 and UTF-16 in both directions, and the path helper
 * that refuses invalid UTF-8. Bad input to the conversions throws a runtime_error with a fixed
 * text instead of being replaced or dropped.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/utf.h"

namespace qdx {
namespace {

TEST(Utf, RoundTrip) {
    // The last sample is U+FFFF, the highest code point that still fits one UTF-16 unit; the one
    // before it needs two.
    const std::string samples[] = {"", "ASCII", "caf\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80!", "\xEF\xBF\xBF"};
    for (const auto& s : samples) EXPECT_EQ(wide_to_utf8(utf8_to_wide(s)), s) << s;
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, are added to D800 and its lower
    // ten, 0x200, to DC00.
    EXPECT_EQ(utf8_to_wide("\xF0\x9F\x98\x80"), (std::u16string{char16_t(0xD83D), char16_t(0xDE00)}));
    EXPECT_EQ(utf8_to_wide("\xC3\xA9"), u"\u00E9");
}

TEST(Utf, InvalidUtf8Throws) {
    const std::string bad[] = {
        "\x80",              // stray continuation
        "\xC0\x80",          // over-long NUL
        "\xE0\x9F\xBF",      // over-long three-byte form
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "\xE2\x82",          // cut short
        "a\xC3",             // cut short at the end
        "\xC3\x41",          // bad continuation
        "\xFF",
    };
    for (const auto& s : bad) {
        try {
            utf8_to_wide(s);
            // ADD_FAILURE records and goes on, so one accepted text does not hide the others.
            ADD_FAILURE() << "accepted " << testing::PrintToString(s);
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "utf8_to_wide: invalid UTF-8");
        }
    }
}

TEST(Utf, LoneSurrogateThrows) {
    const std::u16string bad[] = {
        {char16_t(0xD800)},                        // high at the end
        {char16_t(0xDC00), u'a'},                  // lone low
        {u'a', char16_t(0xD83D), u'b'},            // high followed by no low
        {char16_t(0xD83D), char16_t(0xD83D)},      // two highs
    };
    for (const auto& s : bad) {
        try {
            wide_to_utf8(s);
            ADD_FAILURE() << "accepted a lone surrogate";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "wide_to_utf8: invalid UTF-16");
        }
    }
}

TEST(Utf, PathText) {
    EXPECT_EQ(gf_pathToUtf8(std::filesystem::path("dir/caf\xC3\xA9.txt")), "dir/caf\xC3\xA9.txt");
    // A lone E9 byte can stand in a narrow path but is not valid UTF-8.
    EXPECT_THROW(gf_pathToUtf8(std::filesystem::path("caf\xE9.txt")), std::runtime_error);
}

}  // namespace
}  // namespace qdx
