// The vocabulary declared at connect, the simulator and version check, and the dispatch of
// system events, objects in range and exceptions.
#include <gtest/gtest.h>

#include <sstream>

#include <fmt/format.h>

#include "link_fixture.h"
#include "simlink/link_internal.h"

namespace qdx::test {
namespace {

class DispatchTest : public LinkTest {};

// Compares the calls that reached the simulator with a recorded list, one JSON object per line.
// The order counts as well as the content, because entries are matched by position.
TEST_F(DispatchTest, DeclaresTheVocabularyExactlyAsTheGoldenTrace) {
    startSim(scenarioWithModels("scenario_a.json"));
    connect();
    std::vector<json> golden;
    std::istringstream in(fixtureText("definition_trace.jsonl"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) golden.push_back(json::parse(line));

    std::vector<json> recorded;
    for (const auto& e : sim_->traceEntries())
        if (e.value("dir", "") == "in") recorded.push_back(e);
    // Fatal, because the loop below indexes both lists with the same i.
    ASSERT_EQ(recorded.size(), golden.size());
    for (std::size_t i = 0; i < golden.size(); ++i) {
        SCOPED_TRACE(golden[i].dump());
        EXPECT_EQ(recorded[i]["call"], golden[i]["call"]);
        // Only arguments named in the golden entry are compared, so the trace may carry more. A
        // missing one reads as null and fails against the expected value.
        for (const auto& [key, value] : golden[i]["args"].items()) EXPECT_EQ(recorded[i]["args"][key], value) << key;
    }
    // Nothing the simulator did not understand.
    for (const auto& e : sim_->traceEntries()) EXPECT_NE(e.value("msg", ""), "EXCEPTION") << e.dump();
    EXPECT_FALSE(notYetConnected.load());
}

TEST_F(DispatchTest, AFlightThatRunsAtConnectSetsSimRunningAndTheSimEventFollowsIt) {
    json s = scenarioWithModels("scenario_a.json");
    // The connect uses frame 1, so two more frames reach the stop at 3 and another two reach the
    // restart at 5.
    s["events"] = json::array({{{"atFrame", 3}, {"action", "sim"}, {"running", false}},
                               {{"atFrame", 5}, {"action", "sim"}, {"running", true}}});
    startSim(s);
    EXPECT_FALSE(simRunning.load());
    connect();
    EXPECT_TRUE(simRunning.load());
    EXPECT_TRUE(gf_windowState().flightRunning.load());
    EXPECT_TRUE(gf_windowState().simConnected.load());
    ASSERT_TRUE(frames(2));
    EXPECT_FALSE(simRunning.load());
    EXPECT_FALSE(gf_windowState().flightRunning.load());
    ASSERT_TRUE(frames(2));
    EXPECT_TRUE(simRunning.load());
}

TEST_F(DispatchTest, AFlightThatDoesNotRunAtConnectLeavesSimRunningClear) {
    json s = scenarioWithModels("scenario_a.json");
    s["running"] = false;
    startSim(s);
    connect();
    EXPECT_FALSE(simRunning.load());
    // Being connected and having a running flight are separate states: the link is up although no
    // flight runs.
    EXPECT_TRUE(gf_windowState().simConnected.load());
}

// One simulator meeting one configuration, with the texts that must come out of it.
struct VersionCase {
    const char* name;        // the simulator's application name (UTF-8)
    std::uint32_t major;
    const char* installPath;
    int p3dVersion;
    const char* error;       // "" when accepted
    const char* simulatorText;
    const char* waitingFor;  // the version in the waiting text
};

class VersionTest : public LinkTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionTest, AcceptsOnlyTheConfiguredPrepar3dVersion) {
    const VersionCase& c = GetParam();
    json s = scenarioWithModels("scenario_a.json");
    s["simulator"]["name"] = c.name;
    s["simulator"]["version"] = {c.major, 4, 9, 27813};
    startSim(s);
    // Path and version have to be in place before the open, because the waiting text is written
    // there, before the simulator has told its name.
    gf_settings().SIM_INSTALL_PATH.setValue(c.installPath);
    gf_reserveSimQueues(c.p3dVersion);
    ASSERT_TRUE(gf_simClientTryOpen());
    EXPECT_EQ(infoText(), fmt::format("Waiting for Prepar3Dv{} ...", c.waitingFor));
    EXPECT_TRUE(logged(fmt::format("Waiting for Prepar3Dv{} ...", c.waitingFor)));
    // The simulator's name and version arrive with this step and are judged in the dispatch, which
    // returns false when it refuses them.
    sim_->step();
    const bool alive = gf_simClientDispatch();
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::simulatorText), c.simulatorText);
    if (std::string(c.error).empty()) {
        EXPECT_TRUE(alive);
        EXPECT_TRUE(errorText().empty());
        EXPECT_TRUE(infoText().empty());  // the waiting text is gone
        EXPECT_TRUE(logged(fmt::format("{} connected", c.simulatorText)));
        EXPECT_FALSE(linkBroken.load());
        return;
    }
    EXPECT_FALSE(alive);
    EXPECT_EQ(errorText(), c.error);
    EXPECT_TRUE(linkBroken.load());
    EXPECT_FALSE(simRunning.load());
    EXPECT_FALSE(stopRequested());  // the error stays on the message line, the session goes on
    EXPECT_EQ(hooks_.noLongerConnected.load(), 0);
    // A simulator that is not Prepar3D leaves the text empty and enables no control. A wrong
    // Prepar3D version enables just the install path, the setting that decides which version is
    // expected.
    if (std::string(c.simulatorText).empty()) {
        EXPECT_TRUE(controls_.enabled().empty());
    } else {
        const auto enabled = controls_.enabled();
        ASSERT_EQ(enabled.size(), 1u);
        EXPECT_EQ(enabled[0].first, gf_settings().ALL_INSTALL_PATH.controlId);
        EXPECT_TRUE(enabled[0].second);
    }
    // Every later call finds no handle: nothing more reaches the simulator.
    gf_simClientLeave();
    EXPECT_TRUE(logged("SimConnect closed ok"));
    {
        // The scope releases the mutex before the requests below are made.
        std::lock_guard lock(simConnectMutex);
        EXPECT_EQ(gf_simHandleLocked(), nullptr);
    }
    // Lets the simulator take in what was sent before the link was left, so that those calls fall
    // before the mark and are not counted.
    sim_->pump();
    const auto before = sim_->traceEntries().size();
    gf_requestUserPosition();
    gf_queueCreate({{50, 8, 0, 0, 0, 0, 1, 0}, "X1", "Airbus A320 Lufthansa", 0x3C4B5A});
    sim_->step(3);
    std::size_t calls = 0;
    const auto after = sim_->traceEntries();
    // The comparison adds 1 for a call that reached the simulator and 0 for other entries.
    for (std::size_t i = before; i < after.size(); ++i) calls += after[i].value("dir", "") == "in";
    EXPECT_EQ(calls, 0u);
}

