// The park-airport list: reading airports/my_park_airports.txt and the my_thirdparty folder,
// and writing the front entry back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/text.h"
#include "park_fixture.h"

namespace qdx::test {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

struct ReadCase {
    const char* name;
    std::string file;                       // "" with noFile: no list file
    bool noFile;
    std::vector<std::string> thirdparty;    // files in my_thirdparty
    Entries expected;                       // in list order (thirdparty entries: any order)
    // What lf_readMyParkAirports must return. The cases pin that an airport missing from the table
    // makes it false, while lines with wrong syntax, doubles and a missing list file leave it
    // true.
    bool result;
    std::vector<std::string> logged;        // each in Log.txt
    std::vector<std::string> notLogged;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Has to stand above readCases, which copies it during initialization: within one source file,
// globals are set up in order of definition.
const std::string longLine(5000, 'X');

// In NoFileTwoThirdparty the four files give two airports: EGLL.xml and EGLL.txt count once, and
// ZZZZ is not in the table but, unlike an unknown code in the list file, does not spoil the
// result. In ThirdpartyAlreadyListed the entry from the file wins, so EGLL keeps stand B4 and only
// EDDF is counted as added.
const ReadCase readCases[] = {
    {"StandPlainAndThreeParts", "EHAM,D7\nEGLL\nEDDF,A1,B2\n", false, {}, {{"EHAM", "D7"}, {"EGLL", ""}}, true,
     {"my_park_airports.txt:EDDF,A1,B2 wrong syntax, skipped", "2 park airports read from 'my_park_airports.txt'"},
     {"double", "unknown"}},
    {"EmptyStandPart", "EHAM,\n", false, {}, {{"EHAM", ""}}, true,
     {"1 park airport read from 'my_park_airports.txt'"}, {"wrong syntax"}},
    {"LowerCaseIsUnknown", "eham\nEGLL\n", false, {}, {{"EGLL", ""}}, false, {"airport eham is unknown"}, {}},
    {"Double", "EHAM\nEGLL\nEHAM,D1\n", false, {}, {{"EHAM", ""}, {"EGLL", ""}}, true,
     {"my_park_airports.txt:EHAM double, skipped"}, {}},
    {"BomCrLfTabs", "\xEF\xBB\xBF\tEHAM , D7\r\n\r\nEGLL\t\r\n", false, {}, {{"EHAM", "D7"}, {"EGLL", ""}}, true, {},
     {"unknown", "wrong syntax"}},
    {"EmptyLongAndNonUtf8Lines", "\n\nEHAM\n" + longLine + "\n\xFF\xFE\x80,\x81\n", false, {}, {{"EHAM", ""}}, false,
     {"airport " + longLine + " is unknown", "is unknown"}, {}},
    {"NoFileTwoThirdparty", "", true, {"EGLL.xml", "EGLL.txt", "EDDF.xml", "ZZZZ.xml"}, {{"EGLL", ""}, {"EDDF", ""}},
     true, {"my_park_airports.txt not found", "2 park airports added from my_thirdparty folder(-s)"}, {"read from"}},
    {"ThirdpartyAlreadyListed", "EGLL,B4\n", false, {"EGLL.xml", "EDDF.txt"}, {{"EGLL", "B4"}, {"EDDF", ""}}, true,
     {"1 park airport added from my_thirdparty folder(-s)"}, {}},
};

class ParkListRead : public ParkListTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ParkListRead, EntriesResultAndLines) {
    const ReadCase& c = GetParam();
    // noFile keeps a missing file apart from an empty one, which the file text alone could not
    // express.
    if (!c.noFile) writeFile(gf_parkAirportListPath(), c.file);
    for (const auto& name : c.thirdparty) writeFile(gf_myThirdpartyFolder() / name, "x");
    EXPECT_EQ(lf_readMyParkAirports(), c.result);
    Entries got = entries();
    Entries want = c.expected;
    // Folder iteration has no fixed order, so entries that come only from the folder are compared
    // sorted. With a list file the order stays under test: file entries first, then the single
    // added one.
    if (!c.thirdparty.empty() && c.noFile) {
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(got, want);
    const std::string log = logBody();
    for (const auto& line : c.logged) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    for (const auto& line : c.notLogged) EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ParkListRead, ::testing::ValuesIn(readCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ParkListTest, MissingThirdpartyFolderIsAnErrorButKeepsTheFileEntries) {
    writeFile(gf_parkAirportListPath(), "EHAM\n");
    // The fixture constructor created this folder, so it has to be removed again to provoke the
    // error.
    std::filesystem::remove_all(gf_myThirdpartyFolder());
    EXPECT_FALSE(lf_readMyParkAirports());
    EXPECT_EQ(entries(), (Entries{{"EHAM", ""}}));
    EXPECT_NE(logBody().find("lf_readMyParkAirports: "), std::string::npos);
}

TEST_F(ParkListTest, RereadReplacesTheList) {
    writeFile(gf_parkAirportListPath(), "EHAM\nEGLL\n");
    ASSERT_TRUE(lf_readMyParkAirports());
    writeFile(gf_parkAirportListPath(), "EDDF\n");
    ASSERT_TRUE(lf_readMyParkAirports());
    EXPECT_EQ(entries(), (Entries{{"EDDF", ""}}));
}

TEST_F(ParkListTest, ManyAirportsWarnAboveThreeThousand) {
    std::vector<TableAirport> table = parkTableAirports;
    std::string file;
    for (int i = 0; i < 3001; ++i) {
        // Counts in base 26 behind a fixed K, which keeps the codes unique: 0 gives KAAA, 27 gives
        // KABB and 3000 gives KELK.
        const std::string code = fmt::format("K{}{}{}", char('A' + i / 676), char('A' + i / 26 % 26), char('A' + i % 26));
        table.push_back({code, -60.0 + i * 0.01, -150.0});
        file += code + "\n";
    }
    // The generated codes must be in the table before the read, or each would be unknown and the
    // read would return false.
    gf_loadAirportTable(table);
    const std::string warning = "Warning: There are a lot of airports (";
    for (const int n : {3000, 3001}) {
        std::size_t pos = 0;
        // Leaves pos just behind the n-th line break, so the substr below holds exactly n whole
        // lines; at five bytes a line, 3000 lines end at 15000.
        for (int i = 0; i < n; ++i) pos = file.find('\n', pos) + 1;
        writeFile(gf_parkAirportListPath(), file.substr(0, pos));
        // Moves the start of the examined log to its present end, so each round looks at its own
        // lines only.
        logStart = logText().size();
        ASSERT_TRUE(lf_readMyParkAirports());
        EXPECT_EQ(entries().size(), static_cast<std::size_t>(n));
        const std::string log = logBody();
        // The limit is exclusive: 3000 airports stay silent, 3001 bring the warning.
        if (n == 3000) {
            EXPECT_EQ(log.find(warning), std::string::npos);
        } else {
            EXPECT_NE(log.find(warning + "3001), that will cost VLMR much cpu time and may cause stutters"),
                      std::string::npos)
                << log;
        }
    }
}

struct WriteCase {
    const char* name;
    std::string before;  // "<none>": no file
    ParkAirport front;
    std::string after;
    std::string logged;
};

// The whole file is rewritten sorted and without doubles, not just the one line. In
// EveryLineOfTheCode both EHAM lines turn into EHAM,E3 and collapse into one, which leaves EGLL
// and EHAM,E3.
const WriteCase writeCases[] = {
    {"UpdatesTheStand", "EGLL\nEHAM,D7\n", {"EHAM", "E3", {}, 0.0}, "EGLL\nEHAM,E3\n",
     "my_park_airports.txt:EHAM,E3 updated stand"},
    {"NewEntry", "EGLL\n", {"EHAM", "E3", {}, 0.0}, "EGLL\nEHAM,E3\n", "my_park_airports.txt:EHAM,E3 new entry"},
    {"CreatesTheFile", "<none>", {"EHAM", "E3", {}, 0.0}, "EHAM,E3\n", "my_park_airports.txt created with EHAM,E3"},
    {"EveryLineOfTheCode", "EHAM,A1\nEGLL\nEHAM,D7\n", {"EHAM", "E3", {}, 0.0}, "EGLL\nEHAM,E3\n",
     "my_park_airports.txt:EHAM,E3 updated stand"},
    {"NoStandDropsTheComma", "EHAM,D7\n", {"EHAM", "", {}, 0.0}, "EHAM\n", "my_park_airports.txt:EHAM updated stand"},
    {"SortedAndDoublesDropped", "LFPG\nEGLL\nEGLL\n", {"EDDF", "", {}, 0.0}, "EDDF\nEGLL\nLFPG\n",
     "my_park_airports.txt:EDDF new entry"},
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ParkListWrite : public ParkListTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ParkListWrite, FileAndLine) {
    const WriteCase& c = GetParam();
    // The same marker that listFile() returns for a missing file.
    if (c.before != "<none>") writeFile(gf_parkAirportListPath(), c.before);
    {
        std::lock_guard lock(parkAirportListMutex);
        parkAirports.push_back(c.front);
        parkAirports.push_back({"EHRD", "X9", {}, 0.0});  // only the front entry is written
    }
    lf_writeMyParkAirports();
    EXPECT_EQ(listFile(), c.after);
    EXPECT_NE(logBody().find(c.logged), std::string::npos) << logBody();
}

INSTANTIATE_TEST_SUITE_P(Cases, ParkListWrite, ::testing::ValuesIn(writeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The fixture starts with a cleared list, so there is no front entry to write and the file must
// stay as it is.
TEST_F(ParkListTest, EmptyListWritesNothing) {
    writeFile(gf_parkAirportListPath(), "EGLL\n");
    lf_writeMyParkAirports();
    EXPECT_EQ(listFile(), "EGLL\n");
}

TEST_F(ParkListTest, WrittenFileReadsBackAsWritten) {
    writeFile(gf_parkAirportListPath(), "EGLL\nEHAM,D7\n");
    ASSERT_TRUE(lf_readMyParkAirports());
    {
        std::lock_guard lock(parkAirportListMutex);
        parkAirports.back().reservedStand = "E3";
        // Only the front entry gets written, so the changed EHAM node is moved there first; splice
        // relinks it without a copy. The reread then follows the sorted file, which puts EGLL
        // first again.
        parkAirports.splice(parkAirports.begin(), parkAirports, std::prev(parkAirports.end()));
    }
    lf_writeMyParkAirports();
    ASSERT_TRUE(lf_readMyParkAirports());
    EXPECT_EQ(entries(), (Entries{{"EGLL", ""}, {"EHAM", "E3"}}));
}

TEST(ParkListLines, UpdateReturnsTheFirstReplacedLine) {
    // The blanks around EHAM and D7 check that the code is compared trimmed.
    std::vector<std::string> lines{"EGLL", " EHAM , D7", "EDDF", "EHAM"};
    const auto it = lf_updateParkAirportLine(lines, "EHAM", "EHAM,E3");
    ASSERT_NE(it, lines.end());
    // Both EHAM lines are replaced, at 1 and 3, but the iterator points to the first.
    EXPECT_EQ(it - lines.begin(), 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"EGLL", "EHAM,E3", "EDDF", "EHAM,E3"}));
    std::vector<std::string> none{"EGLL"};
    // Without a match the result is end() and nothing is appended, which lets a caller tell a new
    // entry from an update.
    EXPECT_EQ(lf_updateParkAirportLine(none, "EHAM", "EHAM"), none.end());
    EXPECT_EQ(none, (std::vector<std::string>{"EGLL"}));
}

// The list is read and written on the session worker and the SimConnect thread at once.
TEST_F(ParkListTest, ReadAndWriteFromTwoThreads) {
    writeFile(gf_parkAirportListPath(), "EGLL\nEHAM,D7\n");
    ASSERT_TRUE(lf_readMyParkAirports());
    // The read loop records failures here because an ASSERT would leave the test with the writer
    // unjoined, and destroying a joinable std::thread ends the process.
    std::atomic<bool> failed{false};
    std::thread writer([&] {
        for (int i = 0; i < 50; ++i) {
            // Held across the stand change and the write, so no reader can swap the list in
            // between. lf_writeMyParkAirports therefore has to work when its caller already owns
            // this mutex.
            std::lock_guard lock(parkAirportListMutex);
            // front() on an empty list is undefined behaviour.
            if (parkAirports.empty()) continue;
            parkAirports.front().reservedStand = fmt::format("S{}", i % 3);
            lf_writeMyParkAirports();
        }
    });
    for (int i = 0; i < 50; ++i)
        if (!lf_readMyParkAirports()) failed = true;
    writer.join();
    EXPECT_FALSE(failed.load());
    ASSERT_TRUE(lf_readMyParkAirports());
    // Which stand ends up in the file depends on the interleaving, so only the survival of both
    // airports is checked.
    EXPECT_EQ(entries().size(), 2u);
}

}  // namespace
}  // namespace qdx::test
