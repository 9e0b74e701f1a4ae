#include "engine/aircraft.h"

namespace qdx {

bool LiveAircraft::checkIdentityChange(const LiveTrafficRecord&) {
    // SEAM: changes of callsign, route and registration, and the livery respawn; until then every
    // record of a known aircraft is its own.
    return true;
}

}  // namespace qdx