// A version in the install path outweighs the configured number: with a V6 path and the number 5,
// version 6 is accepted, and with a v5 path it is refused. An empty path leaves the decision to
// the number, while the waiting text then says 5 even if the number is 6. The registered signs and
// the hyphen in Sun-Rise are gone from the expected texts.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionTest,
    ::testing::Values(
        VersionCase{"Lockheed Martin® Prepar3D® v5", 5, "", 5, "", "Lockheed Martin Prepar3D v5 (5.4.9.27813)", "5"},
        VersionCase{"Lockheed Martin® Prepar3D® v6", 6, "", 6, "", "Lockheed Martin Prepar3D v6 (6.4.9.27813)", "5"},
        VersionCase{"Lockheed Martin® Prepar3D® v6", 6, "D:\\P3D V6\\", 5, "", "Lockheed Martin Prepar3D v6 (6.4.9.27813)", "6"},
        VersionCase{"Lockheed Martin® Prepar3D® v5", 5, "C:\\Prepar3D v5\\", 6, "", "Lockheed Martin Prepar3D v5 (5.4.9.27813)", "5"},
        VersionCase{"Lockheed Martin® Prepar3D® v6", 6, "C:\\Prepar3D v5\\", 5,
                    "78: wrong P3D version 'Lockheed Martin Prepar3D v6 (6.4.9.27813)' connects ... ?)",
                    "Lockheed Martin Prepar3D v6 (6.4.9.27813)", "5"},
        VersionCase{"Lockheed Martin® Prepar3D® v5", 5, "", 6,
                    "78: wrong P3D version 'Lockheed Martin Prepar3D v5 (5.4.9.27813)' connects ... ?)",
                    "Lockheed Martin Prepar3D v5 (5.4.9.27813)", "5"},
        VersionCase{"KittyHawk", 1, "", 5, "78: KittyHawk, (MSFS) not being P3D connects ... ?", "", "5"},
        VersionCase{"Sun-Rise", 1, "", 5, "78: SunRise, (MSFS) not being P3D connects ... ?", "", "5"}));

