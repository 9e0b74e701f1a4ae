#include "app/session_hooks.h"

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
        return h;
    }();
    return hooks;
}

}  // namespace qdx
