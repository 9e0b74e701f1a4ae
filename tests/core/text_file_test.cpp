/*
 * Writes small files with chosen bytes and checks how the core tells their charset, splits them
 * into lines and writes text back. The usual path is gf_detectCharset first, then
 * gf_readTextFileLines with the charset it returned; UTF-16 input comes out as UTF-8, other lines
 * keep their bytes. A UTF-16 failure shows up in the return value, the shared window state and the
 * log, so the fixture resets the one and closes the other.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/message_line.h"
#include "core/window_state.h"
#include "core/log.h"
#include "core/text_file.h"
#include "support/test_support.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using namespace std::string_literals;

// Builds a string from byte values, so that zero bytes survive; a string made from a plain C
// literal would end at the first one.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s += static_cast<char>(v);
    return s;
}

// Where readOk is false, lines is empty: a failed read must add nothing, not even the part before
// the bad unit.
struct FileCase {
    const char* name;
    std::string content;
    Charset charset;
    bool readOk;
    Lines lines;
};

// The rows without a BOM expect 41 00 42 00 to be taken as little-endian and 00 41 00 0A as
// big-endian. In the surrogate-pair row the bytes 3D D8 00 DE form the units D83D DE00, which are
// U+1F600 and come out as F0 9F 98 80. Over-long, truncated and otherwise broken UTF-8 falls back
// to Ansi and is passed on unchanged.
const FileCase fileCases[] = {
    {"empty", "", Charset::Utf8WithoutBom, true, {}},
    {"one byte", "A", Charset::Utf8WithoutBom, true, {"A"}},
    {"ascii three bytes", "abc", Charset::Utf8WithoutBom, true, {"abc"}},
    {"utf8 bom crlf", bytes({0xEF, 0xBB, 0xBF, 0x41, 0x0D, 0x0A}), Charset::Utf8WithBom, true, {"A"}},
    {"utf8 bom only", bytes({0xEF, 0xBB, 0xBF}), Charset::Utf8WithBom, true, {}},
    {"empty line kept", "a\n\nb", Charset::Utf8WithoutBom, true, {"a", "", "b"}},
    {"lone lf", "\n", Charset::Utf8WithoutBom, true, {""}},
    {"final lf gives no empty line", "a\nb\n", Charset::Utf8WithoutBom, true, {"a", "b"}},
    {"only one cr removed", "a\r\r\nb\r", Charset::Utf8WithoutBom, true, {"a\r", "b"}},
    {"two-byte utf8", bytes({0xC3, 0xA9}), Charset::Utf8WithoutBom, true, {"\xC3\xA9"}},
    {"surrogate bytes pass detection", bytes({0xED, 0xA0, 0x80}), Charset::Utf8WithoutBom, true, {"\xED\xA0\x80"}},
    {"latin1 read unchanged", bytes({0x63, 0x61, 0x66, 0xE9}), Charset::Ansi, true, {"caf\xE9"}},
    {"over-long C0", bytes({0xC0, 0x80}), Charset::Ansi, true, {"\xC0\x80"}},
    {"over-long E0", bytes({0x61, 0xE0, 0x80, 0x80}), Charset::Ansi, true, {"a\xE0\x80\x80"}},
    {"over-long F0", bytes({0x61, 0xF0, 0x8F, 0xBF, 0xBF}), Charset::Ansi, true, {"a\xF0\x8F\xBF\xBF"}},
    {"beyond U+10FFFF", bytes({0x61, 0xF4, 0x90, 0x80, 0x80}), Charset::Ansi, true, {"a\xF4\x90\x80\x80"}},
    {"bad continuation", bytes({0x61, 0x62, 0xC3, 0x41}), Charset::Ansi, true, {"ab\xC3" "A"}},
    {"truncated at end", bytes({0x61, 0x62, 0x63, 0xE2, 0x82}), Charset::Ansi, true, {"abc\xE2\x82"}},
    {"utf16le bom", bytes({0xFF, 0xFE, 0x41, 0, 0x0D, 0, 0x0A, 0, 0x42, 0}), Charset::Unicode, true, {"A", "B"}},
    {"utf16be bom", bytes({0xFE, 0xFF, 0, 0x41, 0, 0x0A, 0, 0xE9}), Charset::UnicodeBigEndian, true, {"A", "\xC3\xA9"}},
    {"utf16le without bom", bytes({0x41, 0, 0x42, 0}), Charset::Unicode, true, {"AB"}},
    {"utf16be without bom", bytes({0, 0x41, 0, 0x0A, 0, 0x42}), Charset::UnicodeBigEndian, true, {"A", "B"}},
    {"utf16le two bytes", bytes({0x41, 0}), Charset::Unicode, true, {"A"}},
    {"utf16 bom only", bytes({0xFF, 0xFE}), Charset::Unicode, true, {}},
    {"utf16 surrogate pair", bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), Charset::Unicode, true, {"\xF0\x9F\x98\x80"}},
    {"utf16 odd length", bytes({0xFF, 0xFE, 0x41, 0, 0x42}), Charset::Unicode, false, {}},
    {"utf16 odd without bom", bytes({0x41, 0, 0x42}), Charset::Unicode, false, {}},
    {"utf16 lone high surrogate", bytes({0xFF, 0xFE, 0x41, 0, 0x00, 0xD8}), Charset::Unicode, false, {}},
    {"utf16 lone low surrogate", bytes({0xFE, 0xFF, 0xDC, 0x00, 0, 0x41}), Charset::UnicodeBigEndian, false, {}},
};

class TextFileTest : public ::testing::Test {
protected:
    // dir must stand before cwd: members are built in this order, and cwd needs dir's path. They
    // are destroyed in reverse, after the destructor body has closed the log.
    test::TempDir dir;
    test::ScopedCwd cwd{dir.path()};
    TextFileTest() { gf_windowState().resetSessionState(); }
    ~TextFileTest() override {
        gf_closeLog();
        gf_windowState().resetSessionState();
    }
};

TEST_F(TextFileTest, DetectionAndReadingTable) {
    for (const auto& c : fileCases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / "case.txt";
        test::writeFile(file, c.content);
        const Charset detected = gf_detectCharset(file);
        EXPECT_EQ(gf_charsetName(detected), gf_charsetName(c.charset));
        // The line already in the vector proves that reading appends, and that a failed read
        // leaves the caller's lines as they were.
        Lines lines{"kept"};
        EXPECT_EQ(gf_readTextFileLines(detected, file, lines), c.readOk);
        Lines expected{"kept"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(lines, expected);
    }
}

TEST_F(TextFileTest, SampleEndsInsideACharacter) {
    // The 4096th byte starts a two-byte character: the sample holds half of it.
    test::writeFile("cut.txt", std::string(4095, 'a') + "\xC3\xA9" + "tail");
    EXPECT_EQ(gf_detectCharset("cut.txt"), Charset::Ansi);
    // 4094 letters plus the two-byte character fill the 4096-byte sample exactly, so no character
    // is cut this time.
    test::writeFile("whole.txt", std::string(4094, 'a') + "\xC3\xA9" + "\xFF");
    EXPECT_EQ(gf_detectCharset("whole.txt"), Charset::Utf8WithoutBom);  // the bad byte lies beyond the sample
}

TEST_F(TextFileTest, Utf16FailureGoesToTheMessageLineAndTheLog) {
    gf_openLog();
    // After the little-endian BOM, 00 DC is the unit DC00, a low surrogate without a high one
    // before it.
    test::writeFile("bad.txt", bytes({0xFF, 0xFE, 0x00, 0xDC}));
    Lines lines;
    EXPECT_FALSE(gf_readTextFileLines(Charset::Unicode, "bad.txt", lines));
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::infoText),
              "UTF16 read failed for 'bad.txt': wide_to_utf8: invalid UTF-16");

    test::writeFile("odd.txt", bytes({0xFF, 0xFE, 0x41}));
    EXPECT_FALSE(gf_readTextFileLines(Charset::Unicode, "odd.txt", lines));
    gf_closeLog();
    const auto log = test::readFile("Log.txt");
    // The line breaks on both sides make the search match a whole log line.
    EXPECT_NE(log.find("\nUTF16 read failed for 'bad.txt': wide_to_utf8: invalid UTF-16\n"), std::string::npos);
    EXPECT_NE(log.find("\nUTF16 read failed for 'odd.txt': odd number of bytes in UTF-16 text\n"), std::string::npos);
    EXPECT_TRUE(lines.empty());
}

TEST_F(TextFileTest, MissingFileAndUnknownCharset) {
    EXPECT_EQ(gf_detectCharset("missing.txt"), Charset::NoneFound);
    Lines lines;
    // A missing file is an ordinary failure with a false result, whereas a charset that names no
    // known encoding throws.
    EXPECT_FALSE(gf_readTextFileLines(Charset::Utf8WithoutBom, "missing.txt", lines));
    EXPECT_FALSE(gf_readTextFileLines(Charset::Unicode, "missing.txt", lines));
    test::writeFile("x.txt", "x");
    try {
        gf_readTextFileLines(Charset::NoneFound, "x.txt", lines);
        FAIL() << "expected an error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "file x.txt has unknown charset: none_found");
    }
    EXPECT_THROW(gf_readTextFileLines(static_cast<Charset>(9), "x.txt", lines), std::runtime_error);
    EXPECT_TRUE(lines.empty());
}

TEST(Charset, Names) {
    const char* names[] = {"ANSI", "Unicode", "Unicode_big_endian", "UTF8_with_BOM", "UTF8_without_BOM", "none_found"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(gf_charsetName(static_cast<Charset>(i)), names[i]);
    // Both ends of the range are tried: 6 is the first number past none_found, and -1 lies below
    // ANSI.
    EXPECT_THROW(gf_charsetName(static_cast<Charset>(6)), std::out_of_range);
    EXPECT_THROW(gf_charsetName(static_cast<Charset>(-1)), std::out_of_range);
}

TEST(ReadLines, StreamFromItsBeginningAndFailedStream) {
    std::istringstream in("x\ny\r\n");
    std::string skip;
    std::getline(in, skip);  // already past the first line: read from the start anyway
    Lines lines;
    gf_readLines(in, lines);
    EXPECT_EQ(lines, (Lines{"x", "y"}));
    std::istringstream empty("");
    gf_readLines(empty, lines);
    EXPECT_EQ(lines.size(), 2u);
    // Reading to the end of a stream sets its eof and fail bits, so it must be handed back with
    // its state cleared.
    EXPECT_TRUE(empty.good());
    std::istringstream failed("z");
    failed.setstate(std::ios::failbit);
    // A stream that has already failed adds nothing, although it holds a "z".
    gf_readLines(failed, lines);
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(TextFileTest, TextFileReadsBytesAsTheyAre) {
    // The literal is split because a hex escape swallows the hex digits that follow: \xBF and
    // "caf" together would be one oversized escape.
    test::writeFile("l.txt", "\xEF\xBB\xBF" "caf\xE9\r\nb\n");
    TextFile f{"l.txt", {"stale"}};
    // The BOM and the carriage return go, the E9 byte stays, and the stale line is not part of the
    // result.
    EXPECT_EQ(f.readAllLines(), (Lines{"caf\xE9", "b"}));
    f.path = "missing.txt";
    EXPECT_TRUE(f.readAllLines().empty());
}

TEST_F(TextFileTest, WritersReplaceTheFile) {
    EXPECT_TRUE(gf_writeStringToFile("old content that is longer", "out.txt", true));
    EXPECT_TRUE(gf_writeStringToFile("new", "out.txt", false));
    EXPECT_EQ(test::readFile("out.txt"), "new");
    // The last argument asks for a closing line feed.
    EXPECT_TRUE(gf_writeStringToFile("line", "out.txt", true));
    EXPECT_EQ(test::readFile("out.txt"), "line\n");
    EXPECT_TRUE(gf_writeLinesToFile({"a", "", "b"}, "lines.txt"));
    EXPECT_EQ(test::readFile("lines.txt"), "a\n\nb\n");
    EXPECT_TRUE(gf_writeLinesToFile({}, "lines.txt"));
    EXPECT_EQ(test::readFile("lines.txt"), "");
}

TEST_F(TextFileTest, WritersReportFailureAndLeaveNoTemporaryFile) {
    EXPECT_FALSE(gf_writeStringToFile("x", "no/such/folder/out.txt", true));
    fs::create_directory("taken");
    fs::create_directory("taken/sub");
    EXPECT_FALSE(gf_writeLinesToFile({"x"}, "taken/sub"));  // a folder stands where the file would go
    EXPECT_TRUE(fs::is_directory("taken/sub"));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("taken")) ++entries;
    // The one entry is the sub folder itself; a temporary file left beside it would make two.
    EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace qdx
