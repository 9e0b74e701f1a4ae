#include "core/message_line.h"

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

void gf_showInfo(std::string_view text, bool log) {
    auto& w = gf_windowState();
    std::lock_guard lock(w.messageMutex);
    if (!w.errorText.empty()) return;
    w.infoText = text;
    if (text.empty()) {
        w.infoStamp = 0;
    } else {
        const auto counter = w.secondsCounter.load();
        w.infoStamp = counter < 1 ? 1 : counter;
    }
    if (log && !text.empty() && !gf_stopping()) gf_log(text);
    w.invalidate(bands::message, true);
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
    const auto counter = w.secondsCounter.fetch_add(1) + 1;
    bool expired = false;
    {
        std::lock_guard lock(w.messageMutex);
        expired = w.infoStamp > 0 && counter - w.infoStamp >= 25;
    }
    if (expired) gf_clearInfo();
}

}  // namespace qdx
