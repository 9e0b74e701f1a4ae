// vlmr-simulator as a process: started by the test on a temporary socket, driven through
// the library, its world dumped on request, ended by a signal or by a scripted crash.
#include <gtest/gtest.h>

#include <csignal>

#include <pugixml.hpp>

#include "core/clock.h"
#include "sim_fixture.h"
#include "support/child_process.h"

namespace qdx::test {
namespace {

// vlmr-simulator with the given arguments, in an environment of its own.
class SimulatorProcess {
public:
    // The child is started by the member initialiser. A failed start is recorded as a non-fatal
    // failure, since a fatal assertion cannot return from a constructor, so the test body still
    // runs.
    explicit SimulatorProcess(const std::vector<std::string>& args) : process_(lf_withExe(args)) {
        EXPECT_TRUE(process_.started());
    }
    void signal(int s) { process_.signal(s); }
    // The exit code, or -1 when it did not end within about ten seconds.
    int wait() { return process_.exitCode(std::chrono::seconds(10)).value_or(-1); }

private:
    // Puts the executable's path in front of the arguments. It is static because it runs while
    // process_ is still being initialised.
    static std::vector<std::string> lf_withExe(const std::vector<std::string>& args) {
        std::vector<std::string> all{VLMR_SIMULATOR_EXE};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    ChildProcess process_;
};

// Short real-time waits: the process runs on its own clock.
template <class Done>
bool lf_waitUntil(Done done) {
    // A thousand rounds of 10 ms give about ten seconds, plus the time done() itself takes. A
    // condition must bear being called again and again, as its side effects are repeated each
    // round.
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        gf_sleepMs(10);
    }
    // One last look, so that a condition met during the final sleep still counts.
    return done();
}

// Gives each test a directory of its own for the socket, scenario, trace and dump, and points the
// client library at that socket. Tests start the process with launch(), then call connect() before
// any other use of a client.
class ProcessTest : public ::testing::Test {
protected:
    ProcessTest() : socket_(tmp_ / "run" / "sim.sock") { gf_setSimConnectSocketPath(socket_); }
    // The socket path is a setting of the library and outlives the fixture, so it is emptied again
    // for the tests that follow.
    ~ProcessTest() override { gf_setSimConnectSocketPath({}); }

    // Writes the scenario before the process starts, as the process gets only its path. The
    // options in more go after the common ones. It returns without waiting for the socket, which
    // is why connect() has to retry.
    std::unique_ptr<SimulatorProcess> launch(const json& scenario, const std::vector<std::string>& more = {}) {
        writeFile(tmp_ / "scenario.json", scenario.dump());
        std::vector<std::string> args{"--scenario", (tmp_ / "scenario.json").string(), "--socket", socket_.string(),
                                      "--trace", (tmp_ / "trace.jsonl").string(), "--dump",
                                      (tmp_ / "world.json").string()};
        args.insert(args.end(), more.begin(), more.end());
        return std::make_unique<SimulatorProcess>(args);
    }
    // Opening fails for as long as the new process is not listening yet, so the same client tries
    // until it succeeds or the wait runs out.
    bool connect(TestClient& c) {
        return lf_waitUntil([&] { return c.open() == S_OK; });
    }

