/*
 * Works out where the SimConnect socket lies and makes or checks the folder that holds it. The
 * path is searched for anew on each call, so a changed configuration file counts from the next
 * call on; the one thing kept between calls is lf_explicitPath. The folder functions are
 * independent of that search and act on the folder they are given, refusing it by an exception or
 * by false with a reason.
 */
#include "simconnect/socket_path.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qdx {

namespace {

std::mutex lf_pathMutex;
std::filesystem::path lf_explicitPath;  // guarded by lf_pathMutex

// For a text of blanks only, b is the end and e the beginning, so the test b < e fails and the
// result is empty rather than an invalid range.
std::string lf_trim(std::string_view s) {
    const auto notSpace = [](char c) { return !std::isspace(static_cast<unsigned char>(c)); };
    auto b = std::find_if(s.begin(), s.end(), notSpace);
    auto e = std::find_if(s.rbegin(), s.rend(), notSpace).base();
    return b < e ? std::string(b, e) : std::string();
}

// The lambda takes unsigned char because std::tolower is undefined for negative char values.
std::string lf_lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

std::filesystem::path gf_defaultSimConnectSocketPath() {
    const auto uid = static_cast<unsigned long>(::getuid());
    const std::filesystem::path runtime = fmt::format("/run/user/{}", uid);
    std::error_code ec;
    // The error_code overload keeps a failed query from throwing; it then counts as no folder and
    // the /tmp path is used.
    if (std::filesystem::is_directory(runtime, ec)) return runtime / "vlmr-simconnect" / "simconnect.sock";
    return std::filesystem::path(fmt::format("/tmp/vlmr-simconnect-{}", uid)) / "simconnect.sock";
}

void gf_setSimConnectSocketPath(const std::filesystem::path& socket) {
    std::lock_guard lock(lf_pathMutex);
    lf_explicitPath = socket;
}

std::optional<std::filesystem::path> gf_socketPathFromConfig(std::string_view cfgText, std::uint32_t configIndex) {
    // Compared with a lowered section name, so it is lower case itself: index 2 looks for
    // "simconnect.2".
    const std::string wanted = configIndex == 0 ? "simconnect" : fmt::format("simconnect.{}", configIndex);
    std::istringstream in{std::string(cfgText)};
    std::string line;
    bool inSection = false;
    std::optional<std::filesystem::path> address;
    std::string protocol;
    bool found = false;
    while (std::getline(in, line)) {
        // Trimming also removes the carriage return that std::getline leaves on lines ending in
        // CRLF.
        std::string t = lf_trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        // A line that passes has at least two characters, since one character cannot be both
        // brackets, so size() - 2 cannot wrap.
        if (t.front() == '[' && t.back() == ']') {
            const std::string name = lf_lower(lf_trim(std::string_view(t).substr(1, t.size() - 2)));
            // Index 0 is also reachable as [SimConnect.0].
            inSection = name == wanted || (configIndex == 0 && name == "simconnect.0");
            if (inSection) found = true;
            continue;
        }
        if (!inSection) continue;
        // The first '=' divides key and value, so a value may hold further ones.
        const auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = lf_lower(lf_trim(std::string_view(t).substr(0, eq)));
        const std::string value = lf_trim(std::string_view(t).substr(eq + 1));
        // The last Address that is not empty wins, also across repeated sections of the same name.
        if (key == "address" && !value.empty()) address = std::filesystem::path(value);
        if (key == "protocol") protocol = lf_lower(value);
    }
    if (!found || !address) return std::nullopt;
    // Checked after the whole text is read, because Protocol may stand before or after Address. A
    // missing or empty Protocol counts as Unix.
    if (!protocol.empty() && protocol != "unix") return std::nullopt;
    return address;
}

std::filesystem::path gf_simConnectSocketPath(std::uint32_t configIndex) {
    {
        std::lock_guard lock(lf_pathMutex);
        // The copy for the caller is made before the lock is released, so a concurrent set cannot
        // change it halfway.
        if (!lf_explicitPath.empty()) return lf_explicitPath;
    }
    std::ifstream cfg("SimConnect.cfg", std::ios::binary);
    if (cfg) {
        std::string text;
        text.resize(64 * 1024);  // a configuration is a few lines; more is not read
        cfg.read(text.data(), static_cast<std::streamsize>(text.size()));
        // A file shorter than the buffer puts the stream in a failed state, but gcount still tells
        // how many bytes arrived; cutting to it drops the zero padding.
        text.resize(static_cast<std::size_t>(cfg.gcount()));
        if (auto p = gf_socketPathFromConfig(text, configIndex)) return *p;
    }
    return gf_defaultSimConnectSocketPath();
}

bool gf_isPrivateFolder(const std::filesystem::path& folder, std::string* why) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a folder fails the next test instead of
    // being judged by its target.
    if (::lstat(folder.c_str(), &st) != 0) {
        if (why) *why = fmt::format("{} does not exist", folder.string());
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (why) *why = fmt::format("{} is not a folder", folder.string());
        return false;
    }
    if (st.st_uid != ::getuid()) {
        if (why) *why = fmt::format("{} belongs to another user", folder.string());
        return false;
    }
    // Rejects any group or other bit: 0700 leaves 0, while 0750 leaves 050 and is refused.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        if (why) *why = fmt::format("{} is open to other users", folder.string());
        return false;
    }
    return true;
}

void gf_preparePrivateFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    // An error here is not reported on its own: without its parent the mkdir below fails and
    // throws.
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
    // The rights are given at creation, so the folder is at no moment open to others. EEXIST is
    // accepted because the check below judges what is there.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(fmt::format("cannot create {}: {}", folder.string(), std::strerror(errno)));
    std::string why;
    if (!gf_isPrivateFolder(folder, &why)) throw std::runtime_error("socket folder refused: " + why);
}

}  // namespace qdx
