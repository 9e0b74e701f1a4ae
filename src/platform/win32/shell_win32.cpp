// The shell on Windows: a named mutex per instance, the known folders, ShellExecuteW, the
// multimedia timer and the process token.
#include "platform/shell.h"

#include <algorithm>
#include <mutex>

#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>
#include <timeapi.h>

#include <fmt/format.h>

#include "platform/win32/wide.h"

namespace qdx {
namespace {

// Readers copy an override out under this lock and release it before they ask the system.
std::mutex lf_shellMutex;  // the overrides
std::optional<std::filesystem::path> lf_runtimeOverride;
// Three states: nothing asks the system, an empty path means there is no such folder, and another
// path replaces it.
std::optional<std::filesystem::path> lf_appDataOverride;
std::optional<std::filesystem::path> lf_openerOverride;
std::optional<bool> lf_elevatedOverride;
std::optional<std::vector<std::filesystem::path>> lf_programFilesOverride;

// Yields nothing when the call fails or gives an empty string. The path copies the text, so the
// buffer can be freed before returning.
std::optional<std::filesystem::path> lf_knownFolder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    std::optional<std::filesystem::path> out;
    if (SUCCEEDED(hr) && raw != nullptr && *raw != L'\0') out = std::filesystem::path(raw);
    ::CoTaskMemFree(raw);  // also when the call failed, as its documentation asks
    return out;
}

}  // namespace

// The lock is the existence of the named mutex, not its ownership: the first process to create the
// name holds it for as long as its handle stays open. Another user's mutex that may not be opened
// counts as already running; any other failure leaves only an error text and the default result.
SingleInstanceLock SingleInstanceLock::acquire(std::string_view name) {
    SingleInstanceLock lock;
    // The mutex keeps the namespace prefix ("Local\" is this logon session) and may hold no
    // other backslash.
    std::string mutexName(name);
    // The first backslash ends the prefix and is kept; later ones are replaced, so "Local\a\b"
    // becomes "Local\a_b". A name without a backslash passes unchanged.
    const auto prefixEnd = mutexName.find('\\');
    for (auto i = mutexName.find('\\', prefixEnd == std::string::npos ? 0 : prefixEnd + 1); i != std::string::npos;
         i = mutexName.find('\\', i + 1))
        mutexName[i] = '_';
    // Holds the cleaned mutex name; no file is created on disk here.
    lock.file_ = std::filesystem::path(gf_widen(mutexName));
    ::SetLastError(ERROR_SUCCESS);
    // FALSE asks for no ownership, so no thread ever has to release the mutex and the lock object
    // may be destroyed on a different thread.
    HANDLE h = ::CreateMutexW(nullptr, FALSE, gf_widen(mutexName).c_str());
    // Read at once, since later system calls may overwrite it. It matters on success too, because
    // an existing name is reported only through this code.
    const DWORD e = ::GetLastError();
    if (h == nullptr) {
        if (e == ERROR_ACCESS_DENIED) {
            lock.result_ = Result::AlreadyRunning;  // another user's session holds it
        } else {
            lock.error_ = fmt::format("CreateMutexW {}: {}", mutexName, gf_win32ErrorText(e));
        }
        return lock;
    }
    // The call also returns a valid handle for an existing mutex. Keeping it open would hold the
    // name after the first instance has ended.
    if (e == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(h);
        lock.result_ = Result::AlreadyRunning;
        return lock;
    }
    lock.mutex_ = h;
    lock.result_ = Result::Acquired;
    return lock;
}

// The source gives up its handle, so only one of the two destructors closes it.
SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept
    : mutex_(other.mutex_), result_(other.result_), error_(std::move(other.error_)), file_(std::move(other.file_)) {
    other.mutex_ = nullptr;
}

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept {
    // Without this test a self-move would close the handle and then forget it, losing the lock.
    if (this != &other) {
        // A lock already held here is given up before the new one is taken over.
        if (mutex_) ::CloseHandle(mutex_);
        mutex_ = other.mutex_;
        result_ = other.result_;
        error_ = std::move(other.error_);
        file_ = std::move(other.file_);
        other.mutex_ = nullptr;
    }
    return *this;
}

