// The timing of legs: the duration rule, the re-timing clamp, the leg speed, the turn ahead, the
// lowering of earlyTicks, and legs that cannot be planned.
#include <cmath>
#include <limits>

#include <gsl/narrow>

#include "ground_fixture.h"

namespace qdx::test {
namespace {

using LegTimingTest = EngineTest;

const LatLon home{52.30, 4.76};

// A leg takes nm x 360000 / kt ticks, with 360000 ticks to the hour: 360000 / 240 = 1500. The
// second sample is already due then, so re-timing the 1852 m leg must not move it.
TEST_F(LegTimingTest, OneNauticalMileAt240KnotsTakes1500Ticks) {
    EXPECT_EQ(gf_legTicks(1.0, 240.0), 1500);
    const std::int32_t now = tickCount.load();
    LiveAircraft& a = lf_liveAt(lf_sample(home, 240.0, now, 3000.0), "B738", false);
    a.samples.push_back(lf_sample(lf_move(home, 90.0, 1852.0), 240.0, now + 1500, 3000.0));
    a.retimeAirSample();
    EXPECT_EQ(a.samples[1].ticks, now + 1500);
}

// The duration must fit into 32 bits. 1 nm at 0.0001 kt gives 3.6e9 ticks, above the limit of
// 2147483647, while half the distance gives 1.8e9 and passes. Zero speed has no finite duration,
// and NaN no value at all.
TEST_F(LegTimingTest, TheConversionRefusesWhatDoesNotFit) {
    EXPECT_THROW(gf_legTicks(1.0, 0.0), gsl::narrowing_error);
    EXPECT_THROW(gf_legTicks(1.0, 0.0001), gsl::narrowing_error);
    EXPECT_THROW(gf_legTicks(std::numeric_limits<double>::quiet_NaN(), 10.0), gsl::narrowing_error);
    EXPECT_EQ(gf_legTicks(0.5, 0.0001), 1800000000);
}

// d is the computed duration of the leg in ticks; the two FromNow values are the due tick before
// and after the re-timing, relative to now.
struct RetimeCase {
    const char* name;
    std::int32_t d;
    std::int32_t dueFromNow;
    std::int32_t extrapolation;
    std::int32_t expectedFromNow;
};

// The first sample is due now, so the new due tick is d from now, at least 25 and within 1000
// ticks of the old one. Due at 100 with d = 1500, it stops at 100 + 1000 = 1100; due at 5000, at
// 4000. Due at -3000 the window ends at -2000, and the last bound lifts the result to 0.
TEST_F(LegTimingTest, TheRetimingRule) {
    const RetimeCase cases[] = {
        {"floor of 25", 10, 25, 0, 25},
        {"within the window", 1500, 1200, 0, 1500},
        {"too late", 1500, 100, 0, 1100},
        {"too early", 1500, 5000, 0, 4000},
        {"never before now", 1500, -3000, 0, 0},
        {"no clamp while extrapolating", 1500, 100, 3, 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        liveAircraft.clear();
        const std::int32_t now = tickCount.load();
        LiveAircraft& a = lf_liveAt(lf_sample(home, 10.0, now));
        a.samples.push_back(lf_sample(lf_move(home, 0.0, 100.0), 10.0, now + c.dueFromNow));
        a.extrapolation = c.extrapolation;
        a.retimeNext(c.d);
        EXPECT_EQ(a.samples[1].ticks - now, c.expectedFromNow);
    }
}

struct SpeedCase {
    double g0;
    double g1;
    double metres;
    std::int32_t delta;
    double perTicks;  // both speeds 0: distance x 360000 / perTicks, at least 1
    double mean;      // otherwise
};

// Only when both ends report 0 kt does the speed come from the distance: 1 nm in 26 ticks is
// 360000 / 26, about 13846 kt. The floor of 25 ticks keeps a zero or negative delta from giving an
// infinite or negative speed.
TEST_F(LegTimingTest, LegSpeed) {
    const double nm = 1852.0;
    const SpeedCase cases[] = {
        {0.0, 0.0, nm, 10, 25.0, 0.0},     // a delta below 26 counts as 25
        {0.0, 0.0, nm, -40, 25.0, 0.0},    // so does a negative one
        {0.0, 0.0, nm, 26, 26.0, 0.0},
        {0.0, 0.0, 0.001, 1000, 0.0, 1.0},  // at least 1 knot
        {4.0, 6.0, nm, 1000, 0.0, 5.0},     // the mean otherwise
        {0.0, 3.0, nm, 1000, 0.0, 1.5},
    };
    for (const auto& c : cases) {
        liveAircraft.clear();
        const LatLon to = lf_move(home, 0.0, c.metres);
        LiveAircraft& a = lf_liveAt(lf_sample(home, c.g0, 1000));
        a.samples.push_back(lf_sample(to, c.g1, 1000 + c.delta));
        const double expected = c.perTicks > 0.0 ? gf_distanceNm(home, to) * 360000.0 / c.perTicks : c.mean;
        EXPECT_NEAR(a.legSpeed(), expected, 1e-9) << c.g0 << " " << c.g1 << " " << c.delta;
    }
}

// The turn runs from the current heading to the bearing of the second leg, p1 to p2. Measured from
// the first leg, which points to 0, it would be 10 degrees and not 20.
TEST_F(LegTimingTest, TurnAhead) {
    LiveAircraft& a = lf_liveAt(lf_sample(home, 10.0, 1000), "B738", true, 501, 350.0);
    const LatLon p1 = lf_move(home, 0.0, 200.0);
    a.samples.push_back(lf_sample(p1, 10.0, 2000));
    EXPECT_EQ(a.turnAhead(), 0.0);  // fewer than three samples
    const LatLon p2 = lf_move(p1, 10.0, 200.0);
    a.samples.push_back(lf_sample(p2, 10.0, 3000));
    EXPECT_NEAR(a.turnAhead() * radToDeg, 20.0, 1e-6);  // 350 -> 10: +20, not -340
    // Changing the heading alone flips the sign: 10 - 30 is about -20 degrees, a turn to the left.
    a.aiPos.heading = 30.0 * degToRad;
    EXPECT_NEAR(a.turnAhead() * radToDeg, p1.bearingRad(p2) * radToDeg - 30.0, 1e-9);
}

TEST_F(LegTimingTest, ThreeStationaryLegsLowerEarlyTicksFrom3000To2700) {
    const std::int32_t now = tickCount.load();
    LiveAircraft& a = lf_liveAt(lf_sample(home, 0.0, now));
    // Four samples behind the first give each of the three advances a stationary sample to move
    // to, with one to spare.
    for (int i = 1; i <= 4; ++i) {
        PosSample s = lf_sample(home, 0.0, now + 300 * i);
        s.stationary = true;
        a.samples.push_back(s);
    }
    a.earlyTicks = 3000;
    a.lateTicks = 1050;
    for (int i = 0; i < 3; ++i) a.advanceSample();
    EXPECT_EQ(a.earlyTicks, 2700);
    EXPECT_EQ(a.lateTicks, 1000);
}

struct UnplannableCase {
    const char* name;
    double g0;
    double g1;
    double metres;  // below 100 m a straight leg is not split
};

// A leg whose duration does not fit: one line of the ground planner, one error line, removed.
TEST_F(LegTimingTest, ALegThatCannotBeTimedEndsTheAircraftWithItsLines) {
    // In the first case the leg would take 3.6e9 ticks, too many for 32 bits. In the second the
    // mean speed is 0, so there is no finite duration.
    const UnplannableCase cases[] = {{"a mean of 0.0001 kt over 1 nm", 0.0001, 0.0001, 1852.0},
                                     {"+5 and -5 kt", 5.0, -5.0, 60.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        liveAircraft.clear();
        // The log still holds the lines of the previous case, so only what is added from here on
        // is counted.
        const std::size_t before = logBody().size();
        const std::int32_t now = tickCount.load();
        LiveAircraft& a = lf_liveAt(lf_sample(home, c.g0, now));
        a.samples.push_back(lf_sample(lf_move(home, 90.0, c.metres), c.g1, now + 3000));
        a.updateLiveAc();
        EXPECT_EQ(a.state, LiveState::removingfromsim);
        const std::string lines = logBody().substr(before);
        EXPECT_NE(lines.find("nextPosGround: "), std::string::npos) << lines;
        EXPECT_NE(lines.find("==> nextPosMain: "), std::string::npos) << lines;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
        EXPECT_TRUE(lf_finite(a.aiPos));
    }
}

// Describes three samples in a line: from, then two more at one and two times metres along the
// bearing. g0 is the speed of the first, g1 that of the other two.
struct BadInputCase {
    const char* name;
    LatLon from;
    double bearingDeg;
    double metres;
    double g0;
    double g1;
    bool ground;
};

// Samples from the traffic data: each leg is planned or the aircraft ends; never a non-finite
// position and never an aircraft left standing on a stream it does not consume.
TEST_F(LegTimingTest, BadSamplesNeverCrashFreezeOrPoisonThePosition) {
    // The starts lie so close to the edges that the first leg crosses them: 0.0005 degrees of
    // longitude at latitude 10 is about 55 m, and 89.9999 is about 11 m from the pole.
    const BadInputCase cases[] = {
        {"zero speeds on both sides", home, 90.0, 300.0, 0.0, 0.0, true},
        {"a near-zero mean", home, 90.0, 300.0, 0.0001, 0.0001, true},
        {"negative speeds", home, 90.0, 300.0, -5.0, -3.0, true},
        {"identical positions", home, 0.0, 0.0, 10.0, 10.0, true},
        {"east across the antimeridian", {10.0, 179.9995}, 90.0, 300.0, 10.0, 10.0, true},
        {"west across the antimeridian", {10.0, -179.9995}, 270.0, 300.0, 10.0, 10.0, true},
        {"over the pole", {89.9999, 0.0}, 0.0, 100.0, 10.0, 10.0, true},
        {"airborne across the antimeridian", {10.0, 179.99}, 90.0, 5000.0, 240.0, 240.0, false},
        {"airborne over the pole", {89.99, 30.0}, 0.0, 5000.0, 240.0, 240.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        liveAircraft.clear();
        const std::int32_t now = tickCount.load();
        const double alt = c.ground ? 0.0 : 5000.0;
        LiveAircraft& a = lf_liveAt(lf_sample(c.from, c.g0, now, alt), "B738", c.ground);
        a.samples.push_back(lf_sample(lf_move(c.from, c.bearingDeg, c.metres), c.g1, now + 1000, alt));
        a.samples.push_back(lf_sample(lf_move(c.from, c.bearingDeg, 2.0 * c.metres), c.g1, now + 2000, alt));
        // Read before the loop, because the updates use up samples and can add later ones.
        const std::int32_t lastDue = a.samples.back().ticks;
        // The stream spans 2000 ticks; 4000 rounds leave room for legs that are re-timed to a
        // later tick.
        for (int i = 0; i < 4000 && a.state == LiveState::active; ++i) {
            a.updateLiveAc();
            tickCount.fetch_add(1);
            ASSERT_TRUE(lf_finite(a.aiPos)) << "tick " << i;
            ASSERT_LE(std::fabs(a.aiPos.latitude), 90.0);
            ASSERT_LE(std::fabs(a.aiPos.longitude), 180.0);
        }
        // Ended, or past its stream and extended (holding or extrapolating).
        const bool ended = a.state == LiveState::removingfromsim;
        // A front sample due after lastDue is not enough, as re-timing can move a given sample
        // too, so extrapolation must be set as well. An aircraft stuck on its first leg would fail
        // here.
        const bool movedOn = !a.samples.empty() && a.samples.front().ticks > lastDue && a.extrapolation != 0;
        EXPECT_TRUE(ended || movedOn);
    }
}

}  // namespace
}  // namespace qdx::test
