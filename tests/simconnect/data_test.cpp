// Data definitions and requests: the user aircraft once and every second, objects by type,
// frames, scripted flight events.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "sim_fixture.h"

namespace qdx::test {
namespace {

// Drives a scripted simulator frame by frame and checks which SimConnect records a client gets
// back. A typical test edits the JSON from gf_baseScenario, passes it to startSim, lets
// openAndDefine connect the client, sends a request, then filters what advance returns with
// gf_ofId. The definitions that the requests name by number come from openAndDefine, so it has to
// run first, and it uses up one frame that the frame arithmetic has to count. lf_user and
// lf_inRange turn raw reply bytes into structs. The parser and text encoding tests need no client
// and call the sim functions directly.
constexpr double kRad = std::numbers::pi / 180.0;

// The reply layout of definition 403.
struct UserReply {
    // The reply bytes are read straight into this struct, so the order and width of the fields
    // must follow the definition exactly. A swapped pair of doubles would still compile and only
    // show up as wrong values.
    double lat, lon, pitch, bank, heading, alt, agl, gs;
    std::int64_t zuluTime, zuluDay, zuluYear, lights;
};
// Eight doubles and four 64-bit integers make 8 * 8 + 4 * 8 = 96 bytes, which rules out padding
// between the fields.
static_assert(sizeof(UserReply) == 96);

// Checks the record size before reading. It uses EXPECT because gtest's ASSERT macros work only in
// functions that return void.
UserReply lf_user(const Received& r) {
    EXPECT_EQ(r.data().size(), sizeof(UserReply));
    return r.value<UserReply>(0);
}

// A flight of 10 s in which longitude, altitude, height and speed change while latitude and
// attitude stay fixed. Halfway, at 5 s, interpolation gives longitude 8.05, 3500 ft, 3136 ft above
// ground and 190 kt.
json lf_flyingScenario() {
    json s = gf_baseScenario();
    s["user"]["trajectory"] = json::array({
        {{"t", 0}, {"lat", 50.0}, {"lon", 8.0}, {"altFt", 3000}, {"aglFt", 2636}, {"headingDeg", 90},
         {"pitchDeg", -2}, {"bankDeg", 10}, {"groundSpeedKt", 180}, {"onGround", false}},
        {{"t", 10}, {"lat", 50.0}, {"lon", 8.1}, {"altFt", 4000}, {"aglFt", 3636}, {"headingDeg", 90},
         {"pitchDeg", -2}, {"bankDeg", 10}, {"groundSpeedKt", 200}, {"onGround", false}},
    });
    // The three bits add up to 0x103, the value the lights field must return unchanged.
    s["user"]["lights"] = 0x1 | 0x2 | 0x100;
    return s;
}

TEST_F(SimTest, UserPositionOnceHoldsTheScenarioValuesInDefinitionOrder) {
    startSim(lf_flyingScenario());
    TestClient c;
    openAndDefine(c);  // one frame: flight time 1/30 s
    // 149 frames plus the one in openAndDefine are 150, which is 5 s at 30 frames a second.
    sim_->step(149);   // 5 s of flight
    c.dispatch();
    // Throws away what arrived during the flight, so that the records counted below belong to the
    // request that follows.
    c.take();
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(c.handle(), 109, 403, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE),
              S_OK);
    const auto replies = gf_ofId(advance(c), SIMCONNECT_RECV_ID_SIMOBJECT_DATA);
    ASSERT_EQ(replies.size(), 1u);
    const auto& m = replies[0].as<SIMCONNECT_RECV_SIMOBJECT_DATA>();
    EXPECT_EQ(m.dwRequestID, 109u);
    EXPECT_EQ(m.dwObjectID, 1u);  // the user aircraft's real id
    EXPECT_EQ(m.dwDefineID, 403u);
    // Counts the values of the definition, not bytes: eight doubles and four integers.
    EXPECT_EQ(m.dwDefineCount, 12u);
    const UserReply u = lf_user(replies[0]);
    EXPECT_NEAR(u.lat, 50.0, 1e-9);
    // The frame that fetches the reply can add 1/30 s, about 0.0003 degrees of longitude or 3.3 ft
    // of climb. Values that change in flight therefore get wide tolerances, and the constant ones
    // 1e-9.
    EXPECT_NEAR(u.lon, 8.05, 1e-3);
    EXPECT_NEAR(u.pitch, -2 * kRad, 1e-9);  // radians although the name says degrees
    EXPECT_NEAR(u.bank, 10 * kRad, 1e-9);
    EXPECT_NEAR(u.heading, 90 * kRad, 1e-9);
    EXPECT_NEAR(u.alt, 3500, 10);
    EXPECT_NEAR(u.agl, 3136, 10);
    EXPECT_NEAR(u.gs, 190, 1);
    EXPECT_EQ(u.zuluTime, 43205);
    EXPECT_EQ(u.zuluDay, 152);
    EXPECT_EQ(u.zuluYear, 2024);
    EXPECT_EQ(u.lights, 0x103);
}

TEST_F(SimTest, ZuluDateRollsOverTheYear) {
    json s = gf_baseScenario();
    // 2024 is a leap year, so day 366 is its last. One frame in openAndDefine and 59 more make 2
    // s: 86399 + 2 passes 86400 and leaves second 1 of day 1 of 2025.
    s["user"]["zulu"] = {{"time", 86399}, {"dayOfYear", 366}, {"year", 2024}};
    startSim(s);
    TestClient c;
    openAndDefine(c);
    sim_->step(59);
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(c.handle(), 109, 403, 0, SIMCONNECT_PERIOD_ONCE), S_OK);
    // With at(0) a missing reply throws and fails the test, where an index would read past the end
    // of an empty vector.
    const auto u = lf_user(gf_ofId(advance(c), SIMCONNECT_RECV_ID_SIMOBJECT_DATA).at(0));
    EXPECT_EQ(u.zuluTime, 1);
    EXPECT_EQ(u.zuluDay, 1);
    EXPECT_EQ(u.zuluYear, 2025);
}

