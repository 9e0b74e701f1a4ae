// Traffic intake: due ticks, the hand-over of live batches, the start-up history, the filters of
// a known aircraft's records and the admission of new aircraft.
#include <cmath>
#include <limits>
#include <thread>

#include "engine/reader_link.h"
#include "engine_fixture.h"
#include "realtraffic/engine_link.h"
#include "realtraffic/rt_readers.h"
#include "simlink/user_aircraft.h"

namespace qdx::test {
namespace {

using IntakeTest = EngineTest;

// One record of the aircraft applied at once, as the start-up history does.
void lf_applyNow(const RecordSpec& s) { gf_feed({gf_record(s)}, 0); }

// One tick is 10 ms, and the median record is due after the whole delay. The median here is 10.5,
// so the offsets are -0.5, 0 and 0.76 s. They are cut to whole tenths towards zero: 0.76 s becomes
// 70 ticks, not 76 or 80.
TEST_F(IntakeTest, DueTicksKeepTheSpacingAroundTheMedian) {
    gf_setSnapshotBuffering(true);
    const double t0 = 10.0;
    std::vector<LiveTrafficRecord> batch;
    for (double t : {t0, t0 + 0.5, t0 + 1.26}) {
        RecordSpec s;
        s.hexId = 0x100000 + static_cast<std::uint32_t>(batch.size());
        s.timestamp = t;
        batch.push_back(gf_record(s));
    }
    // Due ticks count from the current tick; 3000 is the 30 s delay in ticks.
    const std::int32_t base = 3000 + tickCount.load();
    gf_feed(std::move(batch));
    const auto queued = snapshotCopy();
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0].sample.ticks, base - 50);
    EXPECT_EQ(queued[1].sample.ticks, base);
    EXPECT_EQ(queued[2].sample.ticks, base + 70);
}

// Near 1.8e9 neighbouring doubles lie about 2.4e-7 s apart, so a stamp meant as 0.2 s before the
// median can come out slightly closer, and plain truncation would give -10 instead of -20.
// Rounding to the nearest tenth is no way out, as 0.26 must still become 20 and not 30.
TEST_F(IntakeTest, DueTicksOfEpochSizedTimeStampsAreExactTenths) {
    struct Case {
        double offset;  // seconds from the median
        std::int32_t ticks;
    };
    const double median = 1800000010.5;
    const Case cases[] = {{-0.2, -20}, {-0.1, -10}, {0.3, 30}, {-0.25, -20}, {0.26, 20}, {-1.0, -100}, {0.0, 0}};
    for (const auto& c : cases) {
        const double t = (median - 10.5) + (10.5 + c.offset);  // epoch-sized, rounded like real stamps
        EXPECT_EQ(gf_dueTickOf(t, median, 30, 1000), 3000 + 1000 + c.ticks) << c.offset;
    }
    // In doubles 10.3 - 10.5 is slightly nearer to zero than -0.2, so small stamps need the same
    // tolerance. With no delay and a current tick of 0 the result is the bare offset, which may be
    // negative.
    EXPECT_EQ(gf_dueTickOf(10.3, 10.5, 0, 0), -20);
    EXPECT_EQ(gf_dueTickOf(1800000010.3, 1800000010.5, 0, 0), -20);
    // Beyond the tick counter, or no number at all: no due tick.
    EXPECT_FALSE(gf_dueTickOf(1e12, 0.0, 30, 0).has_value());
    EXPECT_FALSE(gf_dueTickOf(std::numeric_limits<double>::quiet_NaN(), 0.0, 30, 0).has_value());
    EXPECT_FALSE(gf_dueTickOf(std::numeric_limits<double>::infinity(), 0.0, 30, 0).has_value());
}

// With an even count the upper of the two middle stamps is the median, not their mean of 2.5.
TEST_F(IntakeTest, TheMedianIsTheMiddleOfTheSortedStamps) {
    gf_setSnapshotBuffering(true);
    std::vector<LiveTrafficRecord> batch;
    // Sorted: 1, 2, 3, 4 -> index 2 -> 3.0.
    for (double t : {4.0, 1.0, 3.0, 2.0}) {
        RecordSpec s;
        s.hexId = 0x200000 + static_cast<std::uint32_t>(batch.size());
        s.timestamp = t;
        batch.push_back(gf_record(s));
    }
    const std::int32_t base = 3000 + tickCount.load();
    gf_feed(std::move(batch));
    const auto q = snapshotCopy();
    ASSERT_EQ(q.size(), 4u);
    // The queue keeps the order of arrival 4, 1, 3, 2, so finding the median must not reorder the
    // batch. The first record lies 4.0 - 3.0 = 1 s after the median and is due 100 ticks later.
    EXPECT_EQ(q[0].sample.ticks, base + 100);
    EXPECT_EQ(q[1].sample.ticks, base - 200);
    EXPECT_EQ(q[2].sample.ticks, base);
    EXPECT_EQ(q[3].sample.ticks, base - 100);
}

