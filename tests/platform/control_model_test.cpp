/*
 * Exercises the control model on its own, with no window or handler: a test builds a fresh model,
 * adds controls, operates on them and reads the state back. A table of cases runs the three ways
 * of selecting a list item, and two more tests cover refused operations and the reset of a list.
 * Refusals show in the return value: false for an operation, -1 for a list number and nullopt for
 * a missing text or state. The last test checks which texts the painter accepts.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/control_model.h"

namespace qdx {
namespace {

constexpr ControlId kList = 32831;
constexpr ControlId kEdit = 32829;

struct SelectCase {
    const char* name;
    // Chooses the call under test. index counts only for Index and text only for the other two, so
    // the cases fill the other one with 0 or "".
    enum class By { Index, Exact, Prefix } by;
    int index;
    const char* text;
    bool found;
    int selection;  // after the call; the list starts with item 1 selected
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }

class ComboSelect : public ::testing::TestWithParam<SelectCase> {};

TEST_P(ComboSelect, SelectsOrLeavesTheSelection) {
    const auto& c = GetParam();
    ControlModel m;
    ASSERT_TRUE(m.add({ControlKind::DropDownList, kList, 375, 254, 100, 300}));
    // The order gives the item numbers 0 to 4 that the cases expect. The prefix "dlh4" fits items
    // 1 and 2 and takes the first, even though 1 is already selected; "DLH40" fits only item 2.
    for (const char* item : {"", "DLH4AB", "dlh400", "BAW12", "Ärger"}) ASSERT_TRUE(m.comboAdd(kList, item));
    // Starting from item 1 lets a refused call, which must leave 1, be told from a cleared
    // selection, -1. Index -1 clears and counts as success, while -2 and 5 are refused.
    ASSERT_TRUE(m.comboSelectIndex(kList, 1));
    bool found = false;
    switch (c.by) {
        case SelectCase::By::Index: found = m.comboSelectIndex(kList, c.index); break;
        case SelectCase::By::Exact: found = m.comboSelectExact(kList, c.text); break;
        case SelectCase::By::Prefix: found = m.comboSelectPrefix(kList, c.text); break;
    }
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(m.comboSelection(kList), c.selection);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComboSelect,
    ::testing::Values(SelectCase{"index", SelectCase::By::Index, 3, "", true, 3},
                      SelectCase{"index_none", SelectCase::By::Index, -1, "", true, -1},
                      SelectCase{"index_past_end", SelectCase::By::Index, 5, "", false, 1},
                      SelectCase{"index_below", SelectCase::By::Index, -2, "", false, 1},
                      SelectCase{"exact", SelectCase::By::Exact, 0, "dlh400", true, 2},
                      SelectCase{"exact_is_case_sensitive", SelectCase::By::Exact, 0, "DLH400", false, 1},
                      SelectCase{"exact_missing", SelectCase::By::Exact, 0, "KLM", false, 1},
                      SelectCase{"prefix_case_blind", SelectCase::By::Prefix, 0, "dlh4", true, 1},
                      SelectCase{"prefix_first_match", SelectCase::By::Prefix, 0, "DLH40", true, 2},
                      SelectCase{"prefix_empty_is_first_item", SelectCase::By::Prefix, 0, "", true, 0},
                      SelectCase{"prefix_utf8_bytes", SelectCase::By::Prefix, 0, "Är", true, 4},
                      SelectCase{"prefix_longer_than_item", SelectCase::By::Prefix, 0, "BAW123", false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ControlModel, OperationsOnTheWrongKindOrAMissingControlChangeNothing) {
    ControlModel m;
    ASSERT_TRUE(m.add({ControlKind::EditBox, kEdit, 107, 259, 100, 16}));
    // An id can be used once, whatever the kind; the text set at the end shows that the edit box
    // is still the control behind it.
    EXPECT_FALSE(m.add({ControlKind::CheckBox, kEdit, 0, 0, 12, 12}));
    EXPECT_FALSE(m.comboAdd(kEdit, "x"));
    EXPECT_FALSE(m.comboSelectIndex(kEdit, 0));
    EXPECT_EQ(m.comboSelection(kEdit), -1);
    EXPECT_EQ(m.comboCount(kEdit), -1);
    EXPECT_FALSE(m.setCheck(kEdit, true));
    EXPECT_FALSE(m.setText(1, "x"));
    EXPECT_FALSE(m.enable(1, false));
    EXPECT_EQ(m.isEnabled(1), std::nullopt);
    EXPECT_TRUE(m.setText(kEdit, "EDDF"));
    EXPECT_EQ(m.getText(kEdit), "EDDF");
}

TEST(ControlModel, ResetEmptiesTheListAndItsSelection) {
    ControlModel m;
    ASSERT_TRUE(m.add({ControlKind::DropDownList, kList, 0, 0, 50, 200}));
    m.comboAdd(kList, "2");
    m.comboAdd(kList, "4");
    m.comboSelectIndex(kList, 1);
    EXPECT_EQ(m.getText(kList), "4");
    EXPECT_EQ(m.comboItemText(kList, 0), "2");
    EXPECT_EQ(m.comboItemText(kList, 2), std::nullopt);
    EXPECT_TRUE(m.comboReset(kList));
    EXPECT_EQ(m.comboCount(kList), 0);
    EXPECT_EQ(m.comboSelection(kList), -1);
    EXPECT_EQ(m.getText(kList), "") << "a list without a selection reads as an empty text";
    EXPECT_FALSE(m.setText(kList, "4")) << "no item with that text";
}

TEST(PainterText, OnlyWellFormedUtf8IsDrawable) {
    struct Case {
        std::string text;
        bool ok;
    };
    // A hex escape takes in all hex digits that follow it, so text placed after one must begin
    // with another character, as the "r" after \xBC does.
    const std::vector<Case> cases{
        {"", true},
        {"Close window button clicked, closing VLMR_P3D ...", true},
        {"Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x9B\xA9", true},
        {"\xC3", false},                  // cut short
        {"\xC3\x28", false},              // bad continuation
        {"\x80", false},                  // stray continuation
        {"\xC0\xAF", false},              // overlong
        {"\xE0\x80\xAF", false},          // overlong
        {"\xED\xA0\x80", false},          // surrogate
        {"\xF4\x90\x80\x80", false},      // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", false},  // five bytes
    };
    for (const auto& c : cases) EXPECT_EQ(Painter::isDrawable(c.text), c.ok) << c.text;
}

}  // namespace
}  // namespace qdx
