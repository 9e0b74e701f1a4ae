// The walk of one livery folder and its file tasks, with readers made by the test: which
// files reach which reader, the order of the results, the throttle, time-outs and stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/log.h"
#include "core/stop.h"
#include "core/throttle.h"
#include "livery/scan_driver.h"
#include "support/test_support.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;

// Readers that record which file reached which of them and answer with one livery titled
// with the file's path.
class RecordingReaders {
public:
    // Both lambdas hold a pointer to this recorder, so it must outlive the walk. The slot is moved
    // on into read, which then decides when the task gives it up.
    LiveryFileReaders readers() {
        return {[this](std::int32_t prio, const fs::path& file, const std::atomic<bool>& cancel, TaskSlot slot) {
                    return read("cfg", prio, file, cancel, std::move(slot));
                },
                [this](std::int32_t prio, const fs::path& file, const std::atomic<bool>& cancel, TaskSlot slot) {
                    return read("ivao", prio, file, cancel, std::move(slot));
                }};
    }

    // A copy made under the lock, so the caller can go through it while tasks are still adding
    // files.
    std::map<std::string, std::string> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    int mostAtOnce() const { return mostAtOnce_.load(); }

    // A file whose task waits in the reader until released; it notes the cancel flag it saw.
    void hold(const fs::path& file, bool endOnCancel = false) {
        held_ = file;
        endOnCancel_ = endOnCancel;
    }
    bool holding() {
        std::lock_guard lock(mutex_);
        return holding_;
    }
    // The flag stays set, so a second call does no harm and a task that reaches the hold later
    // passes straight through.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    bool heldSawCancel() const { return heldSawCancel_.load(); }
    // A file whose reader throws.
    void fail(const fs::path& file) { failing_ = file; }

private:
    LiveryList read(const std::string& kind, std::int32_t prio, const fs::path& file, const std::atomic<bool>& cancel,
                    TaskSlot slot) {
        const int now = ++atWork_;
        // Raises the maximum without a lock. A failed exchange reloads most: with now 3 and most
        // 1, if another thread has stored 2 meanwhile, the loop tries again and stores 3; had it
        // stored 4, the loop would end.
        int most = mostAtOnce_.load();
        while (now > most && !mostAtOnce_.compare_exchange_weak(most, now)) {
        }
        // Lowers the count on every way out, the throw for the failing file included.
        struct Leave {
            std::atomic<int>& n;
            ~Leave() { --n; }
        } leave{atWork_};
        {
            // The wait below gives this mutex up while it sleeps, so other tasks can still record
            // their files and the test can call holding and release.
            std::unique_lock lock(mutex_);
            seen_[file.string()] = kind;
            if (file == held_) {
                holding_ = true;
                // Polls, since the cancel flag is no condition of this lock.
                while (!released_ && !(endOnCancel_ && cancel.load()))
                    cv_.wait_for(lock, std::chrono::milliseconds(5));
                // Taken after the wait, so it tells whether the cancel came before the hold ended.
                heldSawCancel_ = cancel.load();
            }
        }
        // The file is already recorded as seen at this point. The throw skips slot.release(),
        // which leaves the slot to be given up when the parameter is destroyed.
        if (file == failing_) throw std::runtime_error("reader broke");
        LiveryList out;
        // The path as title lets a test compare results with files directly, and prio is passed
        // through to show that the walk hands it on.
        out.push_back(LiveryData{"KLM", "B738", file.string(), "", prio, false});
        slot.release();
        return out;
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, std::string> seen_;
    std::atomic<int> atWork_{0};
    std::atomic<int> mostAtOnce_{0};
    // This path, the failing one and endOnCancel_ are set without the lock, so they must be in
    // place before the tasks start.
    fs::path held_;
    fs::path failing_;
    bool endOnCancel_ = false;
    bool holding_ = false;
    bool released_ = false;
    std::atomic<bool> heldSawCancel_{false};
};

class ScanWalkTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Declared after dir, so it is destroyed first and the temporary folder is no longer in use as
    // working directory when it goes.
    test::ScopedCwd cwd{dir.path()};
    fs::path root = dir.path() / "tree";
    std::int32_t savedLimit = taskLimit.load();

