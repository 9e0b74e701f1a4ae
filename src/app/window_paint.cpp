/*
 * Paints the main window from back to front: band fills and lines first, then the texts of each
 * band, and the message line last. It also holds the pointer to the attached window, through which
 * changes of the status model ask for a repaint.
 */
#include "app/window_paint.h"

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "app/window_bands.h"
#include "core/log.h"
#include "core/stop.h"
#include "core/utf.h"
#include "core/window_state.h"

namespace qdx {
namespace {

constexpr int lf_messageTextX = 3;
constexpr int lf_messageTextY = 455;

std::atomic<UiPort*> lf_mainWindow{nullptr};

// Does nothing when the window has been detached in the meantime.
void lf_invalidateStatusBand(const Rect& band, bool erase) {
    if (UiPort* ui = lf_mainWindow.load(std::memory_order_acquire)) ui->invalidate(band, erase);
}

}  // namespace

// The pointer is stored before the hook changes. On detaching, a hook call in between finds
// nullptr and returns.
void gf_attachMainWindow(UiPort* ui) {
    lf_mainWindow.store(ui, std::memory_order_release);
    gf_setInvalidateHook(ui ? &lf_invalidateStatusBand : nullptr);
}

UiPort* gf_mainWindow() { return lf_mainWindow.load(std::memory_order_acquire); }

void gf_textOut(Painter& painter, int x, int y, std::string_view text, Rgb colour) {
    if (text.empty()) return;
    // The conversion is only a test and its result is dropped; the painter gets the original UTF-8
    // text.
    try {
        (void)utf8_to_wide(text);
    } catch (const std::exception& e) {
        if (!gf_stopping()) gf_log(fmt::format("TextOut utf8  to wide failed for '{}': {}", text, e.what()));
        return;
    }
    painter.text(x, y, text, colour);
}

void gf_drawInfoLine(Painter& painter) {
    auto& s = gf_windowState();
    painter.fillRect(bands::message, palette::green);
    if (!s.infoText.empty()) gf_textOut(painter, lf_messageTextX, lf_messageTextY, s.infoText, palette::yellow);
}

void gf_drawErrorLine(Painter& painter) {
    auto& s = gf_windowState();
    painter.fillRect(bands::message, palette::red);
    gf_textOut(painter, lf_messageTextX, lf_messageTextY, s.errorText, palette::yellow);
}

// An error takes precedence over an information text. The lock is held while drawing because the
// two line functions read the shared strings directly.
void gf_paintMessageLine(Painter& painter) {
    auto& s = gf_windowState();
    std::lock_guard lock(s.messageMutex);
    if (!s.errorText.empty()) {
        gf_drawErrorLine(painter);
    } else {
        gf_drawInfoLine(painter);
    }
}

// The fills must come first, as they would cover anything drawn before them.
void gf_paintMainWindow(Painter& painter) {
    painter.fillRect(bands::title, palette::black);
    painter.fillRect(bands::status, palette::black);
    painter.fillRect(bands::counts, palette::black);
    painter.fillRect(bands::options, palette::lightBlue);
    painter.fillRect(bands::message, palette::green);

    painter.line({0, 28}, {880, 28}, palette::white);
    painter.line({0, 113}, {880, 113}, palette::white);
    painter.line({0, 449}, {880, 449}, palette::white);
    painter.line({0, 392}, {880, 392}, palette::white);

    gf_paintTitleBand(painter);

    for (const auto& l : separatorLines) painter.line(l.from, l.to, palette::black);
    painter.line({642, 140}, {642, 308}, palette::black);

    lf_paintStatusBand(painter);
    lf_paintQnh(painter);
    lf_paintLiveCount(painter);
    lf_paintOptionLabels(painter);
    lf_paintCountsBand(painter);

    gf_paintMessageLine(painter);
}

}  // namespace qdx
