// The stand searches for live aircraft: the stand at a position (widening, options, helipads),
// the recent-parker throttle and the free-stand choice by kind of aircraft.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "engine/stand_learning.h"
#include "core/random.h"
#include "stand_choice_fixture.h"

namespace qdx::test {
namespace {

// Options, marks and radii are planted on the named stands of the grid, and the searches are
// judged by the stand they return, null meaning none. lf_standForPosition looks round a given
// position, while lf_chooseFreeStand has only the time and the aircraft to go by and draws from
// the thread's random engine, so its tests repeat over many seeds. lf_mayLearnAgain is the
// throttle and keeps its memory in recentParkers. Options built here are real and in use unless a
// test changes them, and with hours 0 they are due at no half-hour.
StandOption lf_option(const std::string& callsign, const std::string& airline, const std::string& type,
                      std::int32_t day = 1, HourSet hours = 0, std::uint32_t real = 1) {
    StandOption o;
    o.airline = airline;
    o.type = type;
    o.registration = "X-" + callsign;
    o.callsign = callsign;
    o.hours = hours;
    o.seq = 1;
    o.day = day;
    o.real = real;
    return o;
}

class StandForPositionTest : public StandTest {};

TEST_F(StandForPositionTest, ASlightlySmallStandIsWidenedWithin20Metres) {
    struct Case {
        double metres;
        bool taken;
    };
    for (const Case c : {Case{15.0, true}, Case{25.0, false}}) {
        lf_buildGrid();
        const AircraftData heavy = lf_data("B744");
        ASSERT_EQ(heavy.category, AircraftCategory::Heavy);
        // Fetched after the rebuild, because lf_buildGrid clears the stands and leaves older
        // references dangling.
        Stand& g1 = lf_standNamed("G1");
        // Two metres short of what the aircraft needs: too small as it stands, but near enough to
        // be widened. It grows only to one metre under the aircraft's radius, so it gains one
        // metre here.
        g1.radius = heavy.radius - 2.0 * oneMetreNm;
        const std::int32_t updates = learnedUpdates;
        Stand* s = lf_standForPosition(lf_near("G1", c.metres), heavy, standNameReachNm, false);
        if (c.taken) {
            ASSERT_EQ(s, &g1) << c.metres;
            EXPECT_NEAR(g1.radius, heavy.radius - oneMetreNm, 1e-12);
            EXPECT_TRUE(g1.radiusChange);
            EXPECT_EQ(learnedUpdates, updates + 1);
        } else {
            // At 25 m the stand is neither returned nor altered, so a failed search leaves nothing
            // to save.
            EXPECT_EQ(s, nullptr) << c.metres;
            EXPECT_FALSE(g1.radiusChange);
            EXPECT_EQ(learnedUpdates, updates);
        }
    }
}

TEST_F(StandForPositionTest, OptionsWithin85MetresAndTheOtherRules) {
    struct Case {
        const char* name;
        StandOption option;      // given to G3
        double metresNorth;      // from G3
        double maxDist;
        bool useOptions;
        const char* expected;    // "" for none
    };
    const AircraftData a = lf_data("B738", "KLM1234", "KLM");
    StandOption coupled = lf_option("KLM9", "DLH", "A320");
    // Callsign, airline and type of this option all differ from the aircraft's, so only the
    // coupled callsign can match.
    coupled.coupledCallsign = "KLM1234";
    StandOption dropped = lf_option("KLM1234", "KLM", "B738");
    // Everything else matches; seq 0 alone must rule the option out.
    dropped.seq = 0;
    // At 70 m the position is too far for the plain search, as the row with options off shows, so
    // a hit there comes from the option. The callsign or coupled callsign is enough alone, while
    // the airline needs the type with it. G2 and R1 are about 122 m away, beyond the 85 m reach,
    // and cannot step in.
    const Case cases[] = {
        {"callsign", lf_option("KLM1234", "DLH", "A320"), 70.0, standWidenReachNm, true, "G3"},
        {"coupled", coupled, 70.0, standWidenReachNm, true, "G3"},
        {"airline and type", lf_option("XYZ1", "KLM", "B738"), 70.0, standWidenReachNm, true, "G3"},
        {"airline only", lf_option("XYZ1", "KLM", "A320"), 70.0, standWidenReachNm, true, ""},
        {"soft option", lf_option("KLM1234", "KLM", "B738", 1, 0, 0), 70.0, standWidenReachNm, true, ""},
        {"dropped option", dropped, 70.0, standWidenReachNm, true, ""},
        {"beyond 85 m", lf_option("KLM1234", "KLM", "B738"), 86.0, standWidenReachNm, true, ""},
        {"options off", lf_option("KLM1234", "KLM", "B738"), 70.0, standWidenReachNm, false, ""},
        {"near wins", lf_option("KLM1234", "KLM", "B738"), 10.0, standWidenReachNm, true, "G3"},
    };
    for (const Case& c : cases) {
        lf_buildGrid();
        lf_standNamed("G3").options = {c.option};
        const Stand* s = lf_standForPosition(lf_near("G3", c.metresNorth), a, c.maxDist, c.useOptions);
        EXPECT_EQ(s == nullptr ? std::string{} : s->id, c.expected) << c.name;
    }
}

TEST_F(StandForPositionTest, TakenStandsAreSkippedAndHelipadsAreForRotorcraft) {
    struct Case {
        const char* type;
        const char* stand;
        bool taken;
        const char* expected;
    };
    // A helicopter is refused at ramp stand R1 here, although lf_chooseFreeStand may give it one:
    // a search by position accepts only helipads for it.
    const Case cases[] = {
        {"B738", "G1", false, "G1"}, {"B738", "G1", true, ""},  {"H160", "H1", false, "H1"},
        {"B738", "H1", false, ""},   {"H160", "R1", false, ""}, {"C172", "R2", false, "R2"},
    };
    for (const Case& c : cases) {
        lf_buildGrid();
        const AircraftData a = lf_data(c.type);
        Stand& s = lf_standNamed(c.stand);
        s.liveTaken = c.taken;
        // Makes the stand large enough in every row, so a refusal comes from the mark or the kind
        // of stand and never from its size.
        s.radius = std::max(s.radius, a.radius);
        const Stand* got = lf_standForPosition(lf_near(c.stand, 5.0), a, standWidenReachNm, false);
        EXPECT_EQ(got == nullptr ? std::string{} : got->id, c.expected) << c.type << " at " << c.stand;
    }
}

class MayLearnAgainTest : public StandTest {};

TEST_F(MayLearnAgainTest, TwoHalfHoursMustPass) {
    struct Step {
        std::int32_t slot;
        bool force;
        bool allowed;
    };
    // After 20, slot 22 is refused and 23 allowed. The refusal must not store 22, or 23 would be
    // refused as well. The second run counts across midnight: from 47 to 1 is two half-hours, to 2
    // is three. In the third, force passes even within the same half-hour.
    const std::vector<std::vector<Step>> runs = {
        {{20, false, true}, {22, false, false}, {23, false, true}},
        {{47, false, true}, {1, false, false}, {2, false, true}},
        {{10, false, true}, {10, false, false}, {10, true, true}},
    };
    for (const auto& run : runs) {
        recentParkers.clear();
        for (const Step& s : run) {
            EXPECT_EQ(lf_mayLearnAgain(WeekTime{3, s.slot}, 0x4840AA, s.force), s.allowed) << "slot " << s.slot;
        }
        // An aircraft has one entry, which is overwritten with the slot of the last permission.
        ASSERT_EQ(recentParkers.size(), 1u);
        EXPECT_EQ(recentParkers.front().second, run.back().slot);
    }
    lf_mayLearnAgain(WeekTime{3, 5}, 0x4840AB, false);
    EXPECT_EQ(recentParkers.size(), 2u);
}

class ChooseFreeStandTest : public StandTest {};

TEST_F(ChooseFreeStandTest, AnAirlinerAtAUsAirportAlwaysGetsAGate) {
    // The code starting with K makes this a US airport; the base fixture's ZZZZ does not.
    lf_openParkAirport("KZZZ");
    const AircraftData a = lf_data("B738");
    std::set<std::string> seen;
    for (unsigned seed = 0; seed < 60; ++seed) {
        gf_threadRandomEngine().seed(seed);
        const Stand* s = lf_chooseFreeStand(WeekTime{2, 10}, a, true);
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->ramp || s->cargo || s->heli) << s->id;
        seen.insert(s->id);
    }
    EXPECT_GT(seen.size(), 1u);  // the shuffle spreads equal fits
}

TEST_F(ChooseFreeStandTest, ElsewhereADrawBelow10GivesARampStandFirst) {
    const AircraftData a = lf_data("B738");
    bool sawRamp = false;
    bool sawGate = false;
    for (unsigned seed = 0; seed < 300; ++seed) {
        gf_threadRandomEngine().seed(seed);
        // A copy of the engine, so looking ahead does not use up the number the search will draw.
        // This holds only while the ramp draw is the first one the search makes: a value ending in
        // 07 gives 7 and a ramp stand, one ending in 10 gives a gate.
        std::mt19937 probe = gf_threadRandomEngine();
        const bool ramp = probe() % 100 <= 9;
        const Stand* s = lf_chooseFreeStand(WeekTime{2, 10}, a, true);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->ramp, ramp) << "seed " << seed << " " << s->id;
        EXPECT_FALSE(s->cargo || s->heli);
        (ramp ? sawRamp : sawGate) = true;
    }
    // Without both outcomes among the 300 seeds, the comparison above would have tested only one
    // branch.
    EXPECT_TRUE(sawRamp);
    EXPECT_TRUE(sawGate);
}

