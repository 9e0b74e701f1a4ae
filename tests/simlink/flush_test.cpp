// The command queues and the per-frame flush: positions, client events, creations with
// their recognition, removals, the busy mutex and the broken link.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "core/clock.h"
#include "link_fixture.h"
#include "simlink/link_internal.h"
#include "simlink/sim_text.h"

namespace qdx::test {
namespace {

// The radius in metres: 40 nautical miles of 1852 m are 74080, plus 10000 gives 84080.
constexpr std::uint32_t kRadius = 40 * 1852 + 10000;
// The fields are latitude, longitude, altitude, pitch, bank, heading, on-ground flag and airspeed;
// this one stands on the ground with heading 250.
const SIMCONNECT_DATA_INITPOSITION kOnGround{50.04, 8.57, 0, 0, 0, 250, 1, 0};
// The altitude is 3364 ft, for which the recognition test expects a reported value of 3000, 364
// less.
const SIMCONNECT_DATA_INITPOSITION kInAir{50.05, 8.58, 3364, -3, 5, 70, 0, 0};
constexpr std::string_view kA320 = "Airbus A320 Lufthansa";

// The client event queue takes the event as a signed number, so the identifier is converted here
// once for all tests.
constexpr std::int32_t ev(SimClientEvent e) { return static_cast<std::int32_t>(gf_id(e)); }

class FlushTest : public LinkTest {
protected:
    void start(json scenario = scenarioWithModels("scenario_b.json")) {
        startSim(scenario);
        connect();
        knowUser();
        // Throws away the events from connecting, so a test sees only what it caused itself.
        takeSimEvents();
    }

    // Frames until the simulator has counted `frame` frames.
    void frameUntil(std::uint64_t frame) {
        while (sim_->frame() < frame) ASSERT_TRUE(frames());
    }

    // Queues a creation, lets the simulator make the object and recognises it; returns the
    // recognition event.
    // The engine marks its statics (numbered 1..9999); live identifiers are above 10000.
    static bool isStaticId(std::uint32_t id) { return id < 10000; }

    // Runs a creation through all its stages: queue, flush, object made, range request,
    // recognition. It drains the event queue, so other events of these frames are lost to the
    // caller. On failure it records a non-fatal error and returns an empty event, and the test
    // goes on with object id 0.
    SimEvent createAndRecognise(std::string_view title, const std::string& callsign, std::uint32_t id,
                                const SIMCONNECT_DATA_INITPOSITION& ip = kOnGround) {
        gf_queueCreate({ip, callsign, title, id, isStaticId(id)});
        // Four frames cover both the flush that sends the creation and the time the simulator
        // needs to make the object. An earlier range request could miss it.
        EXPECT_TRUE(frames(4));
        // Recognition hangs on this request: without it the object exists in the simulator but
        // stays a pending creation.
        gf_requestObjectsInRange(kRadius);
        EXPECT_TRUE(frames());
        const auto events = takeSimEvents();
        for (const auto& e : events)
            if ((e.kind == SimEventKind::liveCreated || e.kind == SimEventKind::staticCreated) && e.arg == id) return e;
        ADD_FAILURE() << "not recognised: " << callsign;
        return {};
    }
};

// One row of the recognition table. `kind` has to agree with `id`, because createAndRecognise()
// marks identifiers below 10000 as static.
struct Recognition {
    std::string_view title;
    const char* callsign;
    std::uint32_t id;
    bool inAir;
    SimEventKind kind;
};

class RecognitionTest : public FlushTest, public ::testing::WithParamInterface<Recognition> {};

TEST_P(RecognitionTest, ACreatedObjectIsRecognisedByItsAtcIdReleasedAndFrozen) {
    const Recognition& c = GetParam();
    start();
    // Taken before the creation, so the later filter sees each client event sent since then and
    // would show an extra one.
    const std::size_t before = inCalls();
    const SimEvent e = createAndRecognise(c.title, c.callsign, c.id, c.inAir ? kInAir : kOnGround);
    EXPECT_EQ(e.kind, c.kind);
    // Id 1 is the user's own aircraft and 0 is no object, so a created one must be above both.
    EXPECT_GT(e.objectId, 1u);
    if (c.kind == SimEventKind::staticCreated) {
        // A static reports no height at all, while an object in the air reports one.
        EXPECT_EQ(e.value2, 0.0);
    } else if (c.inAir) {
        EXPECT_NEAR(e.value2, 3000.0, 1.0);
    }
    const auto creates = calls("AICreateNonATCAircraft");
    ASSERT_EQ(creates.size(), 1u);
    // The title goes out in the simulator's code page; the trace shows a byte that is not
    // UTF-8 as U+FFFD.
    const json sentTitle = gf_toSimText(c.title);
    // The code page's bytes for "Ñandú Zürich" are not valid UTF-8, and a plain dump() would throw
    // on them. Dumping with the replace handler and parsing again makes the same U+FFFD
    // replacements as the trace, so the two can be compared.
    EXPECT_EQ(creates[0]["title"], json::parse(sentTitle.dump(-1, ' ', false, json::error_handler_t::replace)));
    EXPECT_EQ(creates[0]["tail"], c.callsign);
    EXPECT_EQ(creates[0]["request"], 104);
    // Released at once, inside the dispatch that recognised it.
    const auto releases = calls("AIReleaseControl");
    // Exactly one release: the object is let go once, even though further frames follow.
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0]["object"], e.objectId);
    EXPECT_EQ(releases[0]["request"], 103);
    // The three freezes go with the next frame.
    ASSERT_TRUE(frames());
    std::vector<std::pair<int, int>> freezes;
    for (const auto& t : callsSince(before))
        if (t["call"] == "TransmitClientEvent") freezes.emplace_back(t["args"]["event"], t["args"]["data"]);
    // The pairs are event number and data, compared in order, so a missing, doubled or reordered
    // freeze fails. The world state below then shows that they took effect.
    EXPECT_EQ(freezes, (std::vector<std::pair<int, int>>{{215, 1}, {216, 1}, {217, 1}}));
    const json o = objectInWorld(e.objectId);
    EXPECT_FALSE(o["aiControlled"].get<bool>());
    EXPECT_TRUE(o["frozen"]["latLon"].get<bool>());
    EXPECT_TRUE(o["frozen"]["altitude"].get<bool>());
    EXPECT_TRUE(o["frozen"]["attitude"].get<bool>());
    {
        // The link's queues may be read only while this mutex is held. The inner scope gives it
        // back before the test goes on.
        std::lock_guard lock(simConnectMutex);
        EXPECT_TRUE(gf_linkQueues().pendingCreates.empty());
        EXPECT_TRUE(gf_linkQueues().objectAddedIds.empty());
    }
    EXPECT_TRUE(ofKind(takeSimEvents(), SimEventKind::createFailed).empty());
}

