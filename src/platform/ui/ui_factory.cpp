/*
 * Chooses and builds the window backend at run time. Auto is settled by opening an X display, and
 * a choice that does not resolve to FLTK gets the headless backend.
 */
#include "platform/ui/ui_factory.h"

#include <cstdlib>

#include <X11/Xlib.h>

#include "platform/ui/fltk_ui.h"
#include "platform/ui/headless_ui.h"

namespace qdx {

bool gf_displayAvailable() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return false;
    // DISPLAY may be set yet unreachable, so only a successful open counts.
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    XCloseDisplay(d);
    return true;
}

UiBackend gf_resolveUiBackend(UiBackend backend) {
    if (backend != UiBackend::Auto) return backend;
    return gf_displayAvailable() ? UiBackend::Fltk : UiBackend::Headless;
}

std::unique_ptr<UiPort> gf_makeUiPort(UiBackend backend) {
    if (gf_resolveUiBackend(backend) == UiBackend::Fltk) return std::make_unique<FltkUi>();
    return std::make_unique<HeadlessUi>();
}

}  // namespace qdx