// Buffering must be on and the previous batch must have been taken. The caller's list is emptied
// whether its batch is queued or dropped, so it does not tell which of the two happened.
TEST_F(IntakeTest, LiveBatchesAreHandedOverOnlyWhileActiveAndTaken) {
    RecordSpec s;
    gf_feed({gf_record(s)});
    EXPECT_TRUE(snapshotCopy().empty()) << "engine not active: dropped";

    gf_setSnapshotBuffering(true);
    std::vector<LiveTrafficRecord> list{gf_record(s)};
    gf_takeTrafficSnapshot(list, 30);
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(snapshotCopy().size(), 1u);

    // The previous batch is still there: the new one is dropped whole.
    s.hexId = 0x300001;
    // Both new records differ from the queued one and from each other, so appending even one of
    // them would show in the size of the queue.
    RecordSpec s2 = s;
    s2.hexId = 0x300002;
    list = {gf_record(s), gf_record(s2)};
    gf_takeTrafficSnapshot(list, 30);
    EXPECT_TRUE(list.empty());
    const auto q = snapshotCopy();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].hexId, RecordSpec{}.hexId);
}

// A time left from earlier data must not survive a batch without records, even though buffering
// was not switched on here.
TEST_F(IntakeTest, AnEmptyBatchClearsTheDataTime) {
    dataTime = 1800000000.0;
    std::vector<LiveTrafficRecord> none;
    gf_takeTrafficSnapshot(none, 30);
    EXPECT_EQ(dataTime.load(), 0.0);
}

TEST_F(IntakeTest, RecordsFarFromTheMedianAreDroppedWithOneLine) {
    gf_setSnapshotBuffering(true);
    std::vector<LiveTrafficRecord> batch;
    // The last three stamps cannot give a due tick: 9e15 s is 9e17 ticks, far beyond 32 bits, and
    // NaN has no place in a sorted order. The other three must still get a usable median and keep
    // their order.
    for (double t : {1800000000.0, 1800000002.0, 1800000004.0, 9e15, -9e15, std::numeric_limits<double>::quiet_NaN()}) {
        RecordSpec s;
        s.hexId = 0x400000 + static_cast<std::uint32_t>(batch.size());
        s.timestamp = t;
        batch.push_back(gf_record(s));
    }
    gf_feed(std::move(batch));
    const auto q = snapshotCopy();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].hexId, 0x400000u);
    EXPECT_EQ(q[2].hexId, 0x400002u);
    EXPECT_EQ(logLinesWith("gf_takeTrafficSnapshot"), 1);
    EXPECT_EQ(logLinesWith("3 records dropped"), 1);
}

// Distance from the median alone is no reason to drop a record. Of two stamps the later one, at
// index 1, is the median, so b is due after the plain delay and a 3600 x 100 = 360000 ticks before
// it.
TEST_F(IntakeTest, StampsFarButRepresentableStayAsTheyAre) {
    gf_setSnapshotBuffering(true);
    RecordSpec a;
    RecordSpec b;
    b.hexId = 0x400100;
    b.timestamp = a.timestamp + 3600.0;  // an hour off: due an hour later
    const std::int32_t base = 3000 + tickCount.load();
    gf_feed({gf_record(a), gf_record(b)});
    const auto q = snapshotCopy();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[1].sample.ticks, base);
    EXPECT_EQ(q[0].sample.ticks, base - 360000);
    EXPECT_EQ(logLinesWith("gf_takeTrafficSnapshot"), 0);
}

