// Placing static aircraft: identifiers, shown callsigns, parkedAt, what keeps a stand free, the
// wait for statics being removed, no livery, and the creation request.
#include <gtest/gtest.h>

#include "static_fixture.h"

namespace qdx::test {
namespace {

class StaticPlacementTest : public StaticParkTest {
protected:
    // A learned candidate that gets past the identity checks by default. The stand must exist in
    // the fixture, because its number is looked up here; the tests vary only the stand, the flight
    // and the age.
    static ParkingPosition candidate(const std::string& stand, const std::string& callsign, bool stays = true,
                                     const std::string& coupled = "", std::int32_t sortKey = 0) {
        ParkingPosition p;
        p.hexId = 0x4A0001;
        p.source = 1;
        p.standNumber = lf_standNamed(stand).number;
        p.sortKey = sortKey;
        p.airline = "KLM";
        p.type = "B738";
        p.callsign = callsign;
        p.coupledCallsign = coupled;
        p.registration = "PH-BXA";
        p.stays = stays;
        return p;
    }
    // The static counter moved on so that the next identifier is `next`.
    static void nextIdWillBe(std::uint32_t next) {
        // The counter can only be moved by drawing from it, so this draws until the predecessor
        // comes up. The predecessor of 1 is 9999, and 10000 draws cover more than one full round.
        // For next = 17 the last draw returns 16.
        const std::uint32_t before = next == 1 ? 9999 : next - 1;
        for (int i = 0; i < 10000 && gf_nextStaticAircraftId() != before; ++i) {
        }
    }
    // One placement turn with the candidate on top of the stack.
    static void place(ParkingPosition p) {
        // The back of parkingPositions is the top of the stack, so the new candidate is the one
        // this turn takes, unless an earlier one is still waiting at the front.
        parkingPositions.push_back(std::move(p));
        lf_placeOneStatic();
    }
};

TEST_F(StaticPlacementTest, IdentifiersRunTo9999ThenFromOneSkippingHeldOnes) {
    // The stands used here are not neighbours of each other, so no placement blocks the next. The
    // draws are 9998, 9999, then 1 after the wrap; 2 is held by the static on H1, which leaves 3.
    nextIdWillBe(9998);
    place(candidate("A1", "KLM1"));
    place(candidate("A2", "KLM2"));
    place(candidate("C1", "KLM3"));
    // A static of an earlier round still holds 2.
    lf_staticOn("H1", "OLD*", 2, LiveState::active, "H160", 1);
    place(candidate("P1", "KLM4"));
    std::vector<std::uint32_t> ids;
    for (const auto& r : staticCreateQueue) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{9998, 9999, 1, 3}));
    ASSERT_EQ(staticAircraft.size(), 5u);
    // A static's own hexId holds its identifier. The hex id of the aircraft it stands for is kept
    // apart in sourceHexId.
    EXPECT_EQ(staticAircraft.back().hexId, 3u);
}

// One row of candidate data with the callsign it must show. id matters only where the callsign is
// empty, because the shown name is then made of the airline and the identifier.
struct ShownCase {
    const char* name;
    std::uint32_t id;
    const char* airline;
    const char* callsign;
    bool stays;
    const char* coupled;
    const char* shown;
};

