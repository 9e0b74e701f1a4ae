// The scan driver over writer-made add-on folders: errors 49 and 42, links and generated
// files, the scan log, and tblo.zip.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "airports/airport_scan.h"
#include "airports/bgl_fixture.h"
#include "airports/bgl_scan_file.h"
#include "bglwriter/bgl_writer.h"
#include "airports/tblo.h"
#include "airports/stand_location.h"
#include "core/errors.h"
#include "core/folders.h"
#include "core/parameters.h"
#include "core/stop.h"
#include "core/throttle.h"
#include "core/text_file.h"
#include "core/zip.h"
#include "support/test_support.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;
using test::BglAirport;
using test::BglFile;
using test::BglParking;

// Builds an airport whose stands are numbered from 1 and lie 0.001 degree of latitude apart, about
// 111 m, so no two share a position: with 3 stands, numbers 1, 2 and 3 lie at 50.000, 50.001 and
// 50.002. With 0 stands the parking list stays empty.
BglAirport lf_airport(const std::string& icao, int stands) {
    BglAirport a;
    a.icao = icao;
    a.name = icao + " field";
    for (int i = 0; i < stands; ++i) {
        BglParking p;
        p.number = static_cast<std::uint32_t>(i + 1);
        p.lat = 50.0 + i * 0.001;
        a.parkings.push_back(p);
    }
    return a;
}

// Gives each test a scan with known process-wide state: the constructor resets the stop state, the
// found airports, the task counter, the settings and the hooks, and the destructor undoes what
// would leak into the next test. A test sets up its add-on folders itself, because every afolder
// entry starts out empty.
class AirportScan : public test::BglTest {
protected:
    // Member initialisers run before the constructor's body, so this reads the limit as it was
    // before the body stores 2; the destructor puts it back.
    std::int32_t savedLimit = taskLimit.load();
    int manual = 0;
    int parameters = 0;

    AirportScan() {
        gf_resetStopState();
        gf_resetAirportScanFoundForTests();
        taskLimit.store(2);
        activeTaskCount.store(0);
        auto& s = gf_settings();
        // A folder left over from another test would be scanned too, so all entries are emptied
        // and a test fills just those it needs.
        for (auto& f : s.afolder) f.setValue({});
        s.SIM_INSTALL_PATH.setValue((dir.path() / "p3d").string());
        gf_setStockAirportsPath(dir.path() / "p3d" / "Scenery");
        s.SCAN_AIRPORTS.setValue(true);
        // The first two hooks count their calls and return true, since the counter is at least 1
        // after the increment. The third is left empty here; the Tblo fixture fills it to count
        // its calls.
        gf_setAirportScanHooks({[this] { return ++manual > 0; }, [this] { return ++parameters > 0; }, {}, "maker@example"});
    }
    // Runs before the base fixture and its temporary folder are destroyed, which is why the wait
    // for running tasks belongs here. The timeout goes back to 10 seconds because HeldTask
    // shortens it.
    ~AirportScan() override {
        gf_setBglTaskHookForTests({});
        gf_setScanTaskTimeout(std::chrono::seconds(10));
        // No task of this test may outlive its folder.
        EXPECT_TRUE(test::waitFor([] { return activeTaskCount.load() == 0; }));
        auto& s = gf_settings();
        for (auto& f : s.afolder) f.setValue({});
        s.SIM_INSTALL_PATH.setValue({});
        gf_setStockAirportsPath({});
        gf_setAirportScanHooks({});
        taskLimit.store(savedLimit);
        gf_resetStopState();
    }
    // A file of one unknown publisher's airport with a few stands.
    static void writeAirport(const fs::path& file, const std::string& icao) {
        // Two stands per file is what the tests rely on when they look for "2 positions" in the
        // scan log.
        BglFile f;
        f.airports = {lf_airport(icao, 2)};
        test::gf_writeBgl(file, f);
    }
    test::Texts scanLogFile() {
        test::Texts lines;
        gf_splitLines(test::readFile(gf_airportsScanLogPath()), lines);
        return lines;
    }
};