// An empty name is neither accepted nor refused: the connected flag stays clear, yet no error is
// shown.
TEST_F(DispatchTest, AnEmptySimulatorNameIsOnlyLogged) {
    json s = scenarioWithModels("scenario_a.json");
    s["simulator"]["name"] = "";
    startSim(s);
    connect();
    EXPECT_TRUE(logged("! Simulator name empty?"));
    EXPECT_FALSE(gf_windowState().simConnected.load());
    EXPECT_TRUE(gf_windowState().readText(&MainWindowState::simulatorText).empty());
    EXPECT_TRUE(errorText().empty());
}

TEST_F(DispatchTest, ANameInTheSimulatorsOwnCodePageIsReadAsSuch) {
    json s = scenarioWithModels("scenario_a.json");
    s["textEncoding"] = "latin1";  // ® arrives as the single byte 0xAE
    startSim(s);
    connect();
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::simulatorText), "Lockheed Martin Prepar3D v5 (5.4.9.27813)");
    EXPECT_TRUE(errorText().empty());
}

TEST_F(DispatchTest, GroundReportsOnlyForLowAircraftWithAUsableAtcId) {
    startSim(scenarioWithModels("scenario_a.json"));
    connect();
    knowUser();
    // Drops the events from connecting, so that the reports below come from the request that
    // follows.
    takeSimEvents();
    // The radius is in metres: 40 nautical miles of 1852 m plus 10 km, 84080 in all.
    gf_requestObjectsInRange(40 * 1852 + 10000);
    ASSERT_TRUE(frames());
    const auto reports = ofKind(takeSimEvents(), SimEventKind::groundReport);
    // Keyed by object, so the check for two entries counts aircraft and not reports.
    std::map<std::uint32_t, SimEvent> byObject;
    for (const auto& e : reports) byObject[e.objectId] = e;
    // 2500 ft yes, 2501 ft no, an empty ATC id no, "DLH42*" no; the 32-byte id without
    // terminator is read in full and reported.
    ASSERT_EQ(byObject.size(), 2u);
    ASSERT_TRUE(byObject.count(20));
    // In a ground report value2 is the height above ground, value1 the ground altitude, both in
    // feet, and arg is 1 for an aircraft on the ground.
    EXPECT_DOUBLE_EQ(byObject[20].value2, 2500.0);
    EXPECT_DOUBLE_EQ(byObject[20].value1, 364.0);
    EXPECT_EQ(byObject[20].arg, 0u);
    ASSERT_TRUE(byObject.count(24));
    EXPECT_EQ(byObject[24].arg, 1u);
    EXPECT_DOUBLE_EQ(byObject[24].value2, 0.0);
    // Objects that were in the scenario from the start are not announced as new.
    EXPECT_FALSE(logText().find("just spawned") != std::string::npos);
}

TEST_F(DispatchTest, TheUserAircraftIsNeverTakenForAnAiObject) {
    startSim(scenarioWithModels("scenario_a.json"));
    connect();
    // The link works with the id 2 until knowUser brings the user's real id, which is 1 in this
    // scenario.
    EXPECT_EQ(userObjectId.load(), 2u);
    gf_requestObjectsInRange(40 * 1852 + 10000);
    ASSERT_TRUE(frames());
    // The objects have ids above 2 and are reported all the same; the user (id 1) never.
    for (const auto& e : takeSimEvents()) EXPECT_GT(e.objectId, 2u);
    knowUser();
    EXPECT_EQ(userObjectId.load(), 1u);
}

