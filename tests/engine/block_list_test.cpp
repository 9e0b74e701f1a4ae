// The callsigns offered for blocking and the count of live parked aircraft with their average
// parked time.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/parameters.h"
#include "core/window_state.h"
#include "engine/block_list.h"
#include "engine/live_counts.h"
#include "support/traffic_fixture.h"

namespace qdx {
namespace {

using test::TrafficSpec;

// Shared by the tests in this file, so SetUp empties it before each one and a test can clear it
// midway to look only at later repaints.
std::vector<Rect> lf_invalidated;
void lf_recordInvalidate(const Rect& band, bool) { lf_invalidated.push_back(band); }

class BlockListTest : public ::testing::Test {
protected:
    // The list starts with one empty string and the value with "before", so a test can tell an
    // emptied list and an untouched value from the starting state. The average starts at -1, which
    // no elapsed time can give, so the first averaging count is sure to be a change.
    void SetUp() override {
        test::lf_clearTraffic();
        auto& s = gf_settings();
        s.CALLSIGN_2_OBJECTID.list->assign({std::string()});
        s.CALLSIGN_2_OBJECTID.setValue("before");
        lf_invalidated.clear();
        gf_setInvalidateHook(lf_recordInvalidate);
        gf_windowState().avgLiveParkedHours = -1.0F;
    }
    // The hook, the settings and the week time are global and outlive the fixture, so they are put
    // back here for tests that run later.
    void TearDown() override {
        gf_setInvalidateHook(nullptr);
        test::lf_clearTraffic();
        auto& s = gf_settings();
        s.CALLSIGN_2_OBJECTID.list->assign({std::string()});
        s.CALLSIGN_2_OBJECTID.setValue({});
        currentWeekTime = 0;
    }
    // Returns the stored aircraft itself, so a test can set parkedAt in the same statement that
    // adds it.
    static LiveAircraft& add(std::uint32_t id, const std::string& cs, FlightPhase phase,
                             LiveState state = LiveState::active) {
        LiveAircraft& a = test::lf_addLiveAc(TrafficSpec{.id = id, .callsign = cs, .position = {52.3, 4.7}, .state = state});
        a.phase = phase;
        return a;
    }
    static bool countsRepainted() {
        for (const auto& r : lf_invalidated)
            if (r == bands::counts) return true;
        return false;
    }
};

// DLH4 drops out as parked and BAW1 because it is still being added to the simulator. The other
// three are sorted as text, so AFR7 comes before AFR70, its own longer form, and the first entry
// becomes the value.
TEST_F(BlockListTest, TheActiveAircraftNotParkedSortedTheFirstSelected) {
    add(0x400001, "KLM12", FlightPhase::taxi);
    add(0x400002, "AFR7", FlightPhase::flying);
    add(0x400003, "DLH4", FlightPhase::parked);
    add(0x400004, "BAW1", FlightPhase::flying, LiveState::adding2sim);
    add(0x400005, "AFR70", FlightPhase::pushing_back);
    EXPECT_TRUE(gf_fillBlockList());
    auto& s = gf_settings();
    EXPECT_EQ(s.CALLSIGN_2_OBJECTID.list->snapshot(), (std::vector<std::string>{"AFR7", "AFR70", "KLM12"}));
    EXPECT_EQ(s.CALLSIGN_2_OBJECTID.value(), "AFR7");
}

// False reports that nothing can be offered. The list loses even the empty entry from SetUp, while
// the chosen value stays.
TEST_F(BlockListTest, NoCandidateLeavesTheValueAndEmptiesTheList) {
    add(0x400003, "DLH4", FlightPhase::parked);
    EXPECT_FALSE(gf_fillBlockList());
    auto& s = gf_settings();
    EXPECT_TRUE(s.CALLSIGN_2_OBJECTID.list->snapshot().empty());
    EXPECT_EQ(s.CALLSIGN_2_OBJECTID.value(), "before");
}

// Times are a day from 1 to 7 and a half-hour slot from 0 to 47.
struct ParkedCase {
    const char* name;
    WeekTime parkedAt;
    WeekTime now;
    std::int32_t halfHours;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes.
void PrintTo(const ParkedCase& c, std::ostream* os) { *os << c.name; }

class ParkedHalfHours : public ::testing::TestWithParam<ParkedCase> {};

// A week has 7 x 48 = 336 slots, and a negative difference wraps by that much. Day 7 slot 46 is
// slot 334 and day 1 slot 2 is slot 2, so 2 - 334 + 336 = 4. An unknown time on either side gives
// 0.
TEST_P(ParkedHalfHours, CountAroundTheWeek) {
    const ParkedCase c = GetParam();
    EXPECT_EQ(gf_parkedHalfHours(c.parkedAt, c.now), c.halfHours);
}

INSTANTIATE_TEST_SUITE_P(Table, ParkedHalfHours,
                         ::testing::Values(ParkedCase{"same_slot", {3, 10}, {3, 10}, 0},
                                           ParkedCase{"two_back", {3, 8}, {3, 10}, 2},
                                           ParkedCase{"over_midnight", {3, 47}, {4, 1}, 2},
                                           ParkedCase{"sunday_evening_to_monday", {7, 46}, {1, 2}, 4},
                                           ParkedCase{"a_slot_short_of_a_week", {1, 1}, {1, 0}, 335},
                                           ParkedCase{"unknown_now", {1, 1}, {-1, -1}, 0},
                                           ParkedCase{"unknown_parking", {0, 0}, {1, 5}, 0}),
                         [](const ::testing::TestParamInfo<ParkedCase>& i) { return std::string(i.param.name); });

// KLM3 is taxiing and KLM4 is being removed, so two aircraft count. They have stood 2 and 5
// half-hours, on average 3.5 or 1.75 hours, and half an hour is added on top. Passing false
// returns the same count but leaves the average and the screen alone.
TEST_F(BlockListTest, CountsTheParkedAndAveragesTheirTime) {
    currentWeekTime = WeekTime{2, 20}.packed();
    add(0x400001, "KLM1", FlightPhase::parked).parkedAt = WeekTime{2, 18};
    add(0x400002, "KLM2", FlightPhase::parked).parkedAt = WeekTime{2, 15};
    add(0x400003, "KLM3", FlightPhase::taxi).parkedAt = WeekTime{2, 1};
    add(0x400004, "KLM4", FlightPhase::parked, LiveState::removingfromsim).parkedAt = WeekTime{2, 1};

    EXPECT_EQ(gf_countLiveParked(false), 2U);
    EXPECT_FLOAT_EQ(gf_windowState().avgLiveParkedHours.load(), -1.0F) << "only counted";
    EXPECT_FALSE(countsRepainted());

    EXPECT_EQ(gf_countLiveParked(true), 2U);
    EXPECT_FLOAT_EQ(gf_windowState().avgLiveParkedHours.load(), 2.25F) << "(2 + 5) / 4 + 0.5";
    EXPECT_TRUE(countsRepainted());

    lf_invalidated.clear();
    EXPECT_EQ(gf_countLiveParked(true), 2U);
    EXPECT_FALSE(countsRepainted()) << "no change, no repaint";

    // With nobody parked the average is a plain 0, without the added half-hour, and the step down
    // from 2.25 is a change that repaints.
    test::lf_clearTraffic();
    EXPECT_EQ(gf_countLiveParked(true), 0U);
    EXPECT_FLOAT_EQ(gf_windowState().avgLiveParkedHours.load(), 0.0F);
    EXPECT_TRUE(countsRepainted());
}

// Four half-hours across the end of the week are 2 hours, plus the added half-hour.
TEST_F(BlockListTest, AnAircraftParkedOnSundayEveningCountsOnMondayMorning) {
    currentWeekTime = WeekTime{1, 2}.packed();
    add(0x400001, "KLM1", FlightPhase::parked).parkedAt = WeekTime{7, 46};
    EXPECT_EQ(gf_countLiveParked(true), 1U);
    EXPECT_FLOAT_EQ(gf_windowState().avgLiveParkedHours.load(), 2.5F) << "4 half-hours";
}

}  // namespace
}  // namespace qdx
