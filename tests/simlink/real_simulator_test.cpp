// The link against the stand-in playing a real simulator: a paused flight (no Frame events,
// so no flush) and creations confirmed late or only after a range request.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include <fmt/format.h>

#include "core/clock.h"
#include "link_fixture.h"
#include "simlink/link_internal.h"

namespace qdx::test {
namespace {

constexpr std::uint32_t kRadius = 40 * 1852 + 10000;
const SIMCONNECT_DATA_INITPOSITION kOnGround{50.04, 8.57, 0, 0, 0, 250, 1, 0};
constexpr std::string_view kA320 = "Airbus A320 Lufthansa";

class RealSimulatorTest : public LinkTest {
protected:
    void start(const json& scenario) {
        startSim(scenario);
        connect();
        knowUser();
        takeSimEvents();
    }

    // A scenario whose flight the test pauses and resumes with cues.
    static json pausable() {
        json s = scenarioWithModels("scenario_b.json");
        s["events"] = json::array({{{"onCue", true}, {"action", "pause"}}, {{"onCue", true}, {"action", "pause"}, {"paused", false}}});
        return s;
    }

    static std::size_t countCalls(const std::vector<json>& calls, const std::string& name) {
        std::size_t n = 0;
        for (const auto& c : calls) n += c["call"] == name;
        return n;
    }

    // Asks for the aircraft in range every `every` frames until every identifier of `ids`
    // was recognised or `limit` frames have passed; the recognition events by identifier.
    std::map<std::uint32_t, SimEvent> recognise(const std::set<std::uint32_t>& ids, int every, int limit) {
        std::map<std::uint32_t, SimEvent> found;
        for (int f = 0; f < limit && found.size() < ids.size(); ++f) {
            if (f % every == 0) gf_requestObjectsInRange(kRadius);
            EXPECT_TRUE(frames());
            for (const auto& e : takeSimEvents()) {
                if ((e.kind == SimEventKind::liveCreated || e.kind == SimEventKind::staticCreated) && ids.count(e.arg))
                    found[e.arg] = e;
                EXPECT_NE(e.kind, SimEventKind::createFailed) << e.arg;
            }
        }
        return found;
    }

