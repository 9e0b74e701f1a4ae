/*
 * Takes at most one candidate per call from parkingPositions to a static aircraft with a queued
 * creation. lf_placeOneStatic gives the waiting candidates the first chance, then takes the last
 * one that has not waited; lf_check judges each against the live and static aircraft on and beside
 * its stand, and lf_place builds the aircraft and the request. The vector keeps an order that all
 * of this relies on: waiting candidates in front, the longest waiting first, and the others behind
 * them with the next one at the back.
 */
#include "engine/static_placement.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/geodesy.h"
#include "core/log.h"
#include "core/parameters.h"
#include "engine/engine_queues.h"
#include "engine/engine_state.h"
#include "engine/livery_choice.h"
#include "engine/static_search.h"
#include "simlink/sim_commands.h"

namespace qdx {
namespace {

enum class Verdict { place, wait, drop };

// The stand itself matches by number alone, even when its record was not found. Number 0 means no
// stand and must not match a neighbour.
bool lf_onOrBeside(std::uint32_t number, std::uint32_t standNumber, const Stand* stand) {
    if (number == standNumber) return true;
    return stand != nullptr && number != 0 &&
           std::find(stand->neighbours.begin(), stand->neighbours.end(), number) != stand->neighbours.end();
}

// What holds the candidate's stand or an overlapping neighbour. Statics that are being removed
// only make it wait (for 30 s from its first try); anything else drops it with one line.
Verdict lf_check(const ParkingPosition& c, const Stand* stand) {
    const bool log = gf_settings().LOG.value();
    const std::string here = gf_standNameText(c.standNumber);
    const auto live = std::find_if(liveAircraft.begin(), liveAircraft.end(), [&](const LiveAircraft& a) {
        // Live aircraft in other phases do not block, even when they have a standNumber.
        return (a.phase == FlightPhase::parked || a.phase == FlightPhase::parking) &&
               lf_onOrBeside(a.standNumber, c.standNumber, stand);
    });
    if (live != liveAircraft.end()) {
        if (!log) return Verdict::drop;
        if (live->standNumber == c.standNumber)
            gf_log(fmt::format("{:8}: no static parking for {}, live aircraft {} standing here", here, c.callsign,
                               live->ident.callsign));
        else
            gf_log(fmt::format("{:8}: no static parking for {}, live aircraft {} is adjacent at {}, possibly colliding",
                               here, c.callsign, live->ident.callsign, gf_standNameText(live->standNumber)));
        return Verdict::drop;
    }
    const SimAircraft* first = nullptr;
    const SimAircraft* staying = nullptr;
    for (const SimAircraft& s : staticAircraft) {
        if (!lf_onOrBeside(s.standNumber, c.standNumber, stand)) continue;
        if (first == nullptr) first = &s;
        // A static that stays decides the case, so the search ends there. The first one found is
        // kept for the log line in case all of them are leaving.
        if (s.state != LiveState::removingfromsim) {
            staying = &s;
            break;
        }
    }
    // This comes before the time check, so a stand that has become free is taken even when the
    // wait has run out.
    if (first == nullptr) return Verdict::place;
    // waitingSince is negative until the first wait, so a first try cannot expire. A candidate
    // that began to wait at tick 1000 expires at tick 4000.
    const bool expired = c.waitingSince >= 0 && tickCount.load() - c.waitingSince >= staticWaitTicks;
    if (staying == nullptr && !expired) return Verdict::wait;
    const SimAircraft* blocker = staying != nullptr ? staying : first;
    if (log)
        gf_log(fmt::format("{:8}: no static parking for {}, static aircraft {} is adjacent at {}, possibly colliding",
                           here, c.callsign, blocker->ident.callsign, gf_standNameText(blocker->standNumber)));
    return Verdict::drop;
}

// The next static identifier that no static still holds; 0 when every one is held.
std::uint32_t lf_freeStaticId() {
    // The bound ends the search when the identifiers are all held; 0 is then the sign of failure
    // and is not used as an identifier.
    for (int tries = 0; tries < 9999; ++tries) {
        const std::uint32_t id = gf_nextStaticAircraftId();
        if (gf_findStaticById(id) == nullptr) return id;
    }
    return 0;
}

void lf_place(const ParkingPosition& c) {
    const Stand* s = gf_findStand(c.standNumber);
    if (s == nullptr) {
        gf_logError(fmt::format("stand with id {} not found", gf_standNameText(c.standNumber)));
        return;
    }
    const std::uint32_t id = lf_freeStaticId();
    if (id == 0) {
        gf_logError(fmt::format("{}: no free static identifier for {}", "lf_placeOneStatic", c.callsign));
        return;
    }

    TrafficIdent ident;
    ident.airline = c.airline;
    ident.type = c.type;
    // A candidate without a callsign gets one from its airline and identifier: airline "ABC" with
    // id 12 becomes "ABC12*". With a callsign, lf_detcs cannot come back empty.
    ident.callsign = c.callsign.empty() ? fmt::format("{}{}{}", c.airline, id, "*") : lf_detcs(c);
    ident.coupledCallsign1 = c.callsign;
    ident.coupledCallsign2 = c.coupledCallsign;
    ident.registration = c.registration;

    AircraftData data(std::move(ident));
    data.hexId = id;
    // The aircraft has to be in the list before the livery is chosen, because the choice works on
    // the SimAircraft. Without a livery it is taken out again by pop_back, which relies on it
    // still being the last element. The candidate is then lost, since the callers have already
    // removed it.
    SimAircraft& a = staticAircraft.emplace_back(std::move(data), s->number, s->position, s->heading, s->cargo);
    const std::string_view title = selectStaticLivery(a, *s);
    if (title.empty()) {
        staticAircraft.pop_back();
        return;
    }
    a.liveryTitle = title;
    a.source = c.source;
    // A re-added static's age runs to a week, so the week time wraps as often as it needs.
    a.parkedAt = gf_weekTimeBack(WeekTime::fromPacked(currentWeekTime.load()), c.sortKey);
    a.sourceHexId = c.hexId;
    a.state = LiveState::adding2sim;

    CreateRequest r;
    r.isStatic = true;
    r.initPosition.Latitude = s->position.lat;
    r.initPosition.Longitude = s->position.lon;
    r.initPosition.Altitude = 0.0;
    r.initPosition.Pitch = 0.0;
    r.initPosition.Bank = 0.0;
    // Stand headings are in radians, while the request wants degrees.
    r.initPosition.Heading = s->heading * radToDeg;
    r.initPosition.OnGround = 1;
    r.initPosition.Airspeed = 0;
    r.callsign = a.ident.callsign;
    r.liveryTitle = a.liveryTitle;
    // The same identifier as the static's hexId, which ties the request to its aircraft.
    r.id = id;
    staticCreateQueue.push_back(std::move(r));
}

// Tries the waiting candidates, oldest first; true when one was placed.
bool lf_tryWaiting() {
    // The index moves on only past candidates that stay; after an erase the next one has slid into
    // the same place.
    for (std::size_t i = 0; i < parkingPositions.size();) {
        ParkingPosition& c = parkingPositions[i];
        if (c.waitingSince < 0) {
            ++i;
            continue;
        }
        const Verdict v = lf_check(c, gf_findStand(c.standNumber));
        if (v == Verdict::wait) {
            ++i;
            continue;
        }
        // c refers into the vector, so the candidate is moved out before the erase. A dropped one
        // ends here and the loop goes on.
        const ParkingPosition taken = std::move(c);
        parkingPositions.erase(parkingPositions.begin() + static_cast<std::ptrdiff_t>(i));
        if (v == Verdict::place) {
            lf_place(taken);
            return true;
        }
    }
    return false;
}

}  // namespace

std::string lf_staticCallsign(std::string text) {
    while (!text.empty() && text.back() == '_') text.pop_back();
    // "ABC1__" becomes "ABC1*", and "ABC1*" is returned unchanged, so a name can be passed through
    // twice without gaining a second mark.
    if (!text.empty() && text.back() == '*') return text;
    return text + "*";
}

// With callsign "AB1" and coupled callsign "AB2", a candidate that stays is shown as "AB1*" and
// one that does not as "AB2*".
std::string lf_detcs(const ParkingPosition& c) {
    const std::string& first = c.stays ? c.callsign : c.coupledCallsign;
    const std::string& other = c.stays ? c.coupledCallsign : c.callsign;
    const std::string& chosen = first.empty() ? other : first;
    if (chosen.empty()) {
        gf_logError(fmt::format("{} callsign is empty..", "lf_detcs"));
        return {};
    }
    return lf_staticCallsign(chosen);
}

void lf_placeOneStatic() {
    if (parkingPositions.empty() || stands.empty()) return;
    // A waiting candidate that was placed uses up this turn, which keeps it to one creation.
    if (lf_tryWaiting()) return;
    // The top of the stack: the last candidate not yet waiting. Waiting ones sit at the bottom.
    const auto top = std::find_if(parkingPositions.rbegin(), parkingPositions.rend(),
                                  [](const ParkingPosition& p) { return p.waitingSince < 0; });
    if (top == parkingPositions.rend()) return;
    ParkingPosition c = std::move(*top);
    // The base of a reverse iterator points one element further on, so the next one's base is the
    // element top refers to.
    parkingPositions.erase(std::next(top).base());
    switch (lf_check(c, gf_findStand(c.standNumber))) {
    case Verdict::drop:
        return;
    case Verdict::wait:
        // Under the stack, after the candidates that have waited longer.
        c.waitingSince = tickCount.load();
        parkingPositions.insert(std::find_if(parkingPositions.begin(), parkingPositions.end(),
                                             [](const ParkingPosition& p) { return p.waitingSince < 0; }),
                                std::move(c));
        return;
    case Verdict::place:
        lf_place(c);
        return;
    }
}

}  // namespace qdx
