#include "engine/ghosts.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "engine/engine_state.h"
#include "engine/next_position.h"

namespace qdx {

void lf_onObjectRemoved(std::uint32_t objectId) {
    if (LiveAircraft* a = gf_findLiveByObjectId(objectId); a != nullptr) {
        if (a->state == LiveState::liveryrespawn) {
            // The buffer creates it again.
            a->state = LiveState::buffer;
            a->throttleIndex = 5;
            a->flapsIndex = 4;
            a->objectId = 0;
            return;
        }
        // SEAM: the flight-plan file of an aircraft with a flight plan is deleted here once
        // flight plans are assigned.
        lf_eraseLiveAcBySwap(*a);
        return;
    }
    const auto it = std::find_if(staticAircraft.begin(), staticAircraft.end(),
                                 [objectId](const SimAircraft& s) { return s.objectId == objectId; });
    if (it == staticAircraft.end()) return;
    if (it != staticAircraft.end() - 1) *it = std::move(staticAircraft.back());
    staticAircraft.pop_back();
}

void lf_onBlocked(std::uint32_t hexId) {
    LiveAircraft* a = gf_findLiveByHexId(hexId);
    if (a == nullptr) return;
    if (a->state == LiveState::buffer) {
        gf_log(fmt::format("{} will be removed from buffer while blocked", a->logTag()));
        a->eraseFromBuffer = true;
    } else if (a->state == LiveState::active) {
        gf_log(fmt::format("{} removed from simulator immediately while blocked", a->logTag()));
        a->removeAircraftFromSim();
    }
}

}  // namespace qdx
