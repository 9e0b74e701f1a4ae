/*
 * Builds aircraft directly in the engine's global containers, so a check can read them without
 * going through intake or a simulator. A TrafficSpec is turned into AircraftData, which the add
 * functions use to append an entry, then they set its state and object id by hand. The containers
 * are shared by the whole process, so lf_clearTraffic has to run between tests or entries of one
 * leak into the next.
 */
#pragma once
// Live and static aircraft made by hand in the engine's containers, for the session's checks
// that read them: state, position, radius and identity as the test says.
#include <cstdint>
#include <deque>
#include <string>

#include "core/geodesy.h"
#include "engine/aircraft.h"
#include "engine/engine_queues.h"
#include "engine/engine_state.h"
#include "engine/intake.h"

namespace qdx::test {

// The defaults make a valid active aircraft; a test usually needs to give only the id, the
// position and the fields it checks.
struct TrafficSpec {
    std::uint32_t id = 0;  // hex id (live, above 10000) or number (static)
    std::string callsign;
    std::string registration;
    LatLon position;
    LiveState state = LiveState::active;
    double radiusNm = 0.01;
    std::string airline = "KLM";
    std::string type = "B738";
};

inline AircraftData lf_dataOf(const TrafficSpec& spec) {
    TrafficIdent ident;
    ident.airline = spec.airline;
    ident.type = spec.type;
    ident.callsign = spec.callsign;
    ident.registration = spec.registration;
    AircraftData data(std::move(ident));
    data.hexId = spec.id;
    data.radius = spec.radiusNm;
    return data;
}

// Appended to liveAircraft; an aircraft in the simulator has an object id.
inline LiveAircraft& lf_addLiveAc(const TrafficSpec& spec, double altitude = 0.0, double headingRad = 0.0,
                                  bool onGround = true) {
    PosSample s;
    s.lat = spec.position.lat;
    s.lon = spec.position.lon;
    s.altitude = altitude;
    s.airborne = !onGround;
    liveAircraft.emplace_back(s, lf_dataOf(spec), 1'800'000'000.0);
    LiveAircraft& a = liveAircraft.back();
    a.state = spec.state;
    // Three states count as present in the simulator: id 70000 gets object id 170000, while in
    // other states the object id is 0.
    a.objectId = spec.state == LiveState::active || spec.state == LiveState::liveryrespawn ||
                         spec.state == LiveState::removingfromsim
                     ? spec.id + 100000
                     : 0;
    // The place goes into both the sample and aiPos, so readers of either agree. The heading is
    // set in aiPos alone.
    a.aiPos.latitude = spec.position.lat;
    a.aiPos.longitude = spec.position.lon;
    a.aiPos.altitude = altitude;
    a.aiPos.heading = headingRad;
    a.onGround = onGround;
    a.phase = onGround ? FlightPhase::taxi : FlightPhase::flying;
    return a;
}

inline SimAircraft& lf_addStaticAc(const TrafficSpec& spec) {
    staticAircraft.emplace_back(lf_dataOf(spec), 0, spec.position, 0.0, false);
    SimAircraft& s = staticAircraft.back();
    s.state = spec.state;
    // Only the active state gets an object id here, with another offset than live aircraft: number
    // 5 becomes 200005.
    s.objectId = spec.state == LiveState::active ? spec.id + 200000 : 0;
    return s;
}

inline void lf_clearTraffic() {
    liveAircraft.clear();
    staticAircraft.clear();
    stands.clear();
    spawnQueue.clear();
    airframeCheckQueue.clear();
    // Swapping with an empty temporary drops the entries and lets the temporary free the queue's
    // memory as well.
    std::deque<CreateRequest>().swap(liveCreateQueue);
    std::deque<CreateRequest>().swap(staticCreateQueue);
    std::deque<std::uint32_t>().swap(removalQueue);
    gf_resetSnapshotQueue();
}

inline CreateRequest lf_createRequest(std::uint32_t id, const std::string& callsign) {
    CreateRequest r;
    r.id = id;
    r.callsign = callsign;
    return r;
}

inline const LiveAircraft* lf_live(std::uint32_t hexId) { return gf_findLiveByHexId(hexId); }
inline const SimAircraft* lf_static(std::uint32_t id) { return gf_findStaticById(id); }

}  // namespace qdx::test
