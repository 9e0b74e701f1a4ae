// The road of an aircraft through the engine and the link's queues: a record becomes a live
// aircraft, is created, settles, becomes active with its lights, moves along its samples and
// is removed; and every other way out of the simulator.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <fmt/format.h>
#include <gsl/narrow>

#include "stand_fixture.h"
#include "engine/next_position.h"
#include "engine_fixture.h"

namespace qdx::test {
namespace {

using LifecycleTest = EngineTest;

std::int32_t lf_event(SimClientEvent e) { return static_cast<std::int32_t>(gf_id(e)); }

// Keeps the order of the events, so a test compares both which events were sent and in which
// sequence.
std::vector<std::int32_t> lf_eventIds(const std::vector<ClientEventCmd>& events) {
    std::vector<std::int32_t> ids;
    for (const auto& e : events) ids.push_back(e.eventId);
    return ids;
}

// Ticks first and checks afterwards, so at least one tick passes even when the condition already
// holds. Running out of ticks is a non-fatal failure: the calling test goes on, and its later
// checks then report the state it was left in.
void lf_tickUntil(const std::function<bool()>& done, int limit = 5000) {
    for (int i = 0; i < limit; ++i) {
        tick();
        if (done()) return;
    }
    ADD_FAILURE() << "condition not reached in " << limit << " ticks";
}

// Gives null once the aircraft has left, which the tests use as the sign of its erasure. They
// mostly look it up again after ticking instead of keeping a pointer while the list changes.
LiveAircraft* lf_live(std::uint32_t hexId) { return gf_findLiveByHexId(hexId); }

// The one line of the default aircraft's spawn with LOG on: its generic livery, found at step 4.
const char* const matchLine = "          KLM1234  PH-BXA   AMS->LHR KLM B738 =4= B738\n";

// A record fed as live traffic every 500 ticks, 5 s of RealTraffic time apart, east at 200 kt.
class Stream {
public:
    explicit Stream(RecordSpec s) : spec_(std::move(s)) {}

    // Feeds the next record when its turn has come.
    void feedDue() {
        // The due tick starts at 0, so the first call feeds at once. After that, calls between two
        // due ticks do nothing, which is why the loops can call this before each tick.
        if (tickCount.load() < nextFeed_) return;
        gf_feed({gf_record(spec_)});
        // Stored before the record is advanced, so sent() holds exactly the records that were fed,
        // the first one included.
        sent_.push_back(spec_);
        // 5 s of record time goes with 500 ticks of waiting, so one tick stands for 10 ms.
        spec_.timestamp += 5.0;
        spec_.lon += lonPer5s;
        nextFeed_ = tickCount.load() + 500;
    }
    const std::vector<RecordSpec>& sent() const { return sent_; }