// A history skips the queue and goes straight into liveAircraft, without buffering being on. The
// single record is its own median, so its sample is due after exactly the 24 s delay, 2400 ticks
// from now.
TEST_F(IntakeTest, HistoryIsAppliedAtOnceBeforeTheEngineRuns) {
    RecordSpec s;
    const std::int32_t now = tickCount.load();
    gf_feed({gf_record(s)}, 24);
    ASSERT_EQ(liveAircraft.size(), 1u);
    const auto& a = liveAircraft[0];
    EXPECT_EQ(a.hexId, s.hexId);
    EXPECT_EQ(a.samples.front().ticks, 2400 + now);
    EXPECT_EQ(a.ident.coupledCallsign1, "KLM1234");
    EXPECT_TRUE(a.ident.coupledCallsign2.empty());
    // These figures are filled in when the aircraft is created, before any tick has run.
    EXPECT_EQ(a.maxClimbPerTick, 0.6);
    EXPECT_EQ(a.taxiSpeed, 4.0);
    EXPECT_EQ(a.curveTurnRate, a.turnRate);
}

// A single tick is enough to shut out a history. The batch is then refused with a log line, not
// queued for later.
TEST_F(IntakeTest, HistoryAfterTheEngineStartedIsRefused) {
    tick();
    RecordSpec s;
    gf_feed({gf_record(s)}, 12);
    EXPECT_TRUE(liveAircraft.empty());
    EXPECT_EQ(logLinesWith("history of 1 records after the engine started"), 1);

    // A new session allows the history again.
    gf_resetTraffic();
    gf_feed({gf_record(s)}, 12);
    EXPECT_EQ(liveAircraft.size(), 1u);
}

TEST_F(IntakeTest, TheHistoryAndTheTickNeverOverlap) {
    // The reader applies a long history while the worker starts ticking: either the history
    // comes first (and is applied whole) or it is refused whole; the aircraft are never touched
    // from two threads at once (ThreadSanitizer sees to the rest).
    std::vector<LiveTrafficRecord> history;
    for (std::uint32_t i = 0; i < 200; ++i) {
        RecordSpec s;
        s.hexId = 0x500000 + i;
        s.callsign = "KLM" + std::to_string(i);
        history.push_back(gf_record(s));
    }
    // The lambda captures history by reference, so this thread must leave it alone until join(),
    // which must also come before liveAircraft is read.
    std::thread reader([&] { gf_takeTrafficSnapshot(history, 18); });
    tick(5);
    reader.join();
    // Which side wins depends on scheduling, so both outcomes pass. A count in between, such as
    // 120, would mean that ticking began in the middle of the history.
    EXPECT_TRUE(liveAircraft.size() == 200 || liveAircraft.empty()) << liveAircraft.size();
}

// One pair of records of the same aircraft: the values named first create it, and gs, track and
// alt make up the second record. applied tells whether that one becomes a sample.
struct FilterCase {
    const char* name;
    double firstGs, firstTrack, firstAlt;
    double gap;  // seconds after the first record
    double gs, track, alt;
    bool applied;
};

