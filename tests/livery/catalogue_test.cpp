// The catalogue file: what the writer puts in it, what the reader takes from it, and the
// errors of a catalogue the user's editor has spoiled.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "core/errors.h"
#include "core/parameters.h"
#include "livery/livery_catalogue.h"
#include "livery/livery_data.h"
#include "livery/livery_scan.h"
#include "tables_fixture.h"

namespace qdx {

// For the comparisons of this file: every field, the folder priority too.
static bool operator==(const LiveryData& a, const LiveryData& b) { return sameLivery(a, b) && a.prio == b.prio; }
// GoogleTest finds this by argument-dependent lookup in the namespace of LiveryData, which does
// not look into an unnamed namespace. Moved into the one below, it would be ignored and failures
// would print raw bytes.
static void PrintTo(const LiveryData& l, std::ostream* os) {
    *os << "{" << l.airl << "|" << l.type << "|" << l.title << "|" << l.atcid << "|" << l.prio << "|" << l.cargo << "}";
}

namespace {

using CatalogueTest = test::TablesTest;

std::vector<LiveryData> listed() { return {scannedLiveries.begin(), scannedLiveries.end()}; }

// The liveries element as the writer must lay it out: airl, type, cargo only when true,
// title, atcid only when not empty; two blanks of indentation.
constexpr const char* goldenLiveries = R"(<liveries>
  <liv airl="DLH" type="A320" title="Lufthansa &quot;Fanhansa&quot; A320" atcid="D-AIBL" />
  <liv airl="DLH" type="A320" cargo="true" title="Lufthansa Cargo A320" />
  <liv airl="ZZZ" type="C172" title="" />
</liveries>
)";

TEST_F(CatalogueTest, WriterLayoutAndReadingBack) {
    // The rows cover a quoted title with a registration, a cargo flag without one, and an empty
    // title. They already stand in the reader's sort order (the quote, 0x22, comes before C,
    // 0x43), so the list read back compares directly.
    const std::vector<LiveryData> written = {
        {"DLH", "A320", "Lufthansa \"Fanhansa\" A320", "D-AIBL", 3, false},
        {"DLH", "A320", "Lufthansa Cargo A320", "", 1, true},
        {"ZZZ", "C172", "", "", 10, false},
    };
    scannedLiveries.assign(written.begin(), written.end());
    ASSERT_TRUE(lf_writeLiveriesScanned());
    EXPECT_TRUE(logHas("3 liveries in output/LiveriesScanned.xml"));

    const std::string text = test::readFile("output/LiveriesScanned.xml");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: 0 when the text begins this way, npos otherwise.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<meta>\n  <info name=\"author\" value=\"VLMR_P3D\" />", 0),
              0u)
        << text;
    const auto liveries = text.find("<liveries>");
    ASSERT_NE(liveries, std::string::npos) << text;
    // The comparison runs to the end of the text, so it also proves that nothing follows the
    // liveries and that they stand after the closed meta element, not inside it.
    EXPECT_EQ(text.substr(liveries), goldenLiveries);

    // The author is changed in memory first, so the value found after reading can only have come
    // from the file.
    gf_metaItems().author.setValue("someone else");
    lf_readLiveriesScanned();
    EXPECT_EQ(gf_metaItems().author.value(), "VLMR_P3D");
    std::vector<LiveryData> expected = written;
    for (auto& l : expected) l.prio = 0;  // not stored
    EXPECT_EQ(listed(), expected);
    EXPECT_TRUE(logHas("3 liveries read from output/LiveriesScanned.xml"));
}

TEST_F(CatalogueTest, AnEmptyListWritesNothing) {
    EXPECT_FALSE(lf_writeLiveriesScanned());
    EXPECT_FALSE(std::filesystem::exists("output/LiveriesScanned.xml"));
}

TEST_F(CatalogueTest, AnEditedCatalogueReadsBackSortedWithDefaults) {
    writeCatalogue(R"(  <liv airl="ZZZ" type="B738" title="b" prio="7" />
  <liv airl="DLH" type="B738" title="z" cargo="maybe" />
  <liv airl="DLH" type="A320" title="y" cargo="true" atcid="D-AIBL" />
  <liv airl="DLH" type="A320" title="X" cargo="false" atcid="" />
  <other airl="DLH" type="A320" title="not a livery" />
)");
    // This entry must be gone afterwards: the reader replaces the list and does not append to it.
    scannedLiveries.push_back({"OLD", "A320", "left from before", "", 1, false});
    lf_readLiveriesScanned();
    // The order is by airline, then type, then title. A cargo value other than true, such as
    // "maybe", counts as false, the stored prio of 7 is ignored, and an element with another name
    // is skipped.
    EXPECT_EQ(listed(), (std::vector<LiveryData>{
                            {"DLH", "A320", "X", "", 0, false},  // "X" before "y": byte order
                            {"DLH", "A320", "y", "D-AIBL", 0, true},
                            {"DLH", "B738", "z", "", 0, false},
                            {"ZZZ", "B738", "b", "", 0, false},
                        }));
}

struct ErrorCase {
    const char* name;
    std::optional<std::string> file;  // none: no catalogue
    std::string what;
};

