/*
 * Searches the add-on folders for BGL files, reads each one that has an airport section on a
 * detached thread of its own, and writes the scan log. gf_scanAirports prepares the output folders
 * and ends the option, lf_runAirportsScan resets the shared counters and writes the log, and
 * lf_scanFolders hands each usable folder to lf_scanFolderForAirports. The task futures carry no
 * value, only an end or an exception: the outcome is read from process-wide counters, flags and
 * collected log lines. A timed-out wait does not end its task, so the running tasks are counted
 * and awaited once more before the log is written.
 */
#include "airports/airport_scan.h"

#include <algorithm>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "airports/bgl_file.h"
#include "airports/bgl_scan_file.h"
#include "airports/stand_data.h"
#include "airports/stand_location.h"
#include "airports/tblo.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/stop.h"
#include "core/text_file.h"
#include "core/throttle.h"
#include "core/window_state.h"
#include "platform/windows_path.h"

namespace qdx {

namespace {

namespace fs = std::filesystem;

std::mutex lf_pathMutex;
fs::path lf_stockAirportsPath;  // under lf_pathMutex

std::mutex lf_hooksMutex;
AirportScanHooks lf_hooks;  // under lf_hooksMutex

std::atomic<std::int64_t> lf_taskTimeoutMs{10000};

// File tasks started and not yet ended, over all scans of the process. Tasks run on detached
// threads, so the count lives as long as the process.
class RunningTasks {
public:
    void countIn() {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    void countOut() {
        std::lock_guard lock(mutex_);
        --running_;
    }
    std::int64_t count() const {
        std::lock_guard lock(mutex_);
        return running_;
    }

private:
    mutable std::mutex mutex_;
    std::int64_t running_ = 0;  // under mutex_
};

RunningTasks& lf_runningTasks() {
    static RunningTasks* tasks = new RunningTasks;  // never destroyed: detached tasks count out late
    return *tasks;
}

struct PendingTask {
    std::future<void> result;
};

// Empty while no install path is set, even if a stock folder was stored; lf_withinStock then
// excludes nothing.
std::string lf_stockPathText() {
    if (gf_settings().SIM_INSTALL_PATH.value().empty()) return {};
    return gf_pathText(gf_stockAirportsPath());
}

// Folds ASCII letters only. The bytes of an accented UTF-8 letter compare exactly, so two
// spellings that differ in its case count as different.
char lf_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool lf_sameComponent(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lf_upper(a[i]) != lf_upper(b[i])) return false;
    return true;
}

// Components of a path text with either separator; empty and "." components dropped.
std::vector<std::string> lf_components(std::string_view text) {
    std::vector<std::string> parts;
    std::string part;
    // Skipping empty parts absorbs doubled and trailing separators: "C:\Sim\\Scenery/./x/" gives
    // C:, Sim, Scenery, x. A ".." is kept as an ordinary component and not resolved.
    const auto flush = [&] {
        if (!part.empty() && part != ".") parts.push_back(part);
        part.clear();
    };
    for (const char c : text) {
        if (c == '/' || c == '\\') {
            flush();
        } else {
            part.push_back(c);
        }
    }
    flush();
    return parts;
}

// Equal to the stock folder or below it.
bool lf_withinStock(std::string_view path, std::string_view stock) {
    if (stock.empty()) return false;
    const auto s = lf_components(stock);
    const auto p = lf_components(path);
    if (s.empty() || p.size() < s.size()) return false;
    // Whole components are compared, not characters. With the stock folder "C:\Sim\Scenery",
    // "c:/sim/scenery/World" lies within it and "C:\Sim\Scenery2" does not.
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!lf_sameComponent(s[i], p[i])) return false;
    return true;
}

// Waits for the task's result on the injectable clock; raises what the task raised.
void lf_collect(PendingTask& task) {
    const auto limit = std::chrono::milliseconds(lf_taskTimeoutMs.load());
    const auto start = gf_clock().steadyNow();
    // Asks without blocking and sleeps on gf_clock, so a replaced clock governs the timeout too.
    // Giving up abandons only the result: the future of a packaged_task does not block when
    // destroyed, and the thread runs on until lf_awaitAllTasks sees it counted out.
    while (task.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (gf_clock().steadyNow() - start >= limit) throw std::runtime_error("Future wait timed out after 10 seconds");
        gf_clock().sleepFor(std::chrono::milliseconds(2));
    }
    task.result.get();
}

void lf_startTask(const fs::path& file, std::deque<PendingTask>& futures) {
    // Claimed on the walking thread, after gf_waitForTaskSlot has agreed, and then moved through
    // the thread into lf_processBGLfile. Claiming inside the new thread would let the walk ask for
    // the next slot before this one is taken.
    TaskSlot slot = TaskSlot::claim();
    std::packaged_task<void(TaskSlot)> task([file](TaskSlot s) { lf_processBGLfile(file, std::move(s)); });
    // The future has to be taken now, as the task is moved into the thread below.
    PendingTask pending{task.get_future()};
    RunningTasks& running = lf_runningTasks();
    // Counted in before the thread exists, so that the driver's final wait cannot miss it.
    running.countIn();
    try {
        // The packaged_task stores an exception of the file's processing in the future. So nothing
        // escapes the thread, which would end the process, and the count out below is reached for
        // a failed file too.
        std::thread([task = std::move(task), slot = std::move(slot), &running]() mutable {
            task(std::move(slot));
            running.countOut();
        }).detach();
    } catch (...) {
        // Starting a thread can fail for lack of resources. Without this the count would never
        // return to zero and lf_awaitAllTasks would wait until a stop.
        running.countOut();
        throw;
    }
    futures.push_back(std::move(pending));
}

// Waits until no file task runs any more; false when a stop ended the wait.
bool lf_awaitAllTasks() {
    RunningTasks& running = lf_runningTasks();
    const std::int64_t n = running.count();
    if (n == 0) return true;
    gf_log(fmt::format("Waiting for {} airports scan task{} to end", n, n == 1 ? "" : "s"));
    // This wait has no time limit of its own. A task that hangs holds it until a stop is
    // requested.
    while (running.count() > 0) {
        if (gf_stopping()) {
            gf_log("Stop requested while airports scan tasks still run: no collection of unrecognised airports");
            return false;
        }
        gf_clock().sleepFor(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

void gf_setStockAirportsPath(fs::path path) {
    std::lock_guard lock(lf_pathMutex);
    lf_stockAirportsPath = std::move(path);
}

fs::path gf_stockAirportsPath() {
    std::lock_guard lock(lf_pathMutex);
    return lf_stockAirportsPath;
}

void gf_setAirportScanHooks(AirportScanHooks hooks) {
    std::lock_guard lock(lf_hooksMutex);
    lf_hooks = std::move(hooks);
}

// Returns a copy, so the caller runs the hooks without the lock, and a hook may itself install new
// hooks without a deadlock.
AirportScanHooks gf_airportScanHooks() {
    std::lock_guard lock(lf_hooksMutex);
    return lf_hooks;
}

// lf_collect reads the limit once at its start, so a change applies to waits that begin later.
void gf_setScanTaskTimeout(std::chrono::milliseconds timeout) { lf_taskTimeoutMs.store(timeout.count()); }

void gf_resetAirportScanFoundForTests() { airportScanFound.store(false); }

fs::path gf_airportsScanLogPath() { return gf_infoReportFolder() / "AirportsScanLog.txt"; }

bool lf_insideStockAirports(const std::string& utf8Path) { return lf_withinStock(utf8Path, lf_stockPathText()); }

// Exactly these two spellings pass; a file ending in ".Bgl" is not scanned.
bool lf_isBglExtension(const std::string& extension) { return extension == ".BGL" || extension == ".bgl"; }

// Keeps the order of the settings and skips empty ones. A single setting inside the stock airports
// raises error 42 and no folder at all is scanned.
std::vector<fs::path> lf_collectAfolders() {
    std::vector<fs::path> folders;
    folders.reserve(10);
    for (const StringParameter& setting : gf_settings().afolder) {
        const std::string value = setting.value();
        if (value.empty()) continue;
        if (lf_insideStockAirports(value))
            throw UserErrorException(
                42, fmt::format("parameter {} points to stock airports instead of add-on airports!", setting.name));
        gf_log(fmt::format("From parameter {}: {}", setting.name, value));
        folders.emplace_back(value);
    }
    return folders;
}

// Walks the tree depth first with a stack of its own, starting tasks as it goes and collecting
// their results oldest first. An error in one entry or one task is logged and the walk goes on.
void lf_scanFolderForAirports(const fs::path& folder) {
    const std::string folderText = gf_pathText(folder);
    gf_addScanLogLine(fmt::format("Scanning for {} airports in {}", "addon ", folderText));
    const auto aborted = [&](const std::string& cause) {
        gf_addScanLogLine(fmt::format("{} airports search in folder {} aborted, cause: {}", "===> ", folderText, cause));
    };
    std::deque<PendingTask> futures;
    // Each folder's entries in name order, so that two scans of one tree start their tasks
    // and write their scan logs alike.
    struct Listing {
        std::vector<fs::directory_entry> entries;
        std::size_t next = 0;
    };
    std::vector<Listing> stack;
    // Reads and sorts a folder's whole listing before any of it is walked. A folder that cannot be
    // opened throws before anything is pushed, so the callers log it and its siblings are still
    // visited.
    const auto open = [&](const fs::path& dir) {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) throw fs::filesystem_error("directory_iterator", dir, ec);
        Listing listing;
        for (const fs::directory_iterator end; it != end;) {
            listing.entries.push_back(*it);
            it.increment(ec);
            if (ec) {
                // The rest of this listing cannot be read; what was read is still walked.
                aborted(ec.message());
                break;
            }
        }
        std::sort(listing.entries.begin(), listing.entries.end(),
                  [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
        stack.push_back(std::move(listing));
    };
    try {
        open(folder);
    } catch (const std::exception& e) {
        aborted(e.what());
    }
    while (!stack.empty()) {
        Listing& top = stack.back();
        if (top.next >= top.entries.size()) {
            stack.pop_back();
            continue;
        }
        // Copied because open may push onto the stack, which can move the listings and leave `top`
        // dangling. The index advances first, so an entry that throws is not tried again.
        const fs::directory_entry entry = top.entries[top.next++];
        std::string text;
        try {
            const fs::path& path = entry.path();
            text = gf_pathText(path);
            // Cuts off the stock branch wherever the walk meets it: an add-on folder "D:\" with
            // the stock airports in "D:\Sim\Scenery" is scanned except for that branch.
            if (lf_insideStockAirports(text)) continue;
            std::error_code typeEc;
            // Linked folders are not entered, which keeps the walk from circling. They fail the
            // regular-file test below as well, while a link to a file passes it.
            if (entry.is_directory(typeEc) && !entry.is_symlink(typeEc)) {
                open(path);
                continue;
            }
            if (!entry.is_regular_file(typeEc)) continue;
            if (!lf_isBglExtension(path.extension().string())) continue;
            // The search covers the whole path, so a folder with such a name excludes everything
            // below it. It is case-sensitive.
            if (text.find("statics") != std::string::npos || text.find("_heliports") != std::string::npos) continue;
            if (!lf_bglHasAirportSection(path)) continue;
            // Stop is asked again after the wait for a slot, since it can come during that wait.
            // The break ends the walk only; tasks already started are still collected below.
            if (gf_stopping()) break;
            if (!gf_waitForTaskSlot() || gf_stopping()) break;
            lf_startTask(path, futures);
        } catch (const std::exception& e) {
            aborted(e.what());
            continue;
        }
        // With a taskLimit of 4 the fifth future makes the walk wait for the oldest one. The floor
        // of 1 matters for the cast: a negative limit would become a huge size and nothing would
        // be collected here.
        if (futures.size() > static_cast<std::size_t>(std::max(taskLimit.load(), 1))) {
            try {
                lf_collect(futures.front());
            } catch (const std::exception& e) {
                gf_addScanLogLine(
                    fmt::format("{} airports search aborted, futs inner,\n{}\n{}\n{}", "===> ", e.what(), futures.size(), text));
            }
            futures.pop_front();
        }
    }
    // Collects what is left once the walk is over. Each future is removed even when its wait
    // fails, so the loop ends.
    while (!futures.empty()) {
        try {
            lf_collect(futures.front());
        } catch (const std::exception& e) {
            gf_addScanLogLine(fmt::format("{} airports search in {} aborted, futs outer error: {}", "===> ", folderText, e.what()));
        }
        futures.pop_front();
    }
}

void lf_scanFolders(const std::vector<fs::path>& folders) {
    for (const fs::path& folder : folders) {
        if (folder.empty()) continue;
        const std::string text = gf_pathText(folder);
        std::error_code ec;
        const fs::file_status status = fs::status(folder, ec);
        // A missing folder is an ordinary case, reported and skipped below. Any other error, such
        // as denied access, raises and ends the scan of all the folders.
        if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("exists", folder, ec);
        if (!fs::exists(status)) {
            gf_showInfo(text + " does not exist, skipped!", true);
            continue;
        }
        if (!fs::is_directory(status)) {
            gf_showInfo(text + " is not a folder name, skipped!", true);
            continue;
        }
        // lf_collectAfolders already refuses such folders, but this function can also be called
        // with a list from elsewhere.
        if (lf_insideStockAirports(text)) continue;
        lf_scanFolderForAirports(folder);
    }
}

bool lf_runAirportsScan(const std::vector<fs::path>& folders) {
    const auto n = static_cast<std::int64_t>(folders.size());
    gf_log(fmt::format("The scan will search {} folder{}", n, n == 1 ? "" : "s"));
    std::error_code ec;
    fs::remove(gf_airportsScanLogPath(), ec);
    if (ec) gf_log("problems with removing previous files (maybe still open?): " + ec.message());
    // The counter, the flag and the log lines still pending belong to the whole process, so
    // leftovers of an earlier scan are dropped before the first task starts.
    collectedAirportCount.store(0);
    tbloZipFailed.store(false);
    (void)gf_takeScanLogLines();
    lf_scanFolders(folders);
    // Awaited before the log lines are taken, so tasks whose results timed out still get theirs
    // into the file. After a stop the log is written with what is there, but the collection is
    // left out, as tasks may still be working.
    const bool allEnded = lf_awaitAllTasks();

    fs::create_directories(gf_infoReportFolder(), ec);
    if (!gf_writeLinesToFile(gf_takeScanLogLines(), gf_airportsScanLogPath()))
        gf_logError(fmt::format("{} could not be written", gf_pathText(gf_airportsScanLogPath())));
    else
        gf_log(gf_pathText(gf_airportsScanLogPath()) + " written");
    gf_clearInfo();
    if (allEnded) lf_prepareTblo(lf_listThirdpartyXmlStems());
    const bool found = airportScanFound.load();
    if (found) gf_log("Airports scan successful");
    return found;
}

void gf_scanAirports() {
    auto& s = gf_settings();
    gf_showInfo("Scanning for addon airports ...");
    gf_windowState().invalidate(bands::message);
    gf_log(fmt::format("\n++++++++++++++++++++++++ airports scan {} starts +++++++++++++++++++++++++++++", "manual "));

    const fs::path& tblo = gf_tbloFolder();
    std::error_code ec;
    const bool tbloExists = fs::exists(tblo, ec);
    if (ec) throw fs::filesystem_error("exists", tblo, ec);
    if (tbloExists) {
        gf_removeFilesFromDirectory(tblo);
    } else if (!fs::create_directory(tblo, ec) && ec) {
        // create_directory also returns false, without an error, when the folder already exists,
        // for instance because it appeared since the check above. Only a real error raises.
        throw fs::filesystem_error("create_directory", tblo, ec);
    }

    // Errors 42 and 49 leave the function here, before the generated folders are emptied, so a
    // wrong or missing setting does not cost the stand files of an earlier scan. The tblo folder
    // has been emptied by then.
    const auto folders = lf_collectAfolders();
    if (folders.empty()) {
        const AirportScanHooks hooks = gf_airportScanHooks();
        if (hooks.openManual) (void)hooks.openManual();
        if (hooks.openParametersFolder) (void)hooks.openParametersFolder();
        throw UserErrorException(
            49, fmt::format("Exit {} first!   Then set one or more afolder parameters to your add-on airports, see Manual 6.2",
                            "VLMR_P3D"));
    }
    // Emptied before the scan so that no files remain from add-ons that are gone. A folder whose
    // existence cannot be determined is passed over.
    for (const fs::path& generated : {gf_myOrbxFolder(), gf_myThirdpartyFolder()})
        if (fs::exists(generated, ec)) gf_removeFilesFromDirectory(generated);

    if (!lf_runAirportsScan(folders)) gf_showInfo("Warning: Scan has not found any add-on airports", true);

    // Switched off and saved even when no airport was found, so the next start does not scan
    // again. An exception further up skips this and leaves the option on.
    s.SCAN_AIRPORTS.setValue(false);
    gf_saveBoolParameter(s.SCAN_AIRPORTS);
    s.SCAN_AIRPORTS.setCheckMark();
    gf_windowState().invalidate(bands::options);

    // The folder goes only when nothing was collected and no zip failed; after a failed zip its
    // contents stay on disk. An error in removing it is ignored.
    if (collectedAirportCount.load() == 0 && !tbloZipFailed.load()) fs::remove_all(tblo, ec);
    gf_windowState().invalidate(bands::status);
    gf_log("-------------------------- airports scan ends    ----------------------------\n");
    gf_flushLog();
}

}  // namespace qdx
