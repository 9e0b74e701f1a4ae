#pragma once
// The 47 child controls of the options band: their creation, the filling of the drop-down
// lists, the values written into them, their enabling as a session starts and as static
// parking is suspended and resumed, and the reading of a list's selection. Any thread may
// call these once the window exists: they reach the controls through the main window's
// UiPort, which queues what it cannot do at once. Without a main window they do nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "core/parameters.h"
#include "platform/ui/ui_port.h"

namespace qdx {

// A push button of the options band; its parameter name is its caption.
class CommandButton final : public Parameter, public OptionControl {
public:
    CommandButton(std::string caption, ControlId id, std::int32_t row)
        : Parameter(std::move(caption)), OptionControl(id, row) {}
};

struct CommandButtons {
    CommandButtons();
    CommandButtons(const CommandButtons&) = delete;
    CommandButtons& operator=(const CommandButtons&) = delete;

    CommandButton Now;
    CommandButton FlushStatic;
    CommandButton Tblo;
    CommandButton Unblock;
    CommandButton CsOid;
    CommandButton Block;
    CommandButton Reread;
};

CommandButtons& gf_buttons();

// One control of the options band as it is created.
struct OptionControlRow {
    ControlKind kind;
    ControlId id;
    std::int32_t row;
    int x;
    int width;   // check boxes: 12
    int height;  // drop-down lists: the height of the open list
    std::string caption;                         // push buttons
    const BoolControlParameter* box = nullptr;   // check boxes: the setting giving the mark
};

// The controls in the order of their creation.
const std::vector<OptionControlRow>& gf_optionControlRows();
// The client y of a control: its row, 2 below it for a check box, 5 above it for a list.
int gf_controlY(const OptionControlRow& row);

// Creates the 47 controls (check boxes enabled and checked from their settings, buttons and
// edit boxes disabled, lists enabled and empty) and invalidates the options band.
void lf_createControls(UiPort& window);

// The enabled state of the controls for a starting session, with the lists filled.
void lf_enableControls();
// Suspend and resume static parking in the window. The enabled states of the five
// time-shift controls are remembered by the first of several disables and given back by
// the enable that follows; an enable with nothing remembered leaves them as they are.
void gf_disablePark();
void gf_enablePark();
// Tests only: forgets the remembered time-shift states.
void gf_forgetParkControlStatesForTests();
// PARK_SOFT, WEEK, parking_percentage and MAX_FIT_FL enabled exactly while
// RT_PARKTRAFFIC_ONLY is off.
void gf_applyPtOnly();
// While SIM_TIME is on the three time-shift lists stay disabled, whatever enabled them.
void gf_applySimTimeListRule();

// Fill a list from its allowed values and select the current value (when it is one of
// them); the callsign list from the shared callsign list, selecting the first callsign
// that begins with the current value (case-blind). Nothing happens without the list.
void gf_fillCombo(const IntControlParameter& p);
void gf_fillCombo(const StringListControlParameter& p);
// Write the current value into the control (a list selects the item with that text) and
// invalidate the options band. A missing control or a text that is not UTF-8 is logged
// and the control keeps what it showed.
void gf_setControlText(const IntControlParameter& p);
void gf_setControlText(const StringControlParameter& p);

// Enables or disables a control; a missing one is logged.
void gf_enableControl(ControlId id, bool on);
bool gf_controlEnabled(ControlId id);

// The command parameter as the window procedure receives it: the control identifier in the
// low 16 bits and the notification in the high 16 bits.
using CommandParam = std::uint32_t;
inline constexpr std::uint16_t notifyClicked = 0;
inline constexpr std::uint16_t notifySelectionChanged = 1;
inline constexpr std::uint16_t notifyEnter = 0x0100;  // our edit boxes' Enter key
CommandParam gf_commandParam(ControlId id, ControlEvent event);
inline ControlId gf_commandId(CommandParam p) { return static_cast<ControlId>(p & 0xFFFFU); }
inline std::uint16_t gf_commandNotification(CommandParam p) { return static_cast<std::uint16_t>(p >> 16); }

struct ComboSelection {
    bool valid = false;
    std::int32_t index = -1;
    std::string text;
};
// Valid only for a selection change of that very list that has a readable selected item.
ComboSelection lf_readComboSelection(UiPort& window, ControlId controlId, CommandParam commandParam);

}  // namespace qdx