    // Must stay declared before socket_: members are initialised in this order, and the
    // constructor builds socket_ from tmp_.
    TempDir tmp_;
    std::filesystem::path socket_;
};

TEST_F(ProcessTest, RunsAScenarioDumpsItsWorldAndQuitsOnTerm) {
    json s = gf_baseScenario();
    s["simulator"]["speed"] = 4;  // frames come four times as fast
    auto proc = launch(s);
    TestClient c;
    ASSERT_TRUE(connect(c));
    gf_defineProgramData(c.handle());
    // Latitude, longitude, altitude, pitch, bank, heading, on-ground flag and airspeed: parked at
    // heading 90.
    const SIMCONNECT_DATA_INITPOSITION ip{50.04, 8.57, 0, 0, 0, 90, 1, 0};
    ASSERT_EQ(SimConnect_AICreateNonATCAircraft(c.handle(), "Airbus A320 Lufthansa", "DLH77", ip, 104), S_OK);
    DWORD id = 0;
    // The call returns S_OK before the object exists. Its id is learned only from the add record,
    // so the calls that need the id wait here until it is no longer 0.
    ASSERT_TRUE(lf_waitUntil([&] {
        c.dispatch();
        for (const auto& r : gf_ofId(c.received(), SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE))
            id = r.as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>().dwData;
        return id != 0;
    }));
    // Takes the aircraft from the AI before the client places it. The dump below shows the effect
    // as aiControlled being false.
    ASSERT_EQ(SimConnect_AIReleaseControl(c.handle(), id, 103), S_OK);
    // The order of the eight values has to match data definition 402, set up by
    // gf_defineProgramData. The first comes back in the dump as lat 50.2, the sixth as altFt 2500.
    double pos[8] = {50.2, 8.7, 0, 0, 0, 2500, 0, 180};
    ASSERT_EQ(SimConnect_SetDataOnSimObject(c.handle(), 402, id, 0, 0, sizeof pos, pos), S_OK);

    // The world on request: the aircraft is where the client put it.
    ASSERT_TRUE(lf_waitUntil([&] {
        // Asks for a new dump in each round, because an earlier one may have been written before
        // the new position was applied.
        proc->signal(SIGUSR1);
        gf_sleepMs(20);
        if (!std::filesystem::exists(tmp_ / "world.json")) return false;
        const json w = json::parse(readFile(tmp_ / "world.json"));
        // An exact comparison of doubles: 50.2 has to pass through the call and the JSON text
        // unrounded.
        return w["objects"].size() == 1 && w["objects"][0]["lat"] == 50.2;
    }));
    const json w = json::parse(readFile(tmp_ / "world.json"));
    EXPECT_EQ(w["objects"][0]["atcId"], "DLH77");
    EXPECT_EQ(w["objects"][0]["altFt"], 2500.0);
    EXPECT_FALSE(w["objects"][0]["aiControlled"].get<bool>());

    proc->signal(SIGTERM);
    EXPECT_EQ(proc->wait(), 0);
    // The process has already ended here, so the quit record is read from what it sent before it
    // went.
    ASSERT_TRUE(lf_waitUntil([&] {
        c.dispatch();
        return !gf_ofId(c.received(), SIMCONNECT_RECV_ID_QUIT).empty();
    }));
    EXPECT_EQ(c.dispatch(), E_FAIL);
    // An orderly end removes the socket file. The scripted crash in the next test leaves it.
    EXPECT_FALSE(std::filesystem::exists(socket_));

    // The trace holds every call with its packet id, one JSON object per line.
    std::istringstream trace(readFile(tmp_ / "trace.jsonl"));
    std::string line;
    bool created = false, frames = false;
    // Read only after the process has ended, so the last line is complete and a line that does not
    // parse throws and fails the test.
    while (std::getline(trace, line)) {
        const json e = json::parse(line);
        ASSERT_TRUE(e.contains("t") && e.contains("frame"));
        // Entries are of different kinds and not each has a call, hence value() with a default
        // instead of an index.
        if (e.value("call", "") == "AICreateNonATCAircraft") {
            created = true;
            EXPECT_EQ(e["args"]["tail"], "DLH77");
            EXPECT_GT(e["packet"].get<int>(), 70);
        }
        frames = frames || e.value("msg", "") == "EVENT_FRAME";
    }
    EXPECT_TRUE(created);
    EXPECT_TRUE(frames);
}

TEST_F(ProcessTest, AScriptedCrashDropsTheClientWithoutQuit) {
    json s = gf_baseScenario();
    s["events"] = json::array({{{"at", 1.0}, {"action", "crash"}}});
    auto proc = launch(s);
    TestClient c;
    ASSERT_TRUE(connect(c));
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(c.handle(), 204, "Frame"), S_OK);
    // A crash shows to the client only as a dispatch that fails. Waiting for that first means the
    // check for a quit record covers everything that was received.
    ASSERT_TRUE(lf_waitUntil([&] { return c.dispatch() == E_FAIL; }));
    EXPECT_TRUE(gf_ofId(c.received(), SIMCONNECT_RECV_ID_QUIT).empty());
    // Code 70 tells the scripted crash from an orderly end (0), a bad scenario (1) and bad usage
    // (2).
    EXPECT_EQ(proc->wait(), 70);
    EXPECT_TRUE(std::filesystem::exists(socket_));  // left behind, as by a process that died
    TestClient again;
    // The socket file alone does not make a server: with nobody listening, opening fails.
    EXPECT_EQ(again.open(), E_FAIL);
}

TEST_F(ProcessTest, EachCueSignalPlaysTheNextCuedEventInOrder) {
    json s = gf_baseScenario();
    s["events"] = json::array({{{"onCue", true}, {"action", "teleport"}, {"lat", 50.4}, {"lon", 8.5622}},
                               {{"onCue", true}, {"action", "crash"}}});
    auto proc = launch(s);
    TestClient c;
    ASSERT_TRUE(connect(c));
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(c.handle(), 204, "Frame"), S_OK);
    // Lists the scripted actions traced so far, in order. It is also called while the simulator is
    // running, so a trace that does not exist yet counts as empty.
    auto scripted = [&] {
        std::vector<std::string> actions;
        std::istringstream trace(std::filesystem::exists(tmp_ / "trace.jsonl") ? readFile(tmp_ / "trace.jsonl") : "");
        for (std::string line; std::getline(trace, line);) {
            // Parses without exceptions: a last line that is only half written becomes a discarded
            // value, fails is_object() and is picked up by a later call.
            const json e = json::parse(line, nullptr, false);
            if (e.is_object() && e.value("event", "") == "scripted") actions.push_back(e.value("action", ""));
        }
        return actions;
    };
    // Frames go on without a cue, and nothing is played.
    ASSERT_TRUE(lf_waitUntil([&] {
        c.dispatch();
        return gf_ofId(c.received(), SIMCONNECT_RECV_ID_EVENT_FRAME).size() >= 3;
    }));
    EXPECT_TRUE(scripted().empty());

