// The checks around the user aircraft and among the statics, on hand-made traffic placed with
// gf_destinationPoint around a reference point.
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/collisions.h"
#include "app/requests.h"
#include "app/session_hooks.h"
#include "app_fixture.h"
#include "core/geodesy.h"
#include "core/log.h"
#include "core/parameters.h"
#include "refdata/dbase.h"
#include "simlink/link_internal.h"
#include "simlink/sim_link.h"
#include "support/traffic_fixture.h"

namespace qdx {
namespace {

using test::TrafficSpec;

// Most positions below are placed as a bearing and distance from this point, and the tests that
// need a user aircraft put it here.
const LatLon home{52.30, 4.76};
// Two such aircraft have radii that add up to 0.02 nm, about 121.5 ft; the geometry table works
// from that sum.
constexpr double radiusNm = 0.01;  // every aircraft here, the user's too

// Takes the bearing in degrees and the distance in feet. Only the bearing is converted, so a
// distance in nautical miles must be multiplied by feetPerNm by the caller.
LatLon lf_at(const LatLon& from, double bearingDeg, double feet) {
    return gf_destinationPoint(from, bearingDeg * degToRad, feet);
}

// The checks work on global state: the settings, the user state, the traffic lists and the last
// static check position. SetUp and TearDown therefore both reset what these tests touch, so that
// no test depends on what ran before it.
class CollisionTest : public test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        test::lf_clearTraffic();
        auto& s = gf_settings();
        // Each test starts with the three collision checks switched on; a row that needs one off
        // switches it off itself.
        for (BoolControlParameter* p : {&s.COLLISION_USER_GND, &s.COLLISION_USER_AIR, &s.COLLISION_LIVE_PARKED_GND})
            p->setValue(true);
        s.LOG.setValue(false);
        // A pass that removes nothing stores the user's position here, and statics are then
        // skipped until the user moves. Since the tests all use home, a position left by an
        // earlier test would keep the statics from being looked at.
        lastStaticCheckPosition = LatLon{};
        // A known span by default. NaN stands for an unknown one, which makes the check fall back
        // to the largest span of all types.
        gf_userState().halfWingspan = radiusNm;
    }
    // Undoes the changes before the base fixture is torn down, in the reverse order of SetUp.
    void TearDown() override {
        test::lf_clearTraffic();
        setUser(LatLon{}, 0.0, 0.0, 0.0, false);
        gf_userState().halfWingspan = std::nan("");
        lastStaticCheckPosition = LatLon{};
        AppFixture::TearDown();
    }
    // Altitudes are in feet and the heading is in radians, unlike the degrees used in the tables.
    // The half wingspan is not touched, so a test may set it before or after this call.
    static void setUser(const LatLon& p, double altitude, double agl, double headingRad, bool onGround) {
        auto& u = gf_userState();
        {
            // The position is replaced under its mutex so that a reader taking the same lock never
            // sees half of it. Starting from a fresh UserPosition keeps fields not set here from
            // surviving an earlier call.
            std::lock_guard lock(u.userMutex);
            u.position = UserPosition{};
            u.position.latitude = p.lat;
            u.position.longitude = p.lon;
            u.position.altitude = altitude;
            u.position.altitudeAboveGround = agl;
            u.position.heading = headingRad;
        }
        userOnGround = onGround;
    }
    // Looks among the live aircraft first, then among the statics, so a test must not give a
    // static the id of a live aircraft. Removal shows as a state, not as a missing entry: an id
    // found in neither list gives false, and a false result therefore does not prove that the
    // aircraft is still listed.
    static bool removed(std::uint32_t id) {
        const LiveAircraft* a = test::lf_live(id);
        if (a != nullptr) return a->state == LiveState::removingfromsim;
        const SimAircraft* s = test::lf_static(id);
        return s != nullptr && s->state == LiveState::removingfromsim;
    }
};

// ---------------------------------------------------------------- one geometry per row

enum class Off { none, ground, air };

