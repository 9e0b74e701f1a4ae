#include "app/session_hooks.h"

#include <algorithm>
#include <limits>

#include "airports/tblo.h"
#include "engine/live_limits.h"

namespace qdx {

SessionHooks& gf_sessionHooks() {
    static SessionHooks hooks = [] {
        SessionHooks h;
        // Served on the session worker between two engine ticks.
        h.trimLiveToMax = gf_trimLiveToMax;
        // Read by the paint of the options band: an atomic of the scan's collection.
        h.collectedAirportCount = [] {
            return static_cast<std::int32_t>(
                std::clamp<std::int64_t>(collectedAirportCount.load(), 0, std::numeric_limits<std::int32_t>::max()));
        };
        return h;
    }();
    return hooks;
}

}  // namespace qdx
