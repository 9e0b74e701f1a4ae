// The numbers of the air step: the pitch that goes with a vertical rate, the descent rate with
// the QNH, the climb below 1000 ft, the bank towards a turn without bank data, the pitch change
// per tick, and samples beyond every table.
#include <cmath>
#include <limits>
#include <optional>

#include "air_fixture.h"

namespace qdx::test {
namespace {

// Checks the numbers that airStep() and its helpers work out for one leg: the altitude, pitch,
// bank and heading steps per tick. Most tests place an aircraft and its samples 30 nm west of the
// park airport, set agl by hand, call one function and compare the resulting step with the change
// wanted divided by the ticks of the leg, or with the limit that cuts it. Nose up and right bank
// are negative. The QNH and the park airport are globals that must be set before the call reads
// them.
class AirStepTest : public AirTest {};

// An aircraft flying east at the altitude, its next sample `legTicks` ahead at `nextAltitude`.
LiveAircraft& lf_level(const std::string& type, double altitude, double nextAltitude, std::int32_t legTicks,
                       double currentRate = 0.0, double nextRate = 0.0) {
    const std::int32_t t = tickCount.load();
    const LatLon start = lf_from(refPoint, 270.0, 30.0);
    // The first sample is due now and is the current one, so legTicks is the whole time to the
    // next. A plain altitude step is therefore (nextAltitude - altitude) / legTicks.
    LiveAircraft& a = lf_flyingAt(type, {lf_sampleAt(start, altitude, 200.0, t, 90.0, currentRate),
                                         lf_sampleAt(lf_from(start, 90.0, 1.0), nextAltitude, 200.0, t + legTicks, 90.0, nextRate)});
    a.aiPos.heading = 90.0 * degToRad;
    return a;
}

TEST_F(AirStepTest, ThePitchOfAVerticalRate) {
    struct Case {
        double rate, pitchDeg;
    };
    // -3 degrees, 2.2 degrees per 600 ft/min of climb (to 2400), half of it per 600 of descent (to -3000).
    const Case cases[] = {{0.0, -3.0},     {600.0, -5.2},  {2400.0, -11.8}, {9000.0, -11.8},
                          {-600.0, -1.9},  {-3000.0, 2.5}, {-9000.0, 2.5},  {300.0, -4.1}};
    // 2400 ft/min gives -3 - 4 x 2.2 = -11.8 degrees and -3000 gives -3 + 5 x 1.1 = 2.5. The 9000
    // rows repeat these values because the rate is cut there, and 300 shows that the pitch is
    // linear in between.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.rate);
        EXPECT_NEAR(gf_pitchForVerticalRate(k.rate), k.pitchDeg * degToRad, 1e-12);
    }
}

TEST_F(AirStepTest, ASpawnedAircraftTakesThePitchOfItsRate) {
    // The outer rates lie beyond -3000 and 2400, so the spawn has to apply the same limits as the
    // function.
    for (double rate : {-4000.0, -1200.0, 0.0, 900.0, 3000.0}) {
        SCOPED_TRACE(rate);
        liveAircraft.clear();
        const std::int32_t t = tickCount.load();
        LiveAircraft& a = lf_addLive(LiveSpec{}, {lf_sampleAt(refPoint, 5000.0, 200.0, t, 90.0, rate),
                                                  lf_sampleAt(lf_from(refPoint, 90.0, 1.0), 5000.0, 200.0, t + 1000, 90.0, rate)});
        a.liveryTitle = "B738";
        a.spawnLiveAc();
        EXPECT_NEAR(a.aiPos.pitch, gf_pitchForVerticalRate(rate), 1e-12);
    }
}

TEST_F(AirStepTest, TheDescentRateWithTheQnh) {
    struct Case {
        std::int32_t qnh;
        double agl;
        double rate;
    };
    // The first rows fit the mean of the two sample rates, -750, changed by 6 ft/min for each hPa
    // away from 1013.25: at 1020 that is -750 - 40.5 = -790.5, at 1000 it is -750 + 79.5 = -670.5.
    // At 980 it would be -550.5, which is too shallow, so -601 holds. At 100 ft the result is -600
    // in spite of the high QNH.
    const Case cases[] = {{1020, 2000.0, -790.5}, {1000, 2000.0, -670.5}, {980, 2000.0, -601.0}, {1020, 100.0, -600.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.qnh);
        liveAircraft.clear();
        engineQnh = k.qnh;
        LiveAircraft& a = lf_level("B738", 3000.0, 2900.0, 1000, -800.0, -700.0);
        a.agl = k.agl;
        EXPECT_NEAR(a.descentRate(), k.rate, 1e-9);
    }
}

TEST_F(AirStepTest, BelowOneThousandFeetALevelLegClimbsAtLeastPointTwoFeetPerTick) {
    struct Case {
        double agl, nextAltitude;
        double altStep;
    };
    // The samples ask for -0.1 ft a tick when going from 3000 to 2900 in 1000 ticks, and for 1.0
    // when going to 4000, which is cut to 0.6. Below 1000 ft the larger of this and 0.2 is flown,
    // so even a descending leg climbs there.
    const Case cases[] = {
        {800.0, 3000.0, 0.2},    // level
        {800.0, 2900.0, 0.2},    // descending: the Part's own floor
        {1100.0, 3000.0, 0.0},   // above 1000 ft: the samples
        {1100.0, 2900.0, -0.1},
        {1100.0, 4000.0, 0.6},   // no faster than the category climbs
        {800.0, 3300.0, 0.3},    // a climb faster than the floor
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.agl << " " << k.nextAltitude);
        liveAircraft.clear();
        LiveAircraft& a = lf_level("B738", 3000.0, k.nextAltitude, 1000);
        // agl is set apart from the altitude: it picks the rule, while the altitude gives the
        // samples' step.
        a.agl = k.agl;
        a.airStep();
        EXPECT_NEAR(a.altStep, k.altStep, 1e-12);
        EXPECT_EQ(a.phase, FlightPhase::flying);
    }
}

