/*
 * Brings a live aircraft onto a stand when its stream ends, and records soft options for aircraft
 * that have no stand number. try2Park picks a stand, has it and its neighbours cleared, and only
 * then writes the stand into the aircraft and has it driven in. learnSoftAtEnd first tries to
 * renew an earlier soft option through learnSoftAgain, and looks for a free stand if that fails.
 * Both work on the engine's shared stand list.
 */
#include "engine/parking_hooks.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/log.h"
#include "core/parameters.h"
#include "engine/engine_state.h"
#include "engine/park_airport.h"
#include "engine/stand_choice.h"
#include "engine/stand_conflicts.h"
#include "engine/stand_learning.h"
#include "simlink/user_aircraft.h"

namespace qdx {
namespace {

constexpr double lf_softLearningReachNm = 5.0;
constexpr double lf_softLearningAglFt = 2500.0;

}  // namespace

void try2Park(LiveAircraft& a, bool useOptions) {
    if (a.samples.empty()) {
        gf_logError(fmt::format("{} empty sz?", "try2Park"));
        return;
    }
    const PosSample& last = a.samples.back();
    const LatLon at{last.lat, last.lon};
    // One try at each place the stream ends.
    if (std::fabs(at.lat - a.lastParkTry.lat) <= 1e-8 && std::fabs(at.lon - a.lastParkTry.lon) <= 1e-8) return;
    // Stored before the search, so a search that finds nothing is not repeated until the end of
    // the stream has moved.
    a.lastParkTry = at;
    Stand* st = lf_standForPosition(at, a, useOptions ? standNameReachNm : standWidenReachNm, useOptions);
    if (st == nullptr) return;
    // Never the user's stand.
    if (!reservedStandId.empty() && reservedStandId == st->id) return;
    // The reserved stand does not settle it, as the user may be near another one; an empty name
    // rules out nothing.
    const std::string userStand = gf_nearestStandName(gf_simUserPosition().position());
    if (!userStand.empty() && userStand == st->id) return;
    const std::uint32_t number = st->number;
    clearOwnStand(number, a);
    // A copy, so the loop keeps its own list whatever clearAdjacentStand does to the stand.
    const std::vector<std::uint32_t> neighbours = st->neighbours;
    for (const std::uint32_t n : neighbours) clearAdjacentStand(n, a, *st);
    staticsMakeWay(*st, a);
    a.position = st->position;
    a.heading = st->heading;
    a.standNumber = number;
    a.standIsCargo = st->cargo;
    // The rest of the stream goes before drive2Stand appends its path; cut afterwards, that path
    // would be lost too.
    a.samples.resize(1);
    a.setPhase(FlightPhase::parking);
    a.drive2Stand(st->position, st->heading);
}

bool lt_addStandOption(std::uint32_t standNumber, const LiveAircraft& aircraft, WeekTime now, bool final) {
    // Without the cast to the base class the call would match this overload again and never end.
    return lt_addStandOption(standNumber, static_cast<const AircraftData&>(aircraft), now, final);
}

// lf_enforceMaxPark: engine/live_parked.cpp.

void LiveAircraft::correctStandCargo() {
    if (standIsCargo || !cargo) return;
    Stand* s = gf_findStand(standNumber);
    if (s == nullptr || !s->cargo) return;
    s->cargo = false;
    s->cargoChange = true;
    gf_countLearnedUpdate();
    gf_logError(fmt::format("{} stand: {}, cargo attribute set to false, {} parked here", currentParkAirport.code,
                            gf_standNameText(standNumber), logTag()));
}

void LiveAircraft::learnSoftAtEnd(bool onGround) {
    if (!gf_settings().LEARN_SOFT.value() || !learningAllowed || currentParkAirport.code.empty()) return;
    if (gf_distanceNm(LatLon{aiPos.latitude, aiPos.longitude}, currentParkAirport.latLon()) > lf_softLearningReachNm)
        return;
    // Height counts only in the air: at 2400 ft above ground an aircraft still qualifies, at 2600
    // ft it does not.
    if (!(onGround || agl < lf_softLearningAglFt) || standNumber != 0) return;
    const WeekTime now = WeekTime::fromPacked(currentWeekTime.load());
    if (learnSoftAgain(*this, now, onGround)) return;
    if (!lf_mayLearnAgain(now, hexId, false)) return;
    const std::string& reg = ident.registration;
    const bool seen = std::any_of(stands.begin(), stands.end(), [&](const Stand& s) {
        return std::any_of(s.options.begin(), s.options.end(),
                           [&](const StandOption& o) { return optionSeenAround(o, now, reg); });
    });
    if (seen) return;
    const Stand* stand = lf_chooseFreeStand(now, *this, true);
    if (stand == nullptr) return;
    if (!lt_addStandOption(stand->number, *this, false, now, !onGround)) {
        const std::uint32_t id = hexId;
        const auto it =
            std::find_if(recentParkers.begin(), recentParkers.end(), [id](const auto& p) { return p.first == id; });
        if (it != recentParkers.end()) {
            *it = recentParkers.back();
            recentParkers.pop_back();
        }
    }
}

// The first stand that holds the hex id with a lastSeen other than now decides: if it has number 0
// or the recording is refused, no further stand is tried. An entry already seen at this time is
// passed over.
bool learnSoftAgain(LiveAircraft& a, WeekTime now, bool onGround) {
    for (const Stand& s : stands) {
        const auto it = s.learnedSoft.find(a.hexId);
        if (it == s.learnedSoft.end() || it->second.lastSeen == now) continue;
        if (s.number == 0) return false;
        if (!lt_addStandOption(s.number, a, true, now, !onGround)) return false;
        gf_noteRecentParker(a.hexId, now.slot);
        return true;
    }
    return false;
}

}  // namespace qdx
