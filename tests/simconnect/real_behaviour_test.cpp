// The stand-in's behaviours of a real simulator: a paused flight, the start of a flight,
// creations confirmed late or only after a range request, and who may remove an object.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "sim_fixture.h"

namespace qdx::test {
namespace {

// Parked at heading 250 with the on-ground flag set and no airspeed.
const SIMCONNECT_DATA_INITPOSITION kOnGround{50.04, 8.57, 0, 0, 0, 250, 1, 0};
constexpr const char* kA320 = "Airbus A320 Lufthansa";
// Ids chosen by the client for its own subscriptions. They differ from those the tests expect
// after openAndDefine, such as 201 for Sim, 202 for ObjectAdded and 204 for Frame.
constexpr DWORD kPauseEvent = 230, kPauseFrameEvent = 231;

// Works for frame, file name and add/remove records too, because their structures begin with the
// fields of SIMCONNECT_RECV_EVENT.
DWORD lf_eventId(const Received& r) { return r.as<SIMCONNECT_RECV_EVENT>().uEventID; }

// The data of the plain event records with this id, in order of arrival: a pause and its end give
// {1, 0}, and no match gives an empty list.
std::vector<DWORD> lf_eventData(const std::vector<Received>& got, DWORD eventId) {
    std::vector<DWORD> out;
    for (const auto& r : gf_ofId(got, SIMCONNECT_RECV_ID_EVENT))
        if (lf_eventId(r) == eventId) out.push_back(r.as<SIMCONNECT_RECV_EVENT>().dwData);
    return out;
}

// Frame and PauseFrame arrive as the same kind of record and are told apart by the event id alone.
// Each comparison adds 0 or 1.
std::size_t lf_frames(const std::vector<Received>& got, DWORD eventId) {
    std::size_t n = 0;
    for (const auto& r : gf_ofId(got, SIMCONNECT_RECV_ID_EVENT_FRAME)) n += lf_eventId(r) == eventId;
    return n;
}

// The ids of the objects that ObjectAdded announced.
std::vector<DWORD> lf_added(const std::vector<Received>& got) {
    std::vector<DWORD> out;
    for (const auto& r : gf_ofId(got, SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE))
        if (r.as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>().uEventID == 202)
            out.push_back(r.as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>().dwData);
    return out;
}

// A user aircraft that flies north, so that a frozen flight shows.
json lf_movingScenario() {
    // One degree of latitude over 100 units of t, with height and longitude unchanged, so any
    // progress of the flight shows in the latitude.
    json s = gf_baseScenario();
    s["user"]["trajectory"] = json::array({{{"t", 0}, {"lat", 50.0}, {"lon", 8.5}, {"altFt", 5000}, {"aglFt", 4636}},
                                           {{"t", 100}, {"lat", 51.0}, {"lon", 8.5}, {"altFt", 5000}, {"aglFt", 4636}}});
    return s;
}

// Adds the pause subscriptions and a look at the user's latitude to SimTest. The tests step the
// simulator by frames, so they can state the exact frame at which something happens.
class RealBehaviourTest : public SimTest {
protected:
    // A failed assertion here leaves only this helper; the calling test goes on.
    void subscribePause(TestClient& c) {
        ASSERT_EQ(SimConnect_SubscribeToSystemEvent(c.handle(), kPauseEvent, "Pause"), S_OK);
        ASSERT_EQ(SimConnect_SubscribeToSystemEvent(c.handle(), kPauseFrameEvent, "PauseFrame"), S_OK);
    }
    double userLat() const { return sim_->world()["user"]["lat"].get<double>(); }
};

TEST_F(RealBehaviourTest, APausedFlightStillRunsSendsPauseFramesAndKeepsItsSecondData) {
    json s = lf_movingScenario();
    // The first event leaves out "paused" and pauses; the second gives false and resumes.
    s["events"] = json::array({{{"atFrame", 10}, {"action", "pause"}}, {{"atFrame", 100}, {"action", "pause"}, {"paused", false}}});
    startSim(s);
    TestClient c;
    openAndDefine(c);
    subscribePause(c);
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(c.handle(), 108, 409, 0, SIMCONNECT_PERIOD_SECOND), S_OK);
    auto got = advance(c);  // frame 2
    EXPECT_EQ(lf_eventData(got, kPauseEvent), std::vector<DWORD>{0});  // the state, at once
    got = advance(c, 7);  // frames 3 to 9
    // Frames 3 to 9 are seven, each told as Frame and none as PauseFrame.
    EXPECT_EQ(lf_frames(got, 204), 7u);
    EXPECT_EQ(lf_frames(got, kPauseFrameEvent), 0u);

