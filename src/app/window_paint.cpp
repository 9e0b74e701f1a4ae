#include "app/window_paint.h"

#include <fmt/format.h>

#include "app/main_window_state.h"
#include "app/message_line.h"
#include "core/log.h"
#include "core/stop.h"

namespace qdx {

void gf_textOut(Painter& painter, int x, int y, std::string_view text, Rgb colour) {
    if (painter.text(x, y, text, colour)) return;
    if (!gf_stopping()) gf_log(fmt::format("TextOut utf8  to wide failed for '{}': {}", text, "utf8_to_wide: invalid UTF-8"));
}

void gf_paintMainWindow(Painter& painter) {
    auto& s = mainWindowState;
    s.hdc = &painter;

    painter.fillRect(bands::title, s.blackBrush);
    painter.fillRect(bands::status, s.blackBrush);
    painter.fillRect(bands::counts, s.blackBrush);
    painter.fillRect(bands::options, s.lightBlueBrush);
    painter.fillRect(bands::message, s.greenBrush);

    painter.line({0, 28}, {880, 28}, s.whitePen);
    painter.line({0, 113}, {880, 113}, s.whitePen);
    painter.line({0, 449}, {880, 449}, s.whitePen);
    painter.line({0, 392}, {880, 392}, s.whitePen);

    for (const auto& l : s.separatorLines) painter.line(l.from, l.to, s.blackPen);
    painter.line({642, 140}, {642, 308}, s.blackPen);

    painter.fillRect(bands::simLamp, s.simLampColour());
    painter.fillRect(bands::rtLamp, s.rtLampColour());
    painter.line({425, 29}, {425, 112}, s.blackPen);

    gf_paintMessageLine(painter);
    s.hdc = nullptr;
}

}  // namespace qdx
