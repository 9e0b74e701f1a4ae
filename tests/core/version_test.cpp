/*
 * Checks how VersionData is read from plain text or a JSON object, compared and printed. The
 * constructor does not throw on the bad texts here: it logs the problem and keeps the parts read
 * so far, with zeros for the rest. The parsing tests therefore need an open log, and they close it
 * to read what was written.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "core/version.h"
#include "support/test_support.h"

namespace qdx {
namespace {

class VersionDataTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ScopedCwd cwd{dir.path()};
    VersionDataTest() { gf_openLog(); }
    ~VersionDataTest() override { gf_closeLog(); }

    // Closes the log first so that its text is in the file; the destructor's later close then
    // meets a closed log.
    std::string logText() {
        gf_closeLog();
        return test::readFile("Log.txt");
    }
};

struct ParseCase {
    const char* text;
    VersionData expected;
    const char* logged;  // the exception line, or nullptr when nothing is logged
};

TEST_F(VersionDataTest, ParsesTextAndJsonAndKeepsWhatWasReadBeforeAnError) {
    // Parts are stored as they are read: "3.99999999999.2" leaves 3.0.0, since the second number
    // is too big for 32 bits, while 2147483648 in first place leaves 0.0.0. In JSON, 4294967296 is
    // refused too; cut to 32 bits it would pass as 0.
    const ParseCase cases[] = {
        {"11.7.0", {11, 7, 0}, nullptr},
        {"11_7_0", {11, 7, 0}, nullptr},
        {"11x7x0", {11, 7, 0}, nullptr},
        {"0.0.1", {0, 0, 1}, nullptr},
        {"", {0, 0, 0}, nullptr},
        {R"({"major":3})", {3, 0, 0}, nullptr},
        {R"({"major":11,"minor":8,"patch":2,"sha256":"ab"})", {11, 8, 2}, nullptr},
        {"[11,7,0]", {0, 0, 0}, nullptr},  // JSON, but no object
        {"v11.7.0", {0, 0, 0}, "VersionData exception: "},
        {"11.7.0 ", {0, 0, 0}, "VersionData exception: "},  // trailing characters: no match, no JSON
        {"abc", {0, 0, 0}, "VersionData exception: "},
        {"2147483647.0.1", {2147483647, 0, 1}, nullptr},
        {"2147483648.1.2", {0, 0, 0}, "VersionData exception: parse error in version string"},
        {"3.99999999999.2", {3, 0, 0}, "VersionData exception: parse error in version string"},
        {R"({"major":4,"minor":"x"})", {4, 0, 0}, "VersionData exception: "},
        {R"({"major":5,"minor":4294967296})", {5, 0, 0}, "VersionData exception: parse error in version string"},
        {R"({"major":6,"minor":1.5})", {6, 0, 0}, "VersionData exception: "},
    };
    for (const auto& c : cases) {
        gf_closeLog();
        // Removed between closing and opening, so lines of an earlier case cannot satisfy the
        // search.
        std::filesystem::remove("Log.txt");
        gf_openLog();
        const VersionData v(c.text);
        EXPECT_EQ(v, c.expected) << c.text << " gave " << v.toString();
        const auto log = logText();
        if (c.logged) {
            EXPECT_NE(log.find(std::string("\n") + c.logged), std::string::npos) << c.text << "\n" << log;
        } else {
            EXPECT_EQ(log.find("exception"), std::string::npos) << c.text << "\n" << log;
        }
    }
}

TEST_F(VersionDataTest, AVeryLongTextIsNoVersionAndDoesNotBreakTheParser) {
    const std::string digits(100000, '1');
    const VersionData v(digits + ".1.1");
    EXPECT_EQ(v, VersionData());
    EXPECT_NE(logText().find("VersionData exception: "), std::string::npos);
}

TEST(VersionDataOrder, ComparesMajorThenMinorThenPatch) {
    EXPECT_EQ(VersionData(11, 7, 0).toString(), "11.7.0");
    EXPECT_EQ(programVersion.toString(), "11.7.0");
    EXPECT_LT(VersionData(10, 12, 3), VersionData(11, 0, 0));
    // Parts compare as numbers; as text, 10 would sort before 9.
    EXPECT_GT(VersionData(11, 10, 0), VersionData(11, 9, 9));
    EXPECT_LT(VersionData(11, 6, 1), programVersion);
    EXPECT_GT(VersionData(12, 0, 0), programVersion);
    EXPECT_EQ(VersionData("11.7.0"), programVersion);
}

}  // namespace
}  // namespace qdx
