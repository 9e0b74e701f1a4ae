/*
 * Pins down the settings table returned by gf_settings(), the functions that round raw numbers
 * onto its lists of allowed values, and two setters that change it. The plain TEST cases look at
 * fixed table data, at freshly built parameter objects and at the rounding functions, so they use
 * no fixture. The TEST_F cases change live settings through ParametersTest and install a
 * RecordingPort to see which list entry a setter selects. For each setter input they compare the
 * clamped value, the value derived from it and the selected index, which is absent when the list
 * lacks that value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "parameters_fixture.h"

namespace qdx {
namespace {

using test::ParametersTest;
using test::RecordingPort;

// ---- the table ----

TEST(ParametersTableTest, LimitsOfTheListSettingsAreTheirFirstAndLastValues) {
    auto& s = gf_settings();
    EXPECT_EQ(s.RANGE.minimum, 2);
    EXPECT_EQ(s.RANGE.maximum, 100);
    EXPECT_EQ(s.RANGE.allowedValues.size(), 20U);
    EXPECT_EQ(s.MAX_FIT_FL.minimum, 0.5F);
    EXPECT_EQ(s.MAX_FIT_FL.maximum, 24.0F);
    EXPECT_EQ(s.MAX_FIT_FL.allowedValues.size(), 20U);
    EXPECT_EQ(s.AR_ABOVE_HEIGHT.allowedValues,
              (std::vector<std::int32_t>{18000, 21000, 24000, 27000, 30000, 33000, 36000, 39000, 42000, 45000, 48000}));
    EXPECT_EQ(s.MAX_PARK_SEL.allowedValues, s.MAX_LIVE_SEL.allowedValues);
    EXPECT_EQ(s.TIME_SHIFT_DAYS.allowedValues.size(), 14U);
    EXPECT_EQ(s.TIME_SHIFT_HOURS.maximum, 23);
    EXPECT_EQ(s.TIME_SHIFT_MINS.allowedValues.size(), 60U);
    EXPECT_EQ(s.parking_percentage.allowedValues.size(), 21U);
    EXPECT_EQ(s.parking_percentage.maximum, 100);
    // These two settings have similar names but different upper limits: 48000 passes through the
    // first unchanged and is cut to 45000 by the second.
    EXPECT_EQ(s.AIRP_HEIGHT.clamp(48000), 48000);
    EXPECT_EQ(s.AIRPORT_HEIGHT.clamp(48000), 45000);
    // Ascending order matters because minimum and maximum are the first and last list entries, so
    // an unsorted list would give wrong limits. The default must also be in its list, otherwise
    // indexOf returns -1 and there is no entry to select.
    for (const auto* p : {&s.MATCHING_DEPTH, &s.RANGE, &s.AR_ABOVE_HEIGHT, &s.MAX_PARK_SEL, &s.MAX_LIVE_SEL,
                          &s.AIRP_RANGE, &s.AIRP_HEIGHT, &s.TIME_SHIFT_DAYS, &s.TIME_SHIFT_HOURS, &s.TIME_SHIFT_MINS,
                          &s.parking_percentage}) {
        EXPECT_TRUE(std::is_sorted(p->allowedValues.begin(), p->allowedValues.end())) << p->name;
        EXPECT_GE(p->indexOf(p->defaultValue), 0) << p->name;
    }
}

TEST(ParametersTableTest, KeysAreWrittenAsInTheFile) {
    auto& s = gf_settings();
    // The trailing colon is part of this key, unlike the other names checked here.
    EXPECT_EQ(s.LAST_EPOCH_TIME.name, "LAST_EPOCH_TIME:");
    EXPECT_EQ(s.parking_percentage.name, "parking_percentage");
    EXPECT_EQ(s.lfolder[0].name, "lfolder0");
    EXPECT_EQ(s.afolder[9].name, "afolder9");
    EXPECT_EQ(s.RT_API_URL.defaultValue, "https://rtw.flyrealtraffic.com");
    EXPECT_EQ(s.DOWNLOAD_SERVER_URL.defaultValue, "");
    EXPECT_TRUE(isFolderParameter("lfolder3"));
    // The match is not tied to the start of the name, but it is case-sensitive and needs the
    // letter before "folder".
    EXPECT_TRUE(isFolderParameter("my_afolder"));
    EXPECT_FALSE(isFolderParameter("LFOLDER3"));
    EXPECT_FALSE(isFolderParameter("folder"));
}

TEST(ParametersTableTest, FortyControlsWithDistinctIdentifiersOnTheOptionRows) {
    auto& s = gf_settings();
    // Pointers to the common OptionControl type let controls with different value types share one
    // list. A new control has to be added here and to the count below, or its identifier and row
    // go unchecked.
    const std::vector<const OptionControl*> controls{
        &s.SIM_TIME, &s.KEEP_SIM_TIME_PAR, &s.RT_PARKTRAFFIC_ONLY, &s.COLLISION_USER_AIR, &s.COLLISION_USER_GND,
        &s.COLLISION_LIVE_PARKED_GND, &s.SUPPRESS_STUB, &s.LOG, &s.ALWAYS_ON_TOP, &s.SCAN_LIVERIES,
        &s.LIG_PRIORITIZE, &s.AIRBORNE_ONLY, &s.SCAN_AIRPORTS, &s.LIGHT_AIRCRAFT, &s.HELICOPTERS,
        &s.HIGH_PERF_AIRCRAFT, &s.NAV_LIGHTS_WHILE_PARKED, &s.AUTO_RANGE, &s.LEARN_SOFT, &s.STRAIGHT_PBS_ONLY,
        &s.PARK_SOFT, &s.WEEK, &s.INITIAL_LOAD_ONLY, &s.GUID_CHANGES, &s.MATCHING_DEPTH, &s.RANGE,
        &s.AR_ABOVE_HEIGHT, &s.MAX_PARK_SEL, &s.MAX_LIVE_SEL, &s.AIRP_RANGE, &s.AIRP_HEIGHT, &s.TIME_SHIFT_DAYS,
        &s.TIME_SHIFT_HOURS, &s.TIME_SHIFT_MINS, &s.parking_percentage, &s.MAX_FIT_FL, &s.DESTINATION,
        &s.BLOCK_CALLSIGN, &s.ALL_INSTALL_PATH, &s.CALLSIGN_2_OBJECTID};
    ASSERT_EQ(controls.size(), 40U);
    // The nine rows are 28 apart, from 147 to 371. ALL_INSTALL_PATH sits one step higher, at 147 -
    // 28 = 119, so the loop skips its row and it is checked separately.
    const std::set<std::int32_t> rows{147, 175, 203, 231, 259, 287, 315, 343, 371};
    std::set<ControlId> ids;
    for (const auto* c : controls) {
        // insert reports false in second when the identifier is already in the set, which is how a
        // duplicate shows up.
        EXPECT_TRUE(ids.insert(c->controlId).second) << c->controlId;
        EXPECT_GE(c->controlId, 32771);
        EXPECT_LE(c->controlId, 32862);
        if (c != &s.ALL_INSTALL_PATH) {
            EXPECT_EQ(rows.count(c->row), 1U) << c->controlId;
        }
    }
    EXPECT_EQ(s.ALL_INSTALL_PATH.row, 119);
    EXPECT_EQ(s.RANGE.controlId, 32818);
    EXPECT_EQ(s.MAX_FIT_FL.controlId, 32854);
}

TEST(ParametersTableTest, SharedCallsignListStartsWithOneEmptyText) {
    auto& s = gf_settings();
    EXPECT_EQ(s.CALLSIGN_2_OBJECTID.list, sharedCallsignList());
    EXPECT_EQ(sharedCallsignList()->snapshot(), std::vector<std::string>{""});
}

TEST(ParametersTableTest, PerAirportKeysAreCopiesOfTheSettingNames) {
    // Vector equality also fixes the order of the keys, so reordering them fails just as a renamed
    // key does.
    EXPECT_EQ(gf_perAirportKeys(),
              (std::vector<std::string>{"LATERAL_RANGE", "AUTO_RANGE", "INITIAL_LOAD_ONLY", "PARK_SOFT",
                                        "parking_percentage", "MAX_FIT", "WEEK", "RT_PARKTRAFFIC_ONLY", "LEARN_SOFT",
                                        "MAX_LIVE"}));
}

TEST(ParametersTableTest, ParametersPathFollowsTheDataFolder) {
    // The data folder is shared state, so a copy is kept and put back at the end. The checks in
    // between use EXPECT, which carries on after a failure; an ASSERT would return early and leave
    // the changed folder in place for later tests.
    const auto saved = dataFolder();
    gf_setDataFolder("/home/u/.config/VLMR_P3D");
    EXPECT_EQ(parametersPath(), std::filesystem::path("/home/u/.config/VLMR_P3D/parameters.xml"));
    EXPECT_EQ(parametersPathUtf8(), "/home/u/.config/VLMR_P3D/parameters.xml");
    gf_setDataFolder(saved);
}

TEST(ParametersTableTest, NewObjectsHoldTheirDefaults) {
    IntParameter i("I", 7, 1, 9);
    EXPECT_EQ(i.value(), 7);
    BoolParameter b("B", true);
    EXPECT_TRUE(b.value());
    StringParameter t("T", "abc");
    EXPECT_EQ(t.value(), "abc");
    // No limits are passed here: they come from the list, so {1, 3, 5} gives 1 and 5. indexOf
    // counts from zero and returns -1 for a value between entries, such as 4.
    IntControlParameter l("L", 3, {1, 3, 5}, 32800, 147);
    EXPECT_EQ(l.minimum, 1);
    EXPECT_EQ(l.maximum, 5);
    EXPECT_EQ(l.indexOf(5), 2);
    EXPECT_EQ(l.indexOf(4), -1);
}

// ---- conversions ----

TEST(ParametersConversionTest, HalfHoursToHoursAtTheBoundaries) {
    // Up to 9 the result is (n + 1) / 2 hours, so 9 gives 5.0, and negative input counts as 0.
    // From 10 to 21 it is whole hours, n / 2 rounded down plus 1, so 13 gives 7.0. Above that the
    // steps widen to 12, 15, 18, 21 and 24, and 24 is the ceiling.
    const std::vector<std::pair<std::int32_t, float>> cases{
        {-5, 0.5F}, {0, 0.5F},   {1, 1.0F},   {2, 1.5F},   {9, 5.0F},   {10, 6.0F},  {11, 6.0F},  {12, 7.0F},
        {13, 7.0F}, {14, 8.0F},  {15, 8.0F},  {16, 9.0F},  {17, 9.0F},  {18, 10.0F}, {19, 10.0F}, {20, 11.0F},
        {21, 11.0F}, {22, 12.0F}, {25, 12.0F}, {26, 15.0F}, {31, 15.0F}, {32, 18.0F}, {37, 18.0F}, {38, 21.0F},
        {43, 21.0F}, {44, 24.0F}, {47, 24.0F}, {100, 24.0F}};
    for (const auto& [n, hours] : cases) EXPECT_EQ(gf_halfHoursToHours(n), hours) << n;
    const auto& fl = gf_settings().MAX_FIT_FL;
    for (std::int32_t n = -1; n <= 48; ++n)
        if (n != 20 && n != 21) {
            EXPECT_GE(fl.indexOf(gf_halfHoursToHours(n)), 0) << n;
        }
}

TEST(ParametersConversionTest, SnapRangeAtTheBoundaries) {
    // Fixed thresholds decide, not the nearest entry: 57 becomes 65 although 50 is closer. Input
    // below 2 gives 2 and input from 90 up gives 100.
    const std::vector<std::pair<std::int32_t, std::int32_t>> cases{
        {-3, 2},  {1, 2},   {2, 2},   {3, 3},   {6, 6},   {7, 8},   {8, 8},   {9, 10},  {10, 10},
        {11, 12}, {12, 12}, {13, 14}, {14, 14}, {15, 16}, {16, 16}, {17, 18}, {18, 18}, {19, 20},
        {22, 20}, {23, 25}, {27, 25}, {28, 30}, {32, 30}, {33, 35}, {37, 35}, {38, 40}, {44, 40},
        {45, 50}, {56, 50}, {57, 65}, {72, 65}, {73, 80}, {89, 80}, {90, 100}, {99, 100}, {100, 100},
        {150, 100}};
    for (const auto& [nm, snapped] : cases) EXPECT_EQ(gf_snapRange(nm), snapped) << nm;
    const auto& range = gf_settings().RANGE;
    for (std::int32_t nm = -1; nm <= 120; ++nm) EXPECT_GE(range.indexOf(gf_snapRange(nm)), 0) << nm;
}

TEST(ParametersConversionTest, SnapHeightAtTheBoundaries) {
    // Each pair of neighbouring inputs brackets a threshold. The last steps are coarse: 26999
    // still gives 18000, 27000 jumps to 36000, and 48000 starts only at 47000.
    const std::vector<std::pair<std::int32_t, std::int32_t>> cases{
        {0, 2000},      {2999, 2000},   {3000, 4000},   {4999, 4000},   {5000, 6000},   {7000, 8000},
        {9000, 10000},  {10999, 10000}, {11000, 12000}, {13000, 14000}, {15000, 16000}, {16999, 16000},
        {17000, 18000}, {26999, 18000}, {27000, 36000}, {46999, 36000}, {47000, 48000}, {60000, 48000}};
    for (const auto& [feet, snapped] : cases) EXPECT_EQ(lf_snapHeight(feet), snapped) << feet;
    const auto& height = gf_settings().AIRP_HEIGHT;
    for (std::int32_t feet = 0; feet <= 50000; feet += 500) EXPECT_GE(height.indexOf(lf_snapHeight(feet)), 0) << feet;
}

TEST_F(ParametersTest, SetRangeClampsAndDerivesBothRangeValues) {
    RecordingPort port;
    gf_setControlPort(&port);
    struct Case {
        std::int32_t in, range, metres, index;
    };
    // The metres are the clamped range times 1852 plus 10000, so 40 gives 74080 + 10000 = 84080.
    // The setter clamps but does not snap: 7 stays 7, and since the list has no 7, index -1 here
    // means that no selection is expected.
    const std::vector<Case> cases{{40, 40, 84080, 15}, {150, 100, 195200, 19}, {1, 2, 13704, 0}, {7, 7, 22964, -1}};
    for (const auto& c : cases) {
        // Without this, an index recorded for an earlier case could hide a missing selection or
        // break the check that 7 selects nothing.
        port.selectedIndex.clear();
        gf_setRange(c.in);
        EXPECT_EQ(s.RANGE.value(), c.range) << c.in;
        EXPECT_EQ(rangeNm.load(), static_cast<double>(c.range)) << c.in;
        EXPECT_EQ(rangeMetres.load(), c.metres) << c.in;
        if (c.index < 0)
            EXPECT_EQ(port.selectedIndex.count(s.RANGE.controlId), 0U) << c.in;
        else
            EXPECT_EQ(port.selectedIndex.at(s.RANGE.controlId), c.index) << c.in;
    }
    EXPECT_FALSE(std::filesystem::exists(file()));  // the range alone is not saved
}

TEST_F(ParametersTest, SetMaxFitSetsBothAndLogsUnlessQuiet) {
    RecordingPort port;
    gf_setControlPort(&port);
    struct Case {
        std::int32_t in, maxFit;
        float hours;
        int index;
    };
    // The half hours are clamped to 0..47 before the hours are derived, so 60 is stored as 47 and
    // gives 24.0, the last entry. 20 gives 11.0, which is not in the list, hence -1.
    const std::vector<Case> cases{{20, 20, 11.0F, -1}, {0, 0, 0.5F, 0}, {9, 9, 5.0F, 9},
                                  {10, 10, 6.0F, 10},  {60, 47, 24.0F, 19}, {-3, 0, 0.5F, 0}};
    for (const auto& c : cases) {
        port.selectedIndex.clear();
        gf_setMaxFit(c.in, true);
        EXPECT_EQ(s.MAX_FIT.value(), c.maxFit) << c.in;
        EXPECT_EQ(s.MAX_FIT_FL.value(), c.hours) << c.in;
        if (c.index < 0)
            EXPECT_EQ(port.selectedIndex.count(s.MAX_FIT_FL.controlId), 0U) << c.in;
        else
            EXPECT_EQ(port.selectedIndex.at(s.MAX_FIT_FL.controlId), c.index) << c.in;
    }
    // The log must hold exactly this one line, which also proves that the quiet calls in the loop
    // wrote nothing.
    gf_setMaxFit(21, false);
    EXPECT_EQ(logLines(), std::vector<std::string>{
                              "          MAX_FIT                 : 21 (max number of half hours, is 11.0 hrs decimal)"});
}

}  // namespace
}  // namespace qdx