    SimEvent createAndRecognise(const std::string& callsign, std::uint32_t id) {
        gf_queueCreate({kOnGround, callsign, kA320, id, false});
        const auto found = recognise({id}, 4, 40);
        if (!found.count(id)) {
            ADD_FAILURE() << "not recognised: " << callsign;
            return {};
        }
        return found.at(id);
    }
};

TEST_F(RealSimulatorTest, WhilePausedNothingIsSentAndTheResumeSendsOnceWhatWaited) {
    start(pausable());
    const SimEvent a = createAndRecognise("DLH1", 0x3C0011);
    ASSERT_TRUE(frames(2));  // the freezes go out

    ASSERT_TRUE(sim_->cue());  // paused
    ASSERT_TRUE(frames(30));
    EXPECT_TRUE(simRunning.load()) << "a paused flight still runs";
    const std::size_t before = inCalls();
    // What the engine queues meanwhile: three ticks' batches, a light, a creation.
    for (int tick = 0; tick < 3; ++tick) {
        gf_positionBatch().push_back({50.1 + tick * 0.01, 8.6, 0, 0, 1.5, 1200, 0, 140, a.objectId});
        std::lock_guard lock(simConnectMutex);
        gf_swapPositionBatchesLocked();
    }
    gf_queueClientEvent({a.objectId, static_cast<std::int32_t>(gf_id(SimClientEvent::NAV_LIGHTS_SET)), 1});
    gf_queueCreate({kOnGround, "DLH2", kA320, 0x3C0012, false});
    ASSERT_TRUE(frames(90));  // three seconds of PauseFrame events only
    EXPECT_EQ(inCalls(), before) << "no Frame event, no flush";

    ASSERT_TRUE(sim_->cue());  // resumed
    ASSERT_TRUE(frames());
    const auto first = callsSince(before);
    EXPECT_EQ(countCalls(first, "SetDataOnSimObject"), 1u) << "only the last batch";
    EXPECT_EQ(countCalls(first, "TransmitClientEvent"), 1u);
    EXPECT_EQ(countCalls(first, "AICreateNonATCAircraft"), 1u);
    const std::size_t afterFirst = inCalls();
    ASSERT_TRUE(frames(10));
    EXPECT_EQ(countCalls(callsSince(afterFirst), "SetDataOnSimObject"), 0u) << "nothing sent twice";
    EXPECT_EQ(countCalls(callsSince(afterFirst), "AICreateNonATCAircraft"), 0u);
    const json o = objectInWorld(a.objectId);
    EXPECT_NEAR(o["lat"].get<double>(), 50.12, 1e-9);

    // The creation queued in the pause is carried out.
    EXPECT_EQ(recognise({0x3C0012}, 4, 40).size(), 1u);
}

TEST_F(RealSimulatorTest, APendingCreationIsKeptThroughAShortPause) {
    start(pausable());
    gf_queueCreate({kOnGround, "DLH3", kA320, 0x3C0013, false});
    ASSERT_TRUE(frames());  // sent; the simulator confirms it after two unpaused frames
    ASSERT_TRUE(sim_->cue());
    ASSERT_TRUE(frames(60));
    {
        std::lock_guard lock(simConnectMutex);
        EXPECT_EQ(gf_linkQueues().pendingCreates.size(), 1u);
    }
    ASSERT_TRUE(sim_->cue());
    EXPECT_EQ(recognise({0x3C0013}, 4, 40).size(), 1u);
}

// The give-up counts the flight's time, not the wall clock: a pause longer than the lifetime
// gives up nothing.
TEST_F(RealSimulatorTest, APendingCreationOutlivesAPauseLongerThanItsLifetime) {
    ManualClock clock(1'700'000'000, false);
    ScopedClock scoped(clock);
    start(pausable());
    gf_queueCreate({kOnGround, "DLH4", kA320, 0x3C0014, false});
    ASSERT_TRUE(frames());
    ASSERT_TRUE(sim_->cue());
    ASSERT_TRUE(frames(30));
    clock.advance(pendingCreateLifetime + std::chrono::seconds(60));  // a long coffee break
    ASSERT_TRUE(frames(30));
    ASSERT_TRUE(sim_->cue());
    EXPECT_EQ(recognise({0x3C0014}, 4, 40).size(), 1u);
    EXPECT_TRUE(ofKind(takeSimEvents(), SimEventKind::createFailed).empty());
}

TEST_F(RealSimulatorTest, CreationsConfirmedLateOrAfterTheNextRangeRequestAreAllRecognised) {
    json s = scenarioWithModels("scenario_b.json");
    s["ai"]["createDelayFrames"] = {2, 90};
    s["ai"]["addedAfterRangeRequest"] = 0.5;
    s["ai"]["createSeed"] = 11;
    start(s);
    std::set<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < 8; ++i) {
        const std::uint32_t id = 0x3C0100 + i;
        ids.insert(id);
        gf_queueCreate({kOnGround, fmt::format("DLH{}", 100 + i), kA320, id, false});
        ASSERT_TRUE(frames(1 + i % 3));
    }
    // The engine asks for the aircraft in range about once a second.
    const auto found = recognise(ids, 30, 900);
    EXPECT_EQ(found.size(), ids.size());
    std::set<std::uint32_t> objects;
    for (const auto& [id, e] : found) objects.insert(e.objectId);
    EXPECT_EQ(objects.size(), ids.size()) << "one object each";
    EXPECT_FALSE(logText().find("just spawned, but not by VLMR_P3D") != std::string::npos) << logText();
    std::lock_guard lock(simConnectMutex);
    EXPECT_TRUE(gf_linkQueues().pendingCreates.empty());
}

TEST_F(RealSimulatorTest, ACreationHeldForTheRangeRequestIsNotMistakenForAnotherProgramsObject) {
    json s = scenarioWithModels("scenario_b.json");
    s["ai"]["addedAfterRangeRequest"] = 1.0;
    start(s);
    gf_queueCreate({kOnGround, "DLH5", kA320, 0x3C0015, false});
    ASSERT_TRUE(frames(10));
    gf_requestObjectsInRange(kRadius);  // the answer comes without it; the object after it
    ASSERT_TRUE(frames());
    EXPECT_TRUE(ofKind(takeSimEvents(), SimEventKind::liveCreated).empty());
    EXPECT_EQ(recognise({0x3C0015}, 30, 60).size(), 1u);
    EXPECT_FALSE(logText().find("just spawned, but not by VLMR_P3D") != std::string::npos);
}

}  // namespace
}  // namespace qdx::test
