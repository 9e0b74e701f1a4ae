#pragma once
// The livery catalogue's entry points that the session calls once per session. Until the
// scan of aircraft.cfg files is built, gf_scanLiveries only loads the catalogue.
#include <filesystem>

namespace qdx {

// output\LiveriesScanned.xml, relative to the program folder.
std::filesystem::path gf_liveriesScannedPath();
// Scans the livery folders when SCAN_LIVERIES is on, then loads the catalogue.
void gf_scanLiveries();
// Logs the aircraft without a matching livery (when LOG is on).
void gf_logNoMatchList();
// Logs the livery matching summary of the live traffic.
void gf_logLiveryMatchingSummary();

}  // namespace qdx
