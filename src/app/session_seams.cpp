#include "app/session_seams.h"

#include <algorithm>

#include "engine/engine_state.h"
#include "engine/engine_tick.h"
#include "engine/sim_event_handling.h"
#include "engine/stand_conflicts.h"
#include "livery/livery_failures.h"
#include "livery/livery_scan.h"
#include "airports/airport_scan.h"

namespace qdx {

namespace {

bool lf_active(const SimAircraft& a) { return a.state == LiveState::active; }

SessionSeams lf_defaults() {
    SessionSeams s;
    s.engineStep = [] { lf_handleAddingStack(); };
    s.handleSimEvents = [] { gf_handleSimEvents(); };
    // No park-airport choice yet: no park airport, so nothing to leave or adjust.
    s.handleParkAirport = [](bool) {};
    s.leaveParkAirport = [] {};
    s.freeReservedStand = [] { gf_freeReservedStand(); };
    s.adjustParking = [](bool) {};
    s.readMyParkAirports = [] { return true; };
    s.firstParkAirportPosition = [] { return std::optional<LatLon>(); };
    s.waitingStaticCount = [] { return static_cast<std::uint64_t>(parkingPositions.size()); };
    s.countLiveParked = [](bool) {
        return static_cast<std::uint64_t>(std::count_if(liveAircraft.begin(), liveAircraft.end(), [](const LiveAircraft& a) {
            return lf_active(a) && a.phase == FlightPhase::parked;
        }));
    };
    s.countStaticParked = [](bool) {
        return static_cast<std::uint64_t>(std::count_if(staticAircraft.begin(), staticAircraft.end(), lf_active));
    };
    s.countLiveFlying = [] {
        return static_cast<std::uint64_t>(std::count_if(liveAircraft.begin(), liveAircraft.end(), [](const LiveAircraft& a) {
            return lf_active(a) && a.phase != FlightPhase::parked;
        }));
    };
    // Collision avoidance and duplicate removal are not built yet: nothing is removed.
    s.checkNextAirframe = [] {};
    s.avoidUserCollision = [] {};
    s.checkTaxiCollisions = [] {};
    s.removeStaticTwin = [] {};
    s.scanLiveries = [] { gf_scanLiveries(); };
    s.logNoMatchList = [] { gf_logNoMatchList(); };
    s.logLiveryMatchingSummary = [] { gf_logLiveryMatchingSummary(); };
    s.clearHexIdLiveryMap = [] { hexIdTitles.clear(); };
    s.scanAirports = [] { gf_scanAirports(); };
    return s;
}

}  // namespace

SessionSeams& gf_sessionSeams() {
    static SessionSeams seams = lf_defaults();
    return seams;
}

void gf_resetSessionSeams() { gf_sessionSeams() = lf_defaults(); }

}  // namespace qdx
