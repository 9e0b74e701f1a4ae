#include "app/session_hooks.h"

#include "engine/live_limits.h"

namespace qdx {

SessionHooks& gf_sessionHooks() {
    static SessionHooks hooks = [] {
        SessionHooks h;
        // Served on the session worker between two engine ticks.
        h.trimLiveToMax = gf_trimLiveToMax;
        return h;
    }();
    return hooks;
}

}  // namespace qdx