    // 5 s at 200 kt at 52.3 N: 0.2778 nm east.
    static constexpr double lonPer5s = 0.2777777777777778 / (60.0 * 0.6106494);

private:
    // The next record to feed, already advanced past the last one sent.
    RecordSpec spec_;
    std::vector<RecordSpec> sent_;
    std::int32_t nextFeed_ = 0;
};

// Ticks, feeding the stream, until the condition holds.
void lf_runUntil(Stream& stream, const std::function<bool()>& done, int limit = 10000) {
    // Feeding comes before the tick, so a record that is due can be taken up in that same tick.
    // The default limit of 10000 ticks covers 20 records.
    for (int i = 0; i < limit; ++i) {
        stream.feedDue();
        tick();
        if (done()) return;
    }
    ADD_FAILURE() << "condition not reached in " << limit << " ticks";
}

// Follows one aircraft through its whole life with a single stream. The stages build on each
// other: the feed must not pause while the aircraft settles or moves, and it stops on purpose in
// the last part so that the samples run out.
TEST_F(LifecycleTest, ARecordBecomesAnActiveMovingAircraftAndLeaves) {
    gf_setSnapshotBuffering(true);
    RecordSpec spec;
    spec.lon = 4.70;
    Stream stream(spec);
    const std::uint32_t hex = spec.hexId;

    // The intake makes a buffered live aircraft of the first record.
    stream.feedDue();
    tick();
    ASSERT_NE(lf_live(hex), nullptr);
    EXPECT_EQ(lf_live(hex)->state, LiveState::buffer);

    // It is spawned shortly before its first sample is due and created through the link.
    lf_runUntil(stream, [&] { return lf_live(hex)->state == LiveState::adding2sim; });
    const std::int32_t firstDue = lf_live(hex)->samples.front().ticks;
    // The condition is checked after the tick, so the spawn belongs to the tick before the
    // counter's present value; hence the minus one. It may come at most 100 ticks before the first
    // sample is due.
    EXPECT_GE(tickCount.load() - 1, firstDue - 100);
    EXPECT_EQ(lf_live(hex)->phase, FlightPhase::flying);
    // The request does not reach the link in the tick of the spawn: it waits in a queue for a
    // creation turn. The other tests place these turns at multiples of 50, so 60 ticks are enough
    // for one.
    lf_runUntil(stream, [] { return !linkCreates().empty(); }, 60);
    const CreateRequest r = linkCreates().front();
    EXPECT_EQ(r.callsign, "KLM1234");
    EXPECT_EQ(r.liveryTitle, "B738");
    EXPECT_EQ(r.id, hex);
    EXPECT_DOUBLE_EQ(r.initPosition.Latitude, spec.lat);
    EXPECT_DOUBLE_EQ(r.initPosition.Longitude, spec.lon);
    EXPECT_DOUBLE_EQ(r.initPosition.Altitude, 3000.0);
    EXPECT_NEAR(r.initPosition.Heading, 90.0, 0.1);
    EXPECT_EQ(r.initPosition.OnGround, 0u);
    EXPECT_NEAR(r.initPosition.Pitch, -3.0, 1e-9);
    linkSentFrame();

    // The link recognises the object; it settles 200 ticks, then becomes active with its lights.
    const std::uint32_t object = 1001;
    // The report carries the new object number and the identifier the creation was requested with,
    // which is how the two are matched. Its last value becomes the height above ground, checked as
    // 2500 below.
    queueEvent(SimEventKind::liveCreated, object, hex, 0.0, 2500.0);
    stream.feedDue();
    tick();
    EXPECT_EQ(lf_live(hex)->objectId, object);
    EXPECT_EQ(lf_live(hex)->agl, 2500.0);
    ASSERT_EQ(justCreated.size(), 1u);
    // One tick has already taken in the report, so the aircraft must still be settling after this
    // loop, and the single tick after it must make it active. An error of one tick in either
    // direction fails the test.
    for (int i = 0; i < settleTicks - 1; ++i) {
        stream.feedDue();
        tick();
    }
    EXPECT_EQ(lf_live(hex)->state, LiveState::adding2sim);
    // No client event may go out while the object is still settling.
    EXPECT_TRUE(linkEvents().empty());
    stream.feedDue();
    tick();
    EXPECT_EQ(lf_live(hex)->state, LiveState::active);
    EXPECT_TRUE(justCreated.empty());
    const auto events = linkEvents();
    EXPECT_EQ(lf_eventIds(events),
              (std::vector<std::int32_t>{lf_event(SimClientEvent::ENGINE_AUTO_START),
                                         lf_event(SimClientEvent::SPOILERS_SET),
                                         lf_event(SimClientEvent::NAV_LIGHTS_SET),
                                         lf_event(SimClientEvent::BEACON_LIGHTS_SET),
                                         lf_event(SimClientEvent::LANDING_LIGHTS_SET),
                                         lf_event(SimClientEvent::TAXI_LIGHTS_SET),
                                         lf_event(SimClientEvent::STROBES_SET),
                                         lf_event(SimClientEvent::LOGO_LIGHTS_SET),
                                         lf_event(SimClientEvent::CABIN_LIGHTS_SET),
                                         // The first leg's air step: the set below 10000 ft, then the
                                         // climb configuration at 2500 ft: cabin on, gear up, flaps 0.
                                         lf_event(SimClientEvent::NAV_LIGHTS_SET),
                                         lf_event(SimClientEvent::BEACON_LIGHTS_SET),
                                         lf_event(SimClientEvent::LANDING_LIGHTS_SET),
                                         lf_event(SimClientEvent::TAXI_LIGHTS_SET),
                                         lf_event(SimClientEvent::STROBES_SET),
                                         lf_event(SimClientEvent::LOGO_LIGHTS_SET),
                                         lf_event(SimClientEvent::CABIN_LIGHTS_SET),
                                         lf_event(SimClientEvent::CABIN_LIGHTS_SET),
                                         lf_event(SimClientEvent::GEAR_SET),
                                         lf_event(SimClientEvent::FLAPS_SET)}));
    std::vector<std::int32_t> values;
    for (const auto& e : events) {
        EXPECT_EQ(e.objectId, object);
        values.push_back(e.data);
    }
    // Airborne below 10000 ft, 2500 ft above the ground: nav, beacon, landing, strobes, logo, cabin.
    EXPECT_EQ(values, (std::vector<std::int32_t>{0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}));

    // From now on every tick sends its position, and the aircraft passes its samples' positions.
    std::size_t passed = 0;
    // Lies west of each position in this test, so the first comparison holds without a special
    // case.
    double lastLon = -1.0;
    // 3000 ticks are 30 s of flight, or six feeding intervals of 500 ticks.
    for (int i = 0; i < 3000; ++i) {
        stream.feedDue();
        tick();
        const auto sent = sentBatch();
        // One aircraft gives exactly one position per tick; an empty batch would be a gap in its
        // movement and two would be a double send.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].objectId, object);
        // The aircraft flies east, so its longitude must not fall, not even where one leg ends and
        // the next begins. The margin only allows for rounding.
        EXPECT_GE(sent[0].longitude, lastLon - 1e-12);
        lastLon = sent[0].longitude;
        EXPECT_NEAR(sent[0].latitude, spec.lat, 1e-6);
        EXPECT_NEAR(sent[0].altitude, 3000.0, 1e-6);
        for (const auto& s : stream.sent()) {
            // At this speed a tick moves the aircraft about 0.000015 degrees, far more than the
            // 1e-9 allowed here. So a match means that a leg ended on the sample itself, and two
            // ticks in a row cannot both match the same one.
            if (std::fabs(sent[0].longitude - s.lon) < 1e-9) ++passed;
        }
    }
    EXPECT_GE(passed, 4u);

    // No more data: the stream is extended by eight synthetic samples 8 s apart, then it runs dry
    // and the aircraft leaves through the link.
    lf_tickUntil([&] { return lf_live(hex)->extrapolation > 0; });
    // Eight samples 8 s apart last 64 s, or 6400 ticks, which is more than the default limit of
    // 5000.
    lf_tickUntil([&] { return lf_live(hex)->state == LiveState::removingfromsim; }, 8000);
    // Removals also pass through a queue, so the request may reach the link some ticks after the
    // change of state; 11 ticks is the bound used throughout these tests.
    lf_tickUntil([] { return !linkRemovals().empty(); }, 11);
    EXPECT_EQ(linkRemovals(), (std::vector<std::uint32_t>{object}));
    tick();
    // Positions stop as soon as the removal is under way, although the aircraft stays in the list
    // until the simulator reports the object as gone.
    EXPECT_TRUE(sentBatch().empty());
    queueEvent(SimEventKind::objectRemoved, object, 0);
    tick();
    EXPECT_EQ(lf_live(hex), nullptr);
    // The whole log is compared, so the complete life of an aircraft must not write anything
    // beyond the livery line.
    EXPECT_EQ(logBody(), matchLine);
}

// A live aircraft made ready in the buffer: two samples, the first due now.
LiveAircraft& lf_buffered(RecordSpec s) {
    // The second record lies 5 s later and farther east, so the aircraft has a first leg with a
    // length and a direction.
    gf_feed({gf_record(s)}, 0);
    RecordSpec next = s;
    next.timestamp += 5;
    next.lon += Stream::lonPer5s;
    gf_feed({gf_record(next)}, 5);
    // Looked up after both feeds, so the reference is not one taken before the second record came
    // in. The intake must have accepted the records, since the result is used directly.
    return *gf_findLiveByHexId(s.hexId);
}

// Up to the request reaching the link, the recognition and the settling.
void lf_createdAndActive(std::uint32_t hex, std::uint32_t object) {
    // Looks at the newest request only, so requests of other aircraft may already be in the list.
    lf_tickUntil([hex] { return !linkCreates().empty() && linkCreates().back().id == hex; }, 100);
    queueEvent(SimEventKind::liveCreated, object, hex, 0.0, 1000.0);
    // The report takes one tick and settling takes settleTicks more, which leaves one tick to
    // spare.
    lf_tickUntil([hex] { return gf_findLiveByHexId(hex)->state == LiveState::active; }, settleTicks + 2);
}

TEST_F(LifecycleTest, RemovalFromTheBufferErasesAtTheEndOfTheNextUpdate) {
    RecordSpec s;
    LiveAircraft& a = lf_buffered(s);
    // A spawn happens within 100 ticks of the first sample's due tick, so moving that tick 100000
    // ahead holds the aircraft in the buffer for the whole test.
    a.samples.front().ticks += 100000;  // not yet spawned
    a.removeAircraftFromSim();
    // The call only marks the aircraft; the erasing is left to the next tick. The reference must
    // not be used after that tick.
    EXPECT_TRUE(a.eraseFromBuffer);
    tick();
    EXPECT_TRUE(liveAircraft.empty());
    tick(100);
    EXPECT_TRUE(linkCreates().empty());
}

TEST_F(LifecycleTest, RemovalWhileTheRequestWaitsWithdrawsIt) {
    RecordSpec s;
    lf_buffered(s).samples.front().ticks += 100000;  // held in the buffer
    // The first tick after this gets the creation turn out of the way. The aircraft is then
    // released and spawned just after it, so its request stays in the queue for most of the next
    // 50 ticks.
    tickToMultipleOf(50);
    tick();
    lf_live(s.hexId)->samples.front().ticks -= 100000;
    tick();  // spawned and queued between two creation turns
    ASSERT_EQ(liveCreateQueue.size(), 1u);
    lf_live(s.hexId)->removeAircraftFromSim();
    // The request is withdrawn within the call itself, before any tick. The flag checked next is
    // what remains for the following tick, which erases the aircraft.
    EXPECT_TRUE(liveCreateQueue.empty());
    EXPECT_TRUE(lf_live(s.hexId)->droppedFromCreateQueue);
    tick();
    EXPECT_TRUE(liveAircraft.empty());
    tick(100);
    EXPECT_TRUE(linkCreates().empty());
}

TEST_F(LifecycleTest, RemovalWhileBeingCreatedHappensOnceCreated) {
    RecordSpec s;
    lf_buffered(s);
    lf_tickUntil([] { return !linkCreates().empty(); }, 100);
    LiveAircraft* a = lf_live(s.hexId);
    // The link already has the request, so it can no longer be withdrawn and there is no object
    // number to remove yet. The wish is kept in a flag until the object has been created and has
    // settled.
    a->removeAircraftFromSim();
    EXPECT_TRUE(a->removeWhenCreated);
    a->removeAircraftFromSim();  // asked again: still once
    queueEvent(SimEventKind::liveCreated, 1002, s.hexId, 0.0, 1000.0);
    // Waits for the end of adding2sim and not for active, because the aircraft goes from settling
    // straight to its removal.
    lf_tickUntil([&] { return lf_live(s.hexId)->state != LiveState::adding2sim; }, settleTicks + 2);
    a = lf_live(s.hexId);
    EXPECT_EQ(a->state, LiveState::removingfromsim);
    EXPECT_FALSE(a->removeWhenCreated);
    lf_tickUntil([] { return !linkRemovals().empty(); }, 11);
    EXPECT_EQ(linkRemovals(), (std::vector<std::uint32_t>{1002}));
    // Nearly three times the 11 ticks allowed for a removal, so a second one caused by the
    // repeated call would have shown by now.
    tick(30);
    EXPECT_EQ(linkRemovals().size(), 1u);
    queueEvent(SimEventKind::objectRemoved, 1002, 0);
    tick();
    EXPECT_TRUE(liveAircraft.empty());
}

TEST_F(LifecycleTest, AnActiveAircraftAskedTwiceIsQueuedTwice) {
    RecordSpec s;
    lf_buffered(s);
    lf_createdAndActive(s.hexId, 1003);
    LiveAircraft* a = lf_live(s.hexId);
    a->removeAircraftFromSim();
    a->removeAircraftFromSim();
    // Read before any tick, while the link has not yet taken anything from the queue. Unlike an
    // aircraft being created, an active one does not merge repeated calls.
    EXPECT_EQ(removalQueue, (std::deque<std::uint32_t>{1003, 1003}));
    // A removal event for an aircraft already gone changes nothing and logs nothing.
    queueEvent(SimEventKind::objectRemoved, 1003, 0);
    tick();
    EXPECT_TRUE(liveAircraft.empty());
    queueEvent(SimEventKind::objectRemoved, 1003, 0);
    tick();
    EXPECT_EQ(logBody(), matchLine);
}

TEST_F(LifecycleTest, AnActiveAircraftWithoutObjectIsErasedWithOneLine) {
    RecordSpec s;
    lf_buffered(s);
    lf_createdAndActive(s.hexId, 1004);
    LiveAircraft* a = lf_live(s.hexId);
    // Without an object number there is nothing the simulator could remove or report as removed.
    // The aircraft therefore has to be erased without the removal queue, and the log line records
    // the odd state.
    a->objectId = 0;
    a->removeAircraftFromSim();
    EXPECT_TRUE(removalQueue.empty());
    tick(3);
    EXPECT_TRUE(liveAircraft.empty());
    EXPECT_EQ(logLinesWith("==> removeAircraftFromSim removing act"), 1);
    EXPECT_EQ(logLinesWith("objectid=0"), 1);
}

TEST_F(LifecycleTest, ACreationFailureErasesAndFreesTheStand) {
    stands.push_back(test::engineStand("C5", {52.3, 4.7}, 0.0, 5, false, false, true));
    RecordSpec s;
    lf_buffered(s);
    lf_tickUntil([] { return !linkCreates().empty(); }, 100);
    // The aircraft is tied to its stand by number: 5 is the number given to C5 above, which is at
    // index 0 of the list.
    lf_live(s.hexId)->standNumber = 5;
    queueEvent(SimEventKind::createFailed, 0, s.hexId);
    queueEvent(SimEventKind::createFailed, 0, s.hexId);  // the second finds nothing
    tick();
    EXPECT_TRUE(liveAircraft.empty());
    EXPECT_FALSE(stands[0].liveTaken);
    // Both failure reports are handled in the same tick, yet the line appears once, because the
    // first report has already taken the aircraft out of reach of the second.
    EXPECT_EQ(logLinesWith("KLM1234 'B738' could not be created by your Sim!"), 1);
}

TEST_F(LifecycleTest, AStaticIsPlacedCreatedParkedAndRemoved) {
    stands.push_back(test::engineStand("B12", {52.31, 4.76}, 1.0, 1, true, true, false));
    ParkingPosition c;
    c.standNumber = 1;
    c.airline = "DLH";
    c.type = "A320";
    c.registration = "D-AIBL";
    parkingPositions.push_back(c);
    lf_tickUntil([] { return !linkCreates().empty(); }, 200);
    ASSERT_EQ(staticAircraft.size(), 1u);
    SimAircraft* st = &staticAircraft[0];
    const std::uint32_t id = st->hexId;
    // A static aircraft's callsign is its airline, its own identifier and a star, so identifier 7
    // would give DLH7*.
    EXPECT_EQ(linkCreates()[0].callsign, fmt::format("DLH{}*", id));
    EXPECT_EQ(linkCreates()[0].id, id);
    linkSentFrame();

    queueEvent(SimEventKind::staticCreated, 2001, id);
    // This count includes the tick that takes in the report, so the aircraft is still settling at
    // the end of it and becomes active in the single tick that follows.
    tick(settleTicks);
    EXPECT_EQ(staticAircraft[0].state, LiveState::adding2sim);
    tick();
    // Taken again after the ticks, so the checks do not lean on a pointer from before the list was
    // updated.
    st = &staticAircraft[0];
    EXPECT_EQ(st->state, LiveState::active);
    EXPECT_EQ(st->objectId, 2001u);
    const auto events = linkEvents();
    // Throttle and flaps back from "none sent", engines off, parked lights (cargo stand: cabin off).
    EXPECT_EQ(lf_eventIds(events),
              (std::vector<std::int32_t>{lf_event(SimClientEvent::THROTTLE_SET), lf_event(SimClientEvent::FLAPS_SET),
                                         lf_event(SimClientEvent::ENGINE_AUTO_SHUTDOWN),
                                         lf_event(SimClientEvent::NAV_LIGHTS_SET),
                                         lf_event(SimClientEvent::BEACON_LIGHTS_SET),
                                         lf_event(SimClientEvent::LANDING_LIGHTS_SET),
                                         lf_event(SimClientEvent::TAXI_LIGHTS_SET),
                                         lf_event(SimClientEvent::STROBES_SET),
                                         lf_event(SimClientEvent::LOGO_LIGHTS_SET),
                                         lf_event(SimClientEvent::CABIN_LIGHTS_SET)}));
    std::vector<std::int32_t> values;
    for (const auto& e : events) values.push_back(e.data);
    // In the order of the identifiers above, only nav and logo lights carry 1; throttle, flaps,
    // engine shutdown and the remaining lights carry 0.
    EXPECT_EQ(values, (std::vector<std::int32_t>{0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
    // Both names are padded to eight characters, so B12 is followed by five spaces before the
    // colon.
    EXPECT_EQ(logLinesWith(fmt::format("{:8}: {:8} parked", "B12", fmt::format("DLH{}*", id))), 1) << logBody();

    st->removeAircraftFromSim();
    EXPECT_EQ(st->state, LiveState::removingfromsim);
    lf_tickUntil([] { return !linkRemovals().empty(); }, 11);
    EXPECT_EQ(linkRemovals(), (std::vector<std::uint32_t>{2001}));
    queueEvent(SimEventKind::objectRemoved, 2001, 0);
    tick();
    EXPECT_TRUE(staticAircraft.empty());
}

TEST_F(LifecycleTest, AStaticWithdrawnFromItsQueueLeavesTheList) {
    stands.push_back(test::engineStand("B12", {52.31, 4.76}, 1.0, 1, false, true, false));
    ParkingPosition c;
    c.standNumber = 1;
    c.airline = "DLH";
    c.type = "A320";
    parkingPositions.push_back(c);
    // Stops as soon as the request is queued, before a creation turn can hand it to the link;
    // after that it could no longer be withdrawn.
    lf_tickUntil([] { return !staticCreateQueue.empty(); }, 100);
    staticAircraft[0].removeAircraftFromSim();
    EXPECT_TRUE(staticCreateQueue.empty());
    tick();
    EXPECT_TRUE(staticAircraft.empty());
    tick(100);
    EXPECT_TRUE(linkCreates().empty());
}

TEST_F(LifecycleTest, BlockedAircraftLeave) {
    RecordSpec s;
    LiveAircraft& buffered = lf_buffered(s);
    buffered.samples.front().ticks += 100000;
    // The event names the aircraft by its identifier and not by an object, so it also reaches one
    // that is still in the buffer.
    queueEvent(SimEventKind::blockedCallsign, 0, s.hexId);
    tick();
    EXPECT_TRUE(liveAircraft.empty());
    EXPECT_EQ(logLinesWith("KLM1234  PH-BXA   AMS->LHR KLM B738 will be removed from buffer while blocked"), 1);

    // Clears the first aircraft's traffic so that the same record can start afresh. The two log
    // checks look for different texts, so the earlier line does not disturb the second one.
    gf_resetTraffic();
    lf_buffered(s);
    lf_createdAndActive(s.hexId, 1005);
    queueEvent(SimEventKind::blockedCallsign, 0, s.hexId);
    tick();
    EXPECT_EQ(lf_live(s.hexId)->state, LiveState::removingfromsim);
    EXPECT_EQ(logLinesWith("removed from simulator immediately while blocked"), 1);
}

TEST_F(LifecycleTest, AJustCreatedEntryWhoseAircraftIsGoneIsDropped) {
    RecordSpec s;
    lf_buffered(s);
    lf_tickUntil([] { return !linkCreates().empty(); }, 100);
    queueEvent(SimEventKind::liveCreated, 1006, s.hexId, 0.0, 1000.0);
    tick();
    ASSERT_EQ(justCreated.size(), 1u);
    // The object disappears while its entry is still settling. The entry has to go as well, or it
    // would later look for an aircraft that no longer exists.
    queueEvent(SimEventKind::objectRemoved, 1006, 0);
    tick();
    EXPECT_TRUE(liveAircraft.empty());
    EXPECT_TRUE(justCreated.empty());
}

TEST_F(LifecycleTest, AJustCreatedEntryActsOnlyOnItsOwnObject) {
    RecordSpec s;
    lf_buffered(s);
    lf_tickUntil([] { return !linkCreates().empty(); }, 100);
    queueEvent(SimEventKind::liveCreated, 1007, s.hexId, 0.0, 1000.0);
    tick();
    // Another object of the same identifier (a re-created aircraft).
    lf_live(s.hexId)->objectId = 1008;
    // Long enough for the entry to run out. It belongs to object 1007 while the aircraft now has
    // 1008, so the entry is dropped without making the aircraft active or sending events.
    tick(settleTicks + 5);
    EXPECT_TRUE(justCreated.empty());
    EXPECT_EQ(lf_live(s.hexId)->state, LiveState::adding2sim);
    EXPECT_TRUE(linkEvents().empty());
}

TEST_F(LifecycleTest, CreationReportsThatFitNoCreationAreDropped) {
    RecordSpec s;
    lf_buffered(s);
    lf_tickUntil([] { return !linkCreates().empty(); }, 100);
    queueEvent(SimEventKind::liveCreated, 1009, 0x999999, 0.0, 1000.0);  // unknown identifier
    queueEvent(SimEventKind::liveCreated, 2, s.hexId, 0.0, 1000.0);       // not an AI object
    tick();
    EXPECT_TRUE(justCreated.empty());
    EXPECT_EQ(lf_live(s.hexId)->objectId, 0u);
    queueEvent(SimEventKind::liveCreated, 1010, s.hexId, 0.0, 1000.0);
    queueEvent(SimEventKind::liveCreated, 1011, s.hexId, 0.0, 1000.0);  // a second report
    tick();
    EXPECT_EQ(justCreated.size(), 1u);
    // The first valid report wins: the second neither replaces the object number nor adds another
    // entry to settle.
    EXPECT_EQ(lf_live(s.hexId)->objectId, 1010u);
}

TEST_F(LifecycleTest, EventsForUnknownObjectsChangeNothing) {
    RecordSpec s;
    lf_buffered(s).samples.front().ticks += 100000;
    for (SimEventKind k : {SimEventKind::objectRemoved, SimEventKind::groundReport, SimEventKind::staticCgReport}) {
        queueEvent(k, 0, 1, 5.0, 0.1);     // object 0: a buffered aircraft has it, but no object
        queueEvent(k, 4242, 1, 5.0, 0.1);  // no such object
    }
    queueEvent(SimEventKind::createFailed, 0, 0x999999);
    queueEvent(SimEventKind::blockedCallsign, 0, 0x999999);
    queueEvent(SimEventKind::staticCreated, 3001, 9999);
    queueEvent(static_cast<SimEventKind>(17), 1, 1);
    tick(settleTicks + 2);
    ASSERT_EQ(liveAircraft.size(), 1u);
    // 2500 is the height the aircraft had from its record. The stray events carried 5.0 and 0.1,
    // so a wrong match would show in this value or in the one below.
    EXPECT_EQ(liveAircraft[0].agl, 2500.0);
    EXPECT_EQ(liveAircraft[0].cgHeight, 0.0);
    EXPECT_TRUE(justCreated.empty());
    EXPECT_EQ(logBody(), "");
}

TEST_F(LifecycleTest, GroundAndCentreOfGravityReports) {
    RecordSpec s;
    lf_buffered(s);
    lf_createdAndActive(s.hexId, 1012);
    LiveAircraft* a = lf_live(s.hexId);

    // The reported values, then those the aircraft must hold afterwards. The cases run in order on
    // one aircraft, so a refused height leaves the one from the row before.
    struct CgCase {
        double cg, pitch;
        double cgTaken, pitchTaken;
    };
    const double d = degToRad;
    const CgCase cases[] = {
        {12.0, 1.0 * d, 12.0, 1.0 * d},  {40.0, 0.5 * d, 12.0, 0.5 * d},   {1.0, 3.0 * d, 1.0, 0.012217304763960306},
        {35.0, -1.0 * d, 35.0, 0.012217304763960306}, {0.5, -0.9 * d, 35.0, -0.9 * d},
        {20.0, 0.04363323129985824, 20.0, 0.04363323129985824},
    };
    // Height and pitch are judged separately. Heights 1 and 35 are taken, while 0.5 and 40 are
    // refused and keep the old value: after 12, a report of 40 leaves 12. Pitches of -0.9 and 2.5
    // degrees are taken, but -1 and 3 degrees are replaced by 0.7 degrees (0.0122 rad), not by the
    // previous pitch.
    for (const auto& c : cases) {
        queueEvent(SimEventKind::staticCgReport, 1012, 0, c.cg, c.pitch);
        tick();
        EXPECT_DOUBLE_EQ(a->cgHeight, c.cgTaken) << c.cg;
        EXPECT_NEAR(a->groundPitch, c.pitchTaken, 1e-15) << c.pitch;
    }

    // Airborne: the report only updates the height above ground.
    queueEvent(SimEventKind::groundReport, 1012, 0, 100.0, 2900.0);
    tick();
    EXPECT_EQ(a->agl, 2900.0);
    EXPECT_FALSE(a->onGround);
    // On the ground: it rests on the reported ground.
    a->altStep = 3.0;
    // For a ground report the argument after the object is the on-ground flag, followed by the
    // altitude of the ground and the height above it. The climb step was set to 3 just before so
    // that its reset can be seen.
    queueEvent(SimEventKind::groundReport, 1012, 1, 100.0, 0.0);
    tick();
    EXPECT_TRUE(a->onGround);
    EXPECT_EQ(a->altStep, 0.0);
    EXPECT_EQ(a->phaseCountdown, 1);
    queueEvent(SimEventKind::groundReport, 1012, 1, 120.0, 0.0);
    tick();
    const auto sent = sentBatch();
    ASSERT_EQ(sent.size(), 1u);
    // The object's position is its centre of gravity, so it rests above the ground by that height.
    // The last case above left 20, which gives 120 + 20 = 140.
    EXPECT_DOUBLE_EQ(sent[0].altitude, 120.0 + a->cgHeight);
}

TEST_F(LifecycleTest, FlapsAndThrottleAreSentOnlyWhenTheyChange) {
    TrafficIdent id;
    id.type = "A320";
    SimAircraft a(AircraftData(id), 0, {}, 0.0, false);
    // This aircraft is in no list; the object number is set by hand so that its events have a
    // target.
    a.objectId = 77;
    gf_setFlaps(a, 4);  // "none sent yet" is 4 already
    EXPECT_TRUE(linkEvents().empty());
    gf_setFlaps(a, 2);
    gf_setFlaps(a, 2);
    // The same index that sent nothing at the start now sends an event, because 2 was sent in
    // between. What counts is the change from the last index, not the index itself.
    gf_setFlaps(a, 4);
    a.setThrottle(3);
    a.setThrottle(3);
    a.setThrottle(5);  // none
    a.setThrottle(0);
    const auto ev = linkEvents();
    std::vector<std::pair<std::int32_t, std::int32_t>> got;
    for (const auto& e : ev) got.emplace_back(e.eventId, e.data);
    const auto flaps = lf_event(SimClientEvent::FLAPS_SET);
    const auto throttle = lf_event(SimClientEvent::THROTTLE_SET);
    // Seven calls after the first leave four events: the repeated flaps 2 and throttle 3 add
    // nothing, and neither does throttle 5.
    EXPECT_EQ(got, (std::vector<std::pair<std::int32_t, std::int32_t>>{
                       {flaps, 10240}, {flaps, 0}, {throttle, 11468}, {throttle, 0}}));
    EXPECT_EQ(a.throttleIndex, 0);

    gf_setFlaps(a, 7);
    // The invalid index is stored even though no event is sent for it; the count below stays at
    // four.
    EXPECT_EQ(a.flapsIndex, 7);
    EXPECT_EQ(linkEvents().size(), 4u);
    EXPECT_EQ(logLinesWith("gf_setFlaps: invalid flaps index"), 1);

    TrafficIdent heli;
    heli.type = "H160";
    SimAircraft h(AircraftData(heli), 0, {}, 0.0, false);
    gf_setFlaps(h, 1);
    // A helicopter keeps the starting index and sends nothing, so the event count stays at four
    // here too.
    EXPECT_EQ(h.flapsIndex, 4);
    EXPECT_EQ(linkEvents().size(), 4u);
}

TEST_F(LifecycleTest, CreateStacksDropTheRequestsOfOneAircraftOnly) {
    std::deque<CreateRequest> q;
    // Two aircraft share the callsign A.
    for (const auto& [callsign, id] : {std::pair{"A", 0x100001u}, {"B", 0x100002u}, {"A", 0x100003u}, {"C", 0x100004u}}) {
        CreateRequest r;
        r.callsign = callsign;
        r.id = id;
        q.push_back(r);
    }
    // Requests are matched by identifier. Neither 0 nor an identifier that is not in the queue may
    // take anything out.
    EXPECT_FALSE(lf_removeFromCreateStack(q, 0));
    EXPECT_FALSE(lf_removeFromCreateStack(q, 0x100005));
    EXPECT_TRUE(lf_removeFromCreateStack(q, 0x100001));
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].id, 0x100002u);
    // The other request with callsign A must survive, and the remaining requests keep their order.
    EXPECT_EQ(q[1].id, 0x100003u);
    EXPECT_EQ(q[1].callsign, "A");
    EXPECT_EQ(q[2].id, 0x100004u);
}

TEST_F(LifecycleTest, RemovingOneOfTwoAircraftWithOneCallsignKeepsTheOthersCreation) {
    RecordSpec first;
    first.hexId = 0x4840D6;
    first.type = "B738";
    RecordSpec second = first;
    second.hexId = 0x4840D7;
    second.type = "A320";
    second.registration = "PH-AAA";
    second.lat = 52.40;
    // Both held in the buffer, then spawned together between two creation turns.
    lf_buffered(first).samples.front().ticks += 100000;
    lf_buffered(second).samples.front().ticks += 100000;
    ASSERT_EQ(liveAircraft.size(), 2u);
    // As in the test of a single waiting request, the creation turn is passed first, so that both
    // requests are in the queue together when one is withdrawn.
    tickToMultipleOf(50);
    tick();
    lf_live(first.hexId)->samples.front().ticks -= 100000;
    lf_live(second.hexId)->samples.front().ticks -= 100000;
    tick(2);
    ASSERT_EQ(liveCreateQueue.size(), 2u);

    lf_live(first.hexId)->removeAircraftFromSim();
    ASSERT_EQ(liveCreateQueue.size(), 1u);
    EXPECT_EQ(liveCreateQueue.front().id, second.hexId);
    EXPECT_TRUE(lf_live(first.hexId)->droppedFromCreateQueue);
    EXPECT_FALSE(lf_live(second.hexId)->droppedFromCreateQueue);
    // The other is created, recognised and becomes active.
    lf_createdAndActive(second.hexId, 1020);
    EXPECT_EQ(lf_live(first.hexId), nullptr);
    const auto creates = linkCreates();
    // One request in total shows that the withdrawn one did not reach the link late, although both
    // had the same callsign.
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].id, second.hexId);
    EXPECT_EQ(creates[0].callsign, "KLM1234");
}

struct NotDoneCase {
    SimEventKind kind;
    // The end of the log line expected for this outcome.
    const char* why;
};

// Builds the expected line, for example 'B738' KLM1234 not created: not confirmed in time.
std::string lf_notDoneLine(std::string_view title, std::string_view callsign, std::string_view why) {
    return fmt::format("'{}' {} not created: {}", title, callsign, why);
}

// Joins the engine fixture with the outcome as parameter, so each test of this suite runs once per
// outcome.
class CreationNotDoneTest : public LifecycleTest, public ::testing::WithParamInterface<NotDoneCase> {};

TEST_P(CreationNotDoneTest, ALiveAircraftWaitsInTheBufferAndIsCreatedAgainWithoutBlame) {
    stands.push_back(test::engineStand("C5", {52.3, 4.7}, 0.0, 5, false, false, true));
    RecordSpec s;
    lf_buffered(s);
    lf_tickUntil([] { return !linkCreates().empty(); }, 100);
    lf_live(s.hexId)->standNumber = 5;
    // Set by hand so that the check after the tick proves the stand was released.
    stands[0].liveTaken = true;
    // Has the link pass on the first request, so that the wait further down is ended by a new
    // request and not by this one.
    linkSentFrame();
    queueEvent(GetParam().kind, 0, s.hexId);
    queueEvent(GetParam().kind, 0, s.hexId);  // the second finds it no longer being created
    tick();
    ASSERT_NE(lf_live(s.hexId), nullptr);
    EXPECT_FALSE(stands[0].liveTaken);
    EXPECT_EQ(logLinesWith(lf_notDoneLine("B738", "KLM1234", GetParam().why)), 1);
    EXPECT_EQ(logLinesWith("could not be created"), 0);
    // The window's text is checked as well as the log, since the user must not be told that the
    // aircraft itself was at fault.
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::infoText).find("could not be created"), std::string::npos);
    // Tried again later, with the livery it had.
    lf_tickUntil([] { return !linkCreates().empty(); }, 200);
    const auto again = linkCreates();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].id, s.hexId);
    // The same title shows that this outcome does not count against the livery, so no other one is
    // chosen for the second attempt.
    EXPECT_EQ(again[0].liveryTitle, "B738");
    queueEvent(SimEventKind::liveCreated, 1030, s.hexId, 0.0, 1000.0);
    lf_tickUntil([&] { return lf_live(s.hexId)->state == LiveState::active; }, settleTicks + 2);
}

