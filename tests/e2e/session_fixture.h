#pragma once
// Whole sessions against the simulator and RealTraffic stand-ins, each a process started by
// the test in a folder of its own, with the program laid out as a program folder there.
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/test_support.h"

namespace qdx::test::e2e {

// A child process in a folder of its own, with the environment the test gives it only.
using Process = ChildProcess;

// Polls `done` every 20 ms (the files it reads are written by other processes) until it is
// true or `limit` has passed.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return test::waitFor(done, limit, std::chrono::milliseconds(20));
}

// How often `part` occurs in `text`.
int countOf(std::string_view text, std::string_view part);
// Where the n-th (1-based) `part` starts in `text`, npos when there are fewer.
std::size_t nthPosition(std::string_view text, std::string_view part, int n);
// Every line of `lines` occurs in `text`, each after the one before it.
::testing::AssertionResult inOrder(std::string_view text, std::initializer_list<std::string_view> lines);

// The program's standard output goes to dir/app.out.
struct SessionSetup {
    std::string events = "[]";  // the first simulator's scenario events
    bool docsFolder = true;     // without it the program refuses to run
    bool downloadServer = false;  // the RealTraffic stand-in also serves the update check
    bool liveryCatalogue = true;   // the folder has the catalogue of an earlier livery scan
    bool scanLiveries = false;     // SCAN_LIVERIES stored as on, and lfolder0 a small livery folder
    std::string display;           // the program's DISPLAY (empty: it runs headless)
    std::vector<std::string> rtArgs;  // more arguments for the RealTraffic stand-in
    std::string user;              // the scenario's "user" object (empty: parked at Amsterdam)
    // Aircraft on the ground that the RealTraffic stand-in reports beside its generated traffic
    // (its --ground list, JSON). Ground traffic is only taken around a park airport: with them
    // Amsterdam gets a stand file, which the airports scan (then off) would remove.
    std::string groundAircraft;
};

// Generous limits: the suite also runs under the sanitizers, several times slower.
inline constexpr std::chrono::seconds sessionLimit{120};
inline constexpr std::chrono::seconds endLimit{60};

// A program folder, the settings, the licence and the SimConnect.cfg; the stand-ins started.
class SessionE2e : public ::testing::Test {
protected:
    void start(const std::string& events) { start(SessionSetup{.events = events}); }
    void start(const SessionSetup& setup);
    // Everything start does but starting the program: for a test that runs it in its own
    // process, with `config` as its configuration folder and dir/runtime as its runtime folder.
    void prepare(const SessionSetup& setup);

    // Another simulator on the session's socket (after the one before it has ended); the
    // n-th writes trace(n).
    void startSimulator(const std::string& events);
    // The RealTraffic stand-in, on a free port or on `port` (the one a stopped service had).
    void startRtService(std::optional<int> port = std::nullopt);
    // The simulator plays its next cued event.
    void cue() const;
    int rtPort() const { return rtPort_; }

    std::string log() const;
    int logCount(std::string_view line) const { return countOf(log(), line); }
    bool logHas(std::string_view text) const { return logCount(text) > 0; }
    // The simulator's trace is written at once; the log only by the session's own steps.
    std::string trace(int n = 1) const;
    bool traceHas(std::string_view text, int n = 1) const { return countOf(trace(n), text) > 0; }
    // The n-th RealTraffic stand-in's line per request ("POST /v4/auth -> status 200").
    std::string rtLog(int n = 1) const;

    // A session runs its main loop: after its connection to the simulator the engine asks
    // for the objects in range, and after its login the traffic reader gets answers.
    struct MainLoop {
        int simulator = 1;   // which simulator
        int connection = 1;  // which of its connections
        int rt = 1;          // which RealTraffic stand-in
        int login = 1;       // which of its logins
    };
    bool waitForMainLoop(MainLoop at) const;
    bool waitForMainLoop() const { return waitForMainLoop(MainLoop{}); }

    TempDir dir;
    std::filesystem::path program, config, sim;
    std::optional<Process> simulator, rtservice, app;

private:
    void writeScenario(const std::filesystem::path& file, const std::string& events) const;
    std::vector<std::string> environment_;  // the program's, made by prepare
    std::string user_;

    bool downloads_ = false;
    std::vector<std::string> rtArgs_;
    int simulators_ = 0;
    int rtServices_ = 0;
    int rtPort_ = 0;
};

}  // namespace qdx::test::e2e