TEST_F(AirStepTest, TheTouchdownAheadFollowsTheQnhRules) {
    struct Case {
        std::int32_t qnh;
        bool parkAirport;
        double rate;  // NaN: towards the park airport's elevation
    };
    const double towardsPark = std::numeric_limits<double>::quiet_NaN();
    // The park airport matters only in the rows at 1013; at 1020 both rows expect the same rate.
    // -790.5 ft/min is -0.13175 ft a tick.
    const Case cases[] = {{1013, true, towardsPark}, {1013, false, -601.0}, {1020, true, -790.5}, {1020, false, -790.5}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.qnh << " " << k.parkAirport);
        liveAircraft.clear();
        linkSentFrame();
        engineQnh = k.qnh;
        if (!k.parkAirport) currentParkAirport.code.clear();
        LiveAircraft& a = lf_level("B738", 300.0, 0.0, 1000, -800.0, -700.0);
        a.agl = 180.0;
        a.airStep();
        // NaN does not compare equal to anything, itself included, so the marker has to be found
        // with isnan.
        if (std::isnan(k.rate)) {
            EXPECT_NEAR(a.altStep, (parkElevationFt - 300.0) / 1000.0, 1e-12);
        } else {
            EXPECT_NEAR(a.altStep, k.rate / 6000.0, 1e-12);
            EXPECT_NEAR(a.verticalRateFpm, k.rate, 1e-9);
        }
        // The leg to the ground also puts the gear down, so the first gear event carries 1.
        EXPECT_EQ(lf_eventData(SimClientEvent::GEAR_SET).front(), 1);
        // Put back for the next row, which may need the park airport that this one removed.
        currentParkAirport.code = "ZZZZ";
    }
}

TEST_F(AirStepTest, AHeavyTurningRightWithoutBankDataBanksByItsRate) {
    const std::int32_t t = tickCount.load();
    const LatLon start = lf_from(refPoint, 270.0, 30.0);
    const LatLon n1 = lf_from(start, 90.0, 2.0);
    // The leg after the next turns 0.5 rad to the right.
    const LatLon n2 = lf_from(n1, 90.0 + 0.5 * radToDeg, 2.0);
    LiveAircraft& a = lf_flyingAt("B744", {lf_sampleAt(start, 5000.0, 250.0, t), lf_sampleAt(n1, 5000.0, 250.0, t + 1000),
                                           lf_sampleAt(n2, 5000.0, 250.0, t + 2000)});
    a.aiPos.heading = 90.0 * degToRad;
    a.agl = 4900.0;
    a.airStep();
    // The heavy category's bank rate, 0.015 degrees a tick. A right turn banks negative, hence the
    // minus sign in the checks.
    const double rate = 0.015 * degToRad;
    EXPECT_NEAR(a.bankStep, -rate, 1e-15);
    // The turn is spread over the 1000 ticks to the next sample and is not held back by the bank.
    EXPECT_NEAR(a.headingStep, a.turnAhead() / 1000.0, 1e-12);
    // The step is added by hand, as the ticks of the leg would do; after 100 of them the bank is
    // 1.5 degrees to the right.
    for (int i = 1; i <= 100; ++i) {
        a.aiPos.bank += a.bankStep;
        ASSERT_NEAR(a.aiPos.bank, -rate * i, 1e-12);
    }
    // The bank aimed at is the category's largest.
    struct Case {
        std::string type;
        double turn;
        std::int32_t ticks;
        double bank;
        double step;
    };
    // The bank aimed at is the turn with its sign reversed, cut to the category's largest: 0.5 rad
    // is 28.6 degrees and becomes -20, while -0.1 rad stays 0.1. The step is the way still to go
    // divided by the ticks, then cut to the rate: 20 degrees in 1000 ticks would be 0.02 a tick,
    // so 0.015 is used.
    const Case cases[] = {
        {"B744", 0.5, 1000, 0.0, -0.015 * degToRad},           // towards -20 degrees, at the rate
        {"B744", 0.5, 3000, 0.0, -20.0 * degToRad / 3000.0},   // a long leg: slower than the rate
        {"B744", 0.5, 3000, -20.0 * degToRad, 0.0},            // there: no further
        {"B744", 0.5, 3000, -25.0 * degToRad, 5.0 * degToRad / 3000.0},
        {"B738", -0.1, 10000, 0.0, 0.1 / 10000.0},             // a small left turn, within the rate
        {"C172", 1.0, 100, 0.0, -0.035 * degToRad},
        {"F16", -2.0, 10, 0.0, 0.1 * degToRad},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.type << " " << k.turn);
        liveAircraft.clear();
        LiveAircraft& b = lf_flyingAt(k.type, {lf_sampleAt(start, 5000.0, 250.0, t)});
        b.aiPos.bank = k.bank;
        b.bankToward(k.turn, k.ticks);
        EXPECT_NEAR(b.bankStep, k.step, 1e-15);
    }
}

