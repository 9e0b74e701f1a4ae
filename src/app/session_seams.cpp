/*
 * Fills the table through which the session worker reaches the engine, parking, livery and airport
 * code, mostly with thin lambdas that forward to one function. The first call of gf_sessionSeams
 * builds the table. Building it also hands the park airport code its callbacks into the window and
 * session, so those are in place once the table exists. Two of these callbacks look up their
 * target only when they run, so an entry replaced later takes effect without installing them
 * again.
 */
#include "app/session_seams.h"

#include <algorithm>

#include "app/collisions.h"
#include "app/option_controls.h"
#include "app/requests.h"
#include "app/session_hooks.h"
#include "core/window_state.h"
#include "engine/engine_state.h"
#include "engine/park_airport.h"
#include "engine/park_airports.h"
#include "engine/park_seams.h"
#include "engine/engine_tick.h"
#include "engine/live_counts.h"
#include "engine/sim_event_handling.h"
#include "engine/static_positions.h"
#include "engine/stand_conflicts.h"
#include "livery/livery_failures.h"
#include "livery/livery_scan.h"
#include "airports/airport_scan.h"
#include "app/option_controls.h"
#include "app/shell_helpers.h"
#include "app/window_bands.h"

namespace qdx {

namespace {

bool lf_active(const SimAircraft& a) { return a.state == LiveState::active; }

// What the park airport needs of the window and the session.
void lf_installParkHostHooks() {
    ParkHostHooks h;
    h.disablePark = gf_disablePark;
    h.enablePark = gf_enablePark;
    h.enableDestination = [](bool on) { gf_enableControl(gf_settings().DESTINATION.controlId, on); };
    h.disableParkButtons = [] {
        gf_enableControl(gf_buttons().Now.controlId, false);
        gf_enableControl(gf_buttons().FlushStatic.controlId, false);
        gf_enableControl(gf_settings().parking_percentage.controlId, false);
    };
    // The count of minutes is kept twice, once for the session and once in the window's state.
    // Both are stored here so that they stay in step.
    h.setParkCountdown = [](std::int32_t minutes) {
        parkCountdownMinutes.store(minutes);
        gf_windowState().minutesToParkUpdate.store(minutes);
    };
    // An empty hook makes this a silent no-op. The check is needed because calling an empty
    // std::function throws.
    h.removeAllStatics = [] {
        if (const auto& hook = gf_sessionHooks().removeAllStatics) hook();
    };
    // The table must be looked up inside the lambda. This function runs while the static table in
    // gf_sessionSeams is still being built, and calling gf_sessionSeams at that point would
    // re-enter its initialisation. An empty entry counts as 0.
    h.countLiveParked = [](bool updateAverage) {
        const auto& count = gf_sessionSeams().countLiveParked;
        return count ? count(updateAverage) : std::uint64_t{0};
    };
    h.liveMaxOutsidePark = [] { return liveMaxOutsidePark.load(); };
    gf_setParkHostHooks(std::move(h));
}

SessionSeams lf_defaults() {
    lf_installParkHostHooks();
    SessionSeams s;
    s.engineStep = [] { lf_handleAddingStack(); };
    s.handleSimEvents = [] { gf_handleSimEvents(); };
    s.handleParkAirport = [](bool atStart) { gf_handleParkAirport(atStart); };
    s.leaveParkAirport = [] { gf_leaveParkAirport(); };
    s.freeReservedStand = [] { gf_freeReservedStand(); };
    s.adjustParking = [](bool) {};
    s.readMyParkAirports = [] { return lf_readMyParkAirports(); };
    // Turns the bool and output argument into an optional, so p is never passed on when the call
    // reports no position.
    s.firstParkAirportPosition = [] {
        LatLon p;
        return gf_firstParkAirportPosition(p) ? std::optional<LatLon>(p) : std::optional<LatLon>();
    };
    // The candidates still to be placed, those waiting for a removal among them.
    s.waitingStaticCount = [] { return static_cast<std::uint64_t>(parkingPositions.size()); };
    s.countLiveParked = [](bool updateAverage) { return gf_countLiveParked(updateAverage); };
    s.countStaticParked = [](bool updateAverage) {
        return static_cast<std::uint64_t>(gf_countStaticParked(updateAverage));
    };
    // Counts active aircraft in any phase but parked. With five records, four of them active and
    // one of those parked, the result is 3.
    s.countLiveFlying = [] {
        return static_cast<std::uint64_t>(std::count_if(liveAircraft.begin(), liveAircraft.end(), [](const LiveAircraft& a) {
            return lf_active(a) && a.phase != FlightPhase::parked;
        }));
    };
    s.checkNextAirframe = [] { lf_checkNextAirframe(); };
    s.avoidUserCollision = [] { lf_avoidUserCollision(); };
    s.checkTaxiCollisions = [] { lf_checkTaxiCollisions(); };
    s.removeStaticTwin = [] { lf_removeStaticTwin(); };
    s.scanLiveries = [] { gf_scanLiveries(); };
    s.logNoMatchList = [] { gf_logNoMatchList(); };
    s.logLiveryMatchingSummary = [] { gf_logLiveryMatchingSummary(); };
    s.clearHexIdLiveryMap = [] { hexIdTitles.clear(); };
    // The hooks are set before each scan because the scan uses them. The mail address is read at
    // that moment, so a later change reaches the next scan only.
    s.scanAirports = [] {
        // What the scan needs of the shell and the window, which live above the airports area.
        gf_setAirportScanHooks({[] { return gf_openManual(); }, [] { return gf_openParametersFolder(); },
                                [] { gf_enableControl(gf_buttons().Tblo.controlId, true); },
                                gf_tbloMailAddress().value()});
        gf_scanAirports();
    };
    return s;
}

}  // namespace

SessionSeams& gf_sessionSeams() {
    static SessionSeams seams = lf_defaults();
    return seams;
}

// Assigns into the same object, so references obtained earlier stay valid and see the defaults.
// The park callbacks are installed again as well.
void gf_resetSessionSeams() { gf_sessionSeams() = lf_defaults(); }

}  // namespace qdx
