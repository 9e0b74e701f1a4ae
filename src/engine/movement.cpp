#include "engine/aircraft.h"

namespace qdx {

void LiveAircraft::moveOneTick() {
    // SEAM: the per-tick movement of the ground curves, the turns and the attitude; until then one
    // step along the straight leg that advanceSample planned.
    aiPos.latitude += latStep;
    aiPos.longitude += lonStep;
    aiPos.altitude += altStep;
    if (aiPos.altitude < 0.0) aiPos.altitude = 0.0;
}

}  // namespace qdx