// With every afolder entry empty the scan has to end in a UserErrorException with code 49, after
// calling the manual and the parameters hook once each. FAIL leaves the test at once, so the hook
// counts are checked only when something was thrown.
TEST_F(AirportScan, NoFolderOpensTheManualAndRaises49) {
    try {
        gf_scanAirports();
        FAIL() << "no error";
    } catch (const UserErrorException& e) {
        EXPECT_EQ(e.code(), 49);
    }
    EXPECT_EQ(manual, 1);
    EXPECT_EQ(parameters, 1);
}

// Checks which values of an add-on folder count as the simulator's own scenery. Each case goes
// into afolder[3], and the error text has to name it by that same index, as "afolder3".
TEST_F(AirportScan, StockFolderRaises42AndANeighbourIsScanned) {
    struct Case {
        std::string value;
        bool refused;
    };
    const std::string stock = (dir.path() / "p3d" / "Scenery").string();
    // The stock folder, a folder below it and the same path in other letter case are refused. The
    // last case, "Scenery2", begins with the same text as "Scenery" but is a neighbour, so a plain
    // prefix comparison would refuse it wrongly.
    const Case cases[] = {{stock, true}, {stock + "/World", true}, {(dir.path() / "P3D" / "SCENERY").string(), true},
                          {stock + "2", false}};
    for (const auto& c : cases) {
        gf_settings().afolder[3].setValue(c.value);
        bool refused = false;
        try {
            (void)lf_collectAfolders();
        } catch (const UserErrorException& e) {
            refused = e.code() == 42;
            EXPECT_NE(std::string(e.what()).find("parameter afolder3 points"), std::string::npos);
        }
        EXPECT_EQ(refused, c.refused) << c.value;
    }
    // The refusal depends on SIM_INSTALL_PATH: once that is empty, the very folder refused above
    // is collected. The size of 1 also shows that the empty afolder entries add nothing.
    gf_settings().SIM_INSTALL_PATH.setValue({});
    gf_settings().afolder[3].setValue(stock);
    EXPECT_EQ(lf_collectAfolders().size(), 1u);
}

