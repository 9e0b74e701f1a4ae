// The approach near the park airport: where and how low it begins, what it sets, the one
// go-around, and the flare flag that a go-around in the flare or a removal ends.
#include "air_fixture.h"

namespace qdx::test {
namespace {

// Checks how approachConfig and the per-tick steps start, abandon and restart an approach.
// Aircraft are placed west of the park airport by lf_inbound, then driven through airStep,
// approachConfig or the whole tick, and judged by their fields and by the client events queued for
// object 601. The fixture's lists, the event queue and the flare flag are shared, so a loop over
// cases empties what it uses before each one. In the flare test the order is tick, change, tick,
// because the flag is read only after a tick has worked it out again.
class AirApproachTest : public AirTest {};

// An aircraft `nm` west of the park airport flying east at `agl` above it, descending at `rate`.
LiveAircraft& lf_inbound(const std::string& type, double nm, double agl, double rate) {
    const std::int32_t t = tickCount.load();
    const LatLon at = lf_from(refPoint, 270.0, nm);
    const double altitude = parkElevationFt + agl;
    // The second sample lies 0.3 nm further east, which takes 6.75 s at 160 kt, so 700 ticks of 10
    // ms keep place and time in step. With agl 625 the altitudes are 745 ft and 645 ft.
    LiveAircraft& a = lf_flyingAt(type, {lf_sampleAt(at, altitude, 160.0, t, 90.0, rate),
                                         lf_sampleAt(lf_from(at, 90.0, 0.3), altitude - 100.0, 160.0, t + 700, 90.0, rate)});
    a.aiPos.heading = 90.0 * degToRad;
    a.agl = agl;
    // Stand data, set to values other than zero so that a test can tell whether the start of an
    // approach cleared them or left them alone.
    a.standNumber = 7;
    a.position = refPoint;
    a.heading = 1.0;
    a.standIsCargo = true;
    a.throttleIndex = 3;
    a.flapsIndex = 0;
    return a;
}

TEST_F(AirApproachTest, TheApproachBeginsNearAndLowOnly) {
    struct Case {
        std::string type;
        double nm, agl, rate;
        bool begins;
    };
    // The rows come in pairs on both sides of a limit: 625 and 630 ft for the C172, 2050 and 2060
    // ft for the B738, 9.9 and 10.1 nm, and -250 and -249 ft/min. The F16 stays out although a
    // B744 at the same distance and rate begins from higher up.
    const Case cases[] = {
        {"C172", 9.9, 625.0, -300.0, true},   {"C172", 9.9, 630.0, -300.0, false},
        {"B738", 9.9, 2050.0, -300.0, true},  {"B738", 9.9, 2060.0, -300.0, false},
        {"B738", 10.1, 1500.0, -300.0, false}, {"B738", 9.9, 1500.0, -250.0, true},
        {"B738", 9.9, 1500.0, -249.0, false},  {"B744", 3.0, 1800.0, -700.0, true},
        {"GLF6", 3.0, 2000.0, -700.0, true},   {"F16", 3.0, 1000.0, -700.0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.type << " " << k.nm << " " << k.agl << " " << k.rate);
        liveAircraft.clear();
        airframeCheckQueue.clear();
        // Starts the case with no queued events, so those of the case before are not counted.
        linkSentFrame();
        LiveAircraft& a = lf_inbound(k.type, k.nm, k.agl, k.rate);
        a.airStep();
        EXPECT_EQ(a.onApproach, k.begins);
        const auto sent = lf_sentTo(601);
        if (k.begins) {
            EXPECT_EQ(lf_eventData(SimClientEvent::FLAPS_SET), std::vector<std::int32_t>{16383});
            EXPECT_EQ(lf_eventData(SimClientEvent::GEAR_SET), std::vector<std::int32_t>{1});
            EXPECT_EQ(lf_eventData(SimClientEvent::THROTTLE_SET), std::vector<std::int32_t>{4914});
            EXPECT_EQ(a.standNumber, 0u);
            EXPECT_EQ(a.position.lat, 0.0);
            EXPECT_EQ(a.position.lon, 0.0);
            EXPECT_EQ(a.heading, 0.0);
            EXPECT_FALSE(a.standIsCargo);
            EXPECT_EQ(a.lateTicks, 3000);
            EXPECT_EQ(a.earlyTicks, 3000);
            EXPECT_EQ(airframeCheckQueue, std::deque<std::uint32_t>{a.hexId});
        } else {
            // Other events may be queued without an approach, so only the three that an approach
            // sends are ruled out, not an empty list.
            for (const SentEvent& e : sent) {
                EXPECT_FALSE(e == (SentEvent{SimClientEvent::FLAPS_SET, 16383}));
                EXPECT_FALSE(e == (SentEvent{SimClientEvent::GEAR_SET, 1}));
                EXPECT_FALSE(e == (SentEvent{SimClientEvent::THROTTLE_SET, 4914}));
            }
            EXPECT_EQ(a.standNumber, 7u);
            EXPECT_TRUE(airframeCheckQueue.empty());
        }
    }
}

TEST_F(AirApproachTest, ADepartingAircraftKeepsTheWideRetimingOnItsApproach) {
    LiveAircraft& a = lf_inbound("B738", 5.0, 1500.0, -800.0);
    a.departing = true;
    a.approachConfig();
    EXPECT_TRUE(a.onApproach);
    // 5000 ticks where an aircraft that is not departing gets 3000.
    EXPECT_EQ(a.lateTicks, 5000);
    EXPECT_EQ(a.phaseCountdown, 1);
}

TEST_F(AirApproachTest, AClimbOnApproachGoesAroundOnceUntilANewApproach) {
    LiveAircraft& a = lf_inbound("B738", 5.0, 1500.0, -800.0);
    // Empties the queue first, so the returned events are those of this one approachConfig call.
    auto climb = [&](double rate) {
        linkSentFrame();
        a.samples.front().verticalRate = rate;
        a.approachConfig();
        return lf_sentTo(601);
    };
    const std::vector<SentEvent> goAround{{SimClientEvent::CABIN_LIGHTS_SET, 0},
                                          {SimClientEvent::THROTTLE_SET, 16383},
                                          {SimClientEvent::GEAR_SET, 0},
                                          {SimClientEvent::FLAPS_SET, 0}};
    // The cabin lights event goes out on each of these calls, so a call that changes nothing still
    // leaves this one entry.
    const std::vector<SentEvent> nothing{{SimClientEvent::CABIN_LIGHTS_SET, 0}};

    (void)climb(-800.0);
    ASSERT_TRUE(a.onApproach);
    // A flare stage is set by hand to show that the go-around puts it back to 0.
    a.flareStage = 2;
    EXPECT_EQ(climb(700.0), goAround);
    EXPECT_TRUE(a.approachAbandoned);
    EXPECT_FALSE(a.onApproach);
    EXPECT_EQ(a.flareStage, 0);
    EXPECT_EQ(climb(900.0), nothing);  // a second climb: nothing more
    EXPECT_EQ(climb(500.0), nothing);  // not a climb for a go-around
    // A new approach, and with it a new go-around.
    const auto again = climb(-600.0);
    // Descending again at 600 ft/min clears approachAbandoned, which is what lets the climb at 601
    // ft/min below send the whole go-around a second time.
    EXPECT_TRUE(a.onApproach);
    EXPECT_FALSE(a.approachAbandoned);
    EXPECT_EQ(lf_count(again, SimClientEvent::FLAPS_SET), 1);
    EXPECT_EQ(climb(601.0), goAround);
}

TEST_F(AirApproachTest, LeavingTheAreaOnApproachAbandonsIt) {
    LiveAircraft& a = lf_inbound("B738", 5.0, 1500.0, -800.0);
    a.approachConfig();
    ASSERT_TRUE(a.onApproach);
    // Moves the aircraft from 5 nm to 10.5 nm out, past the distance at which an approach can
    // begin. The rate stays negative, so no climb is involved in ending the approach.
    a.aiPos.longitude = lf_from(refPoint, 270.0, 10.5).lon;
    a.samples.front().verticalRate = -100.0;
    a.approachConfig();
    EXPECT_FALSE(a.onApproach);
    EXPECT_TRUE(a.approachAbandoned);
}

TEST_F(AirApproachTest, TheFlareFlagIsTakenFromTheAircraftEveryTick) {
    struct Case {
        const char* what;
        int flaring;        // aircraft in a flare stage
        bool goAround;      // the flaring one climbs away
        bool removed;       // the flaring one is being removed
        bool otherLanded;   // a second one has touched down (rollout, stage still set)
        bool flag;
    };
    const Case cases[] = {
        {"one flaring", 1, false, false, false, true},
        {"go-around in the flare", 1, true, false, false, false},
        {"removed while flaring", 1, false, true, false, false},
        {"one landed, one still flaring", 1, false, false, true, true},
        {"only a landed one", 0, false, false, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        liveAircraft.clear();
        // The flag outlives a case, so a value left by the one before would hide a missing update.
        flareInProgress = false;
        if (k.otherLanded) {
            LiveAircraft& l = lf_inbound("B738", 1.0, 600.0, -700.0);
            // A different id from the default 601, so that the lookup below finds the flaring
            // aircraft and not this one.
            l.objectId = 602;
            // On rollout with its stage still at 4: a stage above zero alone must not raise the
            // flag.
            l.rollout = true;
            l.flareStage = 4;
            l.derotating = true;
        }
        if (k.flaring > 0) {
            LiveAircraft& a = lf_inbound("A320", 1.0, 600.0, -700.0);
            a.onApproach = true;
            a.flareStage = 2;
        }
        tick();
        EXPECT_EQ(flareInProgress.load(), k.flaring > 0) << "before";
        // Null in the case with only a landed aircraft, since nothing there has id 601.
        LiveAircraft* f = gf_findLiveByObjectId(601);
        if (f != nullptr && k.goAround) {
            f->samples.front().verticalRate = 900.0;
            f->approachConfig();
        }
        if (f != nullptr && k.removed) f->removeAircraftFromSim();
        // The flag is worked out anew from the aircraft as they now are: after a climb at 900
        // ft/min it drops, while a landed neighbour does not take it from one still flaring.
        tick();
        EXPECT_EQ(flareInProgress.load(), k.flag);
    }
}

}  // namespace
}  // namespace qdx::test
