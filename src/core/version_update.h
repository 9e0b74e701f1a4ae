#pragma once
#include <cstdint>
// Keeps the program folder and the settings fit for the version that runs: the first run
// records the version and sees to a RealTraffic licence file; an update from an older
// version removes what older versions left behind and converts renamed settings.
#include <filesystem>
#include <functional>

namespace qdx {

// What the version update needs of the layers above core. The entry point installs them;
// without them the AppData folder is unknown and no licence template is written.
struct VersionUpdateHooks {
    // The roaming AppData folder; empty when unknown.
    std::function<std::filesystem::path()> appDataPath;
    // Writes the RealTraffic licence template RealTraffic.lic into the program folder.
    std::function<void()> createLicenseTemplate;
};
void gf_setVersionUpdateHooks(VersionUpdateHooks hooks);

// The entry of the count lists (MAX_LIVE_SEL, MAX_PARK_SEL: 0, 10, 25, 50, 75, 100, 500) that a
// count of aircraft falls into.
std::int32_t gf_countListEntry(std::int32_t v);

// Compares PROGRAM_VERSION with the program's own version and does the first-run or update
// steps. Called by lf_readAllParameters right after every setting has been read.
// File-system failures leave it as std::filesystem::filesystem_error.
void lf_checkVersionUpdate();

// Creates the work folders below the working folder and removes two obsolete files.
// File-system failures leave it as std::filesystem::filesystem_error.
void lf_createFolders();

}  // namespace qdx