// Runs the whole scan over two known publishers and an unknown one. EHAM's 52 stands exceed the
// archived 40, so it is linked, reported and collected; KJFK's 5 do not exceed 12, so it is only
// linked; EGLL has no archived file to link to, so its own file is generated and stays.
TEST_F(AirportScan, LinksGeneratesAndCollects) {
    const fs::path addon = dir.path() / "addon";
    // Zeta's archive has EHAM with 40 stands and EDDF without a number; Alpha Works has KJFK 12.
    BglFile zeta;
    zeta.airports = {lf_airport("EHAM", 52), lf_airport("EDDF", 3)};
    test::gf_writeBgl(addon / "zt" / "scenery" / "zt_airports.bgl", zeta);
    BglFile alpha;
    alpha.airports = {lf_airport("KJFK", 5)};
    test::gf_writeBgl(addon / "Alpha Works" / "kjfk.bgl", alpha);
    BglFile unknown;
    unknown.airports = {lf_airport("EGLL", 2)};
    test::gf_writeBgl(addon / "other" / "egll.bgl", unknown);
    // This file and the next two repeat EGLL under names the scan has to pass over; the count of
    // EGLL's log line further down shows whether one of them was read after all.
    test::gf_writeBgl(addon / "other" / "statics" / "egll.bgl", unknown);
    test::gf_writeBgl(addon / "other" / "x_heliports.bgl", unknown);
    test::gf_writeBgl(addon / "other" / "mixed.Bgl", unknown);
    gf_settings().afolder[0].setValue(addon.string());

    gf_scanAirports();

    const auto lines = scanLogFile();
    // The two blanks after "addon" belong to the expected line.
    EXPECT_TRUE(has(lines, "Scanning for addon  airports in " + addon.string()));
    EXPECT_TRUE(has(lines, "thirdparty airport EHAM linked to archive/thirdparty/Zeta/EHAM.xml"));
    EXPECT_TRUE(has(lines, "===> EHAM has 52 parkpos while archived one has 40"));
    EXPECT_TRUE(has(lines, "thirdparty airport KJFK linked to archive/thirdparty/Alpha%20Works/KJFK.xml"));
    EXPECT_FALSE(has(lines, "===> KJFK has 5 parkpos while archived one has 12"));
    EXPECT_TRUE(has(lines, "===> EGLL has 2 parkpos while archived one has 0"));
    EXPECT_TRUE(has(lines, "Generated EGLL.xml: 2 positions"));
    // A link is a text file named after the airport that holds the archive path on one line,
    // newline included.
    EXPECT_EQ(test::readFile("airports/my_thirdparty/EHAM.txt"), "archive/thirdparty/Zeta/EHAM.xml\n");
    EXPECT_FALSE(fs::exists("airports/my_thirdparty/KJFK.xml"));
    EXPECT_TRUE(fs::exists("airports/my_thirdparty/EGLL.xml"));
    EXPECT_TRUE(fs::exists("airports/my_thirdparty/EDDF.txt"));
    // The statics, heliports and mixed-case files were never opened: EGLL once only.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "===> EGLL has 2 parkpos while archived one has 0"), 1);

    // tblo.zip holds the generated files by name; the copies and linked originals are gone.
    EXPECT_EQ(collectedAirportCount.load(), 3);  // EHAM, EDDF (3 > 0 archived) and EGLL
    ZipArchive zip(gf_tbloZipPath().string());
    ASSERT_TRUE(zip.open());
    std::vector<std::string> names;
    for (const auto& e : zip.getEntries()) names.push_back(e.getName());
    // The order of entries in the zip is not part of the contract, so the names are sorted before
    // they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"EDDF.xml", "EGLL.xml", "EHAM.xml"}));
    EXPECT_FALSE(fs::exists("tblo/EHAM.xml"));
    // EHAM has a link file, so its generated original must not stay beside it; EGLL has none, and
    // its generated file is the only stand data for it.
    EXPECT_FALSE(fs::exists("airports/my_thirdparty/EHAM.xml"));
    EXPECT_TRUE(fs::exists("airports/my_thirdparty/EGLL.xml"));
    EXPECT_TRUE(has(logLines(), "! Mail " + gf_tbloZipPath().string() + " to maker@example"));
    // The scan switches its own setting off, so it runs once for each time it is asked for.
    EXPECT_FALSE(gf_settings().SCAN_AIRPORTS.value());
}

// Each file is cut to between 120 and 169 bytes while its airport record claims 0x7FFFFFF0
// (2147483632) bytes, only 15 below the largest signed 32-bit value. A reader that trusted that
// size would run past the data or overflow when adding to it.
TEST_F(AirportScan, BrokenFilesDoNotStall) {
    const fs::path addon = dir.path() / "broken";
    for (int i = 0; i < 50; ++i) {
        BglFile f;
        BglAirport a = lf_airport("EHAM", 3);
        a.recordSize = 0x7FFFFFF0u;
        f.airports = {a};
        f.truncateTo = 120 + i;
        test::gf_writeBgl(addon / fmt::format("b{}.bgl", i), f);
    }
    gf_settings().afolder[0].setValue(addon.string());
    gf_scanAirports();
    // Each task has to give its slot back even when its file is unreadable; a slot kept by a
    // broken file would hold up later starts.
    EXPECT_EQ(activeTaskCount.load(), 0);
    EXPECT_TRUE(has(logLines(), "Warning: Scan has not found any add-on airports"));
    EXPECT_FALSE(fs::exists("tblo"));
}