TEST_F(SimTest, TitleAndModelRepliesComeInRequestOrder) {
    json s = gf_baseScenario();
    s["user"]["title"] = "Stand-in 737-800 Lufthansa";
    s["user"]["atcModelHex"] = std::string(64, '4');  // 32 bytes 'D', no terminator
    startSim(s);
    TestClient c;
    openAndDefine(c);
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(c.handle(), 106, 407, 0, SIMCONNECT_PERIOD_ONCE), S_OK);
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(c.handle(), 107, 408, 0, SIMCONNECT_PERIOD_ONCE), S_OK);
    // Both requests go out before a frame runs, so one advance collects both replies and their
    // order can be compared.
    const auto replies = gf_ofId(advance(c), SIMCONNECT_RECV_ID_SIMOBJECT_DATA);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].as<SIMCONNECT_RECV_SIMOBJECT_DATA>().dwRequestID, 106u);
    EXPECT_EQ(replies[1].as<SIMCONNECT_RECV_SIMOBJECT_DATA>().dwRequestID, 107u);
    // TITLE: a variable text, terminated, read within the record.
    EXPECT_EQ(replies[0].text(0, 4096), "Stand-in 737-800 Lufthansa");
    // ATC MODEL: a 32-byte field that may lack its terminator.
    EXPECT_EQ(replies[1].data().size(), 32u);
    // The limit of 32 is what ends this read, because the field is full and holds no zero byte.
    EXPECT_EQ(replies[1].text(0, 32), std::string(32, 'D'));
}

TEST_F(SimTest, OnGroundEverySecondUntilReplacedOrStopped) {
    startSim();
    TestClient c;
    openAndDefine(c);
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(c.handle(), 108, 409, 0, SIMCONNECT_PERIOD_SECOND), S_OK);
    auto replies = gf_ofId(advance(c, 90), SIMCONNECT_RECV_ID_SIMOBJECT_DATA);  // 3 s at 30 fps
    ASSERT_EQ(replies.size(), 3u);
    for (const auto& r : replies) {
        EXPECT_EQ(r.as<SIMCONNECT_RECV_SIMOBJECT_DATA>().dwRequestID, 108u);
        // Definition 409 delivers its flag as a 64-bit integer, so it is read at that width.
        EXPECT_EQ(r.value<std::int64_t>(0), 1);  // on the ground
    }
    // The same request id again replaces the running request instead of adding one.
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(c.handle(), 108, 409, 0, SIMCONNECT_PERIOD_SECOND), S_OK);
    // 60 frames are 2 s and give two replies. Had the second call added a request beside the
    // first, there would be four.
    EXPECT_EQ(gf_ofId(advance(c, 60), SIMCONNECT_RECV_ID_SIMOBJECT_DATA).size(), 2u);
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(c.handle(), 108, 409, 0, SIMCONNECT_PERIOD_NEVER), S_OK);
    // A period of NEVER under the same request id cancels it: the 2 s that gave two replies before
    // now give none.
    EXPECT_TRUE(gf_ofId(advance(c, 60), SIMCONNECT_RECV_ID_SIMOBJECT_DATA).empty());
}

