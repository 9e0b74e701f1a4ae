// Sessions that end on a lost link: the simulator crashes or refuses a request, or the
// RealTraffic service forgets the session. Some of these end the program, the others
// restart the session after a countdown that the close button abandons.
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "session_fixture.h"

namespace qdx::test::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view lf_connected = "\"event\":\"connected\"";
constexpr std::string_view lf_login = "Authenticated at RT server";

TEST_F(SessionE2e, ASimulatorCrashEndsTheProgramOrRestartsTheSessionForTheNextSimulator) {
    start(R"([{"onCue": true, "action": "crash"}])");
    ASSERT_TRUE(waitForMainLoop()) << log();
    cue();
    ASSERT_TRUE(simulator->exitsWith(70, endLimit)) << "the scripted crash";
    // The dispatch that sees the connection gone ends the program; a request that fails
    // first restarts the session, which then waits for a simulator again.
    ASSERT_TRUE(waitFor([&] { return app->wait(0ms) || logCount("Waiting for Prepar3Dv5 ...") >= 2; }, sessionLimit))
        << log();
    const std::string first = log();
    if (countOf(first, "Exiting: SIM WAS CLOSED") == 1) {
        ASSERT_TRUE(app->exitsWith(0, endLimit)) << first;
        EXPECT_TRUE(inOrder(first, {"Traffic Reader connected", "SimConnect: connection lost",
                                    "Flight Simulator no longer connected, VLMR_P3D will stop ...",
                                    "Exiting: SIM WAS CLOSED"}));
        EXPECT_EQ(countOf(first, "Restarting after"), 0) << first;
        EXPECT_EQ(countOf(first, lf_login), 1) << first;
        return;
    }
    ASSERT_TRUE(inOrder(first, {"Traffic Reader connected", "Exiting: SIMCONNECT ERROR", "Restarting after 9 seconds",
                                "Waiting for Prepar3Dv5 ..."}));
    EXPECT_FALSE(app->wait(0ms)) << "the restarted session waits for the simulator";

    startSimulator("[]");
    ASSERT_TRUE(waitForMainLoop({.simulator = 2, .login = 2})) << log();
    app->signal(SIGTERM);
    ASSERT_TRUE(app->exitsWith(0, endLimit)) << log();
    const std::string text = log();
    EXPECT_TRUE(inOrder(text, {"Exiting: SIMCONNECT ERROR", "Restarting after 9 seconds", "Waiting for Prepar3Dv5 ...",
                               "Lockheed Martin Prepar3D v5 (5.4.9.27813) connected", lf_login,
                               "Traffic Reader connected", "Exiting: USER CLOSED SIM"}));
    EXPECT_EQ(countOf(text, lf_login), 2) << text;
    EXPECT_EQ(countOf(trace(2), lf_connected), 1);
}

// The same restart made certain: the simulator lives on, and one of its calls fails.
TEST_F(SessionE2e, AFailedSimulatorRequestRestartsTheSessionWithTheSameSimulator) {
    start(R"([{"onCue": true, "action": "failCall", "call": "RequestDataOnSimObjectType", "count": 1},
              {"onCue": true, "action": "quit"}])");
    ASSERT_TRUE(waitForMainLoop()) << log();
    cue();
    ASSERT_TRUE(waitForMainLoop({.connection = 2, .login = 2})) << log();
    cue();  // the simulator quits: that session ends the program
    ASSERT_TRUE(app->exitsWith(0, endLimit)) << log();
    EXPECT_TRUE(simulator->exitsWith(0, endLimit));
    const std::string text = log();
    EXPECT_TRUE(inOrder(text, {"Traffic Reader connected", "SimConnect request ac within range fails",
                               "Exiting: SIMCONNECT ERROR", "Restarting after 9 seconds", "Waiting for Prepar3Dv5 ...",
                               "Lockheed Martin Prepar3D v5 (5.4.9.27813) connected", lf_login,
                               "Traffic Reader connected", "Flight Simulator no longer connected, VLMR_P3D will stop ...",
                               "Exiting: SIM WAS CLOSED"}));
    EXPECT_EQ(countOf(text, lf_login), 2) << text;
    EXPECT_EQ(countOf(text, "Exiting: "), 2) << text;
    EXPECT_EQ(countOf(trace(), lf_connected), 2);
    EXPECT_EQ(countOf(rtLog(), "POST /v4/deauth -> status 200"), 2) << "each session logs out";
}

// The RealTraffic stand-in dies while the session runs and comes back on the same port,
// where it no longer knows the session's GUID.
class ReaderErrorE2e : public SessionE2e {
protected:
    void loseTheRtSession() {
        // With the catalogue of an earlier scan, a restart has no reason to scan liveries again.
        start(SessionSetup{.downloadServer = true, .liveryCatalogue = true, .scanLiveries = true});
        ASSERT_TRUE(waitForMainLoop()) << log();
        const int port = rtPort();
        rtservice->signal(SIGKILL);
        ASSERT_TRUE(rtservice->wait(endLimit));
        // A few request periods without the service: the readers fail and go on.
        std::this_thread::sleep_for(5s);
        ASSERT_FALSE(app->wait(0ms)) << log();
        startRtService(port);
    }
};

