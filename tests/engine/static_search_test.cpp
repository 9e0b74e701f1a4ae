// The learned stand search: the target time, the option tests, the neighbour test by wing
// spans, the options in use, whether a candidate stays, and the learned static's option first.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "static_fixture.h"

namespace qdx::test {
namespace {

// Each test puts options on the fixture's stands, runs the search for one weekday and slot, and
// reads both the returned candidates and the taken flags left on the stands. Those flags outlive a
// search, so loops that search the same stands again clear them first.
class StaticSearchTest : public StaticParkTest {
protected:
    std::vector<ParkingPosition> search(WeekTime now, int realMode, int dayMode, int fit) {
        std::vector<ParkingPosition> out;
        lf_searchStands(now, realMode, dayMode, fit, out);
        return out;
    }
    // Keeps the order of the list, so comparing the result also checks the order in which stands
    // delivered their candidates.
    static std::vector<std::string> callsigns(const std::vector<ParkingPosition>& list) {
        std::vector<std::string> out;
        for (const auto& p : list) out.push_back(p.callsign);
        return out;
    }
};

struct TargetCase {
    WeekTime now;
    int fit;
    WeekTime target;
};

// Weekdays run from 1 to 7 and slots from 0 to 47. For now {1, 2} and fit 5, slot 2 - 5 = -3 wraps
// to 45 and weekday 1 steps back to 7. A fit of 47 from slot 47 still lies on the same day.
TEST_F(StaticSearchTest, TheTargetTimeLiesTheFitBackAcrossMidnight) {
    const TargetCase cases[] = {
        {{1, 2}, 5, {7, 45}}, {{1, 0}, 1, {7, 47}}, {{4, 47}, 47, {4, 0}}, {{3, 10}, 3, {3, 7}}, {{6, 20}, 0, {6, 20}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "now " << c.now.weekday << "/" << c.now.slot << " fit " << c.fit);
        // Without this reset A1 would still be taken from the case before, and its old options
        // could answer for the new target.
        for (Stand& s : stands) {
            s.options.clear();
            s.staticTaken = s.neighbourTaken = false;
        }
        lf_addOption("A1", "KLM", "B738", "KLM10", c.target.weekday, {c.target.slot});
        // One slot later and the day after: neither is the target.
        lf_addOption("A2", "KLM", "B738", "KLM11", c.target.weekday, {(c.target.slot + 1) % 48});
        // The modulo turns weekday 7 into 1, so the day after Sunday is a valid weekday and not 8.
        lf_addOption("C1", "KLM", "B738", "KLM12", c.target.weekday % 7 + 1, {c.target.slot});
        const auto out = search(c.now, 1, 1, c.fit);
        // An assertion that stops the test, because the lines below read out[0], which does not
        // exist in an empty result.
        ASSERT_EQ(callsigns(out), std::vector<std::string>{"KLM10"});
        EXPECT_EQ(out[0].sortKey, c.fit);
        EXPECT_EQ(out[0].source, 1);
        EXPECT_EQ(out[0].hexId, 0u);
        EXPECT_EQ(out[0].standNumber, lf_standNamed("A1").number);
        EXPECT_TRUE(lf_standNamed("A1").staticTaken);
    }
}

// Real mode 1 takes the options added with true, mode 0 those added with false. Day mode 0 ignores
// the weekday, which is why REAL3 of weekday 3 turns up in a search on weekday 1.
TEST_F(StaticSearchTest, RealAndDayModesChooseTheirOptions) {
    lf_addOption("A1", "KLM", "B738", "REAL1", 1, {20}, true);
    lf_addOption("A2", "KLM", "B738", "SOFT1", 1, {20}, false);
    lf_addOption("C1", "KLM", "B744", "REAL3", 3, {20}, true);
    struct Row {
        int real;
        int day;
        std::vector<std::string> expected;
    };
    const Row rows[] = {{1, 1, {"REAL1"}}, {0, 1, {"SOFT1"}}, {1, 0, {"REAL1", "REAL3"}}, {0, 0, {"SOFT1"}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << "real " << r.real << " day " << r.day);
        // Only the flags are cleared: all rows search the same three options.
        for (Stand& s : stands) s.staticTaken = s.neighbourTaken = false;
        EXPECT_EQ(callsigns(search({1, 20}, r.real, r.day, 0)), r.expected);
    }
}

// The A320 leaves 40 - 17 = 23 m on the side of P1, too little for half a B744 but enough for half
// a C172. The third row shows that a static still being added to the simulator does not block.
TEST_F(StaticSearchTest, ACloseNeighbourStaticBlocksALargeTypeButNotASmallOne) {
    struct Row {
        const char* type;
        LiveState neighbourState;
        bool found;
    };
    // P1 and P2 lie 40 m apart; an A320 on P2 spans 17 m to its side.
    const Row rows[] = {{"B744", LiveState::active, false},
                        {"C172", LiveState::active, true},
                        {"B744", LiveState::adding2sim, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.type << " beside a static in state " << static_cast<int>(r.neighbourState));
        // Otherwise the static of the previous row would still stand on P2, and its active state
        // would spoil the adding2sim row.
        staticAircraft.clear();
        for (Stand& s : stands) {
            s.options.clear();
            s.staticTaken = s.neighbourTaken = false;
        }
        lf_staticOn("P2", "DLH1*", 7, r.neighbourState, "A320", 1);
        lf_addOption("P1", "KLM", r.type, "KLM77", 1, {20});
        EXPECT_EQ(search({1, 20}, 1, 1, 0).size(), r.found ? 1u : 0u);
    }
}

// Each row sets up a single fact on emptied lists, so a true row proves that this fact alone puts
// the option in use. Registration and coupledCallsign1 count for a static even while it is being
// added; the shown callsign counts only for an active static of source 0.
TEST_F(StaticSearchTest, OptionInUseAsATable) {
    struct Row {
        const char* name;
        // A function and not ready data, because the set-up has to run after the loop has cleared
        // the shared lists.
        std::function<void()> arrange;
        bool inUse;
    };
    const auto candidate = [](const std::string& callsign, const std::string& reg) {
        ParkingPosition p;
        p.callsign = callsign;
        p.registration = reg;
        parkingPositions.push_back(p);
    };
    // Sets the registration even when it is empty, so that nothing the fixture gave the static can
    // match by accident. The shown callsign carries a trailing asterisk.
    const auto staticShowing = [](const std::string& shown, const std::string& coupled1, const std::string& reg,
                                  LiveState state, int source) {
        SimAircraft& s = lf_staticOn("A2", shown, 9, state, "B738", source);
        s.ident.coupledCallsign1 = coupled1;
        s.ident.registration = reg;
    };
    // The option: callsign KLM1, coupled callsign KLM2, registration PH-ONE.
    const Row rows[] = {
        {"candidate registration", [&] { candidate("XXX", "PH-ONE"); }, true},
        {"recent callsign", [] { recentLiveCallsigns.insert("KLM1"); }, true},
        {"recent callsign with underscore", [] { recentLiveCallsigns.insert("KLM1_"); }, true},
        {"recent coupled callsign", [] { recentLiveCallsigns.insert("KLM2"); }, true},
        {"recent other", [] { recentLiveCallsigns.insert("KLM3"); }, false},
        {"static from the callsign", [&] { staticShowing("X*", "KLM1", "", LiveState::adding2sim, 1); }, true},
        {"static from the coupled callsign", [&] { staticShowing("X*", "KLM2", "", LiveState::adding2sim, 1); }, true},
        {"static registration", [&] { staticShowing("X*", "", "PH-ONE", LiveState::adding2sim, 1); }, true},
        {"candidate callsign", [&] { candidate("KLM1", "PH-XXX"); }, true},
        {"candidate coupled callsign", [&] { candidate("KLM2", "PH-XXX"); }, true},
        {"live parked", [] { liveParkedList.push_back({"KLM2", 0, 3, 10}); }, true},
        {"parked-traffic static shows it", [&] { staticShowing("KLM1*", "", "", LiveState::active, 0); }, true},
        {"parked-traffic static shows the coupled", [&] { staticShowing("KLM2*", "", "", LiveState::active, 0); }, true},
        {"parked-traffic static not active", [&] { staticShowing("KLM1*", "", "", LiveState::adding2sim, 0); }, false},
        {"learned static only shows it", [&] { staticShowing("KLM1*", "", "", LiveState::active, 1); }, false},
        {"nothing", [] {}, false},
    };
    StandOption o;
    o.airline = "KLM";
    o.type = "B738";
    o.callsign = "KLM1";
    o.coupledCallsign = "KLM2";
    o.registration = "PH-ONE";
    // Any number but 0, which marks a dropped option: if the check dropped the option itself, the
    // change would show.
    o.seq = 3;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        parkingPositions.clear();
        staticAircraft.clear();
        liveParkedList.clear();
        recentLiveCallsigns.clear();
        r.arrange();
        EXPECT_EQ(lf_optionInUse(o), r.inUse);
        EXPECT_EQ(o.seq, 3) << "the test itself changes nothing";
    }
}

// The option has no callsign, coupled callsign or registration, and every list holds an equally
// empty entry. "_" and "*" are what an empty callsign becomes with the suffix added, so a
// comparison that does not skip empty texts would report a match.
TEST_F(StaticSearchTest, EmptyTextsNeverMatch) {
    StandOption o;
    o.airline = "KLM";
    o.type = "B738";
    o.seq = 1;
    ParkingPosition p;  // empty callsign and registration
    parkingPositions.push_back(p);
    // Active and of source 0, the combination in which the shown callsign counts; any other would
    // pass without testing the empty text.
    lf_staticOn("A2", "*", 9, LiveState::active, "B738", 0).ident.registration.clear();
    liveParkedList.push_back({"", 0, 2, 1});
    recentLiveCallsigns.insert("");
    recentLiveCallsigns.insert("_");
    EXPECT_FALSE(lf_optionInUse(o));
}

// The first search targets slot 20 and meets KLM1, which is in use. The second targets 20 - 1 = 19
// and finds DLH5 on the same stand, with no reset between the two.
TEST_F(StaticSearchTest, AnOptionInUseIsDroppedAndTheStandTakesAnotherAtTheNextFit) {
    lf_addOption("A1", "KLM", "B738", "KLM1", 1, {20});
    lf_addOption("A1", "DLH", "A320", "DLH5", 1, {19});
    // KLM1 already stands elsewhere as a static made from it.
    lf_staticOn("C1", "KLM1*", 4, LiveState::active, "B738", 1).ident.coupledCallsign1 = "KLM1";

    EXPECT_TRUE(search({1, 20}, 1, 1, 0).empty());
    // Dropping sets seq to 0 and leaves the entry in the stand's list, so the positions of the
    // other options do not shift.
    EXPECT_EQ(lf_standNamed("A1").options[0].seq, 0);
    // The stand must stay free after a drop, or the search at the next fit would pass over it.
    EXPECT_FALSE(lf_standNamed("A1").staticTaken);

    const auto out = search({1, 20}, 1, 1, 1);
    EXPECT_EQ(callsigns(out), std::vector<std::string>{"DLH5"});
    EXPECT_EQ(out[0].sortKey, 1);
}

struct StaysCase {
    const char* name;
    WeekTime now;
    const char* coupled;
    std::vector<std::int32_t> slots;  // of the option, on now's weekday
    // An option of the next weekday: its type and slots (none: no such option).
    const char* nextDayType;
    std::vector<std::int32_t> nextDaySlots;
    bool stays;
};

// Without a coupled callsign the candidate stays. With one it stays only if the stand is also held
// in the following slot: after {1, 20} that is slot 21 of the same option, after {3, 47} it is
// slot 0 of weekday 4, held by an option of the same type.
TEST_F(StaticSearchTest, StaysAsATable) {
    const StaysCase cases[] = {
        {"no coupled callsign", {1, 20}, "", {20}, nullptr, {}, true},
        {"same day, next slot held", {1, 20}, "KLM2", {20, 21}, nullptr, {}, true},
        {"same day, next slot free", {1, 20}, "KLM2", {20}, nullptr, {}, false},
        {"across midnight, slot 0 tomorrow", {3, 47}, "KLM2", {47}, "B738", {0, 1}, true},
        {"across midnight, tomorrow later", {3, 47}, "KLM2", {47}, "B738", {1}, false},
        {"across midnight, another type", {3, 47}, "KLM2", {47}, "A320", {0}, false},
        {"Sunday to Monday", {7, 47}, "KLM2", {47}, "B738", {0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (Stand& s : stands) {
            s.options.clear();
            s.staticTaken = s.neighbourTaken = false;
        }
        lf_addOption("A1", "KLM", "B738", "KLM1", c.now.weekday, c.slots, true, c.coupled);
        // The option of the next day has another callsign and registration on purpose: the rows
        // that stay show that neither needs to match, while the A320 row shows that the type does.
        // Weekday 7 leads to 1.
        if (c.nextDayType != nullptr)
            lf_addOption("A1", "KLM", c.nextDayType, "KLM3", c.now.weekday % 7 + 1, c.nextDaySlots, true, "", "PH-X");
        const auto out = search(c.now, 1, 1, 0);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].callsign, "KLM1");
        EXPECT_EQ(out[0].coupledCallsign, c.coupled);
        EXPECT_EQ(out[0].stays, c.stays);
    }
}

TEST_F(StaticSearchTest, TheLearnedStaticsOptionComesFirstEvenWhenNotACandidate) {
    // Several seeds, so that the result cannot depend on one lucky order of the three regular
    // candidates.
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        gf_threadRandomEngine().seed(seed);
        // Removes the static of the previous seed, so that exactly one stands on A1 in each round.
        staticAircraft.clear();
        Stand& a1 = lf_standNamed("A1");
        a1.options.clear();
        a1.staticTaken = false;
        lf_addOption("A1", "KLM", "B738", "KLM1", 1, {20});
        lf_addOption("A1", "KLM", "B738", "KLM2", 1, {20});
        lf_addOption("A1", "KLM", "B738", "KLM3", 1, {20});
        // Seen at another time: not a candidate now, but the static on A1 shows it.
        lf_addOption("A1", "KLM", "B738", "KLM9", 2, {3});
        lf_staticOn("A1", "KLM9*", 5, LiveState::active, "B738", 1);
        EXPECT_EQ(callsigns(search({1, 20}, 1, 1, 0)), std::vector<std::string>{"KLM9"});
    }
}