TEST_F(SimTest, FramesAndSecondDataWhileTheFlightDoesNotRun) {
    // The two switches are independent, so each case turns on one and leaves the other off. A
    // simulator that mixed them up would fail both cases.
    struct Case {
        bool frames, second;
    };
    for (const Case k : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(k.frames);
        json s = gf_baseScenario();
        s["running"] = false;
        s["simulator"]["framesWhenNotRunning"] = k.frames;
        s["simulator"]["secondDataWhenNotRunning"] = k.second;
        // openAndDefine takes frame 1 and the first advance takes frames 2 to 60. Starting the
        // flight at frame 61 keeps that whole batch in the stopped state.
        s["events"] = json::array({{{"atFrame", 61}, {"action", "sim"}, {"running", true}}});
        startSim(s);
        TestClient c;
        openAndDefine(c);
        ASSERT_EQ(SimConnect_RequestDataOnSimObject(c.handle(), 108, 409, 0, SIMCONNECT_PERIOD_SECOND), S_OK);
        ASSERT_EQ(SimConnect_RequestDataOnSimObject(c.handle(), 109, 403, 0, SIMCONNECT_PERIOD_ONCE), S_OK);
        auto got = advance(c, 59);
        EXPECT_EQ(gf_ofId(got, SIMCONNECT_RECV_ID_EVENT_FRAME).size(), k.frames ? 59u : 0u);
        const auto data = gf_ofId(got, SIMCONNECT_RECV_ID_SIMOBJECT_DATA);
        // A once request is answered in any state; the every-second one by the switch.
        EXPECT_EQ(data.size(), k.second ? 3u : 1u);
        got = advance(c, 10);  // the flight starts at frame 61
        const auto events = gf_ofId(got, SIMCONNECT_RECV_ID_EVENT);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].as<SIMCONNECT_RECV_EVENT>().uEventID, 201u);
        EXPECT_EQ(events[0].as<SIMCONNECT_RECV_EVENT>().dwData, 1u);
        // Ten frames run here. At least nine must be reported, which leaves open whether the frame
        // that starts the flight already counts as a running one.
        EXPECT_GE(gf_ofId(got, SIMCONNECT_RECV_ID_EVENT_FRAME).size(), 9u);
        // Ends this pass's simulator before the next pass starts its own on the same fixture.
        sim_.reset();
    }
}

TEST_F(SimTest, FrameRateIsReportedAsScripted) {
    json s = gf_baseScenario();
    s["simulator"]["reportedFrameRate"] = 24.5;
    // Frame 1 passes in openAndDefine, so the six frames collected below are 2 to 7. The first
    // comes before the change and still shows 24.5, the last comes after it and shows 55.
    s["events"] = json::array({{{"atFrame", 5}, {"action", "frameRate"}, {"value", 55}}});
    startSim(s);
    TestClient c;
    openAndDefine(c);
    const auto frames = gf_ofId(advance(c, 6), SIMCONNECT_RECV_ID_EVENT_FRAME);
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_FLOAT_EQ(frames.front().as<SIMCONNECT_RECV_EVENT_FRAME>().fFrameRate, 24.5f);
    EXPECT_EQ(frames.front().as<SIMCONNECT_RECV_EVENT_FRAME>().uEventID, 204u);
    EXPECT_FLOAT_EQ(frames.back().as<SIMCONNECT_RECV_EVENT_FRAME>().fFrameRate, 55.0f);
}

