// Live parked aircraft: the list of the parking adjustments with the removal of aircraft parked
// too long after their data stopped, the order by parking time, the maximum park held when a
// live aircraft parks, and the removal of the longest parked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/window_state.h"
#include "engine/engine_queues.h"
#include "engine/live_parked.h"
#include "static_fixture.h"

namespace qdx::test {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// The stands of the fixture airport that live aircraft use here, in order.
const std::vector<std::string> liveStands{"A1", "A2", "P1", "P3", "C1"};

// Each test parks aircraft through parkLive, moves the fixture's clock or changes parkedSince,
// calls one engine function and then reads the outcome from the aircraft states, removalQueue,
// liveParkedList or the log. All of these outlive a single call, so loops over cases have to empty
// what they compare.
class LiveParkedTest : public StaticParkTest {
protected:
    LiveParkedTest() {
        liveParkedList.clear();
        auto& s = gf_settings();
        s.INITIAL_LOAD_ONLY.setValue(false);
        s.RT_PARKTRAFFIC_ONLY.setValue(false);
        removalQueue.clear();
    }
    ~LiveParkedTest() override {
        liveParkedList.clear();
        gf_settings().INITIAL_LOAD_ONLY.setValue(false);
        // The constructor does not set the maximum, so a value left here would carry into the next
        // test. Zero means no maximum, as the row no_maximum_nothing shows.
        gf_windowState().maxStaticCount = 0;
    }

    // A live aircraft parked at the stand from now on, its data stopped (nearStand clear).
    LiveAircraft& parkLive(const std::string& stand, std::uint32_t hexId, const std::string& callsign,
                           const std::string& type = "B738") {
        LiveSpec spec;
        spec.hexId = hexId;
        spec.callsign = callsign;
        spec.type = type;
        // The last argument stays between 500 and 1499 and differs for consecutive hex ids:
        // 0x484100 is 4735232, which gives 500 + 232 = 732.
        LiveAircraft& a = lf_parkedLiveAt(lf_standNamed(stand), spec, 500 + hexId % 1000);
        // Taken from the clock at this moment, so whatever a test advances afterwards is the time
        // parked. Callers finish with the returned reference before they add another aircraft.
        a.parkedSince = gf_parkedSinceNow();
        a.nearStand = false;
        return a;
    }

