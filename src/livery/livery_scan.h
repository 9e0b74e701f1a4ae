#pragma once
// The livery catalogue's entry points that the session calls once per session: the scan of the
// livery folders when SCAN_LIVERIES is on, then the load of the catalogue into the tables.
#include <filesystem>
#include <functional>

namespace qdx {

// output\LiveriesScanned.xml, relative to the program folder.
std::filesystem::path gf_liveriesScannedPath();

// What the scan needs of the shell, which lives above this area: the application installs
// them once at start. An empty hook is skipped.
struct LiveryScanHooks {
    std::function<bool()> openManual;            // gf_openManual
    std::function<bool()> openParametersFolder;  // gf_openParametersFolder
};
void gf_setLiveryScanHooks(LiveryScanHooks hooks);

// Scans the livery folders when SCAN_LIVERIES is on and switches it off after a scan that
// found liveries and wrote the catalogue; a stopped scan leaves it on and loads nothing.
// Then loads the catalogue. Raises UserErrorException 48, 53, 54 and 243, and the catalogue
// reader's errors.
void gf_scanLiveries();

}  // namespace qdx
