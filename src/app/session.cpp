/*
 * Runs one session on the worker thread, from reading the settings to the message that tells the
 * window to start again or to quit. lf_mainThread does the start-up and the scans, then
 * lf_runSession connects, logs in and loops over lf_tick about every 10 ms. A tick steps the
 * engine, and when the simulator's one-second report has come it also does the work of the second,
 * whose counter gives the slower rhythms by remainder. A failure or a request to end is turned
 * into a stop with an exit reason, which the waits poll. lf_closingDown then runs in each case,
 * chooses by that reason between restart and quit, and clears the shared state before a restart.
 */
#include "app/session.h"

#include "engine/park_airport.h"
#include "engine/park_seams.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <gsl/narrow>

#include "airports/airport_scan.h"
#include "app/application.h"
#include "app/edit_commands.h"
#include "app/option_controls.h"
#include "app/requests.h"
#include "app/session_hooks.h"
#include "app/session_seams.h"
#include "app/shell_helpers.h"
#include "app/time_shift.h"
#include "app/window_paint.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/folders.h"
#include "core/geodesy.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/p3d_install.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/stop.h"
#include "core/text.h"
#include "core/throttle.h"
#include "core/timeutil.h"
#include "core/version.h"
#include "core/version_update.h"
#include "core/week_time.h"
#include "core/window_state.h"
#include "engine/engine_queues.h"
#include "engine/engine_state.h"
#include "engine/ghosts.h"
#include "engine/intake.h"
#include "engine/stand_choice.h"
#include "engine/reader_link.h"
#include "livery/livery_scan.h"
#include "livery/livery_tables.h"
#include "realtraffic/engine_link.h"
#include "realtraffic/licence.h"
#include "realtraffic/rt_readers.h"
#include "realtraffic/rt_user_position.h"
#include "refdata/airport_table.h"
#include "refdata/dbase.h"
#include "refdata/update_check.h"
#include "simlink/flight_plans.h"
#include "simlink/sim_commands.h"
#include "simlink/sim_events.h"
#include "simlink/sim_link.h"
#include "simlink/user_aircraft.h"

