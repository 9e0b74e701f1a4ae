// New samples of a known aircraft entering its stream, the departure from a stand, and the
// identity changes with the respawn.
#include <functional>

#include "stand_fixture.h"
#include "engine/ghosts.h"
#include "live_fixture.h"
#include "livery/livery_tables.h"

namespace qdx::test {
namespace {

using StreamTest = LiveTest;

// Distances passed to lf_from are in nautical miles, so a length in metres is multiplied by this
// first: 300 m becomes about 0.162 nm.
constexpr double lf_m = 1.0 / 1852.0;  // one metre in nm

// An active taxiing aircraft on the ground with the samples given.
LiveAircraft& lf_groundActive(const std::vector<PosSample>& samples, FlightPhase phase = FlightPhase::taxi) {
    // The state and object id are set by hand, so no spawn has to run first. The samples must not
    // be empty, because the aircraft is placed on the first one.
    LiveAircraft& a = lf_addLive(LiveSpec{}, samples);
    a.state = LiveState::active;
    a.objectId = 900;
    a.phase = phase;
    a.onGround = true;
    a.aiPos.latitude = samples.front().lat;
    a.aiPos.longitude = samples.front().lon;
    a.liveryTitle = "B738";
    return a;
}

// The speed of 0 and the stationary flag are separate fields. The flag is set here explicitly, so
// tests can give a stationary sample a speed and see whether the stream overwrites it.
PosSample lf_still(const LatLon& at, std::int32_t ticks) {
    PosSample s = lf_sampleAt(at, 0.0, 0.0, ticks);
    s.stationary = true;
    return s;
}

// Setup and sample are functions, not values, so that each aircraft is created only after the
// traffic has been reset for its own row. The check gets the aircraft after the sample has been
// decoded.
struct StreamCase {
    const char* name;
    std::function<LiveAircraft&()> setup;
    std::function<PosSample()> sample;
    std::function<void(const LiveAircraft&)> check;
};

TEST_F(StreamTest, OneTableOfNewSamples) {
    const LatLon p = refPoint;
    const StreamCase cases[] = {
        {"same place while departing after 35 kt: rejected",
         [&]() -> LiveAircraft& {
             // The last sample lies 0.01 nm, about 18.5 m, east of the first, and the new one
             // arrives on exactly that spot. Only the earlier speed, 35 kt here and 25 kt in the
             // next row, decides between dropping it and storing it as a stop.
             LiveAircraft& a = lf_groundActive({lf_sampleAt(p, 0.0, 35.0, 10100), lf_sampleAt(lf_from(p, 90, 0.01), 0.0, 35.0, 10200)});
             a.departing = true;
             return a;
         },
         [&] { return lf_sampleAt(lf_from(p, 90, 0.01), 0.0, 10.0, 10300); },
         [](const LiveAircraft& a) { EXPECT_EQ(a.samples.size(), 2u); }},
        {"same place while departing after 25 kt: taken at 0 kt",
         [&]() -> LiveAircraft& {
             LiveAircraft& a = lf_groundActive({lf_sampleAt(p, 0.0, 25.0, 10100), lf_sampleAt(lf_from(p, 90, 0.01), 0.0, 25.0, 10200)});
             a.departing = true;
             return a;
         },
         [&] { return lf_sampleAt(lf_from(p, 90, 0.01), 0.0, 10.0, 10300); },
         [](const LiveAircraft& a) {
             // ASSERT_EQ leaves the lambda on a wrong count, so the lines below never read an
             // element that is not there. It needs a function returning void, as the check is.
             ASSERT_EQ(a.samples.size(), 3u);
             EXPECT_TRUE(a.samples.back().stationary);
             EXPECT_EQ(a.samples.back().groundSpeed, 0.0);
         }},
        {"10 m north: a stationary copy due one tick later",
         [&]() -> LiveAircraft& {
             // The last sample has track 77 and the new one track 12, so the check can tell which
             // of the two was copied.
             return lf_groundActive({lf_sampleAt(p, 0.0, 8.0, 10100), lf_sampleAt(lf_from(p, 90, 0.01), 0.0, 8.0, 10200, 77.0)});
         },
         [&] { return lf_sampleAt(lf_from(lf_from(p, 90, 0.01), 0.0, 10.0 * lf_m), 0.0, 8.0, 10150, 12.0); },
         [&](const LiveAircraft& a) {
             ASSERT_EQ(a.samples.size(), 3u);
             const PosSample& s = a.samples.back();
             EXPECT_TRUE(s.stationary);
             EXPECT_EQ(s.groundSpeed, 0.0);
             EXPECT_EQ(s.lat, a.samples[1].lat);
             EXPECT_EQ(s.track, 77.0);
             // The new sample says 10150, which is before the last one at 10200. The copy is
             // therefore timed from the last sample, 10200 + 1, and the ticks in the stream keep
             // rising.
             EXPECT_EQ(s.ticks, 10201);
         }},
        {"three stationary and a fourth: cut to one, the front due next tick",
         [&]() -> LiveAircraft& {
             LiveAircraft& a = lf_groundActive({lf_still(p, 10100), lf_still(p, 10200), lf_still(p, 10300)});
             // A speed on a stationary front sample lets the check see that the remaining front
             // really ends at 0 kt.
             a.samples.front().groundSpeed = 4.0;
             return a;
         },
         [&] { return lf_sampleAt(p, 0.0, 0.0, 10400); },
         [](const LiveAircraft& a) {
             ASSERT_EQ(a.samples.size(), 2u);
             // The clock stands at 10000, so the next tick is 10001. The new sample keeps its own
             // time of 10400.
             EXPECT_EQ(a.samples.front().ticks, 10001);
             EXPECT_EQ(a.samples.front().groundSpeed, 0.0);
             EXPECT_EQ(a.samples.back().ticks, 10400);
         }},
        {"a 10 s stop is removed from the path",
         [&]() -> LiveAircraft& {
             const LatLon r = lf_from(p, 90, 0.01);
             // At 100 ticks a second the stop at r lasts from 10200 to 11200, which is 10 s. Both
             // stationary samples go, while the moving one at r stays, so the path runs p, r, new
             // position.
             return lf_groundActive({lf_sampleAt(p, 0.0, 10.0, 10100), lf_sampleAt(r, 0.0, 10.0, 10200),
                                     lf_still(r, 10700), lf_still(r, 11200)});
         },
         [&] { return lf_sampleAt(lf_from(p, 90, 0.05), 0.0, 10.0, 11700); },
         [&](const LiveAircraft& a) {
             ASSERT_EQ(a.samples.size(), 3u);
             EXPECT_EQ(a.samples[1].ticks, 10200);
             EXPECT_FALSE(a.samples.back().stationary);
         }},
        {"a 20 s stop far from the next position stays",
         [&]() -> LiveAircraft& {
             const LatLon r = lf_from(p, 90, 0.01);
             // Same places as in the row before, with the next position again 0.04 nm beyond r,
             // but the stop now runs from 10200 to 12200, 20 s. All four samples stay and the new
             // one makes five.
             return lf_groundActive({lf_sampleAt(p, 0.0, 10.0, 10100), lf_sampleAt(r, 0.0, 10.0, 10200),
                                     lf_still(r, 11200), lf_still(r, 12200)});
         },
         [&] { return lf_sampleAt(lf_from(p, 90, 0.05), 0.0, 10.0, 12700); },
         [](const LiveAircraft& a) { EXPECT_EQ(a.samples.size(), 5u); }},
        {"two stationary samples: the front due now with the second's speed",
         [&]() -> LiveAircraft& {
             LiveAircraft& a = lf_groundActive({lf_still(p, 10300)});
             // Front speed 6, arriving speed 3 and expected speed 0 all differ, so the check shows
             // that neither of the first two survives at the front.
             a.samples.front().groundSpeed = 6.0;
             return a;
         },
         [&] { return lf_sampleAt(p, 0.0, 3.0, 10600); },
         [](const LiveAircraft& a) {
             ASSERT_EQ(a.samples.size(), 2u);
             // The front was due at 10300 and is brought forward to the tick after the clock's
             // 10000, so the aircraft does not wait for it.
             EXPECT_EQ(a.samples.front().ticks, 10001);
             EXPECT_EQ(a.samples.front().groundSpeed, 0.0);
         }},
        {"a holding aircraft 300 m away at threshold 250 is removed",
         [&]() -> LiveAircraft& {
             // The two old samples are only 0.001 nm, about 2 m, apart, so practically the whole
             // 300 m jump comes from the new sample.
             LiveAircraft& a = lf_groundActive({lf_sampleAt(p, 0.0, 0.0, 10100), lf_sampleAt(lf_from(p, 90, 0.001), 0.0, 0.0, 10200)});
             a.holding = true;
             a.holdingSince = 9000;
             return a;
         },
         [&] { return lf_sampleAt(lf_from(p, 0.0, 300.0 * lf_m), 0.0, 5.0, 10300); },
         [](const LiveAircraft& a) {
             EXPECT_EQ(a.state, LiveState::removingfromsim);
             EXPECT_FALSE(a.holding);
             // The sample that triggers the removal is not appended.
             EXPECT_EQ(a.samples.size(), 2u);
         }},
        {"a holding aircraft 200 m away stays",
         [&]() -> LiveAircraft& {
             // With 200 m the jump stays under the 250 m threshold, so the sample is appended as
             // the third and no removal starts.
             LiveAircraft& a = lf_groundActive({lf_sampleAt(p, 0.0, 0.0, 10100), lf_sampleAt(lf_from(p, 90, 0.001), 0.0, 0.0, 10200)});
             a.holding = true;
             return a;
         },
         [&] { return lf_sampleAt(lf_from(p, 0.0, 200.0 * lf_m), 0.0, 5.0, 10300); },
         [](const LiveAircraft& a) {
             EXPECT_EQ(a.state, LiveState::active);
             EXPECT_EQ(a.samples.size(), 3u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gf_resetTraffic();
        // The expected times in the table are derived from this clock value, and the samples set
        // up in the rows are all due after it.
        tickCount.store(10000);
        LiveAircraft& a = c.setup();
        // The id is taken before decoding so that the check can look the aircraft up afresh. This
        // works for the removal row too, because there the state changes while the aircraft is
        // still in the list.
        const std::uint32_t hex = a.hexId;
        a.decodeExisting(c.sample());
        c.check(*gf_findLiveByHexId(hex));
    }
}

TEST_F(StreamTest, AStreamOf200TakesOneMoreAndTheNextArrivalRemoves) {
    std::vector<PosSample> s;
    // A step of 0.3 nm every 500 ticks, or 5 s, is 216 kt, close to the 200 kt given, so the
    // samples form a believable straight flight. The last one lies at 59.7 nm.
    for (int i = 0; i < 200; ++i) s.push_back(lf_sampleAt(lf_from(refPoint, 90, 0.3 * i), 3000.0, 200.0, 10100 + 500 * i));
    LiveAircraft& a = lf_groundActive(s, FlightPhase::flying);
    a.onGround = false;
    a.decodeExisting(lf_sampleAt(lf_from(refPoint, 90, 60.0), 3000.0, 200.0, 200000));
    // The limit is tested against the count before appending: 200 still lets one more in, 201 does
    // not. The next call therefore adds nothing and starts the removal.
    EXPECT_EQ(a.samples.size(), 201u);
    EXPECT_EQ(a.state, LiveState::active);
    a.decodeExisting(lf_sampleAt(lf_from(refPoint, 90, 60.3), 3000.0, 200.0, 200500));
    EXPECT_EQ(a.samples.size(), 201u);
    EXPECT_EQ(a.state, LiveState::removingfromsim);
    EXPECT_EQ(removalQueue.size(), 1u);
}

TEST_F(StreamTest, APushedBackAircraftTaxisOnceFartherThanBefore) {
    LiveAircraft& a = lf_groundActive({lf_still(refPoint, 10100), lf_still(refPoint, 10200)}, FlightPhase::pushed_back);
    // Larger than either distance used below, so the first new sample cannot count as farther than
    // before.
    a.pushedBackDist = 900.0;
    a.standNumber = 4;
    a.position = refPoint;
    a.standIsCargo = true;
    a.radius = 0.02;  // 37 m
    const double r = a.radius;
    // Nearer than 2.75 radii: it waits there and holds.
    a.decodeExisting(lf_sampleAt(lf_from(refPoint, 180, 1.0 * r), 0.0, 3.0, 10300));
    EXPECT_EQ(a.phase, FlightPhase::pushed_back);
    EXPECT_TRUE(a.holding);
    // The stored distance drops from 900 to the one just measured and is what the next sample is
    // compared with. The tolerance of 1 % allows for computing it from coordinates.
    EXPECT_NEAR(a.pushedBackDist, r, r * 0.01);
    EXPECT_EQ(a.samples.size(), 2u);
    // Three radii away, farther than before: it taxis and has left its stand.
    a.decodeExisting(lf_sampleAt(lf_from(refPoint, 180, 3.0 * r), 0.0, 3.0, 10400));
    EXPECT_EQ(a.phase, FlightPhase::taxi);
    EXPECT_EQ(a.standNumber, 0u);
    EXPECT_FALSE(a.standIsCargo);
    EXPECT_FALSE(a.holding);
    EXPECT_EQ(a.samples.size(), 3u);
}

// A real sample ends the extension only if it lies roughly ahead. With heading 90, a bearing of
// 210 is 120 degrees off and changes nothing, while 100 is 10 degrees off and is taken.
TEST_F(StreamTest, ARealSampleOnAnExtendedPath) {
    struct Case {
        double bearingDeg;  // of the new sample from the last one; the aircraft heads east
        bool taken;
    };
    for (const Case c : {Case{210.0, false}, Case{100.0, true}}) {
        SCOPED_TRACE(c.bearingDeg);
        gf_resetTraffic();
        const LatLon last = lf_from(refPoint, 90, 1.0);
        LiveAircraft& a = lf_groundActive({lf_sampleAt(refPoint, 3000.0, 200.0, 10100), lf_sampleAt(last, 3000.0, 200.0, 10600)},
                                          FlightPhase::flying);
        a.onGround = false;
        // The aircraft's heading is held in radians, whereas the bearings passed to lf_from are in
        // degrees.
        a.aiPos.heading = 90.0 * degToRad;
        a.extrapolation = 3;
        a.decodeExisting(lf_sampleAt(lf_from(last, c.bearingDeg, 1.0), 3000.0, 200.0, 11100));
        EXPECT_EQ(a.samples.size(), c.taken ? 3u : 2u);
        EXPECT_EQ(a.extrapolation, c.taken ? 0 : 3);
        // Taking the sample also makes the front due on the tick after 10000. A refused one leaves
        // the front at its original 10100.
        EXPECT_EQ(a.samples.front().ticks, c.taken ? 10001 : 10100);
    }
}

// Two climbing samples follow a landing, at 400 and 600 ft after 200. The landing flags must give
// way to departing, although the phase itself remains taxi.
TEST_F(StreamTest, ALandedAircraftAirborneAgainClimbsAway) {
    const LatLon p = refPoint;
    LiveAircraft& a = lf_groundActive({lf_sampleAt(p, 0.0, 120.0, 10100), lf_sampleAt(lf_from(p, 90, 0.3), 200.0, 140.0, 10200)});
    a.rollout = true;
    a.onApproach = true;
    a.landedHere = true;
    a.throttleIndex = 0;
    a.flapsIndex = 3;
    // Rolling out east, along its samples: the landing stage's judgement keeps them.
    a.aiPos.heading = 90.0 * degToRad;
    a.decodeExisting(lf_sampleAt(lf_from(p, 90, 0.6), 400.0, 150.0, 10300));
    a.decodeExisting(lf_sampleAt(lf_from(p, 90, 0.9), 600.0, 150.0, 10400));
    EXPECT_EQ(a.phase, FlightPhase::taxi);
    EXPECT_TRUE(a.departing);
    EXPECT_FALSE(a.onApproach);
    EXPECT_FALSE(a.landedHere);
    // Comparing whole vectors also proves that each event was sent exactly once, although two
    // samples arrived. A repeat on the second sample would add an element.
    EXPECT_EQ(lf_eventData(SimClientEvent::THROTTLE_SET), std::vector<std::int32_t>{11468});
    EXPECT_EQ(lf_eventData(SimClientEvent::FLAPS_SET), std::vector<std::int32_t>{3072});
    EXPECT_EQ(lf_eventData(SimClientEvent::SPOILERS_SET), std::vector<std::int32_t>{0});
    EXPECT_EQ(lf_eventData(SimClientEvent::LANDING_LIGHTS_SET), std::vector<std::int32_t>{1});
    EXPECT_EQ(lf_eventData(SimClientEvent::CABIN_LIGHTS_SET), std::vector<std::int32_t>{0});
    EXPECT_EQ(a.lateTicks, 5000);
    EXPECT_EQ(a.earlyTicks, 3000);
    // Both new samples were appended to the original two, so the go-around did not cost any of the
    // path.
    EXPECT_EQ(a.samples.size(), 4u);
}

// The expected outcome of one distance from the stand. The field appended is compared with the
// return value of checkStandDeparture, not with the sample count.
struct StandCase {
    const char* name;
    FlightPhase previousPhase;
    double metres;
    bool appended;
    LiveState state;
    bool leaving;
};

// The rows bracket two limits: leaving starts between 80 and 150 m, removal between 150 and 250 m.
// An aircraft that had just driven in stays at 150 m, where one with a previous phase of taxi
// leaves.
TEST_F(StreamTest, DepartureFromTheStand) {
    const StandCase cases[] = {
        {"150 m leaves", FlightPhase::taxi, 150.0, true, LiveState::active, true},
        {"250 m is removed", FlightPhase::taxi, 250.0, false, LiveState::removingfromsim, false},
        {"150 m after driving in stays", FlightPhase::parking, 150.0, false, LiveState::active, false},
        {"80 m stays", FlightPhase::taxi, 80.0, false, LiveState::active, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gf_resetTraffic();
        // The stand's number 7 is what ties it to the aircraft's standNumber below. The list has
        // to be empty after the reset, since the check reads the front entry.
        stands.push_back(test::engineStand("A1", refPoint, 0.0, 7, false, false, true));
        LiveAircraft& a = lf_groundActive({lf_still(refPoint, 10100), lf_still(refPoint, 10200)}, FlightPhase::parked);
        a.previousPhase = c.previousPhase;
        a.position = refPoint;
        a.standNumber = 7;
        PosSample s = lf_sampleAt(lf_from(refPoint, 0.0, c.metres * lf_m), 0.0, 3.0, 10300);
        EXPECT_EQ(a.checkStandDeparture(s), c.appended);
        EXPECT_TRUE(a.nearStand);
        EXPECT_EQ(a.state, c.state);
        EXPECT_EQ(a.leavingStand, c.leaving);
        // Leaving or removed, the stand is free again.
        EXPECT_EQ(stands.front().liveTaken, c.state == LiveState::active && !c.leaving);
    }
}

// Whether a tow is needed depends on aircraft type and time on the stand. The pairs enclose the
// limits, between 50 and 61 minutes for the B744 and between 24 and 26 for the B738, while the
// C172 is not towed even after one minute.
TEST_F(StreamTest, AStandDepartureSoonAfterLandingIsTowed) {
    struct Case {
        std::string type;
        std::int32_t minutesParked;
        bool towed;
    };
    const Case cases[] = {{"B744", 50, true}, {"B744", 61, false}, {"B738", 24, true}, {"B738", 26, false},
                          {"GLF6", 14, true}, {"C172", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " " + std::to_string(c.minutesParked));
        gf_resetTraffic();
        LiveSpec spec;
        spec.type = c.type;
        // The parked extension is due a week after it was made.
        const std::int32_t madeAt = 10000 - c.minutesParked * 6000;
        LiveAircraft& a = lf_addLive(spec, {lf_still(refPoint, madeAt + 60480000)});
        a.state = LiveState::active;
        a.phase = FlightPhase::parked;
        a.extrapolation = 1;
        a.landedHere = true;
        a.leaveStand();
        EXPECT_EQ(a.towed, c.towed);
        EXPECT_FALSE(a.landedHere);
        EXPECT_EQ(a.extrapolation, 0);
        // The front was due almost a week ahead and would keep the aircraft standing, so leaving
        // must bring it forward to the next tick.
        EXPECT_EQ(a.samples.front().ticks, 10001);
    }
}

// ---- identity changes ----

using IdentityTest = LiveTest;

// The default route equals that of a default LiveSpec, so a test changes only the fields it names.
// An empty string means that the record does not report that field.
LiveTrafficRecord lf_rec(const std::string& callsign, const std::string& registration, const std::string& origin = "AMS",
                         const std::string& destination = "LHR") {
    LiveTrafficRecord r;
    r.ident.callsign = callsign;
    r.ident.registration = registration;
    r.ident.origin = origin;
    r.ident.destination = destination;
    r.hexId = 0x484001;
    return r;
}

// The position is moved off the samples on purpose: a respawn that took over a sample's position
// instead of the aircraft's own would be noticed.
LiveAircraft& lf_flying() {
    LiveAircraft& a = lf_addActive(LiveSpec{}, lf_from(refPoint, 90, 3.0), 3000.0, 950);
    a.aiPos.heading = 1.25;
    a.aiPos.latitude += 0.001;  // between its samples
    hexIdTitles[a.hexId] = a.liveryTitle;
    return a;
}

TEST_F(IdentityTest, ACallsignChangeRespawnsOrRenames) {
    for (const bool guid : {true, false}) {
        SCOPED_TRACE(guid);
        gf_resetTraffic();
        // With the setting on, a new callsign needs a new object and the call returns false. With
        // it off, the aircraft is renamed in place and the call returns true.
        gf_settings().GUID_CHANGES.setValue(guid);
        LiveAircraft& a = lf_flying();
        const double lat = a.aiPos.latitude;
        EXPECT_EQ(a.checkIdentityChange(lf_rec("KLM99", "PH-BXA")), !guid);
        EXPECT_EQ(a.ident.callsign, "KLM99");
        EXPECT_EQ(a.ident.coupledCallsign1, "KLM99");
        if (guid) {
            EXPECT_EQ(a.state, LiveState::liveryrespawn);
            ASSERT_EQ(removalQueue.size(), 1u);
            // The queue holds the simulator's object id, not the hex id.
            EXPECT_EQ(removalQueue.front(), 950u);
            EXPECT_EQ(a.samples.front().ticks, 10001);
            // The latitude was read before the call and is copied unchanged, so exact comparison
            // is right. Together with the heading it lets the aircraft reappear where it vanished.
            EXPECT_EQ(a.samples.front().lat, lat);
            EXPECT_EQ(a.headingOverride, 1.25);
            EXPECT_EQ(logLinesWith("KLM99    PH-BXA   AMS->LHR respawns"), 1);
            // The confirmation puts it back into the buffer.
            lf_onObjectRemoved(950);
            EXPECT_EQ(a.state, LiveState::buffer);
            EXPECT_EQ(a.objectId, 0u);
            EXPECT_EQ(a.throttleIndex, 5);
        } else {
            EXPECT_EQ(a.state, LiveState::active);
            EXPECT_TRUE(removalQueue.empty());
        }
    }
}

// A trailing underscore marks a ghost callsign. KLM1234 is already shown under another hex id, so
// taking KLM1234_ would show the same flight twice; the old callsign stays.
TEST_F(IdentityTest, AGhostCallsignOfAShownAircraftIsNotApplied) {
    LiveSpec real;
    real.hexId = 0x484777;
    real.callsign = "KLM1234";
    lf_addActive(real, lf_from(refPoint, 0, 5.0), 3000.0, 951);
    LiveSpec other;
    other.callsign = "KLM77";
    LiveAircraft& a = lf_addActive(other, lf_from(refPoint, 90, 3.0), 3000.0, 952);
    EXPECT_FALSE(a.checkIdentityChange(lf_rec("KLM1234_", "PH-BXA")));
    EXPECT_EQ(a.ident.callsign, "KLM77");
}

// The opposite order: the ghost KLM99_ is shown first and another aircraft then becomes KLM99. The
// rename goes through and the ghost has to leave.
TEST_F(IdentityTest, ARenamedAircraftRemovesItsGhost) {
    LiveSpec ghost;
    ghost.hexId = 0x484778;
    ghost.callsign = "KLM99_";
    lf_addActive(ghost, lf_from(refPoint, 0, 5.0), 3000.0, 953);
    LiveAircraft& a = lf_flying();
    EXPECT_TRUE(a.checkIdentityChange(lf_rec("KLM99", "PH-BXA")));
    EXPECT_EQ(gf_findLiveByObjectId(953)->state, LiveState::removingfromsim);
    EXPECT_EQ(ghostList, std::vector<std::string>{"KLM99_"});
    EXPECT_EQ(logLinesWith("KLM99_   is a ghost and will be removed, continue with KLM99"), 1);
}

// The record has the same callsign with the route turned round, LHR to AMS. If the park airport's
// IATA code is one end of it, the old route stays; with an empty code, EHAM alone does not match
// and the aircraft respawns.
TEST_F(IdentityTest, TheReturnFlightAtTheParkAirportIsTheSameRoute) {
    gf_settings().GUID_CHANGES.setValue(true);
    struct Case {
        std::string parkIata;
        bool unchanged;
    };
    for (const Case& c : {Case{"AMS", true}, Case{"", false}}) {
        SCOPED_TRACE(c.parkIata);
        gf_resetTraffic();
        // Set again in each pass, after the reset and before the check that compares the route
        // with it.
        currentParkAirport.code = "EHAM";
        currentParkAirport.iata = c.parkIata;
        LiveAircraft& a = lf_flying();
        EXPECT_EQ(a.checkIdentityChange(lf_rec("KLM1234", "PH-BXA", "LHR", "AMS")), c.unchanged);
        EXPECT_EQ(a.ident.origin, c.unchanged ? "AMS" : "LHR");
        EXPECT_EQ(a.state, c.unchanged ? LiveState::active : LiveState::liveryrespawn);
    }
}

// The record differs in callsign, registration and route, so a state that failed to block any one
// of them would show. True is returned because the aircraft simply flies on as it was.
TEST_F(IdentityTest, NothingChangesWhileDepartingLandingPushingOrExtended) {
    gf_settings().GUID_CHANGES.setValue(true);
    const std::function<void(LiveAircraft&)> states[] = {
        [](LiveAircraft& a) { a.departing = true; },
        [](LiveAircraft& a) { a.onApproach = true; },
        [](LiveAircraft& a) { a.phase = FlightPhase::pushing_back; },
        [](LiveAircraft& a) { a.extrapolation = 2; },
    };
    int i = 0;
    for (const auto& set : states) {
        // The functions carry no name, so the index tells which state failed: 0 departing, 1
        // approach, 2 pushing back, 3 extended.
        SCOPED_TRACE(i++);
        gf_resetTraffic();
        LiveAircraft& a = lf_flying();
        set(a);
        EXPECT_TRUE(a.checkIdentityChange(lf_rec("DLH1", "D-AIBL", "FRA", "MUC")));
        EXPECT_EQ(a.ident.callsign, "KLM1234");
        EXPECT_EQ(a.ident.origin, "AMS");
        EXPECT_EQ(a.ident.registration, "PH-BXA");
        EXPECT_EQ(a.state, LiveState::active);
    }
}

// An aircraft in the buffer takes new values directly, without a respawn. Empty fields do not
// erase what is known: registration and origin stay, while callsign and destination change.
TEST_F(IdentityTest, ABufferedAircraftTakesTheNewIdentity) {
    LiveAircraft& a = lf_addLive(LiveSpec{}, {lf_sampleAt(refPoint, 3000.0, 200.0, 10500)});
    EXPECT_TRUE(a.checkIdentityChange(lf_rec("KLM9", "", "", "CDG")));
    EXPECT_EQ(a.ident.callsign, "KLM9");
    EXPECT_EQ(a.ident.registration, "PH-BXA");
    EXPECT_EQ(a.ident.origin, "AMS");
    EXPECT_EQ(a.ident.destination, "CDG");
}

struct RematchCase {
    const char* name;
    std::string callsign;      // of the aircraft and the record
    std::string registration;  // of the aircraft
    std::string recRegistration;
    std::string airlineAfter;
    std::string typeAfter;
    bool liveryReset;
};

// The registration is taken over in every row, but airline and type follow only if the new match
// is accepted. D-ALCA gives GEC and B744 for the callsigns N172SP and DLH4AB, but leaves KLM1234
// as KLM and B738.
TEST_F(IdentityTest, RematchByRegcodeAndByDatabase) {
    static const std::string tableTitle = "Airbus A320 Lufthansa D-AIBL";
    // The table is shared and survives the reset in the loop, so the entry is added once here and
    // erased at the end. The loop uses only EXPECT checks, which do not return early and skip that
    // erase.
    registrationTable.emplace("D-AIBL", tableTitle);
    const RematchCase cases[] = {
        {"a registration with a livery of its own", "KLM1234", "", "D-AIBL", "DLH", "A320", true},
        {"a registration callsign, the database tells", "N172SP", "N172SP", "D-ALCA", "GEC", "B744", true},
        {"the database with the callsign's airline", "DLH4AB", "PH-BXA", "D-ALCA", "GEC", "B744", true},
        {"the database against the callsign's airline", "KLM1234", "PH-BXA", "D-ALCA", "KLM", "B738", false},
        {"the same registration", "KLM1234", "PH-BXA", "PH-BXA", "KLM", "B738", false},
        {"an unknown registration", "KLM1234", "PH-BXA", "PH-ZZZ", "KLM", "B738", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gf_resetTraffic();
        LiveSpec spec;
        spec.callsign = c.callsign;
        spec.registration = c.registration;
        LiveAircraft& a = lf_addActive(spec, lf_from(refPoint, 90, 3.0), 3000.0, 960);
        // Without this entry the check for its removal would pass even if nothing had been erased.
        hexIdTitles[a.hexId] = a.liveryTitle;
        EXPECT_EQ(a.checkIdentityChange(lf_rec(c.callsign, c.recRegistration)), true);
        EXPECT_EQ(a.ident.registration, c.recRegistration);
        EXPECT_EQ(a.ident.airline, c.airlineAfter);
        EXPECT_EQ(a.ident.type, c.typeAfter);
        // The title on the aircraft and the one remembered for its hex id must go together, or the
        // old livery could be picked up again.
        EXPECT_EQ(a.liveryTitle.empty(), c.liveryReset);
        EXPECT_EQ(hexIdTitles.contains(a.hexId), !c.liveryReset);
        // Flying on without re-creation, it keeps its phase.
        EXPECT_EQ(a.phase, FlightPhase::flying);
    }
    registrationTable.erase("D-AIBL");
}

// An object id of 0 means there is nothing to remove and no confirmation to wait for. The aircraft
// therefore goes straight to the buffer instead of waiting in liveryrespawn.
TEST_F(IdentityTest, ARespawnWithoutAnObjectGoesBackToTheBuffer) {
    LiveAircraft& a = lf_flying();
    a.objectId = 0;
    a.liveryRespawn();
    EXPECT_EQ(a.state, LiveState::buffer);
    EXPECT_TRUE(removalQueue.empty());
    EXPECT_EQ(logLinesWith("liveryRespawn removing act"), 1);
}

}  // namespace
}  // namespace qdx::test
