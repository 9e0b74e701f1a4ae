// The SimConnect thread against the stand-in: connecting, following the user aircraft,
// the once-per-second heartbeat, creating, moving and removing an AI aircraft, and the
// endings (stop, quit, crash, user error). The link runs on its own thread on a manual
// clock; the test steps the simulator and plays the session and the engine.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/clock.h"
#include "link_fixture.h"

namespace qdx::test {
namespace {

using namespace std::chrono_literals;

class ThreadTest : public LinkTest {
protected:
    // The thread is stopped here because members are destroyed only after this body has run. A
    // failed ASSERT leaves a test early, and the link would otherwise run on while scopedClock_
    // and clock_ go away. In tests that stop the client themselves this is a second stop.
    ~ThreadTest() override { gf_stopSimClient(); }

    // Waits for the link's thread (real time, bounded), stepping the simulator when asked.
    template <class Pred>
    bool eventually(Pred pred, bool step = true) {
        // The limit is measured on the steady clock, since the link's own clock is a manual one
        // and may stand still.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            // The condition is tried before the step, so one that already holds costs no simulator
            // frame.
            if (pred()) return true;
            // sim_ is null until startSim, and some tests start the client before there is a
            // simulator.
            if (step && sim_) sim_->step();
            std::this_thread::sleep_for(1ms);
        }
        // One last look, as the condition may have come true during the final sleep.
        return pred();
    }

    // Returns the first event of the wanted kind. Events of other kinds, and further ones of the
    // same kind in that batch, are dropped, so a test must wait for events in the order in which
    // they come. eachRound runs before each look at the events.
    SimEvent waitForEvent(SimEventKind kind, const std::function<void()>& eachRound = {}) {
        SimEvent found{};
        bool got = false;
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // After a timeout the caller gets an empty SimEvent and has to check its fields.
        EXPECT_TRUE(eventually([&] {
            if (eachRound) eachRound();
            for (const auto& e : takeSimEvents())
                if (e.kind == kind && !got) {
                    found = e;
                    got = true;
                }
            return got;
        }));
        return found;
    }

