// Registration codes from the catalogue, the AIG file and the user's files: the readers'
// formats and errors, which source wins, the reports, and the plain AIG file's short life.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "livery/livery_data.h"
#include "livery/livery_tables.h"
#include "livery/regcodes.h"
#include "tables_fixture.h"

namespace qdx {

// Checks how registration codes are read from the catalogue, the AIG file and the user's files,
// and which livery ends up holding each code. The simpler fixture hands one reader a table of
// small files and compares its entries, return value and log lines. The other writes all the
// sources, runs the whole build and then looks at the resulting tables and reports. Inputs have to
// be on disk before the build, and a test that builds repeatedly resets the tables between passes.
static bool operator==(const RegcodeLivery& a, const RegcodeLivery& b) {
    return a.title == b.title && a.regcodes == b.regcodes && a.special == b.special;
}
// GoogleTest finds this by argument-dependent lookup, which does not search an unnamed namespace,
// so it stands outside the one below. Cutting the title to 40 bytes keeps the case with 100000
// characters from flooding the output.
static void PrintTo(const RegcodeLivery& e, std::ostream* os) {
    *os << "{'" << e.title.substr(0, 40) << "' [";
    for (const auto& r : e.regcodes) *os << "'" << r << "' ";
    *os << "] " << (e.special ? "special" : "-") << "}";
}

namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

Texts errorLines(const Texts& lines) {
    Texts errors;
    for (const auto& l : lines)
        if (l.starts_with("==> ")) errors.push_back(l);
    return errors;
}

class RegcodesTest : public test::TablesTest {
protected:
    // The log lines written by `step`.
    template <typename F>
    Texts linesOf(F step) {
        // The log runs on through a test, so the lines of one step are those after the count taken
        // here. The step may only append.
        const std::size_t before = logLines().size();
        step();
        const Texts all = logLines();
        return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
    }
};

// Entries may be expected although ok is false: one bad code makes the reader report failure, yet
// the valid codes of the file are still returned.
struct LineCase {
    const char* name;
    std::string file;
    RegcodeLiveries entries;
    Texts errors;  // without the "==> " prefix
    bool ok;
};

TEST_F(RegcodesTest, UserFileLines) {
    const std::string f = "input/my_regcodes/a.txt";
    const std::string longTitle(100000, 'x');
    // A single listed code makes an entry special whatever the third field holds; two need #
    // there, and x is not enough. The number listed decides and not the number kept: T;AB,D-ABCD
    // loses AB as too short, yet its one remaining code is not special. Codes of 3 to 12
    // characters pass. A title without a semicolon becomes an entry with no codes, whereas an
    // empty list after a semicolon drops the line without an error.
    const LineCase cases[] = {
        {"a don't-use title", "Some title\n", {{"Some title", {}, false}}, {}, true},
        {"blank lines", "\n   \n\t\n", {}, {}, true},
        {"one registration is special", "T; D-ABCD \n", {{"T", {"D-ABCD"}, true}}, {}, true},
        {"two are not, trimmed around the comma", "T;D-ABCD, D-ABCE\n", {{"T", {"D-ABCD", "D-ABCE"}, false}}, {}, true},
        {"two with # are", "T;D-ABCD,D-ABCE;#\n", {{"T", {"D-ABCD", "D-ABCE"}, true}}, {}, true},
        {"two with another third field", "T;D-ABCD,D-ABCE;x\n", {{"T", {"D-ABCD", "D-ABCE"}, false}}, {}, true},
        {"one with any third field", "T;D-ABCD;x\n", {{"T", {"D-ABCD"}, true}}, {}, true},
        {"an empty REGS field", "T;\nU; ;#\n", {}, {}, true},
        {"2 characters", "T;AB\n", {}, {"wrong regcode length 'AB' in " + f}, false},
        {"13 characters", "T;ABCDEFGHIJKLM\n", {}, {"wrong regcode length 'ABCDEFGHIJKLM' in " + f}, false},
        {"3 and 12 characters", "T;ABC,ABCDEFGHIJKL\n", {{"T", {"ABC", "ABCDEFGHIJKL"}, false}}, {}, true},
        {"a short one beside a valid one", "T;AB,D-ABCD\n", {{"T", {"D-ABCD"}, false}},
         {"wrong regcode length 'AB' in " + f}, false},
        {"all of several too short", "T;AB,CD\n", {},
         {"wrong regcode length 'AB' in " + f, "wrong regcode length 'CD' in " + f, f + " ; regs empty?"}, false},
        {"four fields", "a;b;c;d\nT;D-ABCD\n", {{"T", {"D-ABCD"}, true}}, {f + ": wrong format 'a;b;c;d'"}, false},
        {"CRLF line ends", "T;D-ABCD\r\nU\r\n", {{"T", {"D-ABCD"}, true}, {"U", {}, false}}, {}, true},
        {"a line of 100 KB", longTitle + ";D-ABCD\n", {{longTitle, {"D-ABCD"}, true}}, {}, true},
        {"Windows-1252", "Caf\xE9 \x80 A320;D-ABCD\n", {{"Caf\xC3\xA9 \xE2\x82\xAC A320", {"D-ABCD"}, true}}, {}, true},
        {"UTF-8 stays", "Caf\xC3\xA9;D-ABCD\n", {{"Caf\xC3\xA9", {"D-ABCD"}, true}}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(f, c.file);
        // A fresh list for each case, because the reader appends to what it is given.
        RegcodeLiveries result;
        bool ok = false;
        const Texts lines = linesOf([&] { ok = gf_readRegcodeFiles("input/my_regcodes", result); });
        EXPECT_EQ(result, c.entries);
        EXPECT_EQ(ok, c.ok);
        Texts expectedErrors;
        for (const auto& e : c.errors) expectedErrors.push_back("==> " + e);
        EXPECT_EQ(errorLines(lines), expectedErrors);
        // front() and back() are undefined on an empty vector, so the test must stop here if
        // nothing was logged.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "Processing regcodes file '" + f + "'");
        EXPECT_EQ(lines.back(), fmt::format("{} {}", c.entries.size(), c.entries.size() == 1 ? "livery" : "liveries"));
    }
}

TEST_F(RegcodesTest, OnlyTxtFilesDirectlyInTheFolderAreRead) {
    fs::create_directories("input/my_regcodes/sub");
    // The extension is matched without regard to case, while d.txt.bak fails because only the last
    // extension counts.
    test::writeFile("input/my_regcodes/b.TXT", "upper\n");
    test::writeFile("input/my_regcodes/a.txt", "lower\n");
    test::writeFile("input/my_regcodes/c.cfg", "not a regcode file\n");
    test::writeFile("input/my_regcodes/d.txt.bak", "nor this\n");
    test::writeFile("input/my_regcodes/sub/e.txt", "in a subfolder\n");
    // The entry already in the list must survive and stay in front.
    RegcodeLiveries result{{"before", {}, false}};
    EXPECT_TRUE(gf_readRegcodeFiles("input/my_regcodes", result));
    EXPECT_EQ(result, (RegcodeLiveries{{"before", {}, false}, {"lower", {}, false}, {"upper", {}, false}}));
    // The logged number is the size of the whole list, the earlier entry included: 1 + 2 = 3.
    EXPECT_TRUE(logHas("3 liveries"));
}

TEST_F(RegcodesTest, AFolderThatCannotBeReadIsAnError) {
    RegcodeLiveries result;
    EXPECT_FALSE(gf_readRegcodeFiles("input/none", result));
    const Texts lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("==> Error reading regcode files in input/none, what: ")) << lines.back();
}

struct AigCase {
    const char* name;
    std::string xml;
    RegcodeLiveries entries;
    Texts errors;
    bool ok;
};

TEST_F(RegcodesTest, AigFile) {
    // Unlike a line of a user file, a single code is not special here without the attribute, and
    // codes of two characters such as N1 pass. A missing or empty reg still gives an entry. A
    // title is compared with the last one that was not empty: A, empty, A counts as a repeat and
    // keeps the first A, while A, B, A gives three entries.
    const AigCase cases[] = {
        {"entries", R"(<AIG-regcodes><livery title="A" reg="D-ABCD, D-ABCE" special="true"/><livery title="B" reg="N1"/>
                       <livery title="C"/><livery title="D" reg=""/></AIG-regcodes>)",
         {{"A", {"D-ABCD", "D-ABCE"}, true}, {"B", {"N1"}, false}, {"C", {}, false}, {"D", {}, false}}, {}, true},
        {"no root", R"(<other><livery title="A" reg="D-ABCD"/></other>)", {}, {}, true},
        {"empty and missing titles", R"(<AIG-regcodes><livery title="" reg="X1"/><livery reg="X2"/><livery title="A"/></AIG-regcodes>)",
         {{"A", {}, false}}, {}, true},
        {"consecutive repeat", R"(<AIG-regcodes><livery title="A" reg="R1"/><livery title="A" reg="R2"/></AIG-regcodes>)",
         {{"A", {"R1"}, false}}, {"SAME AS PREVIOUS title 'A'"}, false},
        {"a repeat across an empty title", R"(<AIG-regcodes><livery title="A"/><livery title=""/><livery title="A"/></AIG-regcodes>)",
         {{"A", {}, false}}, {"SAME AS PREVIOUS title 'A'"}, false},
        {"separated repeat", R"(<AIG-regcodes><livery title="A"/><livery title="B"/><livery title="A" reg="R"/></AIG-regcodes>)",
         {{"A", {}, false}, {"B", {}, false}, {"A", {"R"}, false}}, {}, true},
        {"empty pieces of a list", R"(<AIG-regcodes><livery title="A" reg="R1,,R2,"/></AIG-regcodes>)",
         {{"A", {"R1", "R2"}, false}}, {}, true},
        {"not XML", "<AIG-regcodes><livery", {}, {"Failed to load input/AIG-regcodes.xml"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile("input/AIG-regcodes.xml", c.xml);
        RegcodeLiveries result;
        bool ok = false;
        const Texts lines = linesOf([&] { ok = gf_readAigRegcodes(result); });
        EXPECT_EQ(result, c.entries);
        EXPECT_EQ(ok, c.ok);
        Texts expectedErrors;
        for (const auto& e : c.errors) expectedErrors.push_back("==> " + e);
        EXPECT_EQ(errorLines(lines), expectedErrors);
        if (c.xml.starts_with("<AIG-regcodes><livery title") || c.xml.starts_with("<other")) {
            EXPECT_EQ(lines.back(),
                      fmt::format("{} {} read from AIG-regcodes", c.entries.size(), c.entries.size() == 1 ? "livery" : "liveries"));
        }
    }
}

// The three sources over the tables of one catalogue.
class SourcesTest : public RegcodesTest {
protected:
    void SetUp() override { loadSmallDbase(); }
    // Runs the whole processing over the given rows. AIG and user files must be in place before
    // the call, because it reads them too.
    void build(const std::string& catalogueRows) {
        writeCatalogue(catalogueRows);
        gf_processScannedLiveries();
    }
    static const std::string catalogue;
};

// Two titles carry a code of their own, D-AIBL for X and D-ABYA for Z; Y and W have none. The
// tests can therefore tell a replaced code from a new one.
const std::string SourcesTest::catalogue = R"(
  <liv airl="DLH" type="A320" title="X" atcid="D-AIBL" />
  <liv airl="DLH" type="A320" title="Y" />
  <liv airl="DLH" type="B738" title="Z" atcid="D-ABYA" />
  <liv airl="ZZZ" type="A320" title="W" />
)";

TEST_F(SourcesTest, AUserFileOverridesTheCatalogueAndTheAigFile) {
    writeAig(R"(<livery title="W" reg="D-ABYA,D-AAAA" special="true"/><livery title="not installed" reg="D-BBBB"/>
               <livery title="Dont use me"/>)");
    // Applied after the AIG file: Y takes D-AIBL from X, and Z takes D-AAAA, which W was given
    // just before.
    test::writeFile("input/my_regcodes/mine.txt", "Y;D-AIBL\nZ;D-AAAA\n");
    build(catalogue);
    EXPECT_EQ(gf_registrationTitle("D-AIBL"), "Y");
    EXPECT_EQ(gf_registrationTitle("D-AAAA"), "Z");
    EXPECT_EQ(gf_registrationTitle("D-ABYA"), "W");
    // A null pointer marks a code that is not in the table; checking the length alone could not
    // tell that from an empty title.
    EXPECT_EQ(gf_registrationTitle("D-BBBB").data(), nullptr) << "not installed: ignored";
    EXPECT_EQ(registrationTable.size(), 3u);
    // One registration in a user file makes its entry special.
    EXPECT_EQ(Texts(specialLiveries.begin(), specialLiveries.end()), (Texts{"W", "Y", "Z"}));
    EXPECT_EQ(specialRegcodes, (std::set<std::string, std::less<>>{"D-AAAA", "D-ABYA", "D-AIBL"}));
    EXPECT_FALSE(fs::exists("input/AIG-regcodes.xml"));

    // D-AAAA counts as new in the first part and as replaced in the second, because the user file
    // meets a table the AIG file has already changed.
    EXPECT_EQ(test::readFile("output/info/OfflineRegcodes.txt"),
              "Processing file input/AIG-regcodes.xml\n"
              "   regcode D-ABYA for 'W', instead of the same for 'Z'\n"
              "1 new regcode added, 1 regcode replaced, 1 regcode defined as special\n"
              "Processing files in input/my_regcodes\n"
              "   regcode D-AIBL for 'Y', instead of the same for 'X'\n"
              "   regcode D-AAAA for 'Z', instead of the same for 'W'\n"
              "0 new regcodes added, 2 regcodes replaced, 2 regcodes defined as special\n");
    EXPECT_TRUE(logHas("Offline regcode files processed, results can be found in 'output/info/OfflineRegcodes.txt'"));
    EXPECT_TRUE(logHas("3 special liveries"));
    EXPECT_TRUE(logHas("3 registration codes"));
    EXPECT_FALSE(fs::exists("output/errors/InlineRegcodes.txt"));
}

TEST_F(SourcesTest, TheFirstLiveryInCatalogueOrderKeepsAnInlineRegistration) {
    writeAig("");
    // Processing goes by airline and then type, not by row: DLH A320, DLH B738, ZZZ A320. The last
    // row therefore wins the code, and 'third' is reported before 'second'.
    build(R"(<liv airl="ZZZ" type="A320" title="second" atcid="D-AIBL" />
             <liv airl="DLH" type="B738" title="third" atcid="D-AIBL" />
             <liv airl="DLH" type="A320" title="first" atcid="D-AIBL" />)");
    EXPECT_EQ(gf_registrationTitle("D-AIBL"), "first");
    EXPECT_EQ(test::readFile("output/errors/InlineRegcodes.txt"),
              "D-AIBL 'third' => already in use by 'first'\n"
              "D-AIBL 'second' => already in use by 'first'\n");
    EXPECT_TRUE(logHas("2 in-line regcode clashes, see 'output/errors/InlineRegcodes.txt'"));
}

TEST_F(SourcesTest, AnInlineTitleMissingFromTheTablesIsASystemError) {
    build(R"(<liv airl="DLH" type="A320" title="X" />)");
    // The build has filled the tables with X alone; this list then names a title they lack, and
    // the registration step is run on it by itself.
    scannedLiveries = {{"DL", "B38", "gone", "D-AIBL", 0, false}};
    lf_registerInlineRegcodes();
    EXPECT_EQ(test::readFile("output/errors/InlineRegcodes.txt"),
              "==> [DL  B38 ] D-AIBL 'gone' not available, system error, should not happen?\n");
    // The list outlives this test, so the made-up row is taken out again.
    scannedLiveries.clear();
}

TEST_F(SourcesTest, AFailedDecryptionAppliesNeitherFileAndKeepsTheInlineOnes) {
    struct Case {
        const char* name;
        std::string enc;  // empty: no file
    };
    for (const Case& c : {Case{"no AIG file", ""}, Case{"a damaged AIG file", "not an encrypted file at all"}}) {
        SCOPED_TRACE(c.name);
        // Without this, the second pass would start with the tables of the first.
        resetLiveryState();
        fs::remove("input/AIG-regcodes.enc");
        if (!c.enc.empty()) test::writeFile("input/AIG-regcodes.enc", c.enc);
        test::writeFile("input/my_regcodes/mine.txt", "Y;D-AIBL\n");
        build(catalogue);
        // mine.txt gives D-AIBL to Y, so X keeping it shows that the user file was passed over
        // along with the AIG file.
        EXPECT_EQ(gf_registrationTitle("D-AIBL"), "X");
        EXPECT_EQ(registrationTable.size(), 2u);
        EXPECT_FALSE(fs::exists("output/info/OfflineRegcodes.txt"));
        EXPECT_FALSE(fs::exists("input/AIG-regcodes.xml"));
    }
}

TEST_F(SourcesTest, AnEmptyUserFolderIsNotProcessed) {
    writeAig(R"(<livery title="W" reg="D-CCCC"/>)");
    // A subfolder does not count as a file, so the folder is treated as empty and gets no section
    // in the report.
    fs::create_directories("input/my_regcodes/only-a-folder");
    build(catalogue);
    const std::string report = test::readFile("output/info/OfflineRegcodes.txt");
    // Counts of replaced and special codes are left out when they are zero.
    EXPECT_EQ(report, "Processing file input/AIG-regcodes.xml\n1 new regcode added\n");
}

TEST_F(SourcesTest, ErrorsOfTheSourcesAreReportedAndWhatWasReadIsApplied) {
    // The second W repeats the title before it and is dropped with its code, which makes the
    // reader return false; D-CCCC is applied all the same.
    writeAig(R"(<livery title="W" reg="D-CCCC"/><livery title="W" reg="D-DDDD"/>)");
    test::writeFile("input/my_regcodes/mine.txt", "Y;AB\nY;D-EEEE\n");
    build(catalogue);
    EXPECT_EQ(gf_registrationTitle("D-CCCC"), "W");
    EXPECT_EQ(gf_registrationTitle("D-EEEE"), "Y");
    const std::string report = test::readFile("output/info/OfflineRegcodes.txt");
    EXPECT_NE(report.find("There were errors processing the AIG-regcode file 'input/AIG-regcodes.xml', see Log.txt\n"),
              std::string::npos)
        << report;
    EXPECT_TRUE(logHas("There were errors processing the regcode files in folder 'input/my_regcodes', see Log.txt"));
}

// The plain AIG file is gone on every way out of its two readers.
struct PlainFileCase {
    const char* name;
    std::string aig;  // the plain text encrypted into input\AIG-regcodes.enc
    bool throwInside;
};

TEST_F(SourcesTest, ThePlainAigFileIsGoneOnEveryWayOut) {
    const PlainFileCase cases[] = {
        {"success", R"(<livery title="W" reg="D-CCCC"/>)", false},
        {"reader errors", R"(<livery title="W"/><livery title="W"/>)", false},
        {"not XML", "", false},
        {"an exception inside", R"(<livery title="W" reg="D-CCCC"/>)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetLiveryState();
        // writeAig takes only the rows, so text that breaks off inside the root tag has to be
        // encrypted directly. It decrypts but does not parse.
        if (c.aig.empty()) writeEncrypted(aigRegcodesEncFile, "<AIG-regcodes");
        else writeAig(c.aig);
        // Proves that the plain file did exist at that moment; otherwise its absence afterwards
        // would show nothing.
        bool seenPlain = false;
        // The lambda refers to locals of this pass, so the hook must be cleared before the pass
        // ends.
        gf_setAigRegcodesLoadedHookForTests([&] {
            seenPlain = fs::exists("input/AIG-regcodes.xml");
            if (c.throwInside) throw std::runtime_error("injected");
        });
        // The build catches the injected exception and logs it, whereas lf_readDontUseTitles below
        // lets it through to the caller. The file must be gone either way.
        build(catalogue);
        EXPECT_FALSE(fs::exists("input/AIG-regcodes.xml")) << "after the build";
        if (c.throwInside) {
            EXPECT_TRUE(seenPlain);
            EXPECT_TRUE(logHas("==> exception: injected"));
        }

        DontUseTitles titles;
        if (c.throwInside) {
            EXPECT_THROW(lf_readDontUseTitles(titles), std::runtime_error);
        } else {
            lf_readDontUseTitles(titles);
        }
        EXPECT_FALSE(fs::exists("input/AIG-regcodes.xml")) << "after reading the don't-use titles";
        gf_setAigRegcodesLoadedHookForTests({});
    }
}

TEST_F(SourcesTest, DontUseTitlesOfBothFiles) {
    writeAig(R"(<livery title="A"/><livery title="B" reg="D-CCCC"/><livery title="C" reg=""/>)");
    test::writeFile("input/my_regcodes/mine.txt", "D\nA\nE;D-EEEE\n");
    // The reader adds to the set and does not clear it.
    DontUseTitles titles{"before"};
    lf_readDontUseTitles(titles);
    EXPECT_EQ(titles, (DontUseTitles{"A", "C", "D", "before"}));
    EXPECT_TRUE(logHas("2 don't use titles read"));
    // mine.txt names two titles without codes, D and A, but A is already in the set from the AIG
    // file, so only D is counted.
    EXPECT_TRUE(logHas("1 don't use title read from files in input/my_regcodes"));
    EXPECT_FALSE(fs::exists("input/AIG-regcodes.xml"));
}

TEST_F(SourcesTest, DontUseReaderErrorsAreShownWhenFound) {
    writeAig(R"(<livery title="A"/><livery title="A"/>)");
    test::writeFile("input/my_regcodes/mine.txt", "T;AB\n");
    DontUseTitles titles;
    lf_readDontUseTitles(titles);
    EXPECT_TRUE(logHas("There were errors in processing the file 'input/AIG-regcodes.xml', see the Log.txt"));
    EXPECT_TRUE(logHas("There were errors in processing the regcode files in folder 'input/my_regcodes', see the Log.txt"));
    // The same messages are also collected for the report, the AIG file's first.
    EXPECT_EQ(regcodeReportLines,
              (Texts{"There were errors in processing the file 'input/AIG-regcodes.xml', see the Log.txt",
                     "There were errors in processing the regcode files in folder 'input/my_regcodes', see the Log.txt"}));
}

}  // namespace
}  // namespace qdx