// With an even choice among three, one given callsign is missed in all 40 rounds with a chance of
// (2/3)^40, about 1 in 10 million. The seeds are fixed, so the outcome repeats from run to run.
TEST_F(StaticSearchTest, ShuffledCandidatesAreEachChosenSometimes) {
    std::set<std::string> chosen;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        gf_threadRandomEngine().seed(seed);
        Stand& a1 = lf_standNamed("A1");
        a1.options.clear();
        // A1 was taken by the round before; left so, the next search would return nothing and the
        // size assertion would fail.
        a1.staticTaken = false;
        for (const char* c : {"KLM1", "KLM2", "KLM3"}) lf_addOption("A1", "KLM", "B738", c, 1, {20});
        const auto out = search({1, 20}, 1, 1, 0);
        ASSERT_EQ(out.size(), 1u);
        chosen.insert(out[0].callsign);
    }
    EXPECT_EQ(chosen, (std::set<std::string>{"KLM1", "KLM2", "KLM3"}));
}

// Taking P1 flags P2 as a neighbour, so KLM2 is passed over; P3 does not border P1 and is taken,
// which flags P4 although it has no option. The small C172 would fit by its span, so it is the
// flag that keeps P2 out.
TEST_F(StaticSearchTest, NoTwoCandidatesOnNeighbouringStandsWithinOneSearch) {
    lf_addOption("P1", "KLM", "C172", "KLM1", 1, {20});
    lf_addOption("P2", "KLM", "C172", "KLM2", 1, {20});
    lf_addOption("P3", "KLM", "C172", "KLM3", 1, {20});
    const auto out = search({1, 20}, 1, 1, 0);
    EXPECT_EQ(callsigns(out), (std::vector<std::string>{"KLM1", "KLM3"}));
    EXPECT_TRUE(lf_standNamed("P2").neighbourTaken);
    EXPECT_TRUE(lf_standNamed("P4").neighbourTaken);
    EXPECT_FALSE(lf_standNamed("P2").staticTaken);
}

