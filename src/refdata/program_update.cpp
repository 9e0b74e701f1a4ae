/*
 * Fetches the installer archive of a new program version, checks it against a SHA-256 digest,
 * unpacks it and moves the installer into the new-version folder; a second step hands that folder
 * to the user and asks the program to stop. gf_downloadNewProgramVersion has to succeed first,
 * since it prepares the folder and the installer that gf_handOverNewVersion relies on. Nothing is
 * unpacked before the digest matches. The warning box is shared state behind a mutex.
 */
#include "refdata/program_update.h"

#include <fcntl.h>
#include <unistd.h>

#include <sodium.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <gsl/narrow>

#include "core/log.h"
#include "core/message_line.h"
#include "core/folders.h"
#include "core/stop.h"
#include "core/text_file.h"
#include "core/utf.h"
#include "core/zip.h"
#include "platform/shell.h"
#include "refdata/data_key.h"
#include "refdata/downloads.h"

namespace qdx {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t lf_unzipChunkBytes = 0x80000;
constexpr const char* lf_releaseNotes = "ReleaseNotes.pdf";
constexpr const char* lf_hintFile = "README.txt";
constexpr const char* lf_writeTestFile = ".write_test.tmp";
constexpr const char* lf_adminHint = "A new version is available. Run the installer as Administrator";
constexpr const char* lf_plainHint =
    "A new version is available.\nThe installer can be executed normally (no Administrator rights required).";

std::mutex lf_boxMutex;
std::function<void(std::string_view, std::string_view)> lf_warningBox;

std::string lf_pathText(const fs::path& path) {
    try {
        return gf_pathToUtf8(path);
    } catch (const std::exception&) {
        return path.string();
    }
}

// The box is copied under the lock and called after its release: a box that waits for the user
// blocks no other thread, and one that sets a new box does not deadlock. Without a box the text
// goes to the log.
void lf_showWarningBox(std::string_view text, std::string_view caption) {
    std::function<void(std::string_view, std::string_view)> box;
    {
        std::lock_guard lock(lf_boxMutex);
        box = lf_warningBox;
    }
    if (box) {
        box(text, caption);
    } else {
        gf_logError(fmt::format("{}: {}", caption, text));
    }
}

// The digest of the file, or empty when it cannot be read.
std::vector<unsigned char> lf_sha256OfFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    gf_sodiumInit();
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<char> buffer(64 * 1024);
    // The last read usually hits the end and sets the fail state while still delivering bytes, so
    // gcount decides and not the stream. A file of 100 KiB comes as 65536 and then 36864 bytes.
    while (in) {
        in.read(buffer.data(), gsl::narrow<std::streamsize>(buffer.size()));
        const auto n = in.gcount();
        if (n > 0) {
            crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                      gsl::narrow<unsigned long long>(n));
        }
    }
    // Reaching the end is normal, but after a read error the digest would cover only the
    // beginning. An empty file is no error and gets the digest of zero bytes.
    if (in.bad()) return {};
    std::vector<unsigned char> digest(crypto_hash_sha256_BYTES);
    crypto_hash_sha256_final(&state, digest.data());
    return digest;
}

// The 32 bytes of a digest written as 64 hex digits; empty for anything else.
std::vector<unsigned char> lf_digestFromHex(std::string_view hex) {
    if (hex.size() != 2 * crypto_hash_sha256_BYTES) return {};
    std::vector<unsigned char> digest(crypto_hash_sha256_BYTES);
    std::size_t length = 0;
    const char* end = nullptr;
    // With an end pointer given, sodium_hex2bin may succeed although it stopped at a character
    // that is no hex digit. Comparing length and end refuses such a text; the null before them
    // allows no separators.
    if (sodium_hex2bin(digest.data(), digest.size(), hex.data(), hex.size(), nullptr, &length, &end) != 0 ||
        length != digest.size() || end != hex.data() + hex.size()) {
        return {};
    }
    return digest;
}