TEST_F(ChooseFreeStandTest, AStandWhoseRegularIsDueNowIsPassedOver) {
    lf_openParkAirport("KZZZ");
    const WeekTime now{4, 30};
    for (const char* id : {"G1", "N1", "N2"}) lf_standNamed(id).options = {lf_option("ABC1", "ABC", "A320", 4, HourSet{1} << 30)};
    // Due at another half-hour or another day: not in the way.
    lf_standNamed("G2").options = {lf_option("ABC2", "ABC", "A320", 4, HourSet{1} << 29),
                                   lf_option("ABC3", "ABC", "A320", 5, HourSet{1} << 30)};
    const AircraftData a = lf_data("B738");
    for (unsigned seed = 0; seed < 30; ++seed) {
        gf_threadRandomEngine().seed(seed);
        const Stand* s = lf_chooseFreeStand(now, a, true);
        ASSERT_NE(s, nullptr);
        // G3 is free too, but its radius is 40 m against 25 m for G2, so the closer fit wins with
        // every seed.
        EXPECT_EQ(s->id, "G2");
    }
}

TEST_F(ChooseFreeStandTest, MatchingCandidatesComeFirst) {
    lf_openParkAirport("KZZZ");
    const AircraftData a = lf_data("B738", "KLM77");
    // Of the equally good gates, the one whose options know the callsign.
    lf_standNamed("N1").options = {lf_option("KLM77", "DLH", "A320")};
    for (unsigned seed = 0; seed < 30; ++seed) {
        gf_threadRandomEngine().seed(seed);
        const Stand* s = lf_chooseFreeStand(WeekTime{2, 10}, a, true);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->id, "N1");
    }
}

