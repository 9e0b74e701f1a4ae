// Extending a stream that has run dry: holding, extrapolation, parked copies.
#include <cmath>

#include "ground_fixture.h"

namespace qdx::test {
namespace {

// Checks what happens to a live aircraft when its position samples run out: it holds on the
// ground, flies on by extrapolation, stays parked on a copied sample, or leaves. Some tests drive
// updateLiveAc through runDry, which moves the shared tick counter to each due sample; others call
// extendStream or extrapolate directly and read the sample appended at the back. Ticks are
// hundredths of a second, so 6000 make a minute. The user position and the airborne-only setting
// are process-wide and are put back by the destructor.
class ExtensionTest : public EngineTest {
protected:
    ExtensionTest() {
        gf_reserveTrafficContainers();
        gf_settings().AIRBORNE_ONLY.setValue(false);
        gf_settings().MAX_HOLDING_MINUTES.setValue(20);
        userPosition = UserPosition{};
    }
    ~ExtensionTest() override {
        userPosition = UserPosition{};
        gf_settings().AIRBORNE_ONLY.setValue(false);
    }
    // Runs the aircraft from due tick to due tick until it leaves; the ticks of the fronts it flew to.
    std::vector<std::int32_t> runDry(std::size_t index, int maxLegs) {
        // Collects the due tick of the front sample after each update that leaves the aircraft
        // active, so the list is shorter than maxLegs when it leaves early.
        std::vector<std::int32_t> dues;
        for (int i = 0; i < maxLegs; ++i) {
            // Looked up afresh in each pass, and the state is tested first so that an aircraft on
            // its way out is not updated again.
            LiveAircraft& a = liveAircraft[index];
            if (a.state != LiveState::active) break;
            // Jumps to the moment the front sample falls due instead of ticking there; the maximum
            // keeps the counter from running backwards.
            tickCount.store(std::max(tickCount.load(), a.samples.front().ticks));
            a.updateLiveAc();
            if (a.state == LiveState::active) dues.push_back(a.samples.front().ticks);
        }
        return dues;
    }
};

const LatLon home{52.30, 4.76};

TEST_F(ExtensionTest, ATaxiingAircraftWhoseDataStopsHoldsWithCopiesEvery300Ticks) {
    LiveAircraft& a = lf_liveAt(lf_sample(home, 10.0, tickCount.load()));
    const auto dues = runDry(0, 5);
    ASSERT_EQ(dues.size(), 5u);
    // The gaps are compared and not the absolute ticks, so the test does not depend on where the
    // counter started.
    for (std::size_t i = 1; i < dues.size(); ++i) EXPECT_EQ(dues[i] - dues[i - 1], 300);
    EXPECT_TRUE(liveAircraft[0].holding);
    EXPECT_TRUE(liveAircraft[0].samples.front().stationary);
    EXPECT_DOUBLE_EQ(a.aiPos.latitude, home.lat);
}

TEST_F(ExtensionTest, HoldingEndsAfterMoreThanTheHoldingMinutes) {
    lf_liveAt(lf_sample(home, 10.0, tickCount.load()));
    const std::int32_t start = tickCount.load();
    // Twenty-one minutes of copies every 300 ticks are 126000 / 300 = 420 legs, so a bound of 1000
    // leaves room for the holding to end by itself.
    runDry(0, 1000);
    EXPECT_EQ(liveAircraft[0].state, LiveState::removingfromsim);
    // Copies every 300 ticks; 21 whole minutes is more than 20.
    EXPECT_EQ(tickCount.load() - start, 21 * 6000);
}

TEST_F(ExtensionTest, HoldingEndsWithAirborneOnlyAtTheFirstCopy) {
    gf_settings().AIRBORNE_ONLY.setValue(true);
    lf_liveAt(lf_sample(home, 10.0, tickCount.load()));
    const std::int32_t start = tickCount.load();
    runDry(0, 10);
    EXPECT_EQ(liveAircraft[0].state, LiveState::removingfromsim);
    // The first update still appends a copy; the removal comes when that copy falls due, 300 ticks
    // later.
    EXPECT_EQ(tickCount.load() - start, 300);
}

struct ConflictCase {
    // Distance between the two aircraft as a multiple of the sum of their radii. The limit lies at
    // 1.2, between the first two rows.
    double radiiFactor;
    LiveState otherState;
    bool removed;
};

TEST_F(ExtensionTest, AnotherActiveTaxiingAircraftWithinTheRadiiEndsTheHolding) {
    const ConflictCase cases[] = {
        {1.19, LiveState::active, true},
        {1.21, LiveState::active, false},
        {0.5, LiveState::adding2sim, false},
    };
    for (const auto& c : cases) {
        liveAircraft.clear();
        lf_liveAt(lf_sample(home, 10.0, tickCount.load()), "B738", true, 501).radius = 0.01;
        // The radii of 0.01 and 0.015 NM add up to 46.3 m, so the cases at 1.19 and 1.21 stand
        // about 55.1 m and 56.0 m apart.
        const double apart = c.radiiFactor * (0.01 + 0.015) * 1852.0;
        // The other aircraft's sample is due far in the future, so that it has not run dry itself.
        LiveAircraft& other = lf_liveAt(lf_sample(lf_move(home, 45.0, apart), 10.0, tickCount.load() + 100000),
                                        "B738", true, 502);
        // An aircraft still being added does not end the holding, even at half the radii.
        other.state = c.otherState;
        other.radius = 0.015;
        liveAircraft[0].updateLiveAc();
        EXPECT_EQ(liveAircraft[0].state == LiveState::removingfromsim, c.removed) << c.radiiFactor;
        EXPECT_EQ(liveAircraft[0].holding, !c.removed);
    }
}

// Each extension lasts 8 seconds, or 800 ticks, and multiplies the ground speed by 0.95 before the
// distance is worked out: 240 becomes 228, which covers 228 x 8 / 3600 = 0.5067 NM, and then
// 216.6. Track and leg follow from the last sample, so the loss of speed compounds.
TEST_F(ExtensionTest, AnAirborneAircraftFliesOnForEightSlowingSamples) {
    LiveAircraft& a = lf_liveAt(lf_sample(home, 240.0, 1000, 5000.0), "B738", false, 501, 90.0);
    double expected = 240.0;
    std::int32_t due = 1000;
    int added = 0;
    while (a.extendStream()) {
        ++added;
        ASSERT_EQ(a.samples.size(), 2u);
        const PosSample& s = a.samples.back();
        expected *= 0.95;
        EXPECT_NEAR(s.groundSpeed, expected, 1e-9);
        EXPECT_EQ(s.ticks, due + 800);
        const LatLon from{a.samples.front().lat, a.samples.front().lon};
        EXPECT_NEAR(gf_distanceNm(from, LatLon{s.lat, s.lon}), 8.0 * expected / 3600.0, 1e-9);
        EXPECT_NEAR(from.bearingRad(LatLon{s.lat, s.lon}) * radToDeg, 90.0, 1e-3);
        if (added == 1) {
            EXPECT_NEAR(s.groundSpeed, 228.0, 1e-9);
            EXPECT_NEAR(gf_distanceNm(from, LatLon{s.lat, s.lon}), 0.506667, 1e-6);
        }
        if (added == 2) EXPECT_NEAR(s.groundSpeed, 216.6, 1e-9);
        due = s.ticks;
        // Stands in for the flight reaching the front sample; the appended one becomes the base of
        // the next extension.
        a.samples.pop_front();
    }
    EXPECT_EQ(added, 8);
    // After the eighth sample the counter is set to -1, and further calls refuse to extend.
    EXPECT_EQ(a.extrapolation, -1);
    EXPECT_FALSE(a.extendStream());
}

struct RangeCase {
    double userDistanceNm;
    bool extended;
};

// The aircraft must be more than half a mile inside the range: with 40 NM, 39.49 is extended and
// exactly 39.5 is not.
TEST_F(ExtensionTest, AnAirborneAircraftNearTheEdgeOfTheRangeEndsAtOnce) {
    rangeNm = 40.0;
    const RangeCase cases[] = {{39.5, false}, {39.49, true}, {60.0, false}};
    for (const auto& c : cases) {
        liveAircraft.clear();
        // The distance goes in as feet, hence the factor feetPerNm.
        const LatLon user = gf_destinationPoint(home, 0.0, c.userDistanceNm * feetPerNm);
        userPosition.latitude = user.lat;
        userPosition.longitude = user.lon;
        LiveAircraft& a = lf_liveAt(lf_sample(home, 240.0, 1000, 5000.0), "B738", false);
        EXPECT_EQ(a.extendStream(), c.extended) << c.userDistanceNm;
    }
}

// A week is 604800 seconds, or 60480000 ticks. The single copy keeps the aircraft in place while
// its stand is released for others, and an extrapolation of 1 makes the next call return false.
TEST_F(ExtensionTest, AParkedAircraftGetsOneCopyAWeekLaterAndFreesItsStand) {
    Stand& st = lf_stand(home, 90.0, 20.0);
    st.liveTaken = true;
    LiveAircraft& a = lf_liveAt(lf_sample(home, 0.0, 1000));
    a.phase = FlightPhase::parked;
    a.standNumber = 1;
    a.nearStand = true;
    ASSERT_TRUE(a.extendStream());
    EXPECT_EQ(a.extrapolation, 1);
    const PosSample& s = a.samples.back();
    EXPECT_EQ(s.ticks, 1000 + 60480000);
    EXPECT_TRUE(s.stationary);
    EXPECT_EQ(s.groundSpeed, 0.0);
    EXPECT_EQ(s.lat, home.lat);
    EXPECT_FALSE(stands[0].liveTaken);
    EXPECT_FALSE(a.nearStand);
    a.samples.pop_front();
    EXPECT_FALSE(a.extendStream());
}

struct GroundSpeedCase {
    bool rollout;
    double v;
    double expected;
    double verticalRate;
};

// The next speed is looked up from the present one. In the rollout 140 and above gives 100, while
// 139 gives 80; when departing, 30 still gives 40 and 31 gives 80. The bounds are therefore
// inclusive on different sides.
TEST_F(ExtensionTest, TheRolloutAndDepartingSpeedTables) {
    const GroundSpeedCase cases[] = {
        {true, 150.0, 100.0, 0.0}, {true, 140.0, 100.0, 0.0}, {true, 139.0, 80.0, 0.0}, {true, 100.0, 80.0, 0.0},
        {true, 80.0, 60.0, 0.0},   {true, 60.0, 30.0, 0.0},   {true, 59.0, 20.0, 0.0},
        {false, 10.0, 40.0, 55.0}, {false, 30.0, 40.0, 55.0}, {false, 31.0, 80.0, 55.0}, {false, 60.0, 80.0, 55.0},
        {false, 100.0, 110.0, 55.0}, {false, 140.0, 150.0, 600.0}, {false, 160.0, 170.0, 1200.0},
        {false, 161.0, 180.0, 2400.0},
    };
    for (const auto& c : cases) {
        liveAircraft.clear();
        PosSample first = lf_sample(home, c.v, 1000);
        // A value no table holds, so that a rate carried over (55) can be told from one that was
        // set, such as 0 in the rollout.
        first.verticalRate = 55.0;
        LiveAircraft& a = lf_liveAt(first, "B738", true, 501, 90.0);
        a.rollout = c.rollout;
        a.departing = !c.rollout;
        a.extrapolate(10);
        const PosSample& s = a.samples.back();
        EXPECT_DOUBLE_EQ(s.groundSpeed, c.expected) << c.rollout << " " << c.v;
        EXPECT_DOUBLE_EQ(s.verticalRate, c.verticalRate) << c.rollout << " " << c.v;
        // Ten seconds are asked for, but a leg on the ground lasts 3 seconds whatever the
        // argument, and the distance follows from the new speed.
        EXPECT_EQ(s.ticks, 1300);
        EXPECT_NEAR(gf_distanceNm(home, LatLon{s.lat, s.lon}), 3.0 * c.expected / 3600.0, 1e-9);
        EXPECT_FALSE(s.stationary);
    }
}

struct VerticalCase {
    bool onApproach;
    FlightPhase phase;
    double verticalRate;
    double altitude;
};

// An approach sinks by 8 x 10.005 = 80.04 ft to 4919.96 and slows by a tenth, from 200 to 180. A
// take-off climbs 1500 / 60 = 25 ft a second, 200 ft in all. In plain flight the rate of 300 is
// carried over but the altitude is held, and the speed drops by a twentieth to 190.
TEST_F(ExtensionTest, TheApproachAndTakeOffVerticalRules) {
    const VerticalCase cases[] = {
        {true, FlightPhase::flying, -667.0, 5000.0 - 8 * 10.005},
        {false, FlightPhase::take_off, 1500.0, 5000.0 + 8 * 25.0},
        {false, FlightPhase::flying, 300.0, 5000.0},
    };
    for (const auto& c : cases) {
        liveAircraft.clear();
        PosSample first = lf_sample(home, 200.0, 1000, 5000.0);
        first.verticalRate = 300.0;
        LiveAircraft& a = lf_liveAt(first, "B738", false);
        a.onApproach = c.onApproach;
        a.phase = c.phase;
        a.extrapolate(8);
        EXPECT_DOUBLE_EQ(a.samples.back().verticalRate, c.verticalRate);
        EXPECT_NEAR(a.samples.back().altitude, c.altitude, 1e-9);
        EXPECT_NEAR(a.samples.back().groundSpeed, c.onApproach ? 180.0 : 190.0, 1e-9);
        EXPECT_TRUE(a.samples.back().airborne);
    }
}

struct CategoryCase {
    const char* type;
    bool lightOn;
    bool extended;
};

// The light aircraft setting concerns only the C172: with it off the C172 is not extended, while
// the B738 still is. The base fixture turns the setting on again at the end.
TEST_F(ExtensionTest, CategoriesSwitchedOffAreNotExtrapolated) {
    const CategoryCase cases[] = {{"C172", false, false}, {"C172", true, true}, {"B738", false, true}};
    for (const auto& c : cases) {
        liveAircraft.clear();
        gf_settings().LIGHT_AIRCRAFT.setValue(c.lightOn);
        LiveAircraft& a = lf_liveAt(lf_sample(home, 100.0, 1000, 3000.0), c.type, false);
        EXPECT_EQ(a.extendStream(), c.extended) << c.type << " " << c.lightOn;
    }
}

}  // namespace
}  // namespace qdx::test