// A plain file and a missing folder are logged with different texts and must not keep the third
// entry from being scanned.
TEST_F(AirportScan, FoldersThatAreNoFoldersAreSkipped) {
    const fs::path addon = dir.path() / "addon";
    writeAirport(addon / "other" / "egll.bgl", "EGLL");
    test::writeFile(dir.path() / "plain.txt", "not a folder");
    gf_settings().afolder[0].setValue((dir.path() / "plain.txt").string());
    gf_settings().afolder[1].setValue((dir.path() / "missing").string());
    gf_settings().afolder[2].setValue(addon.string());
    gf_scanAirports();
    const auto log = logLines();
    EXPECT_TRUE(has(log, (dir.path() / "plain.txt").string() + " is not a folder name, skipped!"));
    EXPECT_TRUE(has(log, (dir.path() / "missing").string() + " does not exist, skipped!"));
    // The announced number counts the entries that are filled in, including the two that are
    // skipped: 3, although only one folder is really searched.
    EXPECT_TRUE(has(log, "The scan will search 3 folders"));
    EXPECT_TRUE(has(scanLogFile(), "Generated EGLL.xml: 2 positions"));
    EXPECT_TRUE(fs::exists("airports/my_thirdparty/EGLL.xml"));
}

TEST_F(AirportScan, AStopDuringTheWalkStartsNoMoreTasksAndAwaitsTheRunningOne) {
    // One task at a time: the second file waits for the first one's slot, and the first one
    // asks for the stop.
    taskLimit.store(1);
    const fs::path addon = dir.path() / "addon";
    writeAirport(addon / "other" / "a.bgl", "EGLL");
    writeAirport(addon / "other" / "b.bgl", "EDDF");
    writeAirport(addon / "other" / "c.bgl", "KJFK");
    std::mutex mutex;
    std::vector<std::string> started;
    // The hook runs on the scan task's thread, hence the lock around the list. It asks for the
    // stop while the walk still waits for the only slot, so b.bgl must not start once that slot is
    // free.
    gf_setBglTaskHookForTests([&](const fs::path& p) {
        std::lock_guard lock(mutex);
        started.push_back(p.filename().string());
        gf_requestStop(ExitReason::UserClosedSim, 0);
    });
    gf_settings().afolder[0].setValue(addon.string());
    gf_scanAirports();
    EXPECT_EQ(started, (std::vector<std::string>{"a.bgl"}));
    // The running task was awaited: its stand file is there, and its lines are in the scan log.
    EXPECT_TRUE(fs::exists("airports/my_thirdparty/EGLL.xml"));
    EXPECT_FALSE(fs::exists("airports/my_thirdparty/EDDF.xml"));
    EXPECT_TRUE(has(scanLogFile(), "Generated EGLL.xml: 2 positions"));
    // A stopped scan also clears the setting, just as a completed one does.
    EXPECT_FALSE(gf_settings().SCAN_AIRPORTS.value());
}

// Makes one scan task outlive the wait for a free slot, so that the tests can look at the driver
// while it waits for stragglers. The hook holds a.bgl until a test sets release.
class HeldTask : public AirportScan {
protected:
    std::atomic<bool> release{false};
    fs::path addon = dir.path() / "addon";

    HeldTask() {
        // a.bgl's task is held until released; the others run at once. With two at a time, the
        // third start waits for a.bgl, which does not end within the shortened wait.
        gf_setScanTaskTimeout(std::chrono::milliseconds(300));
        writeAirport(addon / "other" / "a.bgl", "EGLL");
        writeAirport(addon / "other" / "b.bgl", "EDDF");
        writeAirport(addon / "other" / "c.bgl", "KJFK");
        gf_setBglTaskHookForTests([this](const fs::path& p) {
            // The 60 second bound lets the held task end by itself if a test never releases it.
            if (p.filename() == "a.bgl") (void)test::waitFor([this] { return release.load(); }, std::chrono::seconds(60));
        });
        gf_settings().afolder[0].setValue(addon.string());
    }
    ~HeldTask() override { release.store(true); }
    bool logHas(const std::string& text) { return logText().find(text) != std::string::npos; }
};

