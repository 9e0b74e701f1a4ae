/*
 * Checks the functions that clear folders, delete XML files and count files, using real files in a
 * temporary directory. Each FoldersTest works with that directory as its current one, so relative
 * paths and Log.txt stay inside it, and failures that are caught show up as "==> " lines in the
 * log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/folders.h"
#include "core/log.h"
#include "support/test_support.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

class FoldersTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Built from dir, so it has to be declared after it. It is also destroyed first.
    test::ScopedCwd cwd{dir.path()};
    // The constructor body runs after the members are built, so Log.txt is opened in the temporary
    // directory. The destructor body closes it before that directory goes.
    FoldersTest() { gf_openLog(); }
    ~FoldersTest() override { gf_closeLog(); }
    std::string log() {
        // Buffered lines have to reach the file before it is read.
        gf_flushLog();
        return readFile("Log.txt");
    }
};

TEST_F(FoldersTest, ClearingRemovesFilesEmptyFoldersAndLinksOnly) {
    writeFile("keep/target.txt", "t");
    writeFile("work/a.txt", "a");
    writeFile("work/b.xml", "b");
    fs::create_directory("work/empty");
    // The target is absolute because a relative one would be resolved from the link's own folder,
    // work.
    fs::create_symlink(fs::absolute("keep/target.txt"), "work/link");
    fs::create_directory_symlink(fs::absolute("keep"), "work/dirlink");
    gf_removeFilesFromDirectory("work");
    EXPECT_TRUE(fs::is_empty("work"));
    EXPECT_EQ(readFile("keep/target.txt"), "t");  // links go, their targets stay
    EXPECT_EQ(log().find("==> "), std::string::npos);
}

TEST_F(FoldersTest, ClearingStopsAtAFolderThatIsNotEmptyAndLogs) {
    writeFile("work/full/inner.txt", "x");
    EXPECT_NO_THROW(gf_removeFilesFromDirectory("work"));
    EXPECT_TRUE(fs::exists("work/full/inner.txt"));
    // The exception is caught and logged, not passed on to the caller.
    EXPECT_NE(log().find("==> gf_removeFilesFromDirectory exception: "), std::string::npos);
}

TEST_F(FoldersTest, ClearingAMissingFolderOrAFileDoesNothing) {
    writeFile("file.txt", "x");
    gf_removeFilesFromDirectory("missing");
    gf_removeFilesFromDirectory("file.txt");
    EXPECT_TRUE(fs::exists("file.txt"));
    EXPECT_EQ(log().find("==> "), std::string::npos);
}

TEST_F(FoldersTest, XmlFilesOfTbloInAnyCase) {
    writeFile("tblo/EGLL.xml", "1");
    writeFile("tblo/EDDF.XML", "2");
    writeFile("tblo/KJFK.Xml", "3");
    writeFile("tblo/notes.txt", "4");
    // A file named just "xml" has no extension and stays.
    writeFile("tblo/xml", "5");
    gf_removeXMLFilesFromDirectory();
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator("tblo")) left.push_back(e.path().filename().string());
    // Directory iteration has no fixed order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"notes.txt", "xml"}));
    fs::remove_all("tblo");
    EXPECT_NO_THROW(gf_removeXMLFilesFromDirectory());
}

TEST_F(FoldersTest, CountingRegularFiles) {
    EXPECT_EQ(gf_countFilesInDirectory("missing"), 0);
    writeFile("c/a.txt", "a");
    writeFile("c/b.txt", "b");
    // Files in subfolders do not count, nor does the broken link below.
    writeFile("c/sub/deep.txt", "d");
    fs::create_symlink(fs::absolute("c/a.txt"), "c/link");
    fs::create_symlink(fs::absolute("c/nothing"), "c/broken");
    EXPECT_EQ(gf_countFilesInDirectory("c"), 3);  // a, b and the link to a
    writeFile("plain.txt", "p");
    // A missing folder counts as 0, but a path that is a file throws.
    EXPECT_THROW(gf_countFilesInDirectory("plain.txt"), fs::filesystem_error);
}

TEST(Folders, ReportFolders) {
    EXPECT_EQ(gf_outputFolder(), fs::path("output"));
    EXPECT_EQ(gf_infoReportFolder(), fs::path("output") / "info");
    EXPECT_EQ(gf_errorReportFolder(), fs::path("output") / "errors");
}

}  // namespace
}  // namespace qdx
