// A session that meets the simulator while it starts: the flight does not run, then the
// flight is loaded, then it runs.
#include <chrono>
#include <functional>
#include <string>

#include <sys/wait.h>

#include "session_fixture.h"

namespace qdx::test::e2e {
namespace {

// The simulator's own start, cued so that the program is connected before the flight loads.
constexpr const char* kStartingSimulator = R"([{"at": 0, "action": "sim", "running": false},
    {"onCue": true, "action": "flightLoaded", "file": "Flights\\Start.fxml"},
    {"onCue": true, "action": "sim", "running": true}])";

TEST_F(SessionE2e, AFlightLoadedWhileTheSimulatorStartsEndsTheProgramAsANewFlight) {
    start(kStartingSimulator);
    ASSERT_TRUE(waitFor([&] { return traceHas("\"name\":\"FlightLoaded\""); }, sessionLimit)) << trace();
    ASSERT_TRUE(waitFor([&] { return traceHas("\"data\":0"); }, sessionLimit)) << "told the flight does not run";
    cue();
    ASSERT_TRUE(waitFor([&] { return traceHas("\"msg\":\"EVENT_FILENAME\""); }, sessionLimit));
    cue();
    const auto status = app->wait(endLimit);
    ASSERT_TRUE(status) << log();
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(inOrder(log(), {"Waiting for Prepar3Dv5 ...", "==> SimConnect: New file event", "Exiting: NEW FLIGHT",
                                "SimConnect closed ok"}));
    EXPECT_EQ(logCount("Waiting for Prepar3Dv5 ..."), 1) << "no restart";
    EXPECT_EQ(countOf(trace(), "\"event\":\"connected\""), 1) << "no second connection";
    EXPECT_FALSE(logHas("Authenticated at RT server")) << log();
}

}  // namespace
}  // namespace qdx::test::e2e
