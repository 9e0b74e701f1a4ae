/*
 * Writes small archives to a temporary folder and reads them back through ZipArchive. The tests
 * cover entry order and content, the view of an archive before and after a change, and the results
 * for damaged, foreign and missing files. Most start with make(), which closes its archive so that
 * the test opens the finished file anew.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/zip.h"
#include "support/test_support.h"

namespace qdx {
namespace {

using test::readFile;
using test::writeFile;

class ZipTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string path = (dir / "a.zip").string();

    // Creates the archive at path. ASSERT macros need a void function and leave only make() on
    // failure, not the calling test. The entries outlive close(), so the buffers given to addData
    // stay valid until then.
    void make(const std::vector<std::pair<std::string, std::string>>& entries) {
        ZipArchive zip(path);
        ASSERT_TRUE(zip.open(ZipArchive::New));
        for (const auto& [name, data] : entries) ASSERT_TRUE(zip.addData(name, data.data(), data.size())) << name;
        ASSERT_EQ(zip.close(), 0);
    }
};

TEST_F(ZipTest, EntriesComeBackInOrderWithTheirContent) {
    std::string big(300000, '\0');
    // Gives a pattern that repeats after 251 bytes and includes zero bytes: 0, 138, 25 and so on.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
    make({{"first.txt", "one"}, {"sub/second.bin", big}, {"empty", ""}, {"folder/", ""}});

    ZipArchive zip(path);
    ASSERT_TRUE(zip.open(ZipArchive::ReadOnly, false));
    const auto entries = zip.getEntries(ZipArchive::Current);
    ASSERT_EQ(entries.size(), 4U);
    EXPECT_EQ(entries[0].getName(), "first.txt");
    EXPECT_EQ(entries[1].getName(), "sub/second.bin");
    EXPECT_EQ(entries[1].getSize(), big.size());
    EXPECT_TRUE(entries[1].isFile());
    EXPECT_TRUE(entries[3].isDirectory());
    // 1000 splits the 300000 bytes into 300 chunks, while 524288 is larger than the whole entry.
    for (std::uint64_t chunk : {std::uint64_t{1000}, std::uint64_t{524288}}) {
        std::ostringstream out;
        EXPECT_EQ(entries[1].readContent(out, ZipArchive::Current, chunk), 0);
        EXPECT_EQ(out.str(), big);
    }
    std::ostringstream one;
    EXPECT_EQ(entries[0].readContent(one), 0);
    EXPECT_EQ(one.str(), "one");
    std::ostringstream none;
    EXPECT_EQ(entries[2].readContent(none), 0);
    EXPECT_EQ(none.str(), "");
    EXPECT_EQ(entries[0].readContent(one, ZipArchive::Current, 0), zipErrorChunkSize);
    zip.close();
    std::ostringstream closed;
    // The entry objects remain after close(), but reading through them must report the closed
    // archive.
    EXPECT_EQ(entries[0].readContent(closed), zipErrorNotOpen);
}

TEST_F(ZipTest, AddingToAnArchiveKeepsTheOriginalState) {
    make({{"a", "1"}});
    ZipArchive zip(path);
    ASSERT_TRUE(zip.open(ZipArchive::Write));
    ASSERT_TRUE(zip.addData("b", "2", 1));
    // Original still shows the one entry on disk, while Current includes the pending addition.
    EXPECT_EQ(zip.getEntries(ZipArchive::Original).size(), 1U);
    EXPECT_EQ(zip.getEntries(ZipArchive::Current).size(), 2U);
    EXPECT_EQ(zip.close(), 0);

    ZipArchive reread(path);
    ASSERT_TRUE(reread.open());
    EXPECT_EQ(reread.getNbEntries(), 2);
    EXPECT_FALSE(reread.addData("c", "3", 1));  // read-only
}

TEST_F(ZipTest, DamagedDataAndFilesThatAreNoArchiveAreReported) {
    // Data that does not compress, so the middle of the file is the entry's data; a flipped
    // byte there must fail the read or its CRC check.
    std::string text(50000, '\0');
    std::uint32_t x = 12345;
    for (auto& c : text) {
        // The fixed seed gives the same bytes in each run; unsigned arithmetic wraps at 32 bits.
        x = x * 1103515245U + 12345U;
        c = static_cast<char>(x >> 24);
    }
    make({{"data", text}});
    auto bytes = readFile(path);
    const auto at = bytes.size() / 2;
    // XOR with a nonzero value changes the byte whatever it was.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    writeFile(path, bytes);
    ZipArchive zip(path);
    // Opening still succeeds, as the damage lies in the entry's data and shows only when that is
    // read.
    ASSERT_TRUE(zip.open());
    const auto entries = zip.getEntries();
    ASSERT_EQ(entries.size(), 1U);
    std::ostringstream out;
    EXPECT_NE(entries[0].readContent(out), 0);

    writeFile(dir / "html.zip", "<html><body>Not Found</body></html>");
    ZipArchive html((dir / "html.zip").string());
    EXPECT_FALSE(html.open());
    EXPECT_TRUE(html.getEntries().empty());
    ZipArchive missing((dir / "missing.zip").string());
    EXPECT_FALSE(missing.open(ZipArchive::ReadOnly));
}

}  // namespace
}  // namespace qdx