    // The ids come out in container order, not in order of removal, so expected lists must be
    // written with ascending indexes.
    static std::vector<std::uint32_t> removedLiveHexIds() {
        std::vector<std::uint32_t> out;
        for (const LiveAircraft& a : liveAircraft)
            if (a.state == LiveState::removingfromsim) out.push_back(a.hexId);
        return out;
    }
    static std::vector<std::uint32_t> removedStaticIds() {
        std::vector<std::uint32_t> out;
        for (const SimAircraft& s : staticAircraft)
            if (s.state == LiveState::removingfromsim) out.push_back(s.hexId);
        return out;
    }
    // The queue holds simulator object ids, so a hex id must not be passed here.
    static bool queuedForRemoval(std::uint32_t objectId) {
        return std::find(removalQueue.begin(), removalQueue.end(), objectId) != removalQueue.end();
    }
};

// --- the list and the time limit ---

struct ListCase {
    const char* name;
    const char* type;
    // True means the aircraft is still reported: the time limit does not apply, and the list shows
    // it with 0 minutes.
    bool nearStand;
    bool initialLoadOnly;
    // Whole minutes the clock advances after parking; the test adds another 30 seconds.
    std::int64_t minutesParked;
    bool removed;
};

// The limit has to be exceeded, not just reached. A B738 at 90 min 30 s counts as 90 and stays, at
// 91 min 30 s it goes; for the B744 the same step lies between 180 and 181. The last three rows
// use 2000 minutes, far past both limits, so only nearStand or the initial-load setting can be
// what keeps the aircraft.
const ListCase listCases[] = {
    {"large_at_90", "B738", false, false, 90, false},
    {"large_at_91", "B738", false, false, 91, true},
    {"heavy_at_180", "B744", false, false, 180, false},
    {"heavy_at_181", "B744", false, false, 181, true},
    {"still_reported_never", "B738", true, false, 2000, false},
    {"heavy_still_reported_never", "B744", true, false, 2000, false},
    {"initial_load_only_never", "B738", false, true, 2000, false},
};

TEST_F(LiveParkedTest, TimeLimitAfterTheDataStopped) {
    for (const ListCase& c : listCases) {
        SCOPED_TRACE(c.name);
        // Every row needs exactly one aircraft, because the checks read front() and a list size of
        // one.
        liveAircraft.clear();
        liveParkedList.clear();
        removalQueue.clear();
        gf_settings().INITIAL_LOAD_ONLY.setValue(c.initialLoadOnly);
        LiveAircraft& a = parkLive("A2", 0x484100, "KLM100", c.type);
        a.nearStand = c.nearStand;
        // Copied before the call, so the queue check does not depend on what the call does to the
        // aircraft.
        const std::uint32_t objectId = a.objectId;
        // Half a minute past the whole minute: the whole minutes decide.
        clock.advance(minutes(c.minutesParked) + seconds(30));

        lf_listLiveParked();

        // Removal only marks the aircraft and queues its object; the entry stays in the container,
        // so front() is valid in both branches.
        const LiveAircraft& after = liveAircraft.front();
        if (c.removed) {
            EXPECT_EQ(after.state, LiveState::removingfromsim);
            EXPECT_TRUE(queuedForRemoval(objectId));
            EXPECT_TRUE(liveParkedList.empty());
        } else {
            EXPECT_EQ(after.state, LiveState::active);
            EXPECT_FALSE(queuedForRemoval(objectId));
            // An assertion that stops the test, because the lines below read element 0.
            ASSERT_EQ(liveParkedList.size(), 1u);
            EXPECT_EQ(liveParkedList[0].callsign, "KLM100");
            EXPECT_EQ(liveParkedList[0].unused, 0u);
            EXPECT_EQ(liveParkedList[0].standNumber, lf_standNamed("A2").number);
            EXPECT_EQ(liveParkedList[0].minutesParked, c.nearStand ? 0 : c.minutesParked);
        }
    }
}

TEST_F(LiveParkedTest, ListSortedByMinutesAndOnlyParkedActiveAircraft) {
    // Parked 50, 20 and 35 minutes before the list is made; one taxiing, one being removed.
    parkLive("A1", 0x484201, "KLM201");
    // The waits add up from here: KLM201 gets 15 + 15 + 20 = 50 minutes, KLM203 gets 15 + 20 = 35
    // and KLM202 gets 20.
    clock.advance(minutes(15));
    parkLive("P1", 0x484203, "KLM203");
    clock.advance(minutes(15));
    parkLive("A2", 0x484202, "KLM202");
    // This one and the next have waited 20 minutes like KLM202, so only the phase and the state
    // can keep them off the list.
    parkLive("P3", 0x484204, "KLM204").phase = FlightPhase::taxi;
    parkLive("C1", 0x484205, "KLM205").state = LiveState::removingfromsim;
    clock.advance(minutes(20));

    lf_listLiveParked();

    ASSERT_EQ(liveParkedList.size(), 3u);
    // Shortest time first, the reverse of the order in which the three were parked.
    const std::vector<std::pair<std::string, std::int32_t>> want{{"KLM202", 20}, {"KLM203", 35}, {"KLM201", 50}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(liveParkedList[i].callsign, want[i].first);
        EXPECT_EQ(liveParkedList[i].minutesParked, want[i].second);
    }
}

TEST_F(LiveParkedTest, BySecondsLongestFirst) {
    parkLive("A1", 0x484301, "KLM301");
    clock.advance(seconds(100));
    parkLive("A2", 0x484302, "KLM302");
    clock.advance(seconds(7));
    // An aircraft still driving in has the phase parking, not parked, and must not be returned.
    parkLive("P1", 0x484303, "KLM303").phase = FlightPhase::parking;
    clock.advance(seconds(3));

    // Filled beforehand with three entries to show that the call replaces the contents; appending
    // would leave five entries instead of two.
    std::vector<ParkingTimeEntry> out{{1, 1}, {2, 2}, {3, 3}};
    lf_liveParkedBySeconds(out);

    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].hexId, 0x484301u);
    // 100 + 7 + 3 seconds; the second aircraft has only the last two waits, 10 seconds. Here the
    // longest comes first, unlike in liveParkedList.
    EXPECT_EQ(out[0].secondsParked, 110);
    EXPECT_EQ(out[1].hexId, 0x484302u);
    EXPECT_EQ(out[1].secondsParked, 10);
}

