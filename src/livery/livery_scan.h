#pragma once
// The livery catalogue's entry points that the session calls once per session. Until the
// scan of aircraft.cfg files is built they scan nothing and load no catalogue; the session
// relies only on their names and on the absence of a catalogue file.
#include <filesystem>

namespace qdx {

// output\LiveriesScanned.xml, relative to the program folder.
std::filesystem::path gf_liveriesScannedPath();
// Scans the livery folders when SCAN_LIVERIES is on, then loads the catalogue.
void gf_scanLiveries();

}  // namespace qdx
