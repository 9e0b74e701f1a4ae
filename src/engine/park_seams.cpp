#include "engine/park_seams.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/engine_state.h"

namespace qdx {
namespace {

std::mutex lf_hooksMutex;
ParkHostHooks lf_hooks;

}  // namespace

void gf_setParkHostHooks(ParkHostHooks hooks) {
    std::lock_guard lock(lf_hooksMutex);
    lf_hooks = std::move(hooks);
}

const ParkHostHooks& gf_parkHostHooks() {
    // Installed once before the session starts and read on the worker only.
    return lf_hooks;
}

void lf_computeStaticPositions() {
    // SEAM: the parked-traffic and learned candidates; until then parking stays empty.
}

std::int64_t gf_countStaticParked(bool /*updateAverage*/) {
    // SEAM: the average parked hours of the statics; until then only the count.
    return std::count_if(staticAircraft.begin(), staticAircraft.end(), [](const SimAircraft& a) {
        return a.state == LiveState::active || a.state == LiveState::removingfromsim;
    });
}

}  // namespace qdx
