// The ground planner: curve geometry, corners, middle samples, turn timing, stand manoeuvres.
#include <cmath>

#include "ground_fixture.h"

namespace qdx::test {
namespace {

// Puts hand-made aircraft, samples and stands into the engine's shared containers, calls a planner
// method directly and checks the plan it leaves on the aircraft: samples and their due ticks,
// curve, turn rate, phase or events sent. The first test needs no aircraft and checks GroundCurve
// alone, which the corner and push-back tests then rely on. A NaN in curveDx means that no curve
// is in force. The stream has to be complete before the planner runs, and due ticks are set
// relative to tickCount where the method depends on the clock. Since liveAircraft and stands
// outlive a table row, the loops clear what they fill before building the next case.
class GroundPathTest : public EngineTest {
protected:
    GroundPathTest() { gf_reserveTrafficContainers(); }
};

// At this latitude a degree of longitude is only about 0.61 of a degree of latitude, so a missing
// cosine in east-west arithmetic shows up in the results.
const LatLon home{52.30, 4.76};

struct PointCase {
    double u;
    double east;
    double north;
    double headingDeg;
};

TEST_F(GroundPathTest, PointsAndDirectionsOfTheCurve) {
    // A quadratic curve from home with C as its control point and E as its end. At u = 0.5 the
    // point is C/2 + E/4 = (50 + 50, 0 + 25), so 100 E and 25 N; the direction there is that of E
    // itself, atan2(200, 100) = 63.43 degrees. At the ends it runs along the legs: 90 degrees
    // towards C, then 45 from C to E.
    const GroundCurve curve{home, 0.0, 1.0, 100.0, 0.0, 100.0, 200.0};  // C (100 E, 0 N), E (200 E, 100 N)
    const PointCase cases[] = {{0.0, 0.0, 0.0, 90.0}, {0.5, 100.0, 25.0, 63.43494882292201}, {1.0, 200.0, 100.0, 45.0}};
    for (const auto& c : cases) {
        LatLon p;
        double h = -1.0;
        ASSERT_TRUE(curve.pointAt(c.u, p, h));
        EXPECT_NEAR((p.lat - home.lat) * 111132.95, c.north, 1e-9) << c.u;
        EXPECT_NEAR((p.lon - home.lon) * 111132.95 * std::cos(home.lat * degToRad), c.east, 1e-9) << c.u;
        EXPECT_NEAR(h * radToDeg, c.headingDeg, 1e-9) << c.u;
    }
    LatLon p;
    double h = 0.0;
    // The parameter is not clamped: just outside 0 to 1 the call reports failure, so a caller has
    // to check the result before using the point.
    EXPECT_FALSE(curve.pointAt(1.0001, p, h));
    EXPECT_FALSE(curve.pointAt(-0.0001, p, h));
    GroundCurve none = curve;
    // One NaN offset is enough to make the whole curve invalid, even for a parameter in range.
    none.dx = std::nan("");
    EXPECT_FALSE(none.pointAt(0.5, p, h));
}

struct CornerCase {
    double cornerDeg;
    double legMetres;
    double knots;
    std::int32_t legTicks;
    bool curve;
    bool split;
};

// The aircraft at home heading north, the corner 40 m ahead, the leg after it turned by the corner.
TEST_F(GroundPathTest, CornersAreCurvedSplitOrDrivenStraight) {
    // The first four rows pin the angle limits: 3 degrees is still driven straight and 3.01 is
    // curved, 160 is curved and 160.5 is not. The last two share corner, length and ticks and
    // differ only in speed: at 20 knots the 60 m leg is split, at 44 it is curved at once.
    const CornerCase cases[] = {
        {3.0, 40.0, 20.0, 200, false, false},   {3.01, 40.0, 20.0, 200, true, false},
        {160.0, 40.0, 20.0, 200, true, false},  {160.5, 40.0, 20.0, 200, false, false},
        {50.0, 60.0, 20.0, 600, false, true},   {50.0, 60.0, 44.0, 600, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cornerDeg);
        liveAircraft.clear();
        const std::int32_t now = tickCount.load();
        const LatLon corner = lf_move(home, 0.0, c.legMetres);
        LiveAircraft& a = lf_liveAt(lf_sample(home, c.knots, now));
        a.samples.push_back(lf_sample(corner, c.knots, now + c.legTicks));
        a.samples.push_back(lf_sample(lf_move(corner, c.cornerDeg, 60.0), c.knots, now + c.legTicks + 300));
        // The heading the corner is measured from, so that the turn ahead is the corner itself.
        a.aiPos.heading = home.bearingRad(corner);
        const LatLon after{a.samples[2].lat, a.samples[2].lon};
        // The heading is worked back from the computed bearing of the second leg, not taken as
        // north, because that bearing can differ slightly from the angle given to lf_move. With
        // limits tested 0.01 degree apart, the turn has to be the table's value almost exactly.
        a.aiPos.heading = corner.bearingRad(after) - c.cornerDeg * degToRad;
        ASSERT_NEAR(std::fabs(a.turnAhead()) * radToDeg, c.cornerDeg, 1e-9);
        a.course = home.bearingRad(corner);
        const std::size_t before = a.samples.size();
        a.nextPosGround();
        EXPECT_EQ(!std::isnan(a.curveDx), c.curve);
        // The sample count tells the three outcomes apart. From 3 samples, a split inserts one and
        // gives 4, a curve uses one up and leaves 2, and a straight drive keeps 3.
        EXPECT_EQ(a.samples.size(), c.split ? before + 1 : (c.curve ? before - 1 : before));
        if (c.curve) EXPECT_NEAR(a.curveTurnDeg, c.cornerDeg, 1e-9);
        if (c.curve) EXPECT_FALSE(a.sharpTurn);
    }
}

struct StraightCase {
    double metres;
    bool split;
};

TEST_F(GroundPathTest, StraightLegsWithASpeedChangeAreSplitFrom100Metres) {
    // Both legs go from 20 to 30 knots, so only the length decides; the limit itself, 100 m,
    // already counts as long enough.
    const StraightCase cases[] = {{99.0, false}, {100.0, true}};
    for (const auto& c : cases) {
        liveAircraft.clear();
        LiveAircraft& a = lf_liveAt(lf_sample(home, 20.0, 1000));
        const LatLon to = lf_move(home, 90.0, c.metres);
        a.samples.push_back(lf_sample(to, 30.0, 2000));
        a.checkStraightLeg();
        ASSERT_EQ(a.samples.size(), c.split ? 3u : 2u) << c.metres;
        if (c.split) {
            // The inserted sample is the plain mean of its neighbours: (20 + 30) / 2 = 25 knots,
            // due at (1000 + 2000) / 2 = 1500. Latitude and longitude are averaged as numbers, not
            // along a great circle, hence the exact comparison.
            const PosSample& m = a.samples[1];
            EXPECT_DOUBLE_EQ(m.lat, (home.lat + to.lat) / 2.0);
            EXPECT_DOUBLE_EQ(m.lon, (home.lon + to.lon) / 2.0);
            EXPECT_DOUBLE_EQ(m.groundSpeed, 25.0);
            EXPECT_EQ(m.ticks, 1500);
            EXPECT_FALSE(m.stationary);
            EXPECT_FALSE(m.airborne);
        }
    }
}

struct TurnTimingCase {
    const char* type;
    double n;
};

// A 90 degree turn on the spot: n = round(90 / rate / 100); the rate becomes rate x d / n.
TEST_F(GroundPathTest, TheTurnOfNinetyDegreesTakesItsNumberOfSteps) {
    const TurnTimingCase cases[] = {{"C172", 344.0}, {"B738", 737.0}, {"B744", 1031.0}};
    for (const auto& c : cases) {
        liveAircraft.clear();
        const std::int32_t now = tickCount.load();
        LiveAircraft& a = lf_liveAt(lf_sample(home, 10.0, now), c.type);
        const LatLon to = lf_move(home, 90.0, 20.0);
        a.samples.push_back(lf_sample(to, 10.0, now + 100));
        // The turn is set by hand because timeGroundLeg is called without the planning step that
        // would have found it.
        a.sharpTurn = true;
        a.turnAngle = 90.0;
        a.timeGroundLeg();
        // The leg's duration comes from distance and speed, not from the 100 ticks between the
        // samples: 20 m at 10 knots is about 3.9 s, or 389 ticks, well above the floor of 25. The
        // B738 thus turns at about 389 / 737 = 0.53 of its own rate, while the C172 gets 389 /
        // 344, a little more than its own.
        const double d = std::max(25, gf_legTicks(gf_distanceNm(home, to), 10.0));
        EXPECT_NEAR(a.curveTurnRate, a.turnRate * d / c.n, 1e-12) << c.type;
        EXPECT_EQ(a.earlyTicks, 2000);
        EXPECT_EQ(a.lateTicks, 2000);
    }
}

// A parked aircraft at a stand heading north; new samples show it leaving towards `offDeg`.
LiveAircraft& lf_leaving(double offDeg, double standMetres = 20.0) {
    const std::int32_t now = tickCount.load();
    // The stand gets the fixture's default number 1, which standNumber below has to match.
    lf_stand(home, 0.0, standMetres);
    LiveAircraft& a = lf_liveAt(lf_sample(home, 0.0, now));
    a.phase = FlightPhase::parked;
    a.standNumber = 1;
    a.position = home;
    a.heading = 0.0;
    a.leavingStand = true;
    // In nautical miles, so 18.52 m; the side curve of a push-back ends this far from the end of
    // the straight push.
    a.radius = 0.01;
    a.throttleIndex = 5;
    // The bearing of this sample from the stand, compared with the stand's heading, decides
    // between pull-out and push-back.
    a.samples.push_back(lf_sample(lf_move(home, offDeg, 150.0), 8.0, now + 3000));
    return a;
}

TEST_F(GroundPathTest, PullOutBelowNinetyDegreesPushBackFromNinety) {
    // The angle counts by size, so 89 degrees to either side is a pull-out, and 90 itself already
    // needs a push.
    struct Row {
        double off;
        FlightPhase phase;
    } rows[] = {{89.0, FlightPhase::taxi}, {-89.0, FlightPhase::taxi}, {90.0, FlightPhase::pushing_back},
                {180.0, FlightPhase::pushing_back}};
    for (const auto& r : rows) {
        liveAircraft.clear();
        // Each call of lf_leaving adds another stand numbered 1, so the old one has to go first.
        stands.clear();
        LiveAircraft& a = lf_leaving(r.off);
        a.nextPosMain();
        EXPECT_EQ(a.phase, r.phase) << r.off;
        // A pull-out has left the stand; a push-back leaves it when the push is over.
        EXPECT_EQ(a.leavingStand, r.phase == FlightPhase::pushing_back) << r.off;
    }
}

TEST_F(GroundPathTest, PushBackFromATwentyMetreStandAtFourKnots) {
    LiveAircraft& a = lf_leaving(180.0);
    const std::int32_t now = tickCount.load();
    a.nextPosMain();
    // M, P, R left after the front is dropped.
    ASSERT_EQ(a.samples.size(), 3u);
    const PosSample& p = a.samples[1];
    // 50 m at 4 knots (2.058 m/s) takes 24.3 s, which is 2430 ticks.
    EXPECT_EQ(p.ticks - now, 2430);
    EXPECT_NEAR(gf_distanceNm(home, LatLon{p.lat, p.lon}) * 1852.0, 50.0, 1e-6);
    EXPECT_NEAR(home.bearingRad(LatLon{p.lat, p.lon}) * radToDeg, 180.0, 1e-6);
    EXPECT_EQ(a.pushbackStage, 2);
    // The aircraft moves south while still facing north, so its target speed is negative.
    EXPECT_LT(a.airspeedTarget, 0.0);
}

struct PushSideCase {
    bool known;
    bool right;
    double sideBearingDeg;  // of the end point from P; -1: straight to P
};

TEST_F(GroundPathTest, AStraightPushWithoutAKnownSideACurveToTheSideWithOne) {
    // The stand faces north: the push goes south (180); Q lies at 270, R at 90.
    const PushSideCase cases[] = {{false, false, -1.0}, {true, false, 90.0}, {true, true, 270.0}};
    for (const auto& c : cases) {
        liveAircraft.clear();
        stands.clear();
        LiveAircraft& a = lf_leaving(180.0);
        a.pushTurnKnown = c.known;
        a.pushTurnRight = c.right;
        a.nextPosMain();
        // Copied now, because the next planning step changes the stream and this sample may no
        // longer be in it.
        const LatLon p{a.samples[1].lat, a.samples[1].lon};
        // At the middle point.
        a.aiPos.latitude = a.samples.front().lat;
        a.aiPos.longitude = a.samples.front().lon;
        // The clock is moved on to the due tick instead of running the ticks between, and never
        // backwards if it is already later.
        tickCount.store(std::max(tickCount.load(), a.samples.front().ticks));
        a.nextPosMain();
        if (c.sideBearingDeg < 0.0) {
            EXPECT_TRUE(std::isnan(a.curveDx));
            ASSERT_EQ(a.samples.size(), 1u);
            EXPECT_EQ(a.samples.front().lat, p.lat);
        } else {
            ASSERT_FALSE(std::isnan(a.curveDx));
            EXPECT_EQ(a.curveTurnDeg, 90.0);
            ASSERT_EQ(a.samples.size(), 1u);
            const LatLon end{a.samples.front().lat, a.samples.front().lon};
            EXPECT_NEAR(p.bearingRad(end) * radToDeg, c.sideBearingDeg, 1e-3);
            EXPECT_NEAR(gf_distanceNm(p, end), a.radius, 1e-9);
            LatLon at1;
            double h = 0.0;
            // The curve has to end on the one sample left, here within 1 cm; a gap would make the
            // position jump where the curve ends.
            ASSERT_TRUE(a.groundCurve().pointAt(1.0, at1, h));
            EXPECT_NEAR(gf_distanceNm(at1, end) * 1852.0, 0.0, 0.01);
        }
    }
}

TEST_F(GroundPathTest, DriveToAStandTheLastSampleIsOn) {
    const std::int32_t now = tickCount.load();
    LiveAircraft& a = lf_liveAt(lf_sample(lf_move(home, 0.0, 100.0), 8.0, now));
    // Due only 10 ticks from now and already at the stand, so the two samples that drive2Stand
    // appends must come later: the stream becomes now, +10, +100 and +150, still strictly
    // increasing.
    a.samples.push_back(lf_sample(home, 6.0, now + 10));
    a.extrapolation = 4;
    a.drive2Stand(home, 1.0);
    ASSERT_EQ(a.samples.size(), 4u);
    const PosSample& s = a.samples[2];
    EXPECT_TRUE(s.stationary);
    EXPECT_EQ(s.ticks, now + 100);
    EXPECT_EQ(s.groundSpeed, a.taxiSpeed);
    // The heading is passed, and kept in course, in radians, but a sample's track is in degrees: 1
    // radian is stored as about 57.3.
    EXPECT_NEAR(s.track, 1.0 * radToDeg, 1e-12);
    const PosSample& stop = a.samples[3];
    EXPECT_TRUE(stop.stationary);
    EXPECT_EQ(stop.groundSpeed, 0.0);
    EXPECT_EQ(stop.ticks, now + 150);
    // The sample that was last before the call is changed too, from 6 knots to the taxi speed.
    EXPECT_EQ(a.samples[1].groundSpeed, a.taxiSpeed);
    EXPECT_EQ(a.course, 1.0);
    EXPECT_EQ(a.extrapolation, 0);
    EXPECT_EQ(a.earlyTicks, 3000);
    EXPECT_EQ(a.lateTicks, 3000);
}

struct ArrivalCase {
    double metres;
    FlightPhase phase;
};

TEST_F(GroundPathTest, ArrivalWithinTwoMetresParks) {
    // Just outside the limit the aircraft does not stay in parking but falls back to taxi.
    const ArrivalCase cases[] = {{1.99, FlightPhase::parked}, {2.1, FlightPhase::taxi}};
    for (const auto& c : cases) {
        liveAircraft.clear();
        stands.clear();
        airframeCheckQueue.clear();
        lf_stand(home, 0.0, 20.0);
        const LatLon at = lf_move(home, 90.0, c.metres);
        LiveAircraft& a = lf_liveAt(lf_sample(at, 0.0, tickCount.load()));
        a.phase = FlightPhase::parking;
        a.standNumber = 1;
        a.position = home;
        a.nextPosMain();
        EXPECT_EQ(a.phase, c.phase) << c.metres;
        EXPECT_EQ(a.state, LiveState::active);
        // Parking queues one airframe check and a miss queues none; the queue is emptied for each
        // row so that this count is its own.
        EXPECT_EQ(airframeCheckQueue.size(), c.phase == FlightPhase::parked ? 1u : 0u);
    }
}

TEST_F(GroundPathTest, AStandAnotherAircraftHasTakenRemovesThisOneAndKeepsTheMark) {
    lf_stand(home, 0.0, 20.0).liveTaken = true;
    LiveAircraft& a = lf_liveAt(lf_sample(home, 0.0, tickCount.load()));
    a.phase = FlightPhase::parking;
    a.standNumber = 1;
    a.position = home;
    a.updateLiveAc();
    EXPECT_EQ(a.state, LiveState::removingfromsim);
    // The mark belongs to the other aircraft, so removing this one must not free the stand.
    EXPECT_TRUE(stands[0].liveTaken);
}

struct EventCase {
    const char* name;
    int manoeuvre;  // 0 push-back start, 1 push-back end, 2 pull-out
    std::int32_t throttleBefore;
    std::vector<std::pair<SimClientEvent, std::int32_t>> expected;
};

TEST_F(GroundPathTest, TheEventsOfTheStandManoeuvres) {
    using E = SimClientEvent;
    const std::vector<std::pair<E, std::int32_t>> lights{{E::NAV_LIGHTS_SET, 1},     {E::BEACON_LIGHTS_SET, 1},
                                                         {E::LANDING_LIGHTS_SET, 0}, {E::TAXI_LIGHTS_SET, 1},
                                                         {E::STROBES_SET, 0},        {E::LOGO_LIGHTS_SET, 1},
                                                         {E::CABIN_LIGHTS_SET, 0}};
    // A pull-out has no push between lights and engines, so it sends in one go what a push-back
    // divides between its start and its end.
    auto plus = [&](std::vector<std::pair<E, std::int32_t>> tail) {
        auto all = lights;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    // The two push-back end rows differ only in the throttle before: at 0 there is nothing to
    // close, and no throttle event is sent.
    const EventCase cases[] = {
        {"push-back start", 0, 3, lights},
        {"push-back end", 1, 3, {{E::ENGINE_AUTO_START, 0}, {E::THROTTLE_SET, 0}, {E::FLAPS_SET, 3072}}},
        {"push-back end, throttle at 0", 1, 0, {{E::ENGINE_AUTO_START, 0}, {E::FLAPS_SET, 3072}}},
        {"pull-out", 2, 3, plus({{E::ENGINE_AUTO_START, 0}, {E::THROTTLE_SET, 0}, {E::FLAPS_SET, 3072}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        liveAircraft.clear();
        stands.clear();
        LiveAircraft& a = lf_leaving(c.manoeuvre == 2 ? 0.0 : 180.0);
        a.throttleIndex = c.throttleBefore;
        // Sets up the last stage by hand, so that a single pushbackStep ends the push.
        if (c.manoeuvre == 1) {
            a.phase = FlightPhase::pushing_back;
            a.pushbackStage = 1;
        }
        linkSentFrame();
        if (c.manoeuvre == 0) a.startPushback();
        if (c.manoeuvre == 1) a.pushbackStep();
        if (c.manoeuvre == 2) a.pullOut();
        std::vector<std::pair<E, std::int32_t>> got;
        for (const auto& e : linkEvents()) {
            EXPECT_EQ(e.objectId, a.objectId);
            got.emplace_back(static_cast<E>(e.eventId), e.data);
        }
        // Comparing whole lists checks order, data and number of events, so an extra or repeated
        // event fails as well.
        EXPECT_EQ(got, c.expected);
        if (c.manoeuvre == 1) {
            EXPECT_EQ(a.phase, FlightPhase::pushed_back);
            EXPECT_EQ(a.pushedBackDist, 900.0);
        }
    }
}

}  // namespace
}  // namespace qdx::test
