/*
 * Draws the title, status, options and counts texts of the main window over bands that must
 * already be filled, because only the two lamps paint their own background. Flags and counters are
 * read from the window state one by one, while the strings are copied together under messageMutex
 * before they are drawn. Small helpers turn a state into a colour, and the texts reach the painter
 * through gf_textOut. Each paint works everything out afresh from the state, the settings and the
 * session hooks.
 */
#include "app/window_bands.h"

#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/option_controls.h"
#include "app/requests.h"
#include "app/session_hooks.h"
#include "app/window_paint.h"
#include "core/text.h"
#include "core/version.h"
#include "core/window_state.h"

namespace qdx {
namespace {

// The status texts of one paint, copied under messageMutex so that no drawing holds it.
struct StatusTexts {
    // The order of the fields matters: lf_statusTexts fills them by position, and as all are
    // strings, a swap would compile and show the wrong text.
    std::string simulator;
    std::string userStand;
    std::string userTitle;
    std::string licence;
    std::string parkAirportName;
    std::string publisher;
    std::string qualityFactors;
};

// Copies the strings under one lock, so they belong to the same moment. The result is built before
// the lock is released.
StatusTexts lf_statusTexts() {
    auto& s = gf_windowState();
    std::lock_guard lock(s.messageMutex);
    return {s.simulatorText, s.userStand, s.userAircraftTitle, s.rtLicenceLine,
            s.parkAirportName, s.standFilePublisher, s.qualityFactorText};
}

// Anything but Receiving gives yellow, Hidden included, so callers test for Hidden first.
Rgb lf_lampText(LampState lamp) { return lamp == LampState::Receiving ? palette::green : palette::yellow; }

// Connected without data counts as flowing, so the qnh and the live count stay on screen in that
// state.
bool lf_flowing(LampState lamp) { return lamp == LampState::Receiving || lamp == LampState::ConnectedNoData; }

// A label whose control may be disabled: black while enabled, grey otherwise. Without a
// window (or before its controls exist) it counts as enabled.
bool lf_enabled(const OptionControl& c) {
    // Read once, so that the null test and the call use the same pointer.
    UiPort* w = gf_mainWindow();
    if (!w) return true;
    return w->isEnabled(c.controlId).value_or(true);
}

// Yellow marks a setting worth noticing. Where off is the notable state, as with GUID_CHANGES, the
// caller passes the negated value.
Rgb lf_yellowWhile(bool on) { return on ? palette::yellow : palette::black; }
Rgb lf_greyUnless(bool on) { return on ? palette::black : palette::grey; }

}  // namespace

// The parameter is built on the first call and lives until the program ends. Each call returns the
// same object, so a value set through the reference is what later paints show.
StringParameter& gf_tbloMailAddress() {
    static StringParameter address("TBLO_MAIL_ADDRESS", "airports@vlmr-p3d.example");
    return address;
}

void gf_textOutEnabled(Painter& painter, int x, int y, std::string_view text, bool enabled) {
    gf_textOut(painter, x, y, text, enabled ? palette::black : palette::grey);
}

void gf_paintTitleBand(Painter& painter) {
    constexpr int y = 7;
    gf_textOut(painter, 3, y, fmt::format("Version {}", programVersion.text()), palette::green);
    gf_textOut(painter, 390, y, appName, palette::green);
    gf_textOut(painter, 632, y, creditLine, palette::green);
}

// The simulator half ends at x = 425 and the RealTraffic half begins there; both use the text rows
// 35, 63 and 91. The simulator colour is taken once, so that lamp and texts agree within one paint
// even if the state changes meanwhile.
void lf_paintStatusBand(Painter& painter) {
    auto& s = gf_windowState();
    const Rgb simColour = s.simLampColour();
    const auto texts = lf_statusTexts();

    painter.fillRect(bands::simLamp, simColour);
    gf_textOut(painter, 398, 63, "Sim", palette::green);
    if (s.simConnected.load()) {
        std::string line = texts.simulator;
        // The stand is only appended when known: with stand "A12" the line ends in ", user stand
        // A12".
        if (!texts.userStand.empty()) line += ", user stand " + texts.userStand;
        gf_textOut(painter, 5, 35, line, simColour);
        // The title turns yellow while the user's model is not known, even though the simulator is
        // connected.
        gf_textOut(painter, 5, 63, texts.userTitle, s.userModelKnown.load() ? simColour : palette::yellow);
    }

    // Each count is loaded once, so the test and the text use the same value. Without a positive
    // count the text ends in "..."; that is red for the liveries but only yellow for the two
    // counts after them.
    const auto liveries = s.liveryCount.load();
    if (liveries > 0) {
        gf_textOut(painter, 5, 91, fmt::format("# liveries: {}", liveries), palette::green);
    } else {
        gf_textOut(painter, 5, 91, "# liveries: ...", palette::red);
    }
    const auto simaddon = s.simaddonCount.load();
    if (simaddon > 0) {
        gf_textOut(painter, 141, 91, fmt::format("# {}: {}", "simaddon", simaddon), palette::green);
    } else {
        gf_textOut(painter, 141, 91, std::string("# ") + "simaddon" + ": ...", palette::yellow);
    }
    const auto thirdparty = s.thirdpartyCount.load();
    if (thirdparty > 0) {
        gf_textOut(painter, 278, 91, fmt::format("# thirdp: {}", thirdparty), palette::green);
    } else {
        gf_textOut(painter, 278, 91, "# thirdp: ...", palette::yellow);
    }

    painter.fillRect(bands::rtLamp, s.rtLampColour());
    gf_textOut(painter, 430, 63, "RT", palette::green);
    // The RT lamp is painted in either case; the licence and the two data lamps appear only after
    // authentication.
    if (s.authenticated.load()) {
        gf_textOut(painter, 458, 35, texts.licence, palette::green);
        const auto weather = s.weatherLamp.load();
        if (weather != LampState::Hidden) gf_textOut(painter, 458, 63, "Weather", lf_lampText(weather));
        const auto traffic = s.trafficLamp.load();
        if (traffic != LampState::Hidden) gf_textOut(painter, 458, 91, "Traffic", lf_lampText(traffic));
    }
    painter.line({425, 29}, {425, 112}, palette::black);
}

// A qnh below 1 is not drawn. The width of 4 keeps the digits aligned: 998 gets a leading blank
// and so ends where 1013 does.
void lf_paintQnh(Painter& painter) {
    auto& s = gf_windowState();
    const auto qnh = s.qnh.load();
    if (s.authenticated.load() && lf_flowing(s.weatherLamp.load()) && qnh >= 1)
        gf_textOut(painter, 642, 63, fmt::format("qnh: {:4}", qnh), palette::green);
}

// Unlike the qnh, a count of 0 is drawn, padded to three places.
void lf_paintLiveCount(Painter& painter) {
    auto& s = gf_windowState();
    if (s.authenticated.load() && lf_flowing(s.trafficLamp.load()))
        gf_textOut(painter, 642, 91, fmt::format("live: {:3}", s.liveCount.load()), palette::green);
}

// Builds the whole table for each paint, because colours and plural endings follow the current
// settings. The y of a label is the row of its control, so it moves with the control; the x is
// fixed here and must be kept in step by hand.
void lf_paintOptionLabels(Painter& painter) {
    auto& s = gf_settings();
    auto& w = gf_windowState();
    struct Label {
        std::string text;
        int x;
        std::int32_t y;
        Rgb colour;
    };
    // One colour for the whole time shift group, so its labels turn grey together.
    const Rgb timeShift = lf_greyUnless(w.timeShiftEnabled.load());
    const Rgb autoRange = lf_greyUnless(s.AUTO_RANGE.value());
    // Parking labels that have no effect on parked traffic alone turn grey; the counts band leaves
    // out its qf and max park texts under the same setting.
    const Rgb ptOnly = s.RT_PARKTRAFFIC_ONLY.value() ? palette::grey : palette::black;
    // With both maxima 0, both labels are red. With only one at 0, that label is yellow and the
    // other stays black.
    const bool noPark = s.MAX_PARK_SEL.value() == 0;
    const bool noLive = s.MAX_LIVE_SEL.value() == 0;
    const Rgb maxPark = noPark && noLive ? palette::red : lf_yellowWhile(noPark);
    const Rgb maxLive = noPark && noLive ? palette::red : lf_yellowWhile(noLive);
    const Rgb black = palette::black;

    const std::vector<Label> labels{
        {"Time shift:", 652, s.TIME_SHIFT_DAYS.row, timeShift},
        {"Keep", 672, s.KEEP_SIM_TIME_PAR.row, timeShift},
        {"Sim Time", 672, s.TIME_SHIFT_HOURS.row, timeShift},
        {"Log", 672, s.LOG.row, black},
        {"Stay on top", 768, s.ALWAYS_ON_TOP.row, lf_yellowWhile(s.ALWAYS_ON_TOP.value())},
        {"Learn Soft", 768, s.LEARN_SOFT.row, black},
        {"Nav lights", 672, s.NAV_LIGHTS_WHILE_PARKED.row, black},
        {"GUID changes", 768, s.GUID_CHANGES.row, lf_yellowWhile(!s.GUID_CHANGES.value())},
        {"day" + gf_plural(s.TIME_SHIFT_DAYS.value()), 798, s.TIME_SHIFT_DAYS.row, timeShift},
        {"hour" + gf_plural(s.TIME_SHIFT_HOURS.value()), 798, s.TIME_SHIFT_HOURS.row, timeShift},
        {"minute" + gf_plural(s.TIME_SHIFT_MINS.value()), 798, s.TIME_SHIFT_MINS.row, timeShift},
        {"Install path:", 5, s.ALL_INSTALL_PATH.row, black},
        {"Scan for liveries", 25, s.SCAN_LIVERIES.row, lf_yellowWhile(s.SCAN_LIVERIES.value())},
        {"Prioritize", 470, s.LIG_PRIORITIZE.row, black},
        {"Stub", 556, s.SUPPRESS_STUB.row, black},
        {"Scan for addon airports", 25, s.SCAN_AIRPORTS.row, lf_yellowWhile(s.SCAN_AIRPORTS.value())},
        {"Max aircraft matching depth", 5, s.MATCHING_DEPTH.row, black},
        {"Optional:", 258, s.LIGHT_AIRCRAFT.row, black},
        {"Light aircraft", 343, s.LIGHT_AIRCRAFT.row, lf_greyUnless(lf_enabled(s.LIGHT_AIRCRAFT))},
        {"Helicopters", 450, s.HELICOPTERS.row, lf_greyUnless(lf_enabled(s.HELICOPTERS))},
        {"FighterJets", 556, s.HIGH_PERF_AIRCRAFT.row, lf_greyUnless(lf_enabled(s.HIGH_PERF_AIRCRAFT))},
        {"Traffic injection", 5, s.RANGE.row, black},
        {"Radius:", 163, s.RANGE.row, black},
        {"nm, or", 270, s.RANGE.row, black},
        {"Auto range", 343, s.AUTO_RANGE.row, black},
        {"Ah:", 430, s.AR_ABOVE_HEIGHT.row, autoRange},
        {"ft", 536, s.AR_ABOVE_HEIGHT.row, autoRange},
        {"AirOnly", 592, s.AIRBORNE_ONLY.row, lf_yellowWhile(s.AIRBORNE_ONLY.value())},
        {"Block callsign:", 5, s.BLOCK_CALLSIGN.row, black},
        {"Collision avoidance", 5, s.COLLISION_USER_GND.row, black},
        {"User ground", 237, s.COLLISION_USER_GND.row, black},
        {"User air", 343, s.COLLISION_USER_AIR.row, black},
        {"Live X parked", 450, s.COLLISION_LIVE_PARKED_GND.row, black},
        {"Airport parking", 5, s.MAX_PARK_SEL.row, lf_yellowWhile(parkDisabled.load())},
        {"Max park (static+live):", 171, s.MAX_PARK_SEL.row, maxPark},
        {"Max live (park incl):", 401, s.MAX_LIVE_SEL.row, maxLive},
        {"Straight push backs only", 672, s.STRAIGHT_PBS_ONLY.row, lf_greyUnless(s.STRAIGHT_PBS_ONLY.value())},
        {"Destination:", 137, s.DESTINATION.row, black},
        {"Range:", 303, s.AIRP_RANGE.row, black},
        {"nm", 403, s.AIRP_RANGE.row, black},
        {"Height above gnd:", 440, s.AIRP_HEIGHT.row, black},
        {"ft", 646, s.AIRP_HEIGHT.row, black},
        {"ILO", 25, s.INITIAL_LOAD_ONLY.row, lf_yellowWhile(s.INITIAL_LOAD_ONLY.value())},
        {"Week", 91, s.WEEK.row, ptOnly},
        {"Soft", 171, s.PARK_SOFT.row, ptOnly},
        {"Target: ", 264, s.parking_percentage.row, ptOnly},
        {"%", 378, s.parking_percentage.row, ptOnly},
        {"Max fit:", 506, s.MAX_FIT_FL.row, ptOnly},
        {"hrs", 632, s.MAX_FIT_FL.row, black},
        {"PT only", 687, s.RT_PARKTRAFFIC_ONLY.row, black},
    };
    for (const auto& l : labels) gf_textOut(painter, l.x, l.y, l.text, l.colour);

    // The hook may be unset; then, as with a count of 0, no mail request is drawn.
    const auto& collected = gf_sessionHooks().collectedAirportCount;
    if (collected && collected() > 0)
        gf_textOut(painter, 323, s.SCAN_AIRPORTS.row,
                   fmt::format("Mail 'tblo.zip' to {}", gf_tbloMailAddress().value()), palette::red);

    if (parkAirportOpen.load() && !parkDisabled.load()) {
        // Only 1 to 19 minutes are announced: 19 gives "(next in 19 min)", while 0 and 20 give no
        // text. Initial load only is tested first, so its note replaces the countdown whatever the
        // minutes are.
        const auto minutes = w.minutesToParkUpdate.load();
        if (s.INITIAL_LOAD_ONLY.value()) {
            gf_textOutEnabled(painter, 5, s.AIRP_RANGE.row, "(no next ... )", true);
        } else if (minutes >= 1 && minutes <= 19) {
            gf_textOutEnabled(painter, 5, s.AIRP_RANGE.row, fmt::format("(next in {} min)", minutes), true);
        }
    }
}

// Draws as much as is known: nothing without a hook or an airport code, only the label in yellow
// while the stand file is not loaded, and both rows once it is.
void lf_paintCountsBand(Painter& painter) {
    const auto& view = gf_sessionHooks().parkAirportView;
    if (!view) return;
    // Fetched once, so that both rows describe the same airport.
    const ParkAirportView park = view();
    if (park.code.empty()) return;
    auto& s = gf_settings();
    auto& w = gf_windowState();
    const int row1 = w.countsRowY;
    const int row2 = row1 + 28;
    const bool loaded = w.standFileLoaded.load();
    gf_textOut(painter, 5, row1, park.label, loaded ? palette::green : palette::yellow);
    if (!loaded) return;

    // Copied only after the early returns, so an empty band never takes messageMutex.
    const auto texts = lf_statusTexts();
    const bool pt = s.RT_PARKTRAFFIC_ONLY.value();
    gf_textOut(painter, 85, row1,
               fmt::format(" {}, {}{}, wk={}", texts.parkAirportName, texts.publisher,
                           w.handmadeStandFile.load() ? " (h)" : "", park.trafficWeek),
               palette::green);
    // Both searches on give "*WS*", soft alone "*S*", week alone "*W*", and neither draws nothing.
    const bool soft = w.softSearch.load();
    const bool week = w.weekSearch.load();
    if (soft || week) gf_textOut(painter, 370, row1, soft && week ? "*WS*" : (soft ? "*S*" : "*W*"), palette::green);
    if (!pt) gf_textOut(painter, 430, row1, fmt::format("qf: {}", texts.qualityFactors), palette::green);
    // Red tells that the reserved stand has not been found.
    if (!park.reservedStand.empty())
        gf_textOut(painter, 571, row1, fmt::format("reserved stand: {}", park.reservedStand),
                   w.reservedStandFound.load() ? palette::green : palette::red);
    gf_textOut(painter, 748, row1, fmt::format("# updates: {:4}", w.standUpdates.load()), palette::green);

    gf_textOut(painter, 5, row2, fmt::format("# stands: {:3}", w.standCount.load()), palette::green);
    gf_textOut(painter, 111, row2, fmt::format("parked live: {:3}", w.parkedLiveCount.load()), palette::green);
    // An average is drawn only above 0, so a missing one does not appear as a number.
    const float liveHours = w.avgLiveParkedHours.load();
    if (liveHours > 0.0F)
        gf_textOut(painter, 249, row2, fmt::format("average fit: {}", gf_formatNumber(liveHours)), palette::green);
    // The static count, the waiting ones and their average need a positive maximum. The average is
    // also left out during a week search.
    const auto maxStatic = w.maxStaticCount.load();
    if (maxStatic > 0) {
        gf_textOut(painter, 430, row2, fmt::format("static: {:3}", w.staticCount.load()), palette::green);
        const auto waiting = w.waitingStatics.load();
        if (waiting != 0) gf_textOut(painter, 500, row2, fmt::format(" ({})", waiting), palette::yellow);
        const float staticHours = w.avgStaticParkedHours.load();
        if (!week && staticHours > 0.0F)
            gf_textOut(painter, 571, row2, fmt::format("average fit: {}", gf_formatNumber(staticHours)),
                       palette::green);
    }
    // A maximum of 40 with 80 percent reads "max park:  40 (=80 %)"; a maximum of 0 reads "no max
    // park live".
    if (!pt) {
        const std::string text = maxStatic != 0
                                     ? fmt::format("max park: {:3} (={} %)", maxStatic, w.maxParkPercent.load())
                                     : std::string("no max park live");
        gf_textOut(painter, 708, row2, text, palette::green);
    }
}

}  // namespace qdx
