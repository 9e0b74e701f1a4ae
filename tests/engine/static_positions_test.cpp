// The static parking positions: the maximum park, the parked-traffic candidates with their
// filters and the statics already on their stands, the learned modes and the full calculation.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <set>

#include "core/parameter_store.h"
#include "core/text.h"
#include "realtraffic/rt_readers.h"
#include "static_fixture.h"

namespace qdx::test {
namespace {

class StaticPositionsTest : public StaticParkTest {
protected:
    // The callsigns from bottom to top of the stack, for tests in which the order matters: the
    // last one is placed first.
    static std::vector<std::string> callsigns() {
        std::vector<std::string> out;
        for (const auto& p : parkingPositions) out.push_back(p.callsign);
        return out;
    }
    // For tests in which candidates share a sort key or their order is not the point. A multiset
    // still shows a callsign that was placed twice, which a set would hide.
    static std::multiset<std::string> callsignSet() {
        std::multiset<std::string> out;
        for (const auto& p : parkingPositions) out.insert(p.callsign);
        return out;
    }
    // The parked traffic handed over as the request leaves it, at the clock's week time.
    void addParked(std::vector<ParkedTrafficRecord> records) {
        lf_logWeekTime();
        parkedTrafficList = std::move(records);
        lf_addParkedTrafficPositions();
    }
    LatLon at(const std::string& stand) { return lf_standNamed(stand).position; }
};

// custom replaces percentage unless it is -1, so 0 is a real value that asks for no statics.
// maxParkSel caps the result.
struct MaxParkCase {
    int standCount;
    int percentage;
    int custom;
    int maxParkSel;
    int expected;
};

TEST_F(StaticPositionsTest, MaximumParkAsATable) {
    // The share is rounded to the nearest whole number: 40% of 3 is 1.2 and gives 1, 50% is 1.5
    // and gives 2. With one stand or none the result is 1 in these rows, even at 0%. 30% of 100
    // stands is 30, cut to 25 by a maximum of 25.
    const MaxParkCase cases[] = {
        {1, 0, -1, 500, 1},   {1, 100, -1, 500, 1},  {0, 50, -1, 500, 1},   {3, 40, -1, 500, 1},
        {3, 50, -1, 500, 2},  {100, 30, -1, 25, 25}, {100, 30, -1, 500, 30}, {10, 40, -1, 0, 0},
        {10, 40, -1, 500, 4}, {10, 40, 0, 500, 0},   {10, 40, 70, 500, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.standCount << " stands at " << c.percentage << "% custom " << c.custom
                                          << " max " << c.maxParkSel);
        // Only the number of stands matters here, so default-made ones replace the fixture's
        // eight.
        stands.assign(static_cast<std::size_t>(c.standCount), Stand{});
        auto& s = gf_settings();
        s.parking_percentage.setValue(c.percentage);
        s.CUSTOM_PARKING_PERCENTAGE.setValue(c.custom);
        s.MAX_PARK_SEL.setValue(c.maxParkSel);
        EXPECT_EQ(lf_computeMaxPark(), c.expected);
        EXPECT_EQ(gf_windowState().maxStaticCount.load(), c.expected);
        // The window shows the percentage that the capped count amounts to, except with a maximum
        // of zero, where the chosen percentage is shown unchanged.
        EXPECT_EQ(gf_windowState().maxParkPercent.load(),
                  c.maxParkSel <= 0 ? c.percentage : gf_percentage(c.expected, c.standCount));
    }
}

TEST_F(StaticPositionsTest, NoMaximumParkAsksForNoParkedTraffic) {
    gf_settings().MAX_PARK_SEL.setValue(0);
    // Both a sighting and a learned option are on offer, so the empty result comes from the
    // maximum and not from a lack of candidates.
    parked = {lf_sighting(0x4A0001, "KLM55", "B738", at("A1"), 1)};
    lf_addOption("A2", "KLM", "B738", "KLM1", 1, {20});
    lf_computeStaticPositions();
    EXPECT_EQ(parkedRequests, 0);
    EXPECT_TRUE(parkingPositions.empty());
    EXPECT_EQ(logLinesWith("no parking positions found"), 1);
    // The calculation disables the park once, and enables it again when it has found nothing to
    // place. When positions are found the park stays disabled.
    EXPECT_EQ(disabled, 1);
    EXPECT_EQ(enabled, 1);
}

TEST_F(StaticPositionsTest, SkipFiltersAsATable) {
    struct Row {
        const char* name;
        std::function<void(ParkedTrafficRecord&)> arrange;
        bool placed;
    };
    // The live aircraft is put 5 km away and in the air, so it can rule out the sighting only by
    // who it is and not by occupying a stand.
    const auto live = [](const std::string& callsign, std::uint32_t hex, const std::string& reg) {
        LiveSpec spec;
        spec.callsign = callsign;
        spec.hexId = hex;
        spec.registration = reg;
        lf_addActive(spec, lf_northOf(standOrigin, 5000), 3000.0, 77);
    };
    // A sighting is dropped when its hex id, callsign or registration belongs to a live aircraft,
    // or its hex id or callsign to recently seen traffic. A trailing underscore makes no
    // difference to the callsign match. Two empty registrations do not count as equal, as the last
    // row shows.
    const Row rows[] = {
        {"nothing in the way", [](ParkedTrafficRecord&) {}, true},
        {"seen hex id", [](ParkedTrafficRecord&) { recentLiveHexIds.insert(0x4A0001); }, false},
        {"seen callsign", [](ParkedTrafficRecord&) { recentLiveCallsigns.insert("KLM55"); }, false},
        {"seen callsign with underscore", [](ParkedTrafficRecord&) { recentLiveCallsigns.insert("KLM55_"); }, false},
        {"seen other", [](ParkedTrafficRecord&) { recentLiveCallsigns.insert("KLM56"); }, true},
        {"empty callsign", [](ParkedTrafficRecord& r) { r.ident.callsign.clear(); }, false},
        {"live hex id", [&](ParkedTrafficRecord&) { live("DLH1", 0x4A0001, "D-X"); }, false},
        {"live callsign", [&](ParkedTrafficRecord&) { live("KLM55", 0x4B0000, "D-X"); }, false},
        {"live underscored callsign", [&](ParkedTrafficRecord&) { live("KLM55_", 0x4B0000, "D-X"); }, false},
        {"live registration", [&](ParkedTrafficRecord&) { live("DLH1", 0x4B0000, "PH-AAA"); }, false},
        {"no registration to compare",
         [&](ParkedTrafficRecord& r) {
             r.ident.registration.clear();
             live("DLH1", 0x4B0000, "");
         },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        parkingPositions.clear();
        liveAircraft.clear();
        recentLiveCallsigns.clear();
        recentLiveHexIds.clear();
        // A placed row marks A1 as taken. Without this reset the following rows would fail on the
        // stand, whatever their filter did.
        for (Stand& s : stands) s.staticTaken = s.neighbourTaken = false;
        ParkedTrafficRecord r = lf_sighting(0x4A0001, "KLM55", "B738", at("A1"), 3, "KLM", "PH-AAA");
        // The row changes the sighting or the live data before the sighting is handed over,
        // because the filters run inside addParked.
        row.arrange(r);
        addParked({r});
        ASSERT_EQ(parkingPositions.size(), row.placed ? 1u : 0u);
        if (row.placed) {
            const ParkingPosition& p = parkingPositions[0];
            EXPECT_EQ(p.hexId, 0x4A0001u);
            // Source 0 marks parked traffic. The sighting's age in half-hours becomes the sort key
            // unchanged, and with no next flight known the aircraft is taken to stay.
            EXPECT_EQ(p.source, 0);
            EXPECT_EQ(p.standNumber, lf_standNamed("A1").number);
            EXPECT_EQ(p.sortKey, 3);
            EXPECT_TRUE(p.stays);
            EXPECT_TRUE(p.coupledCallsign.empty());
            EXPECT_TRUE(lf_standNamed("A1").staticTaken);
        }
    }
}

TEST_F(StaticPositionsTest, MissingAirlineComesFromTheCallsignOrIsPrivate) {
    // An airline given with the sighting wins over the callsign, so DLH7 stays with GEC. An empty
    // one is taken from the letters of KLM55, while N12345 has no airline prefix and becomes PVT.
    addParked({lf_sighting(0x4A0001, "KLM55", "B738", at("A1"), 1, ""),
               lf_sighting(0x4A0002, "N12345", "C172", at("A2"), 1, ""),
               lf_sighting(0x4A0003, "DLH7", "A320", at("C1"), 1, "GEC")});
    ASSERT_EQ(parkingPositions.size(), 3u);
    EXPECT_EQ(parkingPositions[0].airline, "KLM");
    EXPECT_EQ(parkingPositions[1].airline, "PVT");
    EXPECT_EQ(parkingPositions[2].airline, "GEC");
}

TEST_F(StaticPositionsTest, ASightingFarFromEveryStandIsLogged) {
    // The point lies 900 m north of the stands' line, out of reach of each of them. The hex id is
    // logged in lower case.
    addParked({lf_sighting(0x4A00AB, "KLM55", "B738", lf_northOf(standOrigin, 900), 2)});
    EXPECT_TRUE(parkingPositions.empty());
    EXPECT_EQ(logLinesWith("===> no stand for PT "), 1);
    EXPECT_EQ(logLinesWith("  4a00ab KLM55"), 1);
}

TEST_F(StaticPositionsTest, ParkedTrafficOnlyPlacesEverySightingBeyondTheMaximum) {
    // 10% of eight stands is 0.8, rounded to one.
    gf_settings().parking_percentage.setValue(10);  // eight stands: one wanted
    parked = {lf_sighting(0x4A0001, "KLM1", "B738", at("A1"), 4), lf_sighting(0x4A0002, "KLM2", "B738", at("A2"), 1),
              lf_sighting(0x4A0003, "KLM3", "B738", at("C1"), 6)};
    lf_addOption("P3", "KLM", "B738", "KLM9", 1, {20});

    gf_settings().RT_PARKTRAFFIC_ONLY.setValue(true);
    lf_computeStaticPositions();
    // The smallest sortKey at the back.
    EXPECT_EQ(callsigns(), (std::vector<std::string>{"KLM3", "KLM1", "KLM2"}));
    EXPECT_EQ(logLinesWith("3 positions from RT parktraffic only"), 1);
    EXPECT_EQ(logLinesWith("position found"), 0);
    EXPECT_EQ(logLinesWith("parking positions from PT"), 0);

    gf_settings().RT_PARKTRAFFIC_ONLY.setValue(false);
    // The second calculation starts from an empty list and free stands, or A1 would still be taken
    // from the first. With one wanted it keeps KLM1, the first in the request's order, although
    // KLM2 is younger.
    lf_computeStaticPositions();
    EXPECT_EQ(callsigns(), std::vector<std::string>{"KLM1"});
    EXPECT_EQ(logLinesWith("1 parking position from PT"), 1);
}

TEST_F(StaticPositionsTest, TheSecondOfTwoOverlappingNeighboursIsDropped) {
    struct Row {
        const char* type;
        std::vector<std::string> placed;
    };
    // P1 and P2 lie 40 m apart: two A320 (34 m) fit, two B744 (64 m) do not.
    const Row rows[] = {{"A320", {"KLM1", "KLM2"}}, {"B744", {"KLM1"}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.type);
        lf_buildParkStands();
        parkingPositions.clear();
        // Both sightings have the same age, so the one handed over first keeps its stand and the
        // second has to give way.
        addParked({lf_sighting(0x4A0001, "KLM1", r.type, at("P1"), 1), lf_sighting(0x4A0002, "KLM2", r.type, at("P2"), 1)});
        EXPECT_EQ(callsigns(), r.placed);
    }
}

// A static already on A1 meets a sighting of KLM55 there. sightingAge counts back from now and
// parkedAt is a week time, so the two can be compared only after parkedAt is turned into an age.
struct StaticOnStandCase {
    const char* name;
    WeekTime now;
    WeekTime parkedAt;
    std::int32_t sightingAge;
    LiveState state;
    const char* shown;
    bool staticStays;  // the static itself is the candidate
    bool replaced;     // the static leaves for the sighting
};

TEST_F(StaticPositionsTest, AStaticOnTheSightingsStand) {
    // With {1, 18} and now {1, 20} the static's age is 2. A sighting of age 4 is older, so the
    // static stays; ages 2 and 1 are as new or newer, so the static goes. Across the week, {7, 47}
    // to {1, 2} is 3 half-hours, so age 5 keeps the static and age 1 replaces it.
    const StaticOnStandCase cases[] = {
        {"sighting before the parking", {1, 20}, {1, 18}, 4, LiveState::active, "DLH9*", true, false},
        {"sighting at the parking", {1, 20}, {1, 18}, 2, LiveState::active, "DLH9*", false, true},
        {"sighting after the parking", {1, 20}, {1, 18}, 1, LiveState::active, "DLH9*", false, true},
        {"before, across Sunday to Monday", {1, 2}, {7, 47}, 5, LiveState::active, "DLH9*", true, false},
        {"after, across Sunday to Monday", {1, 2}, {7, 47}, 1, LiveState::active, "DLH9*", false, true},
        {"the static shows the sighting", {1, 20}, {1, 18}, 1, LiveState::active, "KLM55*", false, false},
        {"a leaving static", {1, 20}, {1, 18}, 1, LiveState::removingfromsim, "DLH9*", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lf_buildParkStands();
        parkingPositions.clear();
        staticAircraft.clear();
        staticsToRemove.clear();
        setNow(c.now);
        SimAircraft& st = lf_staticOn("A1", c.shown, 12, c.state, "A320", 0, c.parkedAt);
        // The original hex id differs from the static's identifier 12, so the check on the
        // candidate shows which of the two is carried over.
        st.sourceHexId = 0x4C0009;
        st.ident.airline = "DLH";
        st.ident.registration = "D-AIBL";
        addParked({lf_sighting(0x4A0001, "KLM55", "B738", at("A1"), c.sightingAge)});
        ASSERT_EQ(parkingPositions.size(), 1u);
        const ParkingPosition& p = parkingPositions[0];
        const std::int32_t staticAge = gf_elapsedHalfHours(c.parkedAt, c.now);
        if (c.staticStays) {
            // The static goes back on the list under its callsign without the asterisk, with its
            // own type, registration and age, so a later placement starts from the same data.
            EXPECT_EQ(p.callsign, "DLH9");
            EXPECT_EQ(p.hexId, 0x4C0009u);
            EXPECT_EQ(p.sortKey, staticAge);
            EXPECT_EQ(p.airline, "DLH");
            EXPECT_EQ(p.type, "A320");
            EXPECT_EQ(p.registration, "D-AIBL");
            EXPECT_TRUE(p.stays);
            // The stand is not marked as taken in this case, unlike when the sighting itself
            // becomes the candidate.
            EXPECT_FALSE(lf_standNamed("A1").staticTaken);
        } else {
            EXPECT_EQ(p.callsign, "KLM55");
            EXPECT_EQ(p.sortKey, c.sightingAge);
            EXPECT_TRUE(lf_standNamed("A1").staticTaken);
        }
        // A static that already shows the sighting keeps its state, and one that is already
        // leaving is not sent away a second time. In both cases the sighting is still the
        // candidate.
        EXPECT_EQ(staticAircraft[0].state, c.replaced ? LiveState::removingfromsim : c.state);
        if (c.replaced) {
            ASSERT_EQ(staticsToRemove.size(), 1u);
            // The removal is recorded by shown callsign, asterisk included, and by stand number.
            EXPECT_EQ(staticsToRemove[0].first, c.shown);
            EXPECT_EQ(staticsToRemove[0].second, lf_standNamed("A1").number);
        } else {
            EXPECT_TRUE(staticsToRemove.empty());
        }
    }
}

// The options found with one setting of the two switches: week also accepts options learned on
// other weekdays, soft also those not marked as real.
struct ModesCase {
    bool week;
    bool soft;
    std::vector<const char*> lines;
    std::multiset<std::string> found;
};

TEST_F(StaticPositionsTest, ModesByWeekAndSoft) {
    const ModesCase cases[] = {
        {false, false, {"1 real position found"}, {"REAL"}},
        {true, false, {"1 real position found", "1 week/real position found"}, {"REAL", "WEEKREAL"}},
        {false, true, {"1 real position found", "1 soft position found"}, {"REAL", "SOFT"}},
        {true,
         true,
         {"1 real position found", "1 week/real position found", "1 soft position found", "1 week/soft position found"},
         {"REAL", "WEEKREAL", "SOFT", "WEEKSOFT"}},
    };
    // All four lines are looked for in each case, so a search that should be off is noticed too.
    // No line is contained in another: "1 real" does not occur in "1 week/real".
    const char* allLines[] = {"1 real position found", "1 week/real position found", "1 soft position found",
                              "1 week/soft position found"};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "WEEK " << c.week << " PARK_SOFT " << c.soft);
        lf_buildParkStands();
        // The four options lie on stands that are not neighbours and all eight stands are wanted,
        // so neither the space nor the count ends a search early. Days 3 and 4 match only when the
        // weekday is ignored, as it is Monday.
        lf_addOption("A1", "KLM", "B738", "REAL", 1, {20}, true);
        lf_addOption("A2", "KLM", "B738", "WEEKREAL", 3, {20}, true);
        lf_addOption("C1", "KLM", "B738", "SOFT", 1, {20}, false);
        lf_addOption("P3", "KLM", "B738", "WEEKSOFT", 4, {20}, false);
        gf_settings().WEEK.setValue(c.week);
        gf_settings().PARK_SOFT.setValue(c.soft);
        const std::size_t before = logBody().size();
        lf_computeStaticPositions();
        const std::string body = logBody().substr(before);
        for (const char* line : allLines) {
            const bool expected = std::find_if(c.lines.begin(), c.lines.end(),
                                               [&](const char* l) { return std::string(l) == line; }) != c.lines.end();
            EXPECT_EQ(body.find(line) != std::string::npos, expected) << line;
        }
        EXPECT_EQ(callsignSet(), c.found);
        EXPECT_EQ(gf_windowState().softSearch.load(), c.soft);
        EXPECT_EQ(gf_windowState().weekSearch.load(), c.week);
    }
}

TEST_F(StaticPositionsTest, TheFitLoopStopsAtTheWantedCount) {
    struct Row {
        bool soft;
        std::int32_t fitReal;
        std::int32_t fitSoft;
        std::multiset<std::string> found;
    };
    // Two wanted of eight stands; found at fits 0, 3 and 10 (real) or 5, 6 and 12 (soft).
    const Row rows[] = {{false, 3, -1, {"R0", "R3"}}, {true, 48, 6, {"S5", "S6"}}};
    // It is slot 20, so an option of slot 17 is found at fit 3. The real row reaches two there,
    // stops before R10, and leaves fitSoft at -1 because the soft search does not run. In the soft
    // row the real search finds nothing and runs past the maximum fit of 47 to 48; the soft search
    // then stops at 6.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.soft ? "soft" : "real");
        lf_buildParkStands();
        gf_settings().parking_percentage.setValue(25);
        gf_settings().PARK_SOFT.setValue(r.soft);
        if (!r.soft) {
            lf_addOption("A1", "KLM", "B738", "R0", 1, {20});
            lf_addOption("A2", "KLM", "B738", "R3", 1, {17});
            lf_addOption("C1", "KLM", "B738", "R10", 1, {10});
        } else {
            lf_addOption("A1", "KLM", "B738", "S5", 1, {15}, false);
            lf_addOption("A2", "KLM", "B738", "S6", 1, {14}, false);
            lf_addOption("C1", "KLM", "B738", "S12", 1, {8}, false);
        }
        lf_computeStaticPositions();
        EXPECT_EQ(callsignSet(), r.found);
        EXPECT_EQ(fitReal, r.fitReal);
        EXPECT_EQ(fitSoft, r.fitSoft);
        // The best candidate, found at the smallest fit, is at the back.
        EXPECT_EQ(parkingPositions.back().callsign, r.soft ? "S5" : "R0");
    }
}

TEST_F(StaticPositionsTest, OneFitFindingMoreThanWantedKeepsTheWantedCount) {
    // All four options match at fit 0 and two have to go. Which ones depends on the random engine,
    // so several seeds are tried and only the count, the keys and the difference between the two
    // are checked.
    for (const unsigned seed : {3u, 17u, 99u}) {
        SCOPED_TRACE(seed);
        gf_threadRandomEngine().seed(seed);
        lf_buildParkStands();
        gf_settings().parking_percentage.setValue(25);  // two wanted
        for (const char* stand : {"A1", "A2", "C1", "P3"}) lf_addOption(stand, "KLM", "B738", stand, 1, {20});
        lf_computeStaticPositions();
        ASSERT_EQ(parkingPositions.size(), 2u);
        for (const auto& p : parkingPositions) EXPECT_EQ(p.sortKey, 0);
        EXPECT_NE(parkingPositions[0].callsign, parkingPositions[1].callsign);
    }
}

TEST_F(StaticPositionsTest, TheFullCalculationMixesParkedTrafficAndLearnedOptions) {
    gf_settings().parking_percentage.setValue(50);  // four of eight
    // KLM1 takes A1, which shuts out L-A1. Fit 0 adds L-C1 and L-P4, and fit 1 adds L-A2 of slot
    // 19. That makes four, so the search ends before slot 16 of L-P3 would match at fit 4.
    parked = {lf_sighting(0x4A0001, "KLM1", "B738", at("A1"), 2)};
    lf_addOption("A1", "KLM", "B738", "L-A1", 1, {20});
    lf_addOption("A2", "KLM", "B738", "L-A2", 1, {19});
    lf_addOption("C1", "KLM", "B738", "L-C1", 1, {20});
    lf_addOption("P3", "KLM", "B738", "L-P3", 1, {16});
    lf_addOption("P4", "KLM", "B738", "L-P4", 1, {20});
    lf_standNamed("A2").reserved = true;  // cleared by the calculation
    lf_computeStaticPositions();
    // Sorted by sortKey descending: KLM1 (2) above L-C1 (0); P3's neighbour P4 taken at fit 0.
    EXPECT_EQ(callsignSet(), (std::multiset<std::string>{"KLM1", "L-A2", "L-C1", "L-P4"}));
    // Checks the order by neighbouring pairs, since candidates with equal keys may stand either
    // way round.
    for (std::size_t i = 1; i < parkingPositions.size(); ++i)
        EXPECT_GE(parkingPositions[i - 1].sortKey, parkingPositions[i].sortKey);
    EXPECT_EQ(logLinesWith("1 parking position from PT"), 1);
    EXPECT_EQ(logLinesWith("4 positions (50% vs wanted 50%, with Max fit="), 1);
    EXPECT_EQ(logLinesWith(fmt::format("(utc) It is day 1 (Mon), {:.1F} hours", gf_halfHoursToHours(20))), 1);
    // Candidates were found, so the park is disabled once and not enabled again.
    EXPECT_EQ(disabled, 1);
    EXPECT_EQ(enabled, 0);
}

TEST_F(StaticPositionsTest, AFailedParkedRequestStillSearchesTheLearnedOptions) {
    parkedAnswer = false;
    // The source fills the list and still reports failure, so the sighting must be left out
    // because of the answer and not because the list is empty.
    parked = {lf_sighting(0x4A0001, "KLM1", "B738", at("A1"), 2)};
    lf_addOption("A2", "KLM", "B738", "L-A2", 1, {20});
    lf_computeStaticPositions();
    EXPECT_EQ(parkedRequests, 1);
    EXPECT_EQ(callsigns(), std::vector<std::string>{"L-A2"});
}

TEST_F(StaticPositionsTest, TheSeenTrafficIsTakenOver) {
    // The old entry shows that the seen traffic replaces the engine's sets and is not merged into
    // them. Taking it over also ends the collecting and empties the reader's own store.
    recentLiveCallsigns.insert("OLD1");
    gf_trafficReaderObject().collectSeen.store(true);
    gf_trafficReaderObject().seen.add("KLM7", 0x4A0007);
    lf_takeSeenTraffic();
    EXPECT_EQ(recentLiveCallsigns, (std::unordered_set<std::string>{"KLM7"}));
    EXPECT_EQ(recentLiveHexIds, (std::unordered_set<std::uint32_t>{0x4A0007}));
    EXPECT_FALSE(gf_trafficReaderObject().collectSeen.load());
    EXPECT_FALSE(gf_trafficReaderObject().seen.containsCallsign("KLM7"));
}

TEST_F(StaticPositionsTest, TheUsersStandsAreReserved) {
    reservedStandId = "A2";
    lf_setUser(at("C1"), true);
    // The flags are cleared after the user has been placed, so the ones found below were set by
    // lf_excludeUserStands alone: A2 by its name and C1 by the user's position on the ground.
    for (Stand& s : stands) s.reserved = false;
    lf_excludeUserStands();
    std::vector<std::string> reserved;
    for (const Stand& s : stands)
        if (s.reserved) reserved.push_back(s.id);
    EXPECT_EQ(reserved, (std::vector<std::string>{"A2", "C1"}));
}

TEST_F(StaticPositionsTest, TheCountAveragesAcrossSundayToMonday) {
    setNow({1, 2});
    // Ages 4 and 2 make 6 half-hours over two statics: 6 / (2 * 2) + 0.5 = 2.0 hours. A static
    // being removed still counts, while one being created does not, neither in the number nor in
    // the average.
    lf_staticOn("A1", "KLM1*", 1, LiveState::active, "B738", 1, {7, 46});           // 4 half-hours
    lf_staticOn("A2", "KLM2*", 2, LiveState::removingfromsim, "B738", 1, {1, 0});   // 2
    lf_staticOn("C1", "KLM3*", 3, LiveState::adding2sim, "B738", 1, {1, 1});        // not counted
    EXPECT_EQ(gf_countStaticParked(true), 2);
    EXPECT_FLOAT_EQ(gf_windowState().avgStaticParkedHours.load(), 6.0f / 4.0f + 0.5f);
    gf_windowState().weekSearch.store(true);
    // The value -1 is a marker. With the week search on, the count is still returned but the
    // average is left unwritten, so the marker has to survive.
    gf_windowState().avgStaticParkedHours.store(-1.0f);
    EXPECT_EQ(gf_countStaticParked(true), 2);
    EXPECT_FLOAT_EQ(gf_windowState().avgStaticParkedHours.load(), -1.0f);
}

}  // namespace
}  // namespace qdx::test