TEST_F(AirStepTest, ThePitchChangePerTickIsClampedToTheCategorysLimit) {
    struct Case {
        std::string type;
        double nextRate;
        std::int32_t legTicks;
        double step;
    };
    const double climbTarget = gf_pitchForVerticalRate(2400.0);
    // From level, 2400 ft/min asks for -11.8 degrees; over 25 ticks that is -0.472 a tick, far
    // above each limit. Over 100000 ticks it is about -0.00012, and no limit applies.
    const Case cases[] = {
        {"B738", 2400.0, 25, -0.0075 * degToRad},
        {"B744", 2400.0, 25, -0.005 * degToRad},
        {"F16", 2400.0, 25, -0.03 * degToRad},
        {"C172", -3000.0, 25, 0.01 * degToRad},
        {"B738", 2400.0, 100000, climbTarget / 100000.0},  // slow enough: the plain step
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.type << " " << k.legTicks);
        liveAircraft.clear();
        // Both samples carry the same rate, so the pitch aimed at does not depend on which of them
        // is read.
        LiveAircraft& a = lf_level(k.type, 5000.0, 5000.0, k.legTicks, k.nextRate, k.nextRate);
        a.agl = 4000.0;
        a.aiPos.pitch = 0.0;
        a.airStep();
        EXPECT_NEAR(a.pitchStep, k.step, 1e-15);
    }
}

TEST_F(AirStepTest, SamplesBeyondEveryTableKeepTheAttitudeWithinLimits) {
    struct Case {
        double rate;
        std::optional<double> bank;
        std::optional<double> heading;
        bool headingValid;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {250000.0, 10.0, 7.0, true},      // far beyond: climb, bank beyond pi, heading beyond pi
        {-250000.0, -10.0, -9.0, true},
        {900.0, std::nullopt, std::nullopt, false},
        {900.0, nan, nan, true},
        {nan, 0.2, 1.0, true},
    };
    for (const char* type : {"C172", "B744", "H160"}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << type << " " << k.rate);
            liveAircraft.clear();
            const std::int32_t t = tickCount.load();
            const LatLon start = lf_from(refPoint, 270.0, 30.0);
            PosSample n = lf_sampleAt(lf_from(start, 90.0, 1.0), 5000.0, 200.0, t + 500, 90.0, k.rate);
            n.bank = k.bank;
            n.heading = k.heading;
            n.headingValid = k.headingValid;
            // A third sample, a little to the north and 500 ticks later, gives the step a leg
            // after the next to look at.
            PosSample n2 = n;
            n2.lat += 0.01;
            n2.ticks += 500;
            LiveAircraft& a = lf_flyingAt(type, {lf_sampleAt(start, 5000.0, 200.0, t, 90.0, k.rate), n, n2});
            a.agl = 500.0;  // low enough that the sample's heading and bank are flown
            const AirLimits& limits = gf_airLimits(a.category);
            a.airStep();
            // One airStep() plans the whole leg, and its steps are added 500 times, as many as the
            // leg has ticks. A step that is too large shows up as an attitude outside the limits
            // before the end.
            for (int i = 0; i < 500; ++i) {  // the leg
                a.aiPos.bank += a.bankStep;
                a.aiPos.pitch += a.pitchStep;
                a.aiPos.heading += a.headingStep;
                a.aiPos.altitude += a.altStep;
                // A single NaN taken into a step would stay in the sum for good, and heading and
                // altitude have no range check of their own below.
                ASSERT_TRUE(lf_allFinite(a.aiPos)) << i;
                ASSERT_LE(std::fabs(a.aiPos.bank), limits.maxBank + 1e-12) << i;
                ASSERT_LE(a.aiPos.pitch, gf_pitchForVerticalRate(-3000.0) + 1e-12) << i;
                ASSERT_GE(a.aiPos.pitch, gf_pitchForVerticalRate(2400.0) - 1e-12) << i;
            }
        }
    }
}

}  // namespace
}  // namespace qdx::test