TEST_F(SimTest, ScriptedFlightEventsAndTeleport) {
    // The scenario can announce a loaded flight as a plain event or as one with a file name. Both
    // passes expect the same event id, 206, and differ in the record type.
    for (bool asEvent : {false, true}) {
        SCOPED_TRACE(asEvent);
        json s = gf_baseScenario();
        s["simulator"]["flightLoadedAsEvent"] = asEvent;
        // Each action has a frame of its own, which fixes the order of the events. The advance of
        // five covers frames 2 to 6 and so reaches them all.
        s["events"] = json::array({{{"atFrame", 2}, {"action", "positionChanged"}},
                                   {{"atFrame", 3}, {"action", "flightLoaded"}, {"file", "Flights\\EDDF.fxml"}},
                                   {{"atFrame", 4}, {"action", "teleport"}, {"lat", 50.4}, {"lon", 8.5622}},
                                   {{"atFrame", 5}, {"action", "sim"}, {"running", false}}});
        startSim(s);
        TestClient c;
        openAndDefine(c);
        const auto got = advance(c, 5);
        std::vector<std::pair<DWORD, DWORD>> events;  // record id, event id
        for (const auto& r : got) {
            // The file name record extends the plain event record, so uEventID can be read through
            // the base type for both.
            if (r.id() == SIMCONNECT_RECV_ID_EVENT || r.id() == SIMCONNECT_RECV_ID_EVENT_FILENAME)
                events.emplace_back(r.id(), r.as<SIMCONNECT_RECV_EVENT>().uEventID);
            if (r.id() == SIMCONNECT_RECV_ID_EVENT_FILENAME) {
                EXPECT_EQ(gf_simConnectText(r.as<SIMCONNECT_RECV_EVENT_FILENAME>().szFileName), "Flights\\EDDF.fxml");
            }
        }
        const DWORD loaded = asEvent ? SIMCONNECT_RECV_ID_EVENT : SIMCONNECT_RECV_ID_EVENT_FILENAME;
        // Four actions give three events, because the teleport sends none. It shows only in the
        // position read afterwards.
        const std::vector<std::pair<DWORD, DWORD>> want{
            {SIMCONNECT_RECV_ID_EVENT, 205}, {loaded, 206}, {SIMCONNECT_RECV_ID_EVENT, 201}};
        EXPECT_EQ(events, want);
        // The flight was stopped at frame 5, but a once request is still answered then.
        ASSERT_EQ(SimConnect_RequestDataOnSimObject(c.handle(), 109, 403, 0, SIMCONNECT_PERIOD_ONCE), S_OK);
        const auto u = lf_user(gf_ofId(advance(c), SIMCONNECT_RECV_ID_SIMOBJECT_DATA).at(0));
        EXPECT_NEAR(u.lat, 50.4, 1e-9);  // about 22 nm north: a teleport for the program
        sim_.reset();
    }
}

// A cue starts a taxi: the points' times count from the cue, whatever the flight time then.
TEST_F(SimTest, ACuedTrajectoryMovesTheUserFromTheCueOn) {
    json s = gf_baseScenario();
    s["events"] = json::array(
        {{{"onCue", true},
          {"action", "trajectory"},
          {"points", json::array({{{"t", 0}, {"lat", 50.04}, {"lon", 8.56}, {"headingDeg", 0}, {"onGround", true}},
                                  {{"t", 2}, {"lat", 50.06}, {"lon", 8.58}, {"headingDeg", 90}, {"onGround", true}}})}}});
    auto& sim = startSim(s);
    TestClient c;
    openAndDefine(c);
    // Asks for the user's position and runs one frame to get the reply. Every call therefore moves
    // time on by 1/30 s, which the step counts below include.
    const auto userNow = [&] {
        EXPECT_EQ(SimConnect_RequestDataOnSimObject(c.handle(), 109, 403, 0, SIMCONNECT_PERIOD_ONCE), S_OK);
        return lf_user(gf_ofId(advance(c), SIMCONNECT_RECV_ID_SIMOBJECT_DATA).at(0));
    };
    sim_->step(89);  // 3 s of flight: the trajectory of the scenario still holds
    // Frame 1 and these 89 make 3 s, longer than the cued trajectory lasts. An unchanged latitude
    // shows that its clock has not started before the cue.
    EXPECT_NEAR(userNow().lat, 50.0379, 1e-9);
    // The cue releases the event marked onCue, and its true result is required before any movement
    // is expected.
    ASSERT_TRUE(sim.cue());
    sim_->step(29);  // 1 s after the cue (with the frame of the request above): halfway
    const UserReply half = userNow();
    EXPECT_NEAR(half.lat, 50.05, 1e-3);
    EXPECT_NEAR(half.lon, 8.57, 1e-3);
    // One frame is 1/60 of the 2 s leg, which is 1.5 degrees of turn and about 0.0003 degrees of
    // latitude. The tolerances allow the sample to be one frame early or late.
    EXPECT_NEAR(half.heading, 45 * kRad, 2 * kRad);
    // With the 30 frames before, this is 3 s after the cue and 1 s beyond the last point, so the
    // position must equal that point to within 1e-9.
    sim_->step(60);  // past the last point: the user stays there
    const UserReply end = userNow();
    EXPECT_NEAR(end.lat, 50.06, 1e-9);
    EXPECT_NEAR(end.lon, 8.58, 1e-9);
}

