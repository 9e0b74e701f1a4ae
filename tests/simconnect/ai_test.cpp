// AI aircraft: creation and recognition, release, positions, client events, flight plans,
// removal.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

#include <fmt/format.h>

#include "sim_fixture.h"

namespace qdx::test {
namespace {

// Degrees to radians. Position writes take their angles in radians, while the world snapshot
// reports degrees.
constexpr double kRad = std::numbers::pi / 180.0;

// Fields in order: latitude, longitude, altitude, pitch, bank, heading, on-ground flag, airspeed.
// The altitude of 0 is not taken literally, since an object on the ground is placed at terrain
// height.
const SIMCONNECT_DATA_INITPOSITION kOnGround{50.04, 8.57, 0, 0, 0, 250, 1, 0};
// With the on-ground flag at 0, altitude, pitch and bank are used as given.
const SIMCONNECT_DATA_INITPOSITION kInAir{50.05, 8.58, 3000, -3, 5, 70, 0, 0};

class AiTest : public SimTest {
protected:
    // Creates one aircraft and returns its id once the simulator reported it.
    DWORD create(TestClient& c, const char* tail, const SIMCONNECT_DATA_INITPOSITION& ip = kOnGround,
                 const char* title = "Airbus A320 Lufthansa") {
        EXPECT_EQ(SimConnect_AICreateNonATCAircraft(c.handle(), title, tail, ip, 104), S_OK);
        // Three frames are enough because the creation is reported on the second one.
        const auto got = advance(c, 3);
        std::vector<DWORD> added;
        // Additions and removals arrive in the same message type and differ by event id: 202 for
        // an added object, 203 for a removed one.
        for (const auto& r : gf_ofId(got, SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE))
            if (r.as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>().uEventID == 202)
                added.push_back(r.as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>().dwData);
        EXPECT_EQ(added.size(), 1u);
        // A return of 0 means that no addition was seen. The EXPECT above has already marked the
        // test as failed, and ASSERT is not possible in a function that returns a value.
        return added.empty() ? 0 : added[0];
    }
};

TEST_F(AiTest, CreationReportsTheIdThenTheAddedObjectAfterTheDelay) {
    startSim();
    TestClient c;
    openAndDefine(c);
    // The title's letter case differs from the one used elsewhere in these tests, so this creation
    // also shows that titles match regardless of case.
    ASSERT_EQ(SimConnect_AICreateNonATCAircraft(c.handle(), "airbus a320 LUFTHANSA", "DLH4AB", kOnGround, 104), S_OK);
    const auto first = advance(c);
    EXPECT_TRUE(gf_ofId(first, SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID).empty());
    EXPECT_TRUE(gf_ofId(first, SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE).empty());
    std::vector<Received> got;
    // Frame events arrive all the time and are filtered out, so that the count and the order of
    // the other two messages can be checked exactly.
    for (const auto& r : advance(c))
        if (r.id() != SIMCONNECT_RECV_ID_EVENT_FRAME) got.push_back(r);
    ASSERT_EQ(got.size(), 2u);  // on the second frame
    ASSERT_EQ(got[0].id(), SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID);
    const auto& assigned = got[0].as<SIMCONNECT_RECV_ASSIGNED_OBJECT_ID>();
    EXPECT_EQ(assigned.dwRequestID, 104u);
    ASSERT_EQ(got[1].id(), SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE);
    const auto& added = got[1].as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>();
    EXPECT_EQ(added.uEventID, 202u);
    // The assigned id comes with the request id, and the added event repeats the object id. A
    // client can thus tie its request to the object through these two messages.
    EXPECT_EQ(added.dwData, assigned.dwObjectID);
    EXPECT_EQ(added.eObjType, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
    // Both 0 and 1 address the user's aircraft, as the refused releases further down show, so an
    // AI object must get a higher id.
    EXPECT_GT(added.dwData, 1u);

    // Placed on the ground at terrain + static CG, with the model's static pitch.
    const json o = objectInWorld(added.dwData);
    // Terrain at 364 ft plus a centre of gravity 7.5 ft above it gives 371.5 ft; the 0 in the
    // initial position is ignored.
    EXPECT_NEAR(o["altFt"].get<double>(), 364 + 7.5, 1e-9);
    EXPECT_NEAR(o["pitchDeg"].get<double>(), -0.5, 1e-9);
    EXPECT_NEAR(o["headingDeg"].get<double>(), 250, 1e-9);
    EXPECT_TRUE(o["onGround"].get<bool>());
    EXPECT_TRUE(o["aiControlled"].get<bool>());
    EXPECT_EQ(o["atcId"], "DLH4AB");
}

// The object type follows from the title, not from the call, which is the same one used for
// aeroplanes. In the air, the altitude and attitude sent are kept instead of being replaced by
// terrain and static values.
TEST_F(AiTest, HelicopterAndInAirCreation) {
    startSim();
    TestClient c;
    openAndDefine(c);
    ASSERT_EQ(SimConnect_AICreateNonATCAircraft(c.handle(), "Stand-in H145", "CHX9", kInAir, 104), S_OK);
    const auto added = gf_ofId(advance(c, 3), SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>().eObjType, SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER);
    const json o = objectInWorld(added[0].as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>().dwData);
    EXPECT_NEAR(o["altFt"].get<double>(), 3000, 1e-9);
    EXPECT_NEAR(o["pitchDeg"].get<double>(), -3, 1e-9);
    EXPECT_NEAR(o["bankDeg"].get<double>(), 5, 1e-9);
    EXPECT_FALSE(o["onGround"].get<bool>());
}

TEST_F(AiTest, RecognisedByTheTailNumberAsAtcIdCutToTwelve) {
    startSim();
    TestClient c;
    openAndDefine(c);
    const DWORD a = create(c, "DLH42*");
    // Sixteen letters against the default limit of twelve, so the id ends at L.
    const DWORD b = create(c, "ABCDEFGHIJKLMNOP");
    ASSERT_EQ(SimConnect_RequestDataOnSimObjectType(c.handle(), 101, 404, 20000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT),
              S_OK);
    std::map<DWORD, std::string> atc;
    // Collects one entry per object by id, because the order of the replies is not something to
    // rely on. The ATC id is the 32-byte text at offset 24 of each record.
    for (const auto& r : gf_ofId(advance(c), SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE))
        atc[r.as<SIMCONNECT_RECV_SIMOBJECT_DATA>().dwObjectID] = r.text(24, 32);
    EXPECT_EQ(atc[a], "DLH42*");  // kept as sent
    EXPECT_EQ(atc[b], "ABCDEFGHIJKL");
    EXPECT_EQ(atc.size(), 3u);  // and the user aircraft
}

TEST_F(AiTest, LongTailNumbersFillTheAtcIdFieldWithoutTerminator) {
    json s = gf_baseScenario();
    // Raising the limit above the 32-byte field lets a 40-character tail number reach the point
    // where the field itself cuts it.
    s["ai"]["tailNumberMax"] = 40;
    startSim(s);
    TestClient c;
    openAndDefine(c);
    const std::string tail(40, 'T');
    const DWORD id = create(c, tail.c_str());
    ASSERT_EQ(SimConnect_RequestDataOnSimObjectType(c.handle(), 101, 404, 20000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT),
              S_OK);
    for (const auto& r : gf_ofId(advance(c), SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE)) {
        if (r.as<SIMCONNECT_RECV_SIMOBJECT_DATA>().dwObjectID != id) continue;
        // The record is 24 bytes followed by the 32-byte text, 56 in all. All 32 characters are T,
        // with no terminating zero, so a reader must bound the text by the field width.
        EXPECT_EQ(r.data().size(), 56u);
        EXPECT_EQ(r.text(24, 32), std::string(32, 'T'));
    }
}

TEST_F(AiTest, UnknownTitleFailsWithTheSendIdOfTheCreation) {
    startSim();
    TestClient c;
    openAndDefine(c);
    ASSERT_EQ(SimConnect_AICreateNonATCAircraft(c.handle(), "No Such Livery", "DLH1", kOnGround, 104), S_OK);
    // Must be read right after the call, since the next request gets a new number. The call itself
    // returns S_OK; the failure arrives later as an exception that is matched by this number.
    const DWORD sendId = c.lastPacket();
    ASSERT_EQ(SimConnect_AICreateNonATCAircraft(c.handle(), "Airbus A320 Lufthansa", "DLH2", kOnGround, 104), S_OK);
    const auto got = advance(c, 3);
    const auto ex = gf_exceptions(got);
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].dwException, SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED);
    EXPECT_EQ(ex[0].dwSendID, sendId);
    // The failed creation does not disturb the valid one sent right after it. The world's object
    // list then holds one entry, so the user's aircraft is not in it.
    EXPECT_EQ(gf_ofId(got, SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE).size(), 1u);
    EXPECT_EQ(sim_->world()["objects"].size(), 1u);
}

TEST_F(AiTest, ObjectLimitRefusesFurtherCreations) {
    // The scenario chooses which exception the limit raises, and both settings must behave the
    // same way apart from that code.
    for (DWORD exception : {11u, 22u}) {
        SCOPED_TRACE(exception);
        json s = gf_baseScenario();
        s["ai"]["objectLimit"] = 2;
        s["ai"]["limitException"] = exception;
        startSim(s);
        TestClient c;
        openAndDefine(c);
        std::vector<DWORD> sendIds;
        // All three creations are sent before any frame passes, so none exists yet when the third
        // is judged.
        for (const char* tail : {"A1", "A2", "A3"}) {
            ASSERT_EQ(SimConnect_AICreateNonATCAircraft(c.handle(), "Airbus A320 Lufthansa", tail, kOnGround, 104), S_OK);
            sendIds.push_back(c.lastPacket());
        }
        const auto ex = gf_exceptions(advance(c, 3));
        ASSERT_EQ(ex.size(), 1u);  // pending creations count against the limit
        EXPECT_EQ(ex[0].dwException, exception);
        EXPECT_EQ(ex[0].dwSendID, sendIds[2]);
        EXPECT_EQ(sim_->world()["objects"].size(), 2u);
        // Ends this simulator so that the next pass can start another with a different scenario.
        sim_.reset();
    }
}

TEST_F(AiTest, IdsRiseFromTheBaseAndAreReusedOnlyWhenAsked) {
    for (bool reuse : {false, true}) {
        SCOPED_TRACE(reuse);
        json s = gf_baseScenario();
        s["ai"]["idBase"] = 1000;
        s["ai"]["reuseIds"] = reuse;
        startSim(s);
        TestClient c;
        openAndDefine(c);
        const DWORD a = create(c, "A1");
        const DWORD b = create(c, "A2");
        EXPECT_EQ(a, 1000u);
        EXPECT_EQ(b, 1001u);
        // Frees 1000 while 1001 remains in use. With reuse the next aircraft gets 1000 again;
        // without it numbering goes on at 1002.
        ASSERT_EQ(SimConnect_AIRemoveObject(c.handle(), a, 105), S_OK);
        EXPECT_EQ(create(c, "A3"), reuse ? 1000u : 1002u);
        sim_.reset();
    }
}

TEST_F(AiTest, TheSimulatorsAiMovesAnObjectUntilItIsReleased) {
    startSim();
    TestClient c;
    openAndDefine(c);
    const DWORD id = create(c, "DLH1");
    const json before = objectInWorld(id);
    // Sixty frames in 2 seconds are 30 frames a second. At 0.5144 m/s per knot, 5 kt is 2.572 m/s,
    // which gives 5.144 m.
    sim_->step(60);  // 2 s at 5 kt: about 5.1 m along heading 250
    const json drifted = objectInWorld(id);
    // A flat-earth distance, good enough for a few metres: a degree of latitude is about 111,195
    // m, and a degree of longitude is shorter by the cosine of the latitude.
    const double movedM = std::hypot((drifted["lat"].get<double>() - before["lat"].get<double>()) * 111195.0,
                                     (drifted["lon"].get<double>() - before["lon"].get<double>()) * 111195.0 *
                                         std::cos(50.04 * kRad));
    EXPECT_NEAR(movedM, 5.144, 0.05);
    EXPECT_LT(drifted["lon"].get<double>(), before["lon"].get<double>());  // heading 250: westward

    ASSERT_EQ(SimConnect_AIReleaseControl(c.handle(), id, 103), S_OK);
    sim_->step();
    // The reference position is taken after the release has been applied, since the object may
    // move until then. From here on it must not move at all, so the comparison is exact.
    const json released = objectInWorld(id);
    EXPECT_FALSE(released["aiControlled"].get<bool>());
    sim_->step(60);
    EXPECT_EQ(objectInWorld(id)["lat"], released["lat"]);
    EXPECT_EQ(objectInWorld(id)["lon"], released["lon"]);
}

TEST_F(AiTest, ReleasedObjectsSinkWithoutTheAltitudeFreezeWhenSwitchedOn) {
    json s = gf_baseScenario();
    // A sink rate in feet per second for released objects; at 30 frames a second, the 30 frames
    // below are one second and cost 10 ft.
    s["ai"]["releasedSinkFps"] = 10;
    startSim(s);
    TestClient c;
    openAndDefine(c);
    const DWORD sinking = create(c, "S1", kInAir);
    const DWORD frozen = create(c, "S2", kInAir);
    for (DWORD id : {sinking, frozen}) ASSERT_EQ(SimConnect_AIReleaseControl(c.handle(), id, 103), S_OK);
    // Event 216 freezes the altitude. Both aircraft are released alike, so this event is the one
    // difference between them.
    ASSERT_EQ(SimConnect_TransmitClientEvent(c.handle(), frozen, 216, 1, 301, 0), S_OK);
    advance(c, 30);
    // From 3000 ft down to 2990 ft. One frame is a third of a foot, so the tolerance of 0.5
    // absorbs a frame more or less, while the frozen aircraft has to stay exact.
    EXPECT_NEAR(objectInWorld(sinking)["altFt"].get<double>(), 2990, 0.5);
    EXPECT_NEAR(objectInWorld(frozen)["altFt"].get<double>(), 3000, 1e-9);
}

TEST_F(AiTest, ReleaseAndRemoveRefuseTheUserAndUnknownObjects) {
    startSim();
    TestClient c;
    openAndDefine(c);
    struct Case {
        // Stored as a callable so that each request is sent inside the loop, where lastPacket()
        // then belongs to it.
        std::function<HRESULT(HANDLE)> call;
        DWORD exception;
    };
    // Ids 0 and 1 both mean the user's aircraft, and 777 was never created; the two situations
    // give different exceptions. In the flight plan row the object is judged before the file, so
    // the nonexistent path plays no part.
    const Case cases[] = {
        {[](HANDLE h) { return SimConnect_AIReleaseControl(h, 0, 103); }, 24},
        {[](HANDLE h) { return SimConnect_AIReleaseControl(h, 1, 103); }, 24},
        {[](HANDLE h) { return SimConnect_AIReleaseControl(h, 777, 103); }, 3},
        {[](HANDLE h) { return SimConnect_AIRemoveObject(h, 0, 105); }, 24},
        {[](HANDLE h) { return SimConnect_AIRemoveObject(h, 777, 105); }, 3},
        {[](HANDLE h) { return SimConnect_AISetAircraftFlightPlan(h, 777, "/nowhere.pln", 110); }, 3},
        {[](HANDLE h) { return SimConnect_TransmitClientEvent(h, 777, 208, 1, 301, 0); }, 3},
    };
    for (const auto& k : cases) {
        ASSERT_EQ(k.call(c.handle()), S_OK);
        const DWORD sendId = c.lastPacket();
        const auto ex = gf_exceptions(advance(c));
        ASSERT_EQ(ex.size(), 1u);
        EXPECT_EQ(ex[0].dwException, k.exception);
        EXPECT_EQ(ex[0].dwSendID, sendId);
        // The index counts the arguments after the handle from 1, and in each of these calls the
        // object id comes first.
        EXPECT_EQ(ex[0].dwIndex, 1u);
    }
}

// The layout of definition 402.
struct AiPosition {
    // Sent as raw memory, so the order and the type of these fields must match the definition.
    // Eight doubles make 64 bytes without padding. Angles are in radians, altitude in feet,
    // vertical speed in feet per second and airspeed in knots.
    double lat, lon, pitch, bank, heading, alt, vs, tas;
};

TEST_F(AiTest, PositionsAreAppliedWithTheFrameNumber) {
    startSim();
    TestClient c;
    openAndDefine(c);
    const DWORD id = create(c, "DLH1");
    ASSERT_EQ(SimConnect_AIReleaseControl(c.handle(), id, 103), S_OK);
    AiPosition p{50.1, 8.6, -2 * kRad, 15 * kRad, 180 * kRad, 1200, -12.5, 160};
    ASSERT_EQ(SimConnect_SetDataOnSimObject(c.handle(), 402, id, 0, 0, sizeof p, &p), S_OK);
    sim_->pump();
    // Read after the pump that applies the write and before any further step, so it is the frame
    // in which the write took effect.
    const std::uint64_t frame = sim_->frame();
    const json o = objectInWorld(id);
    EXPECT_NEAR(o["lat"].get<double>(), 50.1, 1e-12);
    EXPECT_NEAR(o["lon"].get<double>(), 8.6, 1e-12);
    EXPECT_NEAR(o["pitchDeg"].get<double>(), -2, 1e-9);
    EXPECT_NEAR(o["bankDeg"].get<double>(), 15, 1e-9);
    EXPECT_NEAR(o["headingDeg"].get<double>(), 180, 1e-9);
    EXPECT_NEAR(o["altFt"].get<double>(), 1200, 1e-9);
    EXPECT_NEAR(o["verticalSpeedFps"].get<double>(), -12.5, 1e-9);
    EXPECT_NEAR(o["airspeedKt"].get<double>(), 160, 1e-9);
    EXPECT_EQ(o["lastSetFrame"].get<std::uint64_t>(), frame);

    // Without this flag the loop would pass when the trace holds no such call at all.
    bool traced = false;
    for (const auto& e : sim_->traceEntries()) {
        if (e.value("call", "") != "SetDataOnSimObject") continue;
        traced = true;
        EXPECT_EQ(e["frame"].get<std::uint64_t>(), frame);
        EXPECT_EQ(e["args"]["object"], id);
        // One value for each of the eight doubles in the block, decoded rather than kept as bytes.
        EXPECT_EQ(e["args"]["values"].size(), 8u);
        EXPECT_TRUE(e["args"]["applied"].get<bool>());
    }
    EXPECT_TRUE(traced);
    EXPECT_TRUE(gf_exceptions(advance(c)).empty());
}

TEST_F(AiTest, SpoilersAndThrottlesThroughDefinition401) {
    startSim();
    TestClient c;
    openAndDefine(c);
    const DWORD id = create(c, "DLH1");
    // The first value is the spoiler handle, the other two are the throttle levers of engines one
    // and two. Negative lever values are kept as they are, not clamped to zero.
    double touchdown[3] = {100, -100, -100};
    ASSERT_EQ(SimConnect_SetDataOnSimObject(c.handle(), 401, id, 0, 0, sizeof touchdown, touchdown), S_OK);
    sim_->pump();
    json o = objectInWorld(id);
    EXPECT_EQ(o["spoilersHandlePercent"], 100.0);
    EXPECT_EQ(o["throttleLeverPercent"], json({-100.0, -100.0}));
    // Zeros are written like any other value, so a second write takes back the first one
    // completely.
    double rollout[3] = {0, 0, 0};
    ASSERT_EQ(SimConnect_SetDataOnSimObject(c.handle(), 401, id, 0, 0, sizeof rollout, rollout), S_OK);
    sim_->pump();
    o = objectInWorld(id);
    EXPECT_EQ(o["spoilersHandlePercent"], 0.0);
    EXPECT_EQ(o["throttleLeverPercent"], json({0.0, 0.0}));
}

TEST_F(AiTest, BadPositionWritesAreRefused) {
    startSim();
    TestClient c;
    openAndDefine(c);
    const DWORD id = create(c, "DLH1");
    AiPosition p{50.1, 8.6, 0, 0, 0, 1200, 0, 0};
    struct Case {
        DWORD def, object, unitSize, exception, index;
    };
    // Each row has one fault, and the index names the argument, counted from 1 after the handle:
    // 60 bytes instead of 64 is the fifth, the unknown object the second, the unknown definition
    // the first.
    const Case cases[] = {{402, id, 60, 19, 5}, {402, 4242, 64, 3, 2}, {499, id, 64, 3, 1}};
    for (const auto& k : cases) {
        ASSERT_EQ(SimConnect_SetDataOnSimObject(c.handle(), k.def, k.object, 0, 0, k.unitSize, &p), S_OK);
        const DWORD sendId = c.lastPacket();
        const auto ex = gf_exceptions(advance(c));
        ASSERT_EQ(ex.size(), 1u);
        EXPECT_EQ(ex[0].dwException, k.exception);
        EXPECT_EQ(ex[0].dwSendID, sendId);
        EXPECT_EQ(ex[0].dwIndex, k.index);
    }
    // None of the refused writes was applied in part. The aircraft was created at latitude 50.04,
    // and the block asked for 50.1.
    EXPECT_NE(objectInWorld(id)["lat"].get<double>(), 50.1);
    // A null block is refused by the call itself, not by an exception that arrives later.
    EXPECT_EQ(SimConnect_SetDataOnSimObject(c.handle(), 402, id, 0, 0, 64, nullptr), E_FAIL);
}

TEST_F(AiTest, ClientEventsChangeTheObject) {
    startSim();
    TestClient c;
    openAndDefine(c);
    const DWORD id = create(c, "DLH1");
    struct Case {
        DWORD event, data;
        const char* field;
        json want;
    };
    // The rows build on each other, so their order matters. The light events each set one bit, up
    // to 0x31F; event 211 with data 0 clears bit 0x4 and leaves 0x31B. Event 214 flips all ten
    // bits, 0x3FF & ~0x31B = 0xE4, and a second time restores 0x31B.
    const Case cases[] = {
        {208, 1, "lights", 0x1},          {207, 1, "lights", 0x3},          {211, 1, "lights", 0x7},
        {209, 1, "lights", 0xF},          {210, 1, "lights", 0x1F},         {213, 1, "lights", 0x11F},
        {212, 1, "lights", 0x31F},        {211, 0, "lights", 0x31B},        {214, 0, "lights", 0x3FF & ~0x31B},
        {214, 0, "lights", 0x31B},        {218, 8192, "flaps", 8192},       {219, 16383, "spoilers", 16383},
        {220, 0, "gearDown", false},      {220, 1, "gearDown", true},       {221, 0, "enginesRunning", true},
        {222, 0, "enginesRunning", false}, {223, 4000, "throttle", 4000},
    };
    for (const auto& k : cases) {
        ASSERT_EQ(SimConnect_TransmitClientEvent(c.handle(), id, k.event, k.data, 301, 0), S_OK);
        sim_->pump();
        EXPECT_EQ(objectInWorld(id)[k.field], k.want) << k.event << " " << k.data;
    }
    // These three freeze position, altitude and attitude separately.
    for (DWORD freeze : {215u, 216u, 217u}) ASSERT_EQ(SimConnect_TransmitClientEvent(c.handle(), id, freeze, 1, 301, 0), S_OK);
    sim_->pump();
    EXPECT_EQ(objectInWorld(id)["frozen"], json({{"latLon", true}, {"altitude", true}, {"attitude", true}}));
    // The mask left by the last light row is 0x31B, with bits 0, 1, 3, 4, 8 and 9 set, which gives
    // these six names in bit order.
    EXPECT_EQ(objectInWorld(id)["lightNames"],
              json({"nav", "beacon", "taxi", "strobe", "logo", "cabin"}));
    EXPECT_TRUE(gf_exceptions(advance(c)).empty());

    // A frozen position is not moved by the simulator's AI.
    const json o = objectInWorld(id);
    // The object was never released, so without the freeze these 30 frames of taxiing would have
    // changed its latitude.
    sim_->step(30);
    EXPECT_EQ(objectInWorld(id)["lat"], o["lat"]);

    ASSERT_EQ(SimConnect_TransmitClientEvent(c.handle(), id, 299, 1, 301, 0), S_OK);  // never mapped
    const auto ex = gf_exceptions(advance(c));
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].dwException, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
    // The event id is the second argument after the handle. The object id, the first one, was
    // valid.
    EXPECT_EQ(ex[0].dwIndex, 2u);
}

