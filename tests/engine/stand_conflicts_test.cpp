// Two aircraft claiming one stand: the keeper's rules, the spawn on a stand, the statics that make
// way, parking with its removals, the reserved stand, and the stand marks of aircraft that leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/parking_hooks.h"
#include "engine/stand_conflicts.h"
#include "engine/stand_learning.h"
#include "ground_fixture.h"
#include "stand_choice_fixture.h"

namespace qdx::test {
namespace {

// Drives the engine's stand rules directly and reads the outcome from shared state: the live and
// static lists, the queues, the stand list and the log. StandConflictTest supplies live specs, a
// buffered aircraft waiting for its spawn and a check that a removal was started; ParkingTest adds
// a taxiing aircraft whose samples have run out. Most tests walk a table, and because the lists
// outlive a row, the rows clear what they use before placing aircraft. Log lines are compared as
// literal text, padding included, so a reworded message in the engine fails here too.
class StandConflictTest : public StandTest {
protected:
    LiveSpec spec(const std::string& callsign, std::uint32_t hexId, const std::string& type = "B738") {
        LiveSpec s;
        s.callsign = callsign;
        s.hexId = hexId;
        s.type = type;
        s.registration = "PH-" + std::to_string(hexId);
        return s;
    }
    // True only while the aircraft is still in the live list with its removal started. An aircraft
    // that was erased outright, or never added, gives false.
    bool removed(std::uint32_t hexId) {
        const LiveAircraft* a = gf_findLiveByHexId(hexId);
        return a != nullptr && a->state == LiveState::removingfromsim;
    }
    // A buffered aircraft about to be created at the position, standing still.
    LiveAircraft& buffered(const LatLon& at, const LiveSpec& s) {
        // Both samples lie ahead of the current tick and share one position, so the aircraft is
        // still waiting in the buffer and has nowhere to move to.
        const std::int32_t t = tickCount.load();
        LiveAircraft& a = lf_addLive(s, {lf_sampleAt(at, 0.0, 0.0, t + 10), lf_sampleAt(at, 0.0, 0.0, t + 300)});
        a.samples[0].stationary = true;
        a.samples[1].stationary = true;
        return a;
    }
};

// The return value and the removal are checked apart, because the stand can be free for the
// newcomer without anything being removed: with no keeper, a taxiing keeper or one not yet active,
// the answer is true and nothing is logged. Where a keeper is removed, the answer is true as well
// and a reason is logged.
TEST_F(StandConflictTest, TheKeeperYieldsByItsSevenRules) {
    struct Case {
        const char* rule;
        bool keeper;
        const char* keeperCallsign;
        FlightPhase phase;
        LiveState state;
        bool nearStand;
        const char* newcomer;
        bool yields;
        bool keeperRemoved;
        const char* line;
    };
    // A trailing underscore marks a ghost. The order of the rules shows in the rows: DLH7_ is near
    // its stand and still removed, so the ghost rule comes before the one that protects a keeper
    // reported at its stand. The plain DLH7 with nearStand set stays, and with nearStand false it
    // gives way to KLM1.
    const Case cases[] = {
        {"no keeper", false, "", FlightPhase::parked, LiveState::active, false, "KLM1", true, false, ""},
        {"keeper taxiing", true, "DLH1", FlightPhase::taxi, LiveState::active, false, "KLM1", true, false, ""},
        {"keeper not active", true, "DLH1", FlightPhase::parked, LiveState::adding2sim, false, "KLM1", true, false, ""},
        {"same callsign", true, "KLM1", FlightPhase::parked, LiveState::active, false, "KLM1", true, true,
         "ac with same callsign KLM1 wants it, remove existing"},
        {"newcomer is the ghost", true, "KLM1", FlightPhase::pushed_back, LiveState::active, false, "KLM1_", false,
         false, ""},
        {"keeper is the ghost", true, "KLM1_", FlightPhase::parked, LiveState::active, true, "KLM1", true, true,
         "ghost, replace by KLM1"},
        {"a ghost keeper, a plain newcomer", true, "DLH7_", FlightPhase::pushing_back, LiveState::active, true, "KLM1",
         true, true, "ghost, replace by KLM1"},
        {"a plain keeper, a ghost newcomer", true, "DLH7", FlightPhase::parked, LiveState::active, false, "KLM1_",
         false, false, ""},
        {"reported at its stand", true, "DLH7", FlightPhase::parked, LiveState::active, true, "KLM1", false, false, ""},
        {"otherwise", true, "DLH7", FlightPhase::parked, LiveState::active, false, "KLM1", true, true,
         "removed because another live KLM1 wants the stand"},
    };
    // Incremented before use, so the first keeper gets 701 and no two rows share an object id.
    std::uint32_t objectId = 700;
    for (const Case& c : cases) {
        liveAircraft.clear();
        removalQueue.clear();
        // The log keeps growing over the rows. Remembering its length lets a row look at its own
        // lines only; otherwise text from an earlier row could satisfy the search, and the check
        // for silence could not work.
        const std::size_t logBefore = logBody().size();
        const Stand& g1 = lf_standNamed("G1");
        if (c.keeper) {
            LiveAircraft& k = lf_parkedLiveAt(g1, spec(c.keeperCallsign, 0x400001), ++objectId);
            // The helper delivers an ordinary parked aircraft; the row's phase, state and
            // nearStand must be written afterwards to take effect.
            k.phase = c.phase;
            k.state = c.state;
            k.nearStand = c.nearStand;
        }
        EXPECT_EQ(standKeeperYields(g1.number, c.newcomer), c.yields) << c.rule;
        EXPECT_EQ(removed(0x400001), c.keeperRemoved) << c.rule;
        const std::string lines = logBody().substr(logBefore);
        // Tests the first character, so a row without text takes the other branch, which demands
        // that nothing at all was logged. The stand name is padded to eight columns before the
        // colon.
        if (*c.line != 0) {
            EXPECT_NE(lines.find(std::string("G1      : ") + c.keeperCallsign), std::string::npos) << c.rule;
            EXPECT_NE(lines.find(c.line), std::string::npos) << c.rule << ": " << lines;
        } else {
            EXPECT_EQ(lines, "") << c.rule;
        }
    }
}

TEST_F(StandConflictTest, ASpawnBesideANeighboursLiveParkedAircraftIsNotCreated) {
    const Stand& n1 = lf_standNamed("N1");
    const Stand& n2 = lf_standNamed("N2");
    const double apart = gf_distanceNm(n1.position, n2.position);
    // Two aircraft count as colliding when their stands are closer than the sum of both half
    // wingspans plus ten percent, in nautical miles. The assertion below stops the test if the
    // fixture's stands move apart, as the rows would then prove nothing.
    const double limit = 1.1 * (gf_halfWingspanNm("B744") + gf_halfWingspanNm("B738"));
    ASSERT_LT(apart, limit);  // the fixture's pair is close enough to touch for these two types
    struct Case {
        const char* name;
        const char* neighbourCallsign;
        FlightPhase phase;
        bool created;
    };
    // Only a neighbour that is parked or pushing back blocks the spawn. One that taxies is
    // leaving, and one with the newcomer's own callsign is not counted as a rival.
    const Case cases[] = {
        {"parked neighbour", "DLH7", FlightPhase::parked, false},
        {"pushing back", "DLH7", FlightPhase::pushing_back, false},
        {"taxiing away", "DLH7", FlightPhase::taxi, true},
        {"same callsign", "KLM1", FlightPhase::parked, true},
    };
    for (const Case& c : cases) {
        liveAircraft.clear();
        lf_buildGrid();
        // The stands are looked up by name again after lf_buildGrid, so the rows do not depend on
        // n1 and n2 staying valid across the rebuild.
        LiveAircraft& k = lf_parkedLiveAt(lf_standNamed("N2"), spec(c.neighbourCallsign, 0x400002, "B744"), 801);
        k.phase = c.phase;
        LiveAircraft& a = buffered(lf_standNamed("N1").position, spec("KLM1", 0x400003));
        // The neighbour search is asserted on its own before the spawn that should agree with it,
        // so a failure shows which of the two went wrong.
        EXPECT_EQ(lf_findCollidingNeighbour(lf_standNamed("N1").neighbours, lf_standNamed("N1"), a).has_value(),
                  !c.created)
            << c.name;
        const std::optional<Stand> got = spawnStand(a);
        EXPECT_EQ(got.has_value(), c.created) << c.name;
        // A refusal because of a neighbour also marks the aircraft for erasure from the buffer. A
        // refusal because of the user's stands does not, as the next test checks.
        EXPECT_EQ(a.eraseFromBuffer, !c.created) << c.name;
        if (got) EXPECT_EQ(got->id, "N1");
    }
}

TEST_F(StandConflictTest, TheSpawnRefusesTheUsersStands) {
    struct Case {
        const char* name;
        const char* reserved;
        const char* userAt;
        bool userOnGround;
        bool created;
    };
    // G3 is where the user is put when out of the way. Standing on R1 blocks it only on the
    // ground: the last row has the same position in the air and the spawn succeeds.
    const Case cases[] = {
        {"free", "", "G3", true, true},
        {"reserved", "R1", "G3", true, false},
        {"the user stands there", "", "R1", true, false},
        {"the user flies above it", "", "R1", false, true},
    };
    for (const Case& c : cases) {
        liveAircraft.clear();
        lf_buildGrid();
        reservedStandId = c.reserved;
        lf_setUser(lf_standNamed(c.userAt).position, c.userOnGround);
        // Placed slightly north of R1 rather than on it, so the spawn has to find the stand from a
        // nearby position.
        LiveAircraft& a = buffered(lf_northOf(lf_standNamed("R1").position, 3.0), spec("KLM1", 0x400004));
        const std::optional<Stand> got = spawnStand(a);
        EXPECT_EQ(got.has_value(), c.created) << c.name;
        EXPECT_EQ(a.eraseFromBuffer, false) << c.name;
    }
}

TEST_F(StandConflictTest, StaticsMakeWay) {
    const AircraftData live = lf_data("B738", "KLM1");
    struct Case {
        const char* name;
        LiveState state;
        bool queued;
        LiveState after;
        bool erased;
        bool removeWhenCreated;
        const char* line;
    };
    // What happens depends on how far the static's creation has got. An active one is removed from
    // the simulator; one whose request is still queued loses both the request and its list entry;
    // one already handed over cannot be called back, so it keeps its state and is flagged
    // removeWhenCreated.
    const Case cases[] = {
        {"active", LiveState::active, false, LiveState::removingfromsim, false, false, "G1      : STAT1    PH-STAT1 makes way for KLM1"},
        {"queued", LiveState::adding2sim, true, LiveState::adding2sim, true, false, "queued G1      : STAT1    PH-STAT1 makes way for KLM1"},
        {"with the link", LiveState::adding2sim, false, LiveState::adding2sim, false, true, ""},
    };
    for (const Case& c : cases) {
        staticAircraft.clear();
        staticCreateQueue.clear();
        removalQueue.clear();
        const std::size_t before = logBody().size();
        SimAircraft& st = lf_staticAt(lf_standNamed("G1"), "STAT1", 17, c.state);
        // The request carries the static's id, 17. This entry is all that separates the second row
        // from the third, since both are in state adding2sim.
        if (c.queued) staticCreateQueue.push_back(CreateRequest{.id = 17});
        lf_staticAt(lf_standNamed("G2"), "STAT2", 18, LiveState::active);  // another stand: stays
        (void)st;
        staticsMakeWay(lf_standNamed("G1"), live);
        // Looked up by id again, because in the queued row the call has erased the aircraft and st
        // no longer refers to it.
        const SimAircraft* s = gf_findStaticById(17);
        EXPECT_EQ(s == nullptr, c.erased) << c.name;
        if (s != nullptr) {
            EXPECT_EQ(s->state, c.after) << c.name;
            EXPECT_EQ(s->removeWhenCreated, c.removeWhenCreated) << c.name;
        }
        EXPECT_TRUE(staticCreateQueue.empty()) << c.name;
        ASSERT_NE(gf_findStaticById(18), nullptr);
        EXPECT_EQ(gf_findStaticById(18)->state, LiveState::active) << c.name;
        const std::string lines = logBody().substr(before);
        // Unlike in the keeper test, a row without text is simply not checked here; silence is not
        // demanded.
        if (*c.line != 0) {
            EXPECT_NE(lines.find(c.line), std::string::npos) << c.name << ": " << lines;
        }
    }
    // The same airframe: the reason is told.
    staticAircraft.clear();
    SimAircraft& twin = lf_staticAt(lf_standNamed("G1"), "STAT1", 19, LiveState::active);
    // The static's coupled callsign equals the live callsign, which makes both the same airframe.
    // The wording searched for below differs from that of the earlier rows, so searching the whole
    // log is enough.
    twin.ident.coupledCallsign1 = "KLM1";
    staticsMakeWay(lf_standNamed("G1"), live);
    EXPECT_NE(logBody().find("makes way for the same live version KLM1"), std::string::npos);
}

TEST_F(StandConflictTest, ANeighboursStaticWithinTheSpansMakesWay) {
    const AircraftData live = lf_data("B744", "KLM1");
    struct Case {
        double apartMetres;
        bool removed;
    };
    // The same limit of 1.1 times both half wingspans, turned into metres with 1852 m to the
    // nautical mile. The rows lie one metre either side of it, so a changed margin or span shows
    // up at once.
    const double limitMetres = 1.1 * (gf_halfWingspanNm("B738") + gf_halfWingspanNm("B744")) * 1852.0;
    for (const Case c : {Case{limitMetres - 1.0, true}, Case{limitMetres + 1.0, false}}) {
        staticAircraft.clear();
        lf_buildGrid();
        // Moved after lf_buildGrid and before the call: the distance is measured from the stand's
        // current position, not from one remembered earlier.
        lf_standNamed("N2").position = lf_eastOf(lf_standNamed("N1").position, c.apartMetres);
        lf_staticAt(lf_standNamed("N2"), "STAT2", 21, LiveState::active);
        staticsMakeWay(lf_standNamed("N1"), live);
        EXPECT_EQ(gf_findStaticById(21)->state == LiveState::removingfromsim, c.removed) << c.apartMetres;
    }
    EXPECT_NE(logBody().find("N2      : STAT2    makes way for KLM1 parking at excluded stand N1"), std::string::npos);
    // A neighbour at (0, 0) is no neighbour to measure.
    staticAircraft.clear();
    lf_buildGrid();
    lf_standNamed("N2").position = LatLon{0.0, 0.0};
    LiveAircraft& k = lf_parkedLiveAt(lf_standNamed("N2"), LiveSpec{.hexId = 0x400010, .callsign = "DLH7"}, 820);
    (void)k;
    EXPECT_FALSE(lf_findCollidingNeighbour(lf_standNamed("N1").neighbours, lf_standNamed("N1"), live).has_value());
}

TEST_F(StandConflictTest, TheReservedStandIsFreedOfOneAircraft) {
    struct Case {
        const char* name;
        bool staticThere;
        bool liveThere;
        bool staticRemoved;
        bool liveRemoved;
    };
    // At most one aircraft goes per call, and the static is tried first. In the first row both are
    // on G2 and the live one stays; it is removed only when no static is there.
    const Case cases[] = {
        {"static first", true, true, true, false},
        {"else the live parked one", false, true, false, true},
        {"nobody", false, false, false, false},
    };
    for (const Case& c : cases) {
        staticAircraft.clear();
        liveAircraft.clear();
        reservedStandId = "G2";
        if (c.staticThere) lf_staticAt(lf_standNamed("G2"), "STAT1", 31, LiveState::active);
        if (c.liveThere) lf_parkedLiveAt(lf_standNamed("G2"), spec("DLH7", 0x400020), 830);
        // A bystander on another stand, which has to stay active in all rows, including the one
        // where G2 is empty.
        lf_staticAt(lf_standNamed("G1"), "STAT9", 32, LiveState::active);
        gf_freeReservedStand();
        if (c.staticThere) EXPECT_EQ(gf_findStaticById(31)->state == LiveState::removingfromsim, c.staticRemoved);
        if (c.liveThere) EXPECT_EQ(removed(0x400020), c.liveRemoved) << c.name;
        EXPECT_EQ(gf_findStaticById(32)->state, LiveState::active) << c.name;
    }
    // Same stand and same kind of static as before, but with no reservation: the call must then
    // remove nothing.
    reservedStandId.clear();
    staticAircraft.clear();
    lf_staticAt(lf_standNamed("G2"), "STAT1", 33, LiveState::active);
    gf_freeReservedStand();
    EXPECT_EQ(gf_findStaticById(33)->state, LiveState::active);
}

// --- Parking ----------------------------------------------------------------------------------

class ParkingTest : public StandConflictTest {
protected:
    // A taxiing aircraft whose stream ends (one sample left) at the point.
    LiveAircraft& endingAt(const LatLon& at, const LiveSpec& s, std::uint32_t objectId) {
        LiveAircraft& a = lf_addActive(s, at, 0.0, objectId);
        a.samples.resize(1);
        a.samples.front().stationary = true;
        a.samples.front().groundSpeed = 0.0;
        // Filled in by hand, as the tests using this helper call try2Park straight away and do not
        // run updateLiveAc first.
        a.taxiSpeed = gf_categoryConstants(a.category).taxiSpeed;
        a.curveTurnRate = a.turnRate;
        return a;
    }
};

TEST_F(ParkingTest, Try2ParkReachesAndRefusals) {
    struct Case {
        const char* name;
        double metres;
        bool useOptions;
        const char* reserved;
        const char* userAt;
        bool parks;
    };
    // Without options the reach is 20 m: 15 m parks, 25 m does not. With options 25 m parks and 56
    // m is still too far. At 10 m distance is no obstacle, so the last two rows fail purely
    // because the stand is reserved or occupied by the user.
    const Case cases[] = {
        {"within 20 m", 15.0, false, "", "G3", true},
        {"25 m without options", 25.0, false, "", "G3", false},
        {"25 m with options", 25.0, true, "", "G3", true},
        {"56 m with options", 56.0, true, "", "G3", false},
        {"the reserved stand", 10.0, false, "R1", "G3", false},
        {"the user's stand", 10.0, false, "", "R1", false},
    };
    std::uint32_t objectId = 840;
    for (const Case& c : cases) {
        liveAircraft.clear();
        lf_buildGrid();
        reservedStandId = c.reserved;
        lf_setUser(lf_standNamed(c.userAt).position, true);
        LiveAircraft& a = endingAt(lf_near("R1", c.metres), spec("KLM1", 0x400030), ++objectId);
        try2Park(a, c.useOptions);
        EXPECT_EQ(a.phase == FlightPhase::parking, c.parks) << c.name;
        EXPECT_EQ(a.standNumber == lf_standNamed("R1").number, c.parks) << c.name;
        if (c.parks) {
            // Compared exactly: the aircraft takes over the stand's own latitude, not a nearby
            // value.
            EXPECT_EQ(a.position.lat, lf_standNamed("R1").position.lat);
            EXPECT_GE(a.samples.size(), 2u) << c.name;  // the path into the stand
        }
    }
}

TEST_F(ParkingTest, NeverTwiceAtTheSameLastPosition) {
    // At 25 m the first try must fail and the second would succeed by distance alone, as the table
    // above shows. Its refusal can therefore only come from the remembered position.
    LiveAircraft& a = endingAt(lf_near("R1", 25.0), spec("KLM1", 0x400031), 850);
    try2Park(a, false);
    EXPECT_EQ(a.standNumber, 0u);
    // A second try at the same place with the wider reach does nothing.
    try2Park(a, true);
    EXPECT_EQ(a.standNumber, 0u);
    // A millionth of a degree of latitude is about 0.11 m: too little to change the reach, yet
    // enough to count as a new last position.
    a.samples.front().lat += 1e-6;
    try2Park(a, true);
    EXPECT_EQ(a.standNumber, lf_standNamed("R1").number);
}

TEST_F(ParkingTest, TheOwnAndAdjacentStandsAreCleared) {
    const Stand& n1 = lf_standNamed("N1");
    LiveAircraft& own = lf_parkedLiveAt(n1, spec("DLH1", 0x400040), 860);
    own.phase = FlightPhase::parked;
    // The B744 on N2 and the arriving B738 are the pair that the spawn test finds too close. There
    // the newcomer is refused; an aircraft that parks has the neighbour removed instead.
    lf_parkedLiveAt(lf_standNamed("N2"), spec("DLH2", 0x400041, "B744"), 861);
    lf_staticAt(n1, "STAT1", 41, LiveState::active);
    // Taken by the aircraft at it: free the mark so the search finds it.
    LiveAircraft& a = endingAt(lf_near("N1", 5.0), spec("KLM1", 0x400042), 862);
    try2Park(a, false);
    ASSERT_EQ(a.standNumber, n1.number);
    EXPECT_TRUE(removed(0x400040));
    EXPECT_TRUE(removed(0x400041));
    EXPECT_EQ(gf_findStaticById(41)->state, LiveState::removingfromsim);
    const std::string body = logBody();
    EXPECT_NE(body.find("N1      : DLH1     removed, KLM1 wants to park there"), std::string::npos) << body;
    EXPECT_NE(body.find("N2      : DLH2     removed by parking KLM1 at adjacent and possibly colliding stand N1"),
              std::string::npos)
        << body;
}

// The whole way: the stream ends near a stand, the aircraft drives in, arrives and is recorded.
TEST_F(ParkingTest, AnArrivingAircraftParksDrivesInAndIsRecorded) {
    struct Case {
        const char* name;
        double metres;
        std::int32_t extrapolation;
        bool landedHere;
        bool parks;
    };
    // The last two rows differ only in landedHere, so that flag alone decides whether the wider
    // reach at 40 m is granted.
    const Case cases[] = {
        {"within 20 m", 12.0, 0, false, true},
        {"40 m, landed here, extrapolated", 40.0, 1, true, true},
        {"40 m, not landed here", 40.0, 1, false, false},
    };
    std::uint32_t objectId = 870;
    for (const Case& c : cases) {
        liveAircraft.clear();
        airframeCheckQueue.clear();
        lf_buildGrid();
        // Set back to false after the loop, because the window state is shared with other tests.
        gf_windowState().standFileLoaded = true;
        const LatLon end = lf_near("R1", c.metres);
        const std::int32_t t = tickCount.load();
        // The samples lead south to the end point, 500 ticks apart and slowing from 8 to 6 to 0,
        // with the last one marked stationary.
        const LatLon start = lf_northOf(end, 60.0);
        LiveAircraft& a = lf_liveAt(lf_sample(start, 8.0, t), "B738", true, ++objectId, 180.0);
        a.samples.push_back(lf_sample(lf_northOf(end, 30.0), 6.0, t + 500));
        PosSample last = lf_sample(end, 0.0, t + 1000);
        last.stationary = true;
        a.samples.push_back(last);
        a.extrapolation = c.extrapolation;
        a.landedHere = c.landedHere;
        a.previousPhase = FlightPhase::flying;
        const std::int32_t updates = learnedUpdates;
        bool parked = false;
        // One tick per pass, as the engine would run it. The bound ends the row that never parks,
        // unless updateLiveAc returns true first and breaks the loop.
        for (int i = 0; i < 20000 && !parked; ++i) {
            tickCount.fetch_add(1);
            if (a.updateLiveAc()) break;
            parked = a.phase == FlightPhase::parked;
        }
        EXPECT_EQ(parked, c.parks) << c.name;
        if (!c.parks) continue;
        EXPECT_EQ(a.standNumber, lf_standNamed("R1").number) << c.name;
        // The limit is 2 m written in nautical miles: 2 / 1852 = 0.00108. The simulator position
        // is what counts here, so the aircraft must really have driven in.
        EXPECT_LE(gf_distanceNm(LatLon{a.aiPos.latitude, a.aiPos.longitude}, lf_standNamed("R1").position),
                  0.0010799136069114472);
        EXPECT_GT(learnedUpdates, updates) << c.name;
        EXPECT_FALSE(lf_standNamed("R1").options.empty()) << c.name;
        EXPECT_NE(std::find(airframeCheckQueue.begin(), airframeCheckQueue.end(), a.hexId), airframeCheckQueue.end());
    }
    gf_windowState().standFileLoaded = false;
}

// --- Cargo mark -------------------------------------------------------------------------------

TEST_F(ParkingTest, ACargoAircraftOnACargoStandItHoldsAsNotCargo) {
    struct Case {
        bool aircraftCargo;
        bool heldAsCargo;
        bool cleared;
    };
    // The mark is cleared only when a cargo aircraft holds the stand as not cargo. If it holds it
    // as cargo, or is no cargo aircraft, the stand keeps its mark and nothing is counted.
    for (const Case c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
        // Needed in the loop: the first row clears the cargo mark of C1, and the following rows
        // expect it to be set again.
        lf_buildGrid();
        liveAircraft.clear();
        LiveAircraft& a = lf_parkedLiveAt(lf_standNamed("C1"), spec("GEC1", 0x400050, "B744"), 880);
        a.cargo = c.aircraftCargo;
        a.standIsCargo = c.heldAsCargo;
        const std::int32_t updates = learnedUpdates;
        a.correctStandCargo();
        EXPECT_EQ(!lf_standNamed("C1").cargo, c.cleared);
        EXPECT_EQ(lf_standNamed("C1").cargoChange, c.cleared);
        EXPECT_EQ(learnedUpdates, updates + (c.cleared ? 1 : 0));
    }
    EXPECT_NE(logBody().find("ZZZZ stand: C1, cargo attribute set to false, GEC1"), std::string::npos) << logBody();
    // A stand number not in the list: nothing, and no crash.
    LiveAircraft& lost = lf_parkedLiveAt(lf_standNamed("C1"), spec("GEC2", 0x400051, "B744"), 881);
    lost.standNumber = 99;
    lost.cargo = true;
    lost.correctStandCargo();
    // An unknown number yields a placeholder text instead of failing, so it can be used in log
    // lines.
    EXPECT_EQ(gf_standNameText(99), "sid==?");
}

}  // namespace
}  // namespace qdx::test
