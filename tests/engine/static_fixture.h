#pragma once
// The static-parking harness: a park airport of eight stands on a known east-west line (two
// neighbour pairs 40 m apart at 25 m radii, one cargo stand, one helipad), wing spans in the
// database, a test clock at a chosen week time, scripted parked traffic, and helpers that make
// learned options, sightings and static aircraft.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/random.h"
#include "engine/park_seams.h"
#include "engine/static_placement.h"
#include "engine/static_positions.h"
#include "engine/static_search.h"
#include "stand_choice_fixture.h"

namespace qdx::test {

// Numbers 1..8 in this order; P1/P2 and P3/P4 are neighbour pairs 40 m apart.
inline const std::vector<StandSpec> parkStands = {
    {"A1", 0, 25, false, false, false},   {"A2", 100, 25, false, false, false},
    {"P1", 200, 25, false, false, false}, {"P2", 240, 25, false, false, false},
    {"P3", 400, 25, false, false, false}, {"P4", 440, 25, false, false, false},
    {"C1", 600, 40, true, false, false},  {"H1", 700, 12, false, false, true},
};

inline void lf_buildParkStands() {
    stands.clear();
    for (std::size_t i = 0; i < parkStands.size(); ++i) {
        const StandSpec& g = parkStands[i];
        Stand s(g.id, {}, lf_eastOf(standOrigin, g.eastMetres), 1.0, g.radiusMetres, g.cargo, g.ramp, g.heli);
        s.number = static_cast<std::uint32_t>(i + 1);
        stands.push_back(std::move(s));
    }
    auto pair = [](std::uint32_t a, std::uint32_t b) {
        stands[a - 1].neighbours.push_back(b);
        stands[b - 1].neighbours.push_back(a);
    };
    pair(3, 4);
    pair(5, 6);
    gf_publishStands();
}

// Seconds since 1970 one minute into the slot of the weekday (2024-01-01 was a Monday).
inline std::int64_t lf_secondsAt(WeekTime t, std::int64_t weeksLater = 0) {
    return 1704067200 + weeksLater * 7 * 86400 + (t.weekday - 1) * 86400 + t.slot * 1800 + 60;
}

// A learned option of the stand (numbered by its place), seen on the weekday in the slots.
inline StandOption& lf_addOption(const std::string& stand, const std::string& airline, const std::string& type,
                                 const std::string& callsign, std::int32_t day, std::vector<std::int32_t> slots,
                                 bool real = true, const std::string& coupled = "", const std::string& reg = "") {
    Stand& s = lf_standNamed(stand);
    StandOption o;
    o.airline = airline;
    o.type = type;
    o.callsign = callsign;
    o.coupledCallsign = coupled;
    o.registration = reg.empty() ? "R-" + callsign : reg;
    for (const std::int32_t slot : slots) o.hours |= HourSet{1} << slot;
    o.day = day;
    o.real = real ? 1u : 0u;
    s.options.push_back(o);
    s.options.back().seq = static_cast<std::int32_t>(s.options.size());
    return s.options.back();
}

// One sighting of RealTraffic's parked traffic at the point, `age` half-hours ago.
inline ParkedTrafficRecord lf_sighting(std::uint32_t hexId, const std::string& callsign, const std::string& type,
                                       const LatLon& at, std::int32_t age, const std::string& airline = "KLM",
                                       const std::string& reg = "") {
    ParkedTrafficRecord r;
    r.ident.airline = airline;
    r.ident.type = type;
    r.ident.callsign = callsign;
    r.ident.registration = reg;
    r.lat = at.lat;
    r.lon = at.lon;
    r.hexId = hexId;
    r.halfHour = age;
    r.stand = "?";
    return r;
}

// A static aircraft at the stand with its source and shown callsign.
inline SimAircraft& lf_staticOn(const std::string& stand, const std::string& shown, std::uint32_t id, LiveState state,
                                const std::string& type, std::int32_t source, WeekTime parkedAt = {1, 0}) {
    SimAircraft& s = lf_staticAt(lf_standNamed(stand), shown, id, state, type);
    s.ident.callsign = shown;
    s.source = source;
    s.parkedAt = parkedAt;
    return s;
}

class StaticParkTest : public StandTest {
protected:
    StaticParkTest() {
        lf_buildParkStands();
        setNow({1, 20});
        auto& s = gf_settings();
        s.MAX_PARK_SEL.setValue(500);
        s.parking_percentage.setValue(100);
        s.CUSTOM_PARKING_PERCENTAGE.setValue(-1);
        s.RT_PARKTRAFFIC_ONLY.setValue(false);
        s.WEEK.setValue(false);
        s.PARK_SOFT.setValue(false);
        s.MAX_FIT.setValue(47);
        s.HELICOPTERS.setValue(true);
        gf_threadRandomEngine().seed(20240101);
        gf_setParkedTrafficSource([this](std::vector<ParkedTrafficRecord>& out) {
            ++parkedRequests;
            out = parked;
            return parkedAnswer;
        });
        ParkHostHooks hooks;
        hooks.disablePark = [this] { ++disabled; };
        hooks.enablePark = [this] { ++enabled; };
        gf_setParkHostHooks(std::move(hooks));
        recentLiveCallsigns.clear();
        recentLiveHexIds.clear();
    }
    ~StaticParkTest() override {
        gf_setParkedTrafficSource({});
        gf_setParkHostHooks({});
        recentLiveCallsigns.clear();
        recentLiveHexIds.clear();
        parkedTrafficList.clear();
    }

    // The clock and the engine's copy of the week time at t.
    void setNow(WeekTime t, std::int64_t weeksLater = 0) {
        clock.setSystemSeconds(lf_secondsAt(t, weeksLater));
        currentWeekTime = t.packed();
    }

    ManualClock clock{lf_secondsAt({1, 20})};
    ScopedClock scoped{clock};
    std::vector<ParkedTrafficRecord> parked;
    bool parkedAnswer = true;
    int parkedRequests = 0;
    int disabled = 0;
    int enabled = 0;
};

}  // namespace qdx::test