TEST_F(ChooseFreeStandTest, NothingFreeAtASmallAirportLooksHalfAnHourLater) {
    struct Case {
        std::size_t standCount;
        bool retry;
        bool found;
    };
    const AircraftData heli = lf_data("H160", "DHE1", "DLH");
    ASSERT_EQ(heli.category, AircraftCategory::Rotorcraft);
    // With ten stands the search may look once more, half an hour on; the eleventh makes the
    // airport too large for that. Without retry even the small airport gives nothing.
    for (const Case c : {Case{10, true, true}, Case{11, true, false}, Case{10, false, false}}) {
        lf_buildGrid(c.standCount);
        // Every stand a rotorcraft may use has its regular at Sunday 23:30.
        for (Stand& s : stands) {
            if (s.heli || s.ramp) s.options = {lf_option("REG1", "ABC", "A320", 7, HourSet{1} << 47)};
        }
        // Half an hour after day 7, slot 47 is day 1, slot 0, so the second look has to wrap both
        // the day and the week.
        const Stand* s = lf_chooseFreeStand(WeekTime{7, 47}, heli, c.retry);
        EXPECT_EQ(s != nullptr, c.found) << c.standCount << " stands";
        if (s != nullptr) EXPECT_TRUE(s->heli || s->ramp);
    }
    // Monday 00:00 has its own regular at every such stand: nothing then either.
    lf_buildGrid(10);
    for (Stand& s : stands) {
        // The hours value 1 is bit 0, the half-hour from 00:00. At 00:30 these stands would be
        // free again, so the null result also shows that the search looks ahead only once.
        if (s.heli || s.ramp)
            s.options = {lf_option("REG1", "ABC", "A320", 7, HourSet{1} << 47), lf_option("REG2", "ABC", "A320", 1, 1)};
    }
    EXPECT_EQ(lf_chooseFreeStand(WeekTime{7, 47}, heli, true), nullptr);
}

