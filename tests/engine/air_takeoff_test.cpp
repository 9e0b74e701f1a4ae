// The take-off: the roll's set-up, the speed test, the rotation one step a tick, the staged climb
// after lift-off, the end of the take-off phase, a touch-and-go, and no gear or spoilers for a
// rotorcraft.
#include <algorithm>
#include <cmath>

#include "air_fixture.h"

namespace qdx::test {
namespace {

// Takes an aircraft from the runway into the air: startTakeOffRoll() sets it up, groundStep()
// decides when to go, startTakeOff() begins the rotation, and climbOut(), called once per tick,
// carries it to the flying phase. phaseCountdown ties these together: it starts at 200, the
// aircraft lifts off at 0, and the negative values choose the share of the climb and the moment
// for the gear. The tests set agl by hand and compare the events sent to object 601, whose order
// counts, so those events are cleared between cases.
class AirTakeOffTest : public AirTest {};

// A Large aircraft on the runway, rolling east, set up for its take-off.
LiveAircraft& lf_onRunway(const std::string& type = "B738") {
    const std::int32_t t = tickCount.load();
    // The first sample is on the ground at 150 kt, 100 ticks ahead; the second is at 300 ft,
    // climbing 1500 ft/min. The last argument puts the aircraft on the ground.
    LiveAircraft& a = lf_flyingAt(type,
                                  {lf_sampleAt(refPoint, 0.0, 150.0, t + 100), lf_sampleAt(lf_from(refPoint, 90.0, 1.0), 300.0, 160.0, t + 2500, 90.0, 1500.0)},
                                  601, true);
    a.departing = true;
    a.groundPitch = 0.01;
    // The rotation starts from the pitch on the ground, 0.01, which is the value the expected step
    // below is counted from.
    a.aiPos.pitch = a.groundPitch;
    a.agl = 0.0;
    return a;
}

TEST_F(AirTakeOffTest, ALargeAircraftRotatesOneStepPerTick) {
    LiveAircraft& a = lf_onRunway();
    // Each of the two pitches may come out as one of two values, so the sums below use the
    // aircraft's own fields instead of fixed numbers.
    ASSERT_TRUE(lf_isOneOfTwo(a.rotationPitch, -6.0, 2.5));
    ASSERT_TRUE(lf_isOneOfTwo(a.climbPitch, -16.5, 5.0));
    a.startTakeOff();
    EXPECT_EQ(a.phase, FlightPhase::take_off);
    ASSERT_EQ(a.phaseCountdown, 200);
    const double step = (a.rotationPitch - 0.01) / 200.0;
    EXPECT_DOUBLE_EQ(a.pitchStep, step);
    const double altitude = a.aiPos.altitude;
    // The rotation runs while the countdown is at 1 or more: 199 ticks of one step each.
    for (int i = 1; i <= 199; ++i) {
        const double before = a.aiPos.pitch;
        a.climbOut();
        ASSERT_NEAR(a.aiPos.pitch - before, step, 1e-15) << "tick " << i;
        ASSERT_FALSE(a.onGround);
        ASSERT_EQ(a.aiPos.altitude, altitude);
    }
    // 199 steps out of 200 leave the pitch one step short of the rotation pitch, and that last
    // step is not made up later.
    EXPECT_NEAR(a.aiPos.pitch, a.rotationPitch - step, 1e-12);
    // Lift-off: the climb pitch comes by its own step, the altitude not yet.
    a.climbOut();
    EXPECT_EQ(a.phaseCountdown, 0);
    // The climb step is (climbPitch - rotationPitch) / 300, counted between the two planned
    // pitches and not from the pitch actually reached.
    EXPECT_NEAR(a.aiPos.pitch, a.rotationPitch - step + (a.climbPitch - a.rotationPitch) / 300.0, 1e-12);
    EXPECT_EQ(a.aiPos.altitude, altitude);
}

TEST_F(AirTakeOffTest, TheClimbAfterLiftOffComesInStagesAndTheGearAtTick300) {
    LiveAircraft& a = lf_onRunway();
    a.startTakeOff();
    a.phaseCountdown = 1;  // the next tick is the lift-off
    a.altStep = 0.6;
    // Below 800 ft the phase cannot end, so the countdown runs through every stage.
    a.agl = 500.0;
    linkSentFrame();
    struct Stage {
        int firstC, lastC;
        double share;
    };
    // The countdown goes on below zero, so each stage runs from the larger number to the smaller.
    // With 0.6 ft a tick the aircraft gains 0.06, then 0.12, 0.3 and 0.6 ft; the tick of the
    // lift-off itself gains nothing.
    const Stage stages[] = {{0, 0, 0.0}, {-1, -99, 0.1}, {-100, -199, 0.2}, {-200, -299, 0.5}, {-300, -350, 1.0}};
    for (const Stage& s : stages) {
        for (int c = s.firstC; c >= s.lastC; --c) {
            const double before = a.aiPos.altitude;
            // Counting before and after each tick pins the gear event to -300 exactly and shows
            // that it is not sent again.
            const auto gearBefore = lf_count(lf_sentTo(601), SimClientEvent::GEAR_SET);
            a.climbOut();
            ASSERT_EQ(a.phaseCountdown, c);
            ASSERT_NEAR(a.aiPos.altitude - before, 0.6 * s.share, 1e-12) << "c " << c;
            ASSERT_EQ(lf_count(lf_sentTo(601), SimClientEvent::GEAR_SET) - gearBefore, c == -300 ? 1 : 0) << "c " << c;
        }
    }
    EXPECT_EQ(lf_eventData(SimClientEvent::GEAR_SET), std::vector<std::int32_t>{0});
}

TEST_F(AirTakeOffTest, FlyingOnlyWithTheClimbPitchAndEightHundredFeet) {
    struct Case {
        double agl;
        bool flies;
    };
    // The two heights stand on either side of the limit, which is inclusive: 800 ft flies and 799
    // does not.
    for (const Case& k : {Case{799.0, false}, Case{800.0, true}}) {
        SCOPED_TRACE(k.agl);
        liveAircraft.clear();
        linkSentFrame();
        LiveAircraft& a = lf_onRunway();
        a.startTakeOff();
        a.altStep = 0.5;
        a.agl = k.agl;
        int liftOff = -1;
        int flyingAt = -1;
        bool pitchReachedBefore = false;
        // From 200 down to the floor of -1000 takes 1200 ticks, so 1500 are enough for the row
        // that does not reach the flying phase.
        for (int i = 0; i < 1500 && flyingAt < 0; ++i) {
            // A steeper climb is a smaller number, so "at or beyond the climb pitch" is written
            // with <=. It is read before and after the call because the call may change the pitch
            // and the phase together.
            const bool pitchReached = a.aiPos.pitch <= a.climbPitch;
            a.climbOut();
            if (a.phaseCountdown == 0) liftOff = i;
            if (a.phase == FlightPhase::flying) {
                flyingAt = i;
                pitchReachedBefore = pitchReached || a.aiPos.pitch <= a.climbPitch;
            }
        }
        ASSERT_GE(liftOff, 0);
        if (k.flies) {
            ASSERT_GE(flyingAt, 0);
            EXPECT_GT(flyingAt - liftOff, 300);
            EXPECT_TRUE(pitchReachedBefore);
            // On reaching the flying phase the countdown is set to 1 again, the pitch step to
            // zero, and the throttle is taken back from full to 11468.
            EXPECT_EQ(a.phaseCountdown, 1);
            EXPECT_EQ(a.pitchStep, 0.0);
            EXPECT_EQ(lf_eventData(SimClientEvent::THROTTLE_SET).back(), 11468);
        } else {
            EXPECT_EQ(flyingAt, -1);
            EXPECT_EQ(a.phase, FlightPhase::take_off);
            EXPECT_EQ(a.phaseCountdown, -1000);
            const double before = a.aiPos.altitude;
            a.climbOut();
            // The countdown stops at -1000 instead of falling further, and the climb goes on at
            // the full step.
            EXPECT_EQ(a.phaseCountdown, -1000);
            EXPECT_NEAR(a.aiPos.altitude - before, 0.5, 1e-12);
        }
    }
}

TEST_F(AirTakeOffTest, TheRollIsSetUpAndATowedAircraftLogsItsLine) {
    struct Case {
        bool towed;
        std::int32_t throttleIndex;
        std::string airline;
    };
    // A throttle event is expected just where the throttle is not idle already; an empty airline
    // changes nothing in the events.
    const Case cases[] = {{false, 5, "KLM"}, {true, 0, "KLM"}, {false, 2, ""}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.towed);
        liveAircraft.clear();
        linkSentFrame();
        LiveAircraft& a = lf_onRunway();
        a.departing = false;
        a.towed = k.towed;
        a.throttleIndex = k.throttleIndex;
        a.ident.airline = k.airline;
        // Flags left over from an earlier landing; the roll has to clear all three, or the
        // aircraft would still count as landing.
        a.onApproach = a.landedHere = a.approachAbandoned = true;
        // The log is not cleared between the rows, so the line is counted as a difference.
        const int linesBefore = logLinesWith("towed aircraft takes-off? " + a.logTag());
        a.startTakeOffRoll();
        EXPECT_EQ(logLinesWith("towed aircraft takes-off? " + a.logTag()) - linesBefore, k.towed ? 1 : 0);
        EXPECT_TRUE(a.departing);
        EXPECT_FALSE(a.onApproach || a.landedHere || a.approachAbandoned);
        EXPECT_EQ(a.lateTicks, 5000);
        EXPECT_EQ(a.earlyTicks, 3000);
        std::vector<SentEvent> expected;
        if (k.throttleIndex != 0) expected.push_back({SimClientEvent::THROTTLE_SET, 0});
        expected.push_back({SimClientEvent::SPOILERS_SET, 0});
        expected.push_back({SimClientEvent::FLAPS_SET, 3072});
        for (const SentEvent& e : lf_lightEvents(LightSet{1, 1, 1, 1, 1, 1, 0})) expected.push_back(e);
        EXPECT_EQ(lf_sentTo(601), expected);
    }
}

TEST_F(AirTakeOffTest, TheTakeOffSpeedOfEveryCategory) {
    struct Case {
        std::string type;
        double speed;
    };
    const Case cases[] = {{"C172", 90.0}, {"GLF6", 110.0}, {"B738", 140.0}, {"B744", 150.0}, {"F16", 220.0}, {"H160", 0.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        liveAircraft.clear();
        LiveAircraft& a = lf_onRunway(k.type);
        EXPECT_EQ(gf_takeOffSpeed(a.category), k.speed);
        // A third sample gives the test two later ones besides the current, which is needed to see
        // whether both must be fast enough.
        a.samples.push_back(a.samples.back());
        a.samples[1].groundSpeed = k.speed;
        a.samples[2].groundSpeed = k.speed + 5.0;
        a.samples[0].groundSpeed = 0.0;  // the current sample does not count
        EXPECT_TRUE(gf_takeOffSpeedReached(a));
        // One later sample 1 kt too slow is enough to say no, although the other has the speed.
        // max() keeps the rotorcraft's value at 0 rather than -1, and with a take-off speed of 0
        // it still passes.
        a.samples[2].groundSpeed = std::max(0.0, k.speed - 1.0);
        EXPECT_EQ(gf_takeOffSpeedReached(a), k.speed == 0.0);
        a.samples[1].groundSpeed = 0.0;
        a.samples[2].groundSpeed = 0.0;
        EXPECT_EQ(gf_takeOffSpeedReached(a), k.speed == 0.0);
        a.samples.resize(1);
        // With no later sample there is nothing to contradict the speed, and the answer is yes.
        EXPECT_TRUE(gf_takeOffSpeedReached(a));
    }
}

TEST_F(AirTakeOffTest, ATouchAndGoGoesToFullThrottleFlapsOneSpoilersIn) {
    struct Case {
        bool departing;
        std::vector<SentEvent> expected;
    };
    const Case cases[] = {
        // Airborne again in the rollout: the intake has already set the roll up.
        {true, {{SimClientEvent::THROTTLE_SET, 16383}, {SimClientEvent::SPOILERS_SET, 0}, {SimClientEvent::FLAPS_SET, 3072}}},
        // Not yet: the roll's set-up first (its flaps 1 leave nothing for the touch-and-go).
        {false, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.departing);
        liveAircraft.clear();
        linkSentFrame();
        LiveAircraft& a = lf_onRunway();
        a.ident.airline = "";
        a.departing = k.departing;
        a.rollout = true;
        a.onApproach = true;
        a.landedHere = true;
        // Neither idle nor full, and flaps at 3, so that both the roll's set-up and the
        // touch-and-go have something to change.
        a.throttleIndex = 1;
        a.flapsIndex = 3;
        a.startTakeOff();
        EXPECT_FALSE(a.rollout || a.onApproach || a.landedHere);
        EXPECT_TRUE(a.departing);
        std::vector<SentEvent> expected = k.expected;
        if (!k.departing) {
            // The set-up first takes the throttle from index 1 to idle, then the touch-and-go
            // sends full. Spoilers 0 is sent twice, so unlike the flaps it is not left out when it
            // is already in place.
            expected = {{SimClientEvent::THROTTLE_SET, 0}, {SimClientEvent::SPOILERS_SET, 0}, {SimClientEvent::FLAPS_SET, 3072}};
            for (const SentEvent& e : lf_lightEvents(LightSet{1, 1, 1, 1, 1, 1, 0})) expected.push_back(e);
            expected.push_back({SimClientEvent::THROTTLE_SET, 16383});
            expected.push_back({SimClientEvent::SPOILERS_SET, 0});
        }
        EXPECT_EQ(lf_sentTo(601), expected);
        EXPECT_EQ(a.throttleIndex, 4);
        EXPECT_EQ(a.flapsIndex, 1);
    }
}

TEST_F(AirTakeOffTest, ARotorcraftNeverGetsGearOrSpoilers) {
    struct Case {
        std::string type;
        bool gearAndSpoilers;
    };
    for (const Case& k : {Case{"H160", false}, Case{"B738", true}}) {
        SCOPED_TRACE(k.type);
        liveAircraft.clear();
        linkSentFrame();
        LiveAircraft& a = lf_onRunway(k.type);
        a.departing = false;
        a.rollout = true;  // a touch-and-go sends the most
        a.startTakeOff();
        a.altStep = 0.5;
        a.agl = 900.0;
        // At 900 ft the phase can end, which takes the 200 ticks of rotation and a little over 300
        // of climb; 800 ticks leave room for both.
        for (int i = 0; i < 800 && a.phase == FlightPhase::take_off; ++i) a.climbOut();
        EXPECT_EQ(a.phase, FlightPhase::flying);
        // The approach, the go-around and the landing send the rest.
        a.samples.front().verticalRate = -500.0;
        a.agl = 300.0;
        // Called twice with agl at 300: once sinking for the approach, and once climbing at 900
        // ft/min for the go-around.
        a.approachConfig();
        a.samples.front().verticalRate = 900.0;
        a.approachConfig();
        a.touchdown();
        // One radian is about 57 degrees off the runway, far enough for rolloutStep() to take it
        // as turned off and bring the spoilers in.
        a.aiPos.heading = a.runwayHeading + 1.0;
        (void)a.rolloutStep();
        const auto sent = lf_sentTo(601);
        const int gear = lf_count(sent, SimClientEvent::GEAR_SET);
        const int spoilers = lf_count(sent, SimClientEvent::SPOILERS_SET);
        if (k.gearAndSpoilers) {
            // The gear goes up after the take-off, down for the approach and up in the go-around.
            // The spoilers are sent by the roll's set-up, the touch-and-go, the touchdown and the
            // turn-off.
            EXPECT_GE(gear, 3);
            EXPECT_GE(spoilers, 4);
        } else {
            EXPECT_EQ(gear, 0);
            EXPECT_EQ(spoilers, 0);
            // The throttle of the rotorcraft is still at index 4 after all this, where the
            // touch-and-go put it.
            EXPECT_EQ(a.throttleIndex, 4);
        }
    }
}

TEST_F(AirTakeOffTest, ARollWhoseSamplesAllClimbStartsBelowTheTakeOffSpeed) {
    struct Case {
        double laterRate;
        bool allAirborne;
        double speed;
        bool takesOff;
    };
    // The later samples are 10 and 20 kt faster than the current one. In the last row they have 50
    // and 60 kt, so it is the current 40 that holds the aircraft back.
    const Case cases[] = {
        {500.0, true, 100.0, true},    // all climb faster than 256 ft/min: off below 140 kt
        {500.0, false, 100.0, true},
        {200.0, true, 100.0, false},   // a slow climb waits for the take-off speed
        {200.0, true, 145.0, true},
        {200.0, false, 145.0, false},  // and for every later sample in the air
        {500.0, true, 40.0, false},    // never below 43 kt
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.laterRate << " " << k.allAirborne << " " << k.speed);
        liveAircraft.clear();
        LiveAircraft& a = lf_onRunway();
        const std::int32_t t = tickCount.load();
        a.samples.clear();
        a.samples.push_back(lf_sampleAt(refPoint, 0.0, k.speed, t));
        a.samples.push_back(lf_sampleAt(lf_from(refPoint, 90.0, 0.5), 200.0, k.speed + 10.0, t + 1000, 90.0, k.laterRate));
        // At altitude 0 the sample counts as on the ground but keeps its rate. That is why the
        // fast climb in the second row still takes off, while the slow one at 145 kt does not.
        a.samples.push_back(lf_sampleAt(lf_from(refPoint, 90.0, 1.0), k.allAirborne ? 500.0 : 0.0, k.speed + 20.0, t + 2000, 90.0, k.laterRate));
        a.groundStep();
        EXPECT_EQ(a.phase == FlightPhase::take_off, k.takesOff);
    }
}

}  // namespace
}  // namespace qdx::test
