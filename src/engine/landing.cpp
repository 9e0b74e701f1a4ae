#include "engine/aircraft.h"

namespace qdx {

void LiveAircraft::touchdown() {
    // SEAM: the touchdown of a landing aircraft (attitude, spoilers, rollout); until then the
    // ground report alone puts the aircraft on the ground.
}

}  // namespace qdx
