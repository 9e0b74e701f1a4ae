// Sessions from start-up to their plain ends: the simulator quits, or the window closes.
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <sys/wait.h>

#include "session_fixture.h"

namespace qdx::test::e2e {
namespace {

TEST_F(SessionE2e, StartsUpReachesTheMainLoopAndEndsWhenTheSimulatorQuits) {
    // No signal is sent in this test: the quit event alone has to end the program.
    start(R"([{"at": 12, "action": "quit"}])");
    const auto status = app->wait(std::chrono::seconds(60));
    // Empty when the time ran out with the program still running; otherwise the raw wait status,
    // hence the W macros.
    ASSERT_TRUE(status) << log();
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const auto text = log();
    for (const char* line : {"Authenticated at RT server", "Weather Reader connected", "Traffic Reader connected",
                             "Flight Simulator no longer connected, VLMR_P3D will stop ...", "Exiting: SIM WAS CLOSED"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_LT(text.find("Traffic Reader connected"), text.find("Exiting: SIM WAS CLOSED"));
    const auto trace = readFile(dir / "trace.jsonl");
    EXPECT_NE(trace.find("\"call\":\"RequestDataOnSimObject\""), std::string::npos) << "the heartbeat request";
    EXPECT_NE(trace.find("\"call\":\"AddToDataDefinition\""), std::string::npos);
    // The per-session settings are cleared after the session.
    const auto params = readFile(config / "VLMR_P3D" / "parameters.xml");
    // The settings file the fixture writes has no DESTINATION entry, so finding it with an empty
    // value shows that the program wrote the file again.
    EXPECT_NE(params.find("name=\"DESTINATION\" value=\"\""), std::string::npos);
}

TEST_F(SessionE2e, ACloseSignalWhileTheSessionRunsEndsTheProgram) {
    start("[]");
    // The heartbeat request shows that the connection is up; the pause after it lets the session
    // get going before the signal comes.
    ASSERT_TRUE(waitFor([&] { return traceHas("\"call\":\"RequestDataOnSimObject\""); }, std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    app->signal(SIGTERM);
    const auto status = app->wait(std::chrono::seconds(30));
    ASSERT_TRUE(status) << log();
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(logHas("Exiting: USER CLOSED SIM")) << log();
}

TEST_F(SessionE2e, ACloseSignalWhileWaitingForTheSimulatorEndsTheWait) {
    // From time 0 the simulator counts as not running, though it still accepts the connection,
    // which keeps the program waiting.
    start(R"([{"at": 0, "action": "sim", "running": false}])");
    ASSERT_TRUE(waitFor([&] { return traceHas("\"event\":\"connected\""); }, std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    app->signal(SIGTERM);
    const auto status = app->wait(std::chrono::seconds(10));
    ASSERT_TRUE(status) << log();
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_TRUE(logHas("Exiting: USER CLOSED SIM")) << log();
    // Checked after the exit, when no later line can still be added to the log.
    EXPECT_FALSE(logHas("Authenticated at RT server")) << "the flight never ran";
}

}  // namespace
}  // namespace qdx::test::e2e