    // Sent once and outside the wait, unlike SIGUSR1 in the other tests. Each cue plays a further
    // event, so a repeated signal would go on from the teleport to the crash.
    proc->signal(SIGUSR2);
    ASSERT_TRUE(lf_waitUntil([&] { return scripted() == std::vector<std::string>{"teleport"}; }));
    EXPECT_EQ(c.dispatch(), S_OK) << "the first cue moves the user; the simulator goes on";

    proc->signal(SIGUSR2);
    EXPECT_EQ(proc->wait(), 70);
    EXPECT_EQ(scripted(), (std::vector<std::string>{"teleport", "crash"}));
    ASSERT_TRUE(lf_waitUntil([&] { return c.dispatch() == E_FAIL; }));
}

TEST_F(ProcessTest, TitlesOfEverySimObjectsFolderAreInstalled) {
    // Both roots hold a folder of the same name, Demo, with different titles, so a scan that let
    // one root hide the other would lose a title.
    writeFile(tmp_ / "p3d" / "SimObjects" / "Airplanes" / "Demo" / "aircraft.cfg", "[fltsim.0]\ntitle=Demo One\n");
    writeFile(tmp_ / "addons" / "SimObjects" / "Airplanes" / "Demo" / "aircraft.cfg", "[fltsim.0]\ntitle=Demo Two\n");
    json s = gf_baseScenario();
    // Without the scenario's own models, only titles found in the two folders are installed, and
    // the A320 title becomes the one that must be refused.
    s.erase("models");
    auto proc = launch(s, {"--simobjects", (tmp_ / "p3d" / "SimObjects").string(), "--simobjects",
                           (tmp_ / "addons" / "SimObjects").string()});
    TestClient c;
    ASSERT_TRUE(connect(c));
    gf_defineProgramData(c.handle());
    const SIMCONNECT_DATA_INITPOSITION ip{50.04, 8.57, 0, 0, 0, 90, 1, 0};
    for (const char* title : {"Demo One", "Demo Two", "Airbus A320 Lufthansa"})
        ASSERT_EQ(SimConnect_AICreateNonATCAircraft(c.handle(), title, "PH-TST", ip, 104), S_OK);
    std::size_t added = 0, failed = 0;
    ASSERT_TRUE(lf_waitUntil([&] {
        c.dispatch();
        added = gf_ofId(c.received(), SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE).size();
        failed = gf_exceptions(c.received()).size();
        // Each creation ends either in an add record or in an exception, so the three calls are
        // settled when the sum is 3: two added and one failed.
        return added + failed == 3;
    }));
    EXPECT_EQ(added, 2u);
    ASSERT_EQ(failed, 1u);
    EXPECT_EQ(gf_exceptions(c.received())[0].dwException, SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED);
    ASSERT_TRUE(lf_waitUntil([&] {
        proc->signal(SIGUSR1);
        gf_sleepMs(20);
        return std::filesystem::exists(tmp_ / "world.json") &&
               json::parse(readFile(tmp_ / "world.json"))["objects"].size() == 2;
    }));
    const json w = json::parse(readFile(tmp_ / "world.json"));
    // The dump is expected to list the objects in the order of their creation.
    EXPECT_EQ(w["objects"][0]["title"], "Demo One");
    EXPECT_EQ(w["objects"][1]["title"], "Demo Two");
    proc->signal(SIGTERM);
    EXPECT_EQ(proc->wait(), 0);
}