TEST_F(DispatchTest, AnUnmatchedNewObjectIsLoggedOnceAndLeftAlone) {
    json s = scenarioWithModels("scenario_a.json");
    // Without the scenario's own objects, the one added at frame 3 is the only source of the
    // events and log lines counted below.
    s["objects"] = json::array();
    s["events"] = json::array({{{"atFrame", 3},
                                {"action", "addObject"},
                                {"object",
                                 {{"id", 40},
                                  {"title", "Airbus A320 Lufthansa"},
                                  {"atcIdHex", "4142434445464748494A4B4C4D4E4F505152535455565758595A303132333435"},
                                  {"lat", 50.05},
                                  {"lon", 8.58},
                                  {"aglFt", 0},
                                  {"speedKt", 5}}}}});
    startSim(s);
    connect();
    knowUser();
    ASSERT_TRUE(frames(2));
    // One frame for the connect, one for knowUser and two here, so the object added at frame 3
    // already exists when the first request goes out.
    EXPECT_EQ(sim_->frame(), 4u);
    for (int round = 0; round < 2; ++round) {
        gf_requestObjectsInRange(40 * 1852 + 10000);
        ASSERT_TRUE(frames());
    }
    // The ATC id fills its 32 bytes with no room for a terminator, and must be logged in full with
    // nothing appended.
    const std::string line = "just spawned, but not by VLMR_P3D, oid: 40, callsign 'ABCDEFGHIJKLMNOPQRSTUVWXYZ012345', "
                             "altaboveGnd:0 ft, onground:1, gnd_alt:364 ft";
    EXPECT_EQ(loggedCount(line), 1u);
    const auto events = takeSimEvents();
    EXPECT_TRUE(ofKind(events, SimEventKind::liveCreated).empty());
    EXPECT_TRUE(ofKind(events, SimEventKind::staticCreated).empty());
    EXPECT_EQ(ofKind(events, SimEventKind::groundReport).size(), 1u);  // the second round: a known object
    // An object the link did not create must stay under the simulator's control: no release and no
    // event may be sent for it.
    EXPECT_TRUE(calls("AIReleaseControl").empty());
    EXPECT_TRUE(calls("TransmitClientEvent").empty());
    const json o = objectInWorld(40);
    ASSERT_FALSE(o.is_null());
    EXPECT_TRUE(o["aiControlled"].get<bool>());
}

TEST_F(DispatchTest, RemovedAircraftAndHelicoptersBecomeEvents) {
    json s = scenarioWithModels("scenario_a.json");
    s["objects"] = json::array({{{"id", 30}, {"title", "Airbus A320 Lufthansa"}, {"atcId", "DLH1"}, {"lat", 50.04}, {"lon", 8.57}},
                                {{"id", 31},
                                 {"title", "Airbus H145 ADAC Luftrettung"},
                                 {"type", "helicopter"},
                                 {"atcId", "DHXYZ"},
                                 {"lat", 50.04},
                                 {"lon", 8.57}}});
    // Connect and knowUser use frames 1 and 2, so the single frame below brings both removals, and
    // their events must keep this order.
    s["events"] = json::array({{{"atFrame", 3}, {"action", "removeObject"}, {"id", 30}},
                               {{"atFrame", 3}, {"action", "removeObject"}, {"id", 31}}});
    startSim(s);
    connect();
    knowUser();
    ASSERT_TRUE(frames());
    const auto removed = ofKind(takeSimEvents(), SimEventKind::objectRemoved);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].objectId, 30u);
    EXPECT_EQ(removed[1].objectId, 31u);
    EXPECT_EQ(removed[0].arg, 0u);
}

