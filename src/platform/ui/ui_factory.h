#pragma once
#include <memory>

#include "platform/ui/ui_port.h"

namespace qdx {

enum class UiBackend { Auto, Fltk, Headless };

// True when DISPLAY names an X display that can be opened.
bool gf_displayAvailable();

// Auto: FLTK when a display is available, headless otherwise. Call on the window thread.
std::unique_ptr<UiPort> gf_makeUiPort(UiBackend backend);

// The backend that Auto picks.
UiBackend gf_resolveUiBackend(UiBackend backend);

}  // namespace qdx
