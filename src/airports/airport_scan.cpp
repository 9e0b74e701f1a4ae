#include "airports/airport_scan.h"

#include <mutex>

namespace qdx {

namespace {
std::mutex lf_pathMutex;
std::filesystem::path lf_stockAirportsPath;  // under lf_pathMutex
}  // namespace

void gf_setStockAirportsPath(std::filesystem::path path) {
    std::lock_guard lock(lf_pathMutex);
    lf_stockAirportsPath = std::move(path);
}

std::filesystem::path gf_stockAirportsPath() {
    std::lock_guard lock(lf_pathMutex);
    return lf_stockAirportsPath;
}

// The BGL scan comes with the airport stand data.
void gf_scanAirports() {}

}  // namespace qdx