TEST_F(DispatchTest, TheFrameRateIsTakenFromEveryThirtiethFrameOnly) {
    json s = scenarioWithModels("scenario_a.json");
    // The new rate starts one frame after the sample at frame 30, so it must stay unseen through
    // frame 59 and appear at frame 60.
    s["events"] = json::array({{{"atFrame", 31}, {"action", "frameRate"}, {"value", 12.0}}});
    startSim(s);
    connect();  // frame 1
    ASSERT_TRUE(frames(28));
    EXPECT_EQ(frameRate.load(), 0.0f);
    ASSERT_TRUE(frames(1));  // the 30th
    EXPECT_EQ(frameRate.load(), 24.5f);
    ASSERT_TRUE(frames(29));
    EXPECT_EQ(frameRate.load(), 24.5f);
    ASSERT_TRUE(frames(1));  // the 60th
    EXPECT_EQ(frameRate.load(), 12.0f);
}

// Three ways in which the simulator reports a changed flight, each with its own log line, must all
// lead to the same stop and the same restart delay of 30 seconds.
TEST_F(DispatchTest, NewFlightEventsStopTheSessionOnce) {
    struct Case {
        const char* action;
        bool asEvent;
        const char* line;
    };
    for (const Case& c : {Case{"positionChanged", false, "==> User ac position changed"},
                          Case{"flightLoaded", false, "==> SimConnect: New file event"},
                          Case{"flightLoaded", true, "SimConnect: flight loaded event"}}) {
        SCOPED_TRACE(c.line);
        json s = scenarioWithModels("scenario_a.json");
        // Chooses the form in which a loaded flight is reported; the two forms are told apart by
        // the log line expected for them.
        s["simulator"]["flightLoadedAsEvent"] = c.asEvent;
        s["events"] = json::array({{{"atFrame", 2}, {"action", c.action}, {"file", "Flights\\new.fxml"}}});
        // Takes down the link of the previous round before the next simulator starts. The old
        // simulator is destroyed explicitly because both use the same socket path.
        gf_stopSimClient();
        gf_simClientLeave();
        resetLinkGlobals();
        gf_reserveSimQueues(5);
        sim_.reset();
        startSim(s);
        connect();
        ASSERT_TRUE(frames());
        EXPECT_TRUE(logged(c.line));
        EXPECT_TRUE(stopRequested());
        EXPECT_EQ(exitReason(), ExitReason::NewFlight);
        EXPECT_EQ(restartDelaySeconds(), 30);
    }
}

TEST_F(DispatchTest, AStopAlreadyUnderWayIsNotReplacedByANewFlight) {
    json s = scenarioWithModels("scenario_a.json");
    s["events"] = json::array({{{"atFrame", 2}, {"action", "positionChanged"}}});
    startSim(s);
    connect();
    // The first stop wins: its reason and its delay of 2 seconds must survive the event at frame
    // 2, which by itself would ask for NewFlight and 30 seconds.
    gf_requestStop(ExitReason::NewSettings, 2);
    ASSERT_TRUE(frames());
    EXPECT_EQ(exitReason(), ExitReason::NewSettings);
    EXPECT_EQ(restartDelaySeconds(), 2);
}

// The same number can be logged or passed over, depending on whether the user aircraft is known: 3
// is silent before that.
struct ExceptionCase {
    std::uint32_t number;
    bool userKnown;
    const char* line;  // "" when nothing is logged
};

class ExceptionTest : public LinkTest, public ::testing::WithParamInterface<ExceptionCase> {};

TEST_P(ExceptionTest, IsLoggedByItsNumber) {
    const ExceptionCase& c = GetParam();
    json s = scenarioWithModels("scenario_a.json");
    s["events"] = json::array({{{"atFrame", 4}, {"action", "exception"}, {"number", c.number}, {"index", 2}}});
    startSim(s);
    connect();
    if (c.userKnown) knowUser();
    while (sim_->frame() < 4) ASSERT_TRUE(frames());
    const std::string log = logText();
    // Looks for each of the possible lines, so that a wrong one fails as surely as a missing one.
    // An empty expectation equals none of them, and then all must be absent.
    for (const char* line : {"==> SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID", "SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE",
                             "==> SimConnect exception: load flight plan failed",
                             "SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE", "==> SIMCONNECT_EXCEPTION #31"}) {
        const bool expected = std::string(c.line) == line;
        // The newline ties the match to the end of a log line, so text following the expected
        // words would fail.
        EXPECT_EQ(log.find(std::string(line) + "\n") != std::string::npos, expected) << line;
    }
    // These exceptions are logged and nothing more: the link stays up and the user sees no error.
    EXPECT_TRUE(errorText().empty());
    EXPECT_FALSE(linkBroken.load());
}