TEST_F(StaticPlacementTest, ShownCallsignsAsATable) {
    const ShownCase cases[] = {
        {"no callsign: airline and identifier", 42, "DLH", "", true, "", "DLH42*"},
        {"staying, underscore removed", 7, "KLM", "KLM1234_", true, "", "KLM1234*"},
        {"already marked", 7, "KLM", "KLM9*", true, "", "KLM9*"},
        {"leaving shows the next flight", 7, "KLM", "KLM1", false, "KLM2", "KLM2*"},
        {"leaving without a next flight", 7, "KLM", "KLM1", false, "", "KLM1*"},
        {"staying with a next flight", 7, "KLM", "KLM1", true, "KLM2", "KLM1*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The statics are cleared before the counter is moved, since an identifier still held by
        // the previous row's static would be skipped.
        staticAircraft.clear();
        staticCreateQueue.clear();
        nextIdWillBe(c.id);
        ParkingPosition p = candidate("A1", c.callsign, c.stays, c.coupled);
        p.airline = c.airline;
        place(p);
        ASSERT_EQ(staticAircraft.size(), 1u);
        const SimAircraft& s = staticAircraft[0];
        EXPECT_EQ(s.ident.callsign, c.shown);
        // The shown callsign is derived, so the candidate's two callsigns are kept unchanged
        // beside it: its own in the first field, underscore included, and the next flight in the
        // second.
        EXPECT_EQ(s.ident.coupledCallsign1, c.callsign);
        EXPECT_EQ(s.ident.coupledCallsign2, c.coupled);
        EXPECT_EQ(s.ident.airline, c.airline);
        EXPECT_EQ(s.ident.type, "B738");
        EXPECT_EQ(s.ident.registration, "PH-BXA");
        EXPECT_TRUE(s.ident.origin.empty());
        EXPECT_EQ(s.hexId, c.id);
        ASSERT_EQ(staticCreateQueue.size(), 1u);
        EXPECT_EQ(staticCreateQueue[0].callsign, c.shown);
    }
}

TEST_F(StaticPlacementTest, DetcsWithoutAnyCallsignLogsAndGivesNothing) {
    // A leaving candidate prefers its next flight and falls back to its own callsign. With both
    // empty there is nothing to mark, so the result has no asterisk either.
    EXPECT_EQ(lf_detcs(candidate("A1", "", false, "")), "");
    EXPECT_EQ(logLinesWith("lf_detcs callsign is empty.."), 1);
    // Both trailing underscores go before the asterisk is added. An empty input still gets the
    // mark, unlike the empty result of lf_detcs above.
    EXPECT_EQ(lf_staticCallsign("ABC__"), "ABC*");
    EXPECT_EQ(lf_staticCallsign(""), "*");
}

struct ParkedAtCase {
    WeekTime now;
    std::int32_t sortKey;
    WeekTime parkedAt;
};

TEST_F(StaticPlacementTest, ParkedAtLiesTheSortKeyBackAroundTheWeek) {
    // Counted in half-hours from Monday 00:00, a week has 336 slots. {1, 1} is 1, less 3 is -2,
    // which wraps to 334 = 6 * 48 + 46, so {7, 46}. {3, 10} is 106, less 100 gives 6, so {1, 6}.
    const ParkedAtCase cases[] = {
        {{1, 1}, 3, {7, 46}}, {{1, 20}, 0, {1, 20}}, {{3, 10}, 100, {1, 6}}, {{1, 0}, 335, {1, 1}}, {{2, 5}, 53, {1, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "sortKey " << c.sortKey);
        staticAircraft.clear();
        setNow(c.now);
        place(candidate("A1", "KLM1", true, "", c.sortKey));
        ASSERT_EQ(staticAircraft.size(), 1u);
        EXPECT_EQ(staticAircraft[0].parkedAt, c.parkedAt);
        EXPECT_EQ(staticAircraft[0].state, LiveState::adding2sim);
        EXPECT_EQ(staticAircraft[0].source, 1);
        EXPECT_EQ(staticAircraft[0].sourceHexId, 0x4A0001u);
    }
}

// One other aircraft near the candidate's stand P1. phase is read only for live rows and
// staticState only for static ones, so the unused field of a row has no effect.
struct BlockCase {
    const char* name;
    const char* stand;  // where the other aircraft is
    bool live;
    FlightPhase phase;
    LiveState staticState;
    const char* line;  // "" when the candidate is placed
};

TEST_F(StaticPlacementTest, WhatKeepsTheStandFree) {
    // A live aircraft blocks when it is parked or parking, on the stand or on its neighbour; a
    // taxiing one does not. A static blocks both when active and while it is being created. A1 is
    // no neighbour of P1, so those rows place the candidate.
    const BlockCase cases[] = {
        {"parked live here", "P1", true, FlightPhase::parked, LiveState::active,
         "no static parking for KLM1, live aircraft DLH5 standing here"},
        {"parking live beside", "P2", true, FlightPhase::parking, LiveState::active,
         "no static parking for KLM1, live aircraft DLH5 is adjacent at P2, possibly colliding"},
        {"taxiing live here", "P1", true, FlightPhase::taxi, LiveState::active, ""},
        {"parked live on another stand", "A1", true, FlightPhase::parked, LiveState::active, ""},
        {"active static here", "P1", false, FlightPhase::parked, LiveState::active,
         "no static parking for KLM1, static aircraft DLH5* is adjacent at P1, possibly colliding"},
        {"static being created beside", "P2", false, FlightPhase::parked, LiveState::adding2sim,
         "no static parking for KLM1, static aircraft DLH5* is adjacent at P2, possibly colliding"},
        {"static on another stand", "A1", false, FlightPhase::parked, LiveState::active, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        staticAircraft.clear();
        liveAircraft.clear();
        staticCreateQueue.clear();
        parkingPositions.clear();
        if (c.live) {
            LiveSpec spec;
            spec.callsign = "DLH5";
            spec.airline = "DLH";
            spec.hexId = 0x3C0005;
            lf_parkedLiveAt(lf_standNamed(c.stand), spec, 55).phase = c.phase;
        } else {
            lf_staticOn(c.stand, "DLH5*", 5, c.staticState, "A320", 1);
        }
        // A static row starts with one aircraft in the list and a live row with none, so a refusal
        // is checked against the count before the turn.
        const std::size_t staticsBefore = staticAircraft.size();
        // The log grows over the whole loop. Only the text added by this turn is searched, or an
        // earlier row's refusal would count for a later one.
        const std::size_t before = logBody().size();
        place(candidate("P1", "KLM1"));
        const std::string body = logBody().substr(before);
        EXPECT_TRUE(parkingPositions.empty()) << "never tried again";
        if (std::string(c.line).empty()) {
            EXPECT_EQ(staticCreateQueue.size(), 1u);
            EXPECT_EQ(body.find("no static parking"), std::string::npos);
        } else {
            EXPECT_TRUE(staticCreateQueue.empty());
            EXPECT_EQ(staticAircraft.size(), staticsBefore);
            // The stand name is padded to eight characters in front of the message, hence the six
            // spaces after P1.
            EXPECT_NE(body.find(std::string("P1      : ") + c.line), std::string::npos) << body;
        }
    }
}

TEST_F(StaticPlacementTest, ACandidateWaitsForTheRemovalOfTheStaticItReplaces) {
    SimAircraft& old = lf_staticOn("P1", "DLH5*", 5, LiveState::active, "A320", 1);
    old.removeAircraftFromSim();
    ASSERT_EQ(old.state, LiveState::removingfromsim);
    // Placing KLM2 adds to the statics and can move them: keep the id, not the reference.
    const std::uint32_t oldObjectId = old.objectId;
    parkingPositions.push_back(candidate("A1", "KLM2"));
    parkingPositions.push_back(candidate("P1", "KLM1"));

    lf_placeOneStatic();  // KLM1 waits under the stack
    EXPECT_TRUE(staticCreateQueue.empty());
    ASSERT_EQ(parkingPositions.size(), 2u);
    EXPECT_EQ(parkingPositions[0].callsign, "KLM1");
    // A value of zero or more is the tick at which the wait began. The candidate has moved from
    // the back to the front, so it does not hold up the rest of the stack.
    EXPECT_GE(parkingPositions[0].waitingSince, 0);

    lf_placeOneStatic();  // still waiting; the stack's next goes on
    ASSERT_EQ(staticCreateQueue.size(), 1u);
    EXPECT_EQ(staticCreateQueue[0].callsign, "KLM2*");
    ASSERT_EQ(parkingPositions.size(), 1u);

    // The simulator confirms the removal.
    queueEvent(SimEventKind::objectRemoved, oldObjectId, 0);
    gf_handleSimEvents();
    ASSERT_EQ(gf_findStaticById(5), nullptr);
    lf_placeOneStatic();
    ASSERT_EQ(staticCreateQueue.size(), 2u);
    EXPECT_EQ(staticCreateQueue[1].callsign, "KLM1*");
    EXPECT_TRUE(parkingPositions.empty());
}

TEST_F(StaticPlacementTest, AWaitingCandidateGivesUpAfterThirtySeconds) {
    // The state is set directly and no removal event follows, so only the passing of time can end
    // the wait.
    lf_staticOn("P1", "DLH5*", 5, LiveState::removingfromsim, "A320", 1);
    place(candidate("P1", "KLM1"));
    ASSERT_EQ(parkingPositions.size(), 1u);
    // This checks both sides of the limit: one tick short of staticWaitTicks the candidate still
    // waits, and at exactly staticWaitTicks it is dropped. The refusal is logged once, at the end
    // of the wait and not on each turn.
    tickCount.fetch_add(staticWaitTicks - 1);
    lf_placeOneStatic();
    EXPECT_EQ(parkingPositions.size(), 1u);
    tickCount.fetch_add(1);
    lf_placeOneStatic();
    EXPECT_TRUE(parkingPositions.empty());
    EXPECT_TRUE(staticCreateQueue.empty());
    EXPECT_EQ(logLinesWith("no static parking for KLM1, static aircraft DLH5* is adjacent at P1"), 1);
}

TEST_F(StaticPlacementTest, AWaitingCandidateIsDroppedWhenALiveAircraftParksThere) {
    lf_staticOn("P1", "DLH5*", 5, LiveState::removingfromsim, "A320", 1);
    place(candidate("P1", "KLM1"));
    ASSERT_EQ(parkingPositions.size(), 1u);
    LiveSpec spec;
    spec.callsign = "DLH6";
    // The stand is checked for live aircraft again while the candidate waits, so this one is
    // dropped at once, without running out the wait for the static.
    lf_parkedLiveAt(lf_standNamed("P1"), spec, 56);
    lf_placeOneStatic();
    EXPECT_TRUE(parkingPositions.empty());
    EXPECT_EQ(logLinesWith("no static parking for KLM1, live aircraft DLH6 standing here"), 1);
}

TEST_F(StaticPlacementTest, NoLiveryLeavesNoTrace) {
    // Without a livery the candidate is still used up. Keeping it would make the same hopeless
    // attempt return on each turn.
    clearLiveryTables();
    place(candidate("A1", "KLM1"));
    EXPECT_TRUE(staticAircraft.empty());
    EXPECT_TRUE(staticCreateQueue.empty());
    EXPECT_TRUE(parkingPositions.empty());
}

TEST_F(StaticPlacementTest, TheCreationRequest) {
    nextIdWillBe(17);
    place(candidate("C1", "KLM1"));
    ASSERT_EQ(staticCreateQueue.size(), 1u);
    const CreateRequest& r = staticCreateQueue[0];
    const Stand& s = lf_standNamed("C1");
    EXPECT_DOUBLE_EQ(r.initPosition.Latitude, s.position.lat);
    EXPECT_DOUBLE_EQ(r.initPosition.Longitude, s.position.lon);
    EXPECT_EQ(r.initPosition.Altitude, 0.0);
    EXPECT_EQ(r.initPosition.Pitch, 0.0);
    EXPECT_EQ(r.initPosition.Bank, 0.0);
    // Stand headings are in radians and the request takes degrees. The converted value is compared
    // with a tolerance, while the zeros above are assigned and compared exactly.
    EXPECT_NEAR(r.initPosition.Heading, 57.29577951308232, 1e-9);  // the stand's 1 rad
    EXPECT_EQ(r.initPosition.OnGround, 1u);
    EXPECT_EQ(r.initPosition.Airspeed, 0u);
    EXPECT_EQ(r.callsign, "KLM1*");
    EXPECT_EQ(r.id, 17u);
    EXPECT_TRUE(r.isStatic);
    EXPECT_EQ(r.liveryTitle, "B738");
    EXPECT_EQ(staticAircraft[0].liveryTitle, "B738");
    EXPECT_TRUE(staticAircraft[0].standIsCargo);
}

TEST_F(StaticPlacementTest, TheTickPlacesOneCandidateEveryFiftyTicks) {
    for (const char* stand : {"A1", "A2", "C1"}) parkingPositions.push_back(candidate(stand, std::string("K") + stand));
    tickToMultipleOf(50);
    tick(1);
    std::vector<std::size_t> queued;
    // Each count is taken 49 ticks after a turn, just before the next one. The first turn, run
    // before the loop, places C1; the next two hand over the previous creation and place A2 and
    // A1; the next hands over A1 and finds the stack empty, so the count stays at 3.
    for (int turn = 0; turn < 4; ++turn) {
        tick(49);
        queued.push_back(staticAircraft.size());
        tick(1);
    }
    // The back first; each turn hands the last creation over and places the next.
    EXPECT_EQ(queued, (std::vector<std::size_t>{1, 2, 3, 3}));
    std::vector<std::string> sent;
    for (const auto& r : linkCreates()) sent.push_back(r.callsign);
    EXPECT_EQ(sent, (std::vector<std::string>{"KC1*", "KA2*", "KA1*"}));
}

}  // namespace
}  // namespace qdx::test
