/*
 * Fetches versions.json, compares the versions it publishes with the running program and the
 * stored data file versions, and acts on the differences. The program comes first: once a newer
 * one is handed over, the data files are left alone, because the process is about to stop.
 * Otherwise the three data files are handled one after the other, and a version setting is written
 * after its file has been downloaded. Parsing is kept apart from downloading, so
 * gf_readPublishedVersions can apply the same reading rules to any text.
 */
#include "refdata/update_check.h"

#include <array>
#include <atomic>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <gsl/narrow>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/message_line.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/version.h"
#include "refdata/data_files.h"
#include "refdata/downloads.h"
#include "refdata/program_update.h"

namespace qdx {
namespace fs = std::filesystem;
namespace {

// Set when a check starts, not when it succeeds, so a failed check is not repeated in the same
// process.
std::atomic<bool> lf_checked{false};

const fs::path lf_versionsFile{"versions.json"};

// Ties a member of versions.json to the setting with the installed version, the file name on the
// server and the local path. The setting and path are references, so what they name must outlive
// the entry.
struct DataFileEntry {
    const char* member;
    StringParameter& setting;
    const char* remote;
    const fs::path& local;
};

// A member of versions.json as a version; nullopt (logged) when it is no object with the
// three whole numbers.
std::optional<VersionData> lf_publishedVersion(const nlohmann::json& entry, const char* member) {
    auto number = [&](const char* name) -> std::optional<int> {
        const auto it = entry.find(name);
        if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
        // The library stores non-negative whole numbers as unsigned and negative ones as signed,
        // so each kind is range-checked in its own type before narrowing: 3000000000 exceeds the
        // int maximum of 2147483647 and gives nullopt instead of a wrapped number. A value such as
        // 11.0 is a float and was already turned away above.
        if (it->is_number_unsigned()) {
            const auto u = it->get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
            return gsl::narrow<int>(u);
        }
        const auto v = it->get<std::int64_t>();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
        return gsl::narrow<int>(v);
    };
    if (entry.is_object()) {
        const auto major = number("major");
        const auto minor = number("minor");
        const auto patch = number("patch");
        if (major && minor && patch) return VersionData(*major, *minor, *patch);
    }
    auto text = entry.dump();
    // Keeps a large unexpected entry from flooding the log.
    if (text.size() > 200) text = text.substr(0, 200) + "...";
    gf_logError(fmt::format("{} version in versions.json not readable: {}", member, text));
    return std::nullopt;
}

// The text of versions.json as JSON; nullopt (logged) when it is none.
std::optional<nlohmann::json> lf_parseVersionsText(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // A broken answer of the server must not end every start: logged, and no updates.
        gf_logError(fmt::format("versions.json is no JSON, no updates this time: {}", e.what()));
    }
    return std::nullopt;
}

// The installer's digest of the program's entry; empty when it has none.
std::string lf_publishedDigest(const nlohmann::json& entry) {
    return entry.is_object() && entry.contains("sha256") && entry["sha256"].is_string()
               ? entry["sha256"].get<std::string>()
               : std::string();
}

// Reads and removes the downloaded versions.json; nullopt when it is not there or no JSON.
std::optional<nlohmann::json> lf_readVersionsFile() {
    // The inner block closes the stream before the file is removed; the text lives outside it
    // because it is parsed afterwards. An empty file gives an empty text, which is no JSON and
    // ends as nullopt.
    std::string text;
    {
        std::ifstream in(lf_versionsFile, std::ios::binary);
        if (!in) {
            gf_logError("Cannot open versions.json");
            return std::nullopt;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        text = bytes.str();
    }
    // Removed before parsing, so a broken file does not stay behind either. This overload throws
    // on a file-system error, which leaves gf_checkForUpdates as an exception.
    fs::remove(lf_versionsFile);
    return lf_parseVersionsText(text);
}

// The program's own version: false when a newer one was handed over.
bool lf_checkProgram(const nlohmann::json& versions) {
    // True means "carry on with the data files", not "up to date": a missing or unreadable entry
    // and a failed download return it as well.
    constexpr const char* member = "p3d";
    if (!versions.is_object() || !versions.contains(member)) {
        gf_logError(fmt::format("{} version not found", member));
        return true;
    }
    const auto& entry = versions[member];
    const auto published = lf_publishedVersion(entry, member);
    if (!published) return true;
    gf_log(fmt::format("{} program version at web = {}", member, published->toString()));
    // An older published version counts as up to date too, so a program newer than the server's is
    // not replaced.
    if (*published <= programVersion) {
        gf_log(fmt::format("{} version up-to-date", member));
        return true;
    }
    const auto digest = lf_publishedDigest(entry);
    // The hand-over relies on the installer already lying in new_version, so it follows a
    // successful download only.
    if (gf_downloadNewProgramVersion(*published, digest)) {
        gf_handOverNewVersion();
        return false;
    }
    gf_showInfo("The downloading/unzipping of the new version failed? Try manually via the Dunmerrow website.", true);
    return true;
}

void lf_checkDataFile(const nlohmann::json& versions, const DataFileEntry& file) {
    if (!versions.is_object() || !versions.contains(file.member)) {
        gf_logError(fmt::format("{} version not found", file.member));
        return;
    }
    const auto published = lf_publishedVersion(versions[file.member], file.member);
    if (!published) return;
    const VersionData local(file.setting.value());
    // A missing file is fetched whatever the versions say. With setting 12, published 11 and no
    // local file, the file is downloaded and the setting goes down to 11, matching what is then on
    // disk.
    if (*published > local || !fs::exists(file.local)) {
        // The setting moves only once the new file is in place and good.
        if (gf_downloadDataFile(file.remote, file.local)) {
            file.setting.setValue(published->toString());
            gf_writeParameter(file.setting);
            gf_log(fmt::format("{} updated to {}", file.member, published->toString()));
        }
        return;
    }
    gf_log(fmt::format("{} version up-to-date", file.member));
}

}  // namespace

bool gf_checkForUpdates() {
    // The exchange reads and sets the flag in one step, so of two threads arriving together just
    // one runs the check; the other returns true without waiting for its result.
    if (lf_checked.exchange(true)) return true;
    const auto base = gf_downloadBaseUrl();
    if (base.empty()) {
        gf_log("No download server set (DOWNLOAD_SERVER_URL is empty), no update check");
        return true;
    }
    {
        DownloadHandle handle;
        if (!gf_downloadFile(handle, base + "/downloads/" + lf_versionsFile.string(), lf_versionsFile, false,
                             DownloadSize::Small)) {
            gf_logError("Downloading version info from my web site failed!");
            std::error_code ec;
            // The error_code overload does not throw, so a leftover that cannot be removed does
            // not turn a failed download into an exception.
            fs::remove(lf_versionsFile, ec);
            return true;
        }
    }
    const auto versions = lf_readVersionsFile();
    if (!versions) return true;
    if (!lf_checkProgram(*versions)) return false;

    auto& s = gf_settings();
    const std::array<DataFileEntry, 3> files{{
        {"airports", s.AIRPORTS_VERSION, "airports.enc", airportsEncFile},
        {"aig", s.AIG_VERSION, "AIG-regcodes.enc", aigRegcodesEncFile},
        {"dbase", s.DBASE_VERSION, "dbase.enc", dbaseEncFile},
    }};
    // An entry that is missing or unreadable skips its own file; the next ones are still checked.
    for (const auto& file : files) lf_checkDataFile(*versions, file);
    return true;
}

std::optional<PublishedVersions> gf_readPublishedVersions(std::string_view text) {
    const auto versions = lf_parseVersionsText(text);
    if (!versions) return std::nullopt;
    PublishedVersions out;
    auto member = [&](const char* name) -> std::optional<VersionData> {
        if (!versions->is_object() || !versions->contains(name)) {
            gf_logError(fmt::format("{} version not found", name));
            return std::nullopt;
        }
        return lf_publishedVersion((*versions)[name], name);
    };
    out.p3d = member("p3d");
    // The digest is read only along with a usable program version; otherwise it stays empty.
    if (out.p3d) out.p3dDigest = lf_publishedDigest((*versions)["p3d"]);
    out.airports = member("airports");
    out.aig = member("aig");
    out.dbase = member("dbase");
    return out;
}

void gf_resetUpdateCheckForTests() { lf_checked.store(false); }

}  // namespace qdx
