#pragma once
// The message line at the foot of the window: one info text or one error text. An error wins
// (info texts are dropped while it stands); an info text goes by itself 25 per-second steps
// after it was set. Both are logged on request, never while the program stops. Any thread.
#include <string_view>

#include "platform/ui/ui_port.h"

namespace qdx {

void gf_showError(std::string_view text);
void gf_showInfo(std::string_view text, bool log);
void gf_clearInfo();
// Empties the error text, then the info text.
void gf_clearMessageLine();

// The per-second step of a running session: counts the step and lets an info text expire.
void gf_messageLineSecondStep();

// Drawing the band inside a paint; the caller holds messageMutex.
void gf_drawInfoLine(Painter& painter);
void gf_drawErrorLine(Painter& painter);
// The band as the paint of the whole window draws it (takes messageMutex).
void gf_paintMessageLine(Painter& painter);

}  // namespace qdx