// The last two rows test the border: 9999 is still a static, 10000 is already live. The Iberia row
// covers a title outside ASCII, the H145 row a helicopter.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, RecognitionTest,
    ::testing::Values(Recognition{"Airbus A320 Lufthansa", "DLH4AB", 0x3C4B5A, false, SimEventKind::liveCreated},
                      Recognition{"Boeing 747-400 Lufthansa Cargo", "GEC8211", 0x3C0001, true, SimEventKind::liveCreated},
                      Recognition{"Airbus H145 ADAC Luftrettung", "CHX9", 0x3DDC01, false, SimEventKind::liveCreated},
                      Recognition{"Airbus A321 Iberia Ñandú Zürich", "IBE3101", 0x344001, false, SimEventKind::liveCreated},
                      Recognition{"Airbus A320 Lufthansa", "DLH9S", 9999, false, SimEventKind::staticCreated},
                      Recognition{"Airbus A320 Lufthansa", "DLH10K", 10000, false, SimEventKind::liveCreated}));

// The flush must not wait for the mutex. If another thread holds it, the frame passes without
// sending and the queued work waits for a later one.
TEST_F(FlushTest, ABusyMutexSendsNothingAndLosesNothing) {
    start();
    const SimEvent a = createAndRecognise(kA320, "DLH1", 0x3C0011);
    const SimEvent b = createAndRecognise(kA320, "DLH2", 0x3C0012);
    ASSERT_TRUE(frames());

    // Positions go in two steps: they are gathered in the open batch without the lock, and the
    // swap below, under the lock, hands them to the flush.
    gf_positionBatch().push_back({50.1, 8.6, -0.05, 0.1, 1.5, 1200, -10, 140, a.objectId});
    {
        std::lock_guard lock(simConnectMutex);
        gf_swapPositionBatchesLocked();
    }
    gf_queueClientEvent({a.objectId, ev(SimClientEvent::NAV_LIGHTS_SET), 1});
    gf_queueCreate({kOnGround, "DLH3", kA320, 0x3C0013});
    gf_queueSimRemoval(b.objectId);
    const std::size_t before = inCalls();

    // `held` tells the test that the mutex is really taken, `release` tells the thread to let go.
    // Without waiting for `held`, the frames could run before the lock and send everything.
    std::atomic<bool> held{false}, release{false};
    std::thread engine([&] {
        std::lock_guard lock(simConnectMutex);
        held = true;
        while (!release) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();
    // A flush that waited for the mutex would hang here, because the thread lets go only after
    // these frames.
    ASSERT_TRUE(frames(3));
    EXPECT_EQ(inCalls(), before);
    release = true;
    engine.join();

    ASSERT_TRUE(frames());
    const auto sent = callsSince(before);
    // One frame empties all four queues, in a fixed order: positions, client events, creations,
    // removals.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0]["call"], "SetDataOnSimObject");
    EXPECT_EQ(sent[0]["args"]["object"], a.objectId);
    EXPECT_EQ(sent[1]["call"], "TransmitClientEvent");
    EXPECT_EQ(sent[2]["call"], "AICreateNonATCAircraft");
    EXPECT_EQ(sent[3]["call"], "AIRemoveObject");
    EXPECT_EQ(sent[3]["args"]["object"], b.objectId);
    EXPECT_EQ(sent[3]["args"]["request"], 105);
    // The removal is confirmed by the simulator afterwards, so its event needs one more frame.
    ASSERT_TRUE(frames());
    const auto removed = ofKind(takeSimEvents(), SimEventKind::objectRemoved);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].objectId, b.objectId);
}