    ScanWalkTest() {
        gf_resetStopState();
        activeTaskCount.store(0);
        taskLimit.store(3);
        // Needs cwd in place already, as logText reads Log.txt relative to the working directory.
        gf_openLog();
    }
    ~ScanWalkTest() override {
        gf_closeLog();
        gf_resetStopState();
        taskLimit.store(savedLimit);
    }

    // The content plays no part here, since the recording readers look only at the path.
    void file(const std::string& relative) { test::writeFile(root / relative, "[fltsim.0]\ntitle=x\n"); }
    std::string logText() {
        // Without the flush, lines still waiting to be written would be missing from the file.
        gf_flushLog();
        return test::readFile("Log.txt");
    }
    static std::vector<std::string> titles(const LiveryList& list) {
        std::vector<std::string> out;
        for (const auto& l : list) out.push_back(l.title);
        return out;
    }
};

TEST_F(ScanWalkTest, WhichFilesReachWhichReader) {
    struct Case {
        std::string path;
        const char* reader;  // nullptr: not read
    };
    // The relative path alone has 258 characters: 5 for "deep/", 240 for the folder and 13 for the
    // rest. The folder name itself stays below the usual limit of 255, so the file can still be
    // created.
    const std::string deep = "deep/" + std::string(240, 'd') + "/aircraft.cfg";
    // File names match in any case, folder names only as written: "airport" shuts a folder out
    // even inside a longer name, while "Airport" does not, and IVAO_MTL picks the second reader
    // but ivao_mtl does not. The pairs that differ only in case need a case-sensitive file system.
    const std::vector<Case> cases = {
        {"A320/aircraft.cfg", "cfg"},
        {"B738/Aircraft.Cfg", "cfg"},
        {"B744/SIM.cfg", "cfg"},
        {"C172/aircraft.cfg.bak", nullptr},
        {"C172/aircraft1.cfg", nullptr},
        {"C172/sim.ini", nullptr},
        {"C172/aircraft.txt", nullptr},
        {"Airport/AIRCRAFT.CFG", "cfg"},
        {"airport/aircraft.cfg", nullptr},
        {"my_airports/A321/aircraft.cfg", nullptr},
        {"x/y/z/aircraft.cfg", "cfg"},
        {"ivao_x-csl/B738/aircraft.cfg", "ivao"},
        {"IVAO_MTL/A320/sim.cfg", "ivao"},
        {"ivao_mtl/A320/aircraft.cfg", "cfg"},
        {deep, nullptr},
    };
    for (const auto& c : cases) file(c.path);
    fs::create_directories(root / "folder.cfg");  // a directory with a scanned name is no file

    RecordingReaders r;
    LiveryList out;
    lf_searchLiveriesInFolder(r.readers(), 4, root, out);

    const auto seen = r.seen();
    for (const auto& c : cases) {
        const auto it = seen.find((root / c.path).string());
        if (c.reader == nullptr) {
            EXPECT_EQ(it, seen.end()) << c.path;
        } else {
            ASSERT_NE(it, seen.end()) << c.path;
            EXPECT_EQ(it->second, c.reader) << c.path;
        }
    }
    // Each file read answers with one livery, so equal sizes show that no result was lost or
    // doubled.
    EXPECT_EQ(out.size(), seen.size());
    for (const auto& l : out) EXPECT_EQ(l.prio, 4);
    EXPECT_EQ(activeTaskCount.load(), 0);
}

TEST_F(ScanWalkTest, AFolderWhosePathHoldsAirportGivesOnlyItsOwnFiles) {
    // Must come before the calls of file, which writes below root. The file directly in root is
    // still read; the one in sub is not.
    root = dir.path() / "my_airport_liveries";
    file("aircraft.cfg");
    file("sub/aircraft.cfg");
    RecordingReaders r;
    LiveryList out;
    lf_searchLiveriesInFolder(r.readers(), 1, root, out);
    EXPECT_EQ(titles(out), std::vector<std::string>{(root / "aircraft.cfg").string()});
}