TEST_F(IntakeTest, RecordsOfAKnownAircraftAreFiltered) {
    // The steady rows bracket the limits: between 3.6 and 3.7 s at 240 kt, between 3.85 and 3.95 s
    // at 10 kt, and just above 15 s when standing. Turning by 2 degrees at 240 kt lets the record
    // in at 3.6 s already. From 359.5 to 0.2 degrees is a change of 0.7, not 359.3, and still
    // counts as steady.
    const FilterCase cases[] = {
        {"0.8 s newer", 200, 90, 3000, 0.8, 200, 95, 3000, false},
        {"same time", 200, 90, 3000, 0.0, 200, 95, 3000, false},
        {"older", 200, 90, 3000, -5.0, 200, 95, 3000, false},
        {"1.5 s newer, turning", 200, 90, 3000, 1.5, 200, 95, 3000, true},
        {"3 kt then 90 kt", 3, 90, 0, 5.0, 90, 95, 0, false},
        {"90 kt then 3 kt", 90, 90, 0, 5.0, 3, 95, 0, false},
        {"10 kt then 100 kt", 10, 90, 0, 5.0, 100, 95, 0, false},
        {"100 kt then 10 kt", 100, 90, 0, 5.0, 10, 95, 0, false},
        {"steady 240 kt, 3.6 s", 240, 90, 3000, 3.6, 240, 90.5, 3000, false},
        {"steady 240 kt, 3.7 s", 240, 90, 3000, 3.7, 240, 90.5, 3000, true},
        {"240 kt turning, 3.6 s", 240, 90, 3000, 3.6, 240, 92, 3000, true},
        {"steady over north, 3.6 s", 240, 359.5, 3000, 3.6, 240, 0.2, 3000, false},
        {"steady taxi 10 kt, 3.85 s", 10, 90, 0, 3.85, 10, 91, 0, false},
        {"steady taxi 10 kt, 3.95 s", 10, 90, 0, 3.95, 10, 91, 0, true},
        {"standing, 15 s", 0, 90, 0, 15.0, 0, 90, 0, false},
        {"standing, 15.1 s", 0, 90, 0, 15.1, 0, 90, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset the first record would meet the aircraft of the previous case and be
        // filtered itself.
        gf_resetTraffic();
        RecordSpec first;
        first.groundSpeed = c.firstGs;
        first.track = c.firstTrack;
        first.altitude = c.firstAlt;
        lf_applyNow(first);
        ASSERT_EQ(liveAircraft.size(), 1u);
        RecordSpec next = first;
        next.timestamp += c.gap;
        next.groundSpeed = c.gs;
        next.track = c.track;
        next.altitude = c.alt;
        // The position changes in each case, so a refusal cannot come from an unmoved aircraft.
        next.lat += 0.01;
        lf_applyNow(next);
        ASSERT_EQ(liveAircraft.size(), 1u);
        EXPECT_EQ(liveAircraft[0].samples.size(), c.applied ? 2u : 1u);
        // A refused record leaves lastTimestamp alone as well; it stays the stamp of the record
        // that was applied.
        EXPECT_EQ(liveAircraft[0].lastTimestamp, c.applied ? next.timestamp : first.timestamp);
    }
}

// Two seconds at a steady 240 kt would be refused by the table above, where even 3.6 s is too
// short. With extrapolation not 0 the record is taken all the same.
TEST_F(IntakeTest, TheSteadinessFiltersPauseWhileExtrapolating) {
    RecordSpec first;
    first.groundSpeed = 240;
    lf_applyNow(first);
    liveAircraft[0].extrapolation = 3;
    RecordSpec next = first;
    next.timestamp += 2.0;
    next.lat += 0.01;
    lf_applyNow(next);
    EXPECT_EQ(liveAircraft[0].samples.size(), 2u);
}

// A record alone in its batch is its own median, so the 5 s between the stamps do not count, and
// both come out at the current tick. The second is pushed one tick on, which keeps the due ticks
// strictly rising.
TEST_F(IntakeTest, SamplesOfAStreamAreDueInOrder) {
    RecordSpec first;
    lf_applyNow(first);
    RecordSpec next = first;
    next.timestamp += 5.0;
    next.lat += 0.01;
    next.track = 100;
    // Applied with the same delay and alone in its batch: due at the same tick as the first.
    lf_applyNow(next);
    const auto& st = liveAircraft[0].samples;
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[1].ticks, st[0].ticks + 1);
}

// The second record is 5 s newer and on another track; it is the state, set by hand, that keeps it
// out.
TEST_F(IntakeTest, AircraftBeingRemovedTakeNoRecords) {
    for (LiveState state : {LiveState::liveryrespawn, LiveState::removingfromsim}) {
        gf_resetTraffic();
        RecordSpec first;
        lf_applyNow(first);
        liveAircraft[0].state = state;
        RecordSpec next = first;
        next.timestamp += 5;
        next.track = 120;
        lf_applyNow(next);
        EXPECT_EQ(liveAircraft[0].samples.size(), 1u) << simStateName(state);
    }
}

TEST_F(IntakeTest, ParkAirportElevationKeepsLowRecordsOut) {
    currentParkAirport.code = "EHAM";
    currentParkAirport.alt = -11.0;
    // The limit lies between 97 and 98. An altitude of exactly 0 passes although it is below the
    // refused 50, so the rule cuts out a band and is not a plain minimum.
    const std::pair<double, bool> cases[] = {{50.0, false}, {97.0, false}, {98.0, true}, {0.0, true}, {5000.0, true}};
    for (const auto& [alt, created] : cases) {
        liveAircraft.clear();
        RecordSpec s;
        s.altitude = alt;
        lf_applyNow(s);
        EXPECT_EQ(liveAircraft.size(), created ? 1u : 0u) << alt;
    }
    // Also for an aircraft still in the buffer.
    liveAircraft.clear();
    RecordSpec s;
    s.altitude = 500;
    lf_applyNow(s);
    // Having been let in at 500 does not exempt the aircraft: its next record at 60 falls into the
    // band and adds no sample.
    RecordSpec low = s;
    low.timestamp += 5;
    low.altitude = 60;
    low.track = 120;
    lf_applyNow(low);
    EXPECT_EQ(liveAircraft[0].samples.size(), 1u);
}

