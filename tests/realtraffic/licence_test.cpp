/*
 * Runs the RealTraffic licence reader against real files in two temporary folders, one standing
 * for the app data folder and one for the program folder. Each test writes one or both licence
 * files, calls gf_readRTLicense through readError(), then checks the error text, the global
 * rtLicenseKey and the contents of Log.txt. The program folder is also the working directory, so
 * relative names in the reader and the log end up there. Several tests also check that key text
 * stays out of the log and the error messages.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/log.h"
#include "realtraffic/licence.h"
#include "support/test_support.h"

namespace qdx {
namespace {

// These texts are compared in full, so a change of wording breaks the tests. The two 899 texts
// differ in one word: "No RealTraffic license" when neither file exists, "No valid" when a file
// exists but yields no usable key.
constexpr const char* noLicence =
    "899: No RealTraffic license found. Note that unlicensed usage of VLMR_P3D has been discontinued.";
constexpr const char* noValidLicence =
    "899: No valid RealTraffic license found. Note that unlicensed usage of VLMR_P3D has been discontinued.";
constexpr const char* twoLicences =
    "900: You have two different RT licenses. One from RealTraffic and one here. See Log.txt.";

std::string lf_licenceLine(const std::string& key) { return R"({"License":")" + key + R"(","Name":"Pilot"})"; }

// Member order matters: cwd is built from programFolder, so it has to come after it, and it is
// destroyed first because members go in reverse order.
class LicenceTest : public ::testing::Test {
protected:
    test::TempDir programFolder;
    test::TempDir appData;
    test::ScopedCwd cwd{programFolder.path()};

    // The log is opened after cwd is in place, so that Log.txt lands in programFolder, and closed
    // in the destructor body, while the folder still exists.
    LicenceTest() { gf_openLog(); }
    ~LicenceTest() override { gf_closeLog(); }

    std::filesystem::path appDataFile() const { return appData.path() / "InsideSystems" / "RealTraffic.lic"; }
    void writeAppData(const std::string& bytes) const { test::writeFile(appDataFile(), bytes); }
    void writeLocal(const std::string& bytes) const { test::writeFile(programFolder / "RealTraffic.lic", bytes); }

    // Flushes first, because lines still held in a buffer would be missing from the file and a
    // check that a text is absent could pass wrongly.
    std::string logText() {
        gf_flushLog();
        return test::readFile(programFolder / "Log.txt");
    }

    // The error text of the read, empty when it succeeded.
    std::string readError() {
        // Only a UserErrorException becomes text; an exception of another type escapes and fails
        // the test.
        try {
            gf_readRTLicense(appData.path());
        } catch (const UserErrorException& e) {
            return e.what();
        }
        return {};
    }
};

// One row of the table. For both files nullopt means the file is not there, while "" means an
// empty file, and the outcomes differ: no file at all gives noLicence, an empty one gives
// noValidLicence.
struct LicenceCase {
    const char* name;
    std::optional<std::string> appData;
    std::optional<std::string> local;
    std::string expectedKey;    // when no error is expected
    std::string expectedError;  // exact text, or the prefix for 901
};

// Keys are long and unusual so that a search of the log cannot hit them by chance.
const std::vector<LicenceCase> licenceCases{
    {"neither file", std::nullopt, std::nullopt, "", noLicence},
    {"only the local copy", std::nullopt, lf_licenceLine("LocalKey-5f1c9d"), "LocalKey-5f1c9d", ""},
    {"only the app file", lf_licenceLine("AppKey-77aa01"), std::nullopt, "AppKey-77aa01", ""},
    {"both with the same key", lf_licenceLine("SameKey-3e3e3e"), lf_licenceLine("SameKey-3e3e3e"), "SameKey-3e3e3e", ""},
    {"app key and the template here", lf_licenceLine("AppKey-77aa01"),
     R"({"License":"fill in your license here","Name":"unknown"})", "AppKey-77aa01", ""},
    {"app file empty, valid copy here", "", lf_licenceLine("LocalKey-5f1c9d"), "", noValidLicence},
    {"app key empty text, valid copy here", R"({"License":""})", lf_licenceLine("LocalKey-5f1c9d"), "", noValidLicence},
    {"two different keys", lf_licenceLine("AppKey-77aa01"), lf_licenceLine("LocalKey-5f1c9d"), "", twoLicences},
    {"keys differ in case only", lf_licenceLine("CaseKey-abc"), lf_licenceLine("CASEKEY-ABC"), "", twoLicences},
    {"keys differ in blanks only", lf_licenceLine("BlankKey-1"), lf_licenceLine(" BlankKey-1 "), "", twoLicences},
    {"empty file", std::nullopt, "", "", noValidLicence},
    {"License missing", std::nullopt, R"({"Name":"x"})", "", noValidLicence},
    {"License null", std::nullopt, R"({"License":null})", "", noValidLicence},
    {"License empty object", std::nullopt, R"({"License":{}})", "", noValidLicence},
    {"License empty array", std::nullopt, R"({"License":[]})", "", noValidLicence},
    {"only the placeholder", std::nullopt, R"({"License":"fill in your license here"})", "", noValidLicence},
    {"byte-order mark and CRLF", std::nullopt, "\xEF\xBB\xBF" + lf_licenceLine("BomKey-0c0c") + "\r\nsecond line",
     "BomKey-0c0c", ""},
    {"only the first line counts", std::nullopt, lf_licenceLine("FirstKey-9") + "\n{broken", "FirstKey-9", ""},
    {"key kept as it stands", std::nullopt, lf_licenceLine("  Odd Key\\u00e9  "), "  Odd Key\xC3\xA9  ", ""},
    {"License a number", std::nullopt, R"({"License":12345})", "", "901: No license found in 'RealTraffic.lic'. Problem: "},
    {"first line an array", std::nullopt, R"(["License","x"])", "", "901: No license found in 'RealTraffic.lic'. Problem: "},
    {"first line empty", std::nullopt, "\n" + lf_licenceLine("Later-1"), "", "901: No license found in 'RealTraffic.lic'. Problem: "},
    {"comment is no JSON", std::nullopt, R"({"License":"Cmt-1"} // mine)", "", "901: No license found in 'RealTraffic.lic'. Problem: "},
};

// The rows fix the precedence: an app file that exists decides, even when it holds no key. With an
// empty app file and a valid LocalKey-5f1c9d here the result is still noValidLicence. The local
// file matters beside a good app key only if it holds another real key; the template text does not
// conflict. Keys are compared exactly, so case or blanks make them different.
TEST_F(LicenceTest, TableOfFilesAndOutcomes) {
    for (const auto& c : licenceCases) {
        SCOPED_TRACE(c.name);
        // All rows share the same two folders, so files of the previous row must go first or a
        // nullopt would find them.
        std::filesystem::remove_all(appData.path() / "InsideSystems");
        std::filesystem::remove(programFolder / "RealTraffic.lic");
        if (c.appData) writeAppData(*c.appData);
        if (c.local) writeLocal(*c.local);
        // A leftover value shows that the read really sets the key: success must replace it and
        // the 899 and 900 errors must clear it.
        rtLicenseKey = "stale";

        const auto error = readError();
        if (c.expectedError.empty()) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(rtLicenseKey, c.expectedKey);
        } else if (c.expectedError.starts_with("901")) {
            // For 901 the table holds only the fixed start of the message; the size check then
            // demands that some description of the problem follows it.
            EXPECT_TRUE(error.starts_with(c.expectedError)) << error;
            EXPECT_GT(error.size(), c.expectedError.size()) << "the problem is named";
        } else {
            EXPECT_EQ(error, c.expectedError);
            EXPECT_EQ(rtLicenseKey, "") << "a failed read leaves no key";
        }
    }
    // No key of any case ever reached the log.
    const auto log = logText();
    // Searched once after the loop, since the log gathers the output of every row. The list
    // includes keys from rows that fail, such as 12345 and Cmt-1, because error paths could leak
    // them too.
    for (const char* key : {"LocalKey", "AppKey", "SameKey", "CaseKey", "CASEKEY", "BlankKey", "BomKey", "FirstKey",
                            "Odd Key", "12345", "Later-1", "Cmt-1"}) {
        EXPECT_EQ(log.find(key), std::string::npos) << key;
    }
}

// Equal keys are no conflict, and the log then gives the full path of the app file as the source.
TEST_F(LicenceTest, TheAppFileIsNamedInTheLogWhenBothHoldTheSameKey) {
    writeAppData(lf_licenceLine("SameKey-3e3e3e"));
    writeLocal(lf_licenceLine("SameKey-3e3e3e"));
    EXPECT_EQ(readError(), "");
    const auto log = logText();
    EXPECT_NE(log.find("'" + appDataFile().string() + "'"), std::string::npos) << log;
    EXPECT_EQ(log.find("Two different"), std::string::npos);
}

TEST_F(LicenceTest, TwoDifferentKeysLogBothPathsAndTheAdviceButNoKey) {
    writeAppData(lf_licenceLine("AppKey-77aa01"));
    writeLocal(lf_licenceLine("LocalKey-5f1c9d"));
    EXPECT_EQ(readError(), twoLicences);
    const auto log = logText();
    const auto header = log.find("\n\n===> Two different RT licenses found:\n");
    const auto app = log.find("'" + appDataFile().string() + "'");
    // The log gives the full path of the local file, while the 901 errors call it just
    // 'RealTraffic.lic'.
    const auto local = log.find("'" + (programFolder / "RealTraffic.lic").string() + "'");
    const auto advice =
        log.find("Delete the one that is outdated, probably from the RT app you are no longer using and updating?\n\n");
    // The checks for npos must come before the order checks. npos is the largest size value, so a
    // missing advice text would otherwise satisfy local < advice.
    ASSERT_NE(header, std::string::npos) << log;
    ASSERT_NE(app, std::string::npos) << log;
    ASSERT_NE(local, std::string::npos) << log;
    ASSERT_NE(advice, std::string::npos) << log;
    EXPECT_LT(header, app);
    EXPECT_LT(app, local);
    EXPECT_LT(local, advice);
    EXPECT_EQ(log.find("AppKey"), std::string::npos);
    EXPECT_EQ(log.find("LocalKey"), std::string::npos);
}

TEST_F(LicenceTest, ABrokenLineNamesThePathAndAPositionButNeverItsText) {
    // A parse error deep inside the key: the parser's own message would quote it.
    writeAppData(R"({"License":"Secret-Part-Of-Key)");
    // The string is never closed, so parsing fails only after the whole key has been read. The
    // error must carry the path and a byte position, yet no piece of the key.
    const auto error = readError();
    EXPECT_TRUE(error.starts_with("901: No license found in '" + appDataFile().string() + "'. Problem: ")) << error;
    EXPECT_NE(error.find("byte"), std::string::npos) << error;
    EXPECT_EQ(error.find("Secret"), std::string::npos) << error;
    EXPECT_EQ(logText().find("Secret"), std::string::npos);
}

// Both files here are valid JSON of the wrong shape. The message names the JSON kind found, object
// or array, and the exact comparison leaves no room for the value itself.
TEST_F(LicenceTest, AWrongKindOfLicenseNamesTheKindButNotTheValue) {
    writeLocal(R"({"License":{"key":"Nested-Secret"}})");
    const auto error = readError();
    EXPECT_EQ(error, "901: No license found in 'RealTraffic.lic'. Problem: member \"License\" is a JSON object, not a string");
    writeLocal(R"(["Array-Secret"])");
    EXPECT_EQ(readError(), "901: No license found in 'RealTraffic.lic'. Problem: the first line is a JSON array, not an object");
}

// The file reader answers with empty text instead of throwing, both for a missing path and for a
// folder.
TEST_F(LicenceTest, AFileThatCannotBeOpenedHoldsNoKey) {
    EXPECT_EQ(lf_readLicenseFile(programFolder / "missing.lic"), "");
    // A folder in place of the file cannot be read as a file either.
    std::filesystem::create_directories(programFolder / "folder.lic");
    EXPECT_EQ(lf_readLicenseFile(programFolder / "folder.lic"), "");
}

TEST_F(LicenceTest, TheTemplateIsPrivateExactAndCountsAsNoKey) {
    // Starting from an existing file with other content and mode 0644 shows that the template
    // replaces the text and also narrows the permissions.
    writeLocal("old content that is replaced");
    ::chmod("RealTraffic.lic", 0644);
    lf_createLicenseTemplate();
    EXPECT_EQ(test::readFile(programFolder / "RealTraffic.lic"), R"({"License":"fill in your license here","Name":"unknown"})");
    struct stat st {};
    ASSERT_EQ(::stat("RealTraffic.lic", &st), 0);
    // The mask 0777 removes the file type bits from st_mode; what remains must be read and write
    // for the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(logText().find("A RealTraffic license file '" + (programFolder / "RealTraffic.lic").string() +
                             "' has been created for you to fill in your license key\n"),
              std::string::npos);
    // No temporary file is left beside it.
    int files = 0;
    // Counts names that begin with the licence file name, so the file itself gives 1 and a
    // leftover with a suffix would make it 2.
    for (const auto& e : std::filesystem::directory_iterator(programFolder.path()))
        if (e.path().filename().string().starts_with("RealTraffic.lic")) ++files;
    EXPECT_EQ(files, 1);

    // The file now exists but holds only the placeholder, hence "No valid" and not "No".
    EXPECT_EQ(readError(), noValidLicence);
}

// Two reads in one process with an edit between them: the second must go back to the file, not
// return a remembered key.
TEST_F(LicenceTest, ANewSessionReadsAnEditedFileAgain) {
    writeLocal(lf_licenceLine("First-Key-1"));
    EXPECT_EQ(readError(), "");
    EXPECT_EQ(rtLicenseKey, "First-Key-1");
    writeLocal(lf_licenceLine("Second-Key-2"));
    EXPECT_EQ(readError(), "");
    EXPECT_EQ(rtLicenseKey, "Second-Key-2");
}

}  // namespace
}  // namespace qdx
