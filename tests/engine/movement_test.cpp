// One tick of movement: turning on the ground, pushed back in place, the curve parameter, and the
// position folded across the antimeridian and the poles.
#include <cmath>

#include "ground_fixture.h"

namespace qdx::test {
namespace {

class MovementTest : public EngineTest {
protected:
    MovementTest() { gf_reserveTrafficContainers(); }
    // Leaves a single aircraft in the list, on the ground and turning. The returned reference
    // points into that list and dies at the next call, which clears it, so each case has to take a
    // new one.
    LiveAircraft& taxiing(double headingDeg, double courseDeg, double rateDeg) {
        liveAircraft.clear();
        LiveAircraft& a = lf_liveAt(lf_sample(LatLon{52.3, 4.76}, 10.0, 1000), "B738", true, 501, headingDeg);
        a.course = courseDeg * degToRad;
        a.sharpTurn = true;
        // The rate is the largest change of heading in one tick, not in one second.
        a.curveTurnRate = rateDeg * degToRad;
        return a;
    }
};

struct TurnCase {
    double heading;
    double course;
    double rate;
    double after;  // degrees after one tick
};

TEST_F(MovementTest, TurningTowardsTheCourse) {
    const TurnCase cases[] = {
        {10.0, 10.5, 0.1, 10.0},    // the dead band is kept
        {10.0, 10.51, 0.1, 10.1},   // just outside is corrected
        {10.0, 9.49, 0.1, 9.9},
        {350.0, 10.0, 0.1, 350.1},  // clockwise through north
        {10.0, 350.0, 0.1, 9.9},    // and back
        {200.0, 10.0, 0.1, 200.1},  // the shorter way from above 180
        {90.0, 91.2, 2.0, 91.2},    // never past the target
    };
    for (const auto& c : cases) {
        LiveAircraft& a = taxiing(c.heading, c.course, c.rate);
        a.moveOneTick();
        EXPECT_NEAR(a.aiPos.heading * radToDeg, c.after, 1e-9) << c.heading << " -> " << c.course;
    }
}

struct SettleCase {
    double rate;
    double difference;
};

// A rate above the dead band settles on its target instead of swinging round it.
TEST_F(MovementTest, AFastTurnSettlesOnItsTarget) {
    // From 0.52 degrees off, a full step of 1.03 would end 0.51 past the target, outside the dead
    // band again, and the heading would swing for ever. The last row needs 45 / 0.15 = 300 ticks,
    // which fits into the 400 below.
    const SettleCase cases[] = {{2.0, 1.2}, {1.03, 0.52}, {1.03, -0.52}, {0.15, 45.0}};
    for (const auto& c : cases) {
        LiveAircraft& a = taxiing(100.0, 100.0 + c.difference, c.rate);
        double previous = a.aiPos.heading;
        for (int i = 0; i < 400; ++i) {
            a.moveOneTick();
            // The difference is folded to the range around zero before it is compared, and the
            // tiny allowance is for rounding.
            EXPECT_LE(std::fabs(gf_normalizePi(a.aiPos.heading - previous)), c.rate * degToRad + 1e-12);
            previous = a.aiPos.heading;
        }
        const double left = std::fabs(gf_normalizePi(a.aiPos.heading - a.course)) * radToDeg;
        EXPECT_LE(left, 0.5 + 1e-9) << c.rate << " " << c.difference;
        const double settled = a.aiPos.heading;
        a.moveOneTick();
        // Exact equality is meant: inside the dead band the heading is not touched at all.
        EXPECT_EQ(a.aiPos.heading, settled);
    }
}

TEST_F(MovementTest, PushedBackTurnsInPlaceWithoutMoving) {
    LiveAircraft& a = taxiing(0.0, 90.0, 0.3);
    a.phase = FlightPhase::pushed_back;
    // Steps are set on purpose, so that standing still is the work of the pushed_back phase and
    // not of zero steps. Once the phase is taxi, one tick applies them.
    a.latStep = 1e-5;
    a.lonStep = 1e-5;
    const double lat = a.aiPos.latitude;
    const double lon = a.aiPos.longitude;
    for (int i = 1; i <= 10; ++i) {
        a.moveOneTick();
        EXPECT_NEAR(a.aiPos.heading * radToDeg, 0.3 * i, 1e-9);
    }
    EXPECT_NEAR(a.aiPos.latitude, lat, 1e-12);
    EXPECT_NEAR(a.aiPos.longitude, lon, 1e-12);
    a.phase = FlightPhase::taxi;
    a.moveOneTick();
    EXPECT_NEAR(a.aiPos.latitude, lat + 1e-5, 1e-12);
}

TEST_F(MovementTest, TheCurveParameterStopsShortOfOne) {
    LiveAircraft& a = taxiing(90.0, 90.0, 0.5);
    a.curveStart = LatLon{a.aiPos.latitude, a.aiPos.longitude};
    a.curveA = 0.0;
    a.curveB = 1.0;
    a.curveDx = 100.0;
    a.curveDy = 0.0;
    a.curveEndEast = 200.0;
    a.curveEndNorth = 100.0;
    a.curveProgress = 0.9999995;
    a.curveProgressStep = 0.1;
    a.moveOneTick();
    // 0.9999995 + 0.1 is cut to 0.999999, which lies even below the starting value. The position
    // is then compared with the curve's own point at that parameter.
    EXPECT_EQ(a.curveProgress, 0.999999);
    LatLon expected;
    double h = 0.0;
    ASSERT_TRUE(a.groundCurve().pointAt(0.999999, expected, h));
    EXPECT_NEAR(a.aiPos.latitude, expected.lat, 1e-12);
    EXPECT_NEAR(a.aiPos.longitude, expected.lon, 1e-12);
    // Pushing back along a curve the aircraft faces away from the curve's direction.
    a.phase = FlightPhase::pushing_back;
    a.curveTurnRate = 1.0 * degToRad;
    // The aircraft starts 0.7 degrees off the reversed direction. That is outside the dead band of
    // 0.5 and within the rate of 1.0, so a single tick must land on it.
    a.aiPos.heading = gf_normalizeTwoPi(h + M_PI + 0.7 * degToRad);
    a.moveOneTick();
    EXPECT_NEAR(a.aiPos.heading, gf_normalizeTwoPi(h + M_PI), 1e-9);
}

struct FoldCase {
    double lat;
    double lon;
    double latStep;
    double lonStep;
    double latAfter;
    double lonAfter;
};

// Going east, 179.9995 + 0.001 = 180.0005 becomes -179.9995. Over the pole, 89.9995 + 0.001 =
// 90.0005 is folded back to 89.9995 and the longitude moves by 180 degrees, from 30 to -150.
TEST_F(MovementTest, ThePositionFoldsAcrossTheAntimeridianAndThePoles) {
    const FoldCase cases[] = {
        {10.0, 179.9995, 0.0, 0.001, 10.0, -179.9995},
        {10.0, -179.9995, 0.0, -0.001, 10.0, 179.9995},
        {89.9995, 30.0, 0.001, 0.0, 89.9995, -150.0},
        {-89.9995, -30.0, -0.001, 0.0, -89.9995, 150.0},
    };
    for (const auto& c : cases) {
        LiveAircraft& a = taxiing(0.0, 0.0, 0.1);
        a.sharpTurn = false;
        a.aiPos.latitude = c.lat;
        a.aiPos.longitude = c.lon;
        a.latStep = c.latStep;
        a.lonStep = c.lonStep;
        a.moveOneTick();
        EXPECT_NEAR(a.aiPos.latitude, c.latAfter, 1e-9);
        EXPECT_NEAR(a.aiPos.longitude, c.lonAfter, 1e-9);
    }
}

TEST_F(MovementTest, OnTheGroundTheAttitudeIsTheGroundAttitude) {
    LiveAircraft& a = taxiing(0.0, 0.0, 0.1);
    a.groundPitch = -0.02;
    a.aiPos.pitch = 0.3;
    a.aiPos.bank = 0.2;
    // A climb step is given although the aircraft is on the ground, where altitude must stay 0 and
    // pitch and bank are overwritten.
    a.altStep = 5.0;
    a.moveOneTick();
    EXPECT_EQ(a.aiPos.pitch, -0.02);
    EXPECT_EQ(a.aiPos.bank, 0.0);
    EXPECT_EQ(a.aiPos.altitude, 0.0);
    // In the air the steps are added to what the ground tick left: the pitch goes from -0.02 to
    // -0.021.
    a.onGround = false;
    a.phase = FlightPhase::flying;
    a.headingStep = 0.01;
    a.pitchStep = -0.001;
    a.moveOneTick();
    EXPECT_NEAR(a.aiPos.altitude, 5.0, 1e-12);
    EXPECT_NEAR(a.aiPos.heading, 0.01, 1e-12);
    EXPECT_NEAR(a.aiPos.pitch, -0.021, 1e-12);
}

}  // namespace
}  // namespace qdx::test