TEST_F(CatalogueTest, SpoiledCataloguesEndTheSessionWithTheirCodes) {
    // This head is a complete meta element without liveries, so the cases built on it differ only
    // in the part they test.
    const std::string head = "<?xml version=\"1.0\"?>\n<meta><info name=\"author\" value=\"x\"/></meta>\n";
    // An unreadable file reports the same error as a missing one, and liveries count only at the
    // top level. A title may be empty, as the writer's test shows, but it may not be absent. In
    // the "no title" case a good row comes first, and it must not survive the error either.
    const ErrorCase cases[] = {
        {"missing", std::nullopt, "51: File output/LiveriesScanned.xml not found"},
        {"empty file", "", "51: File output/LiveriesScanned.xml not found"},
        {"not XML", "this is <not xml", "51: File output/LiveriesScanned.xml not found"},
        {"no liveries", head, "52: output/LiveriesScanned.xml does not contain a <liveries> section"},
        {"nested liveries", head + "<x><liveries><liv airl=\"A\" type=\"B\" title=\"C\"/></liveries></x>",
         "52: output/LiveriesScanned.xml does not contain a <liveries> section"},
        {"no title", head + "<liveries><liv airl=\"DLH\" type=\"A320\" title=\"ok\"/><liv airl=\"DLH\" type=\"A320\"/></liveries>",
         "999: Missing required attribute 'title' in <liv>"},
        {"no airl", head + "<liveries><liv type=\"A320\" title=\"t\"/></liveries>",
         "999: Missing required attribute 'airl' in <liv>"},
        {"no type", head + "<liveries><liv airl=\"DLH\" title=\"t\"/></liveries>",
         "999: Missing required attribute 'type' in <liv>"},
        {"empty liveries", head + "<liveries />", "533: output/LiveriesScanned.xml does not contain liveries"},
        {"only other rows", head + "<liveries><livery airl=\"A\" type=\"B\" title=\"C\"/></liveries>",
         "533: output/LiveriesScanned.xml does not contain liveries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the previous case has to go, or a case without content would read that one.
        // Removing a file that does not exist is no error here.
        std::filesystem::remove("output/LiveriesScanned.xml");
        if (c.file) test::writeFile("output/LiveriesScanned.xml", *c.file);
        scannedLiveries.push_back({"OLD", "A320", "left from before", "", 1, false});
        try {
            gf_processScannedLiveries();
            ADD_FAILURE() << "no error";
        } catch (const UserErrorException& e) {
            EXPECT_EQ(std::string(e.what()), c.what);
        }
        // A failed run must leave nothing half built: the tables stay empty, the flag stays false,
        // and even the entry put in before the call is gone.
        EXPECT_FALSE(liveriesProcessed);
        EXPECT_TRUE(liveryTable.empty());
        EXPECT_TRUE(airlineTypeTitles[0].empty());
        EXPECT_TRUE(typeTitles[0].empty());
        EXPECT_TRUE(registrationTable.empty());
        EXPECT_TRUE(scannedLiveries.empty());
    }
}

// Writes beyond `bytes` fail for the scope, as on a full or read-only medium; this also holds
// for root, to whom a folder's permissions mean nothing.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process. Ignored, it lets the write beyond the limit fail
        // with an error that the writer can report, so this must come before the limit is set.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // Only the soft limit is lowered. The hard limit stays as it was, which is what allows an
        // ordinary user to raise the soft one again in the destructor.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The steps are undone in reverse: the limit is lifted while the signal is still ignored,
        // so no write can meet the limit with the old handler in place.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(CatalogueTest, ACatalogueThatCannotBeWrittenIsNoSuccessAndTheOldOneStaysWhole) {
    scannedLiveries.push_back({"DLH", "A320", "the old one", "", 1, false});
    ASSERT_TRUE(lf_writeLiveriesScanned());
    const std::string old = test::readFile("output/LiveriesScanned.xml");
    for (int i = 0; i < 200; ++i)
        scannedLiveries.push_back({"DLH", "A320", "a new livery of a long name " + std::to_string(i), "", 1, false});
    // The limit holds for the whole process, the log file included. Flushing first keeps lines
    // that are already buffered from being written under it.
    gf_flushLog();
    bool written = true;
    {
        // The 200 new rows need more than 14000 bytes, so with 2048 to spare the write starts and
        // then fails part way. The inner scope lifts the limit before the checks read the files.
        const FileSizeLimit limit(old.size() + 2048);
        written = lf_writeLiveriesScanned();
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(test::readFile("output/LiveriesScanned.xml"), old);
    EXPECT_FALSE(logHas("201 liveries in output/LiveriesScanned.xml"));
    // A temporary file left by the failed write would show here; the name is searched for ".tmp"
    // at any position.
    for (const auto& entry : std::filesystem::directory_iterator("output"))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST(SameLivery, EverythingButTheFolderPriorityCounts) {
    const LiveryData base{"DLH", "A320", "t", "D-AIBL", 1, false};
    struct Case {
        const char* name;
        LiveryData other;
        bool same;
    };
    // Each case changes a single field of the base, so a wrong answer names the field at fault.
    // Titles differ by case alone, and a missing registration is not a wildcard.
    const Case cases[] = {
        {"prio", {"DLH", "A320", "t", "D-AIBL", 2, false}, true},
        {"cargo", {"DLH", "A320", "t", "D-AIBL", 1, true}, false},
        {"airl", {"DLX", "A320", "t", "D-AIBL", 1, false}, false},
        {"type", {"DLH", "A321", "t", "D-AIBL", 1, false}, false},
        {"title case", {"DLH", "A320", "T", "D-AIBL", 1, false}, false},
        {"atcid", {"DLH", "A320", "t", "", 1, false}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(sameLivery(base, c.other), c.same) << c.name;
}

}  // namespace
}  // namespace qdx
