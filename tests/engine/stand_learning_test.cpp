// Learning stand use: options recorded at a stand, the half-hours filled between two sightings,
// across midnight, and the predicates the stand search uses.
#include <gtest/gtest.h>

#include "core/week_time.h"
#include "engine/stand_learning.h"
#include "engine_fixture.h"

namespace qdx::test {
namespace {

// Checks how sightings at a stand turn into stored options. A LearnCase seeds one stand with base
// options, feeds its calls to lt_addStandOption in order, then compares the options, the open
// entries in learnedReal and learnedSoft, and the update counters. The calls of a case build on
// each other: a sighting that is not final leaves an entry from which the next one can fill the
// half-hours between. The remaining tests cover a missing stand, a known registration, slots
// beyond the day, the search predicates and the arithmetic of the week.
enum class Kind { large, heavy, cargo };

// Category and cargo flag decide how long a gap may be filled. The cargo kind is also Heavy, so
// its longer limit has to win over the one for heavy aircraft.
AircraftData gf_aircraft(Kind kind, const std::string& callsign, const std::string& registration) {
    TrafficIdent ident;
    ident.airline = "KLM";
    ident.type = kind == Kind::large ? "B738" : "B744";
    ident.callsign = callsign;
    ident.registration = registration;
    AircraftData a(ident);
    a.hexId = 0x484000;
    a.category = kind == Kind::large ? AircraftCategory::Large : AircraftCategory::Heavy;
    a.cargo = kind == Kind::cargo;
    return a;
}

struct Call {
    bool soft;
    // Passed on for soft sightings only; the real overload has no such argument. A soft sighting
    // that continues fills the gap even when it is not final, whereas a real one that is not final
    // sets just its own slot: 20 and then 23 give "20,23".
    bool continuing;
    WeekTime at;
    bool final;
    // The expected return value, not an input.
    bool recorded;
    // Kept last with a default so that most rows can leave it out. A ghost's underscore is dropped
    // on recording: KLM1_, KLM2 and KLM3_ in turn give callsign KLM1, with KLM2 as coupled
    // callsign until KLM3 replaces it.
    std::string callsign = "KLM1";
};

struct Opt {
    std::int32_t day;
    std::string hours;
    std::string callsign;
    std::string coupled;
    std::uint32_t real;
    std::uint32_t fromBase = 0;
    // Compares all fields, so an option that should have come from the base file but was learned,
    // or the reverse, counts as a mismatch.
    bool operator==(const Opt&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Opt& o) {
    return os << "{day " << o.day << " [" << o.hours << "] " << o.callsign << "/" << o.coupled << " real " << o.real
              << " base " << o.fromBase << "}";
}

struct LearnCase {
    const char* name;
    Kind kind;
    std::string registration;
    // Present before the first call. A base option for the same registration and day that lacks
    // the sighted slot blocks recording: with slot 5 stored, a sighting at 10 is refused. If it
    // has the slot, a separate learned option is added beside it, and a base option of another day
    // has no influence.
    std::vector<Opt> base;
    std::vector<Call> calls;
    std::vector<Opt> options;
    // A final sighting normally closes the entry, leaving 0. If it falls in the same half-hour as
    // the one before, the entry stays.
    std::size_t entries;       // real and soft map entries left
    std::int32_t entrySeq;     // seq the one left entry refers to; 0: not checked
    // One per accepted call, even when a gap across midnight changes the options of two days.
    std::int32_t updates;
};

// Lets GoogleTest show the case by name instead of dumping the bytes of the struct.
void PrintTo(const LearnCase& c, std::ostream* os) { *os << c.name; }

// Days run from 1 to 7 and slots are half-hours from 0 to 47, so slot 20 begins at 10:00.
constexpr std::int32_t mon = 1, tue = 2;
constexpr bool real = false, soft = true;

// The pairs around a limit fix the longest gap that is filled: 5 half-hours for large, 7 for
// heavy, 11 for cargo aircraft. For a large one, 10 to 15 becomes one option with slots 10 to 15,
// while 10 to 16 leaves two options with a slot each. Monday 46 to Tuesday 1 is a gap of 3, so it
// is filled, but split by day: 46 and 47 on Monday, 0 and 1 on Tuesday.
const LearnCase learnCases[] = {
    {"FilledSameDayFinal", Kind::large, "PH-TST", {},
     {{real, false, {mon, 20}, false, true}, {real, false, {mon, 23}, true, true}},
     {{mon, "20,21,22,23", "KLM1", "", 1}}, 0, 0, 2},
    {"NotFinalSetsTheSlotOnly", Kind::large, "PH-TST", {},
     {{real, false, {mon, 20}, false, true}, {real, false, {mon, 23}, false, true}},
     {{mon, "20,23", "KLM1", "", 1}}, 1, 1, 2},
    {"LargeFiveApartFilled", Kind::large, "PH-TST", {},
     {{real, false, {mon, 10}, false, true}, {real, false, {mon, 15}, true, true}},
     {{mon, "10,11,12,13,14,15", "KLM1", "", 1}}, 0, 0, 2},
    {"LargeSixApartNewOption", Kind::large, "PH-TST", {},
     {{real, false, {mon, 10}, false, true}, {real, false, {mon, 16}, true, true}},
     {{mon, "10", "KLM1", "", 1}, {mon, "16", "KLM1", "", 1}}, 0, 0, 2},
    {"HeavySevenApartFilled", Kind::heavy, "PH-TST", {},
     {{real, false, {mon, 10}, false, true}, {real, false, {mon, 17}, true, true}},
     {{mon, "10,11,12,13,14,15,16,17", "KLM1", "", 1}}, 0, 0, 2},
    {"HeavyEightApartNewOption", Kind::heavy, "PH-TST", {},
     {{real, false, {mon, 10}, false, true}, {real, false, {mon, 18}, true, true}},
     {{mon, "10", "KLM1", "", 1}, {mon, "18", "KLM1", "", 1}}, 0, 0, 2},
    {"CargoElevenApartFilled", Kind::cargo, "PH-TST", {},
     {{real, false, {mon, 10}, false, true}, {real, false, {mon, 21}, true, true}},
     {{mon, "10,11,12,13,14,15,16,17,18,19,20,21", "KLM1", "", 1}}, 0, 0, 2},
    {"CargoTwelveApartNewOption", Kind::cargo, "PH-TST", {},
     {{real, false, {mon, 10}, false, true}, {real, false, {mon, 22}, true, true}},
     {{mon, "10", "KLM1", "", 1}, {mon, "22", "KLM1", "", 1}}, 0, 0, 2},
    {"AcrossMidnightWithoutOptionToday", Kind::large, "PH-TST", {},
     {{real, false, {mon, 46}, false, true}, {real, false, {tue, 1}, true, true}},
     {{mon, "46,47", "KLM1", "", 1}, {tue, "0,1", "KLM1", "", 1}}, 0, 0, 2},
    {"AcrossMidnightSoftEntryOnToday", Kind::large, "PH-TST", {},
     {{soft, false, {mon, 46}, false, true}, {soft, true, {tue, 1}, false, true}},
     {{mon, "46,47", "KLM1", "", 0}, {tue, "0,1", "KLM1", "", 0}}, 1, 2, 2},
    {"FromSlot47YesterdayGetsNothing", Kind::large, "PH-TST", {},
     {{real, false, {mon, 47}, false, true}, {real, false, {tue, 1}, true, true}},
     {{mon, "47", "KLM1", "", 1}, {tue, "0,1", "KLM1", "", 1}}, 0, 0, 2},
    {"BaseOptionWithoutSlotBlocks", Kind::large, "PH-TST", {{mon, "5", "", "", 1, 1}},
     {{real, false, {mon, 10}, false, false}}, {{mon, "5", "", "", 1, 1}}, 0, 0, 0},
    {"BaseOptionWithSlotLetsThrough", Kind::large, "PH-TST", {{mon, "10", "", "", 1, 1}},
     {{real, false, {mon, 10}, false, true}}, {{mon, "10", "", "", 1, 1}, {mon, "10", "KLM1", "", 1}}, 1, 2, 1},
    {"BaseOptionOfAnotherDayIgnored", Kind::large, "PH-TST", {{tue, "5", "", "", 1, 1}},
     {{real, false, {mon, 10}, false, true}}, {{tue, "5", "", "", 1, 1}, {mon, "10", "KLM1", "", 1}}, 1, 2, 1},
    {"SecondInTheSameHalfHourCounts", Kind::large, "PH-TST", {},
     {{real, false, {mon, 10}, false, true}, {real, false, {mon, 10}, true, true}},
     {{mon, "10", "KLM1", "", 1}}, 1, 1, 2},
    {"GhostSuffixCoupledThenReplaced", Kind::large, "PH-TST", {},
     {{soft, false, {mon, 10}, false, true, "KLM1_"},
      {soft, true, {mon, 12}, false, true, "KLM2"},
      {soft, true, {mon, 14}, false, true, "KLM3_"}},
     {{mon, "10,11,12,13,14", "KLM1", "KLM3", 0}}, 1, 1, 3},
    {"SoftThenRealInOneHalfHour", Kind::large, "PH-TST", {},
     {{soft, false, {mon, 10}, false, true}, {real, false, {mon, 10}, false, true}},
     {{mon, "10", "KLM1", "", 0}, {mon, "10", "KLM1", "", 1}}, 2, 0, 2},
    {"SoftFinalErasesTheEntry", Kind::large, "PH-TST", {},
     {{soft, false, {mon, 10}, false, true}, {soft, false, {mon, 12}, true, true}},
     {{mon, "10,11,12", "KLM1", "", 0}}, 0, 0, 2},
    {"NoRegistrationUsesTheCallsign", Kind::large, "", {},
     {{real, false, {mon, 10}, false, true}}, {{mon, "10", "KLM1", "", 1}}, 1, 1, 1},
    {"NoRegistrationNoCallsign", Kind::large, "", {}, {{real, false, {mon, 10}, false, false, ""}}, {}, 0, 0, 0},
};

class StandLearning : public EngineTest, public ::testing::WithParamInterface<LearnCase> {
protected:
    StandLearning() {
        stands.clear();
        Stand s;
        s.id = "A1";
        // The calls below address the stand by this number, not by its id.
        s.number = 1;
        stands.push_back(s);
        learnedUpdates = 0;
    }
    ~StandLearning() override {
        stands.clear();
        learnedUpdates = 0;
    }
};

TEST_P(StandLearning, OptionsEntriesAndCount) {
    const LearnCase& c = GetParam();
    std::int32_t seq = 0;
    for (const Opt& o : c.base) {
        StandOption so;
        so.registration = c.registration;
        so.day = o.day;
        so.hours = gf_hours2bitset(o.hours);
        so.real = o.real;
        so.fromBaseFile = o.fromBase;
        // Base options take the first sequence numbers, so with one base option the first learned
        // one gets 2. That is the value entrySeq expects in those rows.
        so.seq = ++seq;
        stands[0].options.push_back(so);
    }
    for (const Call& call : c.calls) {
        const AircraftData a = gf_aircraft(c.kind, call.callsign, c.registration);
        // Two overloads: the one with the additional bool records a soft sighting, the other a
        // real one.
        const bool got = call.soft ? lt_addStandOption(1, a, call.continuing, call.at, call.final)
                                   : lt_addStandOption(1, a, call.at, call.final);
        EXPECT_EQ(got, call.recorded) << "at " << call.at.weekday << "/" << call.at.slot;
    }
    std::vector<Opt> got;
    for (const StandOption& o : stands[0].options)
        got.push_back({o.day, gf_bitset2hours(o.hours), o.callsign, o.coupledCallsign, o.real, o.fromBaseFile});
    EXPECT_EQ(got, c.options);
    const Stand& s = stands[0];
    EXPECT_EQ(s.learnedReal.size() + s.learnedSoft.size(), c.entries);
    // The entry can be in either map, so the one that is not empty is read. With two entries left
    // there is no single seq to compare.
    if (c.entrySeq != 0 && c.entries == 1) {
        const auto& entry = s.learnedReal.empty() ? s.learnedSoft.begin()->second : s.learnedReal.begin()->second;
        EXPECT_EQ(entry.seq, c.entrySeq);
    }
    EXPECT_EQ(learnedUpdates, c.updates);
    // The window's counter must keep step with learnedUpdates.
    EXPECT_EQ(gf_windowState().standUpdates.load(), c.updates);
}

INSTANTIATE_TEST_SUITE_P(Cases, StandLearning, ::testing::ValuesIn(learnCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, LearningAtAStandThatIsNotThereRecordsNothing) {
    stands.clear();
    learnedUpdates = 0;
    const AircraftData a = gf_aircraft(Kind::large, "KLM1", "PH-TST");
    // The stand list is empty, so number 7 cannot be found. Both overloads must return false and
    // leave the counter alone.
    EXPECT_FALSE(lt_addStandOption(7, a, WeekTime{mon, 10}, false));
    EXPECT_FALSE(lt_addStandOption(7, a, true, WeekTime{mon, 10}, true));
    EXPECT_EQ(learnedUpdates, 0);
}

TEST_F(EngineTest, LearningTakesAirlineAndTypeOfAKnownRegistration) {
    stands.clear();
    Stand s;
    s.id = "B2";
    s.number = 1;
    stands.push_back(s);
    // The aircraft itself says KLM and B738. The option must carry DLH and A320 instead, so what
    // is known about the registration wins over what the aircraft reports.
    const AircraftData a = gf_aircraft(Kind::large, "KLM1", "D-AIBL");
    ASSERT_TRUE(lt_addStandOption(1, a, WeekTime{mon, 3}, false));
    ASSERT_EQ(stands[0].options.size(), 1u);
    EXPECT_EQ(stands[0].options[0].airline, "DLH");
    EXPECT_EQ(stands[0].options[0].type, "A320");
    stands.clear();
    learnedUpdates = 0;
}

TEST_F(EngineTest, ASlotOutsideTheDayIsCaughtAndLogged) {
    stands.clear();
    Stand s;
    s.id = "C3";
    s.number = 1;
    stands.push_back(s);
    const AircraftData a = gf_aircraft(Kind::large, "KLM1", "PH-TST");
    // Slot 48 is one past the last half-hour of the day. The error must end inside the function,
    // as false and a log line, and not reach the caller.
    EXPECT_FALSE(lt_addStandOption(1, a, WeekTime{mon, 48}, false));
    EXPECT_NE(logBody().find("lt_addStandOption: hh_now: 48, "), std::string::npos);
    EXPECT_FALSE(updateOptions(stands[0], {3, 60}, 1));  // no option 1
    stands[0].options.push_back(StandOption{});
    // With option 1 now present, the next call gets past the search for it and fails on slot 60
    // itself, which is what writes the exception line.
    stands[0].options[0].seq = 1;
    EXPECT_FALSE(updateOptions(stands[0], {60}, 1));
    EXPECT_NE(logBody().find("updateOptions exception:"), std::string::npos);
    stands.clear();
    learnedUpdates = 0;
}

TEST(StandOptionPredicates, CallsignOrTypeAndSeenAround) {
    TrafficIdent ident;
    ident.airline = "KLM";
    ident.type = "B738";
    const AircraftData a(ident);
    StandOption o;
    o.seq = 1;
    o.real = 1;
    o.day = mon;
    o.registration = "PH-TST";
    o.callsign = "KLM1";
    o.coupledCallsign = "KLM9";
    o.airline = "DLH";
    o.type = "A320";
    o.hours = gf_hours2bitset("0,20");
    struct MatchCase {
        std::string callsign;
        std::int32_t seq;
        std::uint32_t real;
        std::string airline;
        bool match;
    };
    // Either callsign of the option matches, KLM1 or the coupled KLM9. KLM5 is neither and matches
    // only through airline and type. With seq 0 or real 0 even the right callsign gives no match.
    for (const MatchCase& m : std::vector<MatchCase>{{"KLM1", 1, 1, "DLH", true},
                                                     {"KLM9", 1, 1, "DLH", true},
                                                     {"KLM5", 1, 1, "DLH", false},
                                                     {"KLM5", 1, 1, "KLM", true},
                                                     {"KLM1", 0, 1, "DLH", false},
                                                     {"KLM1", 1, 0, "DLH", false}}) {
        StandOption x = o;
        x.seq = m.seq;
        x.real = m.real;
        x.airline = m.airline;
        // Airline and type are switched together, so a row matches on both or on neither.
        x.type = m.airline == "KLM" ? "B738" : "A320";
        EXPECT_EQ(optionMatchesCallsignOrType(x, m.callsign, a), m.match) << m.callsign << " " << m.airline;
    }
    struct AroundCase {
        WeekTime at;
        std::string registration;
        bool seen;
    };
    // A slot counts as seen when it or a direct neighbour is stored: with 20 stored, 19 to 21 are
    // seen and 22 is not. The day and the registration must agree as well.
    for (const AroundCase& c : std::vector<AroundCase>{{{mon, 20}, "PH-TST", true},
                                                       {{mon, 21}, "PH-TST", true},
                                                       {{mon, 19}, "PH-TST", true},
                                                       {{mon, 22}, "PH-TST", false},
                                                       {{mon, 47}, "PH-TST", true},  // slot 0 of the same day
                                                       {{mon, 1}, "PH-TST", true},
                                                       {{tue, 20}, "PH-TST", false},
                                                       {{mon, 20}, "PH-XXX", false}})
        EXPECT_EQ(optionSeenAround(o, c.at, c.registration), c.seen) << c.at.weekday << "/" << c.at.slot;
}

TEST(WeekTimeDifference, HalfHoursAroundTheWeek) {
    struct Case {
        WeekTime from;
        WeekTime to;
        std::int32_t n;
    };
    // Counts forward only, modulo the 336 half-hours of a week. Monday 46 to Tuesday 1 is 48 + 1 -
    // 46 = 3, and one slot back is 335 rather than -1.
    for (const Case& c : std::vector<Case>{{{1, 20}, {1, 23}, 3},
                                           {{1, 46}, {2, 1}, 3},
                                           {{1, 47}, {2, 1}, 2},
                                           {{7, 47}, {1, 0}, 1},
                                           {{1, 0}, {7, 47}, 335},
                                           {{3, 10}, {3, 10}, 0},
                                           {{3, 11}, {3, 10}, 335}})
        EXPECT_EQ(gf_elapsedHalfHours(c.from, c.to), c.n)
            << c.from.weekday << "/" << c.from.slot << " -> " << c.to.weekday << "/" << c.to.slot;
}

}  // namespace
}  // namespace qdx::test