TEST(SimScenario, ATrajectoryEventNeedsPointsInTimeOrder) {
    // Wraps the given points in an otherwise valid cued event, so that a refusal can be blamed on
    // the points alone.
    const auto withPoints = [](json points) {
        json s = gf_baseScenario();
        s["events"] = json::array({{{"onCue", true}, {"action", "trajectory"}, {"points", std::move(points)}}});
        return s;
    };
    EXPECT_THROW(sim::gf_parseScenario(withPoints(json::array())), std::runtime_error);
    EXPECT_THROW(sim::gf_parseScenario(withPoints(json::object())), std::runtime_error);
    // Times 2 and then 1 run backwards. Interpolating between two points needs times that
    // increase.
    EXPECT_THROW(sim::gf_parseScenario(withPoints(json::array({{{"t", 2}, {"lat", 1}}, {{"t", 1}, {"lat", 2}}}))),
                 std::runtime_error);
    // One point is enough: it gives a place to be without a leg to fly.
    EXPECT_NO_THROW(sim::gf_parseScenario(withPoints(json::array({{{"t", 0}, {"lat", 1}}}))));
}

TEST_F(SimTest, RequestsForUnknownDefinitionsOrObjectsAreRefused) {
    startSim();
    TestClient c;
    openAndDefine(c);
    // The index names the refused argument, counted from 1 after the handle: 2 is the definition
    // id, 3 is the object id or the radius.
    struct Case {
        std::function<HRESULT(HANDLE)> call;
        DWORD exception, index;
    };
    const Case cases[] = {
        {[](HANDLE h) { return SimConnect_RequestDataOnSimObject(h, 109, 499, 0, SIMCONNECT_PERIOD_ONCE); }, 3, 2},
        {[](HANDLE h) { return SimConnect_RequestDataOnSimObject(h, 102, 405, 4242, SIMCONNECT_PERIOD_ONCE); }, 3, 3},
        {[](HANDLE h) {
             return SimConnect_RequestDataOnSimObjectType(h, 101, 499, 1000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
         },
         3, 2},
        {[](HANDLE h) {
             // Definition 404 is known, so the radius of 200001 is what gets refused, and it has a
             // different exception code from the unknown ids.
             return SimConnect_RequestDataOnSimObjectType(h, 101, 404, 200001, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
         },
         31, 3},
    };
    for (const auto& k : cases) {
        // The call itself succeeds because it only sends the request. The refusal arrives later as
        // a record.
        ASSERT_EQ(k.call(c.handle()), S_OK);
        // Taken right after the call, since a further request would become the last packet. This
        // id ties the exception to the call that caused it.
        const DWORD sendId = c.lastPacket();
        const auto got = advance(c);
        const auto ex = gf_exceptions(got);
        ASSERT_EQ(ex.size(), 1u);
        EXPECT_EQ(ex[0].dwException, k.exception);
        EXPECT_EQ(ex[0].dwSendID, sendId);
        EXPECT_EQ(ex[0].dwIndex, k.index);
        EXPECT_TRUE(gf_ofId(got, SIMCONNECT_RECV_ID_SIMOBJECT_DATA).empty());
        EXPECT_TRUE(gf_ofId(got, SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE).empty());
    }
}

// The reply layout of definition 404.
struct InRange {
    // The first three fields come from the record's header, the others from its data block.
    DWORD object;
    DWORD entry, outOf;
    double agl, groundAlt;
    std::int64_t onGround;
    std::string atcId;
};

// Decodes the by-type replies in order of arrival and ignores other records, so the result is
// empty when nothing was in range. It expects request id 101, which its callers must use.
std::vector<InRange> lf_inRange(const std::vector<Received>& got) {
    std::vector<InRange> out;
    for (const auto& r : gf_ofId(got, SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE)) {
        const auto& m = r.as<SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE>();
        EXPECT_EQ(m.dwRequestID, 101u);
        // Two doubles, a 64-bit integer and a 32-byte text: 8 + 8 + 8 + 32 = 56. The text
        // therefore starts at offset 24.
        EXPECT_EQ(r.data().size(), 56u);
        out.push_back({m.dwObjectID, m.dwentrynumber, m.dwoutof, r.value<double>(0), r.value<double>(8),
                       r.value<std::int64_t>(16), r.text(24, 32)});
    }
    return out;
}

TEST_F(SimTest, ObjectsByTypeWithinTheRadiusUserIncludedHelicoptersLeftOut) {
    json s = gf_baseScenario();
    s["objects"] = json::array({
        {{"id", 500}, {"atcId", ""}, {"lat", 50.05}, {"lon", 8.57}, {"aglFt", 1000}},             // no ATC id
        {{"id", 501}, {"atcId", "DLH42*"}, {"lat", 50.03}, {"lon", 8.55}, {"aglFt", 0}},          // static callsign
        {{"id", 502}, {"atcId", "HIGH1"}, {"lat", 50.10}, {"lon", 8.60}, {"aglFt", 3000}},        // above 2500 ft
        {{"id", 503}, {"atcIdHex", std::string(64, '5')}, {"lat", 50.04}, {"lon", 8.56}, {"aglFt", 5}},  // 32 bytes
        {{"id", 504}, {"type", "helicopter"}, {"atcId", "CHX1"}, {"lat", 50.04}, {"lon", 8.56}},
        {{"id", 505}, {"atcId", "FAR1"}, {"lat", 50.4}, {"lon", 8.56}},  // about 40 km north
    });
    startSim(s);
    TestClient c;
    openAndDefine(c);
    // The radius is in metres. At 20000 it leaves out the object 40 km away, while the helicopter,
    // which is close by, is left out by its type.
    ASSERT_EQ(SimConnect_RequestDataOnSimObjectType(c.handle(), 101, 404, 20000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT),
              S_OK);
    auto replies = lf_inRange(advance(c));
    ASSERT_EQ(replies.size(), 5u);
    EXPECT_EQ(replies[0].object, 1u);  // the user aircraft comes too
    EXPECT_EQ(replies[0].atcId, "D-USER");
    std::vector<DWORD> ids;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        ids.push_back(replies[i].object);
        // Entries are numbered from 1 and each carries the total, so a client can tell from any
        // reply how many belong to the answer.
        EXPECT_EQ(replies[i].entry, i + 1);
        EXPECT_EQ(replies[i].outOf, 5u);
    }
    EXPECT_EQ(ids, (std::vector<DWORD>{1, 500, 501, 502, 503}));
    EXPECT_EQ(replies[1].atcId, "");
    EXPECT_NEAR(replies[1].agl, 1000, 1e-6);
    EXPECT_NEAR(replies[1].groundAlt, 364, 1e-6);
    EXPECT_EQ(replies[1].onGround, 0);
    EXPECT_EQ(replies[2].atcId, "DLH42*");
    EXPECT_EQ(replies[2].onGround, 1);
    // Height above ground does not limit the answer; a client that wants a ceiling has to apply it
    // itself.
    EXPECT_NEAR(replies[3].agl, 3000, 1e-6);
    EXPECT_EQ(replies[4].atcId, std::string(32, 'U'));  // 32 bytes, no terminator

    ASSERT_EQ(SimConnect_RequestDataOnSimObjectType(c.handle(), 101, 404, 60000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT),
              S_OK);
    // The wider radius adds the far aircraft and makes six. The helicopter stays out at any
    // distance.
    EXPECT_EQ(lf_inRange(advance(c)).size(), 6u);
    ASSERT_EQ(SimConnect_RequestDataOnSimObjectType(c.handle(), 101, 404, 0, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT), S_OK);
    EXPECT_EQ(lf_inRange(advance(c)).size(), 1u);  // radius 0: the user aircraft only
}

TEST_F(SimTest, TerrainGridGivesTheGroundUnderEachObject) {
    json s = gf_baseScenario();
    // Object 600 lies 0.2 steps from the origin both ways and gets the first elevation, 100.
    // Object 601 lies 1.4 steps away both ways and gets the last, 400. Neither value is blended
    // with its neighbours.
    s["terrain"]["grid"] = {{"lat0", 50.0}, {"lon0", 8.5}, {"dLat", 0.05}, {"dLon", 0.05}, {"rows", 2}, {"cols", 2},
                            {"elevationsFt", {100, 200, 300, 400}}};
    s["objects"] = json::array({{{"id", 600}, {"atcId", "A"}, {"lat", 50.01}, {"lon", 8.51}, {"aglFt", 10}},
                                {{"id", 601}, {"atcId", "B"}, {"lat", 50.07}, {"lon", 8.57}, {"aglFt", 10}},
                                {{"id", 602}, {"atcId", "C"}, {"lat", 50.01}, {"lon", 8.8}, {"aglFt", 10}}});
    startSim(s);
    TestClient c;
    openAndDefine(c);
    ASSERT_EQ(SimConnect_RequestDataOnSimObjectType(c.handle(), 101, 404, 50000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT),
              S_OK);
    const auto replies = lf_inRange(advance(c));
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_NEAR(replies[1].groundAlt, 100, 1e-9);
    EXPECT_NEAR(replies[2].groundAlt, 400, 1e-9);
    EXPECT_NEAR(replies[3].groundAlt, 364, 1e-9);  // outside the grid: the flat elevation
    // Each object was placed 10 ft above ground, so its height must be measured from its own
    // terrain, be it 100, 400 or 364 ft. Index 0 is the user aircraft.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_NEAR(replies[i].agl, 10, 1e-9);
}

TEST_F(SimTest, TraceIsBounded) {
    json s = gf_baseScenario();
    s["trace"]["maxLines"] = 20;
    const auto file = tmp_ / "trace.jsonl";
    startSim(s, file);
    TestClient c;
    openAndDefine(c);
    advance(c, 30);
    const auto lines = sim_->traceLines();
    // Twenty lines are kept and one more marks the cut, so the limit does not count the marker.
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines.back(), R"({"truncated":true})");
    // The file is read once the simulator is gone, when it can no longer hold back or add lines.
    sim_.reset();
    const std::string text = readFile(file);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21);
    // The call that opened the connection is still there, so the limit drops the latest lines and
    // not the earliest.
    EXPECT_NE(text.find(R"("call":"Open")"), std::string::npos);
}

