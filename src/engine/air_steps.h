#pragma once
// The take-off speed test of the take-off roll.
#include "engine/aircraft.h"

namespace qdx {

// Whether the aircraft on its take-off roll is fast enough to lift off.
bool gf_takeOffSpeedReached(const LiveAircraft& aircraft);

}  // namespace qdx
