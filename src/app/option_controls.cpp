/*
 * Lays out the controls of the options band and decides when each can be used. lf_buildRows makes
 * a table once, and lf_createControls creates the controls from it; lf_enableControls then fills
 * the lists and sets the starting states for a session. gf_disablePark and gf_enablePark bracket a
 * suspension of parking, remembering the time-shift states in between. The two rule functions,
 * gf_applyPtOnly and gf_applySimTimeListRule, run after broader enabling so that their
 * restrictions prevail. The last functions pack a command and read a list choice back.
 */
#include "app/option_controls.h"

#include <array>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "app/requests.h"
#include "app/window_paint.h"
#include "core/log.h"
#include "core/parameter_store.h"
#include "core/utf.h"
#include "core/window_state.h"

namespace qdx {
namespace {

constexpr int lf_checkBoxSize = 12;
constexpr int lf_buttonHeight = 20;
constexpr int lf_editHeight = 16;

void lf_invalidateOptions() { gf_windowState().invalidate(bands::options); }

void lf_logMissing(ControlId id) { gf_log(fmt::format("GetDlgItem failed for ID {}", id)); }

// The five time-shift controls whose states a suspension of parking remembers.
std::array<ControlId, 5> lf_timeShiftControls() {
    // The order matters: remembered states are matched to these ids by index, so saving and
    // restoring must both use this array.
    auto& s = gf_settings();
    return {s.SIM_TIME.controlId, s.KEEP_SIM_TIME_PAR.controlId, s.TIME_SHIFT_DAYS.controlId,
            s.TIME_SHIFT_HOURS.controlId, s.TIME_SHIFT_MINS.controlId};
}

// Held by gf_disablePark and gf_enablePark; they may run on different threads.
std::mutex lf_parkControlsMutex;
// Empty means no suspension has saved any states; a filled value is kept until gf_enablePark
// restores it.
std::optional<std::array<bool, 5>> lf_rememberedTimeShift;  // under lf_parkControlsMutex

std::vector<OptionControlRow> lf_buildRows() {
    auto& s = gf_settings();
    auto& b = gf_buttons();
    std::vector<OptionControlRow> rows;
    // Only check box rows carry a pointer to their parameter, from which the initial tick is read.
    // The parameter must therefore live as long as the table.
    auto box = [&](const BoolControlParameter& p, int x) {
        rows.push_back({ControlKind::CheckBox, p.controlId, p.row, x, lf_checkBoxSize, lf_checkBoxSize, {}, &p});
    };
    auto button = [&](const CommandButton& p, int x, int width) {
        rows.push_back({ControlKind::PushButton, p.controlId, p.row, x, width, lf_buttonHeight, p.name, nullptr});
    };
    auto edit = [&](const StringControlParameter& p, int x, int width) {
        rows.push_back({ControlKind::EditBox, p.controlId, p.row, x, width, lf_editHeight, {}, nullptr});
    };
    auto list = [&](const OptionControl& p, int x, int width, int height) {
        rows.push_back({ControlKind::DropDownList, p.controlId, p.row, x, width, height, {}, nullptr});
    };
    // To 5 px short of the right edge, as the label starts 5 px in from the left.
    edit(s.ALL_INSTALL_PATH, 111, clientWidth - 111 - 5);
    box(s.SCAN_LIVERIES, 5);
    box(s.LIG_PRIORITIZE, 450);
    box(s.SUPPRESS_STUB, 536);
    box(s.LOG, 652);
    box(s.ALWAYS_ON_TOP, 748);
    box(s.SCAN_AIRPORTS, 5);
    button(b.Tblo, 596, 40);
    box(s.NAV_LIGHTS_WHILE_PARKED, 652);
    box(s.LEARN_SOFT, 748);
    list(s.MATCHING_DEPTH, 217, 40, 120);
    box(s.LIGHT_AIRCRAFT, 323);
    box(s.HELICOPTERS, 430);
    box(s.HIGH_PERF_AIRCRAFT, 536);
    box(s.GUID_CHANGES, 748);
    list(s.RANGE, 217, 50, 200);
    box(s.AUTO_RANGE, 323);
    list(s.AR_ABOVE_HEIGHT, 455, 70, 230);
    box(s.AIRBORNE_ONLY, 572);
    list(s.TIME_SHIFT_DAYS, 748, 45, 200);
    box(s.COLLISION_USER_GND, 217);
    box(s.COLLISION_USER_AIR, 323);
    box(s.COLLISION_LIVE_PARKED_GND, 430);
    box(s.SIM_TIME, 652);
    list(s.TIME_SHIFT_HOURS, 748, 45, 200);
    edit(s.BLOCK_CALLSIGN, 107, 100);
    button(b.Unblock, 223, 60);
    button(b.CsOid, 305, 60);
    list(s.CALLSIGN_2_OBJECTID, 375, 100, 300);
    button(b.Block, 576, 60);
    box(s.KEEP_SIM_TIME_PAR, 652);
    list(s.TIME_SHIFT_MINS, 748, 45, 300);
    button(b.Now, 111, 45);
    list(s.MAX_PARK_SEL, 323, 55, 144);
    list(s.MAX_LIVE_SEL, 536, 55, 144);
    edit(s.DESTINATION, 217, 50);
    list(s.AIRP_RANGE, 353, 45, 144);
    list(s.AIRP_HEIGHT, 566, 70, 230);
    box(s.STRAIGHT_PBS_ONLY, 652);
    box(s.INITIAL_LOAD_ONLY, 5);
    box(s.WEEK, 71);
    box(s.PARK_SOFT, 151);
    list(s.parking_percentage, 323, 50, 200);
    list(s.MAX_FIT_FL, 566, 60, 300);
    box(s.RT_PARKTRAFFIC_ONLY, 667);
    button(b.Reread, 758, 90);
    button(b.FlushStatic, 758, 90);
    return rows;
}

}  // namespace

CommandButtons::CommandButtons()
    : Now("Now", 32847, 313),
      FlushStatic("Flush static", 32857, 369),
      Tblo("tblo", 32804, 175),
      Unblock("Unblock", 32829, 257),
      CsOid("cs->oid:", 32830, 257),
      Block("Block", 32832, 257),
      Reread("Re-read", 32838, 341) {}

// Built on first use, so code running during static initialisation gets a complete object too.
CommandButtons& gf_buttons() {
    static CommandButtons buttons;
    return buttons;
}

// Built once on first call and then shared; it holds layout only, while values are read from the
// parameters when needed.
const std::vector<OptionControlRow>& gf_optionControlRows() {
    static const std::vector<OptionControlRow> rows = lf_buildRows();
    return rows;
}

// Shifts each kind against its text row: for row 313 a check box goes to 315, a list to 308, and a
// button or edit box stays at 313.
int gf_controlY(const OptionControlRow& row) {
    switch (row.kind) {
        case ControlKind::CheckBox: return row.row + 2;
        case ControlKind::DropDownList: return row.row - 5;
        case ControlKind::PushButton:
        case ControlKind::EditBox: break;
    }
    return row.row;
}

void lf_createControls(UiPort& window) {
    for (const auto& r : gf_optionControlRows()) {
        ControlSpec spec;
        spec.kind = r.kind;
        spec.id = r.id;
        spec.x = r.x;
        spec.y = gf_controlY(r);
        spec.width = r.width;
        spec.height = r.height;
        spec.caption = r.caption;
        // Buttons and edit boxes wait for the session; check boxes and lists do not.
        spec.enabled = r.kind == ControlKind::CheckBox || r.kind == ControlKind::DropDownList;
        // Rows of other kinds have a null box and are created unchecked.
        spec.checked = r.box != nullptr && r.box->value();
        // A control that cannot be created is logged and the rest are still made; later code
        // therefore tests hasControl before filling or setting one.
        if (!window.createControl(spec)) gf_log(fmt::format("CreateWindow failed for ID {}", r.id));
    }
    window.invalidate(bands::options, true);
}

void gf_enableControl(ControlId id, bool on) {
    if (UiPort* w = gf_mainWindow()) w->enable(id, on);
}

bool gf_controlEnabled(ControlId id) {
    UiPort* w = gf_mainWindow();
    // No window, or no answer for this id, counts as disabled.
    return w != nullptr && w->isEnabled(id).value_or(false);
}

void gf_fillCombo(const IntControlParameter& p) {
    UiPort* w = gf_mainWindow();
    if (!w || !w->hasControl(p.controlId)) return;
    // Emptied first, so that filling again at a later session start does not double the entries.
    w->comboReset(p.controlId);
    for (auto v : p.allowedValues) w->comboAdd(p.controlId, fmt::format("{}", v));
    // Entries and value go through the same format, so the exact match finds the value if it is
    // among the allowed ones. A prefix match for 5 could stop at 50.
    w->comboSelectExact(p.controlId, fmt::format("{}", p.value()));
}

void gf_fillCombo(const StringListControlParameter& p) {
    UiPort* w = gf_mainWindow();
    if (!w || !w->hasControl(p.controlId)) return;
    w->comboReset(p.controlId);
    // Works on a snapshot, so the loop does not walk the shared list itself.
    for (const auto& text : p.list->snapshot()) w->comboAdd(p.controlId, text);
    // Selects by prefix, so an entry may carry more text after the stored value.
    w->comboSelectPrefix(p.controlId, p.value());
}

void gf_setControlText(const IntControlParameter& p) {
    UiPort* w = gf_mainWindow();
    if (!w) return;
    if (!w->hasControl(p.controlId)) {
        lf_logMissing(p.controlId);
        return;
    }
    w->setText(p.controlId, fmt::format("{}", p.value()));
    lf_invalidateOptions();
}

void gf_setControlText(const StringControlParameter& p) {
    UiPort* w = gf_mainWindow();
    if (!w) return;
    if (!w->hasControl(p.controlId)) {
        lf_logMissing(p.controlId);
        return;
    }
    // One copy is both tested and written, so the text shown is the one that passed the
    // conversion.
    const auto text = p.value();
    try {
        (void)utf8_to_wide(text);
    } catch (const std::exception& e) {
        gf_log(fmt::format("utf8_to_wide failed for '{}': {}", text, e.what()));
        // The box keeps its former text when the value cannot be converted.
        return;
    }
    w->setText(p.controlId, text);
    lf_invalidateOptions();
}

void lf_enableControls() {
    auto& s = gf_settings();
    auto& b = gf_buttons();
    UiPort* w = gf_mainWindow();
    if (!w) return;
    auto on = [&](const OptionControl& c, bool enabled = true) { w->enable(c.controlId, enabled); };

    for (const auto* c : {&s.LOG, &s.ALWAYS_ON_TOP, &s.NAV_LIGHTS_WHILE_PARKED, &s.GUID_CHANGES, &s.SCAN_LIVERIES,
                          &s.LIG_PRIORITIZE, &s.SCAN_AIRPORTS})
        on(*c);
    on(s.LEARN_SOFT, false);
    on(b.Tblo, false);

    on(s.MATCHING_DEPTH);
    gf_fillCombo(s.MATCHING_DEPTH);
    for (const auto* c : {&s.LIGHT_AIRCRAFT, &s.HELICOPTERS, &s.HIGH_PERF_AIRCRAFT}) on(*c);

    // The fixed range and the height for automatic range exclude each other: with AUTO_RANGE on,
    // RANGE is off and AR_ABOVE_HEIGHT is on, and the other way round.
    const bool autoRange = s.AUTO_RANGE.value();
    on(s.RANGE, !autoRange);
    gf_fillCombo(s.RANGE);
    on(s.AUTO_RANGE);
    on(s.AR_ABOVE_HEIGHT, autoRange);
    gf_fillCombo(s.AR_ABOVE_HEIGHT);

    for (const auto* c : {&s.AIRBORNE_ONLY, &s.COLLISION_USER_GND, &s.COLLISION_USER_AIR, &s.COLLISION_LIVE_PARKED_GND})
        on(*c);
    on(b.Block, false);
    on(s.BLOCK_CALLSIGN);
    // A callsign stored by an earlier session can be unblocked at once.
    on(b.Unblock, !s.BLOCK_CALLSIGN.value().empty());
    on(b.Now, false);

    on(s.MAX_PARK_SEL);
    gf_fillCombo(s.MAX_PARK_SEL);
    on(s.MAX_LIVE_SEL);
    gf_fillCombo(s.MAX_LIVE_SEL);
    on(s.STRAIGHT_PBS_ONLY);
    on(b.CsOid, false);
    on(s.CALLSIGN_2_OBJECTID, false);
    on(s.DESTINATION, false);

    on(s.AIRP_RANGE);
    gf_fillCombo(s.AIRP_RANGE);
    on(s.AIRP_HEIGHT);
    gf_fillCombo(s.AIRP_HEIGHT);
    on(b.Reread, false);

    // The per-airport percentage starts every session at 30.
    gf_fillCombo(s.parking_percentage);
    on(s.parking_percentage, false);
    s.parking_percentage.setValue(30);
    // gf_fillCombo selected the value held before the reset to 30, so the selection has to be made
    // again.
    w->comboSelectExact(s.parking_percentage.controlId, "30");

    const ControlId fit = s.MAX_FIT_FL.controlId;
    if (w->hasControl(fit)) {
        w->comboReset(fit);
        // Items and selection both use one decimal, so 2.5 is listed and looked up as "2.5". A
        // different format on one side would make the exact match fail.
        for (float v : s.MAX_FIT_FL.allowedValues) w->comboAdd(fit, fmt::format("{:.1f}", v));
        w->comboSelectExact(fit, fmt::format("{:.1f}", s.MAX_FIT_FL.value()));
    }
    // The value is derived from MAX_FIT, and the list is then selected anew to follow it.
    s.MAX_FIT_FL.setValue(gf_halfHoursToHours(s.MAX_FIT.value()));
    w->comboSelectExact(fit, fmt::format("{:.1f}", s.MAX_FIT_FL.value()));
    on(s.MAX_FIT_FL, false);

    on(s.WEEK);
    on(s.PARK_SOFT);
    on(b.FlushStatic, false);
    on(s.RT_PARKTRAFFIC_ONLY);

    // Comes after the four controls it governs and replaces the states given to them above:
    // percentage, fit, WEEK and PARK_SOFT are on unless RT_PARKTRAFFIC_ONLY is ticked.
    gf_applyPtOnly();
    on(s.INITIAL_LOAD_ONLY);
}

void gf_disablePark() {
    auto& s = gf_settings();
    auto& b = gf_buttons();
    gf_log("park disabled");
    gf_flushLog();
    // Set before the window is looked up, so parking is suspended even when there is no window.
    // lf_rereadDestination holds its request back while this is set.
    parkDisabled.store(true);
    UiPort* w = gf_mainWindow();
    if (!w) return;
    for (const OptionControl* c : std::initializer_list<const OptionControl*>{
             &s.parking_percentage, &s.WEEK, &s.PARK_SOFT, &s.MAX_FIT_FL, &s.MAX_PARK_SEL, &s.MAX_LIVE_SEL,
             &b.FlushStatic, &b.Now, &b.Reread})
        w->enable(c->controlId, false);
    const auto timeShift = lf_timeShiftControls();
    {
        std::lock_guard lock(lf_parkControlsMutex);
        // Only the first of several disables sees the states the user had.
        if (!lf_rememberedTimeShift) {
            std::array<bool, 5> states{};
            // Must run before the loop below turns these controls off, or every remembered state
            // would be false. A control that gives no answer is remembered as disabled.
            for (std::size_t i = 0; i < timeShift.size(); ++i) states[i] = w->isEnabled(timeShift[i]).value_or(false);
            lf_rememberedTimeShift = states;
        }
    }
    for (ControlId id : timeShift) w->enable(id, false);
    w->enable(s.RT_PARKTRAFFIC_ONLY.controlId, false);
    lf_invalidateOptions();
}

void gf_enablePark() {
    auto& s = gf_settings();
    auto& b = gf_buttons();
    parkDisabled.store(false);
    gf_windowState().minutesToParkUpdate.store(19);
    lf_invalidateOptions();
    UiPort* w = gf_mainWindow();
    if (!w) return;
    w->enable(s.MAX_PARK_SEL.controlId, true);
    w->enable(s.MAX_LIVE_SEL.controlId, true);
    const auto timeShift = lf_timeShiftControls();
    {
        std::lock_guard lock(lf_parkControlsMutex);
        // Without a preceding gf_disablePark nothing is remembered, and the time-shift controls
        // stay as they are.
        if (lf_rememberedTimeShift) {
            for (std::size_t i = 0; i < timeShift.size(); ++i) w->enable(timeShift[i], (*lf_rememberedTimeShift)[i]);
            // Forgotten after use, so the next suspension reads the states afresh.
            lf_rememberedTimeShift.reset();
        }
    }
    for (const OptionControl* c :
         std::initializer_list<const OptionControl*>{&s.RT_PARKTRAFFIC_ONLY, &b.Now, &b.FlushStatic, &b.Reread})
        w->enable(c->controlId, true);
    // The percentage, fit, WEEK and PARK_SOFT controls were disabled too but are not in the loop
    // above; this rule decides whether they come back.
    gf_applyPtOnly();
    // Runs after the restore, since SIM_TIME may have been ticked meanwhile and the remembered
    // states could switch the three lists on against it.
    gf_applySimTimeListRule();
    lf_invalidateOptions();
}

void gf_forgetParkControlStatesForTests() {
    // Drops the states without touching the controls, so one test's suspension does not leak into
    // the next.
    std::lock_guard lock(lf_parkControlsMutex);
    lf_rememberedTimeShift.reset();
}

void gf_applyPtOnly() {
    auto& s = gf_settings();
    // These four settings have no use while RT_PARKTRAFFIC_ONLY is ticked.
    const bool relevant = !s.RT_PARKTRAFFIC_ONLY.value();
    for (const OptionControl* c :
         std::initializer_list<const OptionControl*>{&s.PARK_SOFT, &s.WEEK, &s.parking_percentage, &s.MAX_FIT_FL})
        gf_enableControl(c->controlId, relevant);
    lf_invalidateOptions();
}

void gf_applySimTimeListRule() {
    auto& s = gf_settings();
    // This rule only switches off: with SIM_TIME unticked it returns and leaves the lists as they
    // are, so it cannot be used to enable them.
    if (!s.SIM_TIME.value()) return;
    for (const OptionControl* c :
         std::initializer_list<const OptionControl*>{&s.TIME_SHIFT_DAYS, &s.TIME_SHIFT_HOURS, &s.TIME_SHIFT_MINS})
        gf_enableControl(c->controlId, false);
}

CommandParam gf_commandParam(ControlId id, ControlEvent event) {
    std::uint32_t code = notifyClicked;
    switch (event) {
        case ControlEvent::Clicked: code = notifyClicked; break;
        case ControlEvent::SelectionChanged: code = notifySelectionChanged; break;
        case ControlEvent::Enter: code = notifyEnter; break;
    }
    // The notification goes into the upper 16 bits and the id into the lower 16, so an id must
    // stay below 65536 or it would spill into the code. Id 32829 (0x803D) with a code of 1 gives
    // 0x1803D.
    return (code << 16) | id;
}

// Answers only for a selection change of this very control. `valid` is set once each check has
// passed, so a caller must test it before using index or text.
ComboSelection lf_readComboSelection(UiPort& window, ControlId controlId, CommandParam commandParam) {
    ComboSelection out;
    if (gf_commandId(commandParam) != controlId || gf_commandNotification(commandParam) != notifySelectionChanged)
        return out;
    if (!window.hasControl(controlId)) return out;
    const int index = window.comboSelection(controlId);
    // A negative index means that no entry is selected.
    if (index < 0) return out;
    auto text = window.comboItemText(controlId, index);
    if (!text || !gf_isValidUtf8(*text)) return out;
    out.valid = true;
    out.index = index;
    out.text = std::move(*text);
    return out;
}

}  // namespace qdx