TEST_F(ScanWalkTest, LinksToFoldersAreNotFollowedLinksToFilesAreRead) {
    file("a/aircraft.cfg");
    // Points back to the root, so following it would find the same file again as
    // a/loop/a/aircraft.cfg.
    fs::create_directory_symlink(root, root / "a" / "loop");
    fs::create_directories(root / "b");
    // The result carries the path of the link, not that of its target.
    fs::create_symlink(root / "a" / "aircraft.cfg", root / "b" / "sim.cfg");
    fs::create_symlink(root / "missing.cfg", root / "b" / "aircraft.cfg");  // dangling
    RecordingReaders r;
    LiveryList out;
    lf_searchLiveriesInFolder(r.readers(), 1, root, out);
    auto got = titles(out);
    // Directory order is unspecified, so the paths are sorted before comparing.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{(root / "a/aircraft.cfg").string(), (root / "b/sim.cfg").string()}));
}

TEST_F(ScanWalkTest, ResultsComeInTheOrderOfTheWalkWithinTheThrottle) {
    // Spreads 40 files over t0 to t6, six in each of the first five folders and five in the last
    // two, far more than any limit used below.
    for (int i = 0; i < 40; ++i) file("t" + std::to_string(i % 7) + "/m" + std::to_string(i) + "/aircraft.cfg");
    std::vector<std::string> walkOrder;
    // The standard leaves this order open; the test relies on a second pass over the unchanged
    // tree giving the same one.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) walkOrder.push_back(e.path().string());
    }
    for (const std::int32_t limit : {1, 2, 5}) {
        taskLimit.store(limit);
        RecordingReaders r;
        LiveryList out;
        lf_searchLiveriesInFolder(r.readers(), 1, root, out);
        // With several tasks at once a later file may finish first, so equality shows that results
        // are gathered in walk order and not as they become ready.
        EXPECT_EQ(titles(out), walkOrder) << limit;
        EXPECT_LE(r.mostAtOnce(), limit);
        EXPECT_EQ(activeTaskCount.load(), 0);
    }
}

TEST_F(ScanWalkTest, AReaderThatThrowsDropsOnlyItsFile) {
    for (const char* f : {"a/aircraft.cfg", "b/aircraft.cfg", "c/aircraft.cfg", "d/aircraft.cfg", "e/aircraft.cfg"})
        file(f);
    for (const std::int32_t limit : {1, 8}) {  // taken in the walk, and in the final drain
        taskLimit.store(limit);
        RecordingReaders r;
        r.fail(root / "b/aircraft.cfg");
        LiveryList out;
        lf_searchLiveriesInFolder(r.readers(), 1, root, out);
        EXPECT_EQ(out.size(), 4u);
        for (const auto& l : out) EXPECT_NE(l.title, (root / "b/aircraft.cfg").string());
        EXPECT_EQ(activeTaskCount.load(), 0);
    }
    // Both rounds write to the same log, so it is read once after the loop and must hold the
    // message of each way of taking results.
    const std::string log = logText();
    EXPECT_NE(log.find("==> liveries inner search aborted: reader broke"), std::string::npos) << log;
    EXPECT_NE(log.find("==> liveries search aborted, futs outer, reader broke"), std::string::npos) << log;
}

