/*
 * Exercises the encrypted file format from both ends: writing it, decrypting it to a plain file,
 * and the command line tool that does both. Damaged, shortened, extended or wrongly keyed files
 * are built from good ones by editing their bytes. The common rule under test is that a failed
 * decryption returns false, logs its reason and leaves no plain file, not even an older one. The
 * remaining tests cover file removal, the guard that deletes a plain file, and the parsing of hex
 * keys.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "refdata_fixture.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Repeatable test bytes starting 7, 138, 18. The pattern repeats after 251 bytes, which does not
// divide 4096, so neighbouring chunks differ and a swapped or repeated chunk would show in the
// comparison.
std::string lf_bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
    return s;
}

class DataFilesTest : public test::RefdataTest {
protected:
    const fs::path enc = "input/x.enc";
    const fs::path plain = "input/x.xml";

    // Checks the three signs of a refusal together: the false result, the absent plain file and
    // the logged reason. The text may continue after why, since it is searched for as a part of
    // the log.
    void expectRefused(const std::string& why) {
        EXPECT_FALSE(gf_streamDecrypt(enc, plain));
        EXPECT_FALSE(fs::exists(plain));
        EXPECT_NE(logText().find("gf_streamDecrypt exception: " + why), std::string::npos) << logText();
    }
};

class RoundTrip : public DataFilesTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(RoundTrip, PlainTextComesBackWhole) {
    const auto bytes = lf_bytes(GetParam());
    writeEncrypted(enc, bytes);
    // One 4113-byte chunk per full 4096-byte message, the last shorter (an empty final one
    // when the text is empty).
    const std::size_t full = GetParam() / 4096;
    // The 24 bytes are the stream header, and a chunk adds 17 bytes to its message. So 0 bytes
    // give 24 + 17 = 41, 4096 give 24 + 4113 = 4137 with no extra empty chunk, and 4097 give 4137
    // + 18 = 4155.
    const std::size_t expectedSize = 24 + full * 4113 + (GetParam() % 4096 == 0 && full > 0 ? 0 : GetParam() % 4096 + 17);
    EXPECT_EQ(fs::file_size(enc), expectedSize);
    ASSERT_TRUE(gf_streamDecrypt(enc, plain));
    EXPECT_EQ(readFile(plain), bytes);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoundTrip, ::testing::Values(0, 1, 4095, 4096, 4097, 8193));

TEST_F(DataFilesTest, StalePlainFileIsOverwritten) {
    // Longer than the new text, so leftovers would show if the file were not truncated.
    writeFile(plain, lf_bytes(10000));
    writeEncrypted(enc, "new");
    ASSERT_TRUE(gf_streamDecrypt(enc, plain));
    EXPECT_EQ(readFile(plain), "new");
}

TEST_F(DataFilesTest, WrongKeyIsRefused) {
    // The key is valid in form, 64 hex digits for 32 bytes, so the refusal comes from
    // authentication and not from key parsing.
    const DataKey other(HexKey{std::string(64, 'a')});
    gf_encryptDataBytes(other, lf_bytes(5000), enc);
    expectRefused("Decryption failed");
}

TEST_F(DataFilesTest, DamagedLastChunkRemovesTheWholePlainFile) {
    writeEncrypted(enc, lf_bytes(9000));
    auto bytes = readFile(enc);
    // 9000 bytes make two full chunks and one of 808 + 17 bytes, and this byte lies in the last.
    // The first two decrypt correctly before the error appears, so what was already written has to
    // be removed.
    bytes[bytes.size() - 3] ^= 0x01;
    writeFile(enc, bytes);
    expectRefused("Decryption failed");
}

TEST_F(DataFilesTest, StreamCutAtAChunkBoundaryIsRefused) {
    writeEncrypted(enc, lf_bytes(9000));
    // Keeps the header and two intact chunks and drops the third, which carries the final mark.
    // The chunks that remain authenticate, so the missing end is the one sign of the cut.
    writeFile(enc, readFile(enc).substr(0, 24 + 2 * 4113));
    writeFile(plain, "stale");
    expectRefused("Decryption failed");
}

TEST_F(DataFilesTest, FilesShorterThanAStreamAreRefused) {
    // Nothing at all, part of a header, and a whole header without any chunk.
    for (const std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{24}}) {
        writeEncrypted(enc, "abc");
        writeFile(enc, readFile(enc).substr(0, size));
        EXPECT_FALSE(gf_streamDecrypt(enc, plain)) << size;
        EXPECT_FALSE(fs::exists(plain)) << size;
    }
}

struct MessageCase {
    std::size_t messageBytes;
    std::size_t plainBytes;
    bool readable;
    friend void PrintTo(const MessageCase& c, std::ostream* os) {
        *os << c.plainBytes << " bytes in messages of " << c.messageBytes;
    }
};

class MessageSizes : public DataFilesTest, public ::testing::WithParamInterface<MessageCase> {};

// The reader takes pieces of 4113 bytes and treats each as one chunk. With 1000-byte messages a
// piece spans several 1017-byte chunks and fails; a single short message works because the piece
// ends with the file.
TEST_P(MessageSizes, OnlyMessagesOf4096BytesCanBeRead) {
    const auto& c = GetParam();
    const auto bytes = lf_bytes(c.plainBytes);
    writeEncrypted(enc, bytes, c.messageBytes);
    if (c.readable) {
        ASSERT_TRUE(gf_streamDecrypt(enc, plain));
        EXPECT_EQ(readFile(plain), bytes);
    } else {
        expectRefused("Decryption failed");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageSizes,
                         ::testing::Values(MessageCase{1000, 5000, false},  // several small chunks in one piece
                                           MessageCase{1000, 1000, true},   // one single short message
                                           MessageCase{5000, 9000, false},  // chunks longer than a piece
                                           MessageCase{4096, 12288, true}));

TEST_F(DataFilesTest, BytesAfterAFullFinalChunkAreNotRead) {
    writeEncrypted(enc, lf_bytes(4096));
    // The full chunk fills one piece exactly and is marked final, so reading stops before the
    // added text.
    writeFile(enc, readFile(enc) + "trailing bytes");
    ASSERT_TRUE(gf_streamDecrypt(enc, plain));
    EXPECT_EQ(readFile(plain), lf_bytes(4096));
}

TEST_F(DataFilesTest, BytesAfterAShortFinalChunkSpoilIt) {
    writeEncrypted(enc, lf_bytes(100));
    // The chunk has 117 bytes, but the piece read now has 118. The extra byte is taken as part of
    // the chunk, so authentication fails.
    writeFile(enc, readFile(enc) + "x");
    expectRefused("Decryption failed");
}

TEST_F(DataFilesTest, MissingInputRemovesAnOldPlainFile) {
    // Were the old file left in place, a caller could go on with outdated data.
    writeFile(plain, "old");
    expectRefused("Could not open input file: input/x.enc");
}

TEST_F(DataFilesTest, PlainFileThatCannotBeCreated) {
    writeEncrypted(enc, "abc");
    EXPECT_FALSE(gf_streamDecrypt(enc, "no-such-folder/x.xml"));
    EXPECT_NE(logText().find("gf_streamDecrypt exception: Could not open output file: no-such-folder/x.xml"),
              std::string::npos);
}

TEST_F(DataFilesTest, RemoveFileIfExists) {
    gf_removeFileIfExists("input/none");  // nothing there: nothing happens
    writeFile("input/a", "a");
    gf_removeFileIfExists("input/a");
    EXPECT_FALSE(fs::exists("input/a"));
    // A folder that is not empty cannot be removed: a warning, nothing raised.
    writeFile("input/full/b", "b");
    gf_removeFileIfExists("input/full");
    EXPECT_TRUE(fs::exists("input/full/b"));
    EXPECT_NE(logText().find("==> Warning: could not remove input/full, errorcode: "), std::string::npos);
}

TEST_F(DataFilesTest, PlainFileGuardRemovesOnEveryWayOut) {
    writeFile(plain, "x");
    try {
        // The guard's destructor deletes the file during unwinding, before the handler runs.
        const PlainFileGuard guard(plain);
        throw std::runtime_error("reader failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(fs::exists(plain));
}

TEST(DataKeyTest, HexKeys) {
    const std::string hex = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
    // Surrounding blanks and line breaks are tolerated, as a key file usually ends with one. The
    // last byte, 0xff, comes from capital digits.
    const DataKey key(HexKey{" " + hex + "\n"});
    EXPECT_EQ(key.data()[1], 0x11);
    EXPECT_EQ(key.data()[31], 0xff);
    // Empty, too short, one digit too many, and the right length with a character that is not a
    // hex digit.
    for (const std::string& bad : std::vector<std::string>{"", "00", hex + "0", hex.substr(1) + "g"}) {
        EXPECT_THROW(DataKey(HexKey{bad}), std::runtime_error) << bad;
    }
}

class DatafileToolTest : public test::RefdataTest {
protected:
    // Clears both texts first, so err holds the messages of the latest run alone.
    int run(const std::vector<std::string>& args) {
        out.str({});
        err.str({});
        return gf_datafileMain(args, out, err);
    }
    std::ostringstream out, err;
};

TEST_F(DatafileToolTest, EncryptsForTheProgramAndDecryptsWithKeyFile) {
    const auto bytes = lf_bytes(10000);
    writeFile("plain.xml", bytes);
    ASSERT_EQ(run({"encrypt", "plain.xml", "input/made.enc"}), 0) << err.str();
    // The temporary file beside the output must be gone after success.
    EXPECT_FALSE(fs::exists("input/made.enc.tmp"));
    ASSERT_TRUE(gf_streamDecrypt("input/made.enc", "input/made.xml"));
    EXPECT_EQ(readFile("input/made.xml"), bytes);

    const std::string hex(64, '7');
    writeFile("key.hex", hex + "\n");
    ASSERT_EQ(run({"encrypt", "plain.xml", "other.enc", "--key-file", "key.hex"}), 0) << err.str();
    // This refusal proves that the key file was really used for encrypting.
    EXPECT_FALSE(gf_streamDecrypt("other.enc", "input/other.xml"));  // not the build's key
    ASSERT_EQ(run({"decrypt", "other.enc", "back.xml", "--key-file", "key.hex"}), 0) << err.str();
    EXPECT_EQ(readFile("back.xml"), bytes);
}

// Exit code 1 means the work failed, 2 that the arguments were unusable: no output name, an
// unknown command, or an option without its value. A failed run must leave neither the output nor
// its temporary file.
TEST_F(DatafileToolTest, FailuresLeaveNoOutput) {
    writeFile("plain.xml", "abc");
    ASSERT_EQ(run({"encrypt", "plain.xml", "x.enc"}), 0);
    writeFile("key.hex", std::string(64, '1'));
    EXPECT_EQ(run({"decrypt", "x.enc", "back.xml", "--key-file", "key.hex"}), 1);
    EXPECT_EQ(err.str(), "vlmr-datafile: Decryption failed\n");
    EXPECT_FALSE(fs::exists("back.xml"));
    EXPECT_FALSE(fs::exists("back.xml.tmp"));
    EXPECT_EQ(run({"encrypt", "missing.xml", "y.enc"}), 1);
    EXPECT_FALSE(fs::exists("y.enc"));
    EXPECT_EQ(run({"decrypt", "x.enc", "z.xml", "--key-file", "nokey"}), 1);
    EXPECT_EQ(run({"encrypt", "plain.xml"}), 2);
    EXPECT_EQ(run({"shuffle", "a", "b"}), 2);
    EXPECT_EQ(run({"encrypt", "a", "b", "--key-file"}), 2);
}

}  // namespace
}  // namespace qdx
