// The 47 controls of the options band and their enabling, filling and reading.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "face_fixture.h"

namespace qdx {
namespace {

using OptionControlsTest = test::FaceFixture;

enum class K { Box, Button, Edit, List };

// One row of the expected layout. y is compared with what gf_controlY computes, not with a field
// of the row; caption is checked for buttons only, and h of a list includes its opened part.
struct ExpectedControl {
    ControlId id;
    K kind;
    int x, y, w, h;
    const char* caption;
};

// The controls in the order of creation, with their client positions and sizes.
const std::vector<ExpectedControl> lf_expected{
    {32788, K::Edit, 111, 119, 764, 16, ""},    {32798, K::Box, 5, 149, 12, 12, ""},
    {32800, K::Box, 450, 149, 12, 12, ""},      {32801, K::Box, 536, 149, 12, 12, ""},
    {32778, K::Box, 652, 149, 12, 12, ""},      {32771, K::Box, 748, 149, 12, 12, ""},
    {32802, K::Box, 5, 177, 12, 12, ""},        {32804, K::Button, 596, 175, 40, 20, "tblo"},
    {32777, K::Box, 652, 177, 12, 12, ""},      {32776, K::Box, 748, 177, 12, 12, ""},
    {32808, K::List, 217, 198, 40, 120, ""},    {32809, K::Box, 323, 205, 12, 12, ""},
    {32810, K::Box, 430, 205, 12, 12, ""},      {32811, K::Box, 536, 205, 12, 12, ""},
    {32773, K::Box, 748, 205, 12, 12, ""},      {32818, K::List, 217, 226, 50, 200, ""},
    {32819, K::Box, 323, 233, 12, 12, ""},      {32820, K::List, 455, 226, 70, 230, ""},
    {32821, K::Box, 572, 233, 12, 12, ""},      {32858, K::List, 748, 226, 45, 200, ""},
    {32834, K::Box, 217, 289, 12, 12, ""},      {32833, K::Box, 323, 289, 12, 12, ""},
    {32835, K::Box, 430, 289, 12, 12, ""},      {32861, K::Box, 652, 261, 12, 12, ""},
    {32859, K::List, 748, 254, 45, 200, ""},    {32828, K::Edit, 107, 259, 100, 16, ""},
    {32829, K::Button, 223, 257, 60, 20, "Unblock"}, {32830, K::Button, 305, 257, 60, 20, "cs->oid:"},
    {32831, K::List, 375, 254, 100, 300, ""},   {32832, K::Button, 576, 257, 60, 20, "Block"},
    {32862, K::Box, 652, 289, 12, 12, ""},      {32860, K::List, 748, 282, 45, 300, ""},
    {32847, K::Button, 111, 313, 45, 20, "Now"}, {32848, K::List, 323, 310, 55, 144, ""},
    {32849, K::List, 536, 310, 55, 144, ""},    {32839, K::Edit, 217, 343, 50, 16, ""},
    {32840, K::List, 353, 338, 45, 144, ""},    {32841, K::List, 566, 338, 70, 230, ""},
    {32855, K::Box, 652, 317, 12, 12, ""},      {32851, K::Box, 5, 373, 12, 12, ""},
    {32853, K::Box, 71, 373, 12, 12, ""},       {32852, K::Box, 151, 373, 12, 12, ""},
    {32850, K::List, 323, 366, 50, 200, ""},    {32854, K::List, 566, 366, 60, 300, ""},
    {32856, K::Box, 667, 373, 12, 12, ""},      {32838, K::Button, 758, 341, 90, 20, "Re-read"},
    {32857, K::Button, 758, 369, 90, 20, "Flush static"},
};

// K::List leaves the switch and reaches the last return. Without a default label the compiler can
// still warn when K gets a value that is not handled here.
ControlKind lf_kind(K k) {
    switch (k) {
        case K::Box: return ControlKind::CheckBox;
        case K::Button: return ControlKind::PushButton;
        case K::Edit: return ControlKind::EditBox;
        case K::List: break;
    }
    return ControlKind::DropDownList;
}

// Compares the program's rows with the table index by index, so a change in the order of creation
// fails as well as a wrong size. Then it asks the window for the states before a session: check
// boxes and lists enabled, buttons and edit boxes disabled.
TEST_F(OptionControlsTest, TheFortySevenControlsAreCreatedWithTheirKindsPlacesAndStates) {
    const auto& rows = gf_optionControlRows();
    // Must stop the test on a mismatch, because the loop uses the index of rows for lf_expected
    // too.
    ASSERT_EQ(rows.size(), lf_expected.size());
    std::set<ControlId> ids;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        const auto& e = lf_expected[i];
        SCOPED_TRACE(e.id);
        ids.insert(r.id);
        EXPECT_EQ(r.id, e.id);
        EXPECT_EQ(r.kind, lf_kind(e.kind));
        EXPECT_EQ(r.x, e.x);
        EXPECT_EQ(gf_controlY(r), e.y);
        EXPECT_EQ(r.width, e.w);
        EXPECT_EQ(r.height, e.h);
        EXPECT_GE(r.id, 32771);
        EXPECT_LE(r.id, 32862);

        // What the window made of it.
        ASSERT_TRUE(ui.hasControl(e.id));
        switch (e.kind) {
            case K::Box:
                ASSERT_TRUE(ui.isChecked(e.id));
                EXPECT_EQ(*ui.isChecked(e.id), r.box->value()) << "checked from the setting";
                EXPECT_TRUE(enabled(e.id));
                break;
            case K::Button:
                EXPECT_EQ(ui.getText(e.id), e.caption);
                EXPECT_FALSE(enabled(e.id));
                break;
            case K::Edit:
                EXPECT_EQ(ui.getText(e.id), "");
                // -1 stands for a control that is no list, unlike the 0 of an empty list below. In
                // the same way isChecked has no value for a control that is no check box.
                EXPECT_EQ(ui.comboCount(e.id), -1);
                EXPECT_FALSE(ui.isChecked(e.id));
                EXPECT_FALSE(enabled(e.id));
                break;
            case K::List:
                EXPECT_EQ(ui.comboCount(e.id), 0) << "empty until a session fills it";
                EXPECT_TRUE(enabled(e.id));
                break;
        }
    }
    // Equal row counts would not reveal an ID used twice; the set would then be smaller.
    EXPECT_EQ(ids.size(), 47U);
    // One box that starts checked and one that does not, so marks that were all alike could not
    // pass.
    EXPECT_EQ(*ui.isChecked(gf_settings().SCAN_LIVERIES.controlId), true);
    EXPECT_EQ(*ui.isChecked(gf_settings().ALWAYS_ON_TOP.controlId), false);
}

// Every control lies inside the client area. A drop-down list's open list may hang below
// the window; its closed box, one line of text high, may not.
TEST_F(OptionControlsTest, EveryControlLiesInsideTheClientArea) {
    constexpr int closedListHeight = 21;
    for (const auto& r : gf_optionControlRows()) {
        SCOPED_TRACE(r.id);
        const int top = gf_controlY(r);
        // A list at y 366 with height 300 would end at 666; counted with its closed box it ends at
        // 387.
        const int height = r.kind == ControlKind::DropDownList ? closedListHeight : r.height;
        EXPECT_GE(r.x, 0);
        EXPECT_GE(top, 0);
        EXPECT_GT(r.width, 0);
        EXPECT_LE(r.x + r.width, clientWidth);
        EXPECT_LE(top + height, clientHeight);
    }
}

TEST_F(OptionControlsTest, ACheckBoxClickDoesNotChangeItsMarkByItself) {
    // The mark starts set, so a click that toggled it by itself would show here. Changing the mark
    // is left to the command handler.
    const auto id = gf_settings().LOG.controlId;
    ASSERT_TRUE(ui.click(id));
    EXPECT_TRUE(*ui.isChecked(id)) << "before the handler runs";
}

// The settings that decide which controls a session start enables. blocked goes into
// BLOCK_CALLSIGN; empty means that no callsign is blocked, which leaves Unblock off.
struct StartCase {
    const char* name;
    bool autoRange;
    bool ptOnly;
    std::string blocked;
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class EnableControls : public OptionControlsTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(EnableControls, SetsTheStatesOfASessionStart) {
    const auto& c = GetParam();
    auto& s = gf_settings();
    auto& b = gf_buttons();
    s.AUTO_RANGE.setValue(c.autoRange);
    s.RT_PARKTRAFFIC_ONLY.setValue(c.ptOnly);
    s.BLOCK_CALLSIGN.setValue(c.blocked);
    s.MAX_FIT.setValue(47);
    // Differs from the start value, so the check for 30 below proves that the setting itself is
    // overwritten and not only the list selection.
    s.parking_percentage.setValue(55);
    // Switched off beforehand: had lf_enableControls enabled it, the false expected below would
    // fail.
    ui.enable(s.SUPPRESS_STUB.controlId, false);  // not touched

    lf_enableControls();

    struct State {
        const OptionControl* control;
        bool on;
    };
    // The states that vary: RANGE and AR_ABOVE_HEIGHT are opposites chosen by AUTO_RANGE, Unblock
    // is on only with a blocked callsign, and parking_percentage, MAX_FIT_FL, WEEK and PARK_SOFT
    // are off with RT_PARKTRAFFIC_ONLY.
    for (const auto& st : std::vector<State>{
             {&s.LOG, true}, {&s.ALWAYS_ON_TOP, true}, {&s.NAV_LIGHTS_WHILE_PARKED, true}, {&s.GUID_CHANGES, true},
             {&s.SCAN_LIVERIES, true}, {&s.LIG_PRIORITIZE, true}, {&s.SCAN_AIRPORTS, true}, {&s.LEARN_SOFT, false},
             {&b.Tblo, false}, {&s.MATCHING_DEPTH, true}, {&s.LIGHT_AIRCRAFT, true}, {&s.HELICOPTERS, true},
             {&s.HIGH_PERF_AIRCRAFT, true}, {&s.RANGE, !c.autoRange}, {&s.AUTO_RANGE, true},
             {&s.AR_ABOVE_HEIGHT, c.autoRange}, {&s.AIRBORNE_ONLY, true}, {&s.COLLISION_USER_GND, true},
             {&s.COLLISION_USER_AIR, true}, {&s.COLLISION_LIVE_PARKED_GND, true}, {&b.Block, false},
             {&s.BLOCK_CALLSIGN, true}, {&b.Unblock, !c.blocked.empty()}, {&b.Now, false}, {&s.MAX_PARK_SEL, true},
             {&s.MAX_LIVE_SEL, true}, {&s.STRAIGHT_PBS_ONLY, true}, {&b.CsOid, false},
             {&s.CALLSIGN_2_OBJECTID, false}, {&s.DESTINATION, false}, {&s.AIRP_RANGE, true},
             {&s.AIRP_HEIGHT, true}, {&b.Reread, false}, {&s.parking_percentage, !c.ptOnly},
             {&s.MAX_FIT_FL, !c.ptOnly}, {&s.WEEK, !c.ptOnly}, {&s.PARK_SOFT, !c.ptOnly}, {&b.FlushStatic, false},
             {&s.RT_PARKTRAFFIC_ONLY, true}, {&s.INITIAL_LOAD_ONLY, true}, {&s.SUPPRESS_STUB, false},
             {&s.ALL_INSTALL_PATH, false}}) {
        EXPECT_EQ(enabled(*st.control), st.on) << st.control->controlId;
    }
    EXPECT_EQ(ui.comboCount(s.MATCHING_DEPTH.controlId), 4);
    EXPECT_EQ(selectedText(s.MATCHING_DEPTH), "4");
    EXPECT_EQ(ui.comboCount(s.RANGE.controlId), 20);
    EXPECT_EQ(selectedText(s.RANGE), "40");
    EXPECT_EQ(selectedText(s.AR_ABOVE_HEIGHT), "48000");
    EXPECT_EQ(selectedText(s.MAX_PARK_SEL), "500");
    EXPECT_EQ(selectedText(s.AIRP_HEIGHT), "18000");
    EXPECT_EQ(ui.comboCount(s.parking_percentage.controlId), 21);
    EXPECT_EQ(s.parking_percentage.value(), 30) << "every session starts at 30";
    EXPECT_EQ(selectedText(s.parking_percentage), "30");
    // 20 entries cover 0.5 to 24.0 hours, so MAX_FIT, here 47, is no index into this list: the
    // entry is found by its hours.
    EXPECT_EQ(ui.comboCount(s.MAX_FIT_FL.controlId), 20);
    EXPECT_EQ(ui.comboItemText(s.MAX_FIT_FL.controlId, 0), "0.5");
    EXPECT_EQ(ui.comboItemText(s.MAX_FIT_FL.controlId, 19), "24.0");
    EXPECT_EQ(selectedText(s.MAX_FIT_FL), "24.0") << "MAX_FIT 47";
    EXPECT_EQ(s.MAX_FIT_FL.value(), 24.0F);
}

// The two cases are opposite in all three settings, so each condition is seen both ways.
INSTANTIATE_TEST_SUITE_P(Cases, EnableControls,
                         ::testing::Values(StartCase{"auto_range", true, false, ""},
                                           StartCase{"manual_range_pt_only_blocked", false, true, "KLM1234"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The hours are (MAX_FIT + 1) / 2: 0 gives 0.5, 2 gives 1.5, 19 gives 10.0 and 47 gives 24.0.
// lf_enableControls runs again for each value, as it makes the selection.
TEST_F(OptionControlsTest, MaxFitSelectsTheHoursOfItsHalfHours) {
    auto& s = gf_settings();
    for (auto [halfHours, text] : std::vector<std::pair<int, const char*>>{{0, "0.5"}, {2, "1.5"}, {19, "10.0"}, {47, "24.0"}}) {
        s.MAX_FIT.setValue(halfHours);
        lf_enableControls();
        EXPECT_EQ(selectedText(s.MAX_FIT_FL), text) << halfHours;
    }
}

// Starts from a session's enabled controls with a mixed pattern of time-shift states, which the
// tests compare with what gf_disablePark and gf_enablePark leave behind.
class ParkControls : public OptionControlsTest {
protected:
    void SetUp() override {
        OptionControlsTest::SetUp();
        lf_enableControls();
        // The user's time-shift states before static parking is suspended.
        auto& s = gf_settings();
        // On and off alternate, so a restore that switched all five the same way would fail. The
        // pattern must match original below, in the order used by timeShiftStates.
        ui.enable(s.SIM_TIME.controlId, true);
        ui.enable(s.KEEP_SIM_TIME_PAR.controlId, false);
        ui.enable(s.TIME_SHIFT_DAYS.controlId, true);
        ui.enable(s.TIME_SHIFT_HOURS.controlId, false);
        ui.enable(s.TIME_SHIFT_MINS.controlId, true);
    }
    std::vector<bool> timeShiftStates() {
        auto& s = gf_settings();
        return {enabled(s.SIM_TIME), enabled(s.KEEP_SIM_TIME_PAR), enabled(s.TIME_SHIFT_DAYS),
                enabled(s.TIME_SHIFT_HOURS), enabled(s.TIME_SHIFT_MINS)};
    }
    const std::vector<bool> original{true, false, true, false, true};
};

TEST_F(ParkControls, DisableDisableEnableRestoresTheTimeShiftStates) {
    auto& s = gf_settings();
    auto& b = gf_buttons();
    // The second call must not save the states again: by then all five are off, and gf_enablePark
    // would restore that instead of the pattern.
    gf_disablePark();
    gf_disablePark();
    EXPECT_TRUE(parkDisabled.load());
    EXPECT_EQ(timeShiftStates(), std::vector<bool>(5, false));
    for (const OptionControl* c : std::initializer_list<const OptionControl*>{
             &s.parking_percentage, &s.WEEK, &s.PARK_SOFT, &s.MAX_FIT_FL, &s.MAX_PARK_SEL, &s.MAX_LIVE_SEL,
             &b.FlushStatic, &b.Now, &b.Reread, &s.RT_PARKTRAFFIC_ONLY})
        EXPECT_FALSE(enabled(*c)) << c->controlId;
    // Each call logs its line, even the one that finds the parking already disabled.
    int logged = 0;
    for (const auto& l : logLines()) logged += l == "park disabled" ? 1 : 0;
    EXPECT_EQ(logged, 2);
    repaint();
    EXPECT_EQ(textColour("Airport parking"), palette::yellow);

    gf_enablePark();
    EXPECT_FALSE(parkDisabled.load());
    EXPECT_EQ(timeShiftStates(), original) << "the states before the first disable";
    EXPECT_EQ(gf_windowState().minutesToParkUpdate.load(), 19);
    for (const OptionControl* c : std::initializer_list<const OptionControl*>{
             &s.MAX_PARK_SEL, &s.MAX_LIVE_SEL, &s.RT_PARKTRAFFIC_ONLY, &b.Now, &b.FlushStatic, &b.Reread,
             &s.parking_percentage, &s.WEEK, &s.PARK_SOFT, &s.MAX_FIT_FL})
        EXPECT_TRUE(enabled(*c)) << c->controlId;
    repaint();
    EXPECT_EQ(textColour("Airport parking"), palette::black);
}

// Saved states count only after a disable. With nothing saved, and again at the second enable
// after the pair, gf_enablePark must leave the five controls as they are.
TEST_F(ParkControls, AnEnableWithoutADisableLeavesTheTimeShiftStatesAlone) {
    gf_enablePark();
    EXPECT_EQ(timeShiftStates(), original);
    gf_disablePark();
    gf_enablePark();
    gf_enablePark();
    EXPECT_EQ(timeShiftStates(), original);
}

TEST_F(ParkControls, EnableKeepsParkTrafficOnlyAndSimTimeRules) {
    auto& s = gf_settings();
    // Both settings outrank the states to be restored. Days and minutes were on in SetUp, so a
    // plain restore would switch them on again; hours was off already and would prove nothing, so
    // it is not checked.
    s.RT_PARKTRAFFIC_ONLY.setValue(true);
    s.SIM_TIME.setValue(true);
    gf_disablePark();
    gf_enablePark();
    for (const OptionControl* c : std::initializer_list<const OptionControl*>{&s.parking_percentage, &s.WEEK,
                                                                             &s.PARK_SOFT, &s.MAX_FIT_FL})
        EXPECT_FALSE(enabled(*c)) << "irrelevant with park traffic only: " << c->controlId;
    EXPECT_TRUE(enabled(s.SIM_TIME));
    EXPECT_FALSE(enabled(s.TIME_SHIFT_DAYS)) << "Sim Time drives the offset, the lists stay off";
    EXPECT_FALSE(enabled(s.TIME_SHIFT_MINS));
}

TEST_F(OptionControlsTest, ApplyPtOnlyFollowsTheSetting) {
    auto& s = gf_settings();
    const std::vector<const OptionControl*> controls{&s.PARK_SOFT, &s.WEEK, &s.parking_percentage, &s.MAX_FIT_FL};
    // On first, then off, so the second round also proves that the controls are enabled again.
    for (bool on : {true, false}) {
        s.RT_PARKTRAFFIC_ONLY.setValue(on);
        gf_applyPtOnly();
        for (const auto* c : controls) EXPECT_EQ(enabled(*c), !on) << c->controlId;
    }
}

// The selection is valid only if the parameter names this list, its event is a selection change,
// the control exists, an item is selected and its text can be read. The calls below break one
// condition at a time.
TEST_F(OptionControlsTest, ReadComboSelectionOnlyForASelectionChangeOfThatList) {
    auto& s = gf_settings();
    lf_enableControls();
    const auto depth = s.MATCHING_DEPTH.controlId;
    // The index counts from 0 while the text is the item's own, so index 1 reads "2".
    ASSERT_TRUE(ui.comboSelectIndex(depth, 1));
    const auto sel = lf_readComboSelection(ui, depth, gf_commandParam(depth, ControlEvent::SelectionChanged));
    EXPECT_TRUE(sel.valid);
    EXPECT_EQ(sel.index, 1);
    EXPECT_EQ(sel.text, "2");

    EXPECT_FALSE(lf_readComboSelection(ui, depth, gf_commandParam(depth, ControlEvent::Clicked)).valid);
    EXPECT_FALSE(lf_readComboSelection(ui, depth, gf_commandParam(s.RANGE.controlId, ControlEvent::SelectionChanged)).valid);
    EXPECT_FALSE(lf_readComboSelection(ui, 999, gf_commandParam(999, ControlEvent::SelectionChanged)).valid);
    ui.comboSelectIndex(depth, -1);
    EXPECT_FALSE(lf_readComboSelection(ui, depth, gf_commandParam(depth, ControlEvent::SelectionChanged)).valid)
        << "nothing selected";
    // Selects an item again, so that the unreadable text is the only reason left for an invalid
    // result.
    ui.comboSelectIndex(depth, 0);
    ui.setReadFailure(depth, true);
    EXPECT_FALSE(lf_readComboSelection(ui, depth, gf_commandParam(depth, ControlEvent::SelectionChanged)).valid)
        << "item text cannot be read";
}

// gf_fillCombo looks for the value as a prefix without regard to case, and the first match in list
// order wins: "klm1" fits KLM1234 and KLM17 and selects KLM1234. An empty value is a prefix of
// everything, hence the first entry.
TEST_F(OptionControlsTest, TheCallsignListSelectsTheFirstCallsignBeginningWithTheValue) {
    auto& s = gf_settings();
    s.CALLSIGN_2_OBJECTID.list->assign({"AFR12", "KLM1234", "KLM17"});
    gf_fillCombo(s.CALLSIGN_2_OBJECTID);
    EXPECT_EQ(ui.comboCount(s.CALLSIGN_2_OBJECTID.controlId), 3);
    EXPECT_EQ(selectedText(s.CALLSIGN_2_OBJECTID), "AFR12") << "an empty value selects the first";
    s.CALLSIGN_2_OBJECTID.setValue("klm1");
    gf_fillCombo(s.CALLSIGN_2_OBJECTID);
    EXPECT_EQ(selectedText(s.CALLSIGN_2_OBJECTID), "KLM1234");
    s.CALLSIGN_2_OBJECTID.setValue("DLH");
    gf_fillCombo(s.CALLSIGN_2_OBJECTID);
    EXPECT_EQ(selectedText(s.CALLSIGN_2_OBJECTID), "<none>") << "no callsign begins so";
}

TEST_F(OptionControlsTest, AValueThatCannotBeWrittenIsLoggedAndTheControlKeepsItsText) {
    auto& s = gf_settings();
    s.BLOCK_CALLSIGN.setValue("KLM1234");
    gf_setControlText(s.BLOCK_CALLSIGN);
    EXPECT_EQ(boxText(s.BLOCK_CALLSIGN), "KLM1234");
    // Discards the rectangles of the successful write, so the check after the failing one sees
    // only its own.
    ui.takeInvalidations();
    // 0xFF never occurs in valid UTF-8, so the conversion fails and the control is left unchanged.
    s.BLOCK_CALLSIGN.setValue("KL\xFF");
    gf_setControlText(s.BLOCK_CALLSIGN);
    EXPECT_EQ(boxText(s.BLOCK_CALLSIGN), "KLM1234");
    EXPECT_TRUE(ui.takeInvalidations().empty());

    // The window has no control with the ID 999, so the lookup fails; the call logs that and
    // returns.
    const StringControlParameter nowhere("NOWHERE", "x", 999, 100);
    gf_setControlText(nowhere);
    bool utf8 = false;
    // rfind at position 0 tests for a prefix, which leaves the reason after the colon open.
    for (const auto& l : logLines()) utf8 = utf8 || l.rfind("utf8_to_wide failed for 'KL\xFF': ", 0) == 0;
    EXPECT_TRUE(utf8);
    EXPECT_TRUE(logHas("GetDlgItem failed for ID 999"));

    s.RANGE.setValue(25);
    lf_enableControls();
    EXPECT_EQ(selectedText(s.RANGE), "25");
    // For a list, gf_setControlText selects the item that shows the value; lf_enableControls has
    // filled the list before.
    s.RANGE.setValue(80);
    gf_setControlText(s.RANGE);
    EXPECT_EQ(selectedText(s.RANGE), "80");
}

}  // namespace
}  // namespace qdx