INSTANTIATE_TEST_SUITE_P(Numbers, ExceptionTest,
                         ::testing::Values(ExceptionCase{3, true, "==> SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID"},
                                           ExceptionCase{3, false, ""},
                                           ExceptionCase{19, true, "SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE"},
                                           ExceptionCase{23, true, "==> SimConnect exception: load flight plan failed"},
                                           ExceptionCase{24, true, "SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE"},
                                           ExceptionCase{31, true, "==> SIMCONNECT_EXCEPTION #31"}));

TEST_F(DispatchTest, AVersionMismatchEndsTheLinkWithUserError95) {
    json s = scenarioWithModels("scenario_a.json");
    s["events"] = json::array({{{"atFrame", 2}, {"action", "exception"}, {"number", 5}, {"index", 7}}});
    startSim(s);
    connect();
    // Steps and dispatches by hand because the dispatch is expected to return false here; the
    // index 7 of the exception has to reappear in the message.
    sim_->step();
    EXPECT_FALSE(gf_simClientDispatch());
    EXPECT_EQ(errorText(), "95: SimConnect Version Mismatch, dwIndex: 7");
    EXPECT_TRUE(linkBroken.load());
    // The link is broken but the session is not asked to stop, unlike after a lost simulator.
    EXPECT_FALSE(stopRequested());
}

TEST_F(DispatchTest, QuitAndALostConnectionEndTheSession) {
    for (const bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "crash" : "quit");
        // Both rounds share one fixture, so each begins by leaving the link, resetting its globals
        // and removing the simulator that holds the socket.
        gf_simClientLeave();
        resetLinkGlobals();
        gf_reserveSimQueues(5);
        sim_.reset();
        json s = scenarioWithModels("scenario_a.json");
        s["running"] = !crash;  // a crash while the flight does not run: no call would fail
        startSim(s);
        connect();
        // Cleared after the connect, so that the count of 1 below belongs to this round's loss.
        hooks_.noLongerConnected = 0;
        if (crash)
            sim_->crash();
        else
            sim_->quit();
        // One dispatch must notice the loss, tell the session once and mark the link as broken;
        // the log line tells a quit from a crash.
        EXPECT_FALSE(gf_simClientDispatch());
        EXPECT_EQ(hooks_.noLongerConnected.load(), 1);
        EXPECT_FALSE(simRunning.load());
        EXPECT_TRUE(linkBroken.load());
        EXPECT_TRUE(logged(crash ? "SimConnect: connection lost" : "SimConnect: simulator quits"));
        gf_simClientLeave();
        std::lock_guard lock(simConnectMutex);
        // Leaving the link must clear the handle even though the simulator has already gone; the
        // mutex is held for the read, as for the other link state.
        EXPECT_EQ(gf_linkQueues().handle.load(), nullptr);
    }
}

TEST_F(DispatchTest, WithoutTheSessionsHookALostSimulatorStopsTheSessionItself) {
    // With the hooks emptied nobody is told of the loss, so the link has to request the stop
    // itself, with the reason SimWasClosed and no restart delay.
    gf_setSimLinkHooks({});
    startSim(scenarioWithModels("scenario_a.json"));
    connect();
    sim_->quit();
    EXPECT_FALSE(gf_simClientDispatch());
    EXPECT_TRUE(stopRequested());
    EXPECT_EQ(exitReason(), ExitReason::SimWasClosed);
    EXPECT_EQ(restartDelaySeconds(), 0);
    EXPECT_NE(logText().find(" Flight Simulator no longer connected, VLMR_P3D will stop ...\n"), std::string::npos);
}

}  // namespace
}  // namespace qdx::test