// Follows a scan whose slot wait times out but whose held task still finishes. The scan runs on
// its own thread because it does not return before the release.
TEST_F(HeldTask, TheScanLogAndTbloWaitForATaskThatOutlivedItsWait) {
    std::thread scan([] { gf_scanAirports(); });
    // This log line is the point of synchronisation: once it appears, a.bgl is the one task left,
    // and the checks below see the driver while it waits.
    ASSERT_TRUE(test::waitFor([&] { return logHas("Waiting for 1 airports scan task to end"); }));
    // The driver waits: nothing written yet.
    EXPECT_FALSE(fs::exists(gf_airportsScanLogPath()));
    EXPECT_FALSE(fs::exists(gf_tbloZipPath()));
    release.store(true);
    scan.join();

    const auto lines = scanLogFile();
    const auto inner = std::find(lines.begin(), lines.end(), "===>  airports search aborted, futs inner,");
    ASSERT_NE(inner, lines.end()) << ::testing::PrintToString(lines);
    // The found line and the three after it must exist before inner[1] to inner[3] are read.
    ASSERT_GE(lines.end() - inner, 4);
    // The text says 10 seconds although the fixture set 300 ms: the number in the message is fixed
    // and does not follow the timeout.
    EXPECT_EQ(inner[1], "Future wait timed out after 10 seconds");
    EXPECT_EQ(inner[2], "3");
    // The report names c.bgl, the file whose start had to wait, and not a.bgl, which held the
    // slot.
    EXPECT_EQ(inner[3], (addon / "other" / "c.bgl").string());
    // The held task's own lines made it into this scan's log, and its file into tblo.zip.
    EXPECT_TRUE(has(lines, "Generated EGLL.xml: 2 positions"));
    ZipArchive zip(gf_tbloZipPath().string());
    ASSERT_TRUE(zip.open());
    std::vector<std::string> names;
    for (const auto& e : zip.getEntries()) names.push_back(e.getName());
    std::sort(names.begin(), names.end());
    // KJFK is in the zip although the wait before c.bgl timed out, so a timeout is reported but
    // does not drop the file.
    EXPECT_EQ(names, (std::vector<std::string>{"EDDF.xml", "EGLL.xml", "KJFK.xml"}));
    EXPECT_EQ(collectedAirportCount.load(), 3);
}

// A stop ends the wait for the held task without its release. The scan log is still written with
// what the finished tasks produced, such as EDDF, but nothing is collected.
TEST_F(HeldTask, AStopWhileWaitingWritesTheScanLogAndSkipsTblo) {
    std::thread scan([] { gf_scanAirports(); });
    ASSERT_TRUE(test::waitFor([&] { return logHas("Waiting for 1 airports scan task to end"); }));
    gf_requestStop(ExitReason::UserClosedSim, 0);
    scan.join();
    const std::string text = logText();
    const std::string stopLine =
        "Stop requested while airports scan tasks still run: no collection of unrecognised airports";
    EXPECT_NE(text.find(stopLine), std::string::npos);
    // The first and the last occurrence are the same, so the line was logged exactly once and not
    // on every round of the wait.
    EXPECT_EQ(text.find(stopLine), text.rfind(stopLine));
    EXPECT_TRUE(fs::exists(gf_airportsScanLogPath()));
    EXPECT_TRUE(has(scanLogFile(), "Generated EDDF.xml: 2 positions"));
    EXPECT_FALSE(fs::exists(gf_tbloZipPath()));
    EXPECT_EQ(collectedAirportCount.load(), 0);
    // Released only after all checks, which proves that the scan returned while a.bgl was still
    // held.
    release.store(true);
}