TEST_F(AiTest, FlapsFaultModeHandsTheObjectBackToItsAi) {
    for (bool fault : {false, true}) {
        SCOPED_TRACE(fault);
        json s = gf_baseScenario();
        // With this switched on, setting the flaps undoes an earlier release. The other pass shows
        // that flaps leave the control alone by default.
        s["ai"]["flapsReturnsControl"] = fault;
        startSim(s);
        TestClient c;
        openAndDefine(c);
        const DWORD id = create(c, "DLH1");
        ASSERT_EQ(SimConnect_AIReleaseControl(c.handle(), id, 103), S_OK);
        ASSERT_EQ(SimConnect_TransmitClientEvent(c.handle(), id, 218, 4096, 301, 0), S_OK);
        // Applies the event before the state is read; the result equals the switch itself, true
        // when it is on and false when it is off.
        sim_->pump();
        EXPECT_EQ(objectInWorld(id)["aiControlled"].get<bool>(), fault);
        // The program's release after FLAPS_SET takes it back in either case.
        ASSERT_EQ(SimConnect_AIReleaseControl(c.handle(), id, 103), S_OK);
        sim_->pump();
        EXPECT_FALSE(objectInWorld(id)["aiControlled"].get<bool>());
        sim_.reset();
    }
}

// The plan file exactly as the program writes it (the second line ends with a stray quote).
std::string lf_plan(const char* type, const char* dep, const char* dest) {
    // The codes are inserted without XML escaping, so callers must pass plain text.
    return fmt::format(
        "{}\n{}\n{}\n{}{}{}\n{}{}{}\n{}{}{}\n{}\n{}\n", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<SimBase.Document Type=\"AceXML\" version=\"4,3\">\"", "<FlightPlan.FlightPlan>", "<FPType>", type,
        "</FPType>", "<DepartureID>", dep, "</DepartureID>", "<DestinationID>", dest, "</DestinationID>",
        "</FlightPlan.FlightPlan>", "</SimBase.Document>");
}

