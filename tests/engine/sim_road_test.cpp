// The engine against the link and the stand-in simulator, stepped a frame per tick. What reaches
// the simulator is read from its trace: the creation, the recognition by the range requests and their cadence,
// the static-CG request, the two light toggles, the activation, the positions and the removal.
#include <algorithm>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "simlink/user_aircraft.h"
#include "live_fixture.h"
#include "stand_in_fixture.h"

namespace qdx::test {
namespace {

using nlohmann::json;

class SimRoadTest : public StandInTest {
protected:
    explicit SimRoadTest(const json& scenario = gf_standInScenario("B738")) : StandInTest(scenario) {}

    std::vector<json> clientEvents(std::int32_t eventId) {
        std::vector<json> out;
        for (const auto& e : calls("TransmitClientEvent")) {
            if (e["args"]["event"] == eventId) out.push_back(e);
        }
        return out;
    }

    // The live aircraft the road tests follow: 200 kt east at 2000 ft, fed with 5 s of
    // RealTraffic time every 500 ticks.
    static RecordSpec eastbound() {
        RecordSpec spec;
        spec.lat = 52.32;
        spec.lon = 4.70;
        spec.altitude = 2000;
        return spec;
    }
    void feed() {
        if (tickCount.load() % 500 != 0) return;
        gf_feed({gf_record(flight_)});
        flight_.timestamp += 5.0;
        flight_.lon += 0.2777777777777778 / (60.0 * 0.6106494);
    }
    // Feeds, ticks and steps the simulator until `done`. `every`: how many ticks between two
    // looks; reading the simulator's whole trace at every tick makes a test quadratic, and
    // the conditions that read it do not go away again.
    void runUntil(const std::function<bool()>& done, int limit, int every = 1) {
        for (int i = 0; i < limit && (i % every != 0 || !done()); ++i) {
            feed();
            tickAndFrame();
        }
        ASSERT_TRUE(done());
    }

    RecordSpec flight_ = eastbound();
};

TEST_F(SimRoadTest, ALiveAircraftIsCreatedRecognisedActivatedMovedAndRemoved) {
    gf_setSnapshotBuffering(true);
    const std::uint32_t hex = flight_.hexId;

    tickToMultipleOf(500);
    runUntil([&] {
        const LiveAircraft* a = gf_findLiveByHexId(hex);
        return a != nullptr && a->state == LiveState::adding2sim;
    }, 4000);
    runUntil([&] { return liveCreateQueue.empty(); }, 60);
    tickAndFrame(2);
    const auto creates = calls("AICreateNonATCAircraft");
    ASSERT_EQ(creates.size(), 1u);
    const json create = creates.front()["args"];
    EXPECT_EQ(create["tail"], "KLM1234");
    EXPECT_EQ(create["title"], "B738");
    EXPECT_DOUBLE_EQ(create["lat"].get<double>(), 52.32);

    // The range requests recognise the new object; the engine asks for its centre of gravity.
    runUntil([&] { return gf_findLiveByHexId(hex) != nullptr && gf_findLiveByHexId(hex)->objectId != 0; }, 300);
    const std::uint32_t object = gf_findLiveByHexId(hex)->objectId;
    runUntil([&] { return gf_findLiveByHexId(hex)->cgHeight != 0.0; }, 50);
    EXPECT_DOUBLE_EQ(gf_findLiveByHexId(hex)->cgHeight, 7.0);
    const auto cg = calls("RequestDataOnSimObject");
    EXPECT_EQ(std::count_if(cg.begin(), cg.end(), [&](const json& c) {
                  return c["args"]["request"] == 102 && c["args"]["define"] == 405 && c["args"]["object"] == object;
              }),
              1);

    // Two light toggles half a second apart, then active with its lights and moving.
    runUntil([&] { return gf_findLiveByHexId(hex)->state == LiveState::active; }, settleTicks + 10);
    const auto toggles = clientEvents(static_cast<std::int32_t>(gf_id(SimClientEvent::ALL_LIGHTS_TOGGLE)));
    ASSERT_EQ(toggles.size(), 2u);
    EXPECT_EQ(toggles[0]["args"]["object"], object);
    EXPECT_EQ(toggles[1]["frame"].get<int>() - toggles[0]["frame"].get<int>(), 50);
    tickAndFrame(3);
    // The activation's light set, then the air step's set below 10000 ft on the first leg.
    const auto landingLights = clientEvents(static_cast<std::int32_t>(gf_id(SimClientEvent::LANDING_LIGHTS_SET)));
    ASSERT_EQ(landingLights.size(), 2u);
    EXPECT_EQ(landingLights[1]["args"]["data"], 1);
    EXPECT_EQ(clientEvents(static_cast<std::int32_t>(gf_id(SimClientEvent::ENGINE_AUTO_START))).size(), 1u);

    const auto world = [&] {
        const json w = sim_->world();
        for (const auto& o : w["objects"]) {
            if (o["id"] == object) return o;
        }
        return json();
    };
    ASSERT_FALSE(world().is_null());
    const double lonBefore = world()["lon"].get<double>();
    for (int i = 0; i < 600; ++i) {
        feed();
        tickAndFrame();
    }
    EXPECT_GT(world()["lon"].get<double>(), lonBefore + 0.003);
    EXPECT_NEAR(world()["lat"].get<double>(), 52.32, 1e-6);
    EXPECT_GE(calls("SetDataOnSimObject").size(), 500u);

    // No more records: the stream is extended for at most 64 s, then runs dry and the object
    // leaves the simulator.
    for (int i = 0; i < 12000 && gf_findLiveByHexId(hex) != nullptr; ++i) tickAndFrame();
    EXPECT_EQ(gf_findLiveByHexId(hex), nullptr);
    const auto removals = calls("AIRemoveObject");
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0]["args"]["object"], object);
    EXPECT_TRUE(world().is_null());
}

