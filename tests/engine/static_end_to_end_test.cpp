// Static parking from end to end: an aircraft learned at a stand, saved with the park airport's
// learned file, read back a week later at the same time of the week, calculated, placed by the
// engine tick, created and activated by the simulator's events, and counted.
#include <gtest/gtest.h>

#include "airports/stand_file.h"
#include "airports/stand_hooks.h"
#include "core/clock.h"
#include "engine/park_airport.h"
#include "engine/park_seams.h"
#include "engine/stand_learning.h"
#include "engine/static_positions.h"
#include "park_fixture.h"
#include "realtraffic/rt_readers.h"

namespace qdx::test {
namespace {

const LatLon eham{52.3086, 4.7639};

// Weekdays count from 1 for Monday and slots are half-hours from midnight UTC. {7, 46} in week 0
// gives six days, 46 * 1800 s and one minute, which is Sunday 23:01; the extra minute keeps the
// time off the slot's boundary.
std::int64_t lf_secondsOf(WeekTime t, std::int64_t week) {
    return 1704067200 + week * 7 * 86400 + (t.weekday - 1) * 86400 + t.slot * 1800 + 60;  // 2024-01-01: Monday
}

// One scenario in week times. countedAt can have a smaller weekday than learnedAt, which means the
// count falls after the turn of the week, so the test picks the counting week by comparing the two
// weekdays.
struct EndToEndCase {
    const char* name;
    WeekTime learnedAt;
    WeekTime countedAt;  // in the week after the calculation
    float averageHours;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EndToEndCase. Without it a failing case is printed as raw bytes.
void PrintTo(const EndToEndCase& c, std::ostream* os) { *os << c.name; }

class StaticEndToEnd : public ParkListTest, public ::testing::WithParamInterface<EndToEndCase> {
protected:
    StaticEndToEnd() {
        ParkHostHooks h;
        // The hooks capture this, so the destructor has to replace them before the fixture is
        // gone. They set parkDisabled themselves because the test reads that flag after opening
        // the airport.
        h.disablePark = [this] {
            ++disables;
            parkDisabled.store(true);
        };
        h.enablePark = [this] {
            ++enables;
            parkDisabled.store(false);
        };
        gf_setParkHostHooks(h);
        StandFileHooks files;
        files.setParkAirportOpen = [](bool open) { parkAirportOpen.store(open); };
        files.disablePark = h.disablePark;
        files.enablePark = h.enablePark;
        gf_setStandFileHooks(files);
        // The request succeeds with no sightings, so a candidate in this test can come only from
        // the learned option.
        gf_setParkedTrafficSource([](std::vector<ParkedTrafficRecord>& out) {
            out.clear();
            return true;
        });
        auto& s = gf_settings();
        s.AIRP_RANGE.setValue(20);
        s.AIRP_HEIGHT.setValue(18000);
        s.DESTINATION.setValue("");
        s.MAX_PARK_SEL.setValue(500);
        // Half of the four stands makes two wanted, more than the single learned option, so the
        // maximum does not cut the candidate off.
        s.parking_percentage.setValue(50);
        s.CUSTOM_PARKING_PERCENTAGE.setValue(-1);
        s.RT_PARKTRAFFIC_ONLY.setValue(false);
        s.WEEK.setValue(false);
        s.PARK_SOFT.setValue(false);
        s.MAX_FIT.setValue(47);
        lf_resetParkAirportState();
        parkAirportOpen.store(false);
        parkDisabled.store(false);
        userOnGroundKnown.store(true);
        // On the ground at the airport's reference point, away from its stands.
        userPosition = UserPosition{};
        userPosition.latitude = eham.lat;
        userPosition.longitude = eham.lon;
        userOnGround.store(true);
    }
    ~StaticEndToEnd() override {
        // Closing comes first, while the hooks and the parked-traffic source are still installed.
        // A test that has already closed the airport leaves the code empty and skips it.
        if (!currentParkAirport.code.empty()) lf_closeParkAirport();
        gf_setParkHostHooks({});
        gf_setStandFileHooks({});
        gf_setParkedTrafficSource({});
        lf_resetParkAirportState();
        userOnGround.store(false);
        userOnGroundKnown.store(false);
        userPosition = UserPosition{};
        parkDisabled.store(false);
        gf_trafficReaderObject().collectSeen.store(false);
    }

