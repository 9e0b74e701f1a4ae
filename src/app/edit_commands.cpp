/*
 * Turns what the user types or picks into settings and requests. lf_editProc maps a control id to
 * one command, which reads the box through lf_getTextFromId, checks the text, stores the value and
 * reports on the message line. A refused callsign or destination puts the stored value back into
 * its box. Work for the session is left behind as a flag or request, such as blockRequest or the
 * park-airport touch, and a new install path asks for a stop so that it takes effect.
 */
#include "app/edit_commands.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/option_controls.h"
#include "app/requests.h"
#include "app/session_hooks.h"
#include "app/window_paint.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/stop.h"
#include "core/utf.h"
#include "core/version.h"
#include "refdata/airport_table.h"

namespace qdx {
namespace {

// Changes a to z only. The bytes of a multi-byte UTF-8 character lie outside that range, so such
// characters pass through whole and the length stays the same.
std::string lf_upperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Characters, not bytes: the text is valid UTF-8 by the time it is counted.
std::size_t lf_characters(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) {
        // Continuation bytes have the form 10xxxxxx and are skipped: "é" is C3 A9, of which only
        // C3 counts, giving 1.
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++n;
    }
    return n;
}

// Shows and logs the text, but does neither while an error stands on the message line.
void lf_info(const std::string& text) { gf_showInfo(text, true); }

}  // namespace

std::optional<std::string> lf_getTextFromId(ControlId id) {
    UiPort* w = gf_mainWindow();
    if (!w || !w->hasControl(id)) {
        gf_log(fmt::format("GetDlgItem failed for ID {}", id));
        return std::nullopt;
    }
    auto text = w->getText(id);
    if (!text) {
        gf_logError(fmt::format("{} text of id {} cannot be read", "lf_getTextFromId", id));
        return std::nullopt;
    }
    // The converted text is thrown away: the conversion serves only as a test, and an exception
    // marks the text as unusable.
    try {
        (void)utf8_to_wide(*text);
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{} utf16 to utf8 failed for id {}: {}", "lf_getTextFromId", id, e.what()));
        return std::nullopt;
    }
    return text;
}

bool lf_editProc(ControlId id) {
    auto& s = gf_settings();
    if (id != s.BLOCK_CALLSIGN.controlId && id != s.DESTINATION.controlId && id != s.ALL_INSTALL_PATH.controlId)
        return false;
    try {
        gf_clearInfo();
        if (id == s.BLOCK_CALLSIGN.controlId) {
            lf_blockCallsign();
        } else if (id == s.DESTINATION.controlId) {
            lf_setDestinationFromEdit();
        } else if (const auto text = lf_getTextFromId(id)) {
            lf_newInstallPath(*text);
        }
    } catch (const std::exception& e) {
        // A command that throws is logged and the key still counts as handled, so the result stays
        // true.
        gf_logError(fmt::format("{} exception {}", "lf_editProc", e.what()));
    }
    return true;
}

void lf_newInstallPath(const std::string& text) {
    auto& s = gf_settings();
    // Empties a standing error too, which would otherwise make lf_info drop the outcome. The
    // gf_clearInfo used by the other commands leaves an error in place.
    gf_clearMessageLine();
    if (text.empty()) {
        if (!s.SIM_INSTALL_PATH.value().empty()) gf_setParameter(s.SIM_INSTALL_PATH, "");
        return;
    }
    // Paths are UTF-8 bytes here. A text that is no path reads as a path that does not exist.
    std::error_code ec;
    // A NUL is ruled out first, because system calls end a path there and would test only the part
    // before it.
    const bool exists = text.find('\0') == std::string::npos && std::filesystem::exists(std::filesystem::path(text), ec);
    if (!exists || ec) {
        lf_info(fmt::format("This install path does not exist: {}", text));
        return;
    }
    // The path is set before the stop is requested, so the setting is already in place when the
    // session ends.
    gf_setParameter(s.SIM_INSTALL_PATH, text);
    lf_info(fmt::format("Install path exists, {} will restart", appName));
    // A stop already requested for another reason keeps its reason; the folder then takes
    // effect with the next session.
    if (!stopRequested()) gf_requestStop(ExitReason::NewSettings, 3);
}

