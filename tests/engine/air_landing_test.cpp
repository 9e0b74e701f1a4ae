// The flare stages, the touchdown's attitude and events, the derotation, the rollout's two
// cases and the judgement of new samples while landing.
#include <cmath>

#include "air_fixture.h"

namespace qdx::test {
namespace {

// Puts an aircraft on short final and drives its landing calls directly: flare(), touchdown(),
// moveOneTick(), rolloutStep() and checkNewPosDuringLanding(), with one test going through the
// queued ground report instead. Each test sets the fields that an earlier stage of the landing
// would have left, makes the call, and reads back the steps, the flags and the events sent. The
// aircraft list, the sent events, the tick count, the park airport and flareInProgress are shared
// globals, so loops that build a new aircraft per case first clear what the previous case left.
class AirLandingTest : public AirTest {};

// Four degrees nose up in radians, 4 x pi / 180. Nose up is negative in this code, so this is a
// lower bound on the pitch.
constexpr double lf_mostFlarePitch = -0.06981317007977318;

// A Large aircraft on short final over the park airport, `agl` above it, with cgHeight 10.
LiveAircraft& lf_final(double agl, const std::string& type = "B738") {
    const std::int32_t t = tickCount.load();
    const LatLon at = lf_from(refPoint, 270.0, 0.5);
    // The first sample lies 20 ft below the aircraft and 500 ticks ahead, sinking at 700 ft/min;
    // the second, 1000 ticks later, has altitude 0, which these tests use for a point on the
    // ground. flare() overwrites the vertical rate of the first.
    LiveAircraft& a = lf_flyingAt(type, {lf_sampleAt(lf_from(at, 90.0, 0.2), parkElevationFt + agl - 20.0, 140.0, t + 500, 90.0, -700.0),
                                         lf_sampleAt(lf_from(at, 90.0, 0.6), 0.0, 130.0, t + 1500, 90.0, 0.0)});
    a.aiPos.heading = 90.0 * degToRad;
    a.aiPos.altitude = parkElevationFt + agl;
    a.aiPos.pitch = -0.03;
    a.agl = agl;
    a.cgHeight = 10.0;
    a.groundPitch = 0.01;
    a.onApproach = true;
    a.throttleIndex = 1;
    return a;
}

TEST_F(AirLandingTest, TheFourFlareStages) {
    LiveAircraft& a = lf_final(60.0);
    struct Step {
        double agl;
        std::int32_t stage;
        double altStep;
        double rate;  // of the current sample
    };
    // Each limit is tried at its own height and half a foot above it, which shows that 40, 30, 20
    // and 13 ft already belong to the next stage. A minute has 6000 ticks, so -0.075 ft a tick is
    // -450 ft/min; the first stage alone writes -601 where its -0.1 gives -600.
    const Step steps[] = {
        {60.0, 0, 0.0, -700.0},  {40.5, 0, 0.0, -700.0},  {40.0, 1, -0.1, -601.0},  {30.5, 1, -0.1, -601.0},
        {30.0, 2, -0.075, -450.0}, {20.5, 2, -0.075, -450.0}, {20.0, 3, -0.05, -300.0}, {13.5, 3, -0.05, -300.0},
        {13.0, 4, -0.025, -150.0}, {5.0, 4, -0.025, -150.0},
    };
    a.altStep = 0.0;
    // One aircraft runs through the rows from top to bottom, so the stage reached in one row is
    // the starting state of the next.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.agl);
        a.agl = s.agl;
        // The altitude moves along with agl because the flare height is measured from the altitude
        // while a park airport is set.
        a.aiPos.altitude = parkElevationFt + s.agl;
        const auto throttleBefore = lf_eventData(SimClientEvent::THROTTLE_SET).size();
        a.flare();
        EXPECT_EQ(a.flareStage, s.stage);
        EXPECT_EQ(a.altStep, s.altStep);
        EXPECT_EQ(a.samples.front().verticalRate, s.rate);
        // The throttle goes to idle as the third stage begins, once.
        const bool thirdBegins = s.stage == 3 && s.agl == 20.0;
        EXPECT_EQ(lf_eventData(SimClientEvent::THROTTLE_SET).size() - throttleBefore, thirdBegins ? 1u : 0u);
        if (s.stage >= 1) EXPECT_TRUE(flareInProgress.load());
        // The elevation stored as the reference in the first stage is dropped again from the
        // second stage on.
        if (s.stage >= 2) EXPECT_FALSE(a.flareReference.has_value());
    }
    EXPECT_EQ(lf_eventData(SimClientEvent::THROTTLE_SET), std::vector<std::int32_t>{0});
}

TEST_F(AirLandingTest, TheFlareHeightIsTakenAboveTheParkAirport) {
    // The report says 80 ft, but the aircraft is 38 ft above the park airport: the flare begins.
    LiveAircraft& a = lf_final(80.0);
    a.aiPos.altitude = parkElevationFt + 38.0;
    a.flare();
    EXPECT_EQ(a.flareStage, 1);
    EXPECT_DOUBLE_EQ(a.flareHeight, 38.0);
    EXPECT_EQ(*a.flareReference, parkElevationFt);
    // Without a park airport the report alone counts.
    liveAircraft.clear();
    // An empty code is enough to mean that there is no park airport; its elevation may stay set.
    currentParkAirport.code.clear();
    LiveAircraft& b = lf_final(80.0);
    b.aiPos.altitude = parkElevationFt + 38.0;
    b.flare();
    EXPECT_EQ(b.flareStage, 0);
    EXPECT_DOUBLE_EQ(b.flareHeight, 80.0);
}

TEST_F(AirLandingTest, ThePitchInTheFlareNeverGoesBeyondFourDegreesNoseUp) {
    LiveAircraft& a = lf_final(40.0);
    a.flare();
    ASSERT_EQ(a.flareStage, 1);
    // From -0.03 to the limit is about -0.0398 rad, spread evenly over flareTicks; the negative
    // sign raises the nose.
    EXPECT_DOUBLE_EQ(a.pitchStep, (lf_mostFlarePitch - -0.03) / a.flareTicks);
    a.pitchStep = -0.01;  // far more than the flare asks
    // At -0.01 a tick the pitch would pass the limit on the fourth tick (-0.07) and be near -5 rad
    // after 500, so the limit has to hold tick by tick and not just in the planned step.
    for (int i = 0; i < 500; ++i) {
        a.moveOneTick();
        ASSERT_GE(a.aiPos.pitch, lf_mostFlarePitch) << i;
    }
    EXPECT_EQ(a.aiPos.pitch, lf_mostFlarePitch);
}

TEST_F(AirLandingTest, TouchdownSetsTheRolloutAndSettlesPitchAndBank) {
    struct Case {
        std::string type;
        bool spoilers;
    };
    for (const Case& k : {Case{"B738", true}, Case{"C172", true}, Case{"H160", false}}) {
        SCOPED_TRACE(k.type);
        liveAircraft.clear();
        // The queue and the sent events outlive the aircraft, and the checks below compare them
        // whole, so both must start empty for each case.
        airframeCheckQueue.clear();
        linkSentFrame();
        LiveAircraft& a = lf_final(10.0, k.type);
        a.flareStage = 4;
        a.aiPos.pitch = -0.06;
        a.aiPos.bank = 0.02;
        // Three degrees off the samples' 90, to show that the runway heading comes from the
        // aircraft's own heading.
        a.aiPos.heading = 93.0 * degToRad;
        // Set by hand because flare() does not run here; touchdown() then has a flag to clear.
        flareInProgress = true;
        a.touchdown();
        EXPECT_TRUE(a.derotating && a.rollout && a.landedHere);
        EXPECT_FALSE(a.onApproach);
        EXPECT_FALSE(flareInProgress.load());
        EXPECT_DOUBLE_EQ(a.runwayHeading, 93.0 * degToRad);
        // The pitch goes from -0.06 to the ground pitch 0.01: 0.07 rad over touchdownTicks,
        // positive because the nose comes down. The bank returns to level in the same number of
        // ticks.
        EXPECT_DOUBLE_EQ(a.pitchStep, (0.01 - -0.06) / a.touchdownTicks);
        EXPECT_DOUBLE_EQ(a.bankStep, -0.02 / a.touchdownTicks);
        EXPECT_EQ(airframeCheckQueue, std::deque<std::uint32_t>{a.hexId});
        EXPECT_EQ(lf_eventData(SimClientEvent::SPOILERS_SET),
                  k.spoilers ? std::vector<std::int32_t>{16383} : std::vector<std::int32_t>{});
    }
}

TEST_F(AirLandingTest, TheGroundReportOfAFlaringAircraftIsItsTouchdown) {
    LiveAircraft& a = lf_final(11.0);
    a.flareStage = 4;
    a.aiPos.pitch = -0.06;
    // The report finds the aircraft by its object number 601. Nothing here calls touchdown()
    // directly, so the rollout flags below prove that the event handler does.
    queueEvent(SimEventKind::groundReport, 601, 1, parkElevationFt, 10.0);
    gf_handleSimEvents();
    EXPECT_TRUE(a.onGround);
    EXPECT_TRUE(a.rollout);
    EXPECT_TRUE(a.derotating);
    EXPECT_EQ(lf_eventData(SimClientEvent::SPOILERS_SET), std::vector<std::int32_t>{16383});
}

TEST_F(AirLandingTest, TheDerotationStopsExactlyAtTheGroundPitch) {
    LiveAircraft& a = lf_final(10.0);
    a.flareStage = 4;
    a.aiPos.pitch = -0.06;
    a.aiPos.bank = 0.01;
    a.touchdown();
    a.onGround = true;
    int ticks = 0;
    // The bound of 2000 turns a derotation that does not end into a failed check instead of an
    // endless loop.
    for (; a.derotating && ticks < 2000; ++ticks) {
        const double before = a.aiPos.pitch;
        a.moveOneTick();
        ASSERT_GT(a.aiPos.pitch, before);
        ASSERT_LE(a.aiPos.pitch, a.groundPitch);
    }
    EXPECT_FALSE(a.derotating);
    EXPECT_EQ(a.aiPos.pitch, a.groundPitch);
    EXPECT_EQ(a.aiPos.bank, 0.0);
    EXPECT_EQ(a.flareStage, 0);
    EXPECT_EQ(a.pitchStep, 0.0);
    // Equal steps of span / touchdownTicks take touchdownTicks ticks; rounding in the running sum
    // can make it one more or one less.
    EXPECT_NEAR(ticks, a.touchdownTicks, 1);
}

TEST_F(AirLandingTest, TheRolloutOnTheRunwayAndTheTurnOff) {
    struct Case {
        double runwayDeg, headingDeg, speed;
        bool turnedOff;
        bool slow;  // spoilers in and flaps 1 on the runway
    };
    // The rows bracket two limits: 14 degrees off the runway still counts as on it and 16 as
    // turned off, and 90 kt is slow while 95 is not. From 359 to 3 the plain difference is 356
    // degrees, which would look like a turn-off.
    const Case cases[] = {
        {359.0, 3.0, 80.0, false, true},    // 4 degrees apart the shorter way
        {90.0, 104.0, 90.0, false, true},
        {90.0, 100.0, 95.0, false, false},  // still fast: nothing yet
        {3.0, 340.0, 30.0, true, false},    // 23 degrees off: turned off
        {90.0, 106.0, 20.0, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.runwayDeg << " " << k.headingDeg);
        liveAircraft.clear();
        linkSentFrame();
        LiveAircraft& a = lf_final(0.0);
        a.onGround = true;
        a.rollout = true;
        a.runwayHeading = k.runwayDeg * degToRad;
        a.aiPos.heading = k.headingDeg * degToRad;
        a.samples.front().groundSpeed = k.speed;
        // Flaps and throttle start away from the values they may be sent to, so that a change
        // shows up as an event.
        a.flapsIndex = 3;
        a.throttleIndex = 2;
        const std::int32_t keep = a.rolloutStep();
        EXPECT_EQ(keep, a.throttleIndex);
        std::vector<SentEvent> expected;
        if (k.turnedOff) {
            expected = {{SimClientEvent::FLAPS_SET, 0}, {SimClientEvent::THROTTLE_SET, 0}, {SimClientEvent::SPOILERS_SET, 0}};
            for (const SentEvent& e : lf_lightEvents(LightSet{1, 1, 0, 1, 0, 1, 1})) expected.push_back(e);
            EXPECT_FALSE(a.rollout);
            EXPECT_EQ(a.runwayHeading, 0.0);
        } else {
            if (k.slow) expected = {{SimClientEvent::SPOILERS_SET, 0}, {SimClientEvent::FLAPS_SET, 3072}};
            EXPECT_TRUE(a.rollout);
        }
        // Comparing the whole list checks the order too, and that the row which is neither slow
        // nor turned off sends nothing.
        EXPECT_EQ(lf_sentTo(601), expected);
    }
}

TEST_F(AirLandingTest, NewSamplesWhileLanding) {
    enum class Expect { dropped, accepted, reset };
    struct Case {
        const char* what;
        bool onApproach;
        int streamSize;
        double offDeg;       // bearing of the new sample off the heading, from the last sample
        std::int32_t extrapolation;
        double newSpeed, lastSpeed;
        Expect expect;
        double speedAfter;
        std::size_t sizeAfter;
    };
    // A sample that lies behind removes old samples from the end until one has it ahead. At 120
    // degrees off, 0.3 nm from the last of three, it lies 0.25 nm along the stream: behind the
    // sample at 0.4, but 79 degrees off from the one at 0.2, so two stay. At 170 degrees it lies
    // at 0.10, and only the first is left.
    const Case cases[] = {
        {"approach, ahead", true, 1, 80.0, 0, 140.0, 140.0, Expect::accepted, 140.0, 1},
        {"approach, 90 behind", true, 1, 90.0, 0, 140.0, 140.0, Expect::dropped, 140.0, 1},
        {"rollout, 149 off", false, 1, 149.0, 0, 30.0, 30.0, Expect::accepted, 30.0, 1},
        {"rollout, 150 behind", false, 1, 150.0, 0, 30.0, 30.0, Expect::reset, 30.0, 1},
        {"rollout, 150 behind, extrapolating", false, 1, 150.0, 3, 30.0, 30.0, Expect::dropped, 30.0, 1},
        {"faster above 40 kt", false, 1, 0.0, 0, 120.0, 100.0, Expect::accepted, 100.0, 1},
        {"faster at 40 kt or less", false, 1, 0.0, 0, 38.0, 30.0, Expect::accepted, 38.0, 1},
        {"slower", false, 1, 0.0, 0, 60.0, 100.0, Expect::accepted, 60.0, 1},
        {"behind the last of three", true, 3, 120.0, 0, 140.0, 140.0, Expect::accepted, 140.0, 2},
        {"behind the last two of three", true, 3, 170.0, 0, 140.0, 140.0, Expect::accepted, 140.0, 1},
        {"ahead of the last of three", true, 3, 10.0, 0, 140.0, 140.0, Expect::accepted, 140.0, 3},
        {"extrapolating, ahead", true, 2, 10.0, 2, 140.0, 140.0, Expect::accepted, 140.0, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        liveAircraft.clear();
        const std::int32_t t = tickCount.load();
        LiveAircraft& a = lf_final(300.0);
        a.onApproach = k.onApproach;
        a.rollout = !k.onApproach;
        a.extrapolation = k.extrapolation;
        a.samples.clear();
        // The stream runs east along the heading, 0.2 nm apart.
        for (int i = 0; i < k.streamSize; ++i) {
            a.samples.push_back(lf_sampleAt(lf_from(refPoint, 90.0, 0.2 * i), 300.0, k.lastSpeed, t + 100 * (i + 1)));
        }
        a.aiPos.latitude = lf_from(refPoint, 270.0, 0.1).lat;
        a.aiPos.longitude = lf_from(refPoint, 270.0, 0.1).lon;
        // The call may lower the speed of s in place, which is why it is a variable. It does not
        // add s to the stream, so sizeAfter counts just the old samples that remain.
        PosSample s = lf_sampleAt(lf_from(LatLon{a.samples.back().lat, a.samples.back().lon}, 90.0 + k.offDeg, 0.3),
                                  300.0, k.newSpeed, t + 1000);
        const bool accepted = a.checkNewPosDuringLanding(s);
        EXPECT_EQ(accepted, k.expect != Expect::dropped);
        EXPECT_EQ(a.samples.size(), k.sizeAfter);
        // On a reset the old samples give way to one at the aircraft's own position, due on the
        // next tick, so the way to the new sample starts where the aircraft is.
        if (k.expect == Expect::reset) {
            EXPECT_DOUBLE_EQ(a.samples.front().lat, a.aiPos.latitude);
            EXPECT_DOUBLE_EQ(a.samples.front().lon, a.aiPos.longitude);
            EXPECT_EQ(a.samples.front().ticks, t + 1);
        }
        if (accepted) {
            EXPECT_EQ(s.groundSpeed, k.speedAfter);
            EXPECT_EQ(a.extrapolation, 0);
            if (k.extrapolation > 0) EXPECT_EQ(a.lateTicks, 3000);
        } else {
            EXPECT_EQ(a.extrapolation, k.extrapolation);
        }
    }
}

TEST_F(AirLandingTest, ASampleOnTheLastOrAnEmptyStreamIsDropped) {
    LiveAircraft& a = lf_final(300.0);
    PosSample same = a.samples.back();
    // A later time alone does not make a new sample: the position is still that of the last one.
    same.ticks += 100;
    EXPECT_FALSE(a.checkNewPosDuringLanding(same));
    a.samples.clear();
    PosSample s = lf_sampleAt(refPoint, 300.0, 140.0, tickCount.load() + 100);
    EXPECT_FALSE(a.checkNewPosDuringLanding(s));
    EXPECT_EQ(logLinesWith("checkNewPosDuringLanding empty sz?"), 1);
}

}  // namespace
}  // namespace qdx::test