TEST_F(AirportScan, AFolderGoneBeforeItIsListedIsLoggedAndTheWalkGoesOn) {
    // One task at a time, so b.bgl starts only after a.bgl's task removed the folder "m".
    taskLimit.store(1);
    const fs::path addon = dir.path() / "addon";
    writeAirport(addon / "a.bgl", "EGLL");
    writeAirport(addon / "b.bgl", "EDDF");
    writeAirport(addon / "m" / "c.bgl", "KJFK");
    writeAirport(addon / "n" / "d.bgl", "LOWI");
    gf_setBglTaskHookForTests([&](const fs::path& p) {
        if (p.filename() == "a.bgl") fs::remove_all(addon / "m");
    });
    gf_settings().afolder[0].setValue(addon.string());
    gf_scanAirports();
    const auto lines = scanLogFile();
    // The line begins with the configured add-on folder, while the folder that vanished appears
    // only in the cause; the count below therefore looks for both and expects a single report.
    const std::string prefix = "===>  airports search in folder " + addon.string() + " aborted, cause: ";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) {
                                return l.starts_with(prefix) && l.find((addon / "m").string()) != std::string::npos;
                            }),
              1)
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(fs::exists("airports/my_thirdparty/EDDF.xml"));
    // LOWI lies in "n", which comes after the vanished "m", so it shows that the walk goes on past
    // the failure.
    EXPECT_TRUE(fs::exists("airports/my_thirdparty/LOWI.xml"));
    EXPECT_FALSE(fs::exists("airports/my_thirdparty/KJFK.xml"));
}

// Tests the collection step by itself, with files put straight into the folders instead of a scan.
// The constructor runs after the base one and replaces its hooks, and it creates both folders
// because no scan does so here.
class Tblo : public AirportScan {
protected:
    int enabled = 0;
    Tblo() {
        gf_setAirportScanHooks({{}, {}, [this] { ++enabled; }, "maker@example"});
        fs::create_directories(gf_myThirdpartyFolder());
        fs::create_directories(gf_tbloFolder());
    }
    static void generated(const std::string& name) {
        // The content carries the file's own name, so a zip entry filled from the wrong file can
        // be told apart.
        test::writeFile(gf_myThirdpartyFolder() / name, "<parkpositions>" + name + "</parkpositions>\n");
    }
    static std::vector<std::string> zipNames() {
        ZipArchive zip(gf_tbloZipPath().string());
        EXPECT_TRUE(zip.open());
        std::vector<std::string> names;
        for (const auto& e : zip.getEntries()) names.push_back(e.getName());
        std::sort(names.begin(), names.end());
        return names;
    }
    bool mailed() {
        return has(logLines(), "! Mail " + gf_tbloZipPath().string() + " to maker@example");
    }
};

// An empty list of stems is a good result: it is logged as such, and no zip, mail request or hook
// call follows.
TEST_F(Tblo, NothingGenerated) {
    lf_prepareTblo(lf_listThirdpartyXmlStems());
    EXPECT_TRUE(has(logLines(), "All your third party airports are recognised, no off line learning needed."));
    EXPECT_EQ(collectedAirportCount.load(), 0);
    EXPECT_FALSE(fs::exists(gf_tbloZipPath()));
    EXPECT_FALSE(mailed());
    EXPECT_EQ(enabled, 0);
}

TEST_F(Tblo, TheStemsThatAreCollected) {
    // A stem must have exactly four characters, which drops EHA and EHAMX, and the extension must
    // be xml in any letter case, which keeps EDDF.XML and LSZH.Xml but drops .txt and .xm.
    for (const std::string name : {"EHA.xml", "EHAMX.xml", "EHAM.txt", "EDDF.XML", "KJFK.xml", "LOWI.xm", "LSZH.Xml"})
        generated(name);
    fs::create_directories(gf_myThirdpartyFolder() / "EGLL.xml");  // a folder, not a file
    auto stems = lf_listThirdpartyXmlStems();
    std::sort(stems.begin(), stems.end());
    EXPECT_EQ(stems, (std::vector<std::string>{"EDDF", "KJFK", "LSZH"}));
    // A missing folder gives an empty list, not an exception.
    fs::remove_all(gf_myThirdpartyFolder());
    EXPECT_TRUE(lf_listThirdpartyXmlStems().empty());
}

