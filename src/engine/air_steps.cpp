// The least forms of the air steps: an airborne leg flies straight to the next sample's altitude.
#include "engine/air_steps.h"

#include <algorithm>
#include <cstdint>

#include "engine/engine_state.h"

namespace qdx {

void LiveAircraft::airStep() {
    // SEAM: the air step (turns, bank, pitch, climb limits, approach, lights); until then straight
    // along the course to the next sample's altitude.
    const PosSample& next = samples[1];
    const std::int64_t d = std::max<std::int64_t>(25, std::int64_t{next.ticks} - tickCount.load());
    aiPos.heading = course;
    headingStep = 0.0;
    pitchStep = 0.0;
    bankStep = 0.0;
    altStep = (next.altitude - aiPos.altitude) / static_cast<double>(d);
    verticalRateFpm = next.verticalRate;
    airspeedTarget = next.speed;
}

void LiveAircraft::flare() {
    // SEAM: the flare of a landing aircraft; until then the approach flies on its steps.
}

void LiveAircraft::climbOut() {
    // SEAM: the rotation and initial climb; until then the climb step alone.
    aiPos.altitude += altStep;
}

void LiveAircraft::startTakeOff() {
    // SEAM: the take-off (rotation, lights, flaps, learning at departure); until then the phase.
    setPhase(FlightPhase::take_off);
}

std::int32_t LiveAircraft::rolloutStep() const {
    // SEAM: the throttle step of the rollout after touchdown; until then idle.
    return 0;
}

bool gf_takeOffSpeedReached(const LiveAircraft& /*aircraft*/) {
    // SEAM: the take-off speed of the category; until then any speed of the roll will do.
    return true;
}

}  // namespace qdx