TEST_F(FlushTest, PositionsGoOutInDefinitionOrderAndNeverForTheUserOrObjectZero) {
    start();
    const SimEvent a = createAndRecognise(kA320, "DLH1", 0x3C0011);
    ASSERT_TRUE(frames());
    const std::size_t before = inCalls();
    auto& batch = gf_positionBatch();
    // Object 0 stands for no object. This entry and the next must be dropped without a call, while
    // the third still goes out.
    batch.push_back({50.2, 8.7, 0, 0, 0, 1000, 0, 0, 0});
    batch.push_back({50.2, 8.7, 0, 0, 0, 1000, 0, 0, 1});  // the user aircraft
    batch.push_back({50.061, 8.592, -0.05, 0.1, 1.5, 1234.5, -12.5, 141.0, a.objectId});
    {
        std::lock_guard lock(simConnectMutex);
        gf_swapPositionBatchesLocked();
    }
    // The swap leaves an empty batch for gathering, so the next round does not repeat the old
    // positions.
    EXPECT_TRUE(gf_positionBatch().empty());
    ASSERT_TRUE(frames());
    const auto sent = callsSince(before);
    ASSERT_EQ(sent.size(), 1u);
    const json& args = sent[0]["args"];
    EXPECT_EQ(args["define"], 402);
    EXPECT_EQ(args["object"], a.objectId);
    // Eight doubles of 8 bytes make 64. The object id is the ninth field of the batch entry and
    // goes as a separate argument, not in the data block.
    EXPECT_EQ(args["unitSize"], 64);
    EXPECT_EQ(args["count"], 0);
    // The order must match the registered data definition, since the simulator reads the block by
    // position and not by name.
    EXPECT_EQ(args["values"], json({50.061, 8.592, -0.05, 0.1, 1.5, 1234.5, -12.5, 141.0}));
    EXPECT_TRUE(args["applied"].get<bool>());
    const json o = objectInWorld(a.objectId);
    EXPECT_NEAR(o["lat"].get<double>(), 50.061, 1e-9);
    EXPECT_NEAR(o["altFt"].get<double>(), 1234.5, 1e-9);
    // Sent once: the next frame has nothing to send.
    ASSERT_TRUE(frames());
    EXPECT_EQ(callsSince(before).size(), 1u);
}

TEST_F(FlushTest, AnObjectMovesWithEveryFramesBatch) {
    start();
    const SimEvent a = createAndRecognise(kA320, "DLH1", 0x3C0011);
    for (int i = 1; i <= 5; ++i) {
        // Each round moves the object by 0.0001 degrees, up to 50.0405. The tolerance of 1e-9 is
        // far below one step, so a position arriving one frame late would be noticed.
        gf_positionBatch().push_back({50.04 + i * 1e-4, 8.57, 0, 0, 0, 400, 0, 20, a.objectId});
        {
            std::lock_guard lock(simConnectMutex);
            gf_swapPositionBatchesLocked();
        }
        ASSERT_TRUE(frames());
        EXPECT_NEAR(objectInWorld(a.objectId)["lat"].get<double>(), 50.04 + i * 1e-4, 1e-9);
    }
}

// Positions are replaced, not queued: a newer batch makes an unsent older one worthless.
TEST_F(FlushTest, ABatchNotSentBeforeTheNextSwapIsDropped) {
    start();
    const SimEvent a = createAndRecognise(kA320, "DLH1", 0x3C0011);
    ASSERT_TRUE(frames());
    const std::size_t before = inCalls();
    for (double lat : {50.1, 50.2}) {
        gf_positionBatch().push_back({lat, 8.57, 0, 0, 0, 400, 0, 20, a.objectId});
        // The lock lasts to the end of the loop body, so it is free between the rounds and before
        // the frame below.
        std::lock_guard lock(simConnectMutex);
        gf_swapPositionBatchesLocked();
    }
    ASSERT_TRUE(frames());
    const auto sent = callsSince(before);
    ASSERT_EQ(sent.size(), 1u);
    // Only the second latitude arrives; 50.1 was dropped with its batch.
    EXPECT_EQ(sent[0]["args"]["values"][0], 50.2);
}