TEST_F(ProcessTest, BadScenarioEndsWithAnError) {
    writeFile(tmp_ / "bad.json", R"({"simulator": {"fps": -1}})");
    // Started directly and not through launch(), since the process is meant to end by itself and
    // no client connects.
    SimulatorProcess proc({"--scenario", (tmp_ / "bad.json").string(), "--socket", socket_.string()});
    EXPECT_EQ(proc.wait(), 1);
    // A cued event has no time of its own.
    writeFile(tmp_ / "cue.json", R"({"events": [{"onCue": true, "at": 3, "action": "quit"}]})");
    SimulatorProcess cue({"--scenario", (tmp_ / "cue.json").string(), "--socket", socket_.string()});
    EXPECT_EQ(cue.wait(), 1);
    // An unknown option is an error of usage with its own code, 2, apart from the 1 for input that
    // cannot be used.
    SimulatorProcess usage({"--frobnicate"});
    EXPECT_EQ(usage.wait(), 2);
    // A SimObjects folder that is not there is a mistake of the caller, not an empty install.
    writeFile(tmp_ / "good.json", "{}");
    // The scenario is an empty object, which is valid, so only the missing folder can be the cause
    // of exit code 1.
    SimulatorProcess missing({"--scenario", (tmp_ / "good.json").string(), "--socket", socket_.string(),
                              "--simobjects", (tmp_ / "nowhere").string()});
    EXPECT_EQ(missing.wait(), 1);
}

TEST_F(ProcessTest, WritesThePlotOnRequestAndAtTheEnd) {
    json s = gf_baseScenario();
    s["objects"] = json::array({{{"id", 500}, {"title", "Airbus A320 Lufthansa"}, {"atcId", "DLH9"}, {"lat", 50.1},
                                 {"lon", 8.6}, {"altFt", 9000}, {"headingDeg", 90}, {"speedKt", 300}}});
    const auto plot = tmp_ / "world.svg";
    auto proc = launch(s, {"--plot", plot.string()});
    TestClient c;
    ASSERT_TRUE(connect(c));
    // Gives the ATC id of the first track in the plot, or an empty string while the file is
    // missing or does not parse as XML, so that the wait below simply tries again. The result is
    // copied out before doc, which owns the text, is destroyed.
    const auto trackOf = [&] {
        pugi::xml_document doc;
        if (!std::filesystem::exists(plot) || !doc.load_file(plot.c_str())) return std::string();
        return std::string(doc.select_node("//g[@class='track']").node().attribute("data-atc-id").value());
    };
    ASSERT_TRUE(lf_waitUntil([&] {
        proc->signal(SIGUSR1);
        gf_sleepMs(20);
        return trackOf() == "DLH9";
    }));
    // Removed so that the check after the end cannot be met by the plot that SIGUSR1 asked for.
    std::filesystem::remove(plot);
    proc->signal(SIGTERM);
    EXPECT_EQ(proc->wait(), 0);
    EXPECT_EQ(trackOf(), "DLH9");  // written again as it ended
}

}  // namespace
}  // namespace qdx::test
