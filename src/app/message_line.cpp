/*
 * Keeps one info text and one error text in the shared window state and draws whichever applies.
 * Setters change the text under messageMutex and invalidate the band; the paint later takes the
 * same mutex and picks the error first. Expiry is driven by gf_messageLineSecondStep, which
 * compares the step counter with the stamp of the info text.
 */
#include "app/message_line.h"

#include <algorithm>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "app/main_window_state.h"
#include "app/window_paint.h"
#include "core/log.h"
#include "core/stop.h"

namespace qdx {
namespace {

constexpr int lf_infoLifetimeSteps = 25;
constexpr int lf_textX = 3;
constexpr int lf_textY = 455;

// Caller holds messageMutex.
void lf_setInfo(MainWindowState& s, std::string_view text, bool log) {
    // Clearing is dropped here as well, so an error has to be emptied before the info text can be
    // touched.
    if (!s.errorText.empty()) return;
    s.infoText = std::string(text);
    // 0 means no text is waiting to expire, so a text set at step 0 gets stamp 1. It then goes at
    // step 26, while one set at step 10 goes at step 35.
    s.infoStamp = text.empty() ? 0 : std::max(s.secondsCounter.load(), 1);
    if (log && !text.empty() && !gf_stopping()) gf_log(text);
    s.invalidate(bands::message, true);
}

}  // namespace

void gf_showError(std::string_view text) {
    auto& s = mainWindowState;
    std::lock_guard lock(s.messageMutex);
    s.infoText.clear();
    s.infoStamp = 0;
    s.errorText = std::string(text);
    if (!gf_stopping()) gf_log(fmt::format("Error {}", text));
    s.invalidate(bands::message, true);
}

void gf_showInfo(std::string_view text, bool log) {
    auto& s = mainWindowState;
    std::lock_guard lock(s.messageMutex);
    lf_setInfo(s, text, log);
}

void gf_clearInfo() { gf_showInfo({}, true); }

void gf_clearMessageLine() {
    auto& s = mainWindowState;
    {
        std::lock_guard lock(s.messageMutex);
        s.errorText.clear();
    }
    // Follows the emptying of the error, as it would have no effect before. It takes messageMutex
    // itself, hence the inner block above.
    gf_clearInfo();
}

void gf_messageLineSecondStep() {
    auto& s = mainWindowState;
    const int counter = s.secondsCounter.fetch_add(1) + 1;
    // The test and the clearing are one step, so that a text set in between is not lost.
    std::lock_guard lock(s.messageMutex);
    // Calls lf_setInfo directly because the mutex is already held.
    if (s.infoStamp > 0 && counter - s.infoStamp >= lf_infoLifetimeSteps) lf_setInfo(s, {}, true);
}

void gf_drawInfoLine(Painter& painter) {
    auto& s = mainWindowState;
    painter.fillRect(bands::message, s.greenBrush);
    if (!s.infoText.empty()) gf_textOut(painter, lf_textX, lf_textY, s.infoText, palette::yellow);
}

void gf_drawErrorLine(Painter& painter) {
    auto& s = mainWindowState;
    painter.fillRect(bands::message, s.redBrush);
    gf_textOut(painter, lf_textX, lf_textY, s.errorText, palette::yellow);
}

void gf_paintMessageLine(Painter& painter) {
    auto& s = mainWindowState;
    std::lock_guard lock(s.messageMutex);
    if (!s.errorText.empty()) {
        gf_drawErrorLine(painter);
    } else {
        gf_drawInfoLine(painter);
    }
}

}  // namespace qdx
