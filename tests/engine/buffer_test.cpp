// The buffer: when a buffered aircraft is spawned or erased, the hold near the user aircraft, the
// first attitude and the livery of a spawn.
#include <functional>

#include <fmt/format.h>

#include "engine/live_limits.h"
#include "live_fixture.h"

namespace qdx::test {
namespace {

using BufferTest = LiveTest;

// What one buffer step did to an aircraft, as read from its flags, state and sample count.
enum class Outcome { waits, spawned, erased, frontDropped };

// The sample count must be read before the step, since the step may shorten the queue. The order
// of the checks matters: an erase or a spawn takes precedence over a dropped sample, so
// frontDropped means the aircraft lost samples and is still buffered.
Outcome lf_runBuffer(LiveAircraft& a) {
    const std::size_t before = a.samples.size();
    a.handleBufferedAc();
    if (a.eraseFromBuffer) return Outcome::erased;
    if (a.state == LiveState::adding2sim) return Outcome::spawned;
    if (a.samples.size() < before) return Outcome::frontDropped;
    return Outcome::waits;
}

LatLon lf_east(double nm) { return lf_from(refPoint, 90.0, nm); }

// Two samples 0.3 nm apart, due at 10000 and 10500, on the ground at the speed or in the air.
std::vector<PosSample> lf_pair(double altitude, double groundSpeed, std::int32_t firstDue = 10000) {
    const LatLon a = lf_east(12.0);
    return {lf_sampleAt(a, altitude, groundSpeed, firstDue), lf_sampleAt(lf_from(a, 90.0, 0.3), altitude, groundSpeed, firstDue + 500)};
}

// The spawn is expected exactly at firstSpawnTick and not one tick sooner.
struct LeadCase {
    const char* name;
    double altitude;
    double groundSpeed;
    std::int32_t firstSpawnTick;
};

// The first sample is due at 10000. An aircraft moving on the ground spawns 300 ticks ahead, at
// 9700, while one in the air or standing still spawns 100 ticks ahead, at 9900.
TEST_F(BufferTest, SpawnsAtItsLeadTimeBeforeTheFirstSampleIsDue) {
    const LeadCase cases[] = {
        {"moving on the ground", 0.0, 12.0, 9700},
        {"airborne", 3000.0, 200.0, 9900},
        {"standing on the ground", 0.0, 0.0, 9900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gf_resetTraffic();
        LiveAircraft& a = lf_addLive(LiveSpec{}, lf_pair(c.altitude, c.groundSpeed));
        // Time moves only when the test stores a tick, so checking the tick before and the tick
        // itself pins the exact limit.
        tickCount.store(c.firstSpawnTick - 1);
        EXPECT_EQ(lf_runBuffer(a), Outcome::waits);
        tickCount.store(c.firstSpawnTick);
        EXPECT_EQ(lf_runBuffer(a), Outcome::spawned);
        // A spawn puts the hex id on two queues, one for the spawn and one for the airframe check.
        ASSERT_EQ(spawnQueue.size(), 1u);
        EXPECT_EQ(spawnQueue.back(), a.hexId);
        EXPECT_EQ(airframeCheckQueue.back(), a.hexId);
    }
}

// The setup runs after the traffic and the two settings have been reset, so it may change global
// state as well as add the aircraft that is then stepped.
struct BufferCase {
    const char* name;
    std::function<LiveAircraft&()> setup;
    std::vector<Outcome> outcomes;  // one buffer step each
    std::string callsignAfter;      // empty: not checked
    std::string airlineAfter;       // empty: not checked
};

TEST_F(BufferTest, OneTableOfScriptedAircraft) {
    // An airborne pair that would spawn at tick 10000 if nothing stood in its way, so the outcome
    // of a case comes from what its setup changed.
    const auto plain = [](LiveSpec spec) -> LiveAircraft& { return lf_addLive(spec, lf_pair(3000.0, 200.0)); };
    const BufferCase cases[] = {
        {"one sample is erased", [] () -> LiveAircraft& {
             // A lone sample is erased at once, although its due time has come.
             return lf_addLive(LiveSpec{}, {lf_sampleAt(lf_east(12.0), 3000.0, 200.0, 10000)});
         }, {Outcome::erased}, "", ""},
        {"mixed air and ground loses its front until uniform", [] () -> LiveAircraft& {
             // The samples are ground at 9000 and 9500, then air at 9600 and 9700. Each of the
             // first two steps drops one ground sample. The third step finds only airborne
             // samples, already due, and spawns.
             auto s = lf_pair(0.0, 12.0, 9000);
             s.push_back(lf_sampleAt(lf_east(13.0), 500.0, 150.0, 9600));
             s.push_back(lf_sampleAt(lf_east(14.0), 900.0, 150.0, 9700));
             return lf_addLive(LiveSpec{}, s);
         }, {Outcome::frontDropped, Outcome::frontDropped, Outcome::spawned}, "", ""},
        {"MAX_LIVE_SEL 0 erases", [&] () -> LiveAircraft& {
             gf_settings().MAX_LIVE_SEL.setValue(0);
             return plain(LiveSpec{});
         }, {Outcome::erased}, "", ""},
        {"BLOCK_CALLSIGN erases", [&] () -> LiveAircraft& {
             // The block works on the callsign that a default LiveSpec carries, so this text has
             // to match that default.
             gf_settings().BLOCK_CALLSIGN.setValue("KLM1234");
             return plain(LiveSpec{});
         }, {Outcome::erased}, "", ""},
        {"nine characters without registration are erased", [&] () -> LiveAircraft& {
             LiveSpec s;
             s.callsign = "KLM123456";
             s.registration = "";
             return plain(s);
         }, {Outcome::erased}, "", ""},
        {"nine characters with a known registration fly under it", [&] () -> LiveAircraft& {
             // The registration replaces the overlong callsign, and the airline ends up as DLH,
             // not the KLM that the old callsign began with.
             LiveSpec s;
             s.callsign = "KLM123456";
             s.registration = "D-AIBL";
             return plain(s);
         }, {Outcome::spawned}, "D-AIBL", "DLH"},
        {"the operator wins over the airline", [&] () -> LiveAircraft& {
             LiveSpec s;
             s.callsign = "GEC8210";
             s.registration = "D-ALCA";
             s.airline = "";
             return plain(s);
         }, {Outcome::spawned}, "GEC8210", "GEC"},
        {"no airline and no prefix fly as PVT", [&] () -> LiveAircraft& {
             // The second character is a digit, so the callsign offers no three-letter prefix, and
             // with the airline empty too the aircraft falls back to PVT.
             LiveSpec s;
             s.callsign = "N9XY";
             s.registration = "";
             s.airline = "";
             s.type = "C172";
             return plain(s);
         }, {Outcome::spawned}, "N9XY", "PVT"},
        {"the airline from the callsign", [&] () -> LiveAircraft& {
             // The prefix is turned to upper case for the airline only; the callsign keeps its
             // lower-case letters.
             LiveSpec s;
             s.callsign = "dlh4ab";
             s.registration = "";
             s.airline = "";
             return plain(s);
         }, {Outcome::spawned}, "dlh4ab", "DLH"},
        {"a listed ghost is never spawned", [&] () -> LiveAircraft& {
             ghostList.push_back("KLM1234_");
             LiveSpec s;
             s.callsign = "KLM1234_";
             return plain(s);
         }, {Outcome::erased}, "", ""},
        {"a ghost of a shown aircraft is not spawned", [&] () -> LiveAircraft& {
             // The shown aircraft gets its own hex id so that the two stay separate entries. The
             // ghost is recognised by its callsign, which is that of the shown aircraft with an
             // underscore added.
             LiveSpec real;
             real.hexId = 0x484099;
             lf_addActive(real, lf_east(3.0), 3000.0, 501);
             LiveSpec s;
             s.callsign = "KLM1234_";
             return plain(s);
         }, {Outcome::erased}, "", ""},
        {"more than ten queued creations drop the front of a new one", [&] () -> LiveAircraft& {
             // Eleven requests are the smallest number above ten. The first step takes one of the
             // two samples, and the second step keeps the remaining one and waits, unlike the lone
             // sample in the first case.
             for (int i = 0; i < 11; ++i) liveCreateQueue.push_back(CreateRequest{});
             gf_settings().MAX_LIVE_SEL.setValue(500);
             return plain(LiveSpec{});
         }, {Outcome::frontDropped, Outcome::waits}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gf_resetTraffic();
        gf_settings().MAX_LIVE_SEL.setValue(500);
        gf_settings().BLOCK_CALLSIGN.setValue("");
        // At this tick the first sample of the plain pair is already due, so no lead time can hold
        // back a spawn.
        tickCount.store(10000);
        LiveAircraft& a = c.setup();
        const std::uint32_t hex = a.hexId;
        for (const Outcome expected : c.outcomes) {
            // The aircraft is looked up again by hex id for every step, so the loop does not lean
            // on the reference from the setup.
            LiveAircraft* x = gf_findLiveByHexId(hex);
            ASSERT_NE(x, nullptr);
            EXPECT_EQ(lf_runBuffer(*x), expected);
        }
        if (!c.callsignAfter.empty()) EXPECT_EQ(gf_findLiveByHexId(hex)->ident.callsign, c.callsignAfter);
        if (!c.airlineAfter.empty()) EXPECT_EQ(gf_findLiveByHexId(hex)->ident.airline, c.airlineAfter);
    }
}

// The limit is 10 and ten aircraft are active, so a newcomer can spawn only if another one goes.
TEST_F(BufferTest, AtTheLiveLimitTheFarthestActiveAircraftMakesWay) {
    struct Case {
        const char* name;
        double newcomerNm;
        Outcome expected;
        bool farthestRemoved;
    };
    // The farthest active aircraft is at 20 nm. A newcomer at 12 nm is 8 nm closer and takes its
    // place. One at 19.95 nm is only 0.05 nm closer, less than the tenth of a mile needed, and is
    // erased itself.
    const Case cases[] = {
        {"a newcomer at 12 nm", 12.0, Outcome::spawned, true},
        {"a newcomer at 19.95 nm", 19.95, Outcome::erased, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gf_resetTraffic();
        gf_settings().MAX_LIVE_SEL.setValue(10);
        // The order is mixed on purpose for the search: the farthest, 20 nm, is third and gets
        // object id 602, so taking the first or last entry would fail.
        const double distances[] = {5, 8, 20, 1, 2, 3, 4, 6, 7, 9};
        std::uint32_t object = 600;
        for (double d : distances) {
            LiveSpec s;
            s.hexId = 0x490000 + object;
            s.callsign = fmt::format("DLH{}", object);
            // The increment has to stay in this last use, since the hex id and the callsign above
            // are built from the same number.
            lf_addActive(s, lf_east(d), 3000.0, object++);
        }
        LiveSpec newcomer;
        newcomer.hexId = 0x4A0000;
        LiveAircraft& a = lf_addLive(newcomer, {lf_sampleAt(lf_east(c.newcomerNm), 3000.0, 200.0, 10000),
                                                lf_sampleAt(lf_east(c.newcomerNm + 0.3), 3000.0, 200.0, 10500)});
        EXPECT_EQ(lf_runBuffer(a), c.expected);
        const LiveAircraft* far = gf_findLiveByObjectId(602);
        ASSERT_NE(far, nullptr);
        EXPECT_EQ(far->state == LiveState::removingfromsim, c.farthestRemoved);
        EXPECT_EQ(removalQueue.size(), c.farthestRemoved ? 1u : 0u);
    }
}

// The second aircraft is only 0.05 nm farther than the first, which is not enough to displace it
// as the farthest, so object 701 goes although 702 is slightly farther out.
TEST_F(BufferTest, TheFarthestMustBeMoreThanATenthOfAMileFartherThanTheFirst) {
    LiveSpec s1;
    s1.hexId = 0x490001;
    lf_addActive(s1, lf_east(20.00), 3000.0, 701);
    LiveSpec s2;
    s2.hexId = 0x490002;
    s2.callsign = "DLH2";
    lf_addActive(s2, lf_east(20.05), 3000.0, 702);
    // False means that an aircraft was sent away and there is room; true means that none was far
    // enough beyond the given distance. In the second call 701 is already leaving, and 702 is just
    // 0.05 nm beyond 20 nm.
    EXPECT_FALSE(lf_removeFarthestLive(12.0));
    EXPECT_EQ(gf_findLiveByObjectId(701)->state, LiveState::removingfromsim);
    EXPECT_EQ(gf_findLiveByObjectId(702)->state, LiveState::active);
    // Nothing beyond 20.1 nm: nothing removed.
    EXPECT_TRUE(lf_removeFarthestLive(20.0));
}

// The aircraft stand at 1 to 25 nm with object ids 800 to 824, so a higher id is farther away. A
// limit of 10 keeps 800 to 809 and queues the other 15 from 824 down to 810.
TEST_F(BufferTest, TrimmingToALowerLimitRemovesTheFarthestFirst) {
    for (int i = 0; i < 25; ++i) {
        LiveSpec s;
        s.hexId = 0x490100 + static_cast<std::uint32_t>(i);
        lf_addActive(s, lf_east(1.0 + i), 3000.0, 800 + static_cast<std::uint32_t>(i));
    }
    gf_settings().MAX_LIVE_SEL.setValue(10);
    gf_trimLiveToMax();
    ASSERT_EQ(removalQueue.size(), 15u);
    EXPECT_EQ(removalQueue.front(), 824u);
    EXPECT_EQ(removalQueue.back(), 810u);
    for (const LiveAircraft& a : liveAircraft) {
        EXPECT_EQ(a.state == LiveState::active, a.objectId < 810u) << a.objectId;
    }
}

// One traffic aircraft and one user aircraft, with the hold as it was before the check and as it
// should be after it.
struct ProximityCase {
    const char* name;
    bool userOnGround;
    double trafficAltitude;  // 0: on the ground
    double trafficGs;
    double distanceNm;        // from the user, due north
    double trackDeg;          // of the traffic
    double userAltitude;
    double userGs;
    bool holdBefore;
    bool held;
};

// Being held also costs the traffic its front sample, so the result is checked twice: by the
// return value and by the number of samples left.
TEST_F(BufferTest, TheHoldNearTheUserAircraft) {
    // One metre in nautical miles, so that the ground cases can be written in metres.
    const double m = 1.0 / 1852.0;
    // In the air a new hold needs less than 3000 ft of height difference, so 2999 holds and 3000
    // does not, and an existing hold stays even on a track that would not start one. With the user
    // on the ground a new hold starts within 150 m. An existing one ends only when the traffic is
    // more than 500 m off and the user is slow: 8 kt releases it at 500.5 m, 9 kt keeps it at 600
    // m.
    const ProximityCase cases[] = {
        // Lateral 2 nm x sin 19 deg = 3956.4 ft within 4000; sin 20 deg gives 4156.3 ft.
        {"airborne at 19 degrees", false, 5000.0, 200.0, 2.0, 341.0, 5000.0, 200.0, false, true},
        {"airborne at 20 degrees", false, 5000.0, 200.0, 2.0, 340.0, 5000.0, 200.0, false, false},
        {"2999 ft above", false, 7999.0, 200.0, 2.0, 0.0, 5000.0, 200.0, false, true},
        {"3000 ft above", false, 8000.0, 200.0, 2.0, 0.0, 5000.0, 200.0, false, false},
        {"beyond 6 nm", false, 5000.0, 200.0, 6.2, 0.0, 5000.0, 200.0, false, false},
        {"a hold lasts while flying", false, 5000.0, 200.0, 5.0, 90.0, 5000.0, 200.0, true, true},
        {"user on the ground, traffic at 149 m", true, 0.0, 5.0, 149.0 * m, 90.0, 0.0, 0.0, false, true},
        {"user on the ground, traffic at 150.5 m", true, 0.0, 5.0, 150.5 * m, 90.0, 0.0, 0.0, false, false},
        {"a hold released at 8 kt, 500 m off", true, 0.0, 8.0, 500.5 * m, 90.0, 0.0, 8.0, true, false},
        {"a hold kept at 499 m", true, 0.0, 8.0, 499.0 * m, 90.0, 0.0, 8.0, true, true},
        {"a hold kept while the user moves at 9 kt", true, 0.0, 8.0, 600.0 * m, 90.0, 0.0, 9.0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gf_resetTraffic();
        userOnGround.store(c.userOnGround);
        userPosition.altitude = c.userAltitude;
        userPosition.altitudeAboveGround = c.userOnGround ? 0.0 : 3000.0;
        userPosition.groundSpeed = c.userGs;
        const LatLon at = lf_from(refPoint, 0.0, c.distanceNm);
        // The three samples share one position and differ only in due time, so the geometry is the
        // same whichever sample is at the front.
        LiveAircraft& a = lf_addLive(LiveSpec{}, {lf_sampleAt(at, c.trafficAltitude, c.trafficGs, 10000, c.trackDeg),
                                                  lf_sampleAt(at, c.trafficAltitude, c.trafficGs, 10500, c.trackDeg),
                                                  lf_sampleAt(at, c.trafficAltitude, c.trafficGs, 11000, c.trackDeg)});
        a.proximityHold = c.holdBefore;
        EXPECT_EQ(a.keptByUserProximity(), c.held);
        EXPECT_EQ(a.samples.size(), c.held ? 2u : 3u);
    }
}

// The traffic is 2 nm north at the user's altitude and flies straight away, which gives no lateral
// offset and starts the hold.
TEST_F(BufferTest, OnlyTheSpawnClearsTheHold) {
    userOnGround.store(false);
    userPosition.altitude = 5000.0;
    const LatLon at = lf_from(refPoint, 0.0, 2.0);
    LiveAircraft& a = lf_addLive(LiveSpec{}, {lf_sampleAt(at, 5000.0, 200.0, 10000, 0.0),
                                              lf_sampleAt(lf_from(at, 0.0, 0.3), 5000.0, 200.0, 10500, 0.0),
                                              lf_sampleAt(lf_from(at, 0.0, 0.6), 5000.0, 200.0, 11000, 0.0)});
    EXPECT_EQ(lf_runBuffer(a), Outcome::frontDropped);
    EXPECT_TRUE(a.proximityHold);
    // The user climbs away: the hold stays until the aircraft is spawned.
    userPosition.altitude = 20000.0;
    // Each held step uses up one sample. This one brings the queue back to three, so that two are
    // left after the next drop and the aircraft can still spawn.
    a.samples.push_back(lf_sampleAt(lf_from(at, 0.0, 0.9), 5000.0, 200.0, 11500, 0.0));
    // The front sample is now the one due at 10500. The user is 15000 ft above the traffic, too
    // far to start a hold, yet the existing one costs another sample.
    tickCount.store(10500);
    EXPECT_EQ(lf_runBuffer(a), Outcome::frontDropped);
    // Switching the setting off lets the aircraft through, although the hold flag is still set
    // when the step begins. The spawn is what clears it.
    gf_settings().COLLISION_USER_AIR.setValue(false);
    tickCount.store(11000);
    EXPECT_EQ(lf_runBuffer(a), Outcome::spawned);
    EXPECT_FALSE(a.proximityHold);
}

// Nose up is negative here. Level flight gives -3 degrees. A climb goes down to -11.8, reached by
// 2400 and unchanged at 3600. A descent adds 5.5 degrees per 3000, so -1000 gives -3 + 1.8333 =
// -1.16667, and it stops at 2.5. On the ground the pitch is a fixed 0.6.
TEST_F(BufferTest, SpawnPitchFollowsTheVerticalRate) {
    struct Case {
        double verticalRate;
        double altitude;
        double pitchDeg;
    };
    const Case cases[] = {{0, 3000, -3.0},        {2400, 3000, -11.8}, {3600, 3000, -11.8},
                          {-1000, 3000, -1.16667}, {-3000, 3000, 2.5},  {-4000, 3000, 2.5},
                          {0, 0, 0.6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verticalRate);
        gf_resetTraffic();
        auto s = lf_pair(c.altitude, 150.0);
        s[0].verticalRate = c.verticalRate;
        LiveAircraft& a = lf_addLive(LiveSpec{}, s);
        a.spawnLiveAc();
        ASSERT_EQ(a.state, LiveState::adding2sim);
        EXPECT_NEAR(a.aiPos.pitch * radToDeg, c.pitchDeg, 1e-4);
        // The sample holds a rate per minute and the position a speed per second, hence the
        // division by 60.
        EXPECT_DOUBLE_EQ(a.aiPos.verticalSpeed, c.verticalRate / 60.0);
    }
}

TEST_F(BufferTest, SpawnHeadingFromOverrideBearingOrTrack) {
    struct Case {
        const char* name;
        // A legal field name, since override is a keyword only after a member function's
        // declarator. It is in degrees here and converted to radians for the aircraft.
        std::optional<double> override;
        bool secondStationary;
        double headingDeg;
    };
    // The track is 200 degrees in all three cases and the bearing, where there is one, is 45, so
    // the resulting heading shows which source was used. The override of one radian, about 57.3
    // degrees, wins over both.
    const Case cases[] = {
        {"the override", 1.0 * radToDeg, false, 1.0 * radToDeg},
        {"the bearing to the second sample", std::nullopt, false, 45.0},
        {"the track when the second stands", std::nullopt, true, 200.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gf_resetTraffic();
        const LatLon p = lf_east(5.0);
        std::vector<PosSample> s{lf_sampleAt(p, 0.0, 10.0, 10000, 200.0),
                                 lf_sampleAt(c.secondStationary ? p : lf_from(p, 45.0, 0.05), 0.0, 10.0, 10500, 200.0)};
        s[1].stationary = c.secondStationary;
        LiveAircraft& a = lf_addLive(LiveSpec{}, s);
        a.phase = FlightPhase::taxi;  // created before: no stand search
        a.liveryTitle = "B738";
        if (c.override) a.headingOverride = *c.override * degToRad;
        a.spawnLiveAc();
        ASSERT_EQ(a.state, LiveState::adding2sim);
        EXPECT_NEAR(a.aiPos.heading * radToDeg, c.headingDeg, 0.01);
        // The stepped heading has to start at the spawn heading.
        EXPECT_DOUBLE_EQ(a.headingStep, a.aiPos.heading);
        // The front sample takes over the stationary flag of the second one; the test set the flag
        // only on the second.
        EXPECT_EQ(a.samples.front().stationary, c.secondStationary);
    }
}

// Without a matching livery the aircraft is marked for erasing and never queued for a spawn in
// either case. The failed match is stored under its key only when there is a registration.
TEST_F(BufferTest, NoLiveryWithARegistrationIsRemembered) {
    struct Case {
        const char* name;
        std::string registration;
        bool keyStored;
    };
    const Case cases[] = {{"with a registration", "PH-BXA", true}, {"without", "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gf_resetTraffic();
        test::clearLiveryTables();  // nothing installed: no step of the matching finds a title
        LiveSpec spec;
        spec.registration = c.registration;
        LiveAircraft& a = lf_addLive(spec, lf_pair(3000.0, 200.0));
        a.spawnLiveAc();
        EXPECT_TRUE(a.eraseFromBuffer);
        EXPECT_TRUE(spawnQueue.empty());
        EXPECT_EQ(noMatchKeys.contains(a.noMatchKey()), c.keyStored);
        EXPECT_EQ(noMatchKeys.size(), c.keyStored ? 1u : 0u);
    }
}

TEST_F(BufferTest, ARememberedTitleIsTakenAndAChosenOneRemembered) {
    static const std::string remembered = "Boeing 737-800 KLM remembered";
    // This is the hex id of a default LiveSpec, so the first aircraft finds its title here and
    // does not need the matching.
    hexIdTitles[0x484001] = remembered;
    LiveAircraft& a = lf_addLive(LiveSpec{}, lf_pair(3000.0, 200.0));
    a.spawnLiveAc();
    EXPECT_EQ(a.liveryTitle, remembered);

    // This hex id has no entry yet, so the spawn has to choose a title by matching and then store
    // it under the id.
    LiveSpec other;
    other.hexId = 0x484002;
    LiveAircraft& b = lf_addLive(other, lf_pair(3000.0, 200.0));
    b.spawnLiveAc();
    // An empty title would mean that nothing was chosen, so the test stops here before it compares
    // the stored entry.
    ASSERT_FALSE(b.liveryTitle.empty());
    EXPECT_EQ(hexIdTitles.at(0x484002), b.liveryTitle);
}

}  // namespace
}  // namespace qdx::test