TEST_F(FlushTest, FlapsGoBetweenTwoReleasesAndAFailedOneSkipsTheSecond) {
    json s = scenarioWithModels("scenario_b.json");
    // Makes one TransmitClientEvent fail at frame 30. With a count of 1, the next call of that
    // kind works again.
    s["events"] = json::array({{{"atFrame", 30}, {"action", "failCall"}, {"call", "TransmitClientEvent"}, {"count", 1}}});
    start(s);
    const SimEvent a = createAndRecognise(kA320, "DLH1", 0x3C0011);
    ASSERT_TRUE(frames());
    std::size_t before = inCalls();
    gf_queueClientEvent({a.objectId, ev(SimClientEvent::FLAPS_SET), 3072});
    ASSERT_TRUE(frames());
    auto sent = callsSince(before);
    // Flaps are wrapped in two releases of the object, unlike other client events, which go out
    // alone.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["call"], "AIReleaseControl");
    EXPECT_EQ(sent[0]["args"]["request"], 103);
    EXPECT_EQ(sent[1]["call"], "TransmitClientEvent");
    EXPECT_EQ(sent[1]["args"]["event"], 218);
    EXPECT_EQ(sent[1]["args"]["data"], 3072);
    EXPECT_EQ(sent[1]["args"]["group"], 301);
    EXPECT_EQ(sent[1]["args"]["flags"], 0);
    EXPECT_EQ(sent[2]["call"], "AIReleaseControl");
    EXPECT_EQ(sent[2]["args"]["object"], a.objectId);

    // Stops one frame short, so that the commands queued now are flushed in frame 30, where the
    // failure waits.
    frameUntil(29);
    before = inCalls();
    gf_queueClientEvent({a.objectId, ev(SimClientEvent::FLAPS_SET), 10240});
    gf_queueClientEvent({a.objectId, ev(SimClientEvent::GEAR_SET), 0});
    ASSERT_TRUE(frames());
    ASSERT_EQ(sim_->frame(), 30u);
    sent = callsSince(before);
    ASSERT_EQ(sent.size(), 2u);  // the release before; the failed flaps never left; the gear still goes
    EXPECT_EQ(sent[0]["call"], "AIReleaseControl");
    EXPECT_EQ(sent[1]["call"], "TransmitClientEvent");
    EXPECT_EQ(sent[1]["args"]["event"], 220);
    EXPECT_EQ(infoText(), "SimConnect TransmitClientEvent: 218 fails");
    EXPECT_TRUE(logged("SimConnect TransmitClientEvent: 218 fails"));
    // A failed client event is logged and shown but does not break the link, in contrast to a
    // failed creation or removal.
    EXPECT_FALSE(linkBroken.load());
}

TEST_F(FlushTest, LightsAreSevenEventsNavFirstCabinLast) {
    start();
    const SimEvent a = createAndRecognise(kA320, "DLH1", 0x3C0011);
    ASSERT_TRUE(frames());
    const std::size_t before = inCalls();
    // The seven values map in order to the events 208, 207, 211, 209, 210, 213 and 212, so the
    // fifth value, 1, goes to 210.
    gf_queueLights(a.objectId, {1, 0, 1, 0, 1, 1, 0});
    gf_queueCabinLights(a.objectId, 1);
    ASSERT_TRUE(frames());
    std::vector<std::pair<int, int>> events;
    for (const auto& t : callsSince(before)) {
        ASSERT_EQ(t["call"], "TransmitClientEvent");
        EXPECT_EQ(t["args"]["object"], a.objectId);
        events.emplace_back(t["args"]["event"], t["args"]["data"]);
    }
    // Event 212 appears twice: first as the 0 from the set of seven, then as the 1 from
    // gf_queueCabinLights(). Since the order is kept, the later value wins.
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{
                          {208, 1}, {207, 0}, {211, 1}, {209, 0}, {210, 1}, {213, 1}, {212, 0}, {212, 1}}));
    const json o = objectInWorld(a.objectId);
    EXPECT_EQ(o["lights"].get<std::uint32_t>() & 0x1u, 0x1u);  // nav on
}

TEST_F(FlushTest, ABrokenLinkEmptiesTheFourQueuesUnsent) {
    start();
    const SimEvent a = createAndRecognise(kA320, "DLH1", 0x3C0011);
    ASSERT_TRUE(frames());
    const std::size_t before = inCalls();
    // From here on each of the four queues gets one entry, so each has something to lose when the
    // link breaks.
    gf_positionBatch().push_back({50.1, 8.6, 0, 0, 0, 400, 0, 0, a.objectId});
    {
        std::lock_guard lock(simConnectMutex);
        gf_swapPositionBatchesLocked();
    }
    gf_queueClientEvent({a.objectId, ev(SimClientEvent::NAV_LIGHTS_SET), 1});
    gf_queueCreate({kOnGround, "DLH3", kA320, 0x3C0013});
    gf_queueSimRemoval(a.objectId);
    linkBroken = true;
    // The frame still runs the flush, which empties the queues instead of sending.
    ASSERT_TRUE(frames());
    EXPECT_EQ(inCalls(), before);
    {
        std::lock_guard lock(simConnectMutex);
        const LinkQueues& q = gf_linkQueues();
        // `sendBatch` points to the batch that was handed over for sending, so this checks the
        // swapped positions and not the ones being gathered.
        EXPECT_TRUE(q.sendBatch->empty());
        EXPECT_TRUE(q.clientEventQueue.empty());
        EXPECT_TRUE(q.createQueue.empty());
        EXPECT_TRUE(q.simRemovalQueue.empty());
    }
    // Requests are not sent either.
    gf_requestUserPosition();
    gf_requestObjectsInRange(kRadius);
    gf_requestUserTitleAndModel();
    // With the link whole again, a request that had only been put off would now go out. The
    // unchanged call count shows that requests made on a broken link are dropped.
    linkBroken = false;
    ASSERT_TRUE(frames());
    EXPECT_EQ(inCalls(), before);
}