// A1 is reserved and A2 already taken, so both stay out of both searches. Only the helicopter
// stand changes its answer, with the HELICOPTERS setting.
TEST_F(StaticSearchTest, ReservedTakenAndHeliStandsAsTheyAre) {
    lf_addOption("A1", "KLM", "B738", "KLM1", 1, {20});
    lf_addOption("A2", "KLM", "B738", "KLM2", 1, {20});
    lf_addOption("H1", "DLH", "H160", "DLH3", 1, {20});
    lf_standNamed("A1").reserved = true;
    lf_standNamed("A2").staticTaken = true;
    gf_settings().HELICOPTERS.setValue(false);
    EXPECT_TRUE(search({1, 20}, 1, 1, 0).empty());
    gf_settings().HELICOPTERS.setValue(true);
    EXPECT_EQ(callsigns(search({1, 20}, 1, 1, 0)), std::vector<std::string>{"DLH3"});
}

TEST_F(StaticSearchTest, ASlotOutsideTheDayIsLoggedAndKeepsWhatWasFound) {
    lf_addOption("A1", "KLM", "B738", "KLM1", 1, {20});
    std::vector<ParkingPosition> out;
    lf_searchStands({1, 60}, 1, 1, 0, out);
    EXPECT_TRUE(out.empty());
    // The log line gives the weekday and slot as they were passed, not wrapped into the day,
    // followed by the fit as the offset.
    EXPECT_EQ(logLinesWith("lf_searchStands: day: [1,60], offset 0: "), 1);
}

// Three ways for an option to yield nothing: dropped (seq 0), no slots at all, and a weekday of 0,
// which equals none of 1 to 7.
TEST_F(StaticSearchTest, OptionsDroppedOrWithoutHoursGiveNothing) {
    lf_addOption("A1", "KLM", "B738", "KLM1", 1, {20}).seq = 0;
    lf_addOption("A2", "KLM", "B738", "KLM2", 1, {});
    lf_addOption("C1", "KLM", "B738", "KLM3", 0, {20});
    stands[6].neighbours.push_back(99);  // a neighbour number not in the list
    EXPECT_TRUE(search({1, 20}, 1, 1, 0).empty());
    // Day mode 0 ignores the weekday, so KLM3 with weekday 0 is now found. The dropped option and
    // the one without slots remain out in this mode too.
    EXPECT_EQ(callsigns(search({1, 20}, 1, 0, 0)), std::vector<std::string>{"KLM3"});
}

}  // namespace
}  // namespace qdx::test
