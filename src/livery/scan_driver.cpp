/*
 * Walks livery folder trees on the calling thread and hands each aircraft.cfg or sim.cfg it finds
 * to a reader task, gathering the results in the caller's list. FolderWalk keeps its own stack of
 * directory iterators and a ScanTaskQueue; before each start it waits for a slot under the shared
 * task limit. Results are taken both during the walk and in a final drain, and a stop request ends
 * either early. lf_collectLiveryFolders supplies the roots and throws if a configured one does not
 * exist.
 */
#include "livery/scan_driver.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/errors.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/stop.h"
#include "core/utf.h"
#include "livery/scan_tasks.h"
#include "platform/windows_path.h"

namespace qdx {
namespace fs = std::filesystem;

namespace {

// In bytes of the full path, and tested for folders only: a folder of 249 bytes is entered, one of
// 250 is not, while a file inside may be longer.
constexpr std::size_t longestWalkedPath = 249;

// The second text must already be in capitals. Only a to z are folded, so the result does not
// depend on the locale.
bool lf_asciiEqualsUpper(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return true;
}

// One folder tree's walk: depth first, each directory's entries before the next sibling of
// the directory, as a recursive directory iteration goes.
class FolderWalk {
public:
    FolderWalk(const LiveryFileReaders& readers, std::int32_t prio, LiveryList& out)
        : readers_(readers), prio_(prio), out_(out) {}

    void run(const fs::path& folder) {
        lf_open(folder);
        while (!stack_.empty()) {
            if (gf_stopping()) {
                queue_.cancelAll();
                break;
            }
            fs::directory_iterator& top = stack_.back();
            if (top == fs::directory_iterator()) {
                stack_.pop_back();
                continue;
            }
            // The entry is copied and the iterator advanced before lf_handle runs, because that
            // may push onto stack_ and leave top dangling. It also means that an entry that throws
            // is not visited again.
            const fs::directory_entry entry = *top;
            std::error_code ec;
            top.increment(ec);
            // A listing that cannot be read on ends that folder.
            if (ec) top = fs::directory_iterator();
            try {
                lf_handle(entry);
            } catch (const std::exception& e) {
                gf_logError(
                    fmt::format("liveries search in {} aborted, cause: {}", gf_pathText(entry.path()), e.what()));
            }
            if (stopped_) break;
        }
        // Closes the folders left open by an early exit before the wait for the tasks.
        stack_.clear();
        lf_drain();
    }

private:
    void lf_open(const fs::path& folder) {
        std::error_code ec;
        // A folder that cannot be opened is skipped without a log line, the root included.
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        if (!ec) stack_.push_back(std::move(it));
    }

    void lf_handle(const fs::directory_entry& entry) {
        const fs::path& path = entry.path();
        std::error_code ec;
        // is_directory follows symbolic links, so they are excluded first; a link to a parent
        // folder would otherwise make the walk go round in circles.
        if (gf_walkDescendsInto(path) && !entry.is_symlink(ec) && entry.is_directory(ec)) lf_open(path);
        if (!gf_isLiveryFileName(path) || !entry.is_regular_file(ec)) return;
        lf_startTask(path);
    }

    void lf_startTask(const fs::path& file) {
        // The tasks of this walk tell when they end; the throttle's own wait then finds the
        // slot free at once.
        while (activeTaskCount.load() >= taskLimit.load() && queue_.runningCount() > 0 && !gf_stopping())
            queue_.waitForAnEnd(std::chrono::milliseconds(5));
        // Also reached when other walks hold the slots and this one has no running task to wait
        // for. A refusal ends the whole walk through stopped_.
        if (!gf_waitForTaskSlot()) {
            stopped_ = true;
            return;
        }
        const LiveryFileReader& reader = gf_isIvaoLiveryPath(file) ? readers_.ivao : readers_.cfg;
        // Copied so that the task captures no pointer to this object; the reader itself stays a
        // reference into readers_.
        const std::int32_t prio = prio_;
        queue_.start(
            file,
            [&reader, prio, file](const std::atomic<bool>& cancel, TaskSlot slot) {
                return reader(prio, file, cancel, std::move(slot));
            },
            TaskSlot::claim());
        // Keeps untaken results from piling up: with a limit of 4, the fifth pending task makes
        // the walk take one. The lower bound of 1 matters because a negative limit would turn into
        // a huge unsigned number.
        if (queue_.pendingCount() > static_cast<std::size_t>(std::max(taskLimit.load(), 1))) {
            try {
                queue_.takeOldest(out_);
            } catch (const std::exception& e) {
                gf_logError(fmt::format("liveries inner search aborted: {}", e.what()));
            }
        }
    }

    void lf_drain() {
        while (queue_.pendingCount() > 0 && !gf_stopping()) {
            try {
                queue_.takeOldest(out_);
            } catch (const std::exception& e) {
                gf_logError(fmt::format("liveries search aborted, futs outer, {}", e.what()));
            }
        }
        // Needed after a stop as well, when results are left untaken: running tasks still refer to
        // the readers, which the caller may destroy once run returns.
        queue_.waitForAll();
    }

    const LiveryFileReaders& readers_;
    const std::int32_t prio_;
    LiveryList& out_;
    std::vector<fs::directory_iterator> stack_;
    ScanTaskQueue queue_;
    bool stopped_ = false;
};

}  // namespace

bool gf_walkDescendsInto(const fs::path& path) {
    // The whole path is searched, not just the last name, and case counts: "Airport" does not
    // match.
    const std::string& text = path.native();
    return text.find("airport") == std::string::npos && text.size() <= longestWalkedPath;
}

bool gf_isLiveryFileName(const fs::path& path) {
    const std::string ext = path.extension().native();
    if (!lf_asciiEqualsUpper(ext, ".CFG")) return false;
    const std::string stem = path.stem().native();
    return lf_asciiEqualsUpper(stem, "AIRCRAFT") || lf_asciiEqualsUpper(stem, "SIM");
}

bool gf_isIvaoLiveryPath(const fs::path& path) {
    // Matches anywhere in the path and with exact case; lf_startTask picks the reader by it.
    const std::string& text = path.native();
    return text.find("ivao_x-csl") != std::string::npos || text.find("IVAO_MTL") != std::string::npos;
}

std::vector<fs::path> lf_collectLiveryFolders() {
    std::vector<fs::path> folders;
    folders.reserve(10);
    for (const StringParameter& setting : gf_settings().lfolder) {
        const std::string value = setting.value();
        if (value.empty()) continue;
        (void)utf8_to_wide(value);  // a setting is UTF-8 text; anything else is refused here
        const fs::path path(value);
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        // Only existence is checked. A path that names a file passes here, and the walk later
        // fails to open it and finds nothing.
        if (ec || !fs::exists(status)) {
            gf_logError(fmt::format("{}: '{}' does not exist", setting.name, value));
            throw UserErrorException(243, fmt::format("parameter '{}' does not exist, see Log.txt!", setting.name));
        }
        folders.push_back(path);
    }
    return folders;
}

void lf_searchLiveriesInFolder(const LiveryFileReaders& readers, std::int32_t prio, const fs::path& folder,
                               LiveryList& out) {
    FolderWalk walk(readers, prio, out);
    walk.run(folder);
}

}  // namespace qdx