// Unpacks every entry, in archive order, into the one installer file; true when the last
// entry was written whole. Entry names are never used as paths.
bool lf_unpackInstaller(const fs::path& archivePath) {
    ZipArchive archive(archivePath.string(), "", ZipArchive::None);
    if (!archive.open(ZipArchive::ReadOnly, false)) {
        gf_logError(fmt::format("Could not open {}", lf_pathText(archivePath)));
        return false;
    }
    bool extracted = false;
    for (const auto& entry : archive.getEntries(ZipArchive::Current)) {
        // Reset for each entry, so the last one decides: if the first entry is written and the
        // second fails, the result is false.
        extracted = false;
        std::error_code ec;
        fs::remove(extractedInstaller, ec);
        if (ec) gf_logError(fmt::format("Warning: could not remove old installer: {}", ec.message()));
        std::ofstream out(extractedInstaller, std::ios::binary | std::ios::trunc);
        if (!out) {
            gf_logError(fmt::format("Could not create output file {}", lf_pathText(extractedInstaller)));
            continue;
        }
        const int result = entry.readContent(out, ZipArchive::Current, lf_unzipChunkBytes);
        if (result == 0) {
            gf_log(fmt::format("{} unzipped to {}", lf_pathText(archivePath), lf_pathText(extractedInstaller)));
            extracted = true;
        } else {
            gf_logError(fmt::format("Unzipping error code: {}", result));
        }
        // Closed by hand because buffered bytes may fail only now; that overrules a good result of
        // readContent.
        out.close();
        if (out.fail()) extracted = false;
    }
    archive.close();
    return extracted;
}

// Moves the extracted installer into new_version in two renames, checking its size.
bool lf_moveInstaller() {
    // The final name appears only after the size check, so an installer under that name has passed
    // it.
    const fs::path part = newVersionFolder / (extractedInstaller.string() + ".part");
    const fs::path final = newVersionFolder / extractedInstaller;
    std::error_code ec;
    // Leftovers of an earlier run; the error is not looked at here, and file_size below sets ec
    // anew.
    fs::remove(part, ec);
    fs::remove(final, ec);
    const auto before = fs::file_size(extractedInstaller, ec);
    if (ec) {
        gf_log(fmt::format("file_size({}) failed: {}", lf_pathText(extractedInstaller), ec.message()));
        return false;
    }
    fs::rename(extractedInstaller, part, ec);
    if (ec) {
        gf_log(fmt::format("could not rename {} => {}: {}", lf_pathText(extractedInstaller), lf_pathText(part),
                           ec.message()));
        return false;
    }
    const auto after = fs::file_size(part, ec);
    if (ec) {
        gf_log(fmt::format("file_size({}) failed: {}", lf_pathText(part), ec.message()));
        return false;
    }
    if (before != after) {
        gf_log(fmt::format("rename {} => {} suspicious: size {} != {}", lf_pathText(extractedInstaller),
                           lf_pathText(part), before, after));
        return false;
    }
    fs::rename(part, final, ec);
    if (ec) {
        gf_log(fmt::format("could not finalize rename {} => {}: {}", lf_pathText(part), lf_pathText(final),
                           ec.message()));
        return false;
    }
    return true;
}

// Whether one byte can be written into a new file of the folder; nothing is left behind.
bool lf_folderWritable(const fs::path& folder) {
    const fs::path probe = folder / lf_writeTestFile;
#ifdef _WIN32
    bool written = false;
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.put('\0');
        out.close();
        // Read after the close, because put only fills the buffer and a refused write shows when
        // it is flushed.
        written = !out.fail();
    }
    std::error_code ec;
    fs::remove(probe, ec);
    return written;
#else
    // O_NOFOLLOW makes the open fail when a symbolic link stands at the probe's name, so that no
    // file elsewhere is truncated.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const unsigned char zero = 0;
    const auto written = ::write(fd, &zero, 1);
    ::close(fd);
    ::unlink(probe.c_str());
    return written == 1;
#endif
}

bool lf_underProgramFiles(const fs::path& programFolder) {
    const auto folderText = lf_pathText(programFolder);
    for (const auto& known : gf_programFilesFolders()) {
        const auto knownText = lf_pathText(known);
        // An empty folder text is skipped, since every path starts with it and would count as a
        // match.
        if (!knownText.empty() && folderText.starts_with(knownText)) return true;
    }
    return false;
}

bool lf_openContainingFolder(const fs::path& file) {
    std::error_code ec;
    // The file itself must exist, not just its folder. A bare file name has no parent path to open
    // and also gives false.
    if (!fs::exists(file, ec) || file.parent_path().empty()) return false;
    std::string error;
    if (gf_shellOpenFolder(file.parent_path(), &error)) return true;
    gf_log(fmt::format("gf_openContainingFolder: {}", error));
    return false;
}

}  // namespace

// Serves as the local file name and as the last piece of the URL. With appName "X" and the version
// text "1.2", it is "setup_X_d_v1.2.zip".
std::string gf_installerArchiveName(const VersionData& version) {
    return fmt::format("setup_{}_d_v{}.zip", appName, version.toString());
}

// An empty function takes the box away again, and warnings go back to the log.
void gf_setUpdateWarningBox(std::function<void(std::string_view, std::string_view)> box) {
    std::lock_guard lock(lf_boxMutex);
    lf_warningBox = std::move(box);
}

