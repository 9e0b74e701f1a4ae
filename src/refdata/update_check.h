#pragma once
// The update check of the first session: versions.json from the download server names the
// current program version and the versions of the three data files; a newer program is
// handed to the user as an installer, newer or missing data files are downloaded.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/version.h"

namespace qdx {

// Runs once per process; later calls return true at once. False when a new program version
// was downloaded and handed over: the stop has then been requested with NEW VERSION. True in
// every other case, failures of the server and of versions.json included (they are logged).
// File-system errors leave it as std::filesystem::filesystem_error.
bool gf_checkForUpdates();

// What a versions.json text publishes, read as the update check reads it, without its
// downloads: each member's version, nullopt (logged) when missing or not three whole numbers,
// and the program installer's digest (empty when none). Nullopt (logged) when it is no JSON.
struct PublishedVersions {
    std::optional<VersionData> p3d, airports, aig, dbase;
    std::string p3dDigest;
};
std::optional<PublishedVersions> gf_readPublishedVersions(std::string_view text);

// Tests: the next gf_checkForUpdates runs again.
void gf_resetUpdateCheckForTests();

}  // namespace qdx
