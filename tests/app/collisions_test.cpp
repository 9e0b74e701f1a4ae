// The checks around the user aircraft and among the statics, on hand-made traffic placed with
// gf_destinationPoint around a reference point.
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/collisions.h"
#include "app_fixture.h"
#include "core/geodesy.h"
#include "core/log.h"
#include "core/parameters.h"
#include "refdata/dbase.h"
#include "simlink/link_internal.h"
#include "simlink/sim_link.h"
#include "traffic_fixture.h"

namespace qdx {
namespace {

using test::TrafficSpec;

const LatLon home{52.30, 4.76};
constexpr double radiusNm = 0.01;  // every aircraft here, the user's too

LatLon lf_at(const LatLon& from, double bearingDeg, double feet) {
    return gf_destinationPoint(from, bearingDeg * degToRad, feet);
}

class CollisionTest : public test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        test::lf_clearTraffic();
        auto& s = gf_settings();
        for (BoolControlParameter* p : {&s.COLLISION_USER_GND, &s.COLLISION_USER_AIR, &s.COLLISION_LIVE_PARKED_GND})
            p->setValue(true);
        s.LOG.setValue(false);
        lastStaticCheckPosition = LatLon{};
        gf_userState().halfWingspan = radiusNm;
    }
    void TearDown() override {
        test::lf_clearTraffic();
        setUser(LatLon{}, 0.0, 0.0, 0.0, false);
        gf_userState().halfWingspan = std::nan("");
        lastStaticCheckPosition = LatLon{};
        AppFixture::TearDown();
    }
    static void setUser(const LatLon& p, double altitude, double agl, double headingRad, bool onGround) {
        auto& u = gf_userState();
        {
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
    static bool removed(std::uint32_t id) {
        const LiveAircraft* a = test::lf_live(id);
        if (a != nullptr) return a->state == LiveState::removingfromsim;
        const SimAircraft* s = test::lf_static(id);
        return s != nullptr && s->state == LiveState::removingfromsim;
    }
};

// ---------------------------------------------------------------- one geometry per row

enum class Off { none, ground, air };

struct GeometryCase {
    const char* name;
    bool userOnGround;
    double userAgl;
    double userAltitude;
    double userHeadingDeg;
    // The other aircraft: bearing and distance from the user, a sideways offset from that
    // point (feet, to the left of the bearing), altitude, on the ground or not, live or static.
    double bearingDeg;
    double distanceFeet;
    double sidewaysFeet;
    double altitude;
    bool onGround;
    bool isStatic;
    // The aircraft's heading: the bearing plus this (degrees), or, with crossingFeet set, such
    // that its track line passes that far from the user aircraft.
    double headingFromBearingDeg;
    double crossingFeet;
    Off off;
    bool expectRemoved;
};

void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

class CollisionGeometry : public CollisionTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(CollisionGeometry, RemovesExactlyWhatTheGeometrySays) {
    const GeometryCase c = GetParam();
    auto& s = gf_settings();
    if (c.off == Off::ground) s.COLLISION_USER_GND.setValue(false);
    if (c.off == Off::air) s.COLLISION_USER_AIR.setValue(false);
    setUser(home, c.userAltitude, c.userAgl, c.userHeadingDeg * degToRad, c.userOnGround);
    LatLon p = lf_at(home, c.bearingDeg, c.distanceFeet);
    if (c.sidewaysFeet != 0.0) p = lf_at(p, c.bearingDeg - 90.0, c.sidewaysFeet);
    const std::uint32_t id = c.isStatic ? 7 : 0x400001;
    if (c.isStatic) {
        test::lf_addStaticAc(TrafficSpec{.id = id, .callsign = "STAT1", .position = p, .radiusNm = radiusNm});
    } else {
        const double bearing = home.bearingRad(p);
        const double d = gf_distanceNm(home, p) * feetPerNm;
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
        std::string n;
        for (const char* p = info.param.name; *p != '\0'; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

// ---------------------------------------------------------------- one removal a second

TEST_F(CollisionTest, TwoLiveAircraftInsideGoOneASecondInListOrder) {
    setUser(home, 0, 0, 0, true);
    // The farther one first in the list: list order, not distance, decides.
    test::lf_addLiveAc(TrafficSpec{.id = 0x400002, .callsign = "FAR", .position = lf_at(home, 10, 0.02 * feetPerNm)});
    test::lf_addLiveAc(TrafficSpec{.id = 0x400001, .callsign = "NEAR", .position = lf_at(home, 190, 0.005 * feetPerNm)});
    test::lf_addStaticAc(TrafficSpec{.id = 3, .callsign = "STAT", .position = lf_at(home, 90, 0.005 * feetPerNm)});

    lf_avoidUserCollision();
    EXPECT_TRUE(removed(0x400002));
    EXPECT_FALSE(removed(0x400001));
    EXPECT_FALSE(removed(3)) << "one removal a second";

    lf_avoidUserCollision();
    EXPECT_TRUE(removed(0x400001));
    EXPECT_FALSE(removed(3));

    lf_avoidUserCollision();
    EXPECT_TRUE(removed(3)) << "the statics once no live aircraft is in the way";
}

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

TEST_F(CollisionTest, StaticsAreNotLookedAtAgainUntilTheUserMoves) {
    setUser(home, 0, 0, 0, true);
    test::lf_addStaticAc(TrafficSpec{.id = 3, .callsign = "S3", .position = lf_at(home, 0, 0.1 * feetPerNm)});
    lf_avoidUserCollision();  // removes nothing: the position is taken
    EXPECT_FALSE(removed(3));
    EXPECT_DOUBLE_EQ(lastStaticCheckPosition.lat, home.lat);
    EXPECT_DOUBLE_EQ(lastStaticCheckPosition.lon, home.lon);

    // A static that appears beside the user aircraft standing still stays...
    test::lf_addStaticAc(TrafficSpec{.id = 4, .callsign = "S4", .position = lf_at(home, 90, 0.005 * feetPerNm)});
    lf_avoidUserCollision();
    EXPECT_FALSE(removed(4));
    // ... a move of less than 1e-8 degree is no move ...
    setUser(LatLon{home.lat + 0.5e-8, home.lon}, 0, 0, 0, true);
    lf_avoidUserCollision();
    EXPECT_FALSE(removed(4));
    // ... and one of 1e-8 degree is.
    setUser(LatLon{home.lat, home.lon + 1.01e-8}, 0, 0, 0, true);
    lf_avoidUserCollision();
    EXPECT_TRUE(removed(4));
}

TEST_F(CollisionTest, AnUnknownUserSpanTakesTheLargestOfAllTypes) {
    gf_userState().halfWingspan = std::nan("");
    setUser(home, 0, 0, 0, true);
    gf_openLog();
    ASSERT_TRUE(gf_readDbase());
    ASSERT_GT(maxHalfWingspan, 2 * radiusNm) << "the type table is loaded";
    // Outside the circle of a known 0.01 nm span, inside that of the largest one.
    const double feet = (maxHalfWingspan + radiusNm) * 1.15 * feetPerNm * 0.99;
    test::lf_addLiveAc(TrafficSpec{.id = 0x400001, .callsign = "L1", .position = lf_at(home, 0, feet)});
    lf_avoidUserCollision();
    EXPECT_TRUE(removed(0x400001));
}

TEST_F(CollisionTest, OnlyActiveAircraftAreRemoved) {
    setUser(home, 0, 0, 0, true);
    for (const LiveState state : {LiveState::buffer, LiveState::adding2sim, LiveState::removingfromsim}) {
        test::lf_clearTraffic();
        LiveAircraft& a = test::lf_addLiveAc(
            TrafficSpec{.id = 0x400001, .callsign = "L1", .position = lf_at(home, 0, 30), .state = state});
        a.removeWhenCreated = false;
        lf_avoidUserCollision();
        EXPECT_EQ(test::lf_live(0x400001)->state, state) << simStateName(state);
        EXPECT_FALSE(test::lf_live(0x400001)->removeWhenCreated) << simStateName(state);
        EXPECT_TRUE(removalQueue.empty()) << simStateName(state);
    }
}

}  // namespace
}  // namespace qdx
