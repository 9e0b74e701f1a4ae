/*
 * Decides whether a traffic record still describes the live aircraft it was matched to, or whether
 * that aircraft must be removed and created again with another livery. checkIdentityChange leads:
 * a buffered aircraft just adopts the record's texts, while an active one has its route and then
 * its registration compared. Those comparisons write into ident as they go, and a rematch also
 * replaces airline and type and clears the livery title. A change that counts ends in
 * liveryRespawn, which puts a restart position at the front of samples and queues the simulator
 * object for removal.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/log.h"
#include "core/parameters.h"
#include "engine/aircraft.h"
#include "engine/engine_queues.h"
#include "engine/engine_state.h"
#include "engine/ghosts.h"
#include "engine/stand_choice.h"
#include "livery/livery_tables.h"
#include "refdata/registration.h"

namespace qdx {
namespace {

// A text of the record replaces the aircraft's when it is not empty and differs.
bool lf_take(std::string& mine, const std::string& theirs) {
    if (theirs.empty() || theirs == mine) return false;
    mine = theirs;
    return true;
}

bool lf_endsWithUnderscore(const std::string& text) { return !text.empty() && text.back() == '_'; }

// An unknown registration gives an empty view, which rematchByRegcode takes as the signal to ask
// the database instead.
std::string_view lf_registrationTitle(const std::string& registration) {
    const auto it = registrationTable.find(registration);
    return it == registrationTable.end() ? std::string_view{} : it->second;
}

}  // namespace

bool AircraftData::hasUsableCallsign() const {
    return !ident.callsign.empty() && ident.callsign != "@@@@@@@@" && ident.callsign.size() <= 8;
}

// Without a recognisable prefix the airline stays as it was.
bool AircraftData::setAirlineFromCallsign() {
    auto prefix = airlinePrefixFromCallsign(ident.callsign);
    if (!prefix) return false;
    ident.airline = std::move(*prefix);
    return true;
}

// True lets the caller store the record's time stamp and decode its position; false makes it drop
// the record, because the callsign is refused or a respawn has been asked for.
bool LiveAircraft::checkIdentityChange(const LiveTrafficRecord& rec) {
    // Set up for take-off or on approach, the aircraft keeps what it is.
    if (departing || onApproach) return true;
    if (state == LiveState::buffer) {
        takeIdentity(rec);
        return true;
    }
    if (state != LiveState::active || phase == FlightPhase::pushing_back || extrapolation > 0) return true;
    // The order matters: a changed or newly filled route skips the registration check, which is
    // then left to a later record.
    const bool unchanged = routeUnchanged(rec) && registrationUnchanged(rec);
    const std::string& callsign = rec.ident.callsign;
    // A record that sends the aircraft's own registration as callsign is no rename.
    const bool renamed = !callsign.empty() && callsign != ident.callsign && callsign != ident.registration;
    if (renamed) {
        // A plain callsign first clears a ghost of that name; one with a trailing underscore
        // leaves ghosts alone and gives way to a real aircraft.
        if (!lf_endsWithUnderscore(callsign)) {
            removeGhostOf(callsign);
        } else if (realAircraftExists(callsign)) {
            return false;
        }
        ident.callsign = callsign;
        ident.coupledCallsign1 = callsign;
        ident.coupledCallsign2.clear();
    } else if (unchanged) {
        return true;
    }
    // With this setting off the new texts stay in ident, but the simulator object flies on.
    if (!gf_settings().GUID_CHANGES.value()) return true;
    if (gf_settings().LOG.value()) gf_log(fmt::format("          {} respawns", flightText()));
    liveryRespawn();
    return false;
}

void LiveAircraft::takeRoute(const LiveTrafficRecord& rec) {
    lf_take(ident.origin, rec.ident.origin);
    lf_take(ident.destination, rec.ident.destination);
}

// Empty texts in the record never erase known ones, and airline and type are left alone.
void LiveAircraft::takeIdentity(const LiveTrafficRecord& rec) {
    takeRoute(rec);
    lf_take(ident.callsign, rec.ident.callsign);
    lf_take(ident.registration, rec.ident.registration);
}

// Missing ends are filled from the record, and that alone already answers false. A full route is
// replaced only when both ends differ: with AAA to BBB held, a record of AAA to CCC changes
// nothing and answers true, while CCC to DDD replaces both.
bool LiveAircraft::routeUnchanged(const LiveTrafficRecord& rec) {
    bool filled = false;
    if (ident.destination.empty() && !rec.ident.destination.empty()) {
        ident.destination = rec.ident.destination;
        filled = true;
    }
    if (ident.origin.empty() && !rec.ident.origin.empty()) {
        ident.origin = rec.ident.origin;
        filled = true;
    }
    const bool allSet = !ident.origin.empty() && !ident.destination.empty() && !rec.ident.origin.empty() &&
                        !rec.ident.destination.empty();
    if (allSet && ident.origin != rec.ident.origin && ident.destination != rec.ident.destination) {
        // The return flight of a turnaround at the park airport is the same aircraft.
        const std::string& parkIata = currentParkAirport.iata;
        // Returning before the assignments keeps the held route: at park airport AAA, AAA to BBB
        // survives a record of CCC to AAA.
        if (!parkIata.empty() && ident.origin == parkIata && ident.origin == rec.ident.destination) return true;
        ident.origin = rec.ident.origin;
        ident.destination = rec.ident.destination;
        if (onGround) {
            if (phase != FlightPhase::parking && phase != FlightPhase::parked) {
                if (phase != FlightPhase::taxi) setPhase(FlightPhase::taxi);
                course = aiPos.heading;
            }
        }
        return false;
    }
    return !filled;
}

// True means that no rematch took place, not that the texts are equal. A held registration that
// merely repeats the callsign is treated like an empty one; a different genuine one must pass the
// stricter rematchByDatabase.
bool LiveAircraft::registrationUnchanged(const LiveTrafficRecord& rec) {
    const std::string& theirs = rec.ident.registration;
    if (theirs.empty()) return true;
    bool unchanged = true;
    if (!ident.registration.empty() && ident.registration == ident.callsign && ident.registration != theirs) {
        unchanged = !rematchByRegcode(rec);
    } else if (!ident.registration.empty()) {
        unchanged = ident.registration == theirs || !rematchByDatabase(rec);
    } else {
        unchanged = !rematchByRegcode(rec);
    }
    // Stored last, since the rematch compares the record with the registration held so far.
    ident.registration = theirs;
    return unchanged;
}

bool LiveAircraft::rematchByRegcode(const LiveTrafficRecord& rec) {
    const std::string& theirs = rec.ident.registration;
    const std::string_view title = lf_registrationTitle(theirs);
    // A livery title listed for the registration outranks the database, which then only supplies
    // airline and type.
    if (!title.empty() && title != liveryTitle) {
        if (const auto db = gf_lookupRegistration(theirs)) {
            ident.airline = db->airl;
            ident.type = db->type;
        }
        resetLivery();
        return true;
    }
    if (!title.empty()) return false;
    if (theirs == ident.registration) return false;
    const auto db = gf_lookupRegistration(theirs);
    if (!db || sameAirlineAndType(*db)) return false;
    if (!db->opr.empty() && db->opr == ident.airline) return false;
    // The operator wins over the owner's airline: airl AAA with opr BBB gives BBB, and AAA is used
    // only when opr is empty.
    ident.airline = db->opr.empty() ? db->airl : db->opr;
    ident.type = db->type;
    resetLivery();
    return true;
}

bool LiveAircraft::rematchByDatabase(const LiveTrafficRecord& rec) {
    const auto db = gf_lookupRegistration(rec.ident.registration);
    if (!db || sameAirlineAndType(*db)) return false;
    if (!db->opr.empty() && db->opr == ident.airline) return false;
    // The callsign's airline confirms the database's airline or operator.
    const auto prefix = airlinePrefixFromCallsign(rec.ident.callsign);
    // No prefix means no rematch, though the caller still stores the new registration.
    if (!prefix || !(*prefix == db->airl || (!db->opr.empty() && *prefix == db->opr))) return false;
    ident.airline = db->opr.empty() ? db->airl : db->opr;
    ident.type = db->type;
    resetLivery();
    return true;
}

void LiveAircraft::resetLivery() {
    // The title kept under the hexId has to go together with the aircraft's own, or the old one
    // would remain on record.
    hexIdTitles.erase(hexId);
    liveryTitle = {};
    // Only an aircraft that is created again passes through birth; one that flies on keeps
    // its phase, or it would never take off, leave its stand or count as parked.
    if (gf_settings().GUID_CHANGES.value()) {
        setPhase(FlightPhase::birth);
        // The re-creation looks for a stand again and must find its own one free.
        gf_freeStandOfLeaving(*this);
    }
}

void LiveAircraft::liveryRespawn() {
    try {
        // Caught below and logged; the aircraft then keeps its state and no removal is queued.
        if (samples.empty()) throw std::logic_error("empty stream");
        PosSample s = samples.front();
        // A parked aircraft needs no path, so one stationary sample remains, its track converted
        // from the heading in radians to degrees.
        if (phase == FlightPhase::parked) {
            samples.resize(1);
            samples.front().stationary = true;
            samples.front().track = aiPos.heading * radToDeg;
            s = samples.front();
        } else {
            // Otherwise the restart sample takes the object's present place, and the former front
            // counts as stationary only if it lies within 1e-8 of it on both axes.
            s.lat = aiPos.latitude;
            s.lon = aiPos.longitude;
            s.bank = aiPos.bank;
            s.altitude = aiPos.altitude;
            PosSample& front = samples.front();
            front.stationary =
                std::fabs(front.lat - aiPos.latitude) <= 1e-8 && std::fabs(front.lon - aiPos.longitude) <= 1e-8;
        }
        // Due on the very next tick: at tickCount 500 the restart sample gets 501.
        s.ticks = tickCount.load() + 1;
        samples.push_front(s);
        // While this state lasts, lf_applyTrafficRecord ignores records for the aircraft, so the
        // prepared samples stay as they are.
        state = LiveState::liveryrespawn;
        headingOverride = aiPos.heading;
        if (objectId == 0) {
            gf_logError(fmt::format("{} removing act {} with objectid=0 ?", "liveryRespawn", logTag()));
            // No removal will be confirmed: back to the buffer at once, as the confirmation does.
            state = LiveState::buffer;
            throttleIndex = 5;
            flapsIndex = 4;
        } else {
            removalQueue.push_back(objectId);
        }
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: {}", "liveryRespawn", e.what()));
    }
}

}  // namespace qdx