TEST_F(AiTest, FlightPlansAreReadAndRecordedOrRefused) {
    json s = gf_baseScenario();
    // Both settings are needed for the refusal: the list says which airports exist, and the rule
    // makes a plan with any other one fail.
    s["flightPlans"] = {{"airports", {"EDDF", "KJFK"}}, {"rejectUnknownAirports", true}};
    startSim(s);
    TestClient c;
    openAndDefine(c);
    const DWORD id = create(c, "DLH400");
    const auto folder = tmp_ / "orig_dest";
    writeFile(folder / "good.pln", lf_plan("IFR", "EDDF", "KJFK"));
    writeFile(folder / "unknown.pln", lf_plan("IFR", "EDDF", "XXXX"));
    // This one stops before its closing tags, while other.pln is well-formed XML with the wrong
    // root element. The two are separate reasons for a refusal.
    writeFile(folder / "broken.pln", "<SimBase.Document Type=\"AceXML\"><FlightPlan.FlightPlan>");
    writeFile(folder / "other.pln", "<?xml version=\"1.0\"?><Plan><FPType>IFR</FPType></Plan>");
    // Departure and destination are present but empty, and under the airport rule that is refused
    // as well.
    writeFile(folder / "vfr.pln", lf_plan("VFR", "", ""));

    struct Case {
        std::filesystem::path path;
        bool ok;
    };
    const Case cases[] = {
        {folder / "missing.pln", false}, {folder / "broken.pln", false}, {folder / "other.pln", false},
        {folder / "unknown.pln", false}, {folder / "vfr.pln", false},    {folder / "good", true},  // ".pln" added
    };
    for (const auto& k : cases) {
        // path::c_str() yields a char string on POSIX systems, which is what this call takes; on
        // Windows it would be a wide string.
        ASSERT_EQ(SimConnect_AISetAircraftFlightPlan(c.handle(), id, k.path.c_str(), 110), S_OK);
        const DWORD sendId = c.lastPacket();
        const auto ex = gf_exceptions(advance(c));
        if (k.ok) {
            EXPECT_TRUE(ex.empty()) << k.path;
        } else {
            ASSERT_EQ(ex.size(), 1u) << k.path;
            // The same exception covers a missing file, broken content and unknown airports, so a
            // client cannot tell the reasons apart by the code.
            EXPECT_EQ(ex[0].dwException, SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED);
            EXPECT_EQ(ex[0].dwSendID, sendId);
        }
    }
    const json plan = objectInWorld(id)["flightPlan"];
    EXPECT_EQ(plan["type"], "IFR");
    EXPECT_EQ(plan["departure"], "EDDF");
    EXPECT_EQ(plan["destination"], "KJFK");
    // The recorded path includes the ".pln" that the caller left out, so it names the file that
    // was really read.
    EXPECT_EQ(plan["path"], (folder / "good.pln").string());
}

