#include "core/message_line.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "core/log.h"
#include "core/stop.h"
#include "core/window_state.h"

namespace qdx {

void gf_showError(std::string_view text) {
    auto& w = gf_windowState();
    std::lock_guard lock(w.messageMutex);
    w.infoText.clear();
    w.infoStamp = 0;
    w.errorText = text;
    if (!gf_stopping()) gf_log(fmt::format("Error {}", text));
    w.invalidate(bands::message, true);
}

namespace {

constexpr int lf_infoLifetimeSteps = 25;

// Caller holds messageMutex. A standing error keeps the line, but what was asked to be
// logged still reaches Log.txt.
void lf_setInfo(MainWindowState& w, std::string_view text, bool log) {
    if (log && !text.empty() && !gf_stopping()) gf_log(text);
    if (!w.errorText.empty()) return;
    w.infoText = text;
    w.infoStamp = text.empty() ? 0 : std::max(w.secondsCounter.load(), 1);
    w.invalidate(bands::message, true);
}

}  // namespace

void gf_showInfo(std::string_view text, bool log) {
    auto& w = gf_windowState();
    std::lock_guard lock(w.messageMutex);
    lf_setInfo(w, text, log);
}

void gf_clearInfo() { gf_showInfo({}, true); }

void gf_clearMessageLine() {
    auto& w = gf_windowState();
    {
        std::lock_guard lock(w.messageMutex);
        w.errorText.clear();
    }
    gf_clearInfo();
}

void gf_messageLineSecondStep() {
    auto& w = gf_windowState();
    const int counter = w.secondsCounter.fetch_add(1) + 1;
    // The test and the clearing are one step, so that a text set in between is not lost.
    std::lock_guard lock(w.messageMutex);
    if (w.infoStamp > 0 && counter - w.infoStamp >= lf_infoLifetimeSteps) lf_setInfo(w, {}, true);
}

}  // namespace qdx