TEST_F(FlushTest, AFailedCreationCallStopsTheSessionForARestart) {
    json s = scenarioWithModels("scenario_b.json");
    s["events"] = json::array({{{"atFrame", 10}, {"action", "failCall"}, {"call", "AICreateNonATCAircraft"}, {"count", 1}}});
    start(s);
    // The failure is set for frame 10, so the creation must be queued after frame 9 to meet it.
    frameUntil(9);
    gf_queueCreate({kOnGround, "DLH9", kA320, 0x3C4B5A});
    ASSERT_TRUE(frames());
    // The text says hexid, but the number is printed in decimal: 0x3C4B5A is 3951450.
    EXPECT_TRUE(logged("==> ! Simcon call to create ac in sim failed, hexid:3951450, liv: 'Airbus A320 Lufthansa', "
                       "callsign: DLH9)"));
    EXPECT_TRUE(logged("SimConnect request error"));
    EXPECT_EQ(infoText(), "SimConnect request error");
    // The broken link, the stop request, the exit reason and the restart delay belong together: a
    // failed creation call ends the session and asks for a new start after 9 seconds.
    EXPECT_TRUE(linkBroken.load());
    EXPECT_TRUE(stopRequested());
    EXPECT_EQ(exitReason(), ExitReason::SimconnectError);
    EXPECT_EQ(restartDelaySeconds(), 9);
    std::lock_guard lock(simConnectMutex);
    // A creation whose call failed must not stay pending, since no object will ever answer it.
    EXPECT_TRUE(gf_linkQueues().pendingCreates.empty());
}

// The packet id links a later exception to its creation. Losing it costs only that link, because
// recognition goes by the object's ATC id and not by the packet.
TEST_F(FlushTest, AFailedPacketIdQueryLeavesSendIdZeroAndTheObjectIsStillRecognised) {
    json s = scenarioWithModels("scenario_b.json");
    s["events"] = json::array({{{"atFrame", 10}, {"action", "failCall"}, {"call", "GetLastSentPacketID"}, {"count", 1}}});
    start(s);
    frameUntil(9);
    gf_queueCreate({kOnGround, "DLH9", kA320, 0x3C4B5A});
    ASSERT_TRUE(frames());
    EXPECT_TRUE(logged("==> GetLastSentPacketID"));
    {
        std::lock_guard lock(simConnectMutex);
        const auto& pending = gf_linkQueues().pendingCreates;
        ASSERT_EQ(pending.size(), 1u);
        // 0 stands for an unknown packet id; the rest of the pending entry is complete.
        EXPECT_EQ(pending[0].sendId, 0u);
        EXPECT_EQ(pending[0].id, 0x3C4B5Au);
        EXPECT_EQ(pending[0].callsign, "DLH9");
    }
    EXPECT_FALSE(linkBroken.load());
    // Together with the frame above this makes four, the same wait as in createAndRecognise().
    ASSERT_TRUE(frames(3));
    gf_requestObjectsInRange(kRadius);
    ASSERT_TRUE(frames());
    EXPECT_EQ(ofKind(takeSimEvents(), SimEventKind::liveCreated).size(), 1u);
}

TEST_F(FlushTest, RemovalsOfTheUsersIdAreRefusedAndAFailedRemovalStopsTheSession) {
    json s = scenarioWithModels("scenario_b.json");
    s["events"] = json::array({{{"atFrame", 40}, {"action", "failCall"}, {"call", "AIRemoveObject"}, {"count", 1}}});
    start(s);
    const SimEvent a = createAndRecognise(kA320, "DLH1", 0x3C0011);
    ASSERT_TRUE(frames());
    const std::size_t before = inCalls();
    // Ids 1 and 0 are refused before any call is made. The refusal is logged but is no link error,
    // so the session goes on.
    gf_queueSimRemoval(1);
    gf_queueSimRemoval(0);
    ASSERT_TRUE(frames());
    EXPECT_EQ(inCalls(), before);
    EXPECT_TRUE(logged("==> SimConnect call to remove ac with objectid 1"));
    EXPECT_TRUE(logged("==> SimConnect call to remove ac with objectid 0"));
    EXPECT_FALSE(linkBroken.load());

    // The next frame is number 40, where AIRemoveObject is set to fail.
    frameUntil(39);
    gf_queueSimRemoval(a.objectId);
    ASSERT_TRUE(frames());
    EXPECT_NE(logText().find(fmt::format(" !SimConnect call to remove AI ac from sim failed, id {}?\n", a.objectId)),
              std::string::npos);
    EXPECT_TRUE(linkBroken.load());
    EXPECT_EQ(exitReason(), ExitReason::SimconnectError);
    // The simulator did not carry out the failed call, so the object is still in its world.
    EXPECT_FALSE(objectInWorld(a.objectId).is_null());
}

