/*
 * Looks up paths written the Windows way, with backslashes, any letter case and trailing dots, in
 * a real folder tree whose names differ by case. The fixture builds the tree anew for each of its
 * tests, and tables of requests are resolved from a start folder in it. Lookups that are handed a
 * FolderListings share the folder contents it has already read. Tests without the fixture check
 * how a path is split into components and how it is turned into text that is valid UTF-8.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows_path.h"
#include "support/test_support.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

// Folder "two" holds three spellings of one name, so the tree needs a case-sensitive file system.
// The target "nowhere" is not created, which leaves "broken" as a link to nothing.
class WindowsPathTest : public ::testing::Test {
protected:
    TempDir dir;
    // Members are built in the order they are declared, so dir must stay above root.
    fs::path root = dir.path();

    WindowsPathTest() {
        for (const char* d : {"one/model", "one/texture.DLH", "one/Model.x", "two/texture.DLH", "two/texture.dlh",
                              "two/TEXTURE.Dlh", "a/b", "common", "deep/er"})
            fs::create_directories(root / d);
        writeFile(root / "common/A320.air", "air");
        writeFile(root / "one/plain.txt", "x");
        writeFile(root / "one/Jet.AIR", "air");
        fs::create_directory_symlink(root / "common", root / "one/linked");
        fs::create_symlink(root / "nowhere", root / "one/broken");
    }
};

TEST_F(WindowsPathTest, ResolvesAsWindowsWould) {
    // In "two", the request TEXTURE.DLH has no exact match; capitals sort before small letters in
    // byte order, so TEXTURE.Dlh wins over texture.DLH and texture.dlh. A path through a link
    // keeps the link's name: the result is one/linked/A320.air, not common/A320.air.
    const struct {
        const char* folder;
        const char* text;
        std::optional<std::string> found;  // relative to the root
    } cases[] = {
        {"one", "model.", "one/model"},               // an empty model= value
        {"one", "model", "one/model"},
        {"one", "texture.dlh", "one/texture.DLH"},    // case-blind
        {"one", "Texture.DLH\\", "one/texture.DLH"},  // a trailing separator
        {"one", "texture.DLH...  ", "one/texture.DLH"},
        {"one", "model.x.", "one/Model.x"},
        {"one", "..\\common\\A320.air", "common/A320.air"},
        {"one", "..//common\\\\a320.AIR", "common/A320.air"},  // runs of separators
        {"one", ".\\model\\.", "one/model"},
        {"one", "model\\..\\..\\common", "common"},
        {"deep/er", "..\\..\\a.\\b", "a/b"},          // a component's single trailing dot
        {"", "a.\\b", std::nullopt},                    // relative to the working folder, not the root
        {"one", "a..\\b", std::nullopt},              // two dots stay
        {"two", "texture.dlh", "two/texture.dlh"},    // the exact case wins
        {"two", "TEXTURE.DLH", "two/TEXTURE.Dlh"},    // else the first in byte order
        {"two", "texture.DLh", "two/TEXTURE.Dlh"},
        {"one", "plain.txt\\x", std::nullopt},        // a file where a folder is wanted
        {"one", "linked\\a320.air", "one/linked/A320.air"},
        {"one", "broken", "one/broken"},              // the entry exists; what it points to does not
        {"one", "missing\\model", std::nullopt},
        {"one", "C:\\x", std::nullopt},
        {"nope", "model", std::nullopt},
        {"one", "", "one"},
        {"one", "..", "."},
    };
    for (const auto& c : cases) {
        // An empty folder has to stay an empty path here; joined to root it would test another
        // case.
        const fs::path folder = *c.folder ? root / c.folder : fs::path();
        std::optional<fs::path> expected;
        // Paths compare by their text, so root / "." would not equal root. That is why "." is
        // translated by hand.
        if (c.found) expected = *c.found == "." ? root : root / *c.found;
        // Folder "one" has no entry "a", while root has a/b. The row with the empty folder
        // therefore finds nothing only if the working folder is really used.
        const test::ScopedCwd cwd(root / "one");  // "" is the working folder
        EXPECT_EQ(gf_resolveWindowsPath(folder, c.text), expected) << c.folder << " | " << c.text;
    }
}

TEST_F(WindowsPathTest, DirectoryAndFileFollowLinks) {
    FolderListings listings;
    const fs::path one = root / "one";
    // The kind is that of a link's target: "linked" counts as a directory, and "broken" is neither
    // kind although its entry exists.
    const struct {
        const char* text;
        bool directory, file;
    } cases[] = {
        {"model.", true, false}, {"linked", true, false}, {"linked\\A320.air", false, true},
        {"jet.air", false, true}, {"plain.txt", false, true}, {"broken", false, false},
        {"missing", false, false}, {"plain.txt\\x", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gf_isWindowsDirectory(one, c.text, listings), c.directory) << c.text;
        EXPECT_EQ(gf_isWindowsRegularFile(one, c.text, listings), c.file) << c.text;
    }
}

TEST_F(WindowsPathTest, AFolderIsListedOncePerListings) {
    FolderListings listings;
    const fs::path one = root / "one";
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(gf_isWindowsDirectory(one, "model.", listings));
        EXPECT_TRUE(gf_isWindowsDirectory(one, "texture.dlh", listings));
        // A name that is not there must be answered from the listing too, without reading the
        // folder again.
        EXPECT_FALSE(gf_isWindowsDirectory(one, "texture.xyz", listings));
    }
    // Fifteen lookups, one read.
    EXPECT_EQ(listings.foldersRead(), 1u);
    // Going up needs no new look at "one". The name "common" is then searched in the root's
    // listing and the file in that of common, which adds two reads to the first.
    EXPECT_TRUE(gf_isWindowsRegularFile(one, "..\\common\\A320.air", listings));
    EXPECT_EQ(listings.foldersRead(), 3u);  // one, the root, common
}

TEST(WindowsPathComponents, SeparatorsDotsAndBlanks) {
    using V = std::vector<std::string>;
    // The last component loses all its trailing dots and blanks, so "x . " becomes "x". An earlier
    // one loses just a single dot: "a." becomes "a", but "a.." and "a b " stay. A lone "."
    // vanishes, while ".." is kept for the resolver to go up.
    const struct {
        const char* text;
        V parts;
    } cases[] = {
        {"", V{}},
        {"model.", V{"model"}},
        {"a.\\b", V{"a", "b"}},
        {"a..\\b..", V{"a..", "b"}},
        {"\\\\a//b\\", V{"a", "b"}},
        {".\\..\\x . ", V{"..", "x"}},
        {"a b \\c", V{"a b ", "c"}},
        {"...", V{}},
    };
    for (const auto& c : cases) EXPECT_EQ(gf_windowsPathComponents(c.text), c.parts) << c.text;
}

TEST(PathText, NeverThrowsAndShowsStrayBytesAsReplacement) {
    // The bytes EF BF BD are the UTF-8 form of the replacement character U+FFFD. It stands in for
    // the stray FF and for the C3 whose second byte is cut off, while the complete pair C3 A9
    // passes unchanged.
    const struct {
        std::string native, text, backslashed;
    } cases[] = {
        {"/tmp/pkg/model", "/tmp/pkg/model", "\\tmp\\pkg\\model"},
        {"/tmp/\xFF" "name", "/tmp/\xEF\xBF\xBDname", "\\tmp\\\xEF\xBF\xBDname"},
        {"/tmp/caf\xC3\xA9", "/tmp/caf\xC3\xA9", "\\tmp\\caf\xC3\xA9"},
        {"a\xC3", "a\xEF\xBF\xBD", "a\xEF\xBF\xBD"},  // a cut sequence
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gf_pathText(fs::path(c.native)), c.text);
        EXPECT_EQ(gf_pathTextBackslashed(fs::path(c.native)), c.backslashed);
    }
}

TEST_F(WindowsPathTest, ANameThatIsNotUtf8IsFoundAndShown) {
    // Linux allows such bytes in a name. The lookup must match FF byte for byte while still
    // ignoring the case of the letters before it.
    const fs::path odd = root / "one" / "texture.\xFF";
    fs::create_directory(odd);
    FolderListings listings;
    EXPECT_TRUE(gf_isWindowsDirectory(root / "one", "TEXTURE.\xFF", listings));
    EXPECT_EQ(gf_pathText(odd), gf_pathText(root) + "/one/texture.\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qdx