    got = advance(c);  // frame 10: paused
    EXPECT_EQ(lf_eventData(got, kPauseEvent), std::vector<DWORD>{1});
    // Taken after frame 10, the first paused one, so the comparison after frame 99 covers the
    // whole rest of the pause.
    const double latAtPause = userLat();
    got = advance(c, 89);  // frames 11 to 99: about three seconds of a paused flight
    EXPECT_EQ(lf_frames(got, 204), 0u);
    // 99 less 10 is 89: each paused frame sends exactly one PauseFrame in place of a Frame.
    EXPECT_EQ(lf_frames(got, kPauseFrameEvent), 89u);
    EXPECT_TRUE(lf_eventData(got, 201).empty()) << "Sim is not told: the flight still runs";
    // Data asked for once a second goes on during the pause. About three seconds must bring at
    // least two records, which leaves room for where the second boundaries fall.
    EXPECT_GE(gf_ofId(got, SIMCONNECT_RECV_ID_SIMOBJECT_DATA).size(), 2u);
    EXPECT_EQ(userLat(), latAtPause);
    EXPECT_TRUE(sim_->world()["running"].get<bool>());
    EXPECT_TRUE(sim_->world()["paused"].get<bool>());

    got = advance(c, 5);  // frame 100 resumes
    EXPECT_EQ(lf_eventData(got, kPauseEvent), std::vector<DWORD>{0});
    // Frames 100 to 104: the frame that resumes already counts as a normal one.
    EXPECT_EQ(lf_frames(got, 204), 5u);
    EXPECT_EQ(lf_frames(got, kPauseFrameEvent), 0u);
    EXPECT_GT(userLat(), latAtPause);
}

TEST_F(RealBehaviourTest, AFlightPausedAtTheStartSaysSoOnSubscription) {
    json s = gf_baseScenario();
    s["paused"] = true;
    startSim(s);
    TestClient c;
    openAndDefine(c);
    subscribePause(c);
    const auto got = advance(c, 3);
    // A single 1: the state is sent on subscription and not repeated in the two frames after it.
    EXPECT_EQ(lf_eventData(got, kPauseEvent), std::vector<DWORD>{1});
    EXPECT_EQ(lf_frames(got, 204), 0u);
    EXPECT_EQ(lf_frames(got, kPauseFrameEvent), 3u);
}

TEST_F(RealBehaviourTest, ACreationWaitsOutThePauseAndIsConfirmedAfterIt) {
    json s = gf_baseScenario();
    // The delay counts unpaused frames only. With the call in frame 1, frames 2 and 3 are the
    // first two, frames 4 to 199 are paused, and frames 200, 201 and 202 are the third to the
    // fifth.
    s["ai"]["createDelayFrames"] = 5;
    s["events"] = json::array({{{"atFrame", 4}, {"action", "pause"}}, {{"atFrame", 200}, {"action", "pause"}, {"paused", false}}});
    startSim(s);
    TestClient c;
    openAndDefine(c);  // frame 1
    ASSERT_EQ(SimConnect_AICreateNonATCAircraft(c.handle(), kA320, "DLH1", kOnGround, 104), S_OK);
    auto got = advance(c, 198);  // two unpaused frames, then paused up to frame 199
    EXPECT_TRUE(lf_added(got).empty());
    // The creation is still waiting, neither lost nor carried out unannounced.
    EXPECT_EQ(sim_->world()["pendingCreations"], 1);
    got = advance(c, 2);  // frames 200, 201: the third unpaused frame and the fourth
    EXPECT_TRUE(lf_added(got).empty());
    got = advance(c);  // the fifth
    EXPECT_EQ(lf_added(got).size(), 1u);
}

// The frame of each creation's ObjectAdded, less the frame of its call, for 20 creations.
std::vector<std::uint64_t> lf_delays(sim::Simulator& sim, TestClient& c) {
    // Keyed by tail number, which is different for each creation and so links a call to its entry
    // in the trace.
    std::map<std::string, std::uint64_t> sentAt;
    for (int i = 0; i < 20; ++i) {
        const std::string tail = fmt::format("T{}", i);
        EXPECT_EQ(SimConnect_AICreateNonATCAircraft(c.handle(), kA320, tail.c_str(), kOnGround, 104), S_OK);
        sentAt[tail] = sim.frame();
        sim.step(3);  // spread the calls over frames
    }
    // Even the last creation gets 103 frames, more than the longest delay used here, 60.
    sim.step(100);
    std::map<std::string, std::uint64_t> addedAt;
    // Takes the frame from the simulator's own trace, so the result does not depend on when the
    // client dispatches.
    for (const auto& e : sim.traceEntries())
        if (e.value("dir", "") == "world" && e.value("event", "") == "objectAdded")
            addedAt[e["atcId"].get<std::string>()] = e["frame"].get<std::uint64_t>();
    std::vector<std::uint64_t> out;
    // The map goes by tail as text (T0, T1, T10, ...), not by time of call. The order is the same
    // in each run, which lets the caller compare whole lists.
    for (const auto& [tail, at] : sentAt) {
        EXPECT_TRUE(addedAt.count(tail)) << tail;
        // A creation that was never added counts as 0, which is outside the ranges the callers
        // accept.
        out.push_back(addedAt.count(tail) ? addedAt[tail] - at : 0);
    }
    return out;
}

TEST_F(RealBehaviourTest, CreationDelaysAreDrawnFromTheRangeAndRepeatWithTheSeed) {
    std::vector<std::vector<std::uint64_t>> runs;
    // The same seed twice and then another: the first two runs must be equal, the third must
    // differ.
    for (std::uint32_t seed : {7u, 7u, 8u}) {
        json s = gf_baseScenario();
        // Two numbers are a range with both ends included; a single number, as in the pause test,
        // is a fixed delay.
        s["ai"]["createDelayFrames"] = {2, 60};
        s["ai"]["createSeed"] = seed;
        startSim(s);
        TestClient c;
        openAndDefine(c);
        runs.push_back(lf_delays(*sim_, c));
        // Ends this simulator so that the next seed starts with a new one at frame 0 of its own
        // world.
        sim_.reset();
    }
    // Checking the first run is enough for the second as well, since the two are compared for
    // equality below.
    for (std::uint64_t d : runs[0]) {
        EXPECT_GE(d, 2u);
        EXPECT_LE(d, 60u);
    }
    // A constant delay would pass the range check, so the shortest and the longest of the 20 must
    // also lie at least 20 frames apart.
    const auto [lo, hi] = std::minmax_element(runs[0].begin(), runs[0].end());
    EXPECT_GE(*hi - *lo, 20u) << "the delays spread over the range";
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_NE(runs[0], runs[2]);
}

TEST_F(RealBehaviourTest, TheDefaultDelayIsTwoFramesForEveryCreation) {
    startSim();
    TestClient c;
    openAndDefine(c);
    for (std::uint64_t d : lf_delays(*sim_, c)) EXPECT_EQ(d, 2u);
}

TEST_F(RealBehaviourTest, AnObjectHeldForTheRangeRequestIsAddedAfterItsAnswer) {
    json s = gf_baseScenario();
    // A share of 1.0 holds every creation back, so the outcome does not hang on a draw.
    s["ai"]["addedAfterRangeRequest"] = 1.0;
    startSim(s);
    TestClient c;
    openAndDefine(c);
    ASSERT_EQ(SimConnect_AICreateNonATCAircraft(c.handle(), kA320, "DLH7", kOnGround, 104), S_OK);
    // 30 frames are far more than the default delay of two, so only the missing range request can
    // be holding the object.
    EXPECT_TRUE(lf_added(advance(c, 30)).empty()) << "held until the client asks for the objects in range";

    // Request 101 with definition 404, for aircraft within 20000 metres of the user.
    ASSERT_EQ(SimConnect_RequestDataOnSimObjectType(c.handle(), 101, 404, 20000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT), S_OK);
    auto got = advance(c);
    std::vector<DWORD> order;  // record ids of the answer and what followed it
    std::set<DWORD> inAnswer;
    for (const auto& r : got) {
        if (r.id() == SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE) inAnswer.insert(r.as<SIMCONNECT_RECV_SIMOBJECT_DATA>().dwObjectID);
        // Frame records are left out because they come with every step and would blur the order
        // that is checked.
        if (r.id() != SIMCONNECT_RECV_ID_EVENT_FRAME) order.push_back(r.id());
    }
    const auto added = lf_added(got);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_FALSE(inAnswer.count(added[0])) << "not in the answer that let it come";
    // The full sequence: one record of answer, then the assigned id to the creator, then the add
    // event. A client therefore cannot find the new object in the answer that released it.
    EXPECT_EQ(order, (std::vector<DWORD>{SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID,
                                         SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE}));

    ASSERT_EQ(SimConnect_RequestDataOnSimObjectType(c.handle(), 101, 404, 20000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT), S_OK);
    // Emptied so that the last check speaks of the second answer only.
    inAnswer.clear();
    for (const auto& r : gf_ofId(advance(c), SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE))
        inAnswer.insert(r.as<SIMCONNECT_RECV_SIMOBJECT_DATA>().dwObjectID);
    EXPECT_TRUE(inAnswer.count(added[0])) << "the next answer has it";
}

TEST_F(RealBehaviourTest, ARangeRequestBeforeTheDelayHasPassedDoesNotReleaseTheObject) {
    json s = gf_baseScenario();
    s["ai"]["addedAfterRangeRequest"] = 1.0;
    s["ai"]["createDelayFrames"] = 10;
    startSim(s);
    TestClient c;
    openAndDefine(c);
    ASSERT_EQ(SimConnect_AICreateNonATCAircraft(c.handle(), kA320, "DLH7", kOnGround, 104), S_OK);
    // Made in the same frame as the creation, with the delay of 10 still to run, so this request
    // is not the one that counts.
    ASSERT_EQ(SimConnect_RequestDataOnSimObjectType(c.handle(), 101, 404, 20000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT), S_OK);
    // After 20 frames the delay is over, yet the object still waits for a request made after it.
    EXPECT_TRUE(lf_added(advance(c, 20)).empty());
    ASSERT_EQ(SimConnect_RequestDataOnSimObjectType(c.handle(), 101, 404, 20000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT), S_OK);
    EXPECT_EQ(lf_added(advance(c)).size(), 1u);
}

// One case of the removal rule: the scenario's setting, whose object is to be removed, and the
// outcome expected.
struct Removal {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique.
    const char* what;
    bool removeOnlyOwn;
    bool ofOtherClient;  // else the scenario's own aircraft
    bool refused;
};

class OwnershipTest : public SimTest, public ::testing::WithParamInterface<Removal> {};

// Two clients are connected: owner creates an aircraft, and other tries to remove either that one
// or the scenario's own, id 900.
TEST_P(OwnershipTest, AClientRemovesOnlyTheObjectsItCreated) {
    const Removal& k = GetParam();
    json s = gf_baseScenario();
    s["ai"]["removeOnlyOwn"] = k.removeOnlyOwn;
    s["objects"] = json::array({{{"id", 900}, {"atcId", "EZY12"}, {"lat", 50.05}, {"lon", 8.6}, {"aglFt", 800}}});
    startSim(s);
    TestClient owner, other;
    openAndDefine(owner);
    openAndDefine(other);
    ASSERT_EQ(SimConnect_AICreateNonATCAircraft(owner.handle(), kA320, "DLH1", kOnGround, 104), S_OK);
    // Three frames cover the default creation delay of two.
    const auto added = lf_added(advance(owner, 3));
    ASSERT_EQ(added.size(), 1u);
    // Discards what other has received so far, such as news of the creation, before its own call
    // is made.
    other.dispatch();
    other.take();

    const DWORD target = k.ofOtherClient ? added[0] : 900;
    // S_OK says only that the call was sent. A refusal comes later as an exception record, after
    // the simulator has handled it.
    ASSERT_EQ(SimConnect_AIRemoveObject(other.handle(), target, 105), S_OK);
    // Read straight after the call, as a further call on this client would change it. The
    // exception must carry this id, which ties it to the removal.
    const DWORD sendId = other.lastPacket();
    const auto ex = gf_exceptions(advance(other));
    if (k.refused) {
        ASSERT_EQ(ex.size(), 1u);
        EXPECT_EQ(ex[0].dwException, SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE);
        EXPECT_EQ(ex[0].dwSendID, sendId);
        EXPECT_EQ(ex[0].dwIndex, 1u);
        // A refused removal must also leave the object in the world; null stands for an object
        // that is not there.
        EXPECT_FALSE(objectInWorld(target).is_null());
    } else {
        EXPECT_TRUE(ex.empty());
        EXPECT_TRUE(objectInWorld(target).is_null());
    }
    // The creator may always remove its own.
    ASSERT_EQ(SimConnect_AIRemoveObject(owner.handle(), added[0], 105), S_OK);
    advance(owner);
    EXPECT_TRUE(objectInWorld(added[0]).is_null());
}

// All four pairings of setting and object. The outcome follows the setting alone: with
// removeOnlyOwn both kinds of foreign object are refused, without it both are removed.
INSTANTIATE_TEST_SUITE_P(Removals, OwnershipTest,
                         ::testing::Values(Removal{"OtherClientsObject", true, true, true},
                                           Removal{"TheSimulationsObject", true, false, true},
                                           Removal{"OtherClientsObjectWhenAllowed", false, true, false},
                                           Removal{"TheSimulationsObjectWhenAllowed", false, false, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(RealBehaviourTest, TheForeignRemovalExceptionIsTheScenariosChoice) {
    json s = gf_baseScenario();
    // removeOnlyOwn is not set here because it is on by default; only the exception reported for
    // the refusal is changed.
    s["ai"]["foreignRemovalException"] = SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID;
    s["objects"] = json::array({{{"id", 900}, {"atcId", "EZY12"}, {"lat", 50.05}, {"lon", 8.6}, {"aglFt", 800}}});
    startSim(s);
    TestClient c;
    openAndDefine(c);
    ASSERT_EQ(SimConnect_AIRemoveObject(c.handle(), 900, 105), S_OK);
    const auto ex = gf_exceptions(advance(c));
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].dwException, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
}

// Runs twice, since the loaded flight can be announced as a file name record or as a plain event.
TEST_F(RealBehaviourTest, AStartingSimulatorLoadsTheFlightThenRunsIt) {
    for (bool asEvent : {false, true}) {
        SCOPED_TRACE(asEvent);
        json s = gf_baseScenario();
        s["simulator"]["flightLoadedAsEvent"] = asEvent;
        s["startup"] = {{"flightLoadedAt", 1.0}, {"runningAt", 2.0}, {"file", "Flights\\Start.fxml"}};
        startSim(s);
        TestClient c;
        openAndDefine(c);  // frame 1
        // What came, in order, as (record id, event id, data).
        std::vector<std::tuple<DWORD, DWORD, DWORD>> seen;
        std::size_t framesBeforeRunning = 0;
        bool runs = false;
        // At about 30 frames a second, 70 frames reach past 2.0, when the flight starts to run.
        for (int i = 0; i < 70; ++i) {
            for (const auto& r : advance(c)) {
                if (r.id() == SIMCONNECT_RECV_ID_EVENT_FRAME) {
                    // Counts a frame only while the Sim event with data 1 has not been seen.
                    // Records are taken in order, so a frame just ahead of that event in the same
                    // batch would count too.
                    framesBeforeRunning += !runs;
                    continue;
                }
                if (r.id() != SIMCONNECT_RECV_ID_EVENT && r.id() != SIMCONNECT_RECV_ID_EVENT_FILENAME) continue;
                seen.emplace_back(r.id(), lf_eventId(r), r.as<SIMCONNECT_RECV_EVENT>().dwData);
                if (lf_eventId(r) == 201 && r.as<SIMCONNECT_RECV_EVENT>().dwData == 1) runs = true;
            }
        }
        const DWORD loaded = asEvent ? SIMCONNECT_RECV_ID_EVENT : SIMCONNECT_RECV_ID_EVENT_FILENAME;
        using E = std::tuple<DWORD, DWORD, DWORD>;
        // The loaded flight comes first and the running state second, each once; the choice of
        // record changes nothing else.
        EXPECT_EQ(seen, (std::vector<E>{E{loaded, 206, 0}, E{SIMCONNECT_RECV_ID_EVENT, 201, 1}}));
        EXPECT_EQ(framesBeforeRunning, 0u);
        sim_.reset();
    }
}

TEST_F(RealBehaviourTest, AClientOfAStartingSimulatorIsToldTheFlightDoesNotRunYet) {
    json s = gf_baseScenario();
    s["startup"] = {{"flightLoadedAt", 5.0}};
    startSim(s);
    TestClient c;
    // Opened by hand and not with openAndDefine, so that the answer to this one subscription falls
    // into the frame examined below.
    ASSERT_EQ(c.open(), S_OK);
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(c.handle(), 201, "Sim"), S_OK);
    const auto got = advance(c);
    // The state is sent on subscription even when it is 0, so a client need not wait for a change
    // to learn it.
    EXPECT_EQ(lf_eventData(got, 201), std::vector<DWORD>{0});
    EXPECT_FALSE(sim_->world()["running"].get<bool>());
}

TEST(ScenarioOptions, MistakesInTheNewKeysAreReported) {
    // In order: a range with its ends reversed, a range of three numbers, a share above 1, a
    // flight that runs before it is loaded, and a startup that is not an object.
    const std::pair<json, const char*> cases[] = {
        {{{"ai", {{"createDelayFrames", {5, 2}}}}}, "ai.createDelayFrames"},
        {{{"ai", {{"createDelayFrames", {1, 2, 3}}}}}, "ai.createDelayFrames"},
        {{{"ai", {{"addedAfterRangeRequest", 1.5}}}}, "ai.addedAfterRangeRequest"},
        {{{"startup", {{"flightLoadedAt", 3}, {"runningAt", 1}}}}, "startup"},
        {{{"startup", 4}}, "startup"},
    };
    for (const auto& [j, key] : cases) {
        SCOPED_TRACE(j.dump());
        try {
            sim::gf_parseScenario(j);
            // Reached only if the parser did not throw. It records a failure without throwing, so
            // the handler below does not catch it.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // The message has to name the key, so that whoever wrote the scenario can find the
            // mistake.
            EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
        }
    }
}

TEST(ScenarioOptions, DefaultsAreTheRealBehaviourOrTodaysTiming) {
    // An empty object is a valid scenario, so each value checked here is a default.
    const sim::Scenario s = sim::gf_parseScenario(json::object());
    EXPECT_FALSE(s.paused);
    // Without a "startup" entry the flight runs from the beginning.
    EXPECT_TRUE(s.running);
    EXPECT_TRUE(s.removeOnlyOwn);
    EXPECT_EQ(s.foreignRemovalException, static_cast<std::uint32_t>(SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE));
    // Equal ends make the default delay a fixed one, which the test of two frames for every
    // creation relies on.
    EXPECT_EQ(s.createDelayFramesMin, 2u);
    EXPECT_EQ(s.createDelayFramesMax, 2u);
    // A share of 0 holds no creation back for a range request.
    EXPECT_EQ(s.addedAfterRangeRequestShare, 0.0);
}

}  // namespace
}  // namespace qdx::test