    // Declared before scopedClock_, which refers to it, so that it is built first and destroyed
    // last.
    ManualClock clock_{1'700'000'000, false};
    ScopedClock scopedClock_{clock_};
};

TEST_F(ThreadTest, ConnectsFollowsTheUserCreatesMovesAndRemovesAnAircraft) {
    startSim(scenarioWithModels("scenario_b.json"));
    gf_startSimClient();
    ASSERT_TRUE(eventually([] { return !notYetConnected.load() && simRunning.load(); }));
    EXPECT_TRUE(gf_windowState().simConnected.load());

    // The session's wait for the simulator.
    gf_requestUserTitleAndModel();
    gf_requestUserOnGroundEverySecond();
    // The call asks for the position and returns what is known so far, which is no position until
    // the first reply has been handled. The loop therefore asks again in each round.
    ASSERT_TRUE(eventually([] { return !gf_requestUserPosition().position().isNoPosition(); }));
    ASSERT_TRUE(eventually([] { return gf_userHalfWingspan().has_value() && !gf_userTitle().empty(); }));
    EXPECT_EQ(gf_userTitle(), "Stand-in 737 Lufthansa");
    EXPECT_EQ(userObjectId.load(), 1u);

    // One heartbeat per simulated second.
    ASSERT_TRUE(eventually([] {
        // Declared inside the lambda because a failed exchange overwrites it with false. Kept
        // across rounds, it would then match the unset flag and report a heartbeat that never
        // came.
        bool expected = true;
        return oneSecondReport.compare_exchange_strong(expected, false);
    }));
    // Taking the flag resets it, so each pass needs a new report. The wait runs with step off: the
    // report has to come from the 31 frames just stepped and not from extra ones.
    for (int second = 0; second < 2; ++second) {
        for (int f = 0; f < 31; ++f) sim_->step();
        EXPECT_TRUE(eventually(
            [] {
                bool expected = true;
                return oneSecondReport.compare_exchange_strong(expected, false);
            },
            false));
    }
    EXPECT_TRUE(userOnGroundKnown.load());

    // Creation, recognition and release.
    gf_queueCreate({{50.04, 8.57, 0, 0, 0, 250, 1, 0}, "DLH4AB", "Airbus A320 Lufthansa", 0x3C4B5A});
    // The object list is asked for in rounds 5, 10, 15 and so on, not in each one. The radius is
    // 40 nautical miles in metres plus 10 km: 74,080 + 10,000 = 84,080.
    int rounds = 0;
    const SimEvent created = waitForEvent(SimEventKind::liveCreated, [&] {
        if (++rounds % 5 == 0) gf_requestObjectsInRange(40 * 1852 + 10000);
    });
    // The number given to gf_queueCreate comes back in arg and ties the request to the simulator's
    // object id. It also catches the empty event of a timeout before oid is used.
    ASSERT_EQ(created.arg, 0x3C4B5Au);
    const std::uint32_t oid = created.objectId;
    // The null test comes first, since there are no fields to read while the object is not in the
    // world.
    ASSERT_TRUE(eventually([&] {
        const json o = objectInWorld(oid);
        return !o.is_null() && !o["aiControlled"].get<bool>() && o["frozen"]["latLon"].get<bool>();
    }));

    // The engine's batches, one per tick, handed over with a try-lock.
    double lat = 50.04;
    // Each round moves the aircraft 0.00001 degrees north. From 50.04 it takes about 50 rounds to
    // pass 50.0405, so a single batch getting through is not enough.
    ASSERT_TRUE(eventually([&] {
        lat += 1e-5;
        gf_positionBatch().push_back({lat, 8.57, 0, 0, 0, 372, 0, 15, oid});
        // If the link holds the mutex, this round skips the swap instead of waiting, and the entry
        // stays in the batch for a later round.
        std::unique_lock lock(simConnectMutex, std::try_to_lock);
        if (lock.owns_lock()) gf_swapPositionBatchesLocked();
        const json o = objectInWorld(oid);
        return o["lat"].get<double>() > 50.0405;
    }));

    // Removal, confirmed by the simulator.
    gf_queueSimRemoval(oid);
    const SimEvent removed = waitForEvent(SimEventKind::objectRemoved);
    EXPECT_EQ(removed.objectId, oid);
    EXPECT_TRUE(objectInWorld(oid).is_null());

    gf_stopSimClient();
    EXPECT_FALSE(gf_simClientRunning());
    EXPECT_TRUE(logged("SimConnect closed ok"));
    EXPECT_FALSE(gf_windowState().simConnected.load());
    // A stop asked for by the program does not count as a lost simulator, so the hook stays
    // silent. Compare the quit and crash tests, where it is called once.
    EXPECT_EQ(hooks_.noLongerConnected.load(), 0);
    EXPECT_FALSE(stopRequested());
}

// The link sleeps on the connection between messages; whichever way the test's clock runs, a
// frame that comes to an idle link is handled, and a stop ends the sleep.
class IdleThreadTest : public ThreadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(IdleThreadTest, AnIdleLinkHandlesTheNextFrameAndStopsOnRequest) {
    // Set before the client starts, so the thread sees one clock mode for its whole life.
    clock_.setAutoAdvance(GetParam());
    startSim(scenarioWithModels("scenario_b.json"));
    gf_startSimClient();
    ASSERT_TRUE(eventually([] { return !notYetConnected.load() && simRunning.load(); }));
    // No frame comes unless the test steps the simulator: the queued event waits for one.
    gf_queueCabinLights(1, 1);
    // Exactly one frame is stepped, and the wait below steps no more. The link must wake for this
    // frame and send the queued event, or the test times out.
    sim_->step();
    ASSERT_TRUE(eventually([this] { return !calls("TransmitClientEvent").empty(); }, false));
    EXPECT_EQ(calls("TransmitClientEvent").back()["data"], 1);