// The stand-departure check of a parked aircraft that is still reported restarts its parking
// time in the same unit as the arrival.
TEST_F(LiveParkedTest, ReportedSampleRestartsTheParkingTime) {
    LiveAircraft& a = parkLive("A2", 0x484401, "KLM401");
    clock.advance(minutes(200));
    // A copy of the stored sample with only a later tick, so the aircraft is reported again
    // without having moved.
    PosSample s = a.samples.front();
    s.ticks += 500;
    a.checkStandDeparture(s);
    EXPECT_EQ(gf_parkedDuration(a), std::chrono::nanoseconds{0});
    clock.advance(minutes(91));
    // The 200 minutes before the sample must be gone: without the restart this would read 291.
    EXPECT_EQ(std::chrono::duration_cast<minutes>(gf_parkedDuration(a)).count(), 91);
}

// --- the maximum park ---

struct MaxParkCase {
    const char* name;
    bool parkTrafficOnly;
    bool initialLoadOnly;
    std::int32_t maxPark;
    std::int32_t live;     // live parked aircraft, parked 10 minutes apart, the first longest
    std::vector<WeekTime> statics;  // their parkedAt, all active
    WeekTime now;
    // Added to the aircraft already parked before comparing with the maximum: 3 live at a maximum
    // of 3 lose one with an extra of 1 and none with 0.
    std::int32_t extra;
    std::vector<std::size_t> liveRemoved;    // indexes into the live aircraft
    std::vector<std::size_t> staticRemoved;  // indexes into the statics
};

// Live aircraft plus extra decide whether a live one goes; live, statics and extra together decide
// for a static. With 2 live, 3 statics, 1 extra and a maximum of 5, live gives 3 and stays, the
// total gives 6 and the oldest static goes. At most one of each kind goes per call: the Monday
// rows have 4 aircraft against 2 and still lose one. There, from slot 3, Sunday's slot 46 is 48 -
// 46 + 3 = 5 half-hours ago.
const MaxParkCase maxParkCases[] = {
    {"park_traffic_only_nothing", true, false, 2, 3, {{1, 5}, {1, 6}}, {1, 20}, 1, {}, {}},
    {"no_maximum_nothing", false, false, 0, 3, {{1, 5}, {1, 6}}, {1, 20}, 1, {}, {}},
    {"within_the_maximum_nothing", false, false, 6, 3, {{1, 5}, {1, 6}}, {1, 20}, 1, {}, {}},
    {"live_over_longest_live_goes", false, false, 3, 3, {}, {1, 20}, 1, {0}, {}},
    {"live_at_maximum_without_extra_stays", false, false, 3, 3, {}, {1, 20}, 0, {}, {}},
    {"statics_over_oldest_static_goes", false, false, 5, 2, {{1, 12}, {1, 4}, {1, 9}}, {1, 20}, 1, {}, {1}},
    {"both_over_both_go", false, false, 4, 4, {{1, 12}, {1, 9}}, {1, 20}, 1, {0}, {1}},
    {"initial_load_only_static_only", false, true, 4, 4, {{1, 12}, {1, 9}}, {1, 20}, 1, {}, {1}},
    // Sunday evening is longer ago than Monday morning, although its weekday number is higher.
    {"across_monday_midnight", false, false, 2, 1, {{1, 1}, {7, 46}, {1, 0}}, {1, 3}, 0, {}, {1}},
    {"across_monday_midnight_late", false, false, 2, 1, {{7, 47}, {7, 40}, {1, 2}}, {1, 3}, 0, {}, {1}},
};