TEST(Scenario, MistakesAreReportedWithTheirKey) {
    struct Case {
        json scenario;
        const char* key;
    };
    // Covers wrong types, values out of range, missing keys, unknown words and sizes that
    // disagree, such as a grid of 2 by 2 with one elevation or a hex text of three digits. List
    // entries are named by their index from 0.
    const Case cases[] = {
        {{{"simulator", {{"fps", "fast"}}}}, "simulator.fps"},
        {{{"simulator", {{"fps", 0}}}}, "simulator.fps"},
        {{{"models", json::array({{{"type", "aircraft"}}})}}, "models[0]"},
        {{{"models", json::array({{{"title", "x"}, {"type", "blimp"}}})}}, "models[0].type"},
        {{{"events", json::array({{{"at", 1}, {"action", "explode"}}})}}, "events[0].action"},
        {{{"events", json::array({{{"action", "quit"}}})}}, "events[0]"},
        {{{"user", {{"trajectory", json::array({{{"t", 5}}, {{"t", 1}}})}}}}, "user.trajectory"},
        {{{"terrain", {{"grid", {{"rows", 2}, {"cols", 2}, {"dLat", 1}, {"dLon", 1}, {"elevationsFt", {1}}}}}}},
         "terrain.grid"},
        {{{"textEncoding", "ebcdic"}}, "textEncoding"},
        {{{"user", {{"atcIdHex", "abc"}}}}, "user.atcIdHex"},
    };
    for (const auto& k : cases) {
        // A plain try block is used because the message has to be inspected: it must contain the
        // key, so that a scenario's author can find the mistake.
        try {
            sim::gf_parseScenario(k.scenario);
            ADD_FAILURE() << "accepted " << k.scenario.dump();
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(k.key), std::string::npos) << e.what();
        }
    }
}

TEST(Scenario, Latin1EncodingOfTexts) {
    EXPECT_EQ(sim::gf_encodeText("Caf\u00E9 \u00AE", "latin1"), "Caf\xE9 \xAE");
    // The euro sign has no place in Latin-1 and becomes a question mark. The digit after it is a
    // character of its own, since the escape takes exactly four hex digits, and it must survive.
    EXPECT_EQ(sim::gf_encodeText("\u20AC1", "latin1"), "?1");
    EXPECT_EQ(sim::gf_encodeText("Caf\u00E9", "utf8"), "Caf\u00E9");
}

}  // namespace
}  // namespace qdx::test