namespace qdx {

// Advanced by lf_everySecond only, so it stands still while the flight is not running.
std::int32_t sessionSeconds = 0;
// Set on the first tick of a pause, so that the work of entering it is done once; lf_everySecond
// clears it when the flight resumes.
bool flightNotRunningSeen = false;
// True between the two 15-second steps of a parking update, while the traffic reader collects what
// it sees.
bool parkUpdatePhase = false;
// Counts ticks, not seconds: 100 ticks of 10 ms are about one second of a pause.
std::int32_t housekeepingCountdown = 100;
std::int64_t lastSimEpochSeconds = 0;
// Set by lf_closingDown and read by the next lf_startUp, which then skips the update check.
std::atomic<bool> restartPending{false};

namespace {

using namespace std::chrono_literals;

bool lf_dbaseLoaded = false;  // the registration database is read once per process

// A position of 0/0 counts as not yet received. One coordinate away from zero is enough, so an
// aircraft on the equator is still known.
bool lf_positionKnown(const UserPosition& p) { return std::abs(p.latitude) > 0.0001 || std::abs(p.longitude) > 0.0001; }

// The session's copy of the user aircraft, shared with the readers.
void lf_takeUserPosition() {
    userPosition = gf_requestUserPosition();
    gf_publishRtUserPosition({userPosition.position(), userPosition.altitude});
}

void lf_takeWeekTime() { currentWeekTime.store(gf_weekdayAndSlot().packed()); }

// Sleeps `total` in steps of at most 100 ms; false when a stop flag ended it early.
bool lf_stopAwareSleep(std::chrono::milliseconds total) {
    auto& clock = gf_clock();
    const auto end = clock.steadyNow() + total;
    while (!gf_stopping()) {
        const auto now = clock.steadyNow();
        if (now >= end) return true;
        // The last step is cut to what is left: 250 ms become 100, 100 and 50.
        clock.sleepFor(std::min<std::chrono::steady_clock::duration>(100ms, end - now));
    }
    return false;
}

void lf_invalidate(const Rect& band) { gf_windowState().invalidate(band); }

void lf_setEngineActive(bool on) {
    // engineActive changes only under trafficMutex here, so code holding that lock does not see it
    // switch halfway through its work.
    std::lock_guard lock(trafficMutex);
    engineActive = on;
}

void lf_post(std::uint32_t message) {
    if (UiPort* ui = gf_mainWindow(); ui && ui->windowExists()) ui->postMessage(message);
}

// The time shift is reached through the hooks, so that tests can record the calls.
void lf_callSetTimeShift(std::int32_t minutes, bool quiet) {
    if (const auto& hook = gf_sessionHooks().setTimeShift) hook(minutes, quiet);
}

void lf_enableTimeShiftControls(bool on) {
    auto& s = gf_settings();
    for (const OptionControl* c : {static_cast<const OptionControl*>(&s.TIME_SHIFT_DAYS),
                                   static_cast<const OptionControl*>(&s.TIME_SHIFT_HOURS),
                                   static_cast<const OptionControl*>(&s.TIME_SHIFT_MINS),
                                   static_cast<const OptionControl*>(&s.SIM_TIME),
                                   static_cast<const OptionControl*>(&s.KEEP_SIM_TIME_PAR)})
        gf_enableControl(c->controlId, on);
    // Must come after the loop, which has just enabled the three lists that this rule keeps
    // disabled while SIM_TIME is on.
    if (on) {
        gf_applySimTimeListRule();
    } else {
        // The labels are painted grey.
        gf_windowState().writeValue(&MainWindowState::timeShiftEnabled, false, bands::status);
        lf_invalidate(bands::status);
    }
}

void lf_resetTimeShiftValues() {
    auto& s = gf_settings();
    for (IntControlParameter* p : {&s.TIME_SHIFT_DAYS, &s.TIME_SHIFT_HOURS, &s.TIME_SHIFT_MINS}) {
        // The lists keep what they show: the next session's start-up fills them again.
        p->setValue(p->clamp(0));
        lf_writeIntParameter(*p);
    }
}

// The catch rows of the session: every escaped exception becomes an error on the message
// line and an exit reason. A user error forces SYSTEM ERROR with the stop set, so that no
// later request can replace it.
template <class Body>
void lf_guarded(Body&& body) {
    // Handlers are tried from top to bottom. The format and memory errors derive from
    // std::exception, so their handlers must stand above the general one or it would take them.
    try {
        body();
    } catch (const UserErrorException& e) {
        gf_showError(e.what());
        gf_forceStop(ExitReason::SystemError);
    } catch (const fmt::format_error& e) {
        gf_showError(fmt::format("std::format error: {}", e.what()));
        gf_showError(e.what());
        gf_requestStop(ExitReason::SystemError, 0);
    } catch (const std::bad_alloc& e) {
        gf_showError(e.what());
        gf_requestStop(ExitReason::SystemError, 0);
    } catch (const std::exception& e) {
        gf_showError(e.what());
        gf_requestStop(ExitReason::SystemError, 0);
    } catch (...) {
        gf_showError("Unknown exception");
        gf_forceStop(ExitReason::SystemError);
    }
}

}  // namespace

std::int64_t gf_revisitHoldSeconds(std::int64_t secondsSinceLastVisit) {
    // With a limit of 2 s, a gap of 0 holds for 2, a gap of 1 for 1 and a gap of 2 for none. A
    // last visit 500 s in the future gives 502, cut to 2.
    if (secondsSinceLastVisit >= rtRevisitSeconds) return 0;
    // A value in the future would hold for ever; the rule is never to come back within 2 s.
    return std::clamp<std::int64_t>(rtRevisitSeconds - secondsSinceLastVisit, 0, rtRevisitSeconds);
}

// ---------------------------------------------------------------- start-up

void lf_startUp() {
    auto& s = gf_settings();
    // First, because the steps below work from the stored settings.
    lf_readAllParameters();
    lf_invalidate(bands::status);
    gf_flushLog();
    lf_createFolders();
    liveMaxOutsidePark.store(s.MAX_LIVE_SEL.value());
    gf_readRTLicense(gf_appDataPath());
    // A restart skips the check, since the first condition is then false. When the check returns
    // false, start-up ends here with the controls not yet enabled and the tables not read.
    if (!restartPending.load() && !gf_checkForUpdates()) return;

    lf_enableControls();
    gf_fillCombo(s.TIME_SHIFT_DAYS);
    gf_fillCombo(s.TIME_SHIFT_HOURS);
    gf_fillCombo(s.TIME_SHIFT_MINS);
    gf_enableControl(s.KEEP_SIM_TIME_PAR.controlId, true);
    // SIM_TIME wins over a stored shift: the days, hours and minutes are used only while it is
    // off.
    if (s.SIM_TIME.value()) {
        if (const auto& hook = gf_sessionHooks().applySimTime) hook();
        gf_enableControl(s.SIM_TIME.controlId, true);
    } else if (s.TIME_SHIFT_DAYS.value() != 0 || s.TIME_SHIFT_HOURS.value() != 0 || s.TIME_SHIFT_MINS.value() != 0) {
        // The shift is passed in minutes: 1 day, 2 hours and 30 minutes give 1440 + 120 + 30 =
        // 1590.
        lf_callSetTimeShift(s.TIME_SHIFT_DAYS.value() * 1440 + s.TIME_SHIFT_HOURS.value() * 60 +
                                s.TIME_SHIFT_MINS.value(),
                            true);
    }
    lf_enableTimeShiftControls(true);
    lf_takeWeekTime();

    // The flag takes the result of the read, so a read that failed is tried again by the next
    // session.
    if (!lf_dbaseLoaded) lf_dbaseLoaded = gf_readDbase();
    gf_readAirports();

    // Only what the box shows: the install path is stored as SIM_INSTALL_PATH. An entry an
    // earlier build left in parameters.xml goes.
    gf_removeParameter(s.ALL_INSTALL_PATH);
    s.ALL_INSTALL_PATH.setValue(s.SIM_INSTALL_PATH.value());
    gf_enableControl(s.ALL_INSTALL_PATH.controlId, true);
    s.ALL_INSTALL_PATH.setControlText();
    if (s.SIM_INSTALL_PATH.value().empty()) lf_checkP3dInstall();

    lf_invalidate(bands::options);
    // Taken before the run, where gf_autoRange may replace the value of RANGE.
    manualRange.store(s.RANGE.value());
}

void lf_checkStockAirportsPath() {
    const std::filesystem::path path = std::filesystem::path(gf_settings().SIM_INSTALL_PATH.value()) / "Scenery";
    gf_setStockAirportsPath(path);
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    // A missing folder does not set ec; it is only reported and the session goes on. ec means that
    // the question itself could not be answered, and that ends the session through lf_guarded.
    if (ec) throw std::filesystem::filesystem_error("exists", path, ec);
    if (!exists) gf_showInfo(fmt::format("Stock airports path does not exist: {}", path.string()), true);
}

bool lf_waitForSim() {
    // The link must be up before anything is asked of the simulator.
    while (!simRunning.load() || linkBroken.load()) {
        gf_sleepMs(100);
        if (gf_stopping()) break;
    }
    if (gf_stopping()) return false;
    // Asked for before the loop, which waits for the answer in userOnGroundKnown as well as for a
    // position.
    gf_requestUserOnGroundEverySecond();
    while (!(userOnGroundKnown.load() && lf_positionKnown(userPosition))) {
        lf_takeUserPosition();
        // The sleep gives false only on a stop, so leaving the loop this way ends in the return
        // false below.
        if (!lf_stopAwareSleep(500ms)) break;
    }
    if (gf_stopping()) return false;
    gf_requestUserTitleAndModel();
    while (!lf_positionKnown(userPosition)) {
        lf_takeUserPosition();
        if (!lf_stopAwareSleep(200ms)) break;
    }
    return !gf_stopping();
}

void lf_mainThread() {
    // Tells a stop during start-up or the scans from one that comes in the run itself; only the
    // former is handled after the guarded body.
    bool lateStop = false;
    // A return inside this body leaves the body alone: the log flush and lf_closingDown at the end
    // run however it ended.
    lf_guarded([&] {
        std::error_code ec;
        const auto status = std::filesystem::status("docs", ec);
        // A missing folder is let through here, so that the check below can report it as a wrong
        // start folder instead of a file system error.
        if (ec && ec != std::errc::no_such_file_or_directory)
            throw std::filesystem::filesystem_error("status", std::filesystem::path("docs"), ec);
        if (!std::filesystem::is_directory(status))
            throw UserErrorException(41, fmt::format("{} must be run from the {} folder!", appName, appName));

        lf_startUp();
        gf_flushLog();
        // Measured before the scans, so the hold further down is worked out from the gap at
        // start-up.
        const std::int64_t sinceVisit = gf_systemSeconds() - gf_settings().LAST_EPOCH_TIME.value();
        lf_checkStockAirportsPath();
        taskLimit.store(gf_hardwareThreadCount());
        activeTaskCount.exchange(0);

        auto& s = gf_settings();
        const auto catalogue = gf_liveriesScannedPath();
        const bool catalogueExists = std::filesystem::exists(catalogue, ec);
        if (ec) throw std::filesystem::filesystem_error("exists", catalogue, ec);
        // Without the catalogue there is nothing to take the liveries from, so the scan is
        // switched on as if the user had ticked it: value, stored setting and check mark.
        if (!catalogueExists && !s.SCAN_LIVERIES.value()) {
            gf_showInfo(fmt::format("File {} is gone, rescan liveries", catalogue.string()), true);
            s.SCAN_LIVERIES.setValue(true);
            gf_saveBoolParameter(s.SCAN_LIVERIES);
            s.SCAN_LIVERIES.setCheckMark();
            lf_invalidate(bands::options);
        }
        gf_sessionSeams().scanLiveries();
        // A scan can take long and the user may have ended it. The stop is looked at here so that
        // the airport scan is not begun as well.
        if (gf_stopping()) {
            lateStop = true;
            return;
        }

        auto& w = gf_windowState();
        if (s.SCAN_AIRPORTS.value()) {
            w.simaddonCount.store(0);
            w.thirdpartyCount.store(0);
            lf_invalidate(bands::status);
            gf_sessionSeams().scanAirports();
        }
        if (const auto hold = gf_revisitHoldSeconds(sinceVisit); hold > 0) {
            gf_showInfo(fmt::format("Holding for {} seconds... (RT API cannot be revisited within {} seconds)", hold,
                                    rtRevisitSeconds),
                        true);
            lf_stopAwareSleep(std::chrono::seconds(hold));
        }
        // Counted from the folders whether or not a scan ran, so the figures are right for a
        // session that skipped it.
        w.thirdpartyCount.store(static_cast<std::uint64_t>(
            gf_countFilesInDirectory(std::filesystem::path("airports") / "my_thirdparty")));
        w.simaddonCount.store(
            static_cast<std::uint64_t>(gf_countFilesInDirectory(std::filesystem::path("airports") / "my_ORBX")));
        lf_invalidate(bands::status);
        // Also catches a stop during the hold above, whose result is not looked at.
        if (gf_stopping()) {
            lateStop = true;
            return;
        }

        gf_createFlightPlanFolder();
        (void)gf_sessionSeams().readMyParkAirports();
        gf_enableControl(gf_buttons().Reread.controlId, true);
        if (const auto dest = s.DESTINATION.value(); !dest.empty()) {
            // A stored destination that the airport table does not have is passed over, and the
            // session starts without setting it.
            if (const Airport* a = gf_findRtAirport(dest)) lf_setDestination(dest, a->latLon());
        }
        if (UiPort* ui = gf_mainWindow()) ui->setTopmost(s.ALWAYS_ON_TOP.value());
        lf_runSession();
    });
    // A stop seen before the run ends the program like the close button, unless it asks for
    // a restart: a new setting or a failed link must not quit the program.
    if (lateStop && !gf_isRestartReason(exitReason())) gf_requestUserClose();
    gf_flushLog();
    lf_closingDown();
}

namespace {
std::function<void()> lf_workerEndForTests;  // set while no worker runs
}  // namespace

void gf_setSessionWorkerEndForTests(std::function<void()> atEnd) { lf_workerEndForTests = std::move(atEnd); }

void gf_sessionWorkerBody() {
    lf_mainThread();
    if (lf_workerEndForTests) lf_workerEndForTests();
}

// ---------------------------------------------------------------- the run

void lf_timeShiftAfterLogin() {
    auto& s = gf_settings();
    const bool professional = rtProfessional.load();
    lf_enableTimeShiftControls(professional);
    if (professional) return;
    // The shift applied at start-up came from the settings, before the login. Without a
    // professional licence it is taken back to 0 here, and KEEP_SIM_TIME_PAR is switched off and
    // stored as off.
    lf_callSetTimeShift(0, true);
    if (s.KEEP_SIM_TIME_PAR.value()) {
        s.KEEP_SIM_TIME_PAR.setValue(false);
        gf_saveBoolParameter(s.KEEP_SIM_TIME_PAR);
        s.KEEP_SIM_TIME_PAR.setCheckMark();
    }
    gf_windowState().writeValue(&MainWindowState::timeShiftEnabled, false, bands::status);
    lf_invalidate(bands::status);
}

void lf_waitForTraffic() {
    // Waits at most 150 * 100 ms = 15 s for the first data time. Running out of time is no error,
    // as an empty region looks the same; it is logged and the session goes on.
    for (int i = 0; i < 150 && std::llround(dataTime.load()) == 0; ++i) {
        if (!lf_stopAwareSleep(100ms)) return;
    }
    if (std::llround(dataTime.load()) == 0) gf_log("No traffic in this region?");
}

void lf_runSession() {
    auto& s = gf_settings();
    auto& w = gf_windowState();
    w.writeValue(&MainWindowState::authenticated, false, bands::status);
    w.writeValue(&MainWindowState::simConnected, false, bands::status);

    gf_reserveTrafficContainers();
    gf_reserveLiveryContainers();
    // A static local is initialised once per process, so a restarted session does not install the
    // intake a second time.
    static const bool intakeInstalled = (gf_installTrafficIntake(), true);
    (void)intakeInstalled;
    gf_reserveSimQueues(s.P3D_VERSION.value());
    lf_invalidate(bands::status);
    // Set before the client starts, so that its first events already find the hooks.
    gf_setSimLinkHooks({.nearestStandName = gf_nearestStandName,
                        .reserveUserStand = gf_reserveUserStand,
                        .simNoLongerConnected = gf_simNoLongerConnected});
    gf_startSimClient();

    if (!lf_waitForSim()) return;
    if (s.AUTO_RANGE.value()) {
        gf_autoRange();
        // With AUTO_RANGE on, the range follows the aircraft and the list is not for the user to
        // change.
        gf_enableControl(s.RANGE.controlId, false);
    }
    if (gf_stopping()) return;
    w.writeValue(&MainWindowState::rtNotStarted, false, bands::status);
    if (gf_stopping()) return;

    // The engine stays inactive through the login and the start of the readers; it is switched on
    // just before the tick loop.
    lf_setEngineActive(false);
    gf_updateTrafficBox();
    gf_authenticater();
    if (gf_stopping()) return;  // the login failed and asked for the stop
    w.writeValue(&MainWindowState::weatherLamp, LampState::ConnectedNoData, bands::status);
    w.writeValue(&MainWindowState::trafficLamp, LampState::ConnectedNoData, bands::status);

    lf_timeShiftAfterLogin();

    // Up to 10 * 300 ms = 3 s for the reader to hold its guid. After that the run goes on without
    // it; only a stop leaves the function.
    for (int i = 0; i < 10 && gf_weatherReaderObject().guid.empty(); ++i)
        if (!lf_stopAwareSleep(300ms)) return;
    gf_startWeatherReader();
    // Gives the weather reader about 3 s to deliver a pressure, rereading the destination after
    // each wait. It ends as soon as qnh is no longer 0.
    for (int i = 0; i < 10 && w.qnh.load() == 0; ++i) {
        if (!lf_stopAwareSleep(300ms)) return;
        lf_rereadDestination();
    }
    if (!lf_stopAwareSleep(300ms)) return;
    gf_startTrafficReader(userPosition.position());
    gf_trafficReaderObject().setQueryCentre(userPosition.position());
    lf_waitForTraffic();
    lf_takeWeekTime();

    const auto waitStart = gf_clock().steadyNow();
    while (!gf_trafficReaderObject().receiving.load() && !gf_stopping()) {
        // The break leaves only this wait. The stop just asked for then ends the run at the first
        // lf_tick.
        if (gf_clock().steadyNow() - waitStart > 10s) {
            gf_log("TrafficReader receiving timed out after 10 seconds?");
            gf_requestStop(ExitReason::ReaderError, 15);
            break;
        }
        gf_sleepMs(100);
    }
    gf_sessionSeams().handleParkAirport(true);
    gf_updateRtLamps();

    // Zeroed right before the loop, so that the 15-second and longer steps count from the first
    // tick and not from the login.
    sessionSeconds = 0;
    auto& clock = gf_clock();
    auto deadline = clock.steadyNow() + 10ms;
    lf_takeWeekTime();
    lf_setEngineActive(true);
    gf_fillCombo(s.CALLSIGN_2_OBJECTID);
    gf_enableControl(gf_buttons().CsOid.controlId, true);

    // No timer resolution to raise here: the steady clock sleeps to the millisecond.
    while (lf_tick()) {
        const auto now = clock.steadyNow();
        // A tick that overran leaves the deadline in the past. The following ticks then run
        // without a pause until they have caught up.
        if (deadline - now >= 1ms) {
            while (clock.steadyNow() < deadline) {
                // Rounded up, so that the sleep does not wake short of the deadline: 3.2 ms left
                // become 4 ms.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock.steadyNow());
                clock.sleepFor(std::max(left, std::chrono::milliseconds(1)));
            }
        }
        // The simulator's second sets the beat: the deadline restarts from now, which drops any
        // arrears and lets the next tick serve the report promptly.
        if (oneSecondReport.load()) deadline = clock.steadyNow();
        deadline += 10ms;
    }
}

bool lf_tick() {
    // A pause or a broken link does not end the loop. The ticks go on in their reduced form until
    // the flight resumes or a stop comes.
    if (!simRunning.load() || linkBroken.load()) {
        lf_flightNotRunning();
        return !gf_stopping();
    }
    gf_sessionSeams().engineStep();
    bool expected = true;
    // The exchange clears the report before its work starts, so one that arrives during the work
    // is kept for the next tick. Reports that pile up before a tick count as one second.
    if (oneSecondReport.compare_exchange_strong(expected, false)) {
        lf_everySecond();
        if (gf_stopping()) return false;
        // Read after lf_everySecond has counted up, so the first second is 1 and the first
        // 15-second step comes at 15.
        const std::int32_t n = sessionSeconds;
        if (n % 15 == 0) {
            gf_updateRtLamps();
            gf_trafficReaderObject().setQueryCentre(userPosition.position());
            gf_updateTrafficBox();
            if (!gf_reservedStandName().empty()) gf_sessionSeams().freeReservedStand();
            lf_rereadDestination();
            lf_every15Seconds();
        } else {
            // These steps give way to the 15-second step: at 240, a multiple of both 15 and 16,
            // the park airport is not handled. It is also left alone while a parking update is
            // collecting.
            if (n % 16 == 0 && !parkUpdatePhase) gf_sessionSeams().handleParkAirport(false);
            if (n % 61 == 0) gf_sessionSeams().removeStaticTwin();
        }
    }
    return !gf_stopping();
}

void lf_flightNotRunning() {
    if (!flightNotRunningSeen) {
        lf_setEngineActive(false);
        flightNotRunningSeen = true;
        housekeepingCountdown = 100;
        gf_clearPositionBatches();
        gf_log(fmt::format("{} Flight not running", gf_nowHms()));
    }
    // lf_tick returns before the engine step during a pause, so the simulator's events are handled
    // here.
    gf_sessionSeams().handleSimEvents();
    --housekeepingCountdown;
    // Both this branch and the next are reached when the count comes down from 100 to 0, so each
    // does its work once in 100 ticks.
    if (housekeepingCountdown % 100 == 0) {
        lf_rereadDestination();
        gf_updateTrafficBox();
    }
    if (housekeepingCountdown <= 0) {
        housekeepingCountdown = 100;
        lf_refreshCounts();
        lf_takeWeekTime();
    }
}

void lf_everySecond() {
    auto& s = gf_settings();
    auto& w = gf_windowState();
    if (flightNotRunningSeen) {
        flightNotRunningSeen = false;
        gf_log(fmt::format("{} Flight resumed", gf_nowHms()));
        gf_setSnapshotBuffering(true);
    }
    gf_messageLineSecondStep();
    lf_refreshCounts();
    lf_takeWeekTime();
    if (rtProfessional.load() && s.SIM_TIME.value()) {
        const std::int64_t sim = simUtcEpoch.load();
        // 0: the simulator has not told its clock yet. The real clock, never gf_now, which
        // follows the data time while shifted.
        if (sim != 0 && gf_simClockJumped(sim, lastSimEpochSeconds))
            lf_callSetTimeShift(gf_simTimeOffsetMinutes(gf_systemSeconds(), sim), false);
        // Stored after the comparison, so that the next second is measured against this one.
        lastSimEpochSeconds = sim;
    }
    // Counted before the window's requests are served, because the wait shown for a parking update
    // is worked out from the new second.
    ++sessionSeconds;
    gf_sessionSeams().checkNextAirframe();
    gf_serveWindowRequests(sessionSeconds);
    gf_sessionSeams().avoidUserCollision();
    gf_sessionSeams().checkTaxiCollisions();
    // The number of waiting statics is of interest only while static parking is suspended, so it
    // is not counted otherwise.
    if (parkDisabled.load()) {
        w.writeValue(&MainWindowState::waitingStatics, gf_sessionSeams().waitingStaticCount(), bands::counts);
        lf_invalidate(bands::counts);
    }
    // Log.txt is what users send after a failure: never more than about a second behind.
    gf_flushLog();
}

void lf_every15Seconds() {
    auto& s = gf_settings();
    auto& w = gf_windowState();
    if (parkUpdateRequest.load()) {
        // An update takes two steps, 15 seconds apart: the first starts the collecting and the
        // second moves the aircraft. Announced at 31, it collects from 45 and adjusts at 60.
        if (!parkUpdatePhase) {
            parkUpdatePhase = true;
            gf_disablePark();
            gf_trafficReaderObject().collectSeen.store(true);
        } else {
            parkUpdatePhase = false;
            gf_clearMessageLine();
            // The park airport may have been left since the announcement; the update is then
            // dropped and its request cleared all the same.
            if (!currentParkAirport.code.empty() && !stands.empty()) {
                // The switch is passed on first and cleared afterwards, so that this update alone
                // acts on the change.
                gf_sessionSeams().adjustParking(rtParkTrafficOnlySwitched.load());
                gf_flushLog();
                rtParkTrafficOnlySwitched.store(false);
            } else {
                gf_flushLog();
            }
            parkUpdateRequest.store(false);
        }
    }
    if (sessionSeconds % 30 != 0) return;
    if (s.AUTO_RANGE.value()) gf_autoRange();
    if (sessionSeconds % 60 == 0) {
        // fetch_sub gives the value before the subtraction, so 1 is taken off again: a countdown
        // at 20 stores 19 and shows 19.
        const std::int32_t minutes = parkCountdownMinutes.fetch_sub(1) - 1;
        w.minutesToParkUpdate.store(minutes);
        lf_invalidate(bands::options);
        if (minutes <= 0) {
            // Starts over even when the conditions below forbid an update, so the next attempt
            // comes 20 minutes later and not every minute.
            parkCountdownMinutes.store(20);
            if (parkAirportOpen.load() && !s.INITIAL_LOAD_ONLY.value() && !parkDisabled.load() &&
                !parkUpdateRequest.load())
                lf_announceParkUpdate();
        }
        if (sessionSeconds % 1200 == 0) gf_sessionSeams().logNoMatchList();
        if (sessionSeconds % 86400 == 0) {
            // Back to 0 after 24 hours, and after the 1200-second check, which still needs the
            // full count. 86400 is a multiple of 15, 16, 30, 60 and 1200, so those rhythms carry
            // on unbroken; the one of 61 starts anew.
            sessionSeconds = 0;
            gf_sessionSeams().logLiveryMatchingSummary();
            gf_sessionSeams().clearHexIdLiveryMap();
        }
    }
    gf_flushLog();
}

void lf_announceParkUpdate() { gf_announceParkUpdate(sessionSeconds); }

void gf_autoRange() {
    auto& s = gf_settings();
    // Kept so that the control and the traffic box are renewed only when the range really changes.
    const std::int32_t before = s.RANGE.value();
    std::int32_t range = 40;
    if (userOnGround.load()) {
        range = 10;
    } else if (userPosition.altitude > s.AR_ABOVE_HEIGHT.value()) {
        range = 100;
    } else if (userPosition.altitude > s.AIRP_HEIGHT.value()) {
        range = 40;
    } else {
        // Stays far out when there is no park airport, which leads to the range of 40 below.
        double d = 10000.0;
        if (const auto p = gf_sessionSeams().firstParkAirportPosition()) d = gf_distanceNm(userPosition.position(), *p);
        // The range reaches a little beyond the airport: at 22.4 NM it is 22 + 3 = 25, then handed
        // to gf_snapRange. The ends join up, as 7.1 gives 7 + 3 = 10 and 36.9 gives 37 + 3 = 40.
        if (d <= 7.0) range = 10;
        else if (d < 37.0) range = gf_snapRange(gsl::narrow<std::int32_t>(std::lround(d)) + 3);
        else range = 40;
    }
    gf_setRange(range);
    if (s.RANGE.value() != before) {
        s.RANGE.setControlText();
        gf_updateTrafficBox();
    }
}

void lf_refreshCounts() {
    auto& w = gf_windowState();
    const std::uint64_t parked = gf_sessionSeams().countLiveParked(true);
    w.writeValue(&MainWindowState::liveCount, gf_sessionSeams().countLiveFlying(), bands::status);
    const std::uint64_t statics = gf_sessionSeams().countStaticParked(true);
    // Both figures stand in the same band, so they are compared as a pair and one repaint serves a
    // change of either.
    if (w.staticCount.load() != statics || w.parkedLiveCount.load() != parked) {
        w.staticCount.store(statics);
        w.parkedLiveCount.store(parked);
        lf_invalidate(bands::counts);
    }
}

void gf_simNoLongerConnected() {
    // A stop already under way keeps its own reason; otherwise the link closing during the
    // shutdown would replace it.
    if (stopRequested()) return;
    gf_log(fmt::format("{} Flight Simulator no longer connected, {} will stop ...", gf_nowHms(), appName));
    gf_requestStop(ExitReason::SimWasClosed, 0);
}

// ---------------------------------------------------------------- closing down

void lf_restartCountdown() {
    const int n = restartDelaySeconds();
    // Without a delay the restart follows at once.
    if (n < 1) return;
    gf_log(fmt::format("Restarting after {} seconds\n\n\n\n\n", n));
    for (int k = n; k >= 1; --k) {
        // The second starts before it is shown, so that what the line shows is never behind.
        const auto end = gf_clock().steadyNow() + 1s;
        gf_showInfo(fmt::format("Restarting after {} second{}", k, gf_pluralS(k)));
        // A close of the window abandons the countdown at once.
        while (!userClosed() && gf_clock().steadyNow() < end) gf_clock().sleepFor(100ms);
        if (userClosed()) return;
    }
}

void lf_resetSessionState() {
    gf_resetRtReaders();
    gf_resetSimLinkState();  // joins the old SimClient first
    gf_clearSimEvents();
    gf_resetTraffic();
    gf_windowState().resetSessionState();
    // The stop state is cleared only after the readers are reset and the old SimClient has been
    // joined, so the old session's threads still find the stop set while they end.
    gf_resetStopState();
    oneSecondReport.store(false);
    flightNotRunningSeen = false;
    rtProfessional.store(false);
    parkUpdateRequest.store(false);
    parkUpdatePhase = false;
    blockRequest.store(false);
    userPosition = UserPosition{};
    // The readers have their own copy of the position, so it must be emptied along with
    // userPosition.
    gf_publishRtUserPosition({});
    sessionSeconds = 0;
    housekeepingCountdown = 100;
    gf_setStockAirportsPath({});
    gf_setRange(gf_settings().RANGE.value());
}

void lf_closingDown() {
    // lf_mainThread calls this outside lf_guarded, so it has to catch its own exceptions.
    try {
        auto& s = gf_settings();
        // Read before lf_resetSessionState can clear the stop state it comes from.
        const ExitReason reason = exitReason();
        gf_log(fmt::format("Exiting: {}", gf_exitReasonText(reason)));
        lf_setEngineActive(false);
        gf_stopSimClient();
        // An empty guid means that no login took place, so there are no readers to stop and
        // nothing to log out. The readers stop before the logout, as they work under that login.
        if (!gf_weatherReaderObject().guid.empty()) {
            gf_stopRtReaders();
            deauthenticate(gf_trafficReaderObject());
        }
        // The error stays on the message line until the user closes the window; going on would
        // overwrite it or end the program before it is read.
        if (reason == ExitReason::SystemError) {
            while (!userClosed()) gf_clock().sleepFor(500ms);
            gf_showInfo(fmt::format("User closed {}", appName), true);
        }
        if (!currentParkAirport.code.empty()) gf_sessionSeams().leaveParkAirport();
        gf_sessionSeams().clearHexIdLiveryMap();
        gf_removeFlightPlanFolder();
        gf_setParameter(s.DESTINATION, {});
        gf_setParameter(s.BLOCK_CALLSIGN, {});
        // The greyed boxes show what the settings now hold.
        s.DESTINATION.setControlText();
        s.BLOCK_CALLSIGN.setControlText();
        timeShiftActive.store(false);
        // Three cases. With both settings on, SIM_TIME stays and the shift values go to 0, as the
        // next start-up works them out anew. With only KEEP_SIM_TIME_PAR on, the values stay and
        // are applied again. With it off, SIM_TIME and the values are all cleared.
        if (s.KEEP_SIM_TIME_PAR.value()) {
            if (s.SIM_TIME.value()) lf_resetTimeShiftValues();
        } else {
            s.SIM_TIME.setValue(false);
            gf_saveBoolParameter(s.SIM_TIME);
            lf_resetTimeShiftValues();
        }
        ghostList.clear();
        gf_sessionSeams().logLiveryMatchingSummary();
        gf_sessionSeams().logNoMatchList();

        if (gf_isRestartReason(reason)) {
            restartPending.store(true);
            gf_clearMessageLine();
            gf_showInfo("Prepare for a restart ...", true);
            // A restart for another reason, such as a failed link, need not repeat the scans.
            // After new settings the two switches are left as the user set them.
            if (reason != ExitReason::NewSettings) {
                s.SCAN_LIVERIES.setValue(false);
                gf_saveBoolParameter(s.SCAN_LIVERIES);
                s.SCAN_AIRPORTS.setValue(false);
                gf_saveBoolParameter(s.SCAN_AIRPORTS);
            }
            lf_restartCountdown();
            // Closing the window during the countdown turns the restart into a quit. The state is
            // then not reset, since no session follows.
            if (userClosed()) {
                restartPending.store(false);
            } else {
                lf_resetSessionState();
            }
        } else {
            restartPending.store(false);
            if (reason == ExitReason::NewFlight) {
                gf_showInfo(fmt::format("New flight detected, {} will close, please restart manually ...", appName),
                            true);
                // The close button still ends the program at once.
                const auto end = gf_clock().steadyNow() + 10s;
                while (!userClosed() && gf_clock().steadyNow() < end) gf_clock().sleepFor(100ms);
            }
        }
        // The log is complete on disk before the window may end the process.
        gf_flushLog();
        // Last, because the window may start the next session or end the process as soon as it has
        // the message.
        lf_post(restartPending.load() ? wmAppStartSession : wmAppSaveAndQuit);
    } catch (const std::exception& e) {
        gf_showInfo(fmt::format("{} exception {}", "lf_closingDown", e.what()), true);
        // No message reaches the window now; its close button posts WM_APP+2 once this
        // worker has ended.
        gf_flushLog();
    }
}

}  // namespace qdx
