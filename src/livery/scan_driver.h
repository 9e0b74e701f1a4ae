#pragma once
// The livery scan's driver: the configured livery folders, the walk of one folder tree that
// hands every aircraft.cfg and sim.cfg file to a reader task, and the scan of all folders that
// ends in the catalogue and the reports. Session worker only; the tasks run on threads of
// their own and have all ended whenever a function here returns.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/throttle.h"
#include "livery/livery_data.h"

namespace qdx {

// A reader task's body: the priority of the folder, the file, the task's cancel flag and its
// slot (given back by the reader on every way out).
using LiveryFileReader = std::function<LiveryList(std::int32_t prio, const std::filesystem::path& file,
                                                  const std::atomic<bool>& cancel, TaskSlot slot)>;

// The two readers of one scan, bound to its state.
struct LiveryFileReaders {
    LiveryFileReader cfg;   // aircraft.cfg and sim.cfg files
    LiveryFileReader ivao;  // files below an IVAO folder
};

// The walk's tests on a path.
// The walk descends into a directory only when its path holds no "airport" (exact case) and
// is at most 249 bytes long.
bool gf_walkDescendsInto(const std::filesystem::path& path);
// The file name is AIRCRAFT.CFG or SIM.CFG in any ASCII case.
bool gf_isLiveryFileName(const std::filesystem::path& path);
// The path holds "ivao_x-csl" or "IVAO_MTL" (exact case): the IVAO reader reads it.
bool gf_isIvaoLiveryPath(const std::filesystem::path& path);

// lfolder0 to lfolder9 in this order, empty settings left out. A folder that does not exist
// is logged as "{}: '{}' does not exist" and raises user error 243.
std::vector<std::filesystem::path> lf_collectLiveryFolders();

// Walks one folder tree (links to directories are not followed, unreadable entries skipped)
// and appends the liveries of its files to `out`, in the order the files were found. At most
// taskLimit tasks work at once and taskLimit + 1 results are pending. Stops starting tasks
// when the program is stopping; every task has ended when it returns.
void lf_searchLiveriesInFolder(const LiveryFileReaders& readers, std::int32_t prio,
                               const std::filesystem::path& folder, LiveryList& out);

class ScanState;
// The aircraft.cfg and IVAO readers bound to one scan's state.
LiveryFileReaders gf_liveryFileReaders(ScanState& scan);

enum class ScanOutcome {
    found,      // liveries found, the catalogue and the reports written
    noneFound,  // no livery in any folder
    stopped,    // the program is stopping: nothing written
};

// Scans the folders in their order (priority 1 for the first directory, at most 10), with a
// fresh scan state, then corrects, orders and writes the liveries to the catalogue and the
// reports. A catalogue that cannot be written raises user error 54.
ScanOutcome lf_scanLiveryFolders(const std::vector<std::filesystem::path>& folders);

// Test hook: sees the liveries of all folders, before they are corrected; empty removes it.
void gf_setFoldersWalkedHookForTests(std::function<void(const LiveryList&)> hook);

// The user error of a catalogue that cannot be written.
inline constexpr int catalogueNotWrittenError = 54;

}  // namespace qdx
