#pragma once
// The user aircraft's position as the RealTraffic readers see it. The session (while it waits
// for the first position) and the engine (with every renewal of its copy) publish it, both
// above this area; the traffic box and the weather requests read one consistent copy per use.
#include "core/geodesy.h"

namespace qdx {

struct RtUserPosition {
    LatLon position;          // degrees
    double altitudeFt = 0.0;  // above mean sea level
};

void gf_publishRtUserPosition(const RtUserPosition& position);
// (0, 0) at 0 ft until the first publication.
RtUserPosition gf_rtUserPosition();

}  // namespace qdx
