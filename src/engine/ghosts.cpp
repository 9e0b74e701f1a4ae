/*
 * Takes aircraft out of the engine when a ghost gives way to the real flight, an object has left
 * the simulator or a callsign is blocked. An aircraft in the simulator goes in two steps:
 * removeAircraftFromSim first, then the erasure of its record in lf_onObjectRemoved once the
 * removal is reported. One still in the buffer is only flagged, and the engine tick erases it.
 */
#include "engine/ghosts.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "core/parameters.h"
#include "engine/engine_state.h"
#include "engine/next_position.h"
#include "simlink/flight_plans.h"

namespace qdx {

void removeGhostOf(const std::string& callsign) {
    const std::string ghostName = callsign + "_";
    const auto it = std::find_if(liveAircraft.begin(), liveAircraft.end(), [&](const LiveAircraft& a) {
        // A ghost already on its way out is passed over, so a repeated call neither lists nor
        // removes it twice.
        return a.ident.callsign == ghostName && a.state != LiveState::removingfromsim;
    });
    if (it == liveAircraft.end()) return;
    if (gf_settings().LOG.value()) {
        if (it->phase == FlightPhase::parked) {
            gf_log(fmt::format("{:8}: {:8} is a ghost and will be removed, continue with {}",
                               gf_standNameText(it->standNumber), ghostName, callsign));
        } else {
            gf_log(fmt::format("          {:8} is a ghost and will be removed, continue with {}", ghostName, callsign));
        }
    }
    ghostList.push_back(ghostName);
    it->removeAircraftFromSim();
}

bool realAircraftExists(const std::string& callsign) {
    if (callsign.empty()) return false;
    // Cuts the last character whatever it is, "AB12_" to "AB12"; on an empty string size() - 1
    // would wrap, hence the test above.
    const std::string_view real(callsign.data(), callsign.size() - 1);
    return std::any_of(liveAircraft.begin(), liveAircraft.end(), [&](const LiveAircraft& a) {
        return a.state != LiveState::removingfromsim && a.ident.callsign == real;
    });
}

void lf_onObjectRemoved(std::uint32_t objectId) {
    if (LiveAircraft* a = gf_findLiveByObjectId(objectId); a != nullptr) {
        if (a->state == LiveState::liveryrespawn) {
            // The buffer creates it again.
            a->state = LiveState::buffer;
            a->throttleIndex = 5;
            a->flapsIndex = 4;
            a->objectId = 0;
            return;
        }
        // A plan file that cannot be deleted is logged there; the record goes all the same,
        // so that a file held by the simulator never keeps a removed aircraft in the engine.
        if (a->flightPlanAssigned) gf_removeFlightPlanFile(objectId);
        // The record a points to is gone after this call, so nothing may read it afterwards.
        lf_eraseLiveAcBySwap(*a);
        return;
    }
    const auto it = std::find_if(staticAircraft.begin(), staticAircraft.end(),
                                 [objectId](const SimAircraft& s) { return s.objectId == objectId; });
    if (it == staticAircraft.end()) return;
    // The last static fills the gap, so list order changes; the test avoids moving an element onto
    // itself.
    if (it != staticAircraft.end() - 1) *it = std::move(staticAircraft.back());
    staticAircraft.pop_back();
}

void lf_onBlocked(std::uint32_t hexId) {
    LiveAircraft* a = gf_findLiveByHexId(hexId);
    if (a == nullptr) return;
    if (a->state == LiveState::buffer) {
        gf_log(fmt::format("{} will be removed from buffer while blocked", a->logTag()));
        // lf_updateAllLiveAc erases the flagged record in its own pass.
        a->eraseFromBuffer = true;
    } else if (a->state == LiveState::active) {
        gf_log(fmt::format("{} removed from simulator immediately while blocked", a->logTag()));
        a->removeAircraftFromSim();
    }
}

}  // namespace qdx
