// The livery matching's steps: which step gives an aircraft its title, from which candidates,
// what it logs and counts; and the random pick over candidate lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "livery/livery_matching.h"
#include "matching_fixture.h"
#include "refdata/dbase.h"

namespace qdx::test {
namespace {

using Titles = std::vector<std::string>;

constexpr int staticKept = -1;  // a static aircraft that came with a title: "=s="

// One aircraft, the settings it is matched under and what must come out. The fields with defaults
// stand last so that most rows can leave them out. An empty `titles` means that no title may be
// given, and it goes with step 0.
struct MatchCase {
    const char* name;
    std::int32_t depth;
    bool isStatic;
    const char* airline;
    const char* type;
    const char* registration;
    bool cargo;  // static: the stand's
    Titles failed;
    int step;       // 0: no title
    Titles titles;  // the title, or the set it is drawn from
    bool fsltl = false;
    const char* staticTitle = "";  // the title a static aircraft already has
    bool refused = false;          // a static whose only candidates were refused: no no-match line
};

// The rows rest on the fixture's catalogue. KLM has two B738 titles, one of them special, so step
// 2 gives "KLM 737" until that is refused. Once both are refused the search ends, although
// "Generic 737" exists for step 4. The depth is not the step number: PVT gets its generic livery,
// step 4, at depth 2, while a Heavy type needs depth 4 for it. For KLM and B744 the similar B738
// is Large, not Heavy, so the live aircraft gets nothing at step 3 and the static one takes "KLM
// 737".
const std::vector<MatchCase>& lf_matchCases() {
    static const std::vector<MatchCase> cases = {
        {"depth 1 takes the registration's livery", 1, false, "KLM", "B738", "PH-BXB", false, {}, 1, {"KLM 737"}},
        {"depth 1 static takes the registration's livery", 1, true, "KLM", "B738", "PH-BXB", false, {}, 1,
         {"KLM 737"}},
        {"depth 1 without a registration livery", 1, false, "KLM", "B738", "PH-XXX", false, {}, 0, {}},
        {"depth 1 static without a registration livery", 1, true, "KLM", "B738", "PH-XXX", false, {}, 0, {}},
        {"a special registration livery at step 1", 4, false, "KLM", "B738", "PH-SPC", false, {}, 1,
         {"KLM 737 special"}},
        {"step 2 avoids the special livery", 4, false, "KLM", "B738", "", false, {}, 2, {"KLM 737"}},
        {"PVT gets the generic livery first", 2, false, "PVT", "B738", "", false, {}, 4, {"Generic 737"}},
        {"PVT without a generic livery tries PVT at step 2", 2, false, "PVT", "A321", "", false, {}, 2,
         {"Private A321"}},
        {"static PVT gets the generic livery", 2, true, "PVT", "B738", "", false, {}, 4, {"Generic 737"}},
        {"cargo falls back to pax at step 2", 2, false, "KLM", "B738", "", true, {}, 2, {"KLM 737"}},
        {"cargo at step 5 takes a cargo title", 3, false, "XYZ", "C172", "", true, {}, 5, {"Freight C172"}},
        {"pax at step 5 takes a pax title", 3, false, "XYZ", "C172", "", false, {}, 5, {"Cessna Club C172"}},
        {"cargo does not fall back to pax at step 5", 3, false, "XYZ", "H160", "", true, {}, 0, {}},
        {"static cargo from the stand at step 5", 3, true, "XYZ", "C172", "", true, {}, 5, {"Freight C172"}},
        {"a Heavy at depth 3 gets no generic livery", 3, false, "XYZ", "B744", "", false, {}, 0, {}},
        {"a Heavy at depth 4 gets the generic livery", 4, false, "XYZ", "B744", "", false, {}, 4, {"Generic 747"}},
        {"a Light type without liveries takes a random Light type", 4, false, "XYZ", "P28A", "", false, {}, 6,
         {"Cessna Club C172", "Club C182"}},
        {"static fallbacks as the live ones", 4, true, "XYZ", "P28A", "", false, {}, 6,
         {"Cessna Club C172", "Club C182"}},
        {"a random type of the category without titles of the kind", 4, false, "XYZ", "R44", "", true, {}, 0, {}},
        {"a random type of the category with titles of the kind", 4, false, "XYZ", "R44", "", false, {}, 6,
         {"Heli H160"}},
        {"operator set: the database airline at step 2", 2, false, "XYZ", "A320", "D-AIBL", false, {}, 2,
         {"Lufthansa A320"}},
        {"no operator: no database airline at step 2", 2, false, "XYZ", "B738", "PH-BXA", false, {}, 0, {}},
        {"operator set: the database airline at step 3", 3, false, "XYZ", "A321", "D-AIBL", false, {}, 3,
         {"Lufthansa A320"}},
        {"no operator: no database airline at step 3", 3, false, "XYZ", "B739", "PH-BXA", false, {}, 0, {}},
        {"live step 3 keeps to the category", 3, false, "KLM", "B744", "", false, {}, 0, {}},
        {"static step 3 without the category filter", 3, true, "KLM", "B744", "", false, {}, 3, {"KLM 737"}},
        {"live without airline skips steps 2 and 3", 4, false, "", "A320", "D-AIBL", false, {}, 4, {"Generic A320"}},
        {"live without airline: no database airline", 3, false, "", "A320", "D-AIBL", false, {}, 0, {}},
        {"static without airline tries the database airline", 3, true, "", "A320", "D-AIBL", false, {}, 2,
         {"Lufthansa A320"}},
        {"a static with a title keeps it", 4, true, "KLM", "B738", "", false, {}, staticKept, {"KLM 737"}, false,
         "KLM 737"},
        {"FSLTL_ sets fsltl", 2, false, "TRA", "B738", "", false, {}, 2, {"FSLTL_TRA B738"}, true},
        {"fsltl_ does not", 2, false, "TRB", "B738", "", false, {}, 2, {"fsltl_TRB B738"}, false},
        {"a refused registration livery goes on to step 2", 2, false, "KLM", "B738", "PH-BXB", false, {"KLM 737"}, 2,
         {"KLM 737 special"}},
        {"static: a refused registration livery goes on to step 2", 2, true, "KLM", "B738", "PH-BXB", false,
         {"KLM 737"}, 2, {"KLM 737 special"}},
        {"step 2 draws no refused title", 4, false, "KLM", "B738", "", false, {"KLM 737"}, 2, {"KLM 737 special"}},
        {"all candidates refused: no title and no later step", 4, false, "KLM", "B738", "", false,
         {"KLM 737", "KLM 737 special"}, 0, {}},
        {"static: all candidates refused", 4, true, "KLM", "B738", "", false, {"KLM 737", "KLM 737 special"}, 0, {},
         false, "", true},
    };
    return cases;
}

LiveryMatch lf_aircraft(const MatchCase& c) {
    LiveryMatch m;
    m.airline = c.airline;
    m.type = c.type;
    m.registration = c.registration;
    m.category = gf_aircraftCategory(c.type);
    // A static starts with the opposite of its stand's flag. If the matching did not take the
    // stand's flag over, the check on `m.cargo` would fail.
    m.cargo = c.isStatic ? !c.cargo : c.cargo;  // a static takes its stand's flag
    m.logTag = "LOGTAG";
    m.shortTag = "SHORTTAG";
    // The title has to be a view into the tables, as in a real match, not one of the row's own
    // text.
    if (*c.staticTitle != '\0') m.title = lf_findStoredTitle(c.staticTitle);
    return m;
}

// The two tags differ so that a mix-up shows: step lines carry the long tag, the no-match line the
// short one. The stand is padded to eight characters, giving "B12     : SHORTTAG no livery match
// ...". A live aircraft without a title writes nothing here, nor does a static whose candidates
// were all refused.
std::string lf_expectedLog(const MatchCase& c, std::string_view title) {
    if (c.step == staticKept) return fmt::format("          LOGTAG =s= {}\n", title);
    if (c.step > 0) return fmt::format("          LOGTAG ={}= {}\n", c.step, title);
    if (c.isStatic && !c.refused) return fmt::format("{:8}: {} no livery match ...\n", "B12", "SHORTTAG");
    return "";
}

TEST_F(MatchingTest, StepsTitlesLogLinesAndCounts) {
    for (const bool logOn : {true, false}) {
        for (const auto& c : lf_matchCases()) {
            SCOPED_TRACE(fmt::format("{} (LOG {})", c.name, logOn ? "on" : "off"));
            forgetLiveryFailures();
            refuse(c.failed);
            gf_settings().LOG.setValue(logOn);
            gf_settings().MATCHING_DEPTH.setValue(c.depth);
            std::size_t before = logText().size();
            // Every row a few times: a drawn title must come from its set each time.
            for (int round = 0; round < 8; ++round) {
                matchStepCounts.fill(0);
                LiveryMatch m = lf_aircraft(c);
                bool chosen = true;
                if (c.isStatic) {
                    // The static call reports its own success, while selectLivery returns nothing
                    // and is judged by its title. Both must agree with the row.
                    chosen = m.selectStaticLivery("B12", c.cargo);
                    // One that keeps its title is not matched, so its flag stays as it was.
                    EXPECT_EQ(m.cargo, c.step == staticKept ? !c.cargo : c.cargo);
                } else {
                    m.selectLivery();
                    chosen = !m.title.empty();
                }
                const std::string title(m.title);
                if (c.titles.empty()) {
                    EXPECT_EQ(title, "");
                    EXPECT_FALSE(chosen);
                } else {
                    EXPECT_TRUE(std::find(c.titles.begin(), c.titles.end(), title) != c.titles.end()) << title;
                    EXPECT_TRUE(chosen);
                }
                std::array<std::int32_t, 6> counts{};
                // The counts are for live traffic: a static match leaves all six at zero. For a
                // live one, step 2 sets index 1 to 1 and step 0 sets nothing. The same is expected
                // with LOG off, so counting must not depend on logging.
                if (!c.isStatic && c.step > 0) counts.at(static_cast<std::size_t>(c.step - 1)) = 1;
                EXPECT_EQ(matchStepCounts, counts);
                if (!c.isStatic) EXPECT_EQ(m.fsltl, c.fsltl);
                const std::string logged = logText().substr(before);
                EXPECT_EQ(logged, logOn ? lf_expectedLog(c, title) : "");
                before = logText().size();  // the next round's lines only
            }
        }
    }
}

// A special livery among the drawn ones: with titles of the tables, marked special by the tables.
struct PickCase {
    const char* name;
    Titles candidates;
    Titles specials;
    Titles failed;
    Titles allowed;  // what the pick may give
};

// Checks which candidates the pick may choose from. Refused titles drop out first, then special
// ones give way to normal ones. From N1, S1 and N2, with N1 refused and S1 special, N2 remains. If
// every title is refused, one of them is picked all the same; turning it down is left to
// acceptLiveryMatch.
TEST_F(MatchingTest, RandomPickOverCandidateLists) {
    const std::vector<PickCase> cases = {
        {"four special, one normal: the normal one", {"S1", "S2", "N1", "S3", "S4"}, {"S1", "S2", "S3", "S4"}, {},
         {"N1"}},
        {"all special: a special one", {"S1", "S2", "S3"}, {"S1", "S2", "S3"}, {}, {"S1", "S2", "S3"}},
        {"refused titles among good ones: never a refused one", {"N1", "N2", "N3", "N4"}, {}, {"N1", "N3"},
         {"N2", "N4"}},
        {"the special rule among the titles not refused", {"N1", "S1", "N2"}, {"S1"}, {"N1"}, {"N2"}},
        {"all refused: one of them", {"N1", "N2"}, {}, {"N1", "N2"}, {"N1", "N2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LiveryData> catalogue;
        for (const auto& t : c.candidates) catalogue.push_back(LiveryData{"ABC", "A320", t, "", 0, false});
        // Replaces the fixture's tables with the row's titles under one airline and type, which
        // makes the specials known as such.
        fillLiveryTables(catalogue, {}, c.specials);
        forgetLiveryFailures();
        refuse(c.failed);
        // Looked up after the fill, because views taken earlier would point into the tables just
        // emptied.
        TitleViews candidates;
        for (const auto& t : c.candidates) candidates.push_back(lf_findStoredTitle(t));
        std::set<std::string> seen;
        // Fixed seeds make the outcome repeatable, and 64 of them give each allowed title ample
        // chance to turn up at least once, as the check on `seen` needs.
        for (std::uint32_t seed = 1; seed <= 64; ++seed) {
            gf_threadRandomEngine().seed(seed);
            LiveryMatch m;
            m.pickRandomLivery(candidates);
            const std::string title(m.title);
            EXPECT_TRUE(std::find(c.allowed.begin(), c.allowed.end(), title) != c.allowed.end()) << title;
            seen.insert(title);
        }
        // A set of more than one is drawn from, not always its first.
        EXPECT_EQ(seen.size(), c.allowed.size());
    }
}

TEST_F(MatchingTest, APickOfOneDrawsNothingAndAnEmptyListChangesNothing) {
    const TitleViews one = {lf_findStoredTitle("KLM 737")};
    gf_threadRandomEngine().seed(7);
    LiveryMatch m;
    m.pickRandomLivery(one);
    EXPECT_EQ(m.title, "KLM 737");
    std::mt19937 fresh(7);
    // A generator that has given out nothing since seeding returns the same first number as a new
    // one with that seed. A draw for the single candidate would have used that number up and
    // shifted the later picks.
    EXPECT_EQ(gf_threadRandomEngine()(), fresh());

    // One special candidate stays, without a draw either.
    const TitleViews special = {lf_findStoredTitle("KLM 737 special")};
    gf_threadRandomEngine().seed(7);
    m.pickRandomLivery(special);
    EXPECT_EQ(m.title, "KLM 737 special");
    std::mt19937 again(7);
    EXPECT_EQ(gf_threadRandomEngine()(), again());

    // The title of the pick before must survive an empty list, so a caller cannot tell from a
    // filled title alone that this pick found something.
    m.pickRandomLivery({});
    EXPECT_EQ(m.title, "KLM 737 special");
}

TEST_F(MatchingTest, AnAcceptedTitleIsCountedAtItsStepAndARefusedOneIsCleared) {
    LiveryMatch m;
    m.logTag = "T";
    m.title = lf_findStoredTitle("KLM 737");
    // Accepting the same title twice counts twice: step 3 is index 2, which reaches 2.
    m.acceptLiveryMatch(3);
    m.acceptLiveryMatch(3);
    EXPECT_EQ(matchStepCounts, (std::array<std::int32_t, 6>{0, 0, 2, 0, 0, 0}));
    refuse({"KLM 737"});
    // The title is now refused, so accepting it clears it and leaves index 5 at 0. The log check
    // at the end shows that no "=6=" line was written either.
    m.acceptLiveryMatch(6);
    EXPECT_TRUE(m.title.empty());
    EXPECT_EQ(matchStepCounts, (std::array<std::int32_t, 6>{0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(logBody(), "          T =3= KLM 737\n          T =3= KLM 737\n");
}

}  // namespace
}  // namespace qdx::test
