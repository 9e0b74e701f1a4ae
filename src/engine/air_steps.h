#pragma once
// The air phases of a live aircraft: the per-category attitude limits, the approach and take-off
// numbers, the pitch that goes with a vertical rate, and the take-off speed test of the roll.
// The steps themselves are methods of LiveAircraft (air_steps.cpp, landing.cpp).
#include "engine/aircraft.h"

namespace qdx {

// Attitude limits of a category, radians.
struct AirLimits {
    double maxBank;       // largest bank
    double bankPerTick;   // largest bank change per tick
    double pitchPerTick;  // largest pitch change per tick in the air step
};
// Throws std::out_of_range for a value outside the enumeration.
const AirLimits& gf_airLimits(AircraftCategory category);
// Height above the ground (feet) at or below which the approach configuration is flown.
double gf_approachConfigHeight(AircraftCategory category);
// The ground speed (knots) at which a category lifts off; 0 for rotorcraft.
double gf_takeOffSpeed(AircraftCategory category);
// The pitch (radians, negative nose up) that goes with a vertical rate in feet per minute:
// -3 degrees level, 2.2 degrees more nose up per 600 ft/min of climb up to 2400, half as much
// nose down per 600 ft/min of descent down to -3000.
double gf_pitchForVerticalRate(double verticalRate);

// Whether the aircraft on its take-off roll is fast enough to lift off: every sample after the
// current one has at least the category's take-off speed (true when there is none).
bool gf_takeOffSpeedReached(const LiveAircraft& aircraft);

}  // namespace qdx