TEST_F(FlushTest, ACreationTheSimulatorRefusesIsReportedAsFailed) {
    start();
    // 0x80000001 is 2147483649, above the signed 32-bit maximum of 2147483647. Passing through a
    // signed type would change its sign and the engine could not match the answer.
    gf_queueCreate({kOnGround, "XYZ1", "No Such Title", 0x80000001});  // a hex id above 2^31 stays itself
    gf_queueCreate({kOnGround, "XYZ0", "No Such Title Either", 0});
    // The first frame sends the creations; the refusal comes back as an exception and needs the
    // second.
    ASSERT_TRUE(frames(2));
    const auto failed = ofKind(takeSimEvents(), SimEventKind::createFailed);
    ASSERT_EQ(failed.size(), 1u);  // identifier 0 has no aircraft to tell about
    EXPECT_EQ(failed[0].arg, 0x80000001u);
    EXPECT_EQ(failed[0].objectId, 0u);
    std::lock_guard lock(simConnectMutex);
    // Both entries are gone, also the one with identifier 0 that produced no event.
    EXPECT_TRUE(gf_linkQueues().pendingCreates.empty());
}

TEST_F(FlushTest, AnExceptionWithAnUnknownSendIdChangesNothing) {
    json s = scenarioWithModels("scenario_b.json");
    // Neither send id belongs to a creation of this link. An exception is matched by its send id,
    // so these two must not be charged to the creation that happens to be pending.
    s["events"] = json::array({{{"atFrame", 12}, {"action", "exception"}, {"number", 22}, {"sendId", 99999}},
                               {{"atFrame", 13}, {"action", "exception"}, {"number", 11}, {"sendId", 99998}}});
    start(s);
    frameUntil(9);
    gf_queueCreate({kOnGround, "DLH9", kA320, 0x3C4B5A});
    // Runs past frames 12 and 13, so both exceptions have been handled before the checks.
    frameUntil(14);
    const auto events = takeSimEvents();
    EXPECT_TRUE(ofKind(events, SimEventKind::createFailed).empty());
    EXPECT_TRUE(ofKind(events, SimEventKind::createObjectLimit).empty());
    {
        std::lock_guard lock(simConnectMutex);
        EXPECT_EQ(gf_linkQueues().pendingCreates.size(), 1u);
    }
    gf_requestObjectsInRange(kRadius);
    ASSERT_TRUE(frames());
    // The pending creation was left untouched and can still be recognised in the usual way.
    EXPECT_EQ(ofKind(takeSimEvents(), SimEventKind::liveCreated).size(), 1u);
}

TEST_F(FlushTest, TooManyObjectsIsShownAndReportedAsTheObjectLimitNotAsTheLivery) {
    json s = scenarioWithModels("scenario_b.json");
    // With a limit of 1 the first aircraft fills the simulator and the second is refused.
    s["ai"]["objectLimit"] = 1;
    start(s);
    createAndRecognise(kA320, "DLH1", 0x3C0011);
    gf_queueCreate({kOnGround, "DLH2", kA320, 0x3C0012});
    ASSERT_TRUE(frames(2));
    // The 1000 is fixed text and does not follow the limit of 1 set by the scenario.
    EXPECT_EQ(infoText(), "SimConnect: too many objects (max 1000)");
    EXPECT_TRUE(logged("SimConnect: too many objects (max 1000)"));
    const auto events = takeSimEvents();
    // The two kinds must stay apart: createFailed speaks against the title, while here the title
    // is fine and only the room is missing.
    EXPECT_TRUE(ofKind(events, SimEventKind::createFailed).empty());
    const auto limit = ofKind(events, SimEventKind::createObjectLimit);
    ASSERT_EQ(limit.size(), 1u);
    EXPECT_EQ(limit[0].arg, 0x3C0012u);
    std::lock_guard lock(simConnectMutex);
    EXPECT_TRUE(gf_linkQueues().pendingCreates.empty());
}

// Each frame of these scenarios is 1/16 s of flight: the lifetime is 480 frames.
constexpr double kFps = 16.0;
// 30 s at 16 frames per second give 480.
constexpr int kLifetimeFrames = static_cast<int>(pendingCreateLifetime.count() * kFps);

