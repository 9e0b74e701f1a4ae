// Statics made superfluous by a live aircraft (duplicates and collisions), the removal of every
// static, and the coupled callsigns of a new aircraft from the stand options near this time.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/parameters.h"
#include "engine/duplicates.h"
#include "support/test_support.h"
#include "support/traffic_fixture.h"

namespace qdx {
namespace {

using test::TrafficSpec;

// Checks which statics have to give way to a live aircraft, by shared identity or by distance, how
// the whole set of statics is cleared, and how an aircraft gets its coupled callsigns from the
// stand options. The tests fill the process-wide traffic lists through the support helpers, call
// one engine function and then read back the state of the statics, the queues and the log. A
// removal request does not erase an active static: it moves to removingfromsim and stays in the
// list, which is what most checks look for. Because lists, settings and log are shared by the
// process, the fixture clears them on both sides of each test.
const LatLon home{52.30, 4.76};

class DuplicatesTest : public ::testing::Test {
protected:
    // The working directory is switched before the log is opened, because logLines reads Log.txt
    // from the temporary folder. LOG is turned on here since the line for a removed duplicate is
    // only written while it is on.
    void SetUp() override {
        cwd.emplace(dir.path());
        gf_openLog();
        gf_settings().LOG.setValue(true);
        test::lf_clearTraffic();
    }
    // Undoes SetUp in reverse: the log is closed while its folder is still current, and the
    // directory is left before the TempDir member goes.
    void TearDown() override {
        test::lf_clearTraffic();
        gf_settings().LOG.setValue(gf_settings().LOG.defaultValue);
        gf_closeLog();
        cwd.reset();
    }
    // The log is still open while it is read, so it is flushed first; otherwise lines held in its
    // buffer would be missed.
    std::vector<std::string> logLines() {
        gf_flushLog();
        std::istringstream in(test::readFile(dir.path() / "Log.txt"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    bool logHasPart(const std::string& part) {
        for (const auto& l : logLines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    // True only for a static that is still listed and on its way out. An unknown number gives
    // false, so a static that was erased outright does not count as removed here.
    static bool removed(std::uint32_t id) {
        const SimAircraft* s = test::lf_static(id);
        return s != nullptr && s->state == LiveState::removingfromsim;
    }

    // Declared before cwd so that it is destroyed after it: the folder has to outlive the stay in
    // it.
    test::TempDir dir;
    std::optional<test::ScopedCwd> cwd;
};

// ---------------------------------------------------------------- duplicates

struct StaticSpec {
    // Becomes the static's id in the list and is the key by which removed() finds it again; it is
    // separate from sourceHexId, the value compared with the live aircraft's hex id.
    std::uint32_t number;
    // Decides whether sourceHexId counts: in the table a static with source 0 is matched by it,
    // one with source 1 is not.
    std::int32_t source;
    std::uint32_t sourceHexId;
    std::string callsign, registration, coupled1, coupled2;
    LiveState state = LiveState::active;
};

// One live aircraft against a list of statics. The order of the statics matters, as the search
// takes them in list order and stops at the first match.
struct DuplicateCase {
    const char* name;
    // The live aircraft.
    std::string callsign, registration, coupled2;
    std::vector<StaticSpec> statics;
    std::uint32_t removedNumber;  // 0: none
    const char* logPart;          // the line written, "" for none
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the type. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const DuplicateCase& c, std::ostream* os) { *os << c.name; }

class DuplicateCases : public DuplicatesTest, public ::testing::WithParamInterface<DuplicateCase> {};

TEST_P(DuplicateCases, RemovesTheFirstStaticThatDuplicatesTheAircraft) {
    const DuplicateCase c = GetParam();
    for (const auto& s : c.statics) {
        SimAircraft& a = test::lf_addStaticAc(TrafficSpec{.id = s.number,
                                                          .callsign = s.callsign,
                                                          .registration = s.registration,
                                                          .position = home,
                                                          .state = s.state});
        // Source, hex id and coupled callsigns are written straight into the new static, through
        // the reference, before the next one is added.
        a.source = s.source;
        a.sourceHexId = s.sourceHexId;
        a.ident.coupledCallsign1 = s.coupled1;
        a.ident.coupledCallsign2 = s.coupled2;
    }
    LiveAircraft& live = test::lf_addLiveAc(
        TrafficSpec{.id = 0x484001, .callsign = c.callsign, .registration = c.registration, .position = home});
    live.ident.coupledCallsign2 = c.coupled2;

    removeDuplicateStatics(live, true);

    // Every static is checked, not just the expected one, so a second removal in the same call
    // fails the test as well.
    for (const auto& s : c.statics)
        EXPECT_EQ(removed(s.number), s.number == c.removedNumber) << "static " << s.number;
    if (*c.logPart != '\0') EXPECT_TRUE(logHasPart(c.logPart)) << c.logPart;
    // With no removal expected the log must be silent too; this covers the cases whose logPart is
    // empty.
    if (c.removedNumber == 0) EXPECT_FALSE(logHasPart("removed")) << "nothing logged";
}

// Each row isolates one rule. An empty registration never matches another empty one, and a live
// aircraft without a callsign removes nothing even when the registrations agree. The ghost KLM12_
// is compared as KLM12. In the unrelated row the coupled callsign KLM1 is a prefix of KLM12, so
// callsigns have to be compared whole. With two matching statics the list order decides: static 5
// goes for its callsign although static 6 shares the hex id. Within one static the hex id is tried
// before the registration, which shows in the reason logged.
INSTANTIATE_TEST_SUITE_P(
    Table, DuplicateCases,
    ::testing::Values(
        DuplicateCase{"hex_id_of_parked_traffic", "KLM12", "PH-BXA", "", {{5, 0, 0x484001, "KLM99", "PH-ZZZ", "", ""}},
                      5, "KLM99    removed, new on ground 'KLM12' has same hexid"},
        DuplicateCase{"hex_id_of_a_learned_static_counts_not",
                      "KLM12", "PH-BXA", "", {{5, 1, 0x484001, "KLM99", "PH-ZZZ", "", ""}}, 0, ""},
        DuplicateCase{"registration", "KLM12", "PH-BXA", "", {{5, 1, 0, "KLM99", "PH-BXA", "", ""}}, 5,
                      "KLM99    PH-BXA removed, new on ground 'KLM12' has same regcode PH-BXA"},
        DuplicateCase{"empty_registrations_are_no_match", "KLM12", "", "", {{5, 1, 0, "KLM99", "", "", ""}}, 0, ""},
        DuplicateCase{"own_callsign_as_first_coupled", "KLM12", "", "", {{5, 1, 0, "KLM99", "", "KLM12", "KLM13"}}, 5,
                      "KLM99    'KLM12 KLM13' removed, new on ground KLM12 '' '' has same callsign"},
        DuplicateCase{"own_callsign_as_second_coupled", "KLM13", "", "", {{5, 1, 0, "KLM99", "", "KLM12", "KLM13"}},
                      5, "has coupled callsign"},
        DuplicateCase{"its_second_coupled_callsign", "KLM77", "", "KLM13", {{5, 1, 0, "KLM99", "", "KLM12", "KLM13"}},
                      5, "has coupled callsign"},
        DuplicateCase{"a_ghost_without_its_underscore", "KLM12_", "", "", {{5, 1, 0, "KLM99", "", "KLM12", ""}}, 5,
                      "has coupled callsign"},
        DuplicateCase{"unrelated", "KLM12", "PH-BXA", "", {{5, 0, 0x484002, "KLM99", "PH-ZZZ", "KLM1", "KLM2"}}, 0, ""},
        DuplicateCase{"only_active_statics", "KLM12", "PH-BXA", "",
                      {{5, 0, 0x484001, "KLM99", "PH-BXA", "", "", LiveState::adding2sim},
                       {6, 1, 0, "KLM98", "PH-BXA", "", ""}},
                      6, "KLM98    PH-BXA removed"},
        DuplicateCase{"per_static_hex_id_before_registration", "KLM12", "PH-BXA", "",
                      {{5, 0, 0x484001, "KLM99", "PH-BXA", "", ""}, {6, 0, 0x484001, "KLM98", "", "", ""}}, 5,
                      "KLM99    removed, new on ground 'KLM12' has same hexid"},
        DuplicateCase{"statics_in_list_order", "KLM12", "PH-BXA", "",
                      {{5, 1, 0, "KLM99", "", "KLM12", ""}, {6, 0, 0x484001, "KLM98", "", "", ""}}, 5,
                      "has same callsign"},
        DuplicateCase{"no_callsign_no_search", "", "PH-BXA", "", {{5, 1, 0, "KLM99", "PH-BXA", "", ""}}, 0, ""}),
    [](const ::testing::TestParamInfo<DuplicateCase>& i) { return std::string(i.param.name); });

// The second argument only changes the wording, "on ground" for true and "airborne" for false. LOG
// governs the line and not the removal.
TEST_F(DuplicatesTest, TheLineSaysWhetherTheAircraftIsAirborne) {
    test::lf_addStaticAc(TrafficSpec{.id = 5, .callsign = "KLM99", .registration = "PH-BXA", .position = home});
    LiveAircraft& live =
        test::lf_addLiveAc(TrafficSpec{.id = 0x484001, .callsign = "KLM12", .registration = "PH-BXA", .position = home});
    gf_settings().LOG.setValue(false);
    removeDuplicateStatics(live, false);
    EXPECT_TRUE(removed(5)) << "removed whether LOG is on or not";
    EXPECT_FALSE(logHasPart("KLM99")) << "logged only while LOG is on";
    // The first static is already leaving and would be passed over, as only active ones are
    // considered. A fresh pair is needed, and the earlier reference must not be used after the
    // clearing.
    test::lf_clearTraffic();
    test::lf_addStaticAc(TrafficSpec{.id = 5, .callsign = "KLM99", .registration = "PH-BXA", .position = home});
    LiveAircraft& again =
        test::lf_addLiveAc(TrafficSpec{.id = 0x484001, .callsign = "KLM12", .registration = "PH-BXA", .position = home});
    gf_settings().LOG.setValue(true);
    removeDuplicateStatics(again, false);
    EXPECT_TRUE(logHasPart("new airborne 'KLM12' has same regcode"));
}

// ---------------------------------------------------------------- collisions with statics

struct ColliderCase {
    const char* name;
    // Distance between the live aircraft at home and the static.
    double metres;
    bool rollout, departing;
    std::string staticCallsign;
    bool removed;
};

void PrintTo(const ColliderCase& c, std::ostream* os) { *os << c.name; }

class ColliderCases : public DuplicatesTest, public ::testing::WithParamInterface<ColliderCase> {};

TEST_P(ColliderCases, RemovesAStaticCloserThanTheRadiiWithAMargin) {
    const ColliderCase c = GetParam();
    // Radii adding up to 35 m: 38.5 m with the margin.
    const double radius = 17.5 / 1852.0;
    // The distance is passed in feet, hence the division: 38 m is about 124.7 ft.
    const LatLon at = gf_destinationPoint(home, 1.0, c.metres / 0.3048);
    test::lf_addStaticAc(TrafficSpec{.id = 5, .callsign = c.staticCallsign, .position = at, .radiusNm = radius});
    LiveAircraft& live = test::lf_addLiveAc(TrafficSpec{.id = 0x484001, .callsign = "KLM12", .position = home, .radiusNm = radius});
    live.rollout = c.rollout;
    live.departing = c.departing;
    // A place far from home, so that the later comparison can tell whether the check ran and
    // stored the aircraft's own position.
    live.lastCollisionCheckPos = LatLon{1.0, 1.0};

    removeCollidingStatic(live);

    EXPECT_EQ(removed(5), c.removed);
    // During the rollout or while departing the function returns without touching the stored
    // position. A static that is too far away or has the aircraft's own callsign is kept, yet the
    // check still counts as made.
    const bool checked = !c.rollout && !c.departing;
    EXPECT_EQ(live.lastCollisionCheckPos.lat == home.lat && live.lastCollisionCheckPos.lon == home.lon, checked);
    // The callsign is padded to eight characters and followed by a space, which gives the five
    // spaces after DLH1.
    if (c.removed) EXPECT_TRUE(logHasPart(": DLH1     removed for collision avoidance with static KLM12"));
}

INSTANTIATE_TEST_SUITE_P(Table, ColliderCases,
                         ::testing::Values(ColliderCase{"at_40_m_kept", 40.0, false, false, "DLH1", false},
                                           ColliderCase{"at_38_m_removed", 38.0, false, false, "DLH1", true},
                                           ColliderCase{"at_38_m_during_the_rollout", 38.0, true, false, "DLH1", false},
                                           ColliderCase{"at_38_m_departing", 38.0, false, true, "DLH1", false},
                                           ColliderCase{"at_38_m_of_the_same_callsign", 38.0, false, false, "KLM12",
                                                        false}),
                         [](const ::testing::TestParamInfo<ColliderCase>& i) { return std::string(i.param.name); });

// Both statics stand exactly on the aircraft, so both collide. The first call takes 5; the second
// passes over it, as it is already leaving, and takes 6. The second call searches although the
// aircraft has not moved since the first.
TEST_F(DuplicatesTest, AtMostOneStaticGoesPerCall) {
    test::lf_addStaticAc(TrafficSpec{.id = 5, .callsign = "DLH1", .position = home});
    test::lf_addStaticAc(TrafficSpec{.id = 6, .callsign = "DLH2", .position = home});
    LiveAircraft& live = test::lf_addLiveAc(TrafficSpec{.id = 0x484001, .callsign = "KLM12", .position = home});
    removeCollidingStatic(live);
    EXPECT_TRUE(removed(5));
    EXPECT_FALSE(removed(6));
    removeCollidingStatic(live);
    EXPECT_TRUE(removed(6));
}

// ---------------------------------------------------------------- every static

TEST_F(DuplicatesTest, RemoveAllStaticsByState) {
    // Returns the new static by reference so that a caller can set further fields, as is done for
    // static 5.
    const auto add = [](std::uint32_t n, LiveState state) -> SimAircraft& {
        return test::lf_addStaticAc(TrafficSpec{.id = n, .callsign = "S" + std::to_string(n), .position = home, .state = state});
    };
    add(1, LiveState::active);
    add(2, LiveState::adding2sim);  // queued
    add(3, LiveState::adding2sim);  // with the link
    add(4, LiveState::removingfromsim);
    add(5, LiveState::adding2sim).removeWhenCreated = true;
    add(6, LiveState::adding2sim);  // queued
    // Only the create queue tells 2 and 6 from 3: all three are adding2sim, but 3 has no request
    // waiting and so counts as already handed to the link.
    staticCreateQueue.push_back(test::lf_createRequest(2, "S2"));
    staticCreateQueue.push_back(test::lf_createRequest(6, "S6"));
    // Taken before the call, because the removal queue holds simulator object ids and not the
    // numbers of the statics.
    const std::uint32_t object1 = test::lf_static(1)->objectId;

    gf_removeAllStatics();

    std::vector<std::uint32_t> left;
    for (const auto& s : staticAircraft) left.push_back(s.hexId);
    // A static that the simulator has never heard of can be dropped together with its request. The
    // others must stay listed until the simulator has dealt with them.
    EXPECT_EQ(left, (std::vector<std::uint32_t>{1, 3, 4, 5})) << "the queued ones erased at once, the order kept";
    EXPECT_TRUE(staticCreateQueue.empty());
    EXPECT_EQ(test::lf_static(1)->state, LiveState::removingfromsim);
    // Only static 1 is queued. Static 4 was leaving already and must not be queued a second time,
    // and 3 and 5 are still being created.
    EXPECT_EQ(std::vector<std::uint32_t>(removalQueue.begin(), removalQueue.end()), std::vector<std::uint32_t>{object1});
    // An object under creation cannot be removed yet, so it is flagged and keeps its adding2sim
    // state until the simulator answers.
    EXPECT_TRUE(test::lf_static(3)->removeWhenCreated);
    EXPECT_EQ(test::lf_static(3)->state, LiveState::adding2sim);
    EXPECT_EQ(test::lf_static(4)->state, LiveState::removingfromsim);
}

// ---------------------------------------------------------------- coupled callsigns

struct CoupledCase {
    const char* name;
    AircraftCategory category;
    // Day and slot, with Monday as day 1 and Sunday as day 7; the slots of a day run from 0 to 47.
    WeekTime now;
    std::int32_t optionDay;
    std::int32_t optionSlot;
    bool found;
};

void PrintTo(const CoupledCase& c, std::ostream* os) { *os << c.name; }

class CoupledCases : public DuplicatesTest, public ::testing::WithParamInterface<CoupledCase> {};

// Builds an option valid in a single slot. The 1 is a HourSet before it is shifted, since slot 47
// lies beyond the width of an int.
StandOption lf_option(std::int32_t seq, std::int32_t day, std::int32_t slot, std::string airline, std::string cs,
                      std::string coupled) {
    StandOption o;
    o.airline = std::move(airline);
    o.callsign = std::move(cs);
    o.coupledCallsign = std::move(coupled);
    o.hours = HourSet{1} << slot;
    o.seq = seq;
    o.day = day;
    return o;
}

TEST_P(CoupledCases, LooksOnlyAtTheSlotsAroundNowOfTheSameDay) {
    const CoupledCase c = GetParam();
    stands.push_back(Stand("A1", {lf_option(1, c.optionDay, c.optionSlot, "KLM", "KLM12", "KLM13")}, home, 0.0, 30.0,
                           false, false, false));
    LiveAircraft& live = test::lf_addLiveAc(TrafficSpec{.id = 0x484001, .callsign = "KLM12", .position = home});
    // The category sets the width of the window that is searched, so it has to be in place before
    // the call.
    live.category = c.category;

    lf_searchForCoupledCsAroundThisTime(c.now, live);

    // Both callsigns are taken from the option together; when nothing fits they stay empty.
    EXPECT_EQ(live.ident.coupledCallsign1, c.found ? "KLM12" : "");
    EXPECT_EQ(live.ident.coupledCallsign2, c.found ? "KLM13" : "");
}

constexpr WeekTime monday47{1, 47};
constexpr WeekTime monday5{1, 5};
// A Large aircraft looks 10 slots to either side and a Heavy one 14: from slot 47 that reaches
// back to 47 - 10 = 37 and 47 - 14 = 33, and from slot 5 forward to 5 + 14 = 19. The window is cut
// off at the ends of the day and does not wrap, so slot 0 of Tuesday is not found from Monday 47,
// nor Sunday 47 from Monday 5. An unknown time of -1, -1 finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, CoupledCases,
    ::testing::Values(CoupledCase{"large_slot_36", AircraftCategory::Large, monday47, 1, 36, false},
                      CoupledCase{"large_slot_37", AircraftCategory::Large, monday47, 1, 37, true},
                      CoupledCase{"large_slot_47", AircraftCategory::Large, monday47, 1, 47, true},
                      CoupledCase{"large_next_day_slot_0", AircraftCategory::Large, monday47, 2, 0, false},
                      CoupledCase{"large_other_day_same_slot", AircraftCategory::Large, monday47, 3, 47, false},
                      CoupledCase{"heavy_slot_33", AircraftCategory::Heavy, monday47, 1, 33, true},
                      CoupledCase{"heavy_slot_32", AircraftCategory::Heavy, monday47, 1, 32, false},
                      CoupledCase{"heavy_early_slot_19", AircraftCategory::Heavy, monday5, 1, 19, true},
                      CoupledCase{"heavy_early_slot_20", AircraftCategory::Heavy, monday5, 1, 20, false},
                      CoupledCase{"heavy_early_slot_0", AircraftCategory::Heavy, monday5, 1, 0, true},
                      CoupledCase{"heavy_early_sunday_47", AircraftCategory::Heavy, monday5, 7, 47, false},
                      CoupledCase{"no_time_known", AircraftCategory::Large, WeekTime{-1, -1}, 1, 0, false}),
    [](const ::testing::TestParamInfo<CoupledCase>& i) { return std::string(i.param.name); });

// Stands are searched in list order and the options of a stand in theirs. The aircraft's callsign
// may be either half of the pair, and the pair is stored in the option's order, which is why KLM40
// comes first and KLM12 second. Had the last option won, KLM12 and KLM93 would have been stored.
TEST_F(DuplicatesTest, TheFirstFittingOptionGivesTheCoupledCallsigns) {
    // Options that do not fit, each for one reason, then two that fit: the first one counts.
    stands.push_back(Stand("A1",
                           {lf_option(0, 1, 20, "KLM", "KLM12", "KLM90"),      // dropped
                            lf_option(1, 1, 20, "DLH", "KLM12", "KLM91"),      // another airline
                            lf_option(2, 1, 20, "KLM", "KLM12", ""),           // nothing coupled
                            lf_option(3, 1, 20, "KLM", "KLM55", "KLM92")},     // other callsigns
                           home, 0.0, 30.0, false, false, false));
    stands.push_back(Stand("A2",
                           {lf_option(1, 1, 21, "KLM", "KLM40", "KLM12"),      // as the coupled callsign
                            lf_option(2, 1, 21, "KLM", "KLM12", "KLM93")},
                           home, 0.0, 30.0, false, false, false));
    LiveAircraft& ghost = test::lf_addLiveAc(TrafficSpec{.id = 0x484001, .callsign = "KLM12_", .position = home});
    lf_searchForCoupledCsAroundThisTime(WeekTime{1, 20}, ghost);
    EXPECT_EQ(ghost.ident.coupledCallsign1, "KLM40") << "the ghost searched without its underscore";
    EXPECT_EQ(ghost.ident.coupledCallsign2, "KLM12");
}

}  // namespace
}  // namespace qdx