    void setNow(WeekTime t, std::int64_t week) {
        // The time is held twice, in the clock and in the engine's packed week time. Both must
        // move together or the calculation and the clock would disagree about the slot.
        clock.setSystemSeconds(lf_secondsOf(t, week));
        currentWeekTime = t.packed();
    }
    void standFile() {
        ApfAirport a;
        a.icao = "EHAM";
        a.airportName = "EHAM airport";
        a.publisher = "Test Pub";
        a.altitude = 10;
        // 0.001 degrees of latitude is about 111 m, so stands of radius 30 do not touch each
        // other, and S1 lies the same distance from the user at the reference point.
        for (int i = 0; i < 4; ++i)
            a.stands.emplace_back(fmt::format("S{}", i + 1), std::vector<StandOption>{},
                                  LatLon{eham.lat + 0.001 * (i + 1), eham.lon}, 0.5, 30.0, false, false, false);
        ASSERT_TRUE(gf_writeApf(a, gf_myThirdpartyFolder() / "EHAM.xml", ApfWriteMode::Generated, "P3D", false));
    }
    void open() {
        gf_handleParkAirport(true);
        ASSERT_TRUE(parkAirportOpen.load());
    }
    static AircraftData learned() {
        TrafficIdent ident;
        ident.airline = "KLM";
        ident.type = "B738";
        ident.callsign = "KLM1391";
        ident.registration = "PH-BXA";
        AircraftData a(ident);
        a.hexId = 0x484C12;
        return a;
    }
    // Engine ticks with the simulator events applied first, as the main loop runs them.
    static void run(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            gf_handleSimEvents();
            tick();
        }
    }

    // scoped is built from clock, so clock must be declared before it and is destroyed after it.
    ManualClock clock{lf_secondsOf({1, 20}, 0)};
    ScopedClock scoped{clock};
    int disables = 0;
    int enables = 0;
};

TEST_P(StaticEndToEnd, LearnedSavedReadCalculatedPlacedAndActive) {
    const EndToEndCase& c = GetParam();
    standFile();
    writeFile(gf_parkAirportListPath(), "EHAM\n");
    ASSERT_TRUE(lf_readMyParkAirports());

    setNow(c.learnedAt, 0);
    open();
    ASSERT_TRUE(lt_addStandOption(lf_findStandByName("S2")->number, learned(), c.learnedAt, false));
    lf_closeParkAirport();

    setNow(c.learnedAt, 1);
    open();
    ASSERT_EQ(parkingPositions.size(), 1u);
    const ParkingPosition p = parkingPositions.back();
    // The sort key is the candidate's age in half-hours. The same slot one week later counts as 0,
    // not 336. Source 1 marks a learned option, where 0 marks parked traffic.
    EXPECT_EQ(p.sortKey, 0);
    EXPECT_EQ(p.source, 1);
    EXPECT_EQ(p.callsign, "KLM1391");
    EXPECT_EQ(p.standNumber, lf_findStandByName("S2")->number);
    EXPECT_TRUE(parkDisabled.load());

    // Placement has its turn on one tick in fifty. Aligning first makes the single tick that
    // follows the one that takes the candidate off the stack.
    tickToMultipleOf(50);
    run(1);
    ASSERT_EQ(staticAircraft.size(), 1u);
    EXPECT_TRUE(parkingPositions.empty());
    run(50);  // the next turn hands the creation over
    const auto creates = linkCreates();
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].callsign, "KLM1391*");
    EXPECT_TRUE(creates[0].isStatic);
    const Stand& s2 = *lf_findStandByName("S2");
    EXPECT_DOUBLE_EQ(creates[0].initPosition.Latitude, s2.position.lat);
    // parkedAt is the current week time less the sort key; with key 0 that is the slot the
    // aircraft was learned in.
    EXPECT_EQ(staticAircraft[0].parkedAt, c.learnedAt);
    EXPECT_EQ(staticAircraft[0].state, LiveState::adding2sim);

    // The event ties the simulator's object id 4242 to the request by its identifier; without the
    // matching identifier the static could not be found and would stay in adding2sim.
    queueEvent(SimEventKind::staticCreated, 4242, creates[0].id);
    run(200);
    EXPECT_EQ(staticAircraft[0].state, LiveState::active);
    EXPECT_EQ(staticAircraft[0].objectId, 4242u);

    setNow(c.countedAt, c.countedAt.weekday < c.learnedAt.weekday ? 2 : 1);  // Monday after the Sunday
    EXPECT_EQ(gf_countStaticParked(true), 1);
    EXPECT_FLOAT_EQ(gf_windowState().avgStaticParkedHours.load(), c.averageHours);
}

// The average is the half-hours parked, halved to hours, plus 0.5. From {7, 46} to {1, 1} the
// slots run 46, 47, 0, 1, three steps, so 3 / 2 + 0.5 gives 2.0 hours.
const EndToEndCase endToEndCases[] = {
    {"MondayMorning", {1, 20}, {1, 22}, 2.0f / 2.0f + 0.5f},
    {"SundayToMonday", {7, 46}, {1, 1}, 3.0f / 2.0f + 0.5f},
};
INSTANTIATE_TEST_SUITE_P(Weeks, StaticEndToEnd, ::testing::ValuesIn(endToEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qdx::test
