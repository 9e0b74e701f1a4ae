#include "engine/parking_hooks.h"

#include "engine/stand_learning.h"

namespace qdx {

void try2Park(LiveAircraft& /*aircraft*/, bool /*landedHere*/) {
    // SEAM: the choice of a free stand for a live aircraft; until then no aircraft parks by itself.
}

bool lt_addStandOption(std::uint32_t standNumber, const LiveAircraft& aircraft, WeekTime now, bool final) {
    return lt_addStandOption(standNumber, static_cast<const AircraftData&>(aircraft), now, final);
}

void lf_enforceMaxPark(std::int32_t /*keep*/) {
    // SEAM: the limit of live parked aircraft; until then every parked aircraft stays.
}

void LiveAircraft::learnSoftAtEnd(bool /*endsOnGround*/) {
    // SEAM: soft stand learning for an aircraft that ends near the park airport; until then nothing.
}

void LiveAircraft::correctStandCargo() {
    // SEAM: the cargo mark of a stand that a cargo aircraft parks on; until then nothing.
}

}  // namespace qdx
