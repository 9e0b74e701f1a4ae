#include "app/session_hooks.h"

#include <algorithm>
#include <limits>

#include "airports/tblo.h"
#include "app/collisions.h"
#include "app/requests.h"
#include "app/time_shift.h"
#include "engine/duplicates.h"
#include "engine/live_limits.h"
#include "engine/park_airport.h"

namespace qdx {

SessionHooks& gf_sessionHooks() {
    static SessionHooks hooks = [] {
        SessionHooks h;
        // Served on the session worker between two engine ticks.
        h.trimLiveToMax = gf_trimLiveToMax;
        h.checkParkAirports = [](std::string& text) { return gf_checkParkAirports(true, text); };
        h.touchParkAirport = gf_touchParkAirport;
        // On the window thread: from the copy the worker keeps under its lock.
        h.parkAirportView = [] {
            const ParkAirportSnapshot p = gf_parkAirportSnapshot();
            return ParkAirportView{p.code, p.label, p.trafficWeek, p.reservedStand};
        };
        // The time shift, the statics and the block list.
        h.setTimeShift = lf_setTimeShift;
        h.applySimTime = lf_applySimTime;
        h.removeAllStatics = gf_removeAllStatics;
        h.fillBlockList = gf_fillBlockListControls;
        h.removeBlockedCallsign = lf_removeBlockedCallsign;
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
