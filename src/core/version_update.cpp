#include "core/version_update.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "core/log.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/utf.h"
#include "core/version.h"

namespace qdx {
namespace fs = std::filesystem;
namespace {

std::mutex lf_hooksMutex;
VersionUpdateHooks lf_hooks;

VersionUpdateHooks lf_currentHooks() {
    std::lock_guard lock(lf_hooksMutex);
    return lf_hooks;
}

const fs::path lf_localLicense{"RealTraffic.lic"};
const fs::path lf_obsoleteLearnFolder{"TO_BE_LEARNED_OFFLINE"};
const fs::path lf_versionsJson{"versions.json"};
const fs::path lf_obsoleteAirportList = fs::path("input") / "airports_p3d.xml";
const fs::path lf_newVersionFolder{"new_version"};

// Stored versions whose settings already have today's names and meanings.
constexpr std::array<VersionData, 12> lf_versionsWithoutConversion{{
    {11, 0, 2}, {11, 0, 3}, {11, 0, 4}, {11, 1, 0}, {11, 2, 0}, {11, 3, 0},
    {11, 4, 0}, {11, 5, 0}, {11, 5, 1}, {11, 5, 2}, {11, 6, 0}, {11, 6, 1},
}};

std::string lf_pathText(const fs::path& path) {
    try {
        return gf_pathToUtf8(path);
    } catch (const std::exception&) {
        return path.string();
    }
}

// The RealTraffic application's licence file (relative to the working folder when the
// AppData folder is unknown).
fs::path lf_applicationLicense(const VersionUpdateHooks& hooks) {
    const fs::path appData = hooks.appDataPath ? hooks.appDataPath() : fs::path();
    return appData / "InsideSystems" / "RealTraffic.lic";
}

// The licence key stays where the user keeps it: the RealTraffic application's file is
// read in place by the licence reader, never copied (a second clear-text copy of the key,
// and a stale one after a renewal). Only when neither file exists is the template written.
void lf_provideLicenseFile() {
    if (fs::exists(lf_localLicense)) return;
    const auto hooks = lf_currentHooks();
    const auto application = lf_applicationLicense(hooks);
    std::error_code ec;
    if (fs::exists(application, ec) && !ec) {
        gf_log(fmt::format("Your RealTraffic license file '{}' is read where it is", lf_pathText(application)));
        return;
    }
    if (hooks.createLicenseTemplate) hooks.createLicenseTemplate();
}

void lf_storeProgramVersion() {
    auto& s = gf_settings();
    s.PROGRAM_VERSION.setValue(programVersion.toString());
    gf_writeParameter(s.PROGRAM_VERSION);
}

// An old airport file of the program's own: "EGLL.xml", a code of four capitals or digits.
bool lf_isOwnAirportFile(const fs::path& file) {
    if (file.extension() != ".xml") return false;
    const auto stem = file.stem().string();
    return stem.size() == 4 && std::all_of(stem.begin(), stem.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// Removes the old airport files directly in the working folder. Tolerant: any error ends
// the step quietly.
void lf_removeOldAirportFiles() {
    std::error_code ec;
    const auto here = fs::current_path(ec);
    if (ec) return;
    gf_log(lf_pathText(here));
    std::vector<fs::path> owned;
    fs::directory_iterator it(here, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto status = it->symlink_status(ec);
        if (ec) return;
        if (fs::is_regular_file(status) && lf_isOwnAirportFile(it->path().filename())) owned.push_back(it->path());
    }
    if (ec) return;
    for (const auto& file : owned) {
        if (!fs::remove(file, ec) || ec) return;
        gf_log(fmt::format("Removed '{}'", lf_pathText(file.filename())));
    }
}

std::int32_t lf_airportRangeMap(std::int32_t v) {
    if (v < 8) return 5;
    if (v <= 12) return 10;
    if (v <= 17) return 15;
    if (v <= 22) return 20;
    if (v <= 26) return 25;
    return 30;
}

// Moves one old setting into its new one. Only a value that was really stored is
// converted: a default that the store has just added for a missing entry must never
// replace the user's current choice. The old entry goes either way.
void lf_convert(const IntParameter& old, IntControlParameter& now, std::int32_t (*map)(std::int32_t)) {
    if (gf_wasStoredAtRead(old)) {
        now.setValue(now.clamp(map(old.value())));
        lf_writeIntParameter(now);
        now.setControlText();
    }
    gf_removeParameter(old);
}

void lf_convertOldSettings() {
    auto& s = gf_settings();
    lf_convert(s.CUSTOM_MAX_PARK, s.MAX_PARK_SEL, gf_countListEntry);
    lf_convert(s.MAX_LIVE, s.MAX_LIVE_SEL, gf_countListEntry);
    lf_convert(s.LATERAL_RANGE, s.RANGE, gf_snapRange);
    lf_convert(s.AIRPORT_RANGE, s.AIRP_RANGE, lf_airportRangeMap);
    lf_convert(s.AUTO_RANGE_ABOVE_HEIGHT, s.AR_ABOVE_HEIGHT, lf_snapHeight);
    lf_convert(s.AIRPORT_HEIGHT, s.AIRP_HEIGHT, lf_snapHeight);
}

void lf_scanAgain(BoolControlParameter& p) {
    p.setValue(true);
    gf_saveBoolParameter(p);
    p.setCheckMark();
}

void lf_updateFrom(const VersionData& stored) {
    gf_log(fmt::format("This is a version update from {} -> {}", stored.toString(), programVersion.toString()));
    for (const char* name : {"CALLSIGN_OBJECTIDS", "PARK_FAKE", "PROGRAM_INSTALL_PATH"}) {
        gf_removeParameter(Parameter(name));
    }
    if (fs::exists(lf_obsoleteLearnFolder)) fs::remove_all(lf_obsoleteLearnFolder);
    if (fs::exists(lf_versionsJson)) fs::remove(lf_versionsJson);
    lf_removeOldAirportFiles();
    if (fs::exists(lf_obsoleteAirportList)) fs::remove(lf_obsoleteAirportList);
    if (std::find(lf_versionsWithoutConversion.begin(), lf_versionsWithoutConversion.end(), stored) ==
        lf_versionsWithoutConversion.end()) {
        lf_convertOldSettings();
    }
    if (fs::exists(lf_newVersionFolder)) fs::remove_all(lf_newVersionFolder);
    auto& s = gf_settings();
    lf_scanAgain(s.SCAN_LIVERIES);
    lf_scanAgain(s.SCAN_AIRPORTS);
}

}  // namespace

std::int32_t gf_countListEntry(std::int32_t v) {
    if (v < 0 || v > 299) return 500;
    if (v >= 88) return 100;
    if (v >= 63) return 75;
    if (v >= 38) return 50;
    if (v >= 18) return 25;
    if (v >= 1) return 10;
    return 0;
}

void gf_setVersionUpdateHooks(VersionUpdateHooks hooks) {
    std::lock_guard lock(lf_hooksMutex);
    lf_hooks = std::move(hooks);
}

void lf_checkVersionUpdate() {
    auto& s = gf_settings();
    const auto storedText = s.PROGRAM_VERSION.value();
    if (storedText.empty()) {
        lf_storeProgramVersion();
        lf_provideLicenseFile();
        return;
    }
    const VersionData stored(storedText);
    if (stored != programVersion) lf_storeProgramVersion();
    if (stored < programVersion) {
        lf_updateFrom(stored);
        return;
    }
    lf_provideLicenseFile();
}

void lf_createFolders() {
    static const std::array<fs::path, 11> folders{
        fs::path("output"),
        fs::path("output") / "info",
        fs::path("output") / "errors",
        fs::path("airports"),
        fs::path("airports") / "learned",
        fs::path("airports") / "learned" / "stock",
        fs::path("airports") / "learned" / "simaddon",
        fs::path("airports") / "learned" / "thirdparty",
        fs::path("airports") / "my_ORBX",
        fs::path("airports") / "my_thirdparty",
        fs::path("input") / "my_regcodes",
    };
    for (const auto& folder : folders)
        if (!fs::is_directory(folder)) fs::create_directories(folder);
    for (const char* obsolete : {"AIG-regcodes0.xml", "AIG-regcodes00.xml"}) {
        const auto file = fs::path("input") / obsolete;
        if (fs::exists(file)) fs::remove(file);
    }
}

}  // namespace qdx
