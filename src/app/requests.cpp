/*
 * Each serve function claims its request with an atomic exchange that also clears it, and only
 * then does the work. Several clicks before the worker comes round therefore count as one, and a
 * click made during the work is kept for the next pass. The session calls gf_serveWindowRequests
 * once a second, and the order in there decides what happens when several requests wait together.
 * Work on the engine's own data goes through the session hooks, and where a hook is not set the
 * request is simply used up.
 */
#include "app/requests.h"

#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "app/option_controls.h"
#include "app/session.h"
#include "app/session_hooks.h"
#include "core/message_line.h"
#include "core/parameters.h"
#include "core/text.h"
#include "core/version.h"
#include "core/window_state.h"
#include "engine/block_list.h"

namespace qdx {
namespace {

struct ParkAirportTouch {
    std::string code;
    LatLon position;
};

// The latest destination handed from the window to the park-airport list.
std::mutex lf_touchMutex;
std::optional<ParkAirportTouch> lf_pendingTouch;  // under lf_touchMutex

bool lf_take(std::atomic<bool>& request) { return request.exchange(false); }

}  // namespace

void gf_requestParkAirportTouch(const std::string& code, const LatLon& position) {
    std::lock_guard lock(lf_touchMutex);
    lf_pendingTouch = ParkAirportTouch{code, position};
}

// The swap empties the slot under the lock and the hook runs after the lock is released, so the
// window thread is not held up by the hook's work.
void gf_serveParkAirportTouch() {
    std::optional<ParkAirportTouch> touch;
    {
        std::lock_guard lock(lf_touchMutex);
        touch.swap(lf_pendingTouch);
    }
    if (!touch) return;
    if (const auto& hook = gf_sessionHooks().touchParkAirport) hook(touch->code, touch->position);
}

void gf_serveResetBlockListRequest() {
    if (!lf_take(resetBlockListRequest)) return;
    auto& s = gf_settings();
    // The list and the value are set before gf_fillCombo, which takes its items from the one and
    // its selection from the other.
    s.CALLSIGN_2_OBJECTID.list->assign({std::string()});
    s.CALLSIGN_2_OBJECTID.setValue({});
    gf_fillCombo(s.CALLSIGN_2_OBJECTID);
    gf_windowState().invalidate(bands::options);
    gf_enableControl(s.CALLSIGN_2_OBJECTID.controlId, false);
    gf_enableControl(gf_buttons().Block.controlId, false);
}

void gf_serveFlushStaticRequest() {
    if (!lf_take(flushStaticRequest)) return;
    if (const auto& hook = gf_sessionHooks().removeAllStatics) hook();
    auto& s = gf_settings();
    if (!s.INITIAL_LOAD_ONLY.value()) {
        // For this session only: the stored value stays as it is.
        s.INITIAL_LOAD_ONLY.setValue(true);
        s.INITIAL_LOAD_ONLY.setCheckMark();
        gf_windowState().invalidate(bands::options);
    }
}

void gf_serveCsOidRequest() {
    if (!lf_take(csOidRequest)) return;
    gf_windowState().invalidate(bands::options);
    if (const auto& hook = gf_sessionHooks().fillBlockList) hook();
}

void gf_fillBlockListControls() {
    // The list is read and its lock let go before any control is written.
    const bool any = gf_fillBlockList();
    auto& s = gf_settings();
    gf_fillCombo(s.CALLSIGN_2_OBJECTID);
    gf_enableControl(s.CALLSIGN_2_OBJECTID.controlId, any);
    // While "Unblock" is enabled, "Block" stays disabled even when the list has callsigns.
    gf_enableControl(gf_buttons().Block.controlId, any && !gf_controlEnabled(gf_buttons().Unblock.controlId));
}

void gf_serveBlockRequest() {
    if (!lf_take(blockRequest)) return;
    if (const auto& hook = gf_sessionHooks().removeBlockedCallsign) hook();
}

void gf_serveNavLightsRequest() {
    // 0 is a request of its own (lights off), so the emptied slot holds -1 and not 0.
    const auto value = navLightsRequest.exchange(noNavLightsRequest);
    if (value == noNavLightsRequest) return;
    if (const auto& hook = gf_sessionHooks().queueNavLights) hook(value != 0);
}

void gf_serveTrimLiveRequest() {
    if (!lf_take(trimLiveRequest)) return;
    if (const auto& hook = gf_sessionHooks().trimLiveToMax) hook();
}

void gf_serveAutoRangeRequest() {
    if (!lf_take(autoRangeRequest)) return;
    // Switched off again before the worker came to it: the range chosen by hand stays.
    if (!gf_settings().AUTO_RANGE.value()) return;
    gf_autoRange();
}

void gf_serveTimeShiftRequests() {
    const auto minutes = timeShiftRequest.exchange(noTimeShiftRequest);
    if (minutes != noTimeShiftRequest) {
        if (const auto& hook = gf_sessionHooks().setTimeShift) hook(minutes, false);
    }
    // Served after the minutes: when both wait, the simulator's time is applied last.
    if (lf_take(applySimTimeRequest)) {
        if (const auto& hook = gf_sessionHooks().applySimTime) hook();
    }
}

void gf_announceParkUpdate(std::int32_t sessionSeconds) {
    gf_disablePark();
    // Seconds to the next multiple of 15: at 31 this is (2 + 1) * 15 - 31 = 14. At 30 it is the
    // full 15, not 0.
    const std::int32_t s = (sessionSeconds / 15 + 1) * 15 - sessionSeconds;
    gf_showInfo(fmt::format("{} will update static parking in {} second{} ...", appName, s, gf_plural(s)));
    parkUpdateRequest.store(true);
}

void gf_serveNowRequest(std::int32_t sessionSeconds) {
    // The click is used up even when the check below turns it away.
    if (!lf_take(nowRequest)) return;
    // The park airport may have closed since the click.
    if (!parkAirportOpen.load() || gf_settings().INITIAL_LOAD_ONLY.value()) return;
    gf_announceParkUpdate(sessionSeconds);
    // The worker's countdown and the copy the window paints are set together; otherwise the band
    // would show the old minutes until the next whole minute.
    parkCountdownMinutes.store(20);
    gf_windowState().minutesToParkUpdate.store(20);
    gf_windowState().invalidate(bands::options);
}

void gf_serveWindowRequests(std::int32_t sessionSeconds) {
    gf_serveParkAirportTouch();
    gf_serveResetBlockListRequest();
    // Before "Now": this switches INITIAL_LOAD_ONLY on, so a "Now" waiting in the same pass is
    // dropped.
    gf_serveFlushStaticRequest();
    gf_serveCsOidRequest();
    gf_serveBlockRequest();
    gf_serveNavLightsRequest();
    gf_serveTrimLiveRequest();
    gf_serveAutoRangeRequest();
    gf_serveTimeShiftRequests();
    gf_serveNowRequest(sessionSeconds);
}

}  // namespace qdx
