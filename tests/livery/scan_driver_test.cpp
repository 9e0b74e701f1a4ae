// The scan of the livery folders as the session runs it: folders and priorities, the errors,
// the reports, a stop and a time-out, with the real readers on trees made by the test.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/clock.h"
#include "core/errors.h"
#include "core/folders.h"
#include "livery/cfg_file.h"
#include "livery/scan_reports.h"
#include "scan_fixture.h"

namespace qdx::test {
namespace {

namespace fs = std::filesystem;

// Runs the whole scan, or one step of it, on folder trees made by the test and checks the
// catalogue, the reports, the log and the scan request held in SCAN_LIVERIES. A successful scan
// clears that request, while a user error or a stop leaves it set. User errors arrive as
// exceptions, which the helper turns into their code, with 0 for none. For the time-out and the
// stop, the scan runs on a second thread while HeldTask blocks one file's task, until the test has
// moved the clock or asked for the stop.
int lf_userErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const UserErrorException& e) {
        return e.code();
    }
    return 0;
}

class ScanDriverTest : public ScanTest {
protected:
    fs::path lib = dir.path() / "liveries";

    // The priority of every title the folders gave, before corrections.
    std::map<std::string, std::int32_t> prioritiesOf(const std::vector<fs::path>& folders) {
        std::map<std::string, std::int32_t> out;
        // The hook fills a local map, so it must be cleared before this function returns. A title
        // found twice would show the priority of the entry met last.
        gf_setFoldersWalkedHookForTests([&](const LiveryList& list) {
            for (const auto& l : list) out[l.title] = l.prio;
        });
        (void)lf_scanLiveryFolders(folders);
        gf_setFoldersWalkedHookForTests({});
        return out;
    }
};

TEST_F(ScanDriverTest, FoldersTakePrioritiesInOrderSkippingFilesAndMissingOnes) {
    package(lib / "one" / "A320", "A320", {{"DLH one", "DLH", ""}});
    package(lib / "two" / "A320", "A320", {{"DLH two", "DLH", ""}, {"DLH two b", "DLH", ""}});
    fs::create_directories(lib / "empty");
    writeFile(lib / "file.txt", "x");
    const auto text = [](const fs::path& p) { return p.string(); };

    // lfolder0 empty, lfolder1 set: the folder of lfolder1 is the first.
    setFolder(1, lib / "one");
    const auto folders = lf_collectLiveryFolders();
    ASSERT_EQ(folders, std::vector<fs::path>{lib / "one"});
    EXPECT_EQ(prioritiesOf(folders), (std::map<std::string, std::int32_t>{{"DLH one", 1}}));
    EXPECT_TRUE(logHas("1 liverie found in " + text(lib / "one") + "\n"));
    // A single folder gets no total line. This has to be checked before the next scan, which adds
    // to the same log.
    EXPECT_FALSE(logHas("in total"));

    // A file uses no number; a missing folder neither.
    const auto prios = prioritiesOf({lib / "file.txt", lib / "gone", lib / "two", lib / "empty", lib / "one"});
    // The file and the missing folder are passed over, 'two' takes 1, 'empty' takes 2 although it
    // has no liveries, and so 'one' gets 3.
    EXPECT_EQ(prios, (std::map<std::string, std::int32_t>{{"DLH two", 1}, {"DLH two b", 1}, {"DLH one", 3}}));
    EXPECT_TRUE(logHas(text(lib / "file.txt") + " is not a folder name, skipped!\n"));
    EXPECT_TRUE(logHas(text(lib / "gone") + " does not exist, skipped!\n"));
    EXPECT_TRUE(logHas("2 liveries found in " + text(lib / "two") + "\n"));
    EXPECT_TRUE(logHas("No liveries found in " + text(lib / "empty") + "\n"));
    EXPECT_TRUE(logHas("3 in total\n"));
}

