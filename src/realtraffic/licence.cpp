#include "realtraffic/licence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/errors.h"
#include "core/log.h"
#include "core/text_file.h"
#include "core/utf.h"
#include "core/version.h"

namespace qdx {

std::string rtLicenseKey;

namespace {

const std::filesystem::path lf_vendorFolder{"InsideSystems"};
const std::filesystem::path lf_licenseFileName{"RealTraffic.lic"};

// How a path appears in the log and in error texts.
std::string lf_pathText(const std::filesystem::path& path) {
    try {
        return gf_pathToUtf8(path);
    } catch (const std::exception&) {
        return path.string();
    }
}

std::string lf_absoluteText(const std::filesystem::path& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    return lf_pathText(ec ? path : absolute);
}


// A licence file whose first line has the wrong shape; the text says what is wrong,
// never what the line holds.
class LicenceShapeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string lf_keyOf(const nlohmann::json& value) {
    if (!value.is_object())
        throw LicenceShapeError(fmt::format("the first line is a JSON {}, not an object", value.type_name()));
    const auto it = value.find("License");
    if (it == value.end() || it->is_null()) return {};
    if ((it->is_object() || it->is_array()) && it->empty()) return {};
    if (!it->is_string())
        throw LicenceShapeError(fmt::format("member \"License\" is a JSON {}, not a string", it->type_name()));
    return it->get<std::string>();
}

[[noreturn]] void lf_throw901(const std::filesystem::path& path, std::string_view problem) {
    throw UserErrorException(901, fmt::format("No license found in '{}'. Problem: {}", lf_pathText(path), problem));
}

#ifdef _WIN32
// Windows: the file takes the rights of the user's folder it lies in; written whole to a
// temporary name beside the target, then renamed over it.
bool lf_writePrivateFile(const std::filesystem::path& target, std::string_view bytes) {
    static std::atomic<unsigned> counter{0};
    auto temporary = target;
    temporary += fmt::format(".tmp{}", counter.fetch_add(1));
    bool ok = false;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        ok = !out.fail();
    }
    std::error_code ec;
    if (ok) std::filesystem::rename(temporary, target, ec);
    if (!ok || ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}
#else
// An open file descriptor, closed at the end of its scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Writes the bytes to a temporary file beside the target, readable and writable by the user
// only, and renames it over the target.
bool lf_writePrivateFile(const std::filesystem::path& target, std::string_view bytes) {
    auto pattern = (target.parent_path() / (target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FileDescriptor fd(::mkstemp(name.data()));
    if (fd.get() < 0) return false;
    const std::filesystem::path temporary(name.data());
    bool ok = ::fchmod(fd.get(), S_IRUSR | S_IWUSR) == 0;
    std::size_t written = 0;
    while (ok && written < bytes.size()) {
        const auto n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    ok = fd.close() && ok;
    std::error_code ec;
    if (ok) std::filesystem::rename(temporary, target, ec);
    if (!ok || ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}
#endif

}  // namespace

std::string lf_readLicenseFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return {};  // opens here, but is no file to read
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return {};
    try {
        std::vector<std::string> lines;
        gf_readLines(in, lines);
        if (lines.empty()) return {};
        return lf_keyOf(nlohmann::json::parse(lines.front()));
    } catch (const nlohmann::json::parse_error& e) {
        // The parser's own message quotes what it read, which may be the key.
        lf_throw901(path, fmt::format("JSON syntax error at byte {}", e.byte));
    } catch (const LicenceShapeError& e) {
        lf_throw901(path, e.what());
    } catch (const std::exception&) {
        lf_throw901(path, "the first line cannot be read as JSON");
    }
}

void gf_readRTLicense(const std::filesystem::path& appDataFolder) {
    rtLicenseKey.clear();
    const auto appDataPath = appDataFolder / lf_vendorFolder / lf_licenseFileName;
    const auto& localPath = lf_licenseFileName;

    // exists() throws for every failure other than "not found".
    const bool appDataExists = std::filesystem::exists(appDataPath);
    const bool localExists = std::filesystem::exists(localPath);

    if (appDataExists && localExists) {
        const auto appDataKey = lf_readLicenseFile(appDataPath);
        if (!appDataKey.empty()) {
            const auto localKey = lf_readLicenseFile(localPath);
            if (!localKey.empty() && localKey != licensePlaceholder && localKey != appDataKey) {
                gf_log(fmt::format("\n{}Two different RT licenses found:", "===> "));
                gf_log(fmt::format("RealTraffic app license file '{}'", lf_pathText(appDataPath)));
                gf_log(fmt::format("program folder license file '{}'", lf_absoluteText(localPath)));
                gf_log("Delete the one that is outdated, probably from the RT app you are no longer using and updating?\n");
                throw UserErrorException(900,
                                         "You have two different RT licenses. One from RealTraffic and one here. See Log.txt.");
            }
        }
    }

    if (!appDataExists && !localExists)
        throw UserErrorException(
            899, fmt::format("No RealTraffic license found. Note that unlicensed usage of {} has been discontinued.", appName));

    // The RealTraffic application's file wins whenever it exists, even when it holds no key.
    const auto& chosen = appDataExists ? appDataPath : localPath;
    auto key = lf_readLicenseFile(chosen);
    gf_log(fmt::format("RealTraffic license file '{}'", appDataExists ? lf_pathText(chosen) : lf_absoluteText(chosen)));
    if (key.empty() || key == licensePlaceholder)
        throw UserErrorException(
            899,
            fmt::format("No valid RealTraffic license found. Note that unlicensed usage of {} has been discontinued.", appName));
    rtLicenseKey = std::move(key);
}

void lf_createLicenseTemplate() {
    const nlohmann::json licence{{"License", licensePlaceholder}, {"Name", "unknown"}};
    lf_writePrivateFile(lf_licenseFileName, licence.dump());
    gf_log(fmt::format("A RealTraffic license file '{}' has been created for you to fill in your license key",
                       lf_absoluteText(lf_licenseFileName)));
}

}  // namespace qdx
