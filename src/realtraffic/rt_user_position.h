#pragma once
// The user aircraft's position as the RealTraffic readers see it. The simulator link and
// the session (above this area) publish it whenever they renew their snapshot of the user
// aircraft; the traffic box and the weather requests read one consistent copy per use.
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