TEST_F(ScanDriverTest, PrioritiesStopAtTen) {
    std::vector<fs::path> folders;
    // Folder i would get i + 1, so T9 reaches 10 by counting and T11 would be 12 without the
    // limit.
    for (int i = 0; i < 12; ++i) {
        package(lib / std::to_string(i) / "A320", "A320", {{"T" + std::to_string(i), "DLH", ""}});
        folders.push_back(lib / std::to_string(i));
    }
    const auto prios = prioritiesOf(folders);
    EXPECT_EQ(prios.at("T0"), 1);
    EXPECT_EQ(prios.at("T8"), 9);
    EXPECT_EQ(prios.at("T9"), 10);
    EXPECT_EQ(prios.at("T11"), 10);
}

TEST_F(ScanDriverTest, PrioritizedFoldersKeepTheBestFolderOfAnAirlineAndType) {
    package(lib / "one" / "A320", "A320", {{"DLH 1", "DLH", ""}});
    package(lib / "two" / "A320", "A320", {{"DLH 2", "DLH", ""}, {"DLH 1", "DLH", ""}});
    package(lib / "two" / "B738", "B738", {{"KLM 2", "KLM", ""}});
    struct Case {
        bool prioritize;
        std::vector<std::string> kept;
    };
    // With the setting on, folder 1 already has DLH on the A320, so DLH 2 from folder 2 is
    // dropped; KLM on the B738 occurs only in folder 2 and stays. With it off, DLH 2 is kept as
    // well.
    for (const auto& c : {Case{false, {"DLH 1", "DLH 2", "KLM 2"}}, Case{true, {"DLH 1", "KLM 2"}}}) {
        gf_settings().LIG_PRIORITIZE.setValue(c.prioritize);
        std::vector<std::string> titles;
        ASSERT_EQ(lf_scanLiveryFolders({lib / "one", lib / "two"}), ScanOutcome::found);
        // The second "DLH 1" (folder 2) is a claimed title: the first folder keeps it.
        const std::string catalogue = fileText(gf_liveriesScannedPath());
        for (const std::string t : {"DLH 1", "DLH 2", "KLM 2"}) {
            const bool in = catalogue.find("\"" + t + "\"") != std::string::npos || catalogue.find(";" + t + ";") != std::string::npos;
            if (in) titles.push_back(t);
        }
        EXPECT_EQ(titles, c.kept) << c.prioritize;
    }
}

TEST_F(ScanDriverTest, NoFolderSetOpensTheManualAndTheParametersFolderAndDeletesNothing) {
    writeFile(gf_invalidAirlineCodesPath(), "old\n");
    EXPECT_EQ(lf_userErrorOf([] { gf_scanLiveries(); }), 48);
    EXPECT_EQ(manualOpened, 1);
    EXPECT_EQ(parametersOpened, 1);
    EXPECT_TRUE(exists(gf_invalidAirlineCodesPath()));
    EXPECT_TRUE(gf_settings().SCAN_LIVERIES.value());
}

TEST_F(ScanDriverTest, AMissingFolderIsRefusedBeforeAnythingIsTouched) {
    struct Case {
        std::string value;
    };
    package(lib / "one" / "A320", "A320", {{"DLH one", "DLH", ""}});
    for (const auto& c : {Case{(lib / "gone").string()}, Case{"D:\\P3D\\SimObjects"}}) {
        writeFile(gf_invalidAirlineCodesPath(), "old\n");
        writeFile(gf_liveriesScannedPath(), "old catalogue");
        // The first folder is valid, so one missing folder among those set is enough to refuse the
        // scan.
        setFolder(0, lib / "one");
        gf_settings().lfolder[3].setValue(c.value);
        EXPECT_EQ(lf_userErrorOf([] { gf_scanLiveries(); }), 243) << c.value;
        EXPECT_TRUE(logHas("==> lfolder3: '" + c.value + "' does not exist\n")) << c.value;
        EXPECT_EQ(fileText(gf_invalidAirlineCodesPath()), "old\n");
        EXPECT_EQ(fileText(gf_liveriesScannedPath()), "old catalogue");
        EXPECT_TRUE(gf_settings().SCAN_LIVERIES.value());
        // The manual opens when no folder is set at all, not when a set one is missing.
        EXPECT_EQ(manualOpened, 0);
    }
}

