/*
 * Builds the whole text in memory, one line of four fields parted by semicolons per livery, and
 * writes it in one call.
 */
#include "livery/scan_pending_tables.h"

#include <string>

#include "core/text_file.h"
#include "livery/livery_scan.h"

namespace qdx {

bool lf_writeLiveriesScanned() {
    std::string text;
    for (const auto& l : scannedLiveries) text += l.airl + ";" + l.type + ";" + l.title + ";" + l.atcid + "\n";
    return gf_writeStringToFile(text, gf_liveriesScannedPath(), false);
}

void lf_readDontUseTitles(DontUseTitles&) {}

}  // namespace qdx