// One scene with the user at home and a single other aircraft. Rows mostly come in pairs that lie
// just inside and just outside one limit, so a changed limit or factor makes a row fail.
struct GeometryCase {
    const char* name;
    bool userOnGround;
    double userAgl;
    double userAltitude;
    double userHeadingDeg;
    // The other aircraft: bearing and distance from the user, a sideways offset from that
    // point (feet, to the left of the bearing), altitude, on the ground or not, live or static.
    double bearingDeg;
    // Measured before the sideways offset is applied, so the final distance is slightly larger
    // when there is one.
    double distanceFeet;
    // Zero skips the step. With a bearing of 90 the left is north, with 270 it is south.
    double sidewaysFeet;
    double altitude;
    bool onGround;
    bool isStatic;
    // The aircraft's heading: the bearing plus this (degrees), or, with crossingFeet set, such
    // that its track line passes that far from the user aircraft.
    double headingFromBearingDeg;
    // Any value above zero overrides headingFromBearingDeg. It must not exceed the distance to the
    // user, or the arcsine that turns it into a heading gives NaN.
    double crossingFeet;
    Off off;
    bool expectRemoved;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

// Joins the shared set-up with the table parameter; both bases are needed for TEST_P to call
// GetParam.
class CollisionGeometry : public CollisionTest, public ::testing::WithParamInterface<GeometryCase> {};

// Builds the scene of one row, runs a single pass of the user check and compares the outcome. As
// there is only one other aircraft, the limit of one removal a pass cannot hide a result.
TEST_P(CollisionGeometry, RemovesExactlyWhatTheGeometrySays) {
    const GeometryCase c = GetParam();
    auto& s = gf_settings();
    if (c.off == Off::ground) s.COLLISION_USER_GND.setValue(false);
    if (c.off == Off::air) s.COLLISION_USER_AIR.setValue(false);
    setUser(home, c.userAltitude, c.userAgl, c.userHeadingDeg * degToRad, c.userOnGround);
    LatLon p = lf_at(home, c.bearingDeg, c.distanceFeet);
    // Moves the point at a right angle to the bearing. For the runway rows the user heads 090, so
    // 30 ft sideways means 30 ft off the line through the user along the runway.
    if (c.sidewaysFeet != 0.0) p = lf_at(p, c.bearingDeg - 90.0, c.sidewaysFeet);
    const std::uint32_t id = c.isStatic ? 7 : 0x400001;
    if (c.isStatic) {
        test::lf_addStaticAc(TrafficSpec{.id = id, .callsign = "STAT1", .position = p, .radiusNm = radiusNm});
    } else {
        // Taken again from the final point, since the sideways offset turns the line of sight a
        // little: 30 ft at 0.8 nm (4861 ft) is about 0.35 degrees.
        const double bearing = home.bearingRad(p);
        const double d = gf_distanceNm(home, p) * feetPerNm;
        // A track that makes an angle a with the line of sight passes d times sin(a) from the
        // user, so a is the arcsine of crossingFeet / d. For 650 ft at 3 nm (18228 ft) that is
        // 0.0357 rad, about 2.0 degrees; for 750 ft it is about 2.4 degrees.
        const double heading = c.crossingFeet > 0.0 ? bearing + std::asin(c.crossingFeet / d)
                                                    : bearing + c.headingFromBearingDeg * degToRad;
        test::lf_addLiveAc(TrafficSpec{.id = id, .callsign = "LIVE1", .position = p, .radiusNm = radiusNm},
                           c.altitude, heading, c.onGround);
    }

    lf_avoidUserCollision();

    EXPECT_EQ(removed(id), c.expectRemoved) << c.name;
}

// Radii 0.01 + 0.01 nm: 1.15 x is 0.023 nm (139.75 ft), 1.1 x is 0.022 nm (133.67 ft).
constexpr double nmFt = feetPerNm;
// The ground rows stand about half a foot to either side of their limit: 0.0229 nm is 139.1 ft and
// 0.0231 nm is 140.4 ft around 139.75 ft. The air rows bracket the sideways distance (30 and 60
// ft), the height (300 and 500 ft), the range and the altitude difference, where 999 ft still
// counts and 1000 ft does not.
INSTANTIATE_TEST_SUITE_P(
    Table, CollisionGeometry,
    ::testing::Values(
        GeometryCase{"live inside 1.15 x", true, 0, 0, 0, 45, 0.0229 * nmFt, 0, 0, true, false, 0, 0, Off::none, true},
        GeometryCase{"live outside 1.15 x", true, 0, 0, 0, 45, 0.0231 * nmFt, 0, 0, true, false, 0, 0, Off::none, false},
        GeometryCase{"live inside, ground check off", true, 0, 0, 0, 45, 0.0229 * nmFt, 0, 0, true, false, 0, 0,
                     Off::ground, false},
        GeometryCase{"live in the air near a user on the ground", true, 0, 0, 0, 45, 0.01 * nmFt, 0, 500, false,
                     false, 0, 0, Off::none, false},
        GeometryCase{"static inside 1.1 x", true, 0, 0, 0, 200, 0.0219 * nmFt, 0, 0, true, true, 0, 0, Off::none, true},
        GeometryCase{"static outside 1.1 x", true, 0, 0, 0, 200, 0.0221 * nmFt, 0, 0, true, true, 0, 0, Off::none,
                     false},
        GeometryCase{"static inside, ground check off", true, 0, 0, 0, 200, 0.0219 * nmFt, 0, 0, true, true, 0, 0,
                     Off::ground, false},
        // Landing on a runway heading 090: an aircraft crossing the runway 0.8 nm ahead.
        GeometryCase{"runway line 30 ft off", false, 300, 300, 90, 90, 0.8 * nmFt, 30, 0, true, false, -90, 0,
                     Off::none, true},
        GeometryCase{"runway line 60 ft off", false, 300, 300, 90, 90, 0.8 * nmFt, 60, 0, true, false, -90, 0,
                     Off::none, false},
        GeometryCase{"runway line 30 ft off behind", false, 300, 300, 90, 270, 0.8 * nmFt, 30, 0, true, false, -90, 0,
                     Off::none, true},
        GeometryCase{"runway line 30 ft off, 500 ft above the ground", false, 500, 500, 90, 90, 0.8 * nmFt, 30, 0,
                     true, false, -90, 0, Off::none, false},
        GeometryCase{"runway line 30 ft off, 1.1 nm", false, 300, 300, 90, 90, 1.1 * nmFt, 30, 0, true, false, -90, 0,
                     Off::none, false},
        GeometryCase{"runway line 30 ft off, air check off", false, 300, 300, 90, 90, 0.8 * nmFt, 30, 0, true, false,
                     -90, 0, Off::air, false},
        // Crossing tracks 3 nm away at the same altitude.
        GeometryCase{"track passes 650 ft from the user", false, 3000, 3000, 0, 90, 3 * nmFt, 0, 3000, false, false, 0,
                     650, Off::none, true},
        GeometryCase{"track passes 750 ft from the user", false, 3000, 3000, 0, 90, 3 * nmFt, 0, 3000, false, false, 0,
                     750, Off::none, false},
        GeometryCase{"track passes 650 ft, seen at 35 degrees", false, 3000, 3000, 0, 35, 3 * nmFt, 0, 3000, false,
                     false, 0, 650, Off::none, true},
        GeometryCase{"track passes 750 ft, seen at 35 degrees", false, 3000, 3000, 0, 35, 3 * nmFt, 0, 3000, false,
                     false, 0, 750, Off::none, false},
        GeometryCase{"straight away at 3 nm", false, 3000, 3000, 0, 130, 3 * nmFt, 0, 3000, false, false, 0, 0,
                     Off::none, true},
        GeometryCase{"straight towards the user at 3 nm", false, 3000, 3000, 0, 130, 3 * nmFt, 0, 3000, false, false,
                     180, 0, Off::none, true},
        GeometryCase{"abeam at 3 nm", false, 3000, 3000, 0, 130, 3 * nmFt, 0, 3000, false, false, 90, 0, Off::none,
                     false},
        GeometryCase{"straight away at 4.1 nm", false, 3000, 3000, 0, 130, 4.1 * nmFt, 0, 3000, false, false, 0, 0,
                     Off::none, false},
        GeometryCase{"999 ft apart", false, 3000, 3000, 0, 90, 3 * nmFt, 0, 3999, false, false, 0, 650, Off::none,
                     true},
        GeometryCase{"1000 ft apart", false, 3000, 3000, 0, 90, 3 * nmFt, 0, 4000, false, false, 0, 650, Off::none,
                     false},
        GeometryCase{"straight away, air check off", false, 3000, 3000, 0, 130, 3 * nmFt, 0, 3000, false, false, 0, 0,
                     Off::air, false}),
    [](const ::testing::TestParamInfo<GeometryCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "static
        // inside 1.1 x" becomes "static_inside_1_1_x". Two rows whose names differ only in
        // punctuation would end up with the same name, which is not allowed.
        std::string n;
        // The cast matters because std::isalnum is undefined for negative values, which a plain
        // char can hold.
        for (const char* p = info.param.name; *p != '\0'; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

// ---------------------------------------------------------------- one removal a second

TEST_F(CollisionTest, TwoLiveAircraftInsideGoOneASecondInListOrder) {
    // Nothing moves during this test; each call below stands for one second.
    setUser(home, 0, 0, 0, true);
    // The farther one first in the list: list order, not distance, decides.
    test::lf_addLiveAc(TrafficSpec{.id = 0x400002, .callsign = "FAR", .position = lf_at(home, 10, 0.02 * feetPerNm)});
    test::lf_addLiveAc(TrafficSpec{.id = 0x400001, .callsign = "NEAR", .position = lf_at(home, 190, 0.005 * feetPerNm)});
    // As near as the nearer live aircraft, so only the rule that live aircraft go first explains
    // why it is the last to go.
    test::lf_addStaticAc(TrafficSpec{.id = 3, .callsign = "STAT", .position = lf_at(home, 90, 0.005 * feetPerNm)});

    lf_avoidUserCollision();
    EXPECT_TRUE(removed(0x400002));
    EXPECT_FALSE(removed(0x400001));
    EXPECT_FALSE(removed(3)) << "one removal a second";

    // The first aircraft is still in the list, now in state removingfromsim, and is passed over,
    // which gives the second its turn.
    lf_avoidUserCollision();
    EXPECT_TRUE(removed(0x400001));
    EXPECT_FALSE(removed(3));

    lf_avoidUserCollision();
    EXPECT_TRUE(removed(3)) << "the statics once no live aircraft is in the way";
}

// Together with the next test this pins when the user's position is stored: not in a pass that
// removed a static, or the second one would stay until the user moved.
TEST_F(CollisionTest, TwoOverlappingStaticsGoInTwoSecondsWhileTheUserStandsStill) {
    setUser(home, 0, 0, 0, true);
    test::lf_addStaticAc(TrafficSpec{.id = 3, .callsign = "S3", .position = lf_at(home, 0, 0.01 * feetPerNm)});
    test::lf_addStaticAc(TrafficSpec{.id = 4, .callsign = "S4", .position = lf_at(home, 20, 0.01 * feetPerNm)});
    lf_avoidUserCollision();
    EXPECT_TRUE(removed(3));
    EXPECT_FALSE(removed(4));
    lf_avoidUserCollision();
    EXPECT_TRUE(removed(4)) << "the user has not moved, yet the second static goes a second later";
}

// Covers the shortcut that spares the statics a check while the user stands still, and its
// threshold of 1e-8 degree, which is about a millimetre on the ground.
TEST_F(CollisionTest, StaticsAreNotLookedAtAgainUntilTheUserMoves) {
    setUser(home, 0, 0, 0, true);
    // 0.1 nm is about 608 ft, far outside the circle, so this pass finds nothing to remove.
    test::lf_addStaticAc(TrafficSpec{.id = 3, .callsign = "S3", .position = lf_at(home, 0, 0.1 * feetPerNm)});
    lf_avoidUserCollision();  // removes nothing: the position is taken
    EXPECT_FALSE(removed(3));
    EXPECT_DOUBLE_EQ(lastStaticCheckPosition.lat, home.lat);
    EXPECT_DOUBLE_EQ(lastStaticCheckPosition.lon, home.lon);

    // A static that appears beside the user aircraft standing still stays...
    test::lf_addStaticAc(TrafficSpec{.id = 4, .callsign = "S4", .position = lf_at(home, 90, 0.005 * feetPerNm)});
    // The new static is only 30 ft away; it stays because the stored position still equals the
    // user's.
    lf_avoidUserCollision();
    EXPECT_FALSE(removed(4));
    // ... a move of less than 1e-8 degree is no move ...
    setUser(LatLon{home.lat + 0.5e-8, home.lon}, 0, 0, 0, true);
    lf_avoidUserCollision();
    EXPECT_FALSE(removed(4));
    // ... and one of 1e-8 degree is.
    setUser(LatLon{home.lat, home.lon + 1.01e-8}, 0, 0, 0, true);
    // The move is measured from home, the stored position, as the smaller move before it was not
    // taken over. The factor 1.01 keeps the difference above the threshold after rounding.
    lf_avoidUserCollision();
    EXPECT_TRUE(removed(4));
}

// The span is unknown here, so the check has to assume the widest aircraft in the type table,
// which must be read first.
TEST_F(CollisionTest, AnUnknownUserSpanTakesTheLargestOfAllTypes) {
    gf_userState().halfWingspan = std::nan("");
    setUser(home, 0, 0, 0, true);
    gf_openLog();
    ASSERT_TRUE(gf_readDbase());
    // Without a loaded table the distance below could fall inside the circle of the known span
    // too, and the test would prove nothing. With more than 0.02 nm it is over 0.03 x 1.15 x 0.99
    // = 0.034 nm, beyond the 0.023 nm of a known 0.01 nm span.
    ASSERT_GT(maxHalfWingspan, 2 * radiusNm) << "the type table is loaded";
    // Outside the circle of a known 0.01 nm span, inside that of the largest one.
    const double feet = (maxHalfWingspan + radiusNm) * 1.15 * feetPerNm * 0.99;
    test::lf_addLiveAc(TrafficSpec{.id = 0x400001, .callsign = "L1", .position = lf_at(home, 0, feet)});
    lf_avoidUserCollision();
    EXPECT_TRUE(removed(0x400001));
}

// An aircraft 30 ft from the user is left alone unless it is active. The state is compared
// directly, since removed() would be true from the start for the removingfromsim case.
TEST_F(CollisionTest, OnlyActiveAircraftAreRemoved) {
    setUser(home, 0, 0, 0, true);
    for (const LiveState state : {LiveState::buffer, LiveState::adding2sim, LiveState::removingfromsim}) {
        // The same id is used in each round, so the aircraft of the round before has to go first.
        test::lf_clearTraffic();
        LiveAircraft& a = test::lf_addLiveAc(
            TrafficSpec{.id = 0x400001, .callsign = "L1", .position = lf_at(home, 0, 30), .state = state});
        // Cleared so that a true value after the call could only come from the check having marked
        // the aircraft for later removal.
        a.removeWhenCreated = false;
        lf_avoidUserCollision();
        EXPECT_EQ(test::lf_live(0x400001)->state, state) << simStateName(state);
        EXPECT_FALSE(test::lf_live(0x400001)->removeWhenCreated) << simStateName(state);
        // The third way a removal could show: an entry queued although state and flag are
        // unchanged.
        EXPECT_TRUE(removalQueue.empty()) << simStateName(state);
    }
}


// ---------------------------------------------------------------- the per-second bookkeeping

TEST_F(CollisionTest, AnAirframeEntryWhoseAircraftIsGoneIsDroppedAndTheNextOneCheckedASecondLater) {
    // Shares its registration with the second queued aircraft and not its callsign, so the
    // registration alone must cause the removal.
    test::lf_addStaticAc(TrafficSpec{.id = 5, .callsign = "KLM99", .registration = "PH-BXA", .position = home});
    LiveAircraft& a = test::lf_addLiveAc(
        TrafficSpec{.id = 0x400002, .callsign = "KLM12", .registration = "PH-BXA", .position = lf_at(home, 0, 5000)});
    // No aircraft with the first id exists. A stale entry uses up one call, so the queue moves by
    // one entry per call whether or not there is anything to check.
    airframeCheckQueue = {0x400001, 0x400002};  // the first aircraft left before its turn

    lf_checkNextAirframe();
    EXPECT_EQ(std::vector<std::uint32_t>(airframeCheckQueue.begin(), airframeCheckQueue.end()),
              std::vector<std::uint32_t>{0x400002});
    EXPECT_FALSE(removed(5));
    // Shows that the second aircraft was not examined in the same call, not merely that it had no
    // effect.
    EXPECT_FALSE(a.ident.coupledLookedUp);

    lf_checkNextAirframe();
    EXPECT_TRUE(airframeCheckQueue.empty());
    EXPECT_TRUE(removed(5)) << "the static of the same registration";
    EXPECT_TRUE(a.ident.coupledLookedUp);
}

// A missing aircraft does not cost the entry its place while the live list is empty; in the test
// above it was dropped because another live aircraft existed.
TEST_F(CollisionTest, TheAirframeQueueWaitsWhileNoLiveAircraftExists) {
    airframeCheckQueue = {0x400001};
    lf_checkNextAirframe();
    EXPECT_EQ(airframeCheckQueue.size(), 1U);
}

TEST_F(CollisionTest, CoupledCallsignsAreLookedUpOnceAndUsedForTheDuplicates) {
    // Has to agree with the stand option below, which applies on day 1 in the hour of bit 20;
    // otherwise no coupled callsign is found.
    currentWeekTime = WeekTime{1, 20}.packed();
    StandOption o;
    o.airline = "KLM";
    o.callsign = "KLM12";
    o.coupledCallsign = "KLM13";
    // One bit per hour: bit 20 alone is set, matching the hour in currentWeekTime.
    o.hours = HourSet{1} << 20;
    o.seq = 1;
    o.day = 1;
    stands.push_back(Stand("A1", {o}, home, 0.0, 30.0, false, false, false));
    SimAircraft& s = test::lf_addStaticAc(TrafficSpec{.id = 5, .callsign = "KLM99", .position = lf_at(home, 0, 900)});
    // The callsigns KLM99 and KLM12 differ and no registrations are given, so the coupled callsign
    // KLM13 is the only link between the two aircraft.
    s.ident.coupledCallsign1 = "KLM13";
    test::lf_addLiveAc(TrafficSpec{.id = 0x400001, .callsign = "KLM12", .position = home});
    airframeCheckQueue = {0x400001};
    lf_checkNextAirframe();
    // The value comes from the stand option whose callsign is the live aircraft's own; the test
    // did not set it on the aircraft.
    EXPECT_EQ(test::lf_live(0x400001)->ident.coupledCallsign2, "KLM13");
    EXPECT_TRUE(removed(5)) << "its coupled callsign is the static's";
    // Global state that later tests would otherwise inherit. A failed EXPECT does not end the
    // test, so this line is still reached.
    currentWeekTime = 0;
}

// One live aircraft at home and one static north-east of it.
struct TaxiCase {
    const char* name;
    FlightPhase phase;
    bool onGround;
    // Difference in latitude, in degrees, between the aircraft and the place of its last check.
    double moveDeg;  // since the last check
    bool setting;
    // Distance between the two aircraft, centre to centre.
    double metres;
    bool removed;
};

void PrintTo(const TaxiCase& c, std::ostream* os) { *os << c.name; }

class TaxiCollisions : public CollisionTest, public ::testing::WithParamInterface<TaxiCase> {};

// The user aircraft plays no part here; the live aircraft does the checking and the static is what
// goes.
TEST_P(TaxiCollisions, AMovedTaxiingAircraftChecksTheStaticsAroundIt) {
    const TaxiCase c = GetParam();
    gf_settings().COLLISION_LIVE_PARKED_GND.setValue(c.setting);
    // 17.5 m expressed in nautical miles, about 0.00945. The limit lies between 38 m, 1.09 times
    // the sum of the radii, and 40 m, 1.14 times.
    const double radius = 17.5 / 1852.0;  // the radii add up to 35 m
    test::lf_addStaticAc(
        TrafficSpec{.id = 5, .callsign = "DLH1", .position = lf_at(home, 45, c.metres / 0.3048), .radiusNm = radius});
    LiveAircraft& a = test::lf_addLiveAc(TrafficSpec{.id = 0x400001, .callsign = "KLM12", .position = home, .radiusNm = radius});
    // Phase and ground state are overwritten after adding, so the row decides them and not the
    // defaults of the helper.
    a.phase = c.phase;
    a.onGround = c.onGround;
    // Puts the last check south of the aircraft by the row's amount; the longitude stays equal, so
    // latitude alone decides whether it has moved.
    a.lastCollisionCheckPos = LatLon{home.lat - c.moveDeg, home.lon};

    lf_checkTaxiCollisions();

    EXPECT_EQ(removed(5), c.removed);
}

// Each row after the first changes a single condition of taxi_38_m, so a failing row points at the
// condition concerned. Taxiing and parking aircraft check their surroundings, parked and pushing
// back ones do not.
INSTANTIATE_TEST_SUITE_P(
    Table, TaxiCollisions,
    ::testing::Values(TaxiCase{"taxi_38_m", FlightPhase::taxi, true, 1e-6, true, 38.0, true},
                      TaxiCase{"taxi_40_m", FlightPhase::taxi, true, 1e-6, true, 40.0, false},
                      TaxiCase{"parking_38_m", FlightPhase::parking, true, 1e-6, true, 38.0, true},
                      TaxiCase{"moved_1e-8", FlightPhase::taxi, true, 1.01e-8, true, 38.0, true},
                      TaxiCase{"moved_less_than_1e-8", FlightPhase::taxi, true, 0.5e-8, true, 38.0, false},
                      TaxiCase{"parked", FlightPhase::parked, true, 1e-6, true, 38.0, false},
                      TaxiCase{"pushing_back", FlightPhase::pushing_back, true, 1e-6, true, 38.0, false},
                      TaxiCase{"not_on_the_ground", FlightPhase::taxi, false, 1e-6, true, 38.0, false},
                      TaxiCase{"setting_off", FlightPhase::taxi, true, 1e-6, false, 38.0, false}),
    [](const ::testing::TestParamInfo<TaxiCase>& i) {
        // Only the minus sign in names such as "moved_1e-8" needs replacing.
        std::string n = i.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// Unlike the user check, which removes one aircraft a call, this one gives every taxiing aircraft
// its turn in the same call.
TEST_F(CollisionTest, EveryTaxiingAircraftIsHandledInOneCall) {
    for (std::uint32_t i = 0; i < 2; ++i) {
        // One pair 3000 ft north of home and one 3000 ft east, over 4000 ft apart, so neither live
        // aircraft can reach the other's static.
        const LatLon at = lf_at(home, 90.0 * i, 3000);
        test::lf_addStaticAc(TrafficSpec{.id = 5 + i, .callsign = "DLH" + std::to_string(i), .position = at});
        LiveAircraft& a = test::lf_addLiveAc(TrafficSpec{.id = 0x400001 + i, .callsign = "KLM" + std::to_string(i), .position = at});
        // The place of the last check is 3000 ft away, so both aircraft count as moved.
        a.lastCollisionCheckPos = home;
    }
    lf_checkTaxiCollisions();
    EXPECT_TRUE(removed(5));
    EXPECT_TRUE(removed(6));
    // The second aircraft is the one to the east, whose longitude differs from home's; an update
    // that did not happen would be noticed.
    EXPECT_DOUBLE_EQ(test::lf_live(0x400002)->lastCollisionCheckPos.lon, test::lf_live(0x400002)->aiPos.longitude);
}

TEST_F(CollisionTest, OfTwoStaticsInReachOfATaxiingAircraftTheFirstInListOrderGoes) {
    // The first in the list is the farther one, north; the nearer one lies south.
    test::lf_addStaticAc(TrafficSpec{.id = 5, .callsign = "DLH5", .position = lf_at(home, 0, 80), .radiusNm = radiusNm});
    test::lf_addStaticAc(TrafficSpec{.id = 6, .callsign = "DLH6", .position = lf_at(home, 180, 20), .radiusNm = radiusNm});
    LiveAircraft& a = test::lf_addLiveAc(TrafficSpec{.id = 0x400001, .callsign = "KLM12", .position = home});
    // Any place far from the aircraft will do: it must count as moved or the statics are not
    // looked at.
    a.lastCollisionCheckPos = LatLon{};
    lf_checkTaxiCollisions();
    EXPECT_TRUE(removed(5));
    EXPECT_FALSE(removed(6)) << "one per aircraft";
    // Makes the aircraft count as moved again. The first static is already being removed and is
    // passed over, so the second is reached.
    a.lastCollisionCheckPos = LatLon{};
    lf_checkTaxiCollisions();
    EXPECT_TRUE(removed(6));
}

// The request flag and the callsign setting are separate: the flag starts the work and is cleared
// by it, the callsign only says which aircraft to remove.
TEST_F(CollisionTest, TheBlockedCallsign) {
    auto& s = gf_settings();
    test::lf_addLiveAc(TrafficSpec{.id = 0x400001, .callsign = "KLM12", .position = home, .state = LiveState::adding2sim});
    test::lf_addLiveAc(TrafficSpec{.id = 0x400002, .callsign = "KLM12", .position = home});
    test::lf_addLiveAc(TrafficSpec{.id = 0x400003, .callsign = "KLM12", .position = home});
    // gf_serveBlockRequest reaches the removal through this hook. It is global, so it is taken out
    // again at the end.
    gf_sessionHooks().removeBlockedCallsign = lf_removeBlockedCallsign;

    s.BLOCK_CALLSIGN.setValue("");
    blockRequest = true;
    gf_serveBlockRequest();
    EXPECT_FALSE(blockRequest.load()) << "taken";
    EXPECT_TRUE(removalQueue.empty()) << "an empty callsign removes nothing";

    s.BLOCK_CALLSIGN.setValue("KLM12");
    blockRequest = true;
    gf_serveBlockRequest();
    EXPECT_FALSE(blockRequest.load());
    EXPECT_EQ(test::lf_live(0x400001)->state, LiveState::adding2sim) << "not active";
    EXPECT_TRUE(removed(0x400002)) << "the first active one";
    EXPECT_FALSE(removed(0x400003));

    // The setting still holds KLM12 and a matching active aircraft is left, so only the missing
    // flag prevents a removal.
    gf_serveBlockRequest();
    EXPECT_FALSE(removed(0x400003)) << "no request, no removal";
    s.BLOCK_CALLSIGN.setValue("");
    gf_sessionHooks().removeBlockedCallsign = nullptr;
}

// The live aircraft always has the callsign KLM12; the row varies the static, the registration and
// whether the live one is on the ground.
struct TwinCase {
    const char* name;
    std::string staticCallsign;
    std::string staticRegistration;
    std::string liveRegistration;
    bool liveOnGround;
    bool removed;
};

void PrintTo(const TwinCase& c, std::ostream* os) { *os << c.name; }

class StaticTwins : public CollisionTest, public ::testing::WithParamInterface<TwinCase> {};

TEST_P(StaticTwins, AStaticTwinOfALiveAircraftOnTheGround) {
    const TwinCase c = GetParam();
    // 50000 ft is over 8 nm, so nearness cannot be what removes the static.
    test::lf_addStaticAc(TrafficSpec{.id = 5, .callsign = c.staticCallsign, .registration = c.staticRegistration,
                                     .position = lf_at(home, 0, 50000)});
    test::lf_addLiveAc(TrafficSpec{.id = 0x400001, .callsign = "KLM12", .registration = c.liveRegistration,
                                   .position = home},
                       0.0, 0.0, c.liveOnGround);
    lf_removeStaticTwin();
    EXPECT_EQ(removed(5), c.removed);
}

// A static matches by callsign only with a star after it: "KLM12*" goes and plain "KLM12" stays.
// Registrations match when equal, but two empty ones are no match, or every pair without
// registrations would count as twins.
INSTANTIATE_TEST_SUITE_P(Table, StaticTwins,
                         ::testing::Values(TwinCase{"starred_callsign", "KLM12*", "", "", true, true},
                                           TwinCase{"same_callsign_unstarred", "KLM12", "", "", true, false},
                                           TwinCase{"other_starred", "KLM13*", "", "", true, false},
                                           TwinCase{"same_registration", "DLH1", "PH-BXA", "PH-BXA", true, true},
                                           TwinCase{"both_registrations_empty", "DLH1", "", "", true, false},
                                           TwinCase{"live_in_the_air", "KLM12*", "", "", false, false}),
                         [](const ::testing::TestParamInfo<TwinCase>& i) { return std::string(i.param.name); });

// The first static in the list matches but is not active yet. It must neither be removed nor use
// up the one removal of the call.
TEST_F(CollisionTest, OneStaticTwinPerTask) {
    test::lf_addStaticAc(TrafficSpec{.id = 5, .callsign = "KLM12*", .position = home, .state = LiveState::adding2sim});
    test::lf_addStaticAc(TrafficSpec{.id = 6, .callsign = "KLM12*", .position = home});
    test::lf_addStaticAc(TrafficSpec{.id = 7, .callsign = "AFR7*", .position = home});
    test::lf_addLiveAc(TrafficSpec{.id = 0x400001, .callsign = "KLM12", .position = home});
    test::lf_addLiveAc(TrafficSpec{.id = 0x400002, .callsign = "AFR7", .position = home});
    lf_removeStaticTwin();
    EXPECT_FALSE(removed(5)) << "not active";
    EXPECT_TRUE(removed(6));
    EXPECT_FALSE(removed(7)) << "one per task";
    // The twins handled or skipped before do not block the rest of the list.
    lf_removeStaticTwin();
    EXPECT_TRUE(removed(7));
}

}  // namespace
}  // namespace qdx