TEST_F(LiveParkedTest, EnforceMaxPark) {
    // These differ from liveStands, so no two aircraft share a stand. A row can have at most three
    // statics and five live aircraft before the indexes run past the names.
    const std::vector<std::string> staticStands{"P2", "P4", "H1"};
    for (const MaxParkCase& c : maxParkCases) {
        SCOPED_TRACE(c.name);
        liveAircraft.clear();
        staticAircraft.clear();
        removalQueue.clear();
        auto& s = gf_settings();
        s.RT_PARKTRAFFIC_ONLY.setValue(c.parkTrafficOnly);
        s.INITIAL_LOAD_ONLY.setValue(c.initialLoadOnly);
        gf_windowState().maxStaticCount = c.maxPark;
        // Must come before the parking below, which takes its times from the clock.
        setNow(c.now);
        for (std::int32_t i = 0; i < c.live; ++i) {
            parkLive(liveStands[static_cast<std::size_t>(i)], 0x484500 + static_cast<std::uint32_t>(i),
                     fmt::format("KLM5{:02}", i));
            // Spaces the parking times 10 minutes apart, so index 0 is the longest parked and
            // there are no ties.
            clock.advance(minutes(10));
        }
        for (std::size_t i = 0; i < c.statics.size(); ++i) {
            SimAircraft& st = lf_staticOn(staticStands[i], fmt::format("DLH6{:02}*", i), 10 + static_cast<std::uint32_t>(i),
                                          LiveState::active, "A320", 1, c.statics[i]);
            st.parkedAt = c.statics[i];
        }
        // The log keeps growing over the rows, so only the text added from here on is compared.
        const std::size_t logFrom = logText().size();

        lf_enforceMaxPark(c.extra);

        std::vector<std::uint32_t> wantLive;
        for (const std::size_t i : c.liveRemoved) wantLive.push_back(liveAircraft[i].hexId);
        std::vector<std::uint32_t> wantStatic;
        for (const std::size_t i : c.staticRemoved) wantStatic.push_back(staticAircraft[i].hexId);
        EXPECT_EQ(removedLiveHexIds(), wantLive);
        EXPECT_EQ(removedStaticIds(), wantStatic);
        // Catches an object queued twice or one queued without its state being changed.
        EXPECT_EQ(removalQueue.size(), wantLive.size() + wantStatic.size());

        // The whole added text must match, so an unexpected line fails too. The live line comes
        // before the static one, with the stand name padded to eight characters.
        std::string wantLog;
        for (const std::size_t i : c.liveRemoved)
            wantLog += fmt::format("{:8}: {} live max park exceeded, removed\n", liveStands[i], liveAircraft[i].ident.callsign);
        for (const std::size_t i : c.staticRemoved)
            wantLog += fmt::format("{:8}: {} static max park exceeded, removed\n", staticStands[i],
                                   staticAircraft[i].ident.callsign);
        EXPECT_EQ(logText().substr(logFrom), wantLog);
    }
}

// The static parked longest ago is already on its way out: no other static goes in its place.
TEST_F(LiveParkedTest, OldestStaticBeingRemovedTakesNoOther) {
    // The active static and the extra one already make 2 against a maximum of 1, so a removal is
    // due even if the departing static is not counted.
    gf_windowState().maxStaticCount = 1;
    lf_staticOn("P2", "DLH700*", 20, LiveState::removingfromsim, "A320", 1, {1, 2});
    lf_staticOn("P4", "DLH701*", 21, LiveState::active, "A320", 1, {1, 10});
    lf_enforceMaxPark(1);
    EXPECT_EQ(staticAircraft[1].state, LiveState::active);
    EXPECT_TRUE(removalQueue.empty());
}

// --- the longest parked ---

TEST_F(LiveParkedTest, RemoveLongestParked) {
    struct Case {
        std::size_t n;
        std::vector<std::size_t> removed;  // container indexes
    };
    // Parked 5, 15 and 10 minutes ago in container order: longest first is 1, 2, 0.
    const Case cases[] = {{0, {}}, {1, {1}}, {2, {1, 2}}, {3, {0, 1, 2}}, {7, {0, 1, 2}}};
    // One minute in the unit of parkedSince, which is 100 nanoseconds: 60 seconds times
    // 10,000,000.
    constexpr std::int64_t perMinute = 600000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        liveAircraft.clear();
        removalQueue.clear();
        parkLive("A1", 0x484801, "KLM801").parkedSince -= 5 * perMinute;
        parkLive("A2", 0x484802, "KLM802").parkedSince -= 15 * perMinute;
        parkLive("P1", 0x484803, "KLM803").parkedSince -= 10 * perMinute;
        // Not parked, so it must stay even when n is 7 and exceeds the three parked aircraft.
        parkLive("P3", 0x484804, "KLM804").phase = FlightPhase::taxi;
        const std::size_t logFrom = logText().size();

        lf_removeLongestParked(c.n);

        std::vector<std::uint32_t> want;
        std::string wantLog;
        // Age decides which aircraft go, but the log lines are expected in container order: for n
        // = 3 that is 0, 1, 2 although the longest first would be 1, 2, 0.
        for (const std::size_t i : c.removed) {
            const LiveAircraft& a = liveAircraft[i];
            want.push_back(a.hexId);
            wantLog += fmt::format("live parked {} at {} removed\n", a.logTag(), gf_standNameText(a.standNumber));
        }
        EXPECT_EQ(removedLiveHexIds(), want);
        EXPECT_EQ(removalQueue.size(), want.size());
        EXPECT_EQ(logText().substr(logFrom), wantLog);
    }
}

}  // namespace
}  // namespace qdx::test