TEST_F(SimRoadTest, TheRangeRequestGoesOutEvery100TicksAndEvery20InAFlare) {
    auto rangeFrames = [&] {
        std::vector<int> frames;
        for (const auto& c : calls("RequestDataOnSimObjectType")) {
            if (c["args"]["type"] == SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT) frames.push_back(c["frame"].get<int>());
        }
        return frames;
    };
    tickToMultipleOf(100);
    const std::size_t before = rangeFrames().size();
    tickAndFrame(300);
    auto frames = rangeFrames();
    ASSERT_EQ(frames.size(), before + 3);
    EXPECT_EQ(frames[before + 1] - frames[before], 100);
    EXPECT_EQ(frames[before + 2] - frames[before + 1], 100);

    // A landing aircraft in its flare.
    LiveAircraft& flaring = lf_addActive(LiveSpec{}, refPoint, 300.0, 4242);
    flaring.onApproach = true;
    flaring.flareStage = 1;
    tickAndFrame(100);
    frames = rangeFrames();
    ASSERT_EQ(frames.size(), before + 8);
    EXPECT_EQ(frames[before + 4] - frames[before + 3], 20);

    // While the link is broken it does not go out, and nothing is raised.
    linkBroken = true;
    tickAndFrame(100);
    EXPECT_EQ(rangeFrames().size(), before + 8);
    EXPECT_FALSE(stopRequested());
}

TEST_F(SimRoadTest, TheEngineKeepsTheUserPositionOfEvery100Ticks) {
    tickToMultipleOf(100);
    tickAndFrame(101);
    EXPECT_NEAR(userPosition.latitude, 52.3086, 1e-9);
    EXPECT_NEAR(userPosition.longitude, 4.7639, 1e-9);
    EXPECT_NEAR(gf_simUserPosition().latitude, userPosition.latitude, 1e-12);
}

// The simulator takes longer to make an object than the link waits for it (30 s are 900 frames).
json lf_slowCreationScenario() {
    json s = gf_standInScenario("B738");
    s["ai"]["createDelayFrames"] = 1000;
    return s;
}

class SlowCreationRoadTest : public SimRoadTest {
protected:
    SlowCreationRoadTest() : SimRoadTest(lf_slowCreationScenario()) {}
};

TEST_F(SlowCreationRoadTest, AGivenUpCreationIsTriedAgainWithoutBlameAndLeavesOneObject) {
    gf_setSnapshotBuffering(true);
    const std::uint32_t hex = flight_.hexId;
    auto live = [hex] { return gf_findLiveByHexId(hex); };

    tickToMultipleOf(500);
    runUntil([&] { return live() != nullptr && live()->state == LiveState::adding2sim; }, 4000);
    runUntil([&] { return calls("AICreateNonATCAircraft").size() == 1; }, 100, 10);

    // Not confirmed within its lifetime: back to the buffer, its livery not blamed.
    const std::string line = "'B738' KLM1234 not created: not confirmed in time\n";
    runUntil([&] { return logText().find(line) != std::string::npos; }, 1000, 10);
    EXPECT_EQ(logText().find("could not be created"), std::string::npos);
    ASSERT_NE(live(), nullptr);

    // Created again; of the two objects that come, the aircraft takes one and the other goes.
    runUntil([&] { return calls("AICreateNonATCAircraft").size() == 2; }, 500, 10);
    runUntil([&] { return live()->objectId != 0 && !calls("AIRemoveObject").empty(); }, 2500, 25);
    sim_->step();
    ASSERT_TRUE(gf_simClientDispatch());
    std::vector<std::uint32_t> left;
    const json world = sim_->world();
    for (const auto& o : world["objects"]) {
        if (o["atcId"] == "KLM1234") left.push_back(o["id"].get<std::uint32_t>());
    }
    EXPECT_EQ(left, (std::vector<std::uint32_t>{live()->objectId}));
    EXPECT_EQ(calls("AIRemoveObject").size(), 1u);
}

}  // namespace
}  // namespace qdx::test