bool gf_downloadNewProgramVersion(const VersionData& version, std::string_view sha256Hex) {
    const fs::path archive = gf_installerArchiveName(version);
    const std::string url = gf_downloadBaseUrl() + "/downloads/release/" + archive.string();
    // Stays false on each refusal and failure below, so all of them share the clean-up before the
    // function returns.
    bool extracted = false;
    // Downloaded code reaches the user only when it is the one the server published.
    const auto expected = lf_digestFromHex(sha256Hex);
    if (expected.empty()) {
        // Nothing was fetched and nothing failed: the session goes on, so an info, not an
        // error that would hold the line.
        gf_showInfo(fmt::format("Installer {} refused: versions.json gives no SHA-256 digest for it", archive.string()),
                    true);
    } else {
        DownloadHandle handle;
        if (!gf_downloadFile(handle, url, archive, true)) {
            gf_showInfo(fmt::format("Downloading program installer file version {} failed", version.toString()), true);
        } else {
            gf_log(fmt::format("Downloaded {}", lf_pathText(archive)));
            const auto actual = lf_sha256OfFile(archive);
            // The sizes come first: an unreadable archive gives an empty digest, and sodium_memcmp
            // would read expected.size() bytes from it.
            if (actual.size() != expected.size() ||
                sodium_memcmp(actual.data(), expected.data(), expected.size()) != 0) {
                gf_showError(fmt::format("Installer {} refused: it does not match the SHA-256 digest of versions.json",
                                         archive.string()));
            } else {
                extracted = lf_unpackInstaller(archive);
            }
        }
    }

    // Done before the move, which needs the folder and must not have its own result cleared away;
    // it also runs after a failed download.
    if (!fs::exists(newVersionFolder)) {
        fs::create_directory(newVersionFolder);
    } else {
        gf_removeFilesFromDirectory(newVersionFolder);
    }
    std::error_code ec;
    // Removing a file that is not there sets no error, so a refusal before the download causes no
    // warning here.
    fs::remove(archive, ec);
    if (ec) gf_logError(fmt::format("Warning: could not remove downloaded zip: {}", ec.message()));

    if (!extracted) return false;
    if (!fs::exists(extractedInstaller, ec)) {
        gf_logError(fmt::format("{} does not exists?", lf_pathText(extractedInstaller)));
        return false;
    }
    if (!lf_moveInstaller()) return false;
    // The rename has normally taken the file away already, and then this does nothing.
    fs::remove(extractedInstaller, ec);
    if (ec) gf_logError(fmt::format("Warning: could not remove extracted: {}", ec.message()));
    return true;
}

void gf_handOverNewVersion() {
    // The current folder is taken as the program folder: both the new-version folder and the hint
    // about rights are derived from it.
    const fs::path here = fs::current_path();
    const fs::path folder = here / newVersionFolder;
    {
        DownloadHandle handle;
        const auto notes = folder / lf_releaseNotes;
        // The release notes are optional: without them the hand-over goes on.
        if (!gf_downloadFile(handle, gf_downloadBaseUrl() + "/downloads/docs/" + lf_releaseNotes, notes, true)) {
            gf_logError(fmt::format("could not download {} to {}", lf_releaseNotes, lf_pathText(folder)));
            std::error_code ec;
            fs::remove(notes, ec);  // a broken or foreign file is no release notes
        }
    }
    const auto hint = gf_installerHint(here);
    gf_log(hint);
    gf_flushLog();
    // Written before the folder is opened, so that the user finds the hint beside the installer.
    gf_writeStringToFile(hint, folder / lf_hintFile, true);
    if (!lf_openContainingFolder(folder / extractedInstaller)) {
        lf_showWarningBox("Could not open File Explorer at new version", "VLMR");
        gf_showInfo("Opening file explorer at the new version failed? Try manually via the Dunmerrow website.", true);
    }
    // Comes last, because a transfer ends as soon as the program is stopping and the release notes
    // would then not arrive.
    gf_requestStop(ExitReason::NewVersion, 0);
}

std::string gf_installerHint(const fs::path& programFolder) {
    try {
        // All three conditions must hold. A program folder that can be written to gets the plain
        // hint even under Program Files, and so does a process already elevated. The write probe
        // runs only after the path test has matched, so other folders are not touched.
        if (lf_underProgramFiles(programFolder) && !lf_folderWritable(programFolder) && !gf_processIsElevated()) {
            return lf_adminHint;
        }
    } catch (const std::exception&) {
        // Not known to need raised rights.
    }
    return lf_plainHint;
}

}  // namespace qdx
