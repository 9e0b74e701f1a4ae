/*
 * Picks the active live aircraft farthest from the user aircraft and asks it to leave the
 * simulator. The trim to MAX_LIVE_SEL repeats that pick once for each aircraft above the setting,
 * while a caller with its own distance learns from the result whether anything farther out gave
 * way.
 */
#include "engine/live_limits.h"

#include <algorithm>
#include <cstdint>

#include "core/parameters.h"
#include "engine/engine_queues.h"
#include "engine/engine_state.h"

namespace qdx {

bool lf_removeFarthestLive(double distanceNm) {
    const LatLon user = userPosition.position();
    double farthest = distanceNm;
    const LiveAircraft* chosen = nullptr;
    for (const LiveAircraft& a : liveAircraft) {
        if (a.state != LiveState::active) continue;
        const double d = gf_distanceNm(user, LatLon{a.aiPos.latitude, a.aiPos.longitude});
        // The hysteresis keeps two aircraft at nearly the same distance from taking turns.
        if (d > farthest + 0.1) {
            // The bar rises with each pick, so the order in the list matters: after one at 10.00
            // nm, one at 10.05 nm does not replace it.
            farthest = d;
            chosen = &a;
        }
    }
    if (chosen == nullptr) return true;
    // The scan holds a const pointer; the aircraft is looked up again by hex id to get one that
    // may be changed.
    if (LiveAircraft* a = gf_findLiveByHexId(chosen->hexId); a != nullptr) a->removeAircraftFromSim();
    return false;
}

void gf_trimLiveToMax() {
    const auto active = std::count_if(liveAircraft.begin(), liveAircraft.end(),
                                      [](const LiveAircraft& a) { return a.state == LiveState::active; });
    const std::int64_t surplus = active - std::int64_t{gf_settings().MAX_LIVE_SEL.value()};
    // With -1.0 even an aircraft at distance 0 qualifies, as 0 > -0.9. A surplus of zero or less
    // runs no round.
    for (std::int64_t i = 0; i < surplus; ++i) lf_removeFarthestLive(-1.0);
}

}  // namespace qdx
