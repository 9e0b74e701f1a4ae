#pragma once
// The livery catalogue's entry points that the session calls once per session. Until the
// scan of aircraft.cfg files is built, gf_scanLiveries only loads the catalogue.
#include <filesystem>

namespace qdx {

// output\LiveriesScanned.xml, relative to the program folder.
std::filesystem::path gf_liveriesScannedPath();
// Scans the livery folders when SCAN_LIVERIES is on, then loads the catalogue.
void gf_scanLiveries();

}  // namespace qdx