TEST_F(AiTest, UnknownAirportsAreAcceptedUnlessTheRuleIsOn) {
    startSim();
    TestClient c;
    openAndDefine(c);
    const DWORD id = create(c, "DLH400");
    // Neither code is a known airport in this scenario, and the plan is still stored as written.
    writeFile(tmp_ / "p.pln", lf_plan("VFR", "ZZZZ", "YYYY"));
    ASSERT_EQ(SimConnect_AISetAircraftFlightPlan(c.handle(), id, (tmp_ / "p.pln").c_str(), 110), S_OK);
    EXPECT_TRUE(gf_exceptions(advance(c)).empty());
    EXPECT_EQ(objectInWorld(id)["flightPlan"]["departure"], "ZZZZ");
}

TEST_F(AiTest, RemovalIsReportedToEveryClientAndTheIdIsGone) {
    startSim();
    TestClient c, watcher;
    openAndDefine(c);
    openAndDefine(watcher);
    const DWORD id = create(c, "DLH1");
    // Fetches and discards what the watcher has received so far, including the addition of this
    // aircraft, so that the removal is the one such event left to count.
    watcher.dispatch();
    watcher.take();
    ASSERT_EQ(SimConnect_AIRemoveObject(c.handle(), id, 105), S_OK);
    const auto got = advance(c);
    // The watcher has to fetch its own messages; advancing with the other client does not do that
    // for it.
    watcher.dispatch();
    for (const auto* list : {&got, &watcher.received()}) {
        const auto removed = gf_ofId(*list, SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE);
        ASSERT_EQ(removed.size(), 1u);
        const auto& r = removed[0].as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>();
        EXPECT_EQ(r.uEventID, 203u);
        EXPECT_EQ(r.dwData, id);
        EXPECT_EQ(r.eObjType, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
    }
    EXPECT_TRUE(objectInWorld(id).is_null());
    // Sent after the removal to show that the old id is no longer accepted, not merely hidden from
    // the world snapshot.
    ASSERT_EQ(SimConnect_AIReleaseControl(c.handle(), id, 103), S_OK);
    const auto ex = gf_exceptions(advance(c));
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].dwException, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
}

TEST_F(AiTest, ScenarioAircraftComeAndGoAsScripted) {
    json s = gf_baseScenario();
    // Frame 3 adds an aircraft with a fixed id, and frame 5 removes it again, found by its ATC id
    // rather than its number. No client asks for either.
    s["events"] = json::array({{{"atFrame", 3},
                                {"action", "addObject"},
                                {"object", {{"id", 900}, {"atcId", "EZY12"}, {"lat", 50.05}, {"lon", 8.6}, {"aglFt", 800}}}},
                               {{"atFrame", 5}, {"action", "removeObject"}, {"atcId", "EZY12"}}});
    startSim(s);
    TestClient c;
    openAndDefine(c);
    // Five frames are enough to pass both events. The messages come in the order of the script, so
    // the addition is at index 0 and the removal at index 1.
    const auto got = gf_ofId(advance(c, 5), SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>().uEventID, 202u);
    EXPECT_EQ(got[0].as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>().dwData, 900u);
    EXPECT_EQ(got[1].as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>().uEventID, 203u);
    EXPECT_EQ(got[1].as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>().dwData, 900u);
}

}  // namespace
}  // namespace qdx::test
