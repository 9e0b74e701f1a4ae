// One whole flight against the simulator stand-in: a live aircraft from its take-off roll through
// rotation, climb, cruise, the approach at "ZZZZ", the flare, touchdown, rollout and the turn-off,
// its samples handed in as the traffic reader would, 30 s ahead. The phases in their order, the
// client events and the direct writes of definition 401 in the stand-in's trace in their order,
// and the attitude within the category's limits at every tick.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "air_fixture.h"
#include "simlink/sim_commands.h"
#include "stand_in_fixture.h"

namespace qdx::test {
namespace {

using nlohmann::json;

constexpr std::uint32_t lf_object = 150;
constexpr double lf_runwayStartNm = 14.0;  // west of the park airport

json lf_flightScenario(const LatLon& start) {
    json s = gf_standInScenario("B738");
    s["terrain"]["elevationFt"] = parkElevationFt;
    s["objects"] = json::array({json{{"id", lf_object},
                                     {"title", "B738"},
                                     {"atcId", "KLM150"},
                                     {"lat", start.lat},
                                     {"lon", start.lon},
                                     {"aglFt", 10.0},
                                     {"headingDeg", 90.0},
                                     {"staticCgFt", 10.0}}});
    return s;
}

// The flight's samples every 5 s: the roll east, lift-off at 150 kt, a climb at 1500 ft/min to
// 2400 ft above the field, level until 9 nm out, a descent at 800 ft/min to the runway, the
// rollout slowing down, and the turn-off to the south.
std::vector<PosSample> lf_flight(const LatLon& start, std::int32_t firstTick) {
    std::vector<PosSample> out;
    double along = 0.0;  // nm east of the start
    double height = 0.0;
    double speed = 10.0;
    std::int32_t t = firstTick;
    enum { roll, climb, level, descent, rollout } stage = roll;
    auto push = [&](const LatLon& p, double alt, double gs, double rate, double track) {
        PosSample s = lf_sampleAt(p, alt, gs, t, track, rate);
        out.push_back(s);
        t += 500;
    };
    for (int i = 0; i < 400; ++i) {
        double rate = 0.0;
        switch (stage) {
            case roll:
                speed = std::min(160.0, speed + 25.0);
                if (speed >= 150.0) stage = climb;
                break;
            case climb:
                speed = 180.0;
                rate = 1500.0;
                height += 125.0;
                if (height >= 2400.0) {
                    height = 2400.0;
                    stage = level;
                }
                break;
            case level:
                if (lf_runwayStartNm - along <= 9.0) stage = descent;
                break;
            case descent:
                speed = 150.0;
                rate = -800.0;
                height -= 800.0 / 12.0;
                if (height <= 0.0) {
                    height = 0.0;
                    stage = rollout;
                }
                break;
            case rollout: speed = std::max(20.0, speed - 15.0); break;
        }
        along += speed * 5.0 / 3600.0;
        const double alt = height > 0.0 ? parkElevationFt + height : 0.0;
        push(lf_from(start, 90.0, along), alt, speed, rate, 90.0);
        if (stage == rollout && speed <= 20.0) break;
    }
    // The turn-off: south, slowly.
    const LatLon last{out.back().lat, out.back().lon};
    for (int i = 1; i <= 6; ++i) push(lf_from(last, 180.0, 0.02 * i), 0.0, 15.0, 0.0, 180.0);
    return out;
}

class AirFlightTest : public StandInTest {
protected:
    AirFlightTest() : StandInTest(lf_flightScenario(lf_from(refPoint, 270.0, lf_runwayStartNm))) {
        gf_reserveTrafficContainers();
        currentParkAirport.code = "ZZZZ";
        currentParkAirport.lat = refPoint.lat;
        currentParkAirport.lon = refPoint.lon;
        currentParkAirport.alt = parkElevationFt;
        engineQnh = 1013;
    }
};

TEST_F(AirFlightTest, FromTheTakeOffRollToTheTurnOff) {
    const LatLon start = lf_from(refPoint, 270.0, lf_runwayStartNm);
    tickToMultipleOf(100);
    const std::int32_t t0 = tickCount.load();
    std::vector<PosSample> flight = lf_flight(start, t0 + 100);
    PosSample atStand = lf_sampleAt(start, 0.0, 0.0, t0 + 1);
    LiveAircraft& a = lf_flyingAt("B738", {atStand}, lf_object, true);
    a.aiPos.heading = 90.0 * degToRad;
    a.cgHeight = 10.0;
    a.groundPitch = 0.01;
    a.aiPos.pitch = a.groundPitch;
    a.aiPos.altitude = parkElevationFt + a.cgHeight;
    a.agl = 0.0;
    gf_takeControlOfAi(lf_object);

    const AirLimits& limits = gf_airLimits(a.category);
    const double climbStep = std::fabs((a.climbPitch - a.rotationPitch) / a.climbTicks);
    std::vector<FlightPhase> phases{a.phase};
    std::size_t fed = 0;
    bool turnedOff = false;
    bool wasApproach = false;
    bool touched = false;
    const std::int32_t end = flight.back().ticks + 3000;
    for (std::int32_t i = 0; tickCount.load() < end && !turnedOff; ++i) {
        // The reader hands each sample in 30 s before it is due.
        while (fed < flight.size() && flight[fed].ticks - 3000 <= tickCount.load()) a.decodeExisting(flight[fed++]);
        tickAndFrame();
        ASSERT_EQ(a.state, LiveState::active) << "tick " << i;
        if (a.phase != phases.back()) phases.push_back(a.phase);
        wasApproach = wasApproach || a.onApproach;
        touched = touched || a.rollout;
        turnedOff = touched && !a.rollout;
        ASSERT_TRUE(lf_allFinite(a.aiPos)) << "tick " << i;
        ASSERT_LE(std::fabs(a.aiPos.bank), limits.maxBank + 1e-9) << "tick " << i;
        ASSERT_GE(a.aiPos.pitch, a.climbPitch - climbStep - 1e-9) << "tick " << i;
        ASSERT_LE(a.aiPos.pitch, std::max(a.groundPitch, gf_pitchForVerticalRate(-3000.0)) + 1e-9) << "tick " << i;
    }
    EXPECT_TRUE(wasApproach);
    EXPECT_TRUE(turnedOff);
    EXPECT_EQ(phases, (std::vector<FlightPhase>{FlightPhase::taxi, FlightPhase::take_off, FlightPhase::flying,
                                                FlightPhase::taxi}));
    EXPECT_TRUE(a.landedHere);

    // What reached the simulator, in order: the client events by name and data, and the writes of
    // definition 401, each with the frame it came in.
    struct Sent {
        int frame;
        std::string what;
    };
    std::vector<Sent> sent;
    for (const auto& c : calls("TransmitClientEvent")) {
        if (c["args"]["object"] != lf_object || c["args"]["name"].is_null()) continue;
        sent.push_back({c["frame"].get<int>(), fmt::format("{} {}", c["args"]["name"].get<std::string>(),
                                                           c["args"]["data"].get<std::int64_t>())});
    }
    for (const auto& c : calls("SetDataOnSimObject")) {
        if (c["args"]["define"] != 401 || c["args"]["object"] != lf_object) continue;
        const json& v = c["args"]["values"];
        sent.push_back({c["frame"].get<int>(), fmt::format("401 {} {} {}", v[0].get<double>(), v[1].get<double>(),
                                                           v[2].get<double>())});
    }
    std::stable_sort(sent.begin(), sent.end(), [](const Sent& x, const Sent& y) { return x.frame < y.frame; });
    // The milestones of the flight, each after the one before.
    const std::vector<std::string> milestones{
        "SPOILERS_SET 0",        // the take-off roll
        "FLAPS_SET 3072",        //   flaps 1
        "THROTTLE_SET 16383",    //   full throttle on the runway
        "GEAR_SET 0",            // 300 ticks after lift-off
        "THROTTLE_SET 11468",    // established in the climb
        "THROTTLE_SET 4914",     // the approach: throttle step 1,
        "FLAPS_SET 16383",       //   flaps 3,
        "GEAR_SET 1",            //   gear down
        "THROTTLE_SET 0",        // the flare's third stage
        "401 100 100 100",       // touchdown: spoilers and reversers written at once, a frame
        "SPOILERS_SET 16383",    //   before the queued spoilers event
        "401 0 0 0",             // slow on the runway
        "SPOILERS_SET 0",
        "FLAPS_SET 0",           // turned off the runway
        "TAXI_LIGHTS_SET 1",
    };
    std::size_t at = 0;
    for (const std::string& m : milestones) {
        const auto it = std::find_if(sent.begin() + static_cast<std::ptrdiff_t>(at), sent.end(),
                                     [&](const Sent& s) { return s.what == m; });
        ASSERT_NE(it, sent.end()) << "missing after the one before: " << m;
        at = static_cast<std::size_t>(it - sent.begin()) + 1;
    }
    // The reversers once only, at the touchdown.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const Sent& s) { return s.what == "401 100 100 100"; }), 1);
}

}  // namespace
}  // namespace qdx::test
