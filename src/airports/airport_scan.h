#pragma once
// The airport stand data's scan of the add-on airports, run by the session start-up when
// SCAN_AIRPORTS is on. Until the BGL scan is built it scans nothing.
#include <filesystem>

namespace qdx {

// The simulator's own scenery folder, set by the session start-up; read by the scan.
void gf_setStockAirportsPath(std::filesystem::path path);
std::filesystem::path gf_stockAirportsPath();

void gf_scanAirports();

}  // namespace qdx