SingleInstanceLock::~SingleInstanceLock() {
    if (mutex_) ::CloseHandle(mutex_);  // the last handle gone, the name is free again
}

// The override wins, then the system's temporary folder. An empty path means that neither could be
// had, so callers have to test for it.
std::filesystem::path gf_userRuntimeFolder() {
    {
        std::lock_guard lock(lf_shellMutex);
        if (lf_runtimeOverride) return *lf_runtimeOverride;
    }
    std::error_code ec;
    auto temp = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path() : temp;
}

void gf_setRuntimeFolderOverride(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(lf_shellMutex);
    lf_runtimeOverride = std::move(folder);
}

std::optional<std::filesystem::path> gf_roamingAppDataFolder() {
    {
        std::lock_guard lock(lf_shellMutex);
        if (lf_appDataOverride) {
            if (lf_appDataOverride->empty()) return std::nullopt;
            return *lf_appDataOverride;
        }
    }
    return lf_knownFolder(FOLDERID_RoamingAppData);
}

void gf_setRoamingAppDataOverride(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(lf_shellMutex);
    lf_appDataOverride = std::move(folder);
}

void gf_setFolderOpener(std::optional<std::filesystem::path> program) {
    std::lock_guard lock(lf_shellMutex);
    lf_openerOverride = std::move(program);
}

// Opens the folder with the override program if one is set, otherwise with the shell's own
// handler. The error text is written only on failure, and the pointer may be null.
bool gf_shellOpenFolder(const std::filesystem::path& folder, std::string* error) {
    std::optional<std::filesystem::path> opener;
    {
        std::lock_guard lock(lf_shellMutex);
        // Copied so that the lock is not held while the shell starts a program, which can take
        // long.
        opener = lf_openerOverride;
    }
    // The folder is one argument: quoted whole, so spaces and commas stay inside it.
    const std::wstring target = folder.wstring();
    HINSTANCE r = nullptr;
    if (opener) {
        const std::wstring parameters = L"\"" + target + L"\"";
        r = ::ShellExecuteW(nullptr, L"open", opener->wstring().c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
    } else {
        r = ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    // ShellExecuteW tells success by a value above 32.
    const auto code = reinterpret_cast<INT_PTR>(r);
    if (code > 32) return true;
    if (error) *error = fmt::format("ShellExecuteW failed with code {}", static_cast<long long>(code));
    return false;
}

// Each successful timeBeginPeriod needs one timeEndPeriod with the same value, so the outcome is
// remembered and a refused request is not undone.
TimerResolutionScope::TimerResolutionScope() : raised_(::timeBeginPeriod(1) == TIMERR_NOERROR) {}

TimerResolutionScope::~TimerResolutionScope() {
    if (raised_) ::timeEndPeriod(1);
}

// Failure to open or query the token reads as not elevated.
bool gf_processIsElevated() {
    {
        std::lock_guard lock(lf_shellMutex);
        if (lf_elevatedOverride) return *lf_elevatedOverride;
    }
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool ok = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
    ::CloseHandle(token);
    return ok && elevation.TokenIsElevated != 0;
}

void gf_setProcessElevatedOverride(std::optional<bool> elevated) {
    std::lock_guard lock(lf_shellMutex);
    lf_elevatedOverride = elevated;
}

std::vector<std::filesystem::path> gf_programFilesFolders() {
    {
        std::lock_guard lock(lf_shellMutex);
        // An override that holds an empty list is returned as it is and means no folders at all.
        if (lf_programFilesOverride) return *lf_programFilesOverride;
    }
    std::vector<std::filesystem::path> out;
    for (const KNOWNFOLDERID* id : {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86}) {
        // Both identifiers can give the same folder, as on 32-bit Windows, and it is then listed
        // once. A folder the system does not know is skipped.
        if (auto p = lf_knownFolder(*id); p && std::find(out.begin(), out.end(), *p) == out.end()) out.push_back(*p);
    }
    return out;
}

void gf_setProgramFilesFoldersOverride(std::optional<std::vector<std::filesystem::path>> folders) {
    std::lock_guard lock(lf_shellMutex);
    lf_programFilesOverride = std::move(folders);
}

}  // namespace qdx