TEST_F(ScanDriverTest, NoLiveryFoundIsError53WithTheCountZero) {
    fs::create_directories(lib / "empty" / "x");
    writeFile(lib / "empty" / "x" / "aircraft.cfg", "");
    setFolder(0, lib / "empty");
    // A count from before, so that the zero below must have been written by this scan.
    gf_windowState().liveryCount.store(7);
    EXPECT_EQ(lf_userErrorOf([] { gf_scanLiveries(); }), 53);
    EXPECT_EQ(gf_windowState().liveryCount.load(), 0u);
    EXPECT_TRUE(gf_settings().SCAN_LIVERIES.value());
}

TEST_F(ScanDriverTest, ReportsAndTheirSummary) {
    // Two invalid airline codes, one code fix, three equal incomplete lines, one empty file,
    // and a registration the database knows under another operator.
    package(lib / "one" / "A320", "A320",
            {{"DLH A320 reg", "DLH", "D-AIPA"}, {"Bad 1", "DLHA", ""}, {"Bad 2", "QQQQ", ""}});
    package(lib / "one" / "B738", "B738W", {{"KLM 738", "KLM", "PH-BXA"}});
    fs::create_directories(lib / "one" / "Empty");
    writeFile(lib / "one" / "Empty" / "aircraft.cfg", "[General]\natc_model=A320\n");
    setFolder(0, lib / "one");
    gf_scanLiveries();

    EXPECT_FALSE(gf_settings().SCAN_LIVERIES.value());
    // The check box in the window must follow the setting, and so must the saved parameters.
    EXPECT_EQ(controls.check(gf_settings().SCAN_LIVERIES.controlId), std::optional<bool>(false));
    EXPECT_NE(parametersText().find(R"(name="SCAN_LIVERIES" value="false")"), std::string::npos) << parametersText();

    const std::string log = logText();
    EXPECT_NE(log.find("\nErrors:\n"), std::string::npos);
    EXPECT_NE(log.find("2 invalid airline codes, see " + gf_invalidAirlineCodesPath().string() + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("1 code fixes, see " + gf_fixesPath().string() + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\nInformation:\n"), std::string::npos);
    EXPECT_NE(log.find("1 empty aircraft.cfg files, see " + gf_noSectionFilesPath().string() + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("liveries updated with real live data from dbase, see "), std::string::npos) << log;
    EXPECT_NE(log.find("++++++++++++++++++++++++ liveries scan manual starts ++++++++++++++++++++++++++++++++\n"),
              std::string::npos);
    EXPECT_NE(log.find("\n++++++++++++++++++++++++ liveries scan ends ++++++++++++++++++++++++++++++++\n\n"),
              std::string::npos);

    EXPECT_EQ(fileLines(gf_invalidAirlineCodesPath()).size(), 2u);
    const Texts conversions = fileLines(gf_dbaseConversionsPath());
    // The operator comes first; the database's airline only where it has none.
    EXPECT_NE(std::find(conversions.begin(), conversions.end(), fmt::format("{:80} {} airl {} => {}", "DLH A320 reg", "D-AIPA", "DLH", "CLH")),
              conversions.end());
    EXPECT_NE(std::find(conversions.begin(), conversions.end(), fmt::format("{:80} {} airl {} => {}", "KLM 738", "PH-BXA", "KLM", "MPH")),
              conversions.end());
    EXPECT_EQ(fileLines(gf_fixesPath()).size(), 1u);

    // A second scan in the same process writes only its own lines.
    fs::remove_all(lib / "one");
    package(lib / "one" / "A320", "A320", {{"DLH clean", "DLH", ""}, {"Bad 3", "ZZZZ", ""}});
    gf_settings().SCAN_LIVERIES.setValue(true);
    gf_scanLiveries();
    // Only Bad 3 is listed; lines kept from the first scan would make it three.
    EXPECT_EQ(fileLines(gf_invalidAirlineCodesPath()).size(), 1u);
    EXPECT_TRUE(logHas("1 invalid airline code, see " + gf_invalidAirlineCodesPath().string() + "\n"));
    // The first scan wrote this file, so a scan without fixes has to remove the old one.
    EXPECT_FALSE(exists(gf_fixesPath()));
    EXPECT_FALSE(exists(gf_noSectionFilesPath()));
}

TEST_F(ScanDriverTest, ACleanTreeWritesNoReportFile) {
    package(lib / "one" / "A320", "A320", {{"DLH clean", "DLH", ""}});
    setFolder(0, lib / "one");
    gf_scanLiveries();
    EXPECT_TRUE(logHas("\nNo errors\n"));
    EXPECT_TRUE(logHas("\nInformation:\n"));
    // Not even the folder for error reports is there when nothing has to be reported in it.
    EXPECT_FALSE(exists(gf_errorReportFolder()));
    EXPECT_FALSE(exists(gf_noSectionFilesPath()));
    EXPECT_TRUE(exists(gf_liveriesScannedPath()));
}

TEST_F(ScanDriverTest, RepeatedIncompleteLinesAreWrittenOnceAndCounted) {
    struct Case {
        Texts lines;
        Texts file;
        int count;
    };
    // The file gets each line once and sorted, while the log counts the lines before repeats are
    // removed: b, a, b, a gives two lines and the count 4.
    const std::vector<Case> cases = {
        {{"a line", "a line", "a line"}, {"a line"}, 3},
        {{"b line", "a line", "b line", "a line"}, {"a line", "b line"}, 4},
    };
    for (const auto& c : cases) {
        ScanReportLines r;
        r.incompleteSections = c.lines;
        // The second case also shows that the file is replaced and not extended, as the line from
        // the first case would otherwise be there twice.
        lf_writeScanReports(r);
        EXPECT_EQ(fileLines(gf_incompleteSectionsPath()), c.file);
        EXPECT_TRUE(logHas(fmt::format("{} incomplete [fltsim.x] sections, see {}\n", c.count,
                                       gf_incompleteSectionsPath().string())));
    }
}

// A task held before its first section until the test lets it go.
class HeldTask {
public:
    // The name compared is that of the folder holding the file, not of the file. The hook keeps a
    // pointer to this object, so the destructor has to clear it.
    explicit HeldTask(std::string fileName) : name_(std::move(fileName)) {
        gf_setBeforeFirstSectionHookForTests([this](const fs::path& file) {
            if (file.parent_path().filename() != name_) return;
            std::unique_lock lock(mutex_);
            holding_ = true;
            // Waiting gives up the mutex, so holding() and release() can lock it meanwhile. The
            // predicate covers a release that came before the wait as well as a spurious wake-up.
            cv_.wait(lock, [&] { return released_; });
        });
    }
    // Releasing twice is harmless, so this can follow an explicit release(). A task still waiting
    // is let go before the hook is removed.
    ~HeldTask() {
        release();
        gf_setBeforeFirstSectionHookForTests({});
    }
    bool holding() {
        std::lock_guard lock(mutex_);
        return holding_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        // Stays set for the life of the object, so a later file from the same folder is not held.
        released_ = true;
        cv_.notify_all();
    }

private:
    std::string name_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool holding_ = false;
    bool released_ = false;
};

TEST_F(ScanDriverTest, ATaskLaterThanTenSecondsLosesItsLiveriesAndLinesInThisAndTheNextScan) {
    package(lib / "one" / "A320", "A320", {{"DLH fast", "DLH", ""}});
    package(lib / "one" / "Slow", "A320", {{"DLH slow", "DLH", ""}, {"Slow bad", "QQQQ", ""}});
    setFolder(0, lib / "one");
    taskLimit.store(2);  // both files pending when the walk ends, whatever their order
    ManualClock clock(1'700'000'000, false);
    // Waits that use the program's clock now move only when the test advances it, so ten seconds
    // need not really pass.
    ScopedClock scoped(clock);
    {
        HeldTask held("Slow");
        // An exception leaving a thread function ends the process, so it is caught there and
        // looked at after join().
        std::exception_ptr error;
        std::thread worker([&] {
            try {
                gf_scanLiveries();
            } catch (...) {
                error = std::current_exception();
            }
        });
        // The clock must not move before the slow task is known to be held, or the time-out would
        // not be tied to it.
        ASSERT_TRUE(waitFor([&] { return held.holding(); }));
        // The scan starts its wait at a moment the test cannot see, so the clock is moved on in
        // steps of half a second until the log shows the time-out. Twenty steps make the ten
        // seconds.
        const bool timedOut = waitFor([&] {
            clock.advance(std::chrono::milliseconds(500));
            return logHas("Future wait timed out after 10 seconds");
        });
        // The task is let go and the thread joined before timedOut is asserted: ASSERT leaves the
        // test at once, and destroying a joinable thread ends the process.
        held.release();
        worker.join();
        ASSERT_TRUE(timedOut);
        ASSERT_FALSE(error);
    }
    EXPECT_TRUE(logHas("==> liveries "));
    const std::string catalogue = fileText(gf_liveriesScannedPath());
    EXPECT_NE(catalogue.find("DLH fast"), std::string::npos);
    EXPECT_EQ(catalogue.find("DLH slow"), std::string::npos);
    // Slow bad has an invalid airline code, so a report here would mean that lines of the late
    // task got through.
    EXPECT_FALSE(exists(gf_invalidAirlineCodesPath()));
    EXPECT_EQ(activeTaskCount.load(), 0);

    // The next scan: the slow file is read in full, and only its own lines appear.
    gf_settings().SCAN_LIVERIES.setValue(true);
    gf_scanLiveries();
    EXPECT_NE(fileText(gf_liveriesScannedPath()).find("DLH slow"), std::string::npos);
    // One line, from this scan's own reading of Slow bad; the line of the late task must not turn
    // up beside it.
    EXPECT_EQ(fileLines(gf_invalidAirlineCodesPath()).size(), 1u);
}

TEST_F(ScanDriverTest, AStopWritesNothingAndTheNextScanFindsEveryTitle) {
    package(lib / "one" / "A320", "A320", {{"DLH a", "DLH", ""}});
    package(lib / "one" / "Held", "A320", {{"DLH held", "DLH", ""}});
    package(lib / "two" / "B738", "B738", {{"KLM b", "KLM", ""}});
    setFolder(0, lib / "one");
    setFolder(1, lib / "two");
    // Stands for the result of an earlier scan, which a stop must leave alone.
    writeFile(gf_liveriesScannedPath(), "old catalogue");
    {
        HeldTask held("Held");
        std::exception_ptr error;
        std::thread worker([&] {
            try {
                gf_scanLiveries();
            } catch (...) {
                error = std::current_exception();
            }
        });
        ASSERT_TRUE(waitFor([&] { return held.holding(); }));
        // The stop is requested while one task is still held, so it certainly arrives in the
        // middle of the scan.
        gf_requestStop(ExitReason::NewSettings, 0);
        held.release();
        worker.join();
        // A stop ends the scan by a normal return and not by an exception.
        ASSERT_FALSE(error);
    }
    EXPECT_TRUE(gf_settings().SCAN_LIVERIES.value());
    EXPECT_EQ(fileText(gf_liveriesScannedPath()), "old catalogue");
    EXPECT_EQ(activeTaskCount.load(), 0);
    EXPECT_FALSE(logHas("liveries scan ends"));

    // The stop state is cleared before scanning again. SCAN_LIVERIES needs no setting, as the
    // stopped scan left it on.
    gf_resetStopState();
    gf_scanLiveries();
    const std::string catalogue = fileText(gf_liveriesScannedPath());
    // Titles seen in the stopped scan must not count as already claimed, or they would be missing
    // here.
    for (const char* t : {"DLH a", "DLH held", "KLM b"}) EXPECT_NE(catalogue.find(t), std::string::npos) << t;
    EXPECT_FALSE(gf_settings().SCAN_LIVERIES.value());
}

TEST_F(ScanDriverTest, ACatalogueThatCannotBeWrittenIsAUserErrorAndTheRequestStays) {
    package(lib / "one" / "A320", "A320", {{"DLH a", "DLH", ""}});
    setFolder(0, lib / "one");
    // A folder in the catalogue's place: the new file cannot be renamed over it.
    writeFile(gf_liveriesScannedPath() / "keep", "x");
    // The liveries are found and only the writing fails, so the request must remain for another
    // try.
    EXPECT_EQ(lf_userErrorOf([] { gf_scanLiveries(); }), catalogueNotWrittenError);
    EXPECT_TRUE(gf_settings().SCAN_LIVERIES.value());
    EXPECT_TRUE(exists(gf_liveriesScannedPath() / "keep"));
}

}  // namespace
}  // namespace qdx::test