// A known type is enough by itself. Otherwise the registration is looked up, with or without its
// dash, and if that finds nothing either, no aircraft is created.
TEST_F(IntakeTest, NewAircraftNeedAKnownOrRegisteredType) {
    struct Case {
        const char* type;
        const char* registration;
        bool created;
        const char* typeTaken;
    };
    const Case cases[] = {
        {"B738", "", true, "B738"},
        {"", "D-AIBL", true, "A320"},
        {"", "DAIBL", true, "A320"},   // a spelling of the registration
        {"ZZZZ", "PH-BXA", true, "B738"},  // an unknown type: the registered one
        {"ZZZZ", "N123", false, ""},
        {"", "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "/" + c.registration);
        gf_resetTraffic();
        RecordSpec s;
        s.type = c.type;
        s.registration = c.registration;
        lf_applyNow(s);
        ASSERT_EQ(liveAircraft.size(), c.created ? 1u : 0u);
        if (c.created) {
            EXPECT_EQ(liveAircraft[0].ident.type, c.typeTaken);
            // The category follows the type that was taken, not the one in the record: for ZZZZ
            // with PH-BXA it is that of a B738.
            EXPECT_EQ(liveAircraft[0].category, gf_aircraftCategory(c.typeTaken));
        }
    }
}

TEST_F(IntakeTest, SwitchedOffCategoriesAreNotCreatedButKeepTheirRecords) {
    RecordSpec heli;
    heli.type = "H160";
    heli.callsign = "PHHEL";
    heli.hexId = 0x484001;
    lf_applyNow(heli);
    ASSERT_EQ(liveAircraft.size(), 1u);

    // The switch acts on creation only: the helicopter already there stays and takes its next
    // record, while another one is turned away.
    gf_settings().HELICOPTERS.setValue(false);
    RecordSpec other = heli;
    // A new hexId and callsign, so that the refusal cannot come from the check for an aircraft
    // already shown.
    other.hexId = 0x484002;
    other.callsign = "PHHEM";
    lf_applyNow(other);
    EXPECT_EQ(liveAircraft.size(), 1u);

    RecordSpec next = heli;
    next.timestamp += 5;
    next.track = 120;
    next.lat += 0.01;
    lf_applyNow(next);
    EXPECT_EQ(liveAircraft[0].samples.size(), 2u);

    struct Case {
        const char* type;
        BoolParameter* option;
    };
    auto& s = gf_settings();
    // The same record is tried with the option off and then on, which shows that the option alone
    // caused the refusal and that the refused record left nothing behind.
    for (const Case& c : {Case{"C172", &s.LIGHT_AIRCRAFT}, Case{"F16", &s.HIGH_PERF_AIRCRAFT}}) {
        gf_resetTraffic();
        RecordSpec r;
        r.type = c.type;
        c.option->setValue(false);
        lf_applyNow(r);
        EXPECT_TRUE(liveAircraft.empty()) << c.type;
        c.option->setValue(true);
        lf_applyNow(r);
        EXPECT_EQ(liveAircraft.size(), 1u) << c.type;
    }
}

// An aircraft counts as already shown when callsign and type both match, even under another hexId.
// An empty callsign matches nothing, so c, which shares the type of a, becomes the third aircraft.
TEST_F(IntakeTest, AnotherTransponderCodeOfAShownAircraftIsIgnored) {
    RecordSpec a;
    lf_applyNow(a);
    RecordSpec b = a;
    b.hexId = 0x4840D7;
    lf_applyNow(b);
    EXPECT_EQ(liveAircraft.size(), 1u);
    b.type = "A320";  // same callsign, another type: another aircraft
    lf_applyNow(b);
    EXPECT_EQ(liveAircraft.size(), 2u);
    RecordSpec c = a;
    c.hexId = 0x4840D8;
    c.callsign = "";
    lf_applyNow(c);
    EXPECT_EQ(liveAircraft.size(), 3u);
}

// The queue is worked off from the back, so b creates the aircraft. Then a is 0.5 s older than
// lastTimestamp and is filtered out, without a line in the log.
TEST_F(IntakeTest, DuplicateHexIdsInOneBatchMakeOneAircraft) {
    gf_setSnapshotBuffering(true);
    RecordSpec a;
    RecordSpec b = a;
    b.timestamp += 0.5;
    b.lat += 0.001;
    gf_feed({gf_record(a), gf_record(b)});
    tick(2);
    ASSERT_EQ(liveAircraft.size(), 1u);
    EXPECT_EQ(liveAircraft[0].samples.size(), 1u);
    EXPECT_EQ(liveAircraft[0].lastTimestamp, b.timestamp);
    EXPECT_EQ(logBody(), "");
}

// A tick takes at most two records from the end of the queue. Five records leave 3, 1 and 0
// behind, the third tick taking the single one left over.
TEST_F(IntakeTest, TwoRecordsPerTickFromTheBack) {
    gf_setSnapshotBuffering(true);
    std::vector<LiveTrafficRecord> batch;
    for (std::uint32_t i = 0; i < 5; ++i) {
        RecordSpec s;
        s.hexId = 0x600000 + i;
        s.callsign = "KLM" + std::to_string(i);
        batch.push_back(gf_record(s));
    }
    gf_feed(std::move(batch));
    const std::vector<std::size_t> expected{2, 4, 5};
    std::vector<std::uint32_t> order;
    for (std::size_t want : expected) {
        tick();
        ASSERT_EQ(liveAircraft.size(), want);
        EXPECT_EQ(snapshotCopy().size(), 5 - want);
    }
    for (const auto& a : liveAircraft) order.push_back(a.hexId);
    // Taking from the back turns the order round: the last record of the batch is the first
    // aircraft.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0x600004, 0x600003, 0x600002, 0x600001, 0x600000}));
}

TEST_F(IntakeTest, TheReadersBatchesAndTheParsersPortReachTheEngine) {
    // This has to come first: it sets the engine port through which the calls further down are
    // made.
    gf_installTrafficIntake();
    ASSERT_NE(gf_trafficEnginePort(), nullptr);

    // The history through the reader's hand-over type: applied at once.
    LiveBatch history;
    history.records.push_back(gf_record(RecordSpec{}));
    history.delaySeconds = 6;
    // The flag marks the batch as history, so it is applied at once, with 6 s as 600 ticks. The
    // live batch below leaves the flag at its default and lands in the queue.
    history.history = true;
    const std::int32_t now = tickCount.load();
    gf_takeTrafficSnapshot(std::move(history));
    ASSERT_EQ(liveAircraft.size(), 1u);
    EXPECT_EQ(liveAircraft[0].samples.front().ticks, 600 + now);

    gf_setSnapshotBuffering(true);
    LiveBatch live;
    RecordSpec other;
    other.hexId = 0x700001;
    other.callsign = "DLH1";
    live.records.push_back(gf_record(other));
    gf_takeTrafficSnapshot(std::move(live));
    EXPECT_EQ(snapshotCopy().size(), 1u);

    // The parsers name the user's stand through the link and block through the event queue.
    SimLinkHooks hooks;
    hooks.nearestStandName = [](const LatLon&) { return std::string("B12"); };
    gf_setSimLinkHooks(hooks);
    EXPECT_EQ(gf_trafficEnginePort()->userStandName(), "B12");
    gf_setSimLinkHooks({});
    gf_trafficEnginePort()->queueBlockedAircraft(RecordSpec{}.hexId);
    {
        // The events may be read only while simEventMutex is held. The inner block releases it
        // before tick() works on the queue.
        std::lock_guard lock(simEventMutex);
        const auto& events = gf_simEventsLocked();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, SimEventKind::blockedCallsign);
        // The aircraft is named by its hexId in arg, and objectId stays 0. The call only queues
        // the request; the aircraft is gone after the next tick.
        EXPECT_EQ(events[0].arg, RecordSpec{}.hexId);
        EXPECT_EQ(events[0].objectId, 0u);
    }
    tick();
    EXPECT_EQ(gf_findLiveByHexId(RecordSpec{}.hexId), nullptr);

    // The port and the sink would outlast this test, so both are cleared for the ones that follow.
    gf_setTrafficEnginePort(nullptr);
    gf_setTrafficSink({});
}

}  // namespace
}  // namespace qdx::test