    gf_stopSimClient();
    EXPECT_FALSE(gf_simClientRunning());
    EXPECT_TRUE(logged("SimConnect closed ok"));
    EXPECT_EQ(hooks_.noLongerConnected.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Clocks, IdleThreadTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("AutoAdvancing") : std::string("Manual");
                         });

TEST_F(ThreadTest, WaitsForTheSimulatorAndConnectsWhenItComes) {
    gf_startSimClient();
    ASSERT_TRUE(eventually([] { return logTextHas("Waiting for Prepar3Dv5 ..."); }, false));
    // Real time passes so that the link can retry. The count further down shows that the waiting
    // line is logged once and not per attempt.
    std::this_thread::sleep_for(20ms);  // many attempts meanwhile
    EXPECT_TRUE(notYetConnected.load());
    startSim(scenarioWithModels("scenario_b.json"));
    ASSERT_TRUE(eventually([] { return !notYetConnected.load(); }));
    EXPECT_EQ(loggedCount("Waiting for Prepar3Dv5 ..."), 1u);
    gf_stopSimClient();
}

TEST_F(ThreadTest, AStopRequestEndsTheThreadWhileItWaits) {
    gf_startSimClient();
    ASSERT_TRUE(eventually([] { return logTextHas("Waiting for Prepar3Dv5 ..."); }, false));
    gf_stopSimClient();
    EXPECT_FALSE(gf_simClientRunning());
    EXPECT_TRUE(notYetConnected.load());
}

TEST_F(ThreadTest, AQuittingSimulatorEndsTheSession) {
    startSim(scenarioWithModels("scenario_b.json"));
    gf_startSimClient();
    ASSERT_TRUE(eventually([] { return simRunning.load(); }));
    sim_->quit();
    // Stepping is off from here on: the link has to notice the quit without another frame.
    ASSERT_TRUE(eventually([&] { return hooks_.noLongerConnected.load() == 1; }, false));
    EXPECT_FALSE(simRunning.load());
    EXPECT_TRUE(linkBroken.load());
    // Waited for separately, because the window state may change a little after the hook was
    // called.
    ASSERT_TRUE(eventually([] { return !gf_windowState().simConnected.load(); }, false));
    gf_stopSimClient();
    // The later stop must not report the same ending a second time.
    EXPECT_EQ(hooks_.noLongerConnected.load(), 1);
}

TEST_F(ThreadTest, ACrashWhileTheFlightDoesNotRunEndsTheSessionToo) {
    json s = scenarioWithModels("scenario_b.json");
    // With the flight not running, simRunning cannot serve as the sign of a connection, so the
    // test waits for notYetConnected and simConnected instead.
    s["running"] = false;
    startSim(s);
    gf_startSimClient();
    ASSERT_TRUE(eventually([] { return !notYetConnected.load(); }));
    ASSERT_TRUE(eventually([] { return gf_windowState().simConnected.load(); }));
    sim_->crash();
    ASSERT_TRUE(eventually([&] { return hooks_.noLongerConnected.load() == 1; }, false));
    EXPECT_TRUE(logged("SimConnect: connection lost"));
    gf_stopSimClient();
}

TEST_F(ThreadTest, AUserErrorEndsTheThreadButNotTheSession) {
    json s = scenarioWithModels("scenario_b.json");
    s["simulator"]["name"] = "KittyHawk";
    startSim(s);
    gf_startSimClient();
    ASSERT_TRUE(eventually([this] { return !errorText().empty(); }));
    EXPECT_EQ(errorText(), "78: KittyHawk, (MSFS) not being P3D connects ... ?");
    ASSERT_TRUE(eventually([] { return logTextHas("SimConnect closed ok"); }, false));
    EXPECT_TRUE(linkBroken.load());
    EXPECT_FALSE(simRunning.load());
    EXPECT_FALSE(stopRequested());
    EXPECT_EQ(hooks_.noLongerConnected.load(), 0);
    {
        // The handle is read under the mutex that guards it, and the block gives the mutex back
        // before the stop below.
        std::lock_guard lock(simConnectMutex);
        EXPECT_EQ(gf_simHandleLocked(), nullptr);
    }
    gf_stopSimClient();
}

TEST_F(ThreadTest, TheResetJoinsTheThreadAndTheNextSessionConnectsAgain) {
    startSim(scenarioWithModels("scenario_b.json"));
    gf_startSimClient();
    ASSERT_TRUE(eventually([] { return !notYetConnected.load(); }));
    ASSERT_TRUE(eventually([] { return !gf_requestUserPosition().position().isNoPosition(); }));
    gf_resetSimLinkState();
    EXPECT_FALSE(gf_simClientRunning());
    EXPECT_TRUE(notYetConnected.load());
    // The reset puts the id back to 2, the value it has before the first position reply; that
    // reply sets it to 1.
    EXPECT_EQ(userObjectId.load(), 2u);
    EXPECT_TRUE(gf_simUserPosition().position().isNoPosition());
    gf_reserveSimQueues(5);
    gf_startSimClient();
    ASSERT_TRUE(eventually([] { return !notYetConnected.load(); }));
    EXPECT_EQ(loggedCount("Waiting for Prepar3Dv5 ..."), 2u);  // armed again for the new session
    gf_stopSimClient();
    // One closing line comes from the reset and one from the final stop.
    EXPECT_EQ(loggedCount("SimConnect closed ok"), 2u);
}

}  // namespace
}  // namespace qdx::test
