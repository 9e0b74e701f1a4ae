#pragma once
// The airport stand data's scan of the add-on airports, run by the session start-up when
// SCAN_AIRPORTS is on: the afolder settings, the walk of each folder tree with one throttled
// task per BGL file, the airports scan log, and the collection of unrecognised airports.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qdx {

// The simulator's own scenery folder, set by the session start-up; read by the scan.
void gf_setStockAirportsPath(std::filesystem::path path);
std::filesystem::path gf_stockAirportsPath();

// What the scan needs of the shell and the window, which live above this area: installed by
// the session before the scan. An empty hook is skipped.
struct AirportScanHooks {
    std::function<bool()> openManual;            // gf_openManual
    std::function<bool()> openParametersFolder;  // gf_openParametersFolder
    std::function<void()> enableTbloButton;      // the window's "tblo" button
    std::string collectionMailAddress;           // where tblo.zip is to be mailed
};
void gf_setAirportScanHooks(AirportScanHooks hooks);
AirportScanHooks gf_airportScanHooks();

// The longest wait for one file task's result (10 seconds; tests shorten it).
void gf_setScanTaskTimeout(std::chrono::milliseconds timeout);

// Raises UserErrorException 49 (no afolder set) and 42 (an afolder in the stock airports),
// and filesystem errors when the tblo folder cannot be queried or created.
void gf_scanAirports();

// output\info\AirportsScanLog.txt, relative to the program folder.
std::filesystem::path gf_airportsScanLogPath();

// Parts of the scan, for the scan tool and the tests.
std::vector<std::filesystem::path> lf_collectAfolders();
bool lf_runAirportsScan(const std::vector<std::filesystem::path>& folders);
void lf_scanFolders(const std::vector<std::filesystem::path>& folders);
void lf_scanFolderForAirports(const std::filesystem::path& folder);
// The path is the stock airports folder or lies below it (component by component, case-blind);
// false when no simulator install path is set.
bool lf_insideStockAirports(const std::string& utf8Path);
bool lf_isBglExtension(const std::string& extension);

// Tests: forgets the found flag of earlier scans of this process.
void gf_resetAirportScanFoundForTests();

}  // namespace qdx
