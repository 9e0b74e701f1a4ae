#include "livery/livery_scan.h"

namespace qdx {

std::filesystem::path gf_liveriesScannedPath() { return std::filesystem::path("output") / "LiveriesScanned.xml"; }

// The scan itself comes with the livery catalogue; without it there is nothing to scan or load.
void gf_scanLiveries() {}

}  // namespace qdx