TEST_P(CreationNotDoneTest, AnAircraftWhoseRemovalWasAskedIsErased) {
    RecordSpec s;
    lf_buffered(s);
    lf_tickUntil([] { return !linkCreates().empty(); }, 100);
    lf_live(s.hexId)->removeAircraftFromSim();
    ASSERT_TRUE(lf_live(s.hexId)->removeWhenCreated);
    // The removal was waiting for a creation that will not come. The aircraft must be erased here;
    // going back to the buffer would have it created again against the request.
    queueEvent(GetParam().kind, 0, s.hexId);
    tick();
    EXPECT_TRUE(liveAircraft.empty());
    EXPECT_EQ(logLinesWith(lf_notDoneLine("B738", "KLM1234", GetParam().why)), 1);
    EXPECT_EQ(logLinesWith("could not be created"), 0);
}

TEST_P(CreationNotDoneTest, AStaticLeavesAndFreesItsStand) {
    stands.push_back(test::engineStand("B12", {52.31, 4.76}, 1.0, 1, true, true, false));
    ParkingPosition c;
    c.standNumber = 1;
    c.airline = "DLH";
    c.type = "A320";
    c.registration = "D-AIBL";
    parkingPositions.push_back(c);
    lf_tickUntil([] { return !linkCreates().empty(); }, 200);
    ASSERT_EQ(staticAircraft.size(), 1u);
    // Identifier, callsign and title are copied now, because the aircraft is gone after the tick
    // while the log line still has to be compared with them.
    const std::uint32_t id = staticAircraft[0].hexId;
    const std::string callsign = staticAircraft[0].ident.callsign;
    const std::string title(staticAircraft[0].liveryTitle);
    ASSERT_TRUE(stands[0].staticTaken);
    queueEvent(GetParam().kind, 0, id);
    tick();
    EXPECT_TRUE(staticAircraft.empty());
    EXPECT_FALSE(stands[0].staticTaken);
    EXPECT_EQ(logLinesWith(lf_notDoneLine(title, callsign, GetParam().why)), 1);
    EXPECT_EQ(logLinesWith("could not be created"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, CreationNotDoneTest,
    ::testing::Values(NotDoneCase{SimEventKind::createObjectLimit, "simulator object limit"},
                      NotDoneCase{SimEventKind::createNotConfirmed, "not confirmed in time"}));

// An active airborne aircraft whose next leg cannot be timed.
void lf_unplannableLeg(double nextLat, double speed) {
    RecordSpec s;
    lf_buffered(s);
    lf_createdAndActive(s.hexId, 1013);
    LiveAircraft* live = gf_findLiveByHexId(s.hexId);
    // Guards the resize below, which would otherwise add an empty sample instead of cutting the
    // list to one. A failure here ends only this helper, not the calling test.
    ASSERT_FALSE(live->samples.empty());
    live->samples.resize(1);
    PosSample& current = live->samples[0];
    // Makes the current sample due now, so the engine has to plan the leg to the next one straight
    // away.
    current.ticks = tickCount.load();
    current.groundSpeed = speed;
    PosSample next = current;
    next.lat = nextLat;
    next.ticks = current.ticks + 500;
    // Added last, because growing the list may invalidate the reference to the current sample.
    live->samples.push_back(next);
}

TEST_F(LifecycleTest, ALegThatCannotBePlannedRemovesTheAircraftAfterOneLine) {
    struct Case {
        const char* name;
        double lat;
        double speed;
    };
    // From 52.3 to -80 degrees is about 7900 nm; at 0.001 kt that takes some 2.9e12 ticks, while a
    // 32-bit counter ends at 2147483647. The second case gives no number of ticks at all.
    const Case cases[] = {{"too long for the tick counter", -80.0, 0.001},
                          {"speed not a number", 53.0, std::numeric_limits<double>::quiet_NaN()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gf_resetTraffic();
        resetEngineAndLink();
        // Moves the start of the log to its present end, so that the counts below apply to this
        // case alone.
        logStart = logText().size();
        lf_unplannableLeg(c.lat, c.speed);
        tick(20);
        const LiveAircraft* a = gf_findLiveByHexId(RecordSpec{}.hexId);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->state, LiveState::removingfromsim);
        // Twenty ticks have passed, so a leg planned anew on each tick would have written more
        // than one line.
        EXPECT_EQ(logLinesWith("==> "), 1) << logBody();
        EXPECT_EQ(logLinesWith("nextPosMain"), 1);
    }
}

TEST_F(LifecycleTest, LegTicksAreRoundedAndBounded) {
    // 1 nm at 360 kt takes 10 s, which is 1000 ticks. In the next line the leg takes 0.18 of a
    // tick, which rounds to 0.
    EXPECT_EQ(gf_legTicks(1.0, 360.0), 1000);
    EXPECT_EQ(gf_legTicks(0.0001, 200.0), 0);
    EXPECT_THROW(gf_legTicks(1.0, 0.0), gsl::narrowing_error);
    // 10000 nm at 1 kt would be 3.6e9 ticks, above the 32-bit maximum; the negative distance below
    // passes the minimum in the same way. Zero speed gives an infinite time, which is refused too.
    EXPECT_THROW(gf_legTicks(10000.0, 1.0), gsl::narrowing_error);
    EXPECT_THROW(gf_legTicks(std::numeric_limits<double>::quiet_NaN(), 1.0), gsl::narrowing_error);
    EXPECT_THROW(gf_legTicks(-10000.0, 1.0), gsl::narrowing_error);
}

}  // namespace
}  // namespace qdx::test