// Sets the real and the reported frame rate to the same value. 1/16 is exact in binary, so 480
// such steps add up to 30 s without rounding error, and the tests can check the border to the
// frame.
json lf_sixteenFps() {
    json s = scenarioWithModels("scenario_b.json");
    s["simulator"]["fps"] = kFps;
    s["simulator"]["reportedFrameRate"] = kFps;
    return s;
}

TEST_F(FlushTest, ACreationNeverRecognisedIsGivenUpAfterItsLifetimeAndItsLateObjectRemoved) {
    start(lf_sixteenFps());
    gf_queueCreate({kOnGround, "DLH9", kA320, 0x3C4B5A});
    // The object exists after a few frames, but nobody asks for the aircraft in range.
    ASSERT_TRUE(frames(kLifetimeFrames));
    // After 480 frames the lifetime is used up but not exceeded, so nothing is given up yet; frame
    // 481 does it.
    EXPECT_TRUE(ofKind(takeSimEvents(), SimEventKind::createNotConfirmed).empty());
    ASSERT_TRUE(frames());
    const auto events = takeSimEvents();
    EXPECT_TRUE(ofKind(events, SimEventKind::createFailed).empty());  // not the livery's fault
    const auto givenUp = ofKind(events, SimEventKind::createNotConfirmed);
    ASSERT_EQ(givenUp.size(), 1u);
    EXPECT_EQ(givenUp[0].arg, 0x3C4B5Au);
    EXPECT_TRUE(logged("==> ! AI ac not recognised within 30 s, hexid:3951450, callsign: DLH9"));

    // Its object, reported later, is ours: removed at once, never taken for the engine's.
    const json world = sim_->world();
    // The object's id was never reported to the link, so the test finds it by its ATC id in the
    // simulator's own world.
    std::optional<DWORD> late;
    for (const auto& o : world["objects"])
        if (o["atcId"] == "DLH9") late = o["id"].get<DWORD>();
    ASSERT_TRUE(late);
    // This first range request makes the link meet the object it has already given up.
    gf_requestObjectsInRange(kRadius);
    ASSERT_TRUE(frames());
    EXPECT_TRUE(ofKind(takeSimEvents(), SimEventKind::liveCreated).empty());
    const auto removals = calls("AIRemoveObject");
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0]["object"], *late);
    // That line is for aircraft made by someone else. Here the callsign is still remembered among
    // the given-up creations.
    EXPECT_EQ(logText().find("just spawned, but not by VLMR_P3D"), std::string::npos);
    EXPECT_TRUE(logged(fmt::format("AI ac created after it was given up, removed: oid: {}, hexid:3951450, callsign 'DLH9'",
                                   *late)));
    // The removal call has been sent; the object leaves the world a frame later.
    ASSERT_TRUE(frames());
    EXPECT_TRUE(objectInWorld(*late).is_null());
    EXPECT_FALSE(linkBroken.load());
}

