#pragma once
// A park airport built in code for the live-stand tests: stands on an east-west line 100 m
// apart round the airport's reference point (gates, ramp stands, cargo stands, one helipad, two
// neighbour pairs 40 m apart with 25 m radii), the user aircraft, and live and static aircraft
// placed on them.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/park_airport.h"
#include "engine/stand_choice.h"
#include "live_fixture.h"
#include "simlink/link_internal.h"
#include "simlink/sim_link.h"

namespace qdx::test {

inline const LatLon standOrigin{10.0, 20.0};

// The live database with wing spans, so that aircraft and stand sizes meet.
inline std::string standDbaseXml() {
    return std::string(liveDbaseXml) + R"(<wingspans>
  <wingspan type="A320" meters="34"/><wingspan type="B738" meters="34"/><wingspan type="B744" meters="64"/>
  <wingspan type="C172" meters="11"/><wingspan type="H160" meters="13"/><wingspan type="GLF6" meters="30"/>
  <wingspan type="F16" meters="10"/>
</wingspans>
)";
}

inline LatLon lf_eastOf(const LatLon& p, double metres) { return gf_destinationPoint(p, twoPi / 4.0, metres * 3.280839895013123); }
inline LatLon lf_northOf(const LatLon& p, double metres) { return gf_destinationPoint(p, 0.0, metres * 3.280839895013123); }

struct StandSpec {
    const char* id;
    double eastMetres;
    double radiusMetres;
    bool cargo;
    bool ramp;
    bool heli;
};

// Numbers 1..12 in this order; N1/N2 and N3/N4 list each other as neighbours.
inline const std::vector<StandSpec> gridStands = {
    {"G1", 0, 25, false, false, false},   {"G2", 100, 25, false, false, false},
    {"G3", 200, 40, false, false, false}, {"R1", 300, 25, false, true, false},
    {"R2", 400, 12, false, true, false},  {"C1", 500, 40, true, false, false},
    {"C2", 600, 25, true, true, false},   {"H1", 700, 10, false, false, true},
    {"N1", 800, 25, false, false, false}, {"N2", 840, 25, false, false, false},
    {"N3", 1000, 25, false, true, false}, {"N4", 1040, 25, false, true, false},
};

inline void lf_buildGrid(std::size_t count = gridStands.size()) {
    stands.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const StandSpec& g = gridStands[i];
        Stand s(g.id, {}, lf_eastOf(standOrigin, g.eastMetres), 0.5, g.radiusMetres, g.cargo, g.ramp, g.heli);
        s.number = static_cast<std::uint32_t>(i + 1);
        stands.push_back(std::move(s));
    }
    auto pair = [](std::uint32_t a, std::uint32_t b) {
        if (a > stands.size() || b > stands.size()) return;
        stands[a - 1].neighbours.push_back(b);
        stands[b - 1].neighbours.push_back(a);
    };
    pair(9, 10);
    pair(11, 12);
    gf_publishStands();
}

inline Stand& lf_standNamed(const std::string& id) {
    Stand* s = lf_findStandByName(id);
    if (s == nullptr) throw std::runtime_error("no stand " + id);
    return *s;
}

inline LatLon lf_near(const std::string& stand, double metresNorth) {
    return lf_northOf(lf_standNamed(stand).position, metresNorth);
}

inline void lf_setUser(const LatLon& p, bool onGround) {
    {
        std::lock_guard lock(gf_userState().userMutex);
        gf_userState().position = UserPosition{};
        gf_userState().position.latitude = p.lat;
        gf_userState().position.longitude = p.lon;
    }
    userOnGround.store(onGround);
}

inline void lf_openParkAirport(const std::string& code) {
    currentParkAirport = Airport{};
    currentParkAirport.code = code;
    currentParkAirport.lat = standOrigin.lat;
    currentParkAirport.lon = standOrigin.lon;
}

// An aircraft record of the type, for the searches that read only its data.
inline AircraftData lf_data(const std::string& type, const std::string& callsign = "KLM1234",
                            const std::string& airline = "KLM") {
    TrafficIdent id;
    id.airline = airline;
    id.type = type;
    id.callsign = callsign;
    id.registration = "PH-" + callsign;
    AircraftData d(std::move(id));
    d.hexId = 0x480000 + static_cast<std::uint32_t>(std::hash<std::string>{}(callsign) & 0xFFFF);
    return d;
}

// A live aircraft parked and active at the stand.
inline LiveAircraft& lf_parkedLiveAt(const Stand& s, const LiveSpec& spec, std::uint32_t objectId) {
    const std::int32_t t = tickCount.load();
    LiveAircraft& a = lf_addLive(spec, {lf_sampleAt(s.position, 0.0, 0.0, t + 1000)});
    a.samples.front().stationary = true;
    a.state = LiveState::active;
    a.objectId = objectId;
    a.phase = FlightPhase::parked;
    a.onGround = true;
    a.standNumber = s.number;
    a.position = s.position;
    a.aiPos.latitude = s.position.lat;
    a.aiPos.longitude = s.position.lon;
    a.liveryTitle = "B738";
    return a;
}

// A static aircraft of the type at the stand, in the state given.
inline SimAircraft& lf_staticAt(const Stand& s, const std::string& callsign, std::uint32_t id, LiveState state,
                                const std::string& type = "B738") {
    AircraftData d = lf_data(type, callsign);
    d.hexId = id;
    SimAircraft& st = staticAircraft.emplace_back(std::move(d), s.number, s.position, s.heading, s.cargo);
    st.state = state;
    st.objectId = state == LiveState::active ? 900 + id : 0;
    return st;
}

class StandTest : public LiveTest {
protected:
    StandTest() {
        const std::string xml = standDbaseXml();
        gf_encryptDataBytes(DataKey{}, xml, dbaseEncFile);
        gf_readDbase();
        lf_openParkAirport("ZZZZ");
        lf_buildGrid();
        reservedStandId.clear();
        learningAllowed = true;
        lf_setUser(lf_northOf(standOrigin, 3000), true);
        currentWeekTime = WeekTime{1, 20}.packed();
    }
    ~StandTest() override {
        reservedStandId.clear();
        learningAllowed = true;
        lf_setUser(LatLon{0, 0}, false);
        stands.clear();
        gf_publishStands();
    }
};

}  // namespace qdx::test