TEST_F(ReaderErrorE2e, RestartsTheSessionWhichLogsInAgainWithoutScansOrUpdateCheck) {
    loseTheRtSession();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForMainLoop({.connection = 2, .rt = 2})) << log();
    // The traffic reaches the simulator again: an aircraft is created for the second session.
    ASSERT_TRUE(waitFor(
        [&] {
            const std::string t = trace();
            const auto second = nthPosition(t, lf_connected, 2);
            return second != std::string::npos &&
                   t.find("\"call\":\"AICreateNonATCAircraft\"", second) != std::string::npos;
        },
        sessionLimit))
        << log();
    app->signal(SIGTERM);
    ASSERT_TRUE(app->exitsWith(0, endLimit)) << log();

    const std::string text = log();
    EXPECT_TRUE(inOrder(text, {lf_login, "Traffic Reader connected", "Couldn't connect to server",
                               "Reader has stopped with an error", "Exiting: READER ERROR",
                               "Restarting after 15 seconds", lf_login, "Traffic Reader connected",
                               "Exiting: USER CLOSED SIM"}));
    EXPECT_EQ(countOf(text, lf_login), 2) << text;
    // The service that came back refused the old GUID, then took the new login.
    const std::string back = rtLog(2);
    EXPECT_TRUE(inOrder(back, {"-> status 401", "POST /v4/deauth -> status 401", "POST /v4/auth -> status 200",
                               "(locationtraffic) -> status 200"}));
    EXPECT_EQ(countOf(back, "POST /v4/auth"), 1) << back;

    // The update check ran once, before the first session; the restart asked for no download.
    EXPECT_EQ(countOf(text, "p3d program version at web = 11.7.0"), 1) << text;
    EXPECT_TRUE(inOrder(text, {"p3d version up-to-date", "dbase version up-to-date", lf_login}));
    EXPECT_EQ(countOf(rtLog(1), "GET /downloads/versions.json"), 1) << rtLog(1);
    EXPECT_EQ(countOf(back, "/downloads/"), 0) << back;

    // The restarted session scans neither liveries nor airports, and the settings say so.
    const auto restart = text.find("Restarting after 15 seconds");
    ASSERT_NE(restart, std::string::npos);
    EXPECT_TRUE(inOrder(text.substr(0, restart), {"SCAN_LIVERIES=true", "SCAN_AIRPORTS=true"}));
    EXPECT_TRUE(inOrder(text.substr(restart), {"SCAN_LIVERIES=false", "SCAN_AIRPORTS=false"}));
    EXPECT_EQ(countOf(text, "rescan liveries"), 0) << text;
    const std::string params = readFile(config / "VLMR_P3D" / "parameters.xml");
    EXPECT_NE(params.find("name=\"SCAN_LIVERIES\" value=\"false\""), std::string::npos) << params;
    EXPECT_NE(params.find("name=\"SCAN_AIRPORTS\" value=\"false\""), std::string::npos) << params;
}

TEST_F(ReaderErrorE2e, ACloseDuringTheRestartCountdownEndsTheProgramWithoutASecondSession) {
    loseTheRtSession();
    ASSERT_FALSE(HasFatalFailure());
    // The log-out comes just before the countdown.
    ASSERT_TRUE(waitFor([&] { return countOf(rtLog(2), "POST /v4/deauth") > 0; }, sessionLimit)) << log();
    const auto closed = std::chrono::steady_clock::now();
    app->signal(SIGTERM);
    ASSERT_TRUE(app->exitsWith(0, endLimit)) << log();
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 8s) << "the 15 s countdown was sat out";
    const std::string text = log();
    EXPECT_TRUE(inOrder(text, {"Exiting: READER ERROR", "Restarting after 15 seconds"}));
    EXPECT_EQ(countOf(text, lf_login), 1) << text;
    EXPECT_EQ(countOf(text, "Exiting: "), 1) << text;
    EXPECT_EQ(countOf(trace(), lf_connected), 1);
    EXPECT_EQ(countOf(rtLog(2), "POST /v4/auth"), 0) << rtLog(2);
}

// A service that takes the login but never serves traffic: every traffic request gets the
// status the reader keeps for its own stop, so the reader ends without reporting anything and
// only the session's wait for it (15 s for data, then 10 s for the reader) notices.
TEST_F(SessionE2e, AReaderThatNeverReceivesRestartsTheSessionAfter15Seconds) {
    start(SessionSetup{.liveryCatalogue = true, .rtArgs = {"--answer", "/v4/traffic=9999"}});
    ASSERT_FALSE(HasFatalFailure());
    // The log-out comes just before the countdown (the service's lines are written at once).
    ASSERT_TRUE(waitFor([&] { return countOf(rtLog(), "POST /v4/deauth") > 0; }, sessionLimit)) << log();
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return countOf(rtLog(), "POST /v4/auth -> status 200") >= 2; }, sessionLimit)) << log();
    EXPECT_GE(std::chrono::steady_clock::now() - stopped, 12s) << "the restart did not wait its 15 seconds";
    ASSERT_FALSE(app->wait(0ms)) << log();
    app->signal(SIGTERM);
    ASSERT_TRUE(app->exitsWith(0, endLimit)) << log();

    const std::string text = log();
    EXPECT_TRUE(inOrder(text, {lf_login, "Traffic Reader connected", "No traffic in this region?",
                               "TrafficReader receiving timed out after 10 seconds?", "Exiting: READER ERROR",
                               "Restarting after 15 seconds", lf_login, "Exiting: USER CLOSED SIM"}));
    EXPECT_EQ(countOf(text, "TrafficReader receiving timed out after 10 seconds?"), 1) << text;
    EXPECT_EQ(countOf(text, "has stopped with an error"), 0) << "the reader itself reported nothing: " << text;
    EXPECT_EQ(countOf(text, "Exiting: "), 2) << text;
    // The first session logged out before the countdown; the second session asked for traffic again.
    const std::string rt = rtLog();
    EXPECT_TRUE(inOrder(rt, {"POST /v4/auth -> status 200", "(locationtraffic) -> status 9999 (standing)",
                             "POST /v4/deauth -> status 200", "POST /v4/auth -> status 200"}))
        << rt;
    EXPECT_EQ(countOf(trace(), lf_connected), 2);
}

}  // namespace
}  // namespace qdx::test::e2e