TEST_F(ChooseFreeStandTest, ThePassesByKindOfAircraft) {
    struct Case {
        const char* name;
        const char* type;
        const char* airline;
        bool cargo;
        bool (*fits)(const Stand&);
    };
    // The private row is an ordinary B738 apart from its airline. The cargo test in the ramp rows
    // matters because C2 is both a ramp and a cargo stand.
    const Case cases[] = {
        {"cargo", "B744", "GEC", true, [](const Stand& s) { return s.cargo && !s.heli; }},
        {"light", "C172", "KLM", false, [](const Stand& s) { return s.ramp && !s.cargo && !s.heli; }},
        {"private", "B738", "PVT", false, [](const Stand& s) { return s.ramp && !s.cargo && !s.heli; }},
        {"buzjet", "GLF6", "KLM", false, [](const Stand& s) { return s.ramp && !s.cargo && !s.heli; }},
        {"rotorcraft", "H160", "DLH", false, [](const Stand& s) { return s.heli; }},
    };
    for (const Case& c : cases) {
        lf_buildGrid();
        AircraftData a = lf_data(c.type, "ABC123", c.airline);
        a.cargo = c.cargo;
        // Done for every row, so a helipad is never passed over just for being too small, and the
        // rows that exclude it test the kind of aircraft.
        lf_standNamed("H1").radius = a.radius;  // the helipad fits the rotorcraft
        for (unsigned seed = 0; seed < 20; ++seed) {
            gf_threadRandomEngine().seed(seed);
            const Stand* s = lf_chooseFreeStand(WeekTime{2, 10}, a, true);
            ASSERT_NE(s, nullptr) << c.name;
            EXPECT_TRUE(c.fits(*s)) << c.name << " got " << s->id;
        }
    }
    // A cargo aircraft without a cargo stand takes any stand but a helipad.
    lf_buildGrid();
    // With the flags gone, C1 counts as a plain 40 m stand like G3, so stands wide enough for the
    // B744 remain and the fallback has something to find.
    for (Stand& s : stands) s.cargo = false;
    AircraftData cargo = lf_data("B744", "GEC1", "GEC");
    cargo.cargo = true;
    const Stand* s = lf_chooseFreeStand(WeekTime{2, 10}, cargo, true);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->heli);
}

}  // namespace
}  // namespace qdx::test
