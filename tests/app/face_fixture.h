/*
 * Puts the main window on the headless backend and lets a test act on it as a user and read back
 * what it shows. Settings, requests and hooks are shared by the whole process, so they are reset
 * both before and after each test. The acting helpers pump the UI before they return, so their
 * effects can be checked at once; the helpers for the display list read the last paint as it is
 * and need a repaint first if the state was changed directly.
 */
#pragma once
// The main window on the headless backend with its controls, the log open, every setting,
// request and hook at its start value, and helpers to read the display list and the log.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "app/application.h"
#include "app/option_controls.h"
#include "app/requests.h"
#include "app/session_hooks.h"
#include "app/window_paint.h"
#include "app_fixture.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/parameters.h"
#include "core/window_state.h"
#include "platform/ui/headless_ui.h"

namespace qdx::test {

// Works from written-out lists: a setting added to gf_settings() has to be added here as well, or
// its value carries over from one test to the next.
inline void resetSettingsForTest() {
    auto& s = gf_settings();
    for (BoolControlParameter* p :
         {&s.SIM_TIME, &s.KEEP_SIM_TIME_PAR, &s.RT_PARKTRAFFIC_ONLY, &s.COLLISION_USER_AIR, &s.COLLISION_USER_GND,
          &s.COLLISION_LIVE_PARKED_GND, &s.SUPPRESS_STUB, &s.LOG, &s.ALWAYS_ON_TOP, &s.SCAN_LIVERIES,
          &s.LIG_PRIORITIZE, &s.AIRBORNE_ONLY, &s.SCAN_AIRPORTS, &s.LIGHT_AIRCRAFT, &s.HELICOPTERS,
          &s.HIGH_PERF_AIRCRAFT, &s.NAV_LIGHTS_WHILE_PARKED, &s.AUTO_RANGE, &s.LEARN_SOFT, &s.STRAIGHT_PBS_ONLY,
          &s.PARK_SOFT, &s.WEEK, &s.INITIAL_LOAD_ONLY, &s.GUID_CHANGES})
        p->setValue(p->defaultValue);
    // The casts give the braced list a single element type, which the loop needs; MAX_FIT goes
    // without one because it is a plain IntParameter.
    for (IntParameter* p : {static_cast<IntParameter*>(&s.MATCHING_DEPTH), static_cast<IntParameter*>(&s.RANGE),
                            static_cast<IntParameter*>(&s.AR_ABOVE_HEIGHT), static_cast<IntParameter*>(&s.MAX_PARK_SEL),
                            static_cast<IntParameter*>(&s.MAX_LIVE_SEL), static_cast<IntParameter*>(&s.AIRP_RANGE),
                            static_cast<IntParameter*>(&s.AIRP_HEIGHT), static_cast<IntParameter*>(&s.TIME_SHIFT_DAYS),
                            static_cast<IntParameter*>(&s.TIME_SHIFT_HOURS),
                            static_cast<IntParameter*>(&s.TIME_SHIFT_MINS),
                            static_cast<IntParameter*>(&s.parking_percentage), &s.MAX_FIT})
        p->setValue(p->defaultValue);
    s.MAX_FIT_FL.setValue(s.MAX_FIT_FL.defaultValue);
    for (StringParameter* p : {static_cast<StringParameter*>(&s.DESTINATION), static_cast<StringParameter*>(&s.BLOCK_CALLSIGN),
                               static_cast<StringParameter*>(&s.ALL_INSTALL_PATH),
                               static_cast<StringParameter*>(&s.CALLSIGN_2_OBJECTID), &s.SIM_INSTALL_PATH})
        p->setValue(p->defaultValue);
    // Resetting the selected value leaves the list's entries alone, so they are cut back to the
    // one empty entry here.
    s.CALLSIGN_2_OBJECTID.list->assign({std::string()});
}

inline void resetRequestsForTest() {
    for (auto* f : {&flushStaticRequest, &csOidRequest, &rereadRequest, &blockRequest, &parkUpdateRequest, &nowRequest,
                    &trimLiveRequest, &resetLiveryTablesRequest, &resetBlockListRequest, &autoRangeRequest,
                    &applySimTimeRequest, &rtParkTrafficOnlySwitched, &parkDisabled, &parkAirportOpen})
        f->store(false);
    // The one flag that starts raised; a test that needs it lowered does so after SetUp.
    waitingForSim.store(true);
    // These two requests carry a value, so "nothing requested" is a constant of its own and not
    // false.
    navLightsRequest.store(noNavLightsRequest);
    timeShiftRequest.store(noTimeShiftRequest);
    manualRange.store(40);
    liveMaxOutsidePark.store(500);
    parkCountdownMinutes.store(20);
    gf_serveParkAirportTouch();  // drops a pending touch: no hook is installed
    gf_forgetParkControlStatesForTests();
    // Also drops hooks that captured a test object or its local variables, which must not be
    // called once the test is gone.
    gf_sessionHooks() = SessionHooks{};
}

class FaceFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        resetSettingsForTest();
        resetRequestsForTest();
        std::filesystem::create_directories(dataFolder());
        gf_openLog();
        // A failure here ends this function and skips the test body, but a derived SetUp still
        // runs the rest of its own lines.
        ASSERT_TRUE(ui.createWindow("VLMR_P3D", 400, 20, *window));
        ASSERT_TRUE(ui.show());
    }
    void TearDown() override {
        // The window goes first, while the UI, the settings and the base fixture it was built on
        // still exist.
        window.reset();
        resetRequestsForTest();
        resetSettingsForTest();
        AppFixture::TearDown();
    }

    // --- the window ---
    void repaint() {
        // Marks the options band only; a change shown in another band needs its own invalidate.
        gf_windowState().invalidate(bands::options);
        ui.pump();
    }
    // A control the backend does not know counts as disabled, so a false result does not prove
    // that the control exists.
    bool enabled(ControlId id) { return ui.isEnabled(id).value_or(false); }
    bool enabled(const OptionControl& c) { return enabled(c.controlId); }
    std::string selectedText(const OptionControl& c) {
        const int i = ui.comboSelection(c.controlId);
        // The marker texts keep "nothing selected" and "not readable" apart from an item whose
        // text is empty.
        return i < 0 ? std::string("<none>") : ui.comboItemText(c.controlId, i).value_or("<unreadable>");
    }
    // Picks the list item with that text as the user does, and handles the command.
    void pick(const OptionControl& c, const std::string& text) {
        // Takes the first item with exactly this text. A failure leaves only this helper, and the
        // calling test goes on.
        const int n = ui.comboCount(c.controlId);
        for (int i = 0; i < n; ++i) {
            if (ui.comboItemText(c.controlId, i) == text) {
                ASSERT_TRUE(ui.userSelect(c.controlId, i)) << text;
                ui.pump();
                return;
            }
        }
        FAIL() << "no item " << text << " in list " << c.controlId;
    }
    void click(const OptionControl& c) {
        ASSERT_TRUE(ui.click(c.controlId)) << c.controlId;
        ui.pump();
    }
    void typeAndEnter(const OptionControl& c, const std::string& text) {
        ASSERT_TRUE(ui.typeAndEnter(c.controlId, text)) << c.controlId;
        ui.pump();
    }
    std::string boxText(const OptionControl& c) { return ui.getText(c.controlId).value_or("<unreadable>"); }

    // --- the display list ---
    std::optional<DisplayItem> textItem(const std::string& text) {
        // Returns a copy of the first exact match, which stays usable after the next paint.
        for (const auto& d : ui.lastPaint()) {
            if (d.kind == DisplayItem::Kind::Text && d.text == text) return d;
        }
        return std::nullopt;
    }
    std::optional<Rgb> textColour(const std::string& text) {
        const auto d = textItem(text);
        return d ? std::optional<Rgb>(d->colour) : std::nullopt;
    }
    std::vector<DisplayItem> textsIn(const Rect& band) {
        std::vector<DisplayItem> out;
        for (const auto& d : ui.lastPaint()) {
            // Goes by the item's position: text that starts outside the band and runs into it is
            // left out.
            if (d.kind == DisplayItem::Kind::Text && band.contains(d.at)) out.push_back(d);
        }
        return out;
    }

    // --- the message line, the log and parameters.xml ---

    HeadlessUi ui;
    // Declared after `ui`, which it refers to, so it is built later and destroyed earlier. The
    // optional lets TearDown end it before the fixture itself goes.
    std::optional<MainWindow> window{std::in_place, ui};
};

}  // namespace qdx::test
