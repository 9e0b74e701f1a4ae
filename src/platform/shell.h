#pragma once
// What the program needs of the desktop shell: one instance per user session, the user's
// folders, opening a folder in the file manager, and the Windows-only services that have no
// work to do here.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qdx {

// A named lock that lives as long as the object (and goes with the process): a lock file in
// the user's runtime folder, held with flock (on Windows a named mutex of that name). Several
// objects of one process conflict too.
class SingleInstanceLock {
public:
    enum class Result { Acquired, AlreadyRunning, Failed };

    static SingleInstanceLock acquire(std::string_view name);

    SingleInstanceLock(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock& operator=(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
    ~SingleInstanceLock();

    Result result() const { return result_; }
    // Why the lock could not be taken (Failed only).
    const std::string& error() const { return error_; }
    const std::filesystem::path& file() const { return file_; }

private:
    SingleInstanceLock() = default;
#ifdef _WIN32
    void* mutex_ = nullptr;  // the named mutex's handle
#else
    int fd_ = -1;
#endif
    Result result_ = Result::Failed;
    std::string error_;
    std::filesystem::path file_;
};

// The lock file's name for a lock name: its namespace prefix ("Local\", "Global\") dropped,
// every character but letters, digits, '.', '-' and '_' replaced by '_', and ".lock" added.
std::string gf_lockFileName(std::string_view name);

// The user's runtime folder: XDG_RUNTIME_DIR, else a folder of the user's own under the
// temporary folder; empty when neither is usable.
std::filesystem::path gf_userRuntimeFolder();
// Tests: a folder to use instead (nullopt: back to the user's).
void gf_setRuntimeFolderOverride(std::optional<std::filesystem::path> folder);

// The folder that stands for the roaming AppData folder: the user's XDG configuration folder
// (XDG_CONFIG_HOME, else ~/.config); nullopt when there is none.
std::optional<std::filesystem::path> gf_roamingAppDataFolder();
// Tests: a folder to use instead; an empty path means that the user has none.
void gf_setRoamingAppDataOverride(std::optional<std::filesystem::path> folder);

// Opens a folder in the file manager by running "xdg-open" with the folder as its only
// argument (no shell). False, with the reason in `error`, when it cannot be started or
// reports failure.
bool gf_shellOpenFolder(const std::filesystem::path& folder, std::string* error = nullptr);
// Tests: a program to run in place of xdg-open (nullopt: xdg-open again).
void gf_setFolderOpener(std::optional<std::filesystem::path> program);

// Windows raises the system timer to 1 ms around the loops that tick every few
// milliseconds; the sleeps here are precise enough without it.
class TimerResolutionScope {
public:
#ifdef _WIN32
    TimerResolutionScope();
    ~TimerResolutionScope();
#else
    TimerResolutionScope() = default;
#endif
    TimerResolutionScope(const TimerResolutionScope&) = delete;
    TimerResolutionScope& operator=(const TimerResolutionScope&) = delete;

private:
    [[maybe_unused]] bool raised_ = false;
};

// Whether the process runs with raised rights in the Windows sense; a process here never
// does (root is not an elevated user session).
bool gf_processIsElevated();
// Tests: the answer to give instead (nullopt: the system's again).
void gf_setProcessElevatedOverride(std::optional<bool> elevated);

// The system's Program Files folders (Windows: FOLDERID_ProgramFiles and
// FOLDERID_ProgramFilesX86, those it knows); this system has none.
std::vector<std::filesystem::path> gf_programFilesFolders();
// Tests: the folders to answer instead (nullopt: the system's again).
void gf_setProgramFilesFoldersOverride(std::optional<std::vector<std::filesystem::path>> folders);

}  // namespace qdx
