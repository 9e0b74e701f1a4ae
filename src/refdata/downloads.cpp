/*
 * Transfers one URL into one file with libcurl and lets a downloaded data file take the old one's
 * place only after it has decrypted and loaded. The data path goes from the URL to a temporary
 * file, through the trial load, to a rename over the local file. A transfer blocks the calling
 * thread; meanwhile libcurl calls back for the blocks received and for progress, and the progress
 * callback is also the way a program stop ends it. The time-outs are shared by all threads as
 * atomics.
 */
#include "refdata/downloads.h"

#include <array>
#include <atomic>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "core/clock.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/parameters.h"
#include "core/service_url.h"
#include "core/stop.h"
#include "core/utf.h"
#include "core/version.h"
#include "refdata/airport_table.h"
#include "refdata/data_files.h"
#include "refdata/dbase.h"

namespace qdx {
namespace fs = std::filesystem;
namespace {

// A transfer reads these once while it is being set up, so a change made by another thread counts
// from the next transfer on and leaves a running one alone.
std::atomic<std::int64_t> lf_connectTimeoutMs{downloadConnectTimeout.count()};
std::atomic<std::int64_t> lf_totalTimeoutMs{downloadTotalTimeout.count()};
std::atomic<std::int64_t> lf_smallTotalTimeoutMs{smallDownloadTotalTimeout.count()};

// For log texts: a path that cannot be converted to UTF-8 is shown as path.string() gives it
// instead of raising out of the message about it.
std::string lf_pathText(const fs::path& path) {
    try {
        return gf_pathToUtf8(path);
    } catch (const std::exception&) {
        return path.string();
    }
}

// The local static runs curl_global_init once, at the first handle, and concurrent first callers
// wait for it. A failure is remembered, so later handles stay null too.
bool lf_curlReady() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// libcurl's write callback: any result other than the number of bytes handed over ends the
// transfer with an error. A block of 0 bytes returns 0, which matches and is no error.
std::size_t lf_writeBlock(char* data, std::size_t size, std::size_t count, void* target) {
    auto* out = static_cast<std::ofstream*>(target);
    const std::size_t n = size * count;
    if (!out->write(data, static_cast<std::streamsize>(n))) return 0;  // makes the transfer fail
    return n;
}

// What the progress callback of one transfer knows.
struct Progress {
    std::string file;  // the name shown
    // False for small downloads; the callback then only watches for a program stop.
    bool show = false;
    std::chrono::steady_clock::time_point nextShown;
    // Set once a text was shown, so a transfer that showed none does not clear the message line.
    bool shown = false;
};

constexpr std::chrono::seconds lf_progressEvery{1};

// Rounds up, so 1 and 1024 bytes give 1 and 1025 bytes give 2. Zero and negative counts give 0
// before the cast could turn them into a huge number.
std::uint64_t lf_kilobytes(curl_off_t bytes) {
    return bytes <= 0 ? 0 : (static_cast<std::uint64_t>(bytes) + 1023) / 1024;
}

// Shows how far a large download has got, about once a second; a non-zero result ends the
// transfer, which it does as soon as the program stops.
int lf_progress(void* data, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    // Stands before the test of show, because small downloads must end on a stop as well.
    if (gf_stopping()) return 1;
    auto* progress = static_cast<Progress*>(data);
    if (!progress->show) return 0;
    const auto now = gf_clock().steadyNow();
    if (now < progress->nextShown) return 0;
    // Counted from now and not from the time that was due, so a stalled transfer does not catch up
    // with a burst of texts.
    progress->nextShown = now + lf_progressEvery;
    try {
        // Nothing may leave a callback of libcurl's: a text that cannot be made is not shown.
        if (dltotal > 0) {
            gf_showInfo(
                fmt::format("Downloading {}: {} of {} kB", progress->file, lf_kilobytes(dlnow), lf_kilobytes(dltotal)));
        } else {
            // libcurl gives a total of 0 while the length is unknown; then only the received
            // amount can be shown.
            gf_showInfo(fmt::format("Downloading {}: {} kB", progress->file, lf_kilobytes(dlnow)));
        }
        progress->shown = true;
    } catch (const std::exception&) {
    }
    return 0;
}

// The last part of the URL's path: the file the user is waiting for.
std::string lf_shownName(const std::string& url) {
    // The query is cut off before the last slash is sought: "a/b.zip?v=1/2" gives "b.zip", not
    // "2". Without a query, end is npos and substr takes the whole text.
    const auto end = url.find_first_of("?#");
    const auto path = url.substr(0, end);
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// curl_easy_setopt is variadic and converts nothing, so T must be the very type the option reads:
// long for numbers (hence 1L), a pointer for the rest. Throwing keeps a transfer from starting
// with an option unset, such as the certificate check.
template <class T>
void lf_set(CURL* handle, CURLoption option, T value) {
    if (curl_easy_setopt(handle, option, value) != CURLE_OK) {
        throw std::runtime_error(fmt::format("curl_easy_setopt({}) failed", static_cast<int>(option)));
    }
}

// Loads a downloaded data file's plain form as its reader would; throws what is wrong.
void lf_checkLoadable(const fs::path& plain, const fs::path& local) {
    // The local name picks the check, since the downloaded file itself carries a temporary name.
    const auto name = local.filename();
    if (name == dbaseEncFile.filename()) {
        gf_checkDbaseXml(plain);
    } else if (name == airportsEncFile.filename()) {
        gf_checkAirportsXml(plain);
    } else {
        pugi::xml_document doc;
        const auto result = doc.load_file(plain.c_str());
        if (!result) throw std::runtime_error(fmt::format("not loaded: {}", result.description()));
        if (name == aigRegcodesEncFile.filename() && !doc.child("AIG-regcodes")) {
            throw std::runtime_error("Missing <AIG-regcodes> root");
        }
        if (!doc.document_element()) throw std::runtime_error("no root element");
    }
}

// True when the downloaded file decrypts to its final chunk and loads.
bool lf_dataFileUsable(const fs::path& downloaded, const fs::path& local) {
    // Derived from the temporary name, "x.enc.download" giving "x.enc.download.xml", so it does
    // not collide with the plain file "x.xml".
    const fs::path plain = downloaded.string() + ".xml";
    const PlainFileGuard guard(plain);
    try {
        const DataKey key;
        gf_decryptDataFile(key, downloaded, plain);
        lf_checkLoadable(plain, local);
        return true;
    } catch (const std::exception& e) {
        gf_logError(fmt::format("Downloaded file '{}' refused: {}", lf_pathText(local.filename()), e.what()));
    }
    return false;
}

}  // namespace

DownloadHandle::DownloadHandle() {
    // The global set-up has to succeed before curl_easy_init; otherwise handle_ stays null and
    // gf_downloadFile returns false at once.
    if (lf_curlReady()) handle_ = curl_easy_init();
}

DownloadHandle::~DownloadHandle() {
    if (handle_) curl_easy_cleanup(handle_);
}

void gf_setDownloadTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total,
                            std::chrono::milliseconds smallTotal) {
    lf_connectTimeoutMs.store(connect.count());
    lf_totalTimeoutMs.store(total.count());
    lf_smallTotalTimeoutMs.store(smallTotal.count());
}

std::string gf_downloadBaseUrl() { return gf_cleanServiceUrl(gf_settings().DOWNLOAD_SERVER_URL.value()); }

bool gf_downloadFile(DownloadHandle& handle, const std::string& url, const fs::path& target, bool binary,
                     DownloadSize size) {
    CURL* curl = handle.get();
    if (!curl) return false;
    Progress progress;
    // The progress text goes when the transfer ends, however it ends.
    struct ClearShown {
        const Progress& progress;
        ~ClearShown() {
            if (progress.shown) gf_clearInfo();
        }
    } clearShown{progress};
    try {
        // Opening truncates the target before the server is even asked, so its old content is lost
        // whatever comes of the transfer. That is why gf_downloadDataFile passes a temporary file.
        std::ofstream out(target, binary ? std::ios::binary | std::ios::trunc : std::ios::trunc);
        if (!out.is_open()) {
            gf_log(fmt::format("Could not open output file: {}", lf_pathText(target)));
            return false;
        }
        // Drops the options of an earlier download, so one handle can serve several in turn.
        curl_easy_reset(curl);
        std::array<char, CURL_ERROR_SIZE> errorText{};
        lf_set(curl, CURLOPT_ERRORBUFFER, errorText.data());
        lf_set(curl, CURLOPT_URL, url.c_str());
        lf_set(curl, CURLOPT_USERAGENT, "VLMR");
        lf_set(curl, CURLOPT_WRITEFUNCTION, &lf_writeBlock);
        lf_set(curl, CURLOPT_WRITEDATA, static_cast<void*>(&out));
        // Answers of 400 and above become a libcurl error instead of an error page saved as the
        // file. An unfollowed redirect still ends with CURLE_OK, which is why the status is tested
        // as well.
        lf_set(curl, CURLOPT_FAILONERROR, 1L);
        lf_set(curl, CURLOPT_FOLLOWLOCATION, 0L);
        // The base address is a setting: only web addresses may come of it, never file:// and the like.
        lf_set(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        lf_set(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        lf_set(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        lf_set(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(lf_connectTimeoutMs.load()));
        const bool large = size == DownloadSize::Large;
        lf_set(curl, CURLOPT_TIMEOUT_MS,
               static_cast<long>(large ? lf_totalTimeoutMs.load() : lf_smallTotalTimeoutMs.load()));
        // Keeps libcurl from using signals for its time-outs, which a program with several threads
        // must avoid.
        lf_set(curl, CURLOPT_NOSIGNAL, 1L);
        progress.file = lf_shownName(url);
        progress.show = large;
        progress.nextShown = gf_clock().steadyNow() + lf_progressEvery;
        // libcurl calls the progress function only with this at 0; it is set for small downloads
        // too, for the sake of the stop check.
        lf_set(curl, CURLOPT_NOPROGRESS, 0L);
        lf_set(curl, CURLOPT_XFERINFOFUNCTION, &lf_progress);
        lf_set(curl, CURLOPT_XFERINFODATA, static_cast<void*>(&progress));

        const CURLcode rc = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // Closing flushes the last buffered bytes, so a full disk may show only here; the fail
        // state also keeps an earlier write error.
        out.close();
        const bool written = !out.fail();
        // Only a 200 carries the file: a redirect or any other answer is no download.
        if (rc == CURLE_OK && status == 200 && written) return true;
        std::string why;
        if (rc != CURLE_OK) {
            why = errorText[0] != '\0' ? std::string(errorText.data()) : std::string(curl_easy_strerror(rc));
        } else if (status != 200) {
            why = fmt::format("HTTP status {}", status);
        } else {
            why = "the file could not be written";
        }
        gf_logError(fmt::format("Download of '{}' failed: {}", url, why));
        return false;
    } catch (const std::exception& e) {
        gf_log(fmt::format("Downloader exception: '{}', {} => {}", e.what(), url, lf_pathText(target)));
    }
    return false;
}

bool gf_downloadDataFile(const fs::path& remote, const fs::path& local) {
    DownloadHandle handle;
    const std::string url =
        fmt::format("{}{}/{}", gf_downloadBaseUrl() + "/downloads/", programVersion.major, remote.generic_string());
    // In the same folder as the local file, so that the rename replaces it in one step and needs
    // no copy across volumes.
    const fs::path temporary = local.string() + ".download";
    bool ok = false;
    try {
        // The trial load runs only on a completely received file.
        ok = gf_downloadFile(handle, url, temporary, true) && lf_dataFileUsable(temporary, local);
        if (ok) {
            std::error_code ec;
            fs::rename(temporary, local, ec);
            if (ec) {
                gf_logError(fmt::format("Replacing '{}' failed: {}", lf_pathText(local), ec.message()));
                ok = false;
            }
        }
    } catch (const std::exception& e) {
        gf_logError(fmt::format("Downloader exception: '{}', {} => {}", e.what(), url, lf_pathText(local)));
        ok = false;
    }
    if (!ok) {
        std::error_code ec;
        // The error is ignored: the temporary file may never have been created.
        fs::remove(temporary, ec);
        gf_logError(fmt::format("Downloading '{}' failed !", url));
        return false;
    }
    gf_log(fmt::format("Downloaded '{}' to '{}'", url, lf_pathText(local)));
    return true;
}

}  // namespace qdx
