#include "livery/livery_scan.h"

#include "core/log.h"
#include "livery/livery_tables.h"

namespace qdx {

std::filesystem::path gf_liveriesScannedPath() { return std::filesystem::path("output") / "LiveriesScanned.xml"; }

void gf_scanLiveries() {
    // SEAM: the scan of the livery folders when SCAN_LIVERIES is on.
    gf_processScannedLiveries();
    gf_flushLog();
}

}  // namespace qdx
