/*
 * Decides who gives way when live aircraft want the same stand or neighbouring ones, and empties
 * the reserved stand. The functions look up the holder by stand number, check its state and phase,
 * and remove it from the simulator where the rules allow. standKeeperYields alone can refuse the
 * newcomer; the clear functions favour the aircraft that parks. A callsign ending in an underscore
 * marks a ghost, which ranks below a real one.
 */
#include "engine/stand_conflicts.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "core/parameters.h"
#include "engine/engine_state.h"
#include "engine/park_airport.h"
#include "engine/stand_choice.h"
#include "refdata/dbase.h"

namespace qdx {
namespace {

// Returns the first match in list order, whatever its state, so callers check state and phase
// themselves. The pointer is into liveAircraft.
LiveAircraft* lf_firstLiveAt(std::uint32_t standNumber) {
    const auto it = std::find_if(liveAircraft.begin(), liveAircraft.end(),
                                 [standNumber](const LiveAircraft& a) { return a.standNumber == standNumber; });
    return it == liveAircraft.end() ? nullptr : &*it;
}

bool lf_endsWithUnderscore(const std::string& text) { return !text.empty() && text.back() == '_'; }

std::string lf_withoutLast(const std::string& text) { return text.empty() ? text : text.substr(0, text.size() - 1); }

void lf_logIf(const std::string& line) {
    if (gf_settings().LOG.value()) gf_log(line);
}

}  // namespace

// True means the newcomer may have the stand, either because no settled active aircraft holds it
// or because the keeper was just removed.
bool standKeeperYields(std::uint32_t standNumber, const std::string& callsign) {
    LiveAircraft* k = lf_firstLiveAt(standNumber);
    if (k == nullptr || k->state != LiveState::active ||
        (k->phase != FlightPhase::parked && k->phase != FlightPhase::pushing_back &&
         k->phase != FlightPhase::pushed_back)) {
        return true;
    }
    // A reference into the keeper's record, so the log lines that use it come before the removal.
    const std::string& kc = k->ident.callsign;
    const std::string name = gf_standNameText(standNumber);
    if (kc == callsign) {
        lf_logIf(fmt::format("{:8}: {:8} ac with same callsign {} wants it, remove existing ... ", name, kc, callsign));
        k->removeAircraftFromSim();
        return true;
    }
    // The newcomer is the keeper's ghost.
    if (lf_endsWithUnderscore(callsign) && lf_withoutLast(callsign) == kc) return false;
    // Any real callsign displaces a ghost: keeper ABC1_ leaves for ABC1 and for XYZ2. Two
    // different ghosts pass this test and the next, and nearStand decides.
    if ((lf_endsWithUnderscore(kc) && callsign == lf_withoutLast(kc)) ||
        (lf_endsWithUnderscore(kc) && !lf_endsWithUnderscore(callsign))) {
        lf_logIf(fmt::format("{:8}: {:8} ghost, replace by {}", name, kc, callsign));
        k->removeAircraftFromSim();
        return true;
    }
    if (!lf_endsWithUnderscore(kc) && lf_endsWithUnderscore(callsign)) return false;
    // Reported at its stand: it stays.
    if (k->nearStand) return false;
    lf_logIf(fmt::format("{:8}: {:8} removed because another live {} wants the stand ...", name, kc, callsign));
    k->removeAircraftFromSim();
    return true;
}

void clearOwnStand(std::uint32_t standNumber, const AircraftData& aircraft) {
    LiveAircraft* k = lf_firstLiveAt(standNumber);
    // Unlike standKeeperYields, this touches parked aircraft only; one pushing back is left alone.
    if (k == nullptr || k->phase != FlightPhase::parked || k->state != LiveState::active) return;
    lf_logIf(fmt::format("{:8}: {:8} removed, {} wants to park there", gf_standNameText(standNumber),
                         k->ident.callsign, aircraft.ident.callsign));
    k->removeAircraftFromSim();
}

void clearAdjacentStand(std::uint32_t neighbour, const AircraftData& aircraft, const Stand& stand) {
    LiveAircraft* k = lf_firstLiveAt(neighbour);
    if (k == nullptr || k->state != LiveState::active ||
        (k->phase != FlightPhase::parked && k->phase != FlightPhase::pushing_back)) {
        return;
    }
    const Stand* other = gf_findStand(neighbour);
    if (other == nullptr || (other->position.lat == 0.0 && other->position.lon == 0.0)) return;
    // The same limit as in lf_findCollidingNeighbour, but here the neighbour is removed, whereas a
    // spawning aircraft gives up the stand.
    const double limit = (gf_halfWingspanNm(k->ident.type) + gf_halfWingspanNm(aircraft.ident.type)) * 1.1;
    if (gf_distanceNm(other->position, stand.position) > limit) return;
    lf_logIf(fmt::format("{:8}: {:8} removed by parking {} at adjacent and possibly colliding stand {}",
                         gf_standNameText(neighbour), k->ident.callsign, aircraft.ident.callsign, stand.id));
    k->removeAircraftFromSim();
}

void gf_freeReservedStand() {
    // With nothing reserved the id is empty and the lookup returns nullptr, so nothing is removed.
    const Stand* s = lf_findStandByName(reservedStandId);
    if (s == nullptr) return;
    const std::uint32_t n = s->number;
    const auto st = std::find_if(staticAircraft.begin(), staticAircraft.end(), [n](const SimAircraft& a) {
        return a.state == LiveState::active && a.standNumber == n;
    });
    if (st != staticAircraft.end()) {
        st->removeAircraftFromSim();
        // A static aircraft is taken first, and the live one is looked for only if there was none.
        return;
    }
    const auto live = std::find_if(liveAircraft.begin(), liveAircraft.end(), [n](const LiveAircraft& a) {
        return a.state == LiveState::active && a.phase == FlightPhase::parked && a.standNumber == n;
    });
    if (live != liveAircraft.end()) live->removeAircraftFromSim();
}

}  // namespace qdx
