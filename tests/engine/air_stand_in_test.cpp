// Landing against the simulator stand-in: the touchdown's spoilers event and the direct write of
// spoilers and thrust levers (definition 401) in the stand-in's trace, the zeros of the rollout,
// and the range requests every 20 ticks while the aircraft flares, every 100 after.
#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "air_fixture.h"
#include "stand_in_fixture.h"

namespace qdx::test {
namespace {

using nlohmann::json;

constexpr std::uint32_t lf_object = 150;

// The stand-in's ground at the park airport's elevation, and one aircraft of the scenario on
// short final that the engine's aircraft takes over.
json lf_landingScenario() {
    json s = gf_standInScenario("B738");
    s["terrain"]["elevationFt"] = parkElevationFt;
    s["objects"] = json::array({json{{"id", lf_object},
                                     {"title", "B738"},
                                     {"atcId", "KLM150"},
                                     {"lat", refPoint.lat},
                                     {"lon", refPoint.lon},
                                     {"aglFt", 12.0},
                                     {"headingDeg", 90.0},
                                     {"staticCgFt", 10.0}}});
    return s;
}

struct LandingCase {
    std::string type;
    bool fsltl;
    std::vector<double> touchdownWrite;  // empty: none
};

class AirStandInTest : public StandInTest, public ::testing::WithParamInterface<LandingCase> {
protected:
    AirStandInTest() : StandInTest(lf_landingScenario()) {
        gf_reserveTrafficContainers();
        currentParkAirport.code = "ZZZZ";
        currentParkAirport.lat = refPoint.lat;
        currentParkAirport.lon = refPoint.lon;
        currentParkAirport.alt = parkElevationFt;
    }

    std::vector<json> writes401() {
        std::vector<json> out;
        for (const auto& c : calls("SetDataOnSimObject")) {
            if (c["args"]["define"] == 401 && c["args"]["object"] == lf_object) out.push_back(c["args"]["values"]);
        }
        return out;
    }
    std::vector<std::int32_t> eventData(SimClientEvent e) {
        std::vector<std::int32_t> out;
        for (const auto& c : calls("TransmitClientEvent")) {
            if (c["args"]["event"] == gf_id(e) && c["args"]["object"] == lf_object) out.push_back(c["args"]["data"].get<std::int32_t>());
        }
        return out;
    }
    std::vector<int> rangeFrames() {
        std::vector<int> frames;
        for (const auto& c : calls("RequestDataOnSimObjectType")) {
            if (c["args"]["type"] == SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT) frames.push_back(c["frame"].get<int>());
        }
        return frames;
    }
};

TEST_P(AirStandInTest, TouchdownWritesSpoilersAndThrustAtOnce) {
    const LandingCase& k = GetParam();
    tickToMultipleOf(100);
    const std::int32_t t = tickCount.load();
    LiveAircraft& a = lf_flyingAt(k.type, {lf_sampleAt(lf_from(refPoint, 90.0, 0.3), parkElevationFt + 5.0, 130.0, t + 3000, 90.0, -150.0),
                                           lf_sampleAt(lf_from(refPoint, 90.0, 0.8), 0.0, 120.0, t + 6000, 90.0, 0.0)},
                                  lf_object);
    a.fsltl = k.fsltl;
    a.aiPos.altitude = parkElevationFt + 12.0;
    a.aiPos.heading = 90.0 * degToRad;
    a.aiPos.pitch = -0.06;
    a.cgHeight = 10.0;
    a.groundPitch = 0.01;
    a.agl = 12.0;
    a.onApproach = true;
    a.flareStage = 4;
    a.altStep = -0.025;
    a.latStep = (a.samples.front().lat - a.aiPos.latitude) / 3000.0;
    a.lonStep = (a.samples.front().lon - a.aiPos.longitude) / 3000.0;

    // Flaring: the range request every 20 ticks; the stand-in's report puts it on the ground.
    const std::size_t before = rangeFrames().size();
    for (int i = 0; i < 400 && !a.onGround; ++i) tickAndFrame();
    ASSERT_TRUE(a.onGround);
    ASSERT_TRUE(a.rollout);
    auto frames = rangeFrames();
    ASSERT_GE(frames.size(), before + 3);
    for (std::size_t i = before + 1; i < frames.size(); ++i) EXPECT_EQ(frames[i] - frames[i - 1], 20);

    tickAndFrame(2);
    const auto touchdown = writes401();
    if (k.touchdownWrite.empty()) {
        EXPECT_TRUE(touchdown.empty());
    } else {
        ASSERT_EQ(touchdown.size(), 1u);
        EXPECT_EQ(touchdown[0], json(k.touchdownWrite));
    }
    EXPECT_EQ(eventData(SimClientEvent::SPOILERS_SET), (std::vector<std::int32_t>{16383}));

    // Landed: every 100 ticks again.
    tickToMultipleOf(100);
    const std::size_t landed = rangeFrames().size();
    tickAndFrame(300);
    frames = rangeFrames();
    ASSERT_EQ(frames.size(), landed + 3);
    EXPECT_EQ(frames[landed + 1] - frames[landed], 100);

    // Slow on the runway: spoilers in and the levers back, written at once as well.
    a.samples.front().groundSpeed = 80.0;
    a.aiPos.heading = a.runwayHeading;
    (void)a.rolloutStep();
    tickAndFrame(2);
    const auto all = writes401();
    if (k.touchdownWrite.empty()) {
        EXPECT_TRUE(all.empty());
    } else {
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[1], json({0.0, 0.0, 0.0}));
    }
    EXPECT_EQ(eventData(SimClientEvent::SPOILERS_SET), (std::vector<std::int32_t>{16383, 0}));
}

INSTANTIATE_TEST_SUITE_P(Categories, AirStandInTest,
                         ::testing::Values(LandingCase{"B738", false, {100.0, 100.0, 100.0}},
                                           LandingCase{"B738", true, {100.0, -100.0, -100.0}},
                                           LandingCase{"B744", false, {100.0, 100.0, 100.0}},
                                           LandingCase{"C172", false, {}}));

}  // namespace
}  // namespace qdx::test