void lf_blockCallsign() {
    auto& s = gf_settings();
    gf_clearInfo();
    const auto typed = lf_getTextFromId(s.BLOCK_CALLSIGN.controlId);
    if (!typed) return;
    if (typed->empty()) {
        lf_unblockCallsign();
        return;
    }
    // Counted before upper-casing, which does not alter the count. "ABC" with 3 characters is
    // refused, "ABCD" with 4 is taken.
    const auto length = lf_characters(*typed);
    if (length < 4 || length > 8) {
        lf_info(fmt::format("callsign '{}' is not valid", *typed));
        gf_setControlText(s.BLOCK_CALLSIGN);
        return;
    }
    const auto callsign = lf_upperAscii(*typed);
    // Compared in upper case, so typing "abcd" over a stored "ABCD" changes nothing but the
    // spelling shown in the box.
    if (callsign == s.BLOCK_CALLSIGN.value()) {
        lf_info(fmt::format("callsign '{}' was already set ...", callsign));
        gf_setControlText(s.BLOCK_CALLSIGN);
        return;
    }
    // The typed callsign is also the one chosen in the callsign list, so the Block button has
    // nothing left to do for it.
    if (callsign == s.CALLSIGN_2_OBJECTID.value()) {
        resetBlockListRequest.store(true);
        gf_enableControl(gf_buttons().Block.controlId, false);
    }
    s.BLOCK_CALLSIGN.setValue(callsign);
    gf_writeParameter(s.BLOCK_CALLSIGN);
    gf_setControlText(s.BLOCK_CALLSIGN);
    gf_enableControl(gf_buttons().Unblock.controlId, true);
    // Raised last, when the new callsign is already stored.
    blockRequest.store(true);
}

void lf_unblockCallsign() {
    auto& s = gf_settings();
    // Kept for the message, since the value is emptied before the message is built. With nothing
    // blocked, no write and no request follow.
    const auto old = s.BLOCK_CALLSIGN.value();
    if (old.empty()) return;
    s.BLOCK_CALLSIGN.setValue({});
    gf_writeParameter(s.BLOCK_CALLSIGN);
    gf_setControlText(s.BLOCK_CALLSIGN);
    gf_enableControl(gf_buttons().Unblock.controlId, false);
    lf_info(fmt::format("no more blocking of live aircraft '{}'", old));
    blockRequest.store(true);
}

void lf_blockSelectedCallsign(const std::string& callsign) {
    auto& s = gf_settings();
    // An empty choice would unblock while the Unblock button says a callsign is blocked.
    if (callsign.empty()) return;
    // Taken as given: the length check and upper-casing of the typed entry are not applied here.
    s.BLOCK_CALLSIGN.setValue(callsign);
    gf_writeParameter(s.BLOCK_CALLSIGN);
    gf_setControlText(s.BLOCK_CALLSIGN);
    gf_enableControl(gf_buttons().Unblock.controlId, true);
    blockRequest.store(true);
}

void lf_setDestinationFromEdit() {
    auto& s = gf_settings();
    gf_clearInfo();
    const auto typed = lf_getTextFromId(s.DESTINATION.controlId);
    if (!typed) return;
    if (typed->empty()) {
        // Saved by the closing down, which empties it anyway.
        s.DESTINATION.setValue({});
        gf_enableControl(gf_buttons().Reread.controlId, true);
        lf_info("destination set to empty");
        return;
    }
    if (lf_characters(*typed) != 4) {
        lf_info(fmt::format("destination '{}' is not valid", *typed));
        gf_setControlText(s.DESTINATION);
        return;
    }
    // The airport lookup and the stored value use upper case, so "eddf" is looked up as "EDDF".
    const auto code = lf_upperAscii(*typed);
    if (code == s.DESTINATION.value()) {
        lf_info(fmt::format("destination '{}' was already set ...", code));
        gf_setControlText(s.DESTINATION);
        return;
    }
    // Only a code found in the airport table becomes the destination, as its position is needed
    // for the park-airport request.
    if (const Airport* airport = gf_findRtAirport(code)) {
        lf_setDestination(code, airport->latLon());
    } else {
        lf_info(fmt::format("destination '{}' is unknown ...", code));
        gf_setControlText(s.DESTINATION);
    }
}

void lf_setDestination(const std::string& code, const LatLon& position) {
    auto& s = gf_settings();
    s.DESTINATION.setValue(code);
    gf_writeParameter(s.DESTINATION);
    gf_setControlText(s.DESTINATION);
    lf_info(fmt::format("New destination: {}", code));
    // The park-airport list is the worker's: it takes the airport at its next step.
    gf_requestParkAirportTouch(code, position);
    gf_enableControl(gf_buttons().Reread.controlId, false);
}

void lf_rereadDestination() {
    // While parking is suspended the request stays pending, and a call after gf_enablePark serves
    // it.
    if (!rereadRequest.load() || parkDisabled.load()) return;
    std::string text;
    // The hook may be unset or report nothing; the controls are released and the request is ended
    // all the same.
    const auto& check = gf_sessionHooks().checkParkAirports;
    if (check && check(text)) lf_info(text);
    gf_enableControl(gf_buttons().Reread.controlId, true);
    gf_enableControl(gf_settings().DESTINATION.controlId, true);
    rereadRequest.store(false);
}

}  // namespace qdx
