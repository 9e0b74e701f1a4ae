#pragma once
// The main window's command handling: every click on a push button or check box of the
// options band, and every new selection in one of its drop-down lists. Window thread only.
// A setting changed here is stored and saved at once; work that belongs to the session
// worker is handed to it as a request (requests.h).
#include "app/option_controls.h"
#include "platform/ui/ui_port.h"

namespace qdx {

// True when the command was handled. A handler's standard exception is logged and the
// command counts as not handled.
bool lf_HandleWMCOMMAND(UiPort& window, CommandParam commandParam);

bool lf_handleButtons(UiPort& window, CommandParam commandParam);
bool lf_handleCheckBoxes(UiPort& window, ControlId controlId);
bool lf_handleComboBoxes(UiPort& window, CommandParam commandParam);

}  // namespace qdx