TEST_F(ScanWalkTest, AResultLaterThanTenSecondsIsDroppedAndItsTaskAwaited) {
    for (const char* f : {"a/aircraft.cfg", "b/aircraft.cfg", "c/aircraft.cfg"}) file(f);
    // The held index in each case refers to this order, which has to be the one in which the walk
    // starts its tasks.
    std::vector<fs::path> order;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) order.push_back(e.path());
    }
    // Time on this clock moves only through advance, so the test needs no real ten seconds.
    ManualClock clock(1'700'000'000, false);
    ScopedClock scoped(clock);
    struct Case {
        std::int32_t limit;
        std::size_t held;  // index in walk order
        const char* line;
    };
    // Limit 2: the held first file is the oldest of three pending results, awaited in the walk.
    // Limit 3: all three are pending when the walk ends; the held second one is awaited in the drain.
    const std::vector<Case> cases = {
        {2, 0, "==> liveries inner search aborted: Future wait timed out after 10 seconds"},
        {3, 1, "==> liveries search aborted, futs outer, Future wait timed out after 10 seconds"},
    };
    for (const auto& c : cases) {
        taskLimit.store(c.limit);
        RecordingReaders r;
        // No end on cancel: the task stays stuck after the time-out until the test releases it.
        r.hold(order[c.held]);
        LiveryList out;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            lf_searchLiveriesInFolder(r.readers(), 1, root, out);
            done = true;
        });
        // A failed ASSERT returns at once with the task still held. This guard lets it go and
        // joins, since destroying a thread that is still joinable ends the program. After a normal
        // round the thread is joined already and only the harmless second release remains.
        struct Join {
            RecordingReaders& r;
            std::thread& t;
            ~Join() {
                r.release();
                if (t.joinable()) t.join();
            }
        } join{r, worker};
        // The clock must not move before the task is in its hold, or the case would not test a
        // wait for it.
        ASSERT_TRUE(test::waitFor([&] { return r.holding(); }));
        // Time passes only here: the driver's wait ends once ten seconds have gone by.
        ASSERT_TRUE(test::waitFor([&] {
            clock.advance(std::chrono::milliseconds(500));
            return logText().find(c.line) != std::string::npos;
        })) << c.limit;
        // Ten more seconds: the walk still waits for the task, and says so.
        ASSERT_TRUE(test::waitFor([&] {
            clock.advance(std::chrono::milliseconds(500));
            return logText().find("waiting for the liveries search in " + order[c.held].string() + " to end") !=
                   std::string::npos;
        })) << c.limit;
        // The walk must not return yet, as the held task still uses the readers and the cancel
        // flag.
        EXPECT_FALSE(done.load());
        r.release();
        worker.join();
        // The task was cancelled at the time-out, well before release was called.
        EXPECT_TRUE(r.heldSawCancel());
        std::vector<std::string> expected;
        // Only the held file is missing: with index 1 of three, files 0 and 2 remain, in that
        // order.
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i != c.held) expected.push_back(order[i].string());
        }
        EXPECT_EQ(titles(out), expected) << c.limit;
        EXPECT_EQ(activeTaskCount.load(), 0);
        // Each case starts with an empty log, so messages of the previous round cannot satisfy its
        // waits. The file is closed before it is removed and then opened anew.
        gf_closeLog();
        fs::remove("Log.txt");
        gf_openLog();
    }
}

TEST_F(ScanWalkTest, AStopEndsTheWalkAndEveryTask) {
    // Far more files than the limit of 2, so the walk still has work left when the stop comes.
    for (int i = 0; i < 20; ++i) file("m" + std::to_string(i) + "/aircraft.cfg");
    taskLimit.store(2);
    RecordingReaders r;
    // The first file in walk order is held; the stop comes while it is held.
    fs::path first;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) {
            first = e.path();
            break;
        }
    }
    // Nothing calls release in this test: if the stop did not raise the cancel flag, the join
    // below would never return.
    r.hold(first, true);
    LiveryList out;
    std::thread worker([&] { lf_searchLiveriesInFolder(r.readers(), 1, root, out); });
    ASSERT_TRUE(test::waitFor([&] { return r.holding(); }));
    gf_requestStop(ExitReason::NewSettings, 0);
    // The held task ends only through its cancel flag.
    worker.join();
    EXPECT_TRUE(r.heldSawCancel());
    // Some files never reached a reader, which shows that the walk itself ended early and not just
    // the held task.
    EXPECT_LT(r.seen().size(), 20u);
    EXPECT_EQ(activeTaskCount.load(), 0);
}

}  // namespace
}  // namespace qdx