// The link file decides what becomes of an original: EHAM has one, so its original is gone
// afterwards, while EGLL's stays. Both are zipped, and the count of 2 leaves out ZZZZ.
TEST_F(Tblo, TwoFilesAreZippedAndTheLinkedOneMoved) {
    generated("EGLL.xml");
    generated("EHAM.xml");
    test::writeFile(gf_myThirdpartyFolder() / "EHAM.txt", "archive/thirdparty/Zeta/EHAM.xml\n");
    generated("ZZZZ.xml");  // not an airport of the table: left out
    lf_prepareTblo(lf_listThirdpartyXmlStems());
    EXPECT_EQ(zipNames(), (std::vector<std::string>{"EGLL.xml", "EHAM.xml"}));
    ZipArchive zip(gf_tbloZipPath().string());
    ASSERT_TRUE(zip.open());
    for (const auto& e : zip.getEntries()) {
        std::ostringstream content;
        // readContent returns 0 when the entry was read without an error.
        EXPECT_EQ(e.readContent(content), 0);
        EXPECT_EQ(content.str(), "<parkpositions>" + e.getName() + "</parkpositions>\n");
    }
    // The copies are gone from tblo, the zip stays; the linked airport's original was moved.
    EXPECT_FALSE(fs::exists(gf_tbloFolder() / "EGLL.xml"));
    EXPECT_FALSE(fs::exists(gf_tbloFolder() / "EHAM.xml"));
    EXPECT_TRUE(fs::exists(gf_myThirdpartyFolder() / "EGLL.xml"));
    EXPECT_FALSE(fs::exists(gf_myThirdpartyFolder() / "EHAM.xml"));
    EXPECT_EQ(collectedAirportCount.load(), 2);
    EXPECT_EQ(enabled, 1);
    EXPECT_TRUE(mailed());
}

TEST_F(Tblo, AZipThatCannotBeMadeReportsNothingAndKeepsTheFiles) {
    generated("EGLL.xml");
    generated("EHAM.xml");
    test::writeFile(gf_myThirdpartyFolder() / "EHAM.txt", "archive/thirdparty/Zeta/EHAM.xml\n");
    // A non-empty folder where tblo.zip goes.
    test::writeFile(gf_tbloZipPath() / "keep.txt", "x");
    // The folder at the zip's path blocks the file. No mail request, count or hook call may
    // follow, since each would announce a zip that does not exist.
    lf_prepareTblo(lf_listThirdpartyXmlStems());
    EXPECT_TRUE(has(logLines(), "==> Zippen TBLO folder failed")) << logText();
    EXPECT_FALSE(mailed());
    EXPECT_EQ(collectedAirportCount.load(), 0);
    EXPECT_EQ(enabled, 0);
    EXPECT_TRUE(fs::exists(gf_tbloFolder() / "EGLL.xml"));
    EXPECT_TRUE(fs::exists(gf_tbloFolder() / "EHAM.xml"));
    // EHAM is now in both folders: the original is removed only after the zip succeeded, so a
    // failure loses no stand data.
    EXPECT_TRUE(fs::exists(gf_myThirdpartyFolder() / "EHAM.xml"));
}

// The same failure reached through a whole scan: the error must not escape from gf_scanAirports,
// and the copy in tblo has to survive the scan's own clearing up.
TEST_F(AirportScan, AFailedZipKeepsTheTbloFolder) {
    const fs::path addon = dir.path() / "addon";
    writeAirport(addon / "other" / "egll.bgl", "EGLL");
    gf_settings().afolder[0].setValue(addon.string());
    test::writeFile(gf_tbloZipPath() / "keep.txt", "x");
    gf_scanAirports();
    EXPECT_TRUE(has(logLines(), "==> Zippen TBLO folder failed"));
    EXPECT_TRUE(fs::exists(gf_tbloFolder() / "EGLL.xml"));
    EXPECT_EQ(collectedAirportCount.load(), 0);
}

}  // namespace
}  // namespace qdx
