// Sessions that end in a wait before the program closes: a new flight shows its message for
// a while, a system error until the window closes. The close button ends either wait.
#include <chrono>
#include <csignal>
#include <string>

#include "session_fixture.h"

namespace qdx::test::e2e {
namespace {

using namespace std::chrono_literals;

// The user jumps about 50 nm while the session runs: a new flight.
class NewFlightE2e : public SessionE2e {
protected:
    // Returns when the session has closed down to the new-flight wait (its log-out is the
    // last step before it).
    void teleportAndCloseDown() {
        start(R"([{"onCue": true, "action": "teleport", "lat": 53.0, "lon": 5.5}])");
        ASSERT_TRUE(waitForMainLoop()) << log();
        cue();
        ASSERT_TRUE(waitFor([&] { return countOf(rtLog(), "POST /v4/deauth") > 0; }, sessionLimit)) << log();
    }
    // One session, ended by the new flight; no restart.
    void expectOneSessionEndedByTheNewFlight() {
        const std::string text = log();
        EXPECT_TRUE(inOrder(text, {"Authenticated at RT server", "Traffic Reader connected", "Teleport",
                                   "Exiting: NEW FLIGHT", "SimConnect closed ok"}));
        EXPECT_EQ(countOf(text, "Authenticated at RT server"), 1) << text;
        EXPECT_EQ(countOf(text, "Exiting: "), 1) << text;
        EXPECT_EQ(countOf(text, "Restarting after"), 0) << text;
        EXPECT_EQ(countOf(trace(), "\"event\":\"connected\""), 1);
        EXPECT_EQ(countOf(rtLog(), "POST /v4/auth"), 1) << rtLog();
    }
};

TEST_F(NewFlightE2e, ATeleportEndsTheProgramAfterTheNewFlightWait) {
    teleportAndCloseDown();
    ASSERT_FALSE(HasFatalFailure());
    const auto closedDown = std::chrono::steady_clock::now();
    ASSERT_TRUE(app->exitsWith(0, endLimit)) << log();
    // Only a lower bound: a slow run lengthens it, nothing shortens it.
    EXPECT_GE(std::chrono::steady_clock::now() - closedDown, 8s) << "the new-flight message stays about 10 s";
    expectOneSessionEndedByTheNewFlight();
    EXPECT_TRUE(simulator->wait(0ms) == std::nullopt) << "the simulator runs on";
}

TEST_F(NewFlightE2e, ACloseDuringTheNewFlightWaitEndsTheProgramAtOnce) {
    teleportAndCloseDown();
    ASSERT_FALSE(HasFatalFailure());
    const auto closed = std::chrono::steady_clock::now();
    app->signal(SIGTERM);
    ASSERT_TRUE(app->exitsWith(0, endLimit)) << log();
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 8s) << "the 10 s wait was sat out";
    expectOneSessionEndedByTheNewFlight();
}

TEST_F(SessionE2e, OutsideItsFolderTheProgramShowsTheErrorUntilTheWindowCloses) {
    start(SessionSetup{.docsFolder = false});
    ASSERT_TRUE(waitFor([&] { return logHas("41: VLMR_P3D must be run from the VLMR_P3D folder!"); }, sessionLimit))
        << log();
    EXPECT_FALSE(app->wait(2s)) << "the error stays on show until the window closes";
    app->signal(SIGTERM);
    ASSERT_TRUE(app->exitsWith(0, endLimit)) << log();
    const std::string text = log();
    EXPECT_TRUE(inOrder(text, {"Error 41: VLMR_P3D must be run from the VLMR_P3D folder!", "Exiting: SYSTEM ERROR"}));
    EXPECT_EQ(countOf(text, "Exiting: "), 1) << text;
    EXPECT_EQ(countOf(text, "Waiting for Prepar3D"), 0) << "no session starts: " << text;
    EXPECT_EQ(countOf(trace(), "\"event\":\"connected\""), 0);
    EXPECT_EQ(countOf(rtLog(), "POST /"), 0) << rtLog();
}

}  // namespace
}  // namespace qdx::test::e2e
