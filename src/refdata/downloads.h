#pragma once
// Plain GET downloads from the download server: one file into one target, and the
// encrypted data files, which replace the old ones only once they are known to be good.
#include <chrono>
#include <filesystem>
#include <string>

#include <curl/curl.h>

namespace qdx {

// An owned libcurl easy handle for one download; null when curl_easy_init failed.
class DownloadHandle {
public:
    DownloadHandle();
    ~DownloadHandle();
    DownloadHandle(const DownloadHandle&) = delete;
    DownloadHandle& operator=(const DownloadHandle&) = delete;
    CURL* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    CURL* handle_ = nullptr;
};

// Bounds of every download: to connect, and for the whole transfer of a large file and of
// a small one (versions.json, which must not hold the start-up for long).
inline constexpr std::chrono::milliseconds downloadConnectTimeout{20'000};
inline constexpr std::chrono::milliseconds downloadTotalTimeout{600'000};
inline constexpr std::chrono::milliseconds smallDownloadTotalTimeout{15'000};
// Tests: other bounds (the defaults above again with those values).
void gf_setDownloadTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total,
                            std::chrono::milliseconds smallTotal = smallDownloadTotalTimeout);

// A small file is over in moments or not at all; a large one may take minutes and shows
// how far it has got on the message line ("Downloading {file}: {received} of {total} kB",
// not logged, about once a second), and the text is cleared when it ends.
enum class DownloadSize { Small, Large };

// The download server's base address (the setting DOWNLOAD_SERVER_URL) without blanks
// around it and without a trailing "/"; empty when none is set.
std::string gf_downloadBaseUrl();

// GETs the URL into the target file (created or truncated; binary or text mode) with the
// user agent "VLMR". True only when the server answered with status 200 and the whole body
// was written: HTTP errors, redirects (never followed) and cut transfers fail, and so does
// a transfer that outlasts the time-outs or is still running when the program stops.
// Certificates are verified. A failed transfer leaves what was received in the target.
// Never throws.
bool gf_downloadFile(DownloadHandle& handle, const std::string& url, const std::filesystem::path& target, bool binary,
                     DownloadSize size = DownloadSize::Large);

// Downloads /downloads/{major}/{remote} into a temporary file beside the local path. The
// temporary file replaces the local file only when it decrypts completely and its reader
// can load it; otherwise it is removed and the local file stays as it was. Never throws.
bool gf_downloadDataFile(const std::filesystem::path& remote, const std::filesystem::path& local);

}  // namespace qdx
