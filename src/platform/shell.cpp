/*
 * Takes the single-instance lock, finds the user's folders and starts the file manager with POSIX
 * calls. Acquiring a lock asks for the runtime folder first and then keeps an open, flocked
 * descriptor in the returned object. Overrides win over the environment, and the functions read
 * and write them under one mutex that is not recursive, so none of them may be called with it
 * held. Opening a folder starts a child process; one that outlasts the wait is put on a shared
 * list, which the next call clears of finished children.
 */
#include "platform/shell.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/clock.h"

extern char** environ;

namespace qdx {
namespace {

std::mutex lf_shellMutex;  // the overrides and the list of openers still running
std::optional<std::filesystem::path> lf_runtimeOverride;
std::optional<std::filesystem::path> lf_appDataOverride;
std::optional<std::filesystem::path> lf_openerOverride;
std::vector<pid_t> lf_runningOpeners;

// An opener still running after this long is taken as started.
constexpr auto lf_openerGrace = std::chrono::seconds(3);

std::string lf_errnoText(int e) { return std::strerror(e); }

// A folder under the temporary folder that only this user can use; empty when it exists but
// is not ours (somebody else may have put it there).
std::filesystem::path lf_privateTempFolder() {
    const auto uid = ::getuid();
    const auto folder = std::filesystem::temp_directory_path() / fmt::format("VLMR_P3D-runtime-{}", uid);
    // EEXIST is no failure here: the checks below decide whether the existing entry can be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    // lstat does not follow a symbolic link, so a link under this name fails the S_ISDIR test even
    // when it points to a folder.
    if (::lstat(folder.c_str(), &st) != 0) return {};
    // No bit for group or others may be set: 0700 & 0077 is 0 and passes, 0755 & 0077 is 0055 and
    // is refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 0077) != 0) return {};
    return folder;
}

void lf_reapOpeners() {
    // Caller holds lf_shellMutex.
    std::erase_if(lf_runningOpeners, [](pid_t pid) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means that the child was collected elsewhere, so its entry goes too; a result of
        // 0 means still running and keeps it.
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

}  // namespace

SingleInstanceLock SingleInstanceLock::acquire(std::string_view name) {
    // A new lock starts as Failed, so the early returns below need to set only the error text.
    SingleInstanceLock lock;
    const auto folder = gf_userRuntimeFolder();
    if (folder.empty()) {
        lock.error_ = "no runtime folder";
        return lock;
    }
    lock.file_ = folder / gf_lockFileName(name);
    // A flock belongs to the open file description, which a child process would share; O_CLOEXEC
    // keeps a started file manager from holding the lock after this program has ended. O_NOFOLLOW
    // makes the open fail when the name is a symbolic link.
    const int fd = ::open(lock.file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        lock.error_ = fmt::format("{}: {}", lock.file_.string(), lf_errnoText(errno));
        return lock;
    }
    // LOCK_NB returns at once instead of waiting for the other holder. The file itself may stay
    // behind after a run: the flock counts, not the file's existence.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first because close may change errno.
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) {
            lock.result_ = Result::AlreadyRunning;
        } else {
            lock.error_ = fmt::format("{}: {}", lock.file_.string(), lf_errnoText(e));
        }
        return lock;
    }
    lock.fd_ = fd;
    lock.result_ = Result::Acquired;
    return lock;
}

SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept
    : fd_(other.fd_), result_(other.result_), error_(std::move(other.error_)), file_(std::move(other.file_)) {
    // The source gives up the descriptor, or its destructor would release the lock that has just
    // moved here.
    other.fd_ = -1;
}

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept {
    if (this != &other) {
        // A lock already held by this object is released before the other one is taken over.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        result_ = other.result_;
        error_ = std::move(other.error_);
        file_ = std::move(other.file_);
        other.fd_ = -1;
    }
    return *this;
}

SingleInstanceLock::~SingleInstanceLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the flock
}

std::filesystem::path gf_userRuntimeFolder() {
    {
        std::lock_guard lock(lf_shellMutex);
        if (lf_runtimeOverride) return *lf_runtimeOverride;
    }
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x == '/') {
        std::error_code ec;
        if (std::filesystem::is_directory(x, ec)) return x;
    }
    return lf_privateTempFolder();
}

