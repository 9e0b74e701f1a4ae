/*
 * Defines the shared list of scanned liveries and two comparisons, one for full duplicates and one
 * for airline and type.
 */
#include "livery/livery_data.h"

namespace qdx {

LiveryList scannedLiveries;

bool sameLivery(const LiveryData& a, const LiveryData& b) {
    return a.title == b.title && a.airl == b.airl && a.type == b.type && a.atcid == b.atcid && a.cargo == b.cargo;
}

bool gf_sameAirlineType(const LiveryData& a, const LiveryData& b) { return a.airl == b.airl && a.type == b.type; }

}  // namespace qdx
