/*
 * Takes the commands of the main window's controls and turns each into a changed setting, a
 * request flag or a direct action on the window. lf_HandleWMCOMMAND offers a command to the
 * button, check box and drop-down handlers in turn and stops at the first that returns true. Each
 * handler finds its control by comparing the id with the controlId held in the settings and
 * buttons. A changed parameter goes through the same steps: new value into the settings object,
 * then to the file if it is a saved one, then its side effects. Those effects read the settings
 * again or set atomic flags, so the value has to be stored first.
 */
#include "app/commands.h"

#include <array>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/edit_commands.h"
#include "app/requests.h"
#include "app/shell_helpers.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/stop.h"
#include "core/version.h"
#include "core/window_state.h"

namespace qdx {
namespace {

void lf_invalidateOptions() { gf_windowState().invalidate(bands::options); }

void lf_info(const std::string& text) { gf_showInfo(text); }

// Only boxes in this list are handled by lf_handleCheckBoxes, and their order does not matter. The
// array size must match the entries: with a larger size the rest would be null pointers, which
// that loop dereferences.
std::array<BoolControlParameter*, 24> lf_checkBoxes() {
    auto& s = gf_settings();
    return {&s.SIM_TIME,           &s.KEEP_SIM_TIME_PAR,       &s.RT_PARKTRAFFIC_ONLY, &s.COLLISION_USER_AIR,
            &s.COLLISION_USER_GND, &s.COLLISION_LIVE_PARKED_GND, &s.SUPPRESS_STUB,     &s.LOG,
            &s.ALWAYS_ON_TOP,      &s.SCAN_LIVERIES,           &s.LIG_PRIORITIZE,      &s.AIRBORNE_ONLY,
            &s.SCAN_AIRPORTS,      &s.LIGHT_AIRCRAFT,          &s.HELICOPTERS,         &s.HIGH_PERF_AIRCRAFT,
            &s.NAV_LIGHTS_WHILE_PARKED, &s.AUTO_RANGE,         &s.LEARN_SOFT,          &s.STRAIGHT_PBS_ONLY,
            &s.PARK_SOFT,          &s.WEEK,                    &s.INITIAL_LOAD_ONLY,   &s.GUID_CHANGES};
}

// An info when switched on, the info text cleared when switched off; or the reverse.
void lf_infoWhen(bool on, bool showWhenOn, const char* text) {
    // With showWhenOn false the text is a warning about the switched-off state: on = false matches
    // and shows it, on = true clears it.
    if (on == showWhenOn) {
        lf_info(text);
    } else {
        gf_clearInfo();
    }
}

// The time-shift lists: the three values to the worker's time shift, which applies them.
void lf_requestTimeShift() {
    auto& s = gf_settings();
    // All in minutes: 1 day, 2 hours and 30 minutes give 1440 + 120 + 30 = 1590.
    timeShiftRequest.store(s.TIME_SHIFT_DAYS.value() * 1440 + s.TIME_SHIFT_HOURS.value() * 60 +
                           s.TIME_SHIFT_MINS.value());
}

// Runs after the new value has been stored and saved. The parameter is recognised by its address,
// so p must be the object inside gf_settings(); a copy would match no branch.
void lf_checkBoxEffect(UiPort& window, const BoolControlParameter& p, bool on) {
    auto& s = gf_settings();
    if (&p == &s.LIG_PRIORITIZE) {
        lf_infoWhen(on, true, "Liveries, for airl+model, in lower lfolders that are already available will be skipped");
    } else if (&p == &s.COLLISION_LIVE_PARKED_GND) {
        lf_infoWhen(on, false, "Be aware, live aircraft may collide with (run through) static parked on the ground");
    } else if (&p == &s.COLLISION_USER_GND) {
        lf_infoWhen(on, false,
                    "Be aware, user aircraft may collide with (run through) live aircraft and static parked on the "
                    "ground");
    } else if (&p == &s.COLLISION_USER_AIR) {
        lf_infoWhen(on, false, "Be aware, user aircraft may collide with (run through) live aircraft in the air");
    } else if (&p == &s.INITIAL_LOAD_ONLY) {
        if (on) {
            lf_info(fmt::format(
                "Initial Load Only: static parked aircraft are generated once, no renewal every {} minutes", 20));
        } else {
            gf_clearInfo();
        }
        lf_invalidateOptions();
    } else if (&p == &s.RT_PARKTRAFFIC_ONLY) {
        gf_applyPtOnly();
        // The flag carries the new state and is not a mere signal: switching off again puts it
        // back to false.
        rtParkTrafficOnlySwitched.store(on);
        gf_windowState().invalidate(bands::counts);
    } else if (&p == &s.ALWAYS_ON_TOP) {
        if (on) {
            lf_info(fmt::format("{}'s window will remain visible", appName));
        } else {
            gf_clearInfo();
        }
        window.setTopmost(on);
        lf_invalidateOptions();
    } else if (&p == &s.SUPPRESS_STUB) {
        lf_infoWhen(on, true, "Exclude FSLTL-liveries titles ending with _STUB from scan");
    } else if (&p == &s.GUID_CHANGES) {
        lf_infoWhen(on, false, "Be aware, no more livery updates: you miss correct data for Learn, LittleNavMap, etc!");
        lf_invalidateOptions();
    } else if (&p == &s.SIM_TIME) {
        // The lists follow the switch at once; the time shift itself is the worker's.
        for (const OptionControl* c : std::initializer_list<const OptionControl*>{
                 &s.TIME_SHIFT_DAYS, &s.TIME_SHIFT_HOURS, &s.TIME_SHIFT_MINS})
            window.enable(c->controlId, !on);
        // Set for both directions, so whoever serves the request has to take the direction from
        // SIM_TIME itself.
        applySimTimeRequest.store(true);
    } else if (&p == &s.AUTO_RANGE) {
        if (on) {
            window.enable(s.RANGE.controlId, false);
            window.enable(s.AR_ABOVE_HEIGHT.controlId, true);
            // The range chosen by hand is put aside before the automatic range is requested,
            // because switching off brings it back from here: with 40 selected, 40 is stored now
            // and becomes RANGE again later.
            manualRange.store(s.RANGE.value());
            autoRangeRequest.store(true);
        } else {
            window.enable(s.RANGE.controlId, true);
            window.enable(s.AR_ABOVE_HEIGHT.controlId, false);
            const auto range = manualRange.load();
            // The setting gets the old range before gf_setControlText is handed that setting to
            // show.
            s.RANGE.setValue(range);
            gf_setRange(range);
            gf_setControlText(s.RANGE);
            gf_clearInfo();
        }
    } else if (&p == &s.SCAN_LIVERIES) {
        if (!on) {
            // Only while the program still waits for the simulator is a restart requested at once.
            // With a session running the switch is just saved, and the info says that the scan
            // comes at the next start.
            gf_clearInfo();
        } else if (waitingForSim.load()) {
            // The tables are the worker's; the restart's start-up serves the request.
            resetLiveryTablesRequest.store(true);
            gf_showInfo("Your liveries will be scanned", true);
            gf_requestStop(ExitReason::NewSettings, 2);
        } else {
            lf_info(fmt::format("Your liveries will be scanned at the next start of {}, recommended after you have "
                                "add/removed AI aircraft models/liveries",
                                appName));
        }
        lf_invalidateOptions();
    } else if (&p == &s.SCAN_AIRPORTS) {
        if (!on) {
            // The same choice as for the liveries, but without a table reset: the stop request
            // alone brings the airport scan forward.
            gf_clearInfo();
        } else if (waitingForSim.load()) {
            gf_showInfo("Your airports will be scanned", true);
            gf_requestStop(ExitReason::NewSettings, 2);
        } else {
            lf_info(fmt::format(
                "Your airports will be scanned at the next start of {}, recommended after you have add/removed airports",
                appName));
        }
        lf_invalidateOptions();
    } else if (&p == &s.NAV_LIGHTS_WHILE_PARKED) {
        // Both switchings are requests, so the value tells which state is wanted.
        navLightsRequest.store(on ? 1 : 0);
    } else if (&p == &s.AIRBORNE_ONLY) {
        lf_infoWhen(on, true, "Be aware, airborne live traffic only!  (greater than 300 ft above ground ...)");
        lf_invalidateOptions();
    }
    // PARK_SOFT, WEEK, LEARN_SOFT, KEEP_SIM_TIME_PAR, STRAIGHT_PBS_ONLY, LOG and the three
    // categories: stored and saved, nothing more.
}

}  // namespace

// False means either that the id is no button of this list or that the action failed; in both
// cases the caller goes on to the other handlers.
bool lf_handleButtons(UiPort& window, CommandParam commandParam) {
    auto& s = gf_settings();
    auto& b = gf_buttons();
    const ControlId id = gf_commandId(commandParam);
    if (id == b.Unblock.controlId) {
        if (!s.BLOCK_CALLSIGN.value().empty()) {
            lf_unblockCallsign();
        } else {
            lf_info("Nothing to block or unblock...");
        }
        // Block becomes available again only if a callsign is selected, also when there was
        // nothing to unblock.
        window.enable(b.Block.controlId, !s.CALLSIGN_2_OBJECTID.value().empty());
        return true;
    }
    if (id == b.CsOid.controlId) {
        csOidRequest.store(true);
        // Block stays off until a different callsign is picked in the list or Unblock is pressed,
        // so a click cannot act on the selection from before the request.
        window.enable(b.Block.controlId, false);
        return true;
    }
    if (id == b.Block.controlId) {
        // The callsign comes from the stored setting, not from the control, so it is the last
        // selection that lf_handleComboBoxes accepted.
        lf_blockSelectedCallsign(s.CALLSIGN_2_OBJECTID.value());
        resetBlockListRequest.store(true);
        window.enable(b.Block.controlId, false);
        return true;
    }
    if (id == b.Reread.controlId) {
        rereadRequest.store(true);
        // A disabled button sends no clicks, so the request cannot be repeated from here while it
        // is pending.
        window.enable(b.Reread.controlId, false);
        window.enable(s.DESTINATION.controlId, false);
        return true;
    }
    if (id == b.FlushStatic.controlId) {
        lf_info("All static parked aircraft will be removed ...");
        flushStaticRequest.store(true);
        window.enable(b.FlushStatic.controlId, false);
        return true;
    }
    if (id == b.Tblo.controlId) {
        std::error_code ec;
        const auto zip = std::filesystem::current_path(ec) / "tblo" / "tblo.zip";
        // The error code form of current_path does not throw but returns an empty path. Testing ec
        // first keeps File Explorer from being opened on a path that is only relative.
        if (ec || !gf_openContainingFolder(zip)) {
            window.messageBox("Could not open File Explorer at tblo.zip.", "VLMR", MessageIcon::Warning);
            return false;
        }
        return true;
    }
    if (id == b.Now.controlId) {
        // Without an open park airport the click is taken but does nothing. With INITIAL_LOAD_ONLY
        // there is no renewal to bring forward, so only the info line is cleared.
        if (parkAirportOpen.load()) {
            if (s.INITIAL_LOAD_ONLY.value()) {
                gf_clearInfo();
            } else {
                // The announcement counts the session's seconds: the worker makes it.
                nowRequest.store(true);
            }
        }
        return true;
    }
    return false;
}

bool lf_handleCheckBoxes(UiPort& window, ControlId controlId) {
    for (BoolControlParameter* p : lf_checkBoxes()) {
        if (p->controlId != controlId) continue;
        const auto checked = window.isChecked(controlId);
        // No value means that the control could not be read; the setting then stays as it was.
        if (!checked) {
            gf_log(fmt::format("GetDlgItem failed for ID {}", controlId));
            return false;
        }
        // The box does not toggle itself: the state read is the one before the click, so an
        // unchecked box gives on = true. A control that toggles on its own would be turned back
        // here.
        const bool on = !*checked;
        window.setCheck(controlId, on);
        p->setValue(on);
        // Saving takes the value from the parameter, so it must follow setValue.
        gf_saveBoolParameter(*p);
        lf_checkBoxEffect(window, *p, on);
        return true;
    }
    return false;
}

bool lf_handleComboBoxes(UiPort& window, CommandParam commandParam) {
    auto& s = gf_settings();
    const ControlId id = gf_commandId(commandParam);

    if (id == s.CALLSIGN_2_OBJECTID.controlId) {
        const auto sel = lf_readComboSelection(window, id, commandParam);
        if (!sel.valid) return false;
        // Picking the same callsign again changes nothing but still counts as handled.
        if (sel.text != s.CALLSIGN_2_OBJECTID.value()) {
            s.CALLSIGN_2_OBJECTID.setValue(sel.text);
            lf_invalidateOptions();
            // An enabled Unblock keeps Block disabled. If the state of Unblock cannot be read it
            // counts as disabled, and Block is enabled.
            window.enable(gf_buttons().Block.controlId, !window.isEnabled(gf_buttons().Unblock.controlId).value_or(false));
        }
        return true;
    }

    for (IntControlParameter* p : {&s.MATCHING_DEPTH, &s.MAX_PARK_SEL, &s.parking_percentage, &s.RANGE, &s.AIRP_RANGE,
                                   &s.AR_ABOVE_HEIGHT, &s.AIRP_HEIGHT}) {
        if (p->controlId != id) continue;
        const auto sel = lf_readComboSelection(window, id, commandParam);
        // The list index is used directly as a place in allowedValues, so the list must show its
        // entries in that order. An index past the end leaves the setting alone.
        if (!sel.valid || sel.index >= static_cast<int>(p->allowedValues.size())) return false;
        const auto v = p->clamp(p->allowedValues[static_cast<std::size_t>(sel.index)]);
        p->setValue(v);
        // The per-airport percentage lives in the stand files, never in parameters.xml.
        if (p != &s.parking_percentage) lf_writeIntParameter(*p);
        // Uses the clamped value, the same one that was stored.
        if (p == &s.RANGE) gf_setRange(v);
        return true;
    }

    if (id == s.MAX_FIT_FL.controlId) {
        const auto sel = lf_readComboSelection(window, id, commandParam);
        if (!sel.valid || sel.index >= static_cast<int>(s.MAX_FIT_FL.allowedValues.size())) return false;
        const float hours = s.MAX_FIT_FL.allowedValues[static_cast<std::size_t>(sel.index)];
        s.MAX_FIT_FL.setValue(hours);
        // The list shows hours, while MAX_FIT holds the number of half hours less one: 1.5 hours
        // give 3 - 1 = 2, and 4 hours give 8 - 1 = 7. Only MAX_FIT is written to the file.
        s.MAX_FIT.setValue(s.MAX_FIT.clamp(static_cast<std::int32_t>(std::lround(2.0F * hours)) - 1));
        lf_writeIntParameter(s.MAX_FIT);
        return true;
    }

    if (id == s.MAX_LIVE_SEL.controlId) {
        const auto sel = lf_readComboSelection(window, id, commandParam);
        if (!sel.valid || sel.index >= static_cast<int>(s.MAX_LIVE_SEL.allowedValues.size())) return false;
        const auto v = s.MAX_LIVE_SEL.clamp(s.MAX_LIVE_SEL.allowedValues[static_cast<std::size_t>(sel.index)]);
        s.MAX_LIVE_SEL.setValue(v);
        lf_writeIntParameter(s.MAX_LIVE_SEL);
        // While a park airport is open, the limit kept for the time outside it is not touched.
        if (!parkAirportOpen.load()) liveMaxOutsidePark.store(v);
        // Requested for every accepted selection, also for a higher limit.
        trimLiveRequest.store(true);
        return true;
    }

    for (IntControlParameter* p : {&s.TIME_SHIFT_DAYS, &s.TIME_SHIFT_HOURS, &s.TIME_SHIFT_MINS}) {
        if (p->controlId != id) continue;
        const auto sel = lf_readComboSelection(window, id, commandParam);
        if (!sel.valid || sel.index >= static_cast<int>(p->allowedValues.size())) return false;
        p->setValue(p->clamp(p->allowedValues[static_cast<std::size_t>(sel.index)]));
        // Saved at once; the worker's time shift saves the three again when it applies them.
        lf_writeIntParameter(*p);
        // Sums all three lists, so the new value must already be in the settings.
        lf_requestTimeShift();
        return true;
    }
    return false;
}

bool lf_HandleWMCOMMAND(UiPort& window, CommandParam commandParam) {
    try {
        if (lf_handleButtons(window, commandParam)) return true;
        if (lf_handleCheckBoxes(window, gf_commandId(commandParam))) return true;
        if (lf_handleComboBoxes(window, commandParam)) return true;
    } catch (const std::exception& e) {
        // A setting changed before the exception keeps its new value; nothing is rolled back.
        gf_logError(fmt::format("{} exception {}", "lf_HandleWMCOMMAND", e.what()));
    }
    // Reached for commands that no handler took, for failed ones and after an exception.
    lf_invalidateOptions();
    return false;
}

}  // namespace qdx