void gf_setRuntimeFolderOverride(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(lf_shellMutex);
    lf_runtimeOverride = std::move(folder);
}

std::optional<std::filesystem::path> gf_roamingAppDataFolder() {
    {
        std::lock_guard lock(lf_shellMutex);
        if (lf_appDataOverride) {
            // An override holding an empty path answers "no folder", whereas no override at all
            // goes on to the environment.
            if (lf_appDataOverride->empty()) return std::nullopt;
            return *lf_appDataOverride;
        }
    }
    // Only absolute values count, as the XDG rules say.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return std::filesystem::path(x);
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') {
        // HOME is unset or relative, so the home folder comes from the user database.
        const passwd* pw = ::getpwuid(::getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || *home != '/') return std::nullopt;
    return std::filesystem::path(home) / ".config";
}

void gf_setRoamingAppDataOverride(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(lf_shellMutex);
    lf_appDataOverride = std::move(folder);
}

void gf_setFolderOpener(std::optional<std::filesystem::path> program) {
    std::lock_guard lock(lf_shellMutex);
    lf_openerOverride = std::move(program);
}

bool gf_shellOpenFolder(const std::filesystem::path& folder, std::string* error) {
    std::string program = "xdg-open";
    {
        std::lock_guard lock(lf_shellMutex);
        lf_reapOpeners();
        if (lf_openerOverride) program = lf_openerOverride->string();
    }
    const std::string arg = folder.string();
    // posix_spawnp wants a null-terminated array. The folder is one element, so spaces or quotes
    // in it need no escaping; both strings must stay unchanged until the call returns.
    std::vector<char*> argv{program.data(), const_cast<char*>(arg.c_str()), nullptr};
    pid_t pid = 0;
    // The error number is the return value, not errno. A program name without a slash is looked up
    // in PATH.
    const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        if (error) *error = fmt::format("{}: {}", program, lf_errnoText(rc));
        return false;
    }
    const auto deadline = gf_clock().steadyNow() + lf_openerGrace;
    // Looks every 20 ms for up to 3 s, about 150 times, so that a quick failure can still be
    // reported to the caller.
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
            if (error) {
                *error = WIFEXITED(status) ? fmt::format("{} exited with code {}", program, WEXITSTATUS(status))
                                           : fmt::format("{} ended by signal {}", program, WTERMSIG(status));
            }
            return false;
        }
        // A result of 0 means still running, and an interrupted call is simply tried again on the
        // next pass.
        if (r < 0 && errno != EINTR) {
            if (error) *error = fmt::format("{}: {}", program, lf_errnoText(errno));
            return false;
        }
        if (gf_clock().steadyNow() >= deadline) break;
        gf_clock().sleepFor(std::chrono::milliseconds(20));
    }
    // Still running: it has taken the request; collect it later.
    std::lock_guard lock(lf_shellMutex);
    // Without this entry the child would stay a zombie after it ends, as nothing else here waits
    // for it.
    lf_runningOpeners.push_back(pid);
    return true;
}

namespace {
std::optional<bool> lf_elevatedOverride;                               // under lf_shellMutex
std::optional<std::vector<std::filesystem::path>> lf_programFilesOverride;  // under lf_shellMutex
}  // namespace

bool gf_processIsElevated() {
    std::lock_guard lock(lf_shellMutex);
    return lf_elevatedOverride.value_or(false);
}

void gf_setProcessElevatedOverride(std::optional<bool> elevated) {
    std::lock_guard lock(lf_shellMutex);
    lf_elevatedOverride = elevated;
}

std::vector<std::filesystem::path> gf_programFilesFolders() {
    std::lock_guard lock(lf_shellMutex);
    return lf_programFilesOverride.value_or(std::vector<std::filesystem::path>{});
}

void gf_setProgramFilesFoldersOverride(std::optional<std::vector<std::filesystem::path>> folders) {
    std::lock_guard lock(lf_shellMutex);
    lf_programFilesOverride = std::move(folders);
}

}  // namespace qdx
