#pragma once
// The paint of the main window: the five bands with their lines, lamps and texts, and the
// message line.
#include <string_view>

#include "platform/ui/ui_port.h"

namespace qdx {

// Paints the whole client area; the window calls it for every paint.
void gf_paintMainWindow(Painter& painter);

// Draws a text at (x, y); a text that is not valid UTF-8 is not drawn and the failure is
// logged unless the program is stopping.
void gf_textOut(Painter& painter, int x, int y, std::string_view text, Rgb colour);

// The message band inside a paint; the caller holds messageMutex.
void gf_drawInfoLine(Painter& painter);
void gf_drawErrorLine(Painter& painter);
// The message band as the paint of the whole window draws it (takes messageMutex).
void gf_paintMessageLine(Painter& painter);

// The main window: the status model invalidates its bands, workers post to it. nullptr
// while there is none.
void gf_attachMainWindow(UiPort* ui);
UiPort* gf_mainWindow();

}  // namespace qdx