// A pending creation ages by simulated flight time alone. While the flight is stopped neither
// frames nor the clock count, since the simulator may not make objects then.
TEST_F(FlushTest, AStoppedFlightAndWallTimeDoNotAgePendingCreations) {
    ManualClock clock(1'700'000'000, false);
    ScopedClock scoped(clock);
    json s = lf_sixteenFps();
    // Without this the stopped simulator would send no frames, and the test could not show that
    // such frames are ignored.
    s["simulator"]["framesWhenNotRunning"] = true;
    // The two events wait for a cue: the first sim_->cue() stops the flight, the second lets it
    // run again.
    s["events"] = json::array({{{"onCue", true}, {"action", "sim"}, {"running", false}},
                               {{"onCue", true}, {"action", "sim"}, {"running", true}}});
    start(s);
    gf_queueCreate({kOnGround, "DLH9", kA320, 0x3C4B5A});
    // Uses up 240 of the 480 frames.
    ASSERT_TRUE(frames(kLifetimeFrames / 2));
    ASSERT_TRUE(sim_->cue());
    ASSERT_TRUE(frames());
    ASSERT_FALSE(simRunning.load());
    // Far longer than the lifetime, in frames that still come and on the wall clock.
    clock.advance(std::chrono::minutes(10));
    // 1440 frames would be 90 s of flight, three lifetimes, if they counted.
    ASSERT_TRUE(frames(3 * kLifetimeFrames));
    ASSERT_TRUE(sim_->cue());
    ASSERT_TRUE(frames());
    ASSERT_TRUE(simRunning.load());
    EXPECT_TRUE(ofKind(takeSimEvents(), SimEventKind::createNotConfirmed).empty());
    {
        std::lock_guard lock(simConnectMutex);
        EXPECT_EQ(gf_linkQueues().pendingCreates.size(), 1u);
    }
    // The half that ran before the stop still counts: the rest runs out as usual.
    ASSERT_TRUE(frames(kLifetimeFrames / 2 + 4));
    // At least 240 + 244 = 484 running frames have passed by now, a few over the limit, so the
    // creation is given up exactly once.
    EXPECT_EQ(ofKind(takeSimEvents(), SimEventKind::createNotConfirmed).size(), 1u);
}

TEST_F(FlushTest, ARecreatedAircraftTakesOneObjectAndTheOtherOfItsCallsignIsRemoved) {
    start(lf_sixteenFps());
    gf_queueCreate({kOnGround, "DLH9", kA320, 0x3C4B5A});
    // 480 frames of lifetime and one more, so the first creation is given up while its object
    // stays in the simulator.
    ASSERT_TRUE(frames(kLifetimeFrames + 1));
    ASSERT_EQ(ofKind(takeSimEvents(), SimEventKind::createNotConfirmed).size(), 1u);
    // The engine tries the same aircraft again; both objects are reported together.
    gf_queueCreate({kOnGround, "DLH9", kA320, 0x3C4B5A});
    ASSERT_TRUE(frames(4));
    gf_requestObjectsInRange(kRadius);
    // One frame brings the answer, in which one object is recognised and the other removed; the
    // second lets the removal take effect.
    ASSERT_TRUE(frames(2));
    const auto created = ofKind(takeSimEvents(), SimEventKind::liveCreated);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].arg, 0x3C4B5Au);
    const auto removals = calls("AIRemoveObject");
    ASSERT_EQ(removals.size(), 1u);
    // Which of the two is kept is left open. They have the same callsign, so the test asks only
    // that the removed one is not the one reported to the engine.
    EXPECT_NE(removals[0]["object"], created[0].objectId);
    std::size_t left = 0;
    const json world = sim_->world();
    // Adds 1 for each object whose ATC id matches; exactly one may remain.
    for (const auto& o : world["objects"]) left += o["atcId"] == "DLH9";
    EXPECT_EQ(left, 1u);
    EXPECT_FALSE(objectInWorld(created[0].objectId).is_null());
    std::lock_guard lock(simConnectMutex);
    EXPECT_TRUE(gf_linkQueues().pendingCreates.empty());
    // The given-up entry has to go as well. If it stayed, a later object with this callsign could
    // be removed by mistake.
    EXPECT_TRUE(gf_linkQueues().givenUpCreates.empty());
}

TEST_F(FlushTest, AFailedRangeRequestBreaksTheLink) {
    json s = scenarioWithModels("scenario_b.json");
    s["events"] = json::array({{{"atFrame", 5}, {"action", "failCall"}, {"call", "RequestDataOnSimObjectType"}, {"count", 1}}});
    start(s);
    // The request is sent directly by the call below and not by a flush, so the failure must
    // already be active. That is why this waits for frame 5 itself and not for the one before.
    frameUntil(5);
    gf_requestObjectsInRange(kRadius);
    EXPECT_TRUE(logged("==> SimConnect request ac within range fails"));
    EXPECT_TRUE(linkBroken.load());
    EXPECT_EQ(exitReason(), ExitReason::SimconnectError);
}

TEST_F(FlushTest, TheRangeRequestAsksForAircraftAndHelicopters) {
    start();
    gf_requestObjectsInRange(kRadius);
    const auto asked = calls("RequestDataOnSimObjectType");
    // One request covers one object type, so two are sent, with the same request id, definition
    // and radius. They are made inside the call, so no frame is needed before the check.
    ASSERT_EQ(asked.size(), 2u);
    for (const auto& a : asked) {
        EXPECT_EQ(a["request"], 101);
        EXPECT_EQ(a["define"], 404);
        EXPECT_EQ(a["radius"], kRadius);
    }
    EXPECT_EQ(asked[0]["type"], SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
    EXPECT_EQ(asked[1]["type"], SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER);
}

TEST_F(FlushTest, ClearingThePositionBatchesKeepsTheirRoom) {
    start();
    // This entry is swapped into the send batch and the next one goes into the other, so both
    // batches hold something when they are cleared.
    gf_positionBatch().push_back({});
    {
        std::lock_guard lock(simConnectMutex);
        gf_swapPositionBatchesLocked();
    }
    gf_positionBatch().push_back({});
    // Called without holding the mutex; the test takes it only afterwards, to look at the result.
    gf_clearPositionBatches();
    std::lock_guard lock(simConnectMutex);
    EXPECT_TRUE(gf_linkQueues().firstBatch.empty());
    EXPECT_TRUE(gf_linkQueues().secondBatch.empty());
    // Each batch held a single entry, so room for 256 must have been reserved in advance and kept
    // by the clearing. Replacing the vectors with new ones would lose it.
    EXPECT_GE(gf_linkQueues().firstBatch.capacity(), 256u);
    EXPECT_GE(gf_linkQueues().secondBatch.capacity(), 256u);
}

}  // namespace
}  // namespace qdx::test
