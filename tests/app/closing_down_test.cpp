// The end of a session: closing down by exit reason (restart or the end of the program, the
// message to the window, what is saved), the restart countdown abandoned by a close, an
// exception inside the closing down, and the session's catch rows that turn an escaped
// exception into the error on the message line and the exit reason.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/application.h"
#include "app/session.h"
#include "app/session_seams.h"
#include "app/window_paint.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/parameter_store.h"
#include "core/timeutil.h"
#include "engine/engine_queues.h"
#include "engine/engine_state.h"
#include "face_fixture.h"
#include "simlink/sim_link.h"

namespace qdx {
namespace {

using namespace std::chrono_literals;

// A window that only records the private messages posted to it.
class RecordingWindow final : public UiHandler {
public:
    void onCreate(UiPort&) override {}
    void onPaint(Painter&) override {}
    void onClose() override {}
    void onCommand(ControlId, ControlEvent) override {}
    // Runs when the headless window handles its queue, so a posted message is not seen here until
    // the queue is pumped.
    void onMessage(std::uint32_t message) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
    }
    // Returns a copy made under the lock. The record is never cleared, so it covers all messages
    // since the window was made.
    std::vector<std::uint32_t> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> messages_;
};

// Runs the closing down against a headless window, a manual clock and seams that only note their
// names. The settings, requests, ghost list and park airport are global, so they are put back
// after each test.
class EndOfSessionFixture : public test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        test::resetSettingsForTest();
        test::resetRequestsForTest();
        std::filesystem::create_directories(dataFolder());
        // The second argument lets waits move the clock by themselves, so a countdown of 15
        // seconds costs no real time. Tests that must stop inside a countdown switch this off.
        clock.emplace(1'700'000'000, true);
        scopedClock.emplace(*clock);
        gf_openLog();
        // The reset comes before the recorders are installed, because it would otherwise remove
        // them.
        gf_resetSessionSeams();
        auto& seams = gf_sessionSeams();
        seams.leaveParkAirport = [this] { record("leaveParkAirport"); };
        seams.clearHexIdLiveryMap = [this] { record("clearHexIdLiveryMap"); };
        seams.logLiveryMatchingSummary = [this] { record("logLiveryMatchingSummary"); };
        seams.logNoMatchList = [this] { record("logNoMatchList"); };
        restartPending = false;
        ASSERT_TRUE(ui.createWindow("VLMR_P3D", 400, 20, window));
        gf_attachMainWindow(&ui);
    }
    void TearDown() override {
        // The window is a member of this fixture, so the global pointer to it is withdrawn before
        // the fixture goes away. The seams capture this fixture too and are reset for the same
        // reason.
        gf_attachMainWindow(nullptr);
        gf_resetSessionSeams();
        restartPending = false;
        currentParkAirport = Airport{};
        ghostList.clear();
        test::resetRequestsForTest();
        test::resetSettingsForTest();
        scopedClock.reset();
        AppFixture::TearDown();
    }

    // Locked because the seams run on the session's thread in the tests that start one, while the
    // test thread reads the list.
    void record(const std::string& call) {
        std::lock_guard lock(callsMutex);
        calls.push_back(call);
    }
    // What the window received once it handled its queue.
    std::vector<std::uint32_t> posted() {
        ui.pump();
        return window.messages();
    }
    // Writes the value to parameters.xml as well as to memory. A later "false" in the file is then
    // a change made by the closing down, not a value that was never stored.
    void saveBool(BoolControlParameter& p, bool on) {
        p.setValue(on);
        gf_saveBoolParameter(p);
    }
    void saveText(StringControlParameter& p, const std::string& text) {
        gf_setParameter(p, text);
        gf_writeParameter(p);
    }

    std::optional<ManualClock> clock;
    // Declared after the clock it refers to, so it is also destroyed before it.
    std::optional<ScopedClock> scopedClock;
    HeadlessUi ui;
    RecordingWindow window;
    std::mutex callsMutex;
    std::vector<std::string> calls;
};

// ---------------------------------------------------------------- by exit reason

struct ReasonCase {
    ExitReason reason;
    // Seconds handed over with the stop. They are counted down only when the reason leads to a
    // restart.
    int delay;
    bool restarts;
    bool scansKept;  // SCAN_LIVERIES and SCAN_AIRPORTS still on in parameters.xml
};

// GoogleTest prints the parameter of a failing row through this operator, so the row shows up by
// its reason.
std::ostream& operator<<(std::ostream& os, const ReasonCase& c) { return os << gf_exitReasonText(c.reason); }

class ClosingDownByReason : public EndOfSessionFixture, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(ClosingDownByReason, RestartsOrEndsAndPutsAwayTheSession) {
    const ReasonCase c = GetParam();
    auto& s = gf_settings();
    saveBool(s.SCAN_LIVERIES, true);
    saveBool(s.SCAN_AIRPORTS, true);
    saveText(s.DESTINATION, "EHAM");
    saveText(s.BLOCK_CALLSIGN, "KLM1234");
    // The ghost list, the session seconds and the QNH get values other than empty or zero, so that
    // clearing them can be seen.
    ghostList.push_back("KLM1");
    sessionSeconds = 77;
    gf_windowState().qnh.store(1013);
    gf_requestStop(c.reason, c.delay);
    // Taken from the installed manual clock, so the elapsed time below is simulated time and not
    // the running time of the test.
    const auto start = gf_clock().steadyNow();

    lf_closingDown();

    const auto elapsed = gf_clock().steadyNow() - start;
    EXPECT_TRUE(logHas(fmt::format("Exiting: {}", gf_exitReasonText(c.reason))));
    // Comparing the whole list also proves that exactly one message was posted, never both a
    // restart and a quit.
    EXPECT_EQ(posted(), std::vector<std::uint32_t>{c.restarts ? wmAppStartSession : wmAppSaveAndQuit});
    EXPECT_EQ(restartPending.load(), c.restarts);
    const char* scans = c.scansKept ? "true" : "false";
    EXPECT_EQ(saved("SCAN_LIVERIES"), scans);
    EXPECT_EQ(saved("SCAN_AIRPORTS"), scans);
    // Destination and blocked callsign are emptied for every reason, unlike the scan settings,
    // which depend on the row.
    EXPECT_EQ(saved("DESTINATION"), "");
    EXPECT_EQ(saved("BLOCK_CALLSIGN"), "");
    EXPECT_TRUE(ghostList.empty());
    {
        std::lock_guard lock(callsMutex);
        EXPECT_EQ(calls, (std::vector<std::string>{"clearHexIdLiveryMap", "logLiveryMatchingSummary", "logNoMatchList"}))
            << "no park airport was set, so none was left";
    }
    if (c.restarts) {
        // Back to the start values for the next session; the countdown ran on the clock.
        EXPECT_EQ(exitReason(), ExitReason::NotYetSet);
        EXPECT_FALSE(stopRequested());
        EXPECT_EQ(sessionSeconds, 0);
        EXPECT_EQ(gf_windowState().qnh.load(), 0);
        // A lower bound, because other waits in the closing down may move the clock further than
        // the countdown itself.
        EXPECT_GE(elapsed, std::chrono::seconds(c.delay));
        EXPECT_TRUE(logHas(fmt::format("Restarting after {} seconds", c.delay)));
    } else {
        EXPECT_EQ(exitReason(), c.reason) << "nothing is reset before the end";
        EXPECT_FALSE(logHas(fmt::format("Restarting after {} seconds", c.delay)));
    }
    if (c.reason == ExitReason::NewFlight) {
        EXPECT_EQ(info(), "New flight detected, VLMR_P3D will close, please restart manually ...");
        EXPECT_GE(elapsed, 10s) << "the message stays for 10 seconds";
    }
}

// The scans are switched off only in the two rows that restart after an error. NewFlight carries a
// delay of 30 and still ends the program, so it is the reason and not the delay that decides on a
// restart.
INSTANTIATE_TEST_SUITE_P(Reasons, ClosingDownByReason,
                         ::testing::Values(ReasonCase{ExitReason::NewSettings, 2, true, true},
                                           ReasonCase{ExitReason::SimconnectError, 9, true, false},
                                           ReasonCase{ExitReason::ReaderError, 15, true, false},
                                           ReasonCase{ExitReason::SimWasClosed, 0, false, true},
                                           ReasonCase{ExitReason::UserClosedSim, 0, false, true},
                                           ReasonCase{ExitReason::NewVersion, 0, false, true},
                                           ReasonCase{ExitReason::NewFlight, 30, false, true}));

// ---------------------------------------------------------------- the time shift

struct TimeShiftCase {
    // Value for KEEP_SIM_TIME_PAR. SIM_TIME stays on only if this is on, and the hours stay only
    // if this is on and SIM_TIME is off: true with false keeps the 5 hours, true with true gives
    // 0.
    bool keep;
    bool simTime;
    bool simTimeAfter;
    int hoursAfter;
};

class ClosingDownTimeShift : public EndOfSessionFixture, public ::testing::WithParamInterface<TimeShiftCase> {};

TEST_P(ClosingDownTimeShift, KeepsOrResetsTheShiftForTheNextSession) {
    const TimeShiftCase c = GetParam();
    auto& s = gf_settings();
    saveBool(s.KEEP_SIM_TIME_PAR, c.keep);
    saveBool(s.SIM_TIME, c.simTime);
    s.TIME_SHIFT_HOURS.setValue(5);
    // The 5 hours go to the file too, so each row checks both the value in memory and the saved
    // one.
    lf_writeIntParameter(s.TIME_SHIFT_HOURS);
    // Active in every row and expected off in every row, even in the one that keeps its hours for
    // the next session.
    timeShiftActive.store(true);
    gf_requestStop(ExitReason::SimWasClosed, 0);

    lf_closingDown();

    EXPECT_FALSE(timeShiftActive.load());
    EXPECT_EQ(s.SIM_TIME.value(), c.simTimeAfter);
    EXPECT_EQ(saved("SIM_TIME"), c.simTimeAfter ? "true" : "false");
    EXPECT_EQ(s.TIME_SHIFT_HOURS.value(), c.hoursAfter);
    EXPECT_EQ(saved("TIME_SHIFT_HOURS"), std::to_string(c.hoursAfter));
}

INSTANTIATE_TEST_SUITE_P(Settings, ClosingDownTimeShift,
                         ::testing::Values(TimeShiftCase{true, false, false, 5},  // the shift stays
                                           TimeShiftCase{true, true, true, 0},
                                           TimeShiftCase{false, true, false, 0},
                                           TimeShiftCase{false, false, false, 0}));

// ---------------------------------------------------------------- waits and failures

TEST_F(EndOfSessionFixture, ASystemErrorKeepsTheWindowUntilTheUserClosesIt) {
    gf_showError("41: VLMR_P3D must be run from the VLMR_P3D folder!");
    gf_forceStop(ExitReason::SystemError);
    std::atomic<bool> done{false};
    // The closing down blocks until the user closes, so it needs its own thread while this one
    // checks the wait and then ends it.
    std::thread worker([&] {
        lf_closingDown();
        done = true;
    });
    // The closing down holds at its wait: nothing is posted and the error stays.
    ASSERT_TRUE(test::waitFor([&] { return logHas("Exiting: SYSTEM ERROR"); }));
    // A real pause, since the log line is written before the wait begins. It gives a message
    // posted too early the time to appear.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(done.load());
    // Counts the queued events without pumping them, so the check does not itself change what the
    // window has received.
    EXPECT_EQ(ui.pendingEvents(), 0U);
    EXPECT_EQ(error(), "41: VLMR_P3D must be run from the VLMR_P3D folder!");

    gf_requestUserClose();
    // After the join the closing down has finished, so the checks below cannot run ahead of its
    // last post.
    worker.join();
    // "User closed VLMR_P3D" is an info: the error keeps the line until the program ends.
    EXPECT_EQ(error(), "41: VLMR_P3D must be run from the VLMR_P3D folder!");
    EXPECT_EQ(exitReason(), ExitReason::SystemError) << "the close does not replace the reason";
    EXPECT_EQ(posted(), std::vector<std::uint32_t>{wmAppSaveAndQuit});
    EXPECT_FALSE(restartPending.load());
}

TEST_F(EndOfSessionFixture, ACloseDuringTheRestartCountdownEndsTheProgramWithoutAReset) {
    // With the clock held still, the countdown moves only when this test advances it, so the close
    // falls at a known second.
    clock->setAutoAdvance(false);
    gf_requestStop(ExitReason::ReaderError, 15);
    std::thread worker([] { lf_closingDown(); });
    // The first text must be on the line before the clock moves. It shows that the countdown has
    // begun, so the first advance is counted from 15.
    ASSERT_TRUE(test::waitFor([&] { return info() == "Restarting after 15 seconds"; })) << info();
    // Three steps, to 14, 13 and 12. Each waits for its text before the next advance, which keeps
    // both threads in step and leaves 12 as the last text shown.
    for (int k = 14; k >= 12; --k) {
        clock->advance(1s);
        ASSERT_TRUE(test::waitFor([&] { return info() == fmt::format("Restarting after {} seconds", k); })) << info();
    }

    gf_requestUserClose();
    worker.join();
    EXPECT_EQ(posted(), std::vector<std::uint32_t>{wmAppSaveAndQuit});
    EXPECT_FALSE(restartPending.load()) << "the restart is abandoned";
    EXPECT_EQ(exitReason(), ExitReason::ReaderError) << "the session state was not reset";
    EXPECT_EQ(info(), "Restarting after 12 seconds");
}

TEST_F(EndOfSessionFixture, ACloseEndsTheNewFlightMessageAtOnce) {
    clock->setAutoAdvance(false);
    gf_requestStop(ExitReason::NewFlight, 30);
    std::thread worker([] { lf_closingDown(); });
    ASSERT_TRUE(test::waitFor([&] { return info().starts_with("New flight detected"); }));
    gf_requestUserClose();
    worker.join();  // the clock never moved: only the close can have ended the wait
    EXPECT_EQ(posted(), std::vector<std::uint32_t>{wmAppSaveAndQuit});
}

TEST_F(EndOfSessionFixture, TheParkAirportIsLeftBeforeTheSummaries) {
    // A code that is not empty marks an airport as set. With the empty one used in the tests by
    // reason, the leaving step is skipped.
    currentParkAirport.code = "EHAM";
    gf_requestStop(ExitReason::UserClosedSim, 0);
    lf_closingDown();
    std::lock_guard lock(callsMutex);
    EXPECT_EQ(calls, (std::vector<std::string>{"leaveParkAirport", "clearHexIdLiveryMap", "logLiveryMatchingSummary",
                                               "logNoMatchList"}));
}

TEST_F(EndOfSessionFixture, AnExceptionInsideTheClosingDownIsShownAndPostsNothing) {
    // Replaces the recorder installed by SetUp. The raise comes after some of the closing steps
    // and before the restart countdown, which the missing log line below confirms.
    gf_sessionSeams().logLiveryMatchingSummary = [] { throw std::runtime_error("summary failed"); };
    gf_requestStop(ExitReason::ReaderError, 15);
    // Called on the test's own thread: an exception that escaped would fail the test, so returning
    // here shows that it was caught inside.
    lf_closingDown();
    EXPECT_EQ(info(), "lf_closingDown exception summary failed");
    EXPECT_TRUE(posted().empty()) << "the window's close button ends the program instead";
    EXPECT_FALSE(logHas("Restarting after 15 seconds"));
}

// ---------------------------------------------------------------- the boxes after a restart

// The main window with its controls: what the greyed boxes show after the closing down.
class ClosingDownBoxes : public test::FaceFixture {
protected:
    void SetUp() override {
        FaceFixture::SetUp();
        // Auto-advance is on, so the 2 seconds before the restart pass without real waiting.
        clock.emplace(1'700'000'000, true);
        scopedClock.emplace(*clock);
        gf_resetSessionSeams();
        restartPending = false;
    }
    void TearDown() override {
        gf_resetSessionSeams();
        restartPending = false;
        scopedClock.reset();
        FaceFixture::TearDown();
    }
    std::optional<ManualClock> clock;
    std::optional<ScopedClock> scopedClock;
};

TEST_F(ClosingDownBoxes, TheDestinationAndCallsignBoxesShowTheEmptiedSettings) {
    // One reason that restarts and one that ends the program, since the boxes must be emptied on
    // both ways out.
    for (const ExitReason reason : {ExitReason::NewSettings, ExitReason::UserClosedSim}) {
        SCOPED_TRACE(std::string(gf_exitReasonText(reason)));
        // Removes a stop left by the previous round, so that each round closes down for its own
        // reason.
        gf_resetStopState();
        auto& s = gf_settings();
        for (auto [p, text] : {std::pair{&s.DESTINATION, "EDDF"}, std::pair{&s.BLOCK_CALLSIGN, "KLM1234"}}) {
            gf_setParameter(*p, text);
            p->setControlText();
            // Proves that the box held text beforehand. Without this check a box that was never
            // filled would pass the test for being empty.
            ASSERT_EQ(boxText(*p), text);
        }
        gf_requestStop(reason, reason == ExitReason::NewSettings ? 2 : 0);

        lf_closingDown();

        EXPECT_EQ(s.DESTINATION.value(), "");
        EXPECT_EQ(saved("DESTINATION"), "");
        EXPECT_EQ(boxText(s.DESTINATION), "");
        EXPECT_EQ(s.BLOCK_CALLSIGN.value(), "");
        EXPECT_EQ(boxText(s.BLOCK_CALLSIGN), "");
    }
}

// ---------------------------------------------------------------- the catch rows

// The session's body from its start: a program folder with "docs", a licence and the
// install path, so that start-up reaches the livery scan, which raises what a row catches.
class SessionBody : public EndOfSessionFixture {
protected:
    void SetUp() override {
        EndOfSessionFixture::SetUp();
        // Start-up takes this folder as the sign that it runs in the program folder. Without it
        // the session stops with error 41 before it reads the settings.
        std::filesystem::create_directories(program / "docs");
        std::filesystem::create_directories(dir / "p3d" / "Scenery");
        test::writeFile(program / "RealTraffic.lic", "{\"License\":\"catch-rows\"}\n");
        // With replace, the file's permissions become exactly read and write for the owner,
        // whatever it was created with.
        std::filesystem::permissions(program / "RealTraffic.lic",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace);
        writeParameters("");
        // The catalogue of an earlier livery scan, for the rows that let start-up load it.
        std::filesystem::create_directories(program / "output");
        test::writeFile(program / "output" / "LiveriesScanned.xml",
                        "<liveries><liv airl=\"KLM\" type=\"B738\" title=\"KLM Boeing 737-800\" /></liveries>\n");
        // Nothing later in the session may run: the raise ends it.
        gf_sessionSeams().scanAirports = [this] { record("scanAirports"); };
    }
    // Rewrites the whole file each time. The extra text goes in as it is before the closing tag,
    // so it must be complete parameter elements.
    void writeParameters(const std::string& more) {
        test::writeFile(dataFolder() / "parameters.xml",
                        "<?xml version=\"1.0\"?>\n<parameters>\n"
                        "  <parameter name=\"PROGRAM_VERSION\" value=\"11.7.0\" />\n"
                        "  <parameter name=\"SIM_INSTALL_PATH\" value=\"" +
                            (dir / "p3d").string() + "\" />\n"
                        "  <parameter name=\"SCAN_LIVERIES\" value=\"false\" />\n" + more + "</parameters>\n");
    }
    // Runs the session's body on its own thread; with closeOnError the window is closed once
    // the session holds for its SYSTEM ERROR.
    void runSession(bool closeOnError) {
        std::thread worker([] { lf_mainThread(); });
        // The flag must match the ending. A session that holds for a SYSTEM ERROR returns only
        // after the close, so passing false there would leave the join waiting.
        if (closeOnError) {
            // An EXPECT, not an ASSERT: if the wait fails, the close and the join must still run,
            // because destroying a thread that was not joined ends the whole test program.
            EXPECT_TRUE(test::waitFor([&] { return logHas("Exiting: SYSTEM ERROR"); })) << error();
            gf_requestUserClose();
        }
        worker.join();
    }
    // Keeps the lines that start with "Error " in their logged order, so other log output does not
    // disturb the comparison in the catch rows.
    std::vector<std::string> errorLines() {
        std::vector<std::string> out;
        for (const auto& l : logLines())
            if (l.starts_with("Error ")) out.push_back(l);
        return out;
    }
};

TEST_F(SessionBody, AUserErrorShowsItsTextAndReplacesAStoredReason) {
    gf_sessionSeams().scanLiveries = [] {
        gf_requestStop(ExitReason::NewSettings, 2);  // a reason stored before the raise
        throw UserErrorException(243, "Livery folder does not exist");
    };
    // The raise turns the stored restart into a SYSTEM ERROR, which holds for the user, hence the
    // close.
    runSession(true);
    // The line shows the number and the text of the exception, joined by a colon.
    EXPECT_EQ(error(), "243: Livery folder does not exist");
    EXPECT_EQ(exitReason(), ExitReason::SystemError);
    EXPECT_FALSE(restartPending.load());
    EXPECT_EQ(posted(), std::vector<std::uint32_t>{wmAppSaveAndQuit});
    std::lock_guard lock(callsMutex);
    // Counts one name instead of comparing the list, since the closing down adds its own calls to
    // it.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "scanAirports"), 0);
}

TEST_F(SessionBody, AStandardExceptionKeepsAReasonThatWasAlreadyStored) {
    gf_sessionSeams().scanLiveries = [] {
        // A stored reason wins over this kind of exception, while a user error replaces it. The
        // delay of 0 leaves no countdown before the restart.
        gf_requestStop(ExitReason::NewSettings, 0);
        throw std::runtime_error("catalogue unreadable");
    };
    // The session restarts instead of holding for an error, so no close is needed to end it.
    runSession(false);
    EXPECT_TRUE(logHas("Exiting: NEW SETTINGS"));
    EXPECT_EQ(posted(), std::vector<std::uint32_t>{wmAppStartSession}) << "the stored restart goes ahead";
}

struct RowCase {
    const char* name;
    // Runs in place of the livery scan, on the session's thread, and throws what the catch row is
    // to handle.
    std::function<void()> raise;
    // Text expected on the message line. The next field lists the expected "Error " lines, which
    // can be more than one.
    std::string shown;
    std::vector<std::string> logged;
};

std::ostream& operator<<(std::ostream& os, const RowCase& c) { return os << c.name; }

class SessionCatchRowTable : public SessionBody, public ::testing::WithParamInterface<RowCase> {};

TEST_P(SessionCatchRowTable, EndsAsSystemErrorWithTheRowsText) {
    const RowCase& c = GetParam();
    gf_sessionSeams().scanLiveries = c.raise;
    runSession(true);
    EXPECT_EQ(error(), c.shown);
    EXPECT_EQ(exitReason(), ExitReason::SystemError);
    // The whole list is compared, so a missing, doubled or reordered error line fails the row.
    EXPECT_EQ(errorLines(), c.logged);
    EXPECT_EQ(posted(), std::vector<std::uint32_t>{wmAppSaveAndQuit});
    // The file written by SetUp has no MAX_LIVE_SEL, so finding it there shows that start-up added
    // it.
    EXPECT_TRUE(saved("MAX_LIVE_SEL")) << "start-up read and completed the settings before the raise";
}

// The format row expects two log lines, its own and then the general one, but shows only the plain
// text. The thrown 42 is not a std::exception and has no text to show, so a fixed one stands on
// the line.
INSTANTIATE_TEST_SUITE_P(
    Rows, SessionCatchRowTable,
    ::testing::Values(
        RowCase{"runtime", [] { throw std::runtime_error("bad catalogue"); }, "bad catalogue", {"Error bad catalogue"}},
        RowCase{"memory", [] { throw std::bad_alloc(); }, "std::bad_alloc", {"Error std::bad_alloc"}},
        RowCase{"format",
                [] { throw fmt::format_error("invalid format string"); },
                "invalid format string",
                {"Error std::format error: invalid format string", "Error invalid format string"}},
        RowCase{"unknown", [] { throw 42; }, "Unknown exception", {"Error Unknown exception"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionBody, OutsideTheProgramFolderNoStartUpStepRuns) {
    // Undoes one step of SetUp and leaves the licence and the settings in place, so the missing
    // folder alone causes the error.
    std::filesystem::remove_all(program / "docs");
    gf_sessionSeams().scanLiveries = [this] { record("scanLiveries"); };
    runSession(true);
    EXPECT_EQ(error(), "41: VLMR_P3D must be run from the VLMR_P3D folder!");
    EXPECT_FALSE(saved("MAX_LIVE_SEL")) << "the settings were never read";
    std::lock_guard lock(callsMutex);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "scanLiveries"), 0);
}

TEST_F(SessionBody, ACloseDuringTheLiveryScanGoesStraightToTheClosingDown) {
    gf_settings().SCAN_AIRPORTS.setValue(true);
    // The airport scan is switched on, so its absence from the calls is due to the close and not
    // to the setting.
    writeParameters("  <parameter name=\"SCAN_AIRPORTS\" value=\"true\" />\n");
    gf_sessionSeams().scanLiveries = [this] {
        record("scanLiveries");
        gf_requestUserClose();  // the scan itself runs to its end
    };
    runSession(false);
    EXPECT_TRUE(logHas("Exiting: USER CLOSED SIM"));
    EXPECT_EQ(posted(), std::vector<std::uint32_t>{wmAppSaveAndQuit});
    std::lock_guard lock(callsMutex);
    // The full list also shows the order: the scan that was running, then the steps of the closing
    // down, with nothing of the start-up in between.
    EXPECT_EQ(calls, (std::vector<std::string>{"scanLiveries", "clearHexIdLiveryMap", "logLiveryMatchingSummary",
                                               "logNoMatchList"}))
        << "no airport scan after the close";
}

// A stop seen at the two checks of the start-up: one that asks for a restart restarts, only
// a stop without one ends the program as the close button does.
struct LateStopCase {
    const char* name;
    // Picks which of the two scans raises the stop. The other one is replaced by a function that
    // does nothing, so each row tests a single check.
    bool inAirportScan;  // else in the livery scan
    ExitReason reason;
    int delay;
    bool restarts;
};

std::ostream& operator<<(std::ostream& os, const LateStopCase& c) { return os << c.name; }

class SessionLateStop : public SessionBody, public ::testing::WithParamInterface<LateStopCase> {};

TEST_P(SessionLateStop, RestartsOnlyWhenTheStopAsksForIt) {
    const LateStopCase& c = GetParam();
    writeParameters("  <parameter name=\"SCAN_AIRPORTS\" value=\"true\" />\n");
    // Holds a reference to the test parameter, which outlives the session's thread because that is
    // joined within the test.
    auto stop = [&c] { gf_requestStop(c.reason, c.delay); };
    // Both branches are wrapped in std::function because two different lambdas have no common type
    // for the conditional.
    gf_sessionSeams().scanLiveries = c.inAirportScan ? std::function<void()>([] {}) : std::function<void()>(stop);
    gf_sessionSeams().scanAirports = c.inAirportScan ? std::function<void()>(stop) : std::function<void()>([] {});
    // Neither ending waits for the user.
    std::thread worker([] { lf_mainThread(); });
    worker.join();
    // Read once the session's thread has ended. After a restart this is the reset state, after an
    // ending it is the state the stop left behind.
    const bool closed = userClosed();

    EXPECT_TRUE(logHas(fmt::format("Exiting: {}", gf_exitReasonText(c.reason))));
    EXPECT_EQ(posted(), std::vector<std::uint32_t>{c.restarts ? wmAppStartSession : wmAppSaveAndQuit});
    EXPECT_EQ(restartPending.load(), c.restarts);
    if (c.restarts) {
        EXPECT_TRUE(logHas(fmt::format("Restarting after {} seconds", c.delay)));
        EXPECT_FALSE(closed) << "not taken as the user's close; the state was reset for the next session";
    } else {
        EXPECT_TRUE(closed) << "taken as the user's close";
        EXPECT_EQ(exitReason(), c.reason) << "the stored reason stays";
    }
}

// The delays differ, for example 2 and 3 for NewSettings, so the logged countdown shows that the
// value given with the stop is the one used.
INSTANTIATE_TEST_SUITE_P(
    Stops, SessionLateStop,
    ::testing::Values(LateStopCase{"new_settings_in_livery_scan", false, ExitReason::NewSettings, 2, true},
                      LateStopCase{"new_settings_in_airport_scan", true, ExitReason::NewSettings, 3, true},
                      LateStopCase{"reader_error_in_livery_scan", false, ExitReason::ReaderError, 15, true},
                      LateStopCase{"simconnect_error_in_airport_scan", true, ExitReason::SimconnectError, 9, true},
                      LateStopCase{"sim_closed_in_livery_scan", false, ExitReason::SimWasClosed, 0, false},
                      LateStopCase{"new_version_in_airport_scan", true, ExitReason::NewVersion, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The last visit of the service, as parameters.xml states it, holds the start at most 2 s,
// also when the value lies in the future.
TEST_F(SessionBody, TheRevisitHoldIsAtMostTwoSecondsAndEndsInTheSimulatorWait) {
    struct Case {
        std::int64_t lastVisit;  // the clock starts at 1'700'000'000
        const char* shown;
    };
    // The hold is 2 seconds less the time since the last visit: a visit 1 second ago leaves 1. A
    // visit at 2'000'000'000 lies 300 million seconds ahead and would hold for years without the
    // limit of 2.
    for (const Case c : {Case{1'700'000'000 - 1, "Holding for 1 seconds... (RT API cannot be revisited within 2 seconds)"},
                         Case{2'000'000'000, "Holding for 2 seconds... (RT API cannot be revisited within 2 seconds)"}}) {
        // Both rounds share one fixture, and the first ends with a user close. If that stop were
        // still stored, the second session would not reach its hold.
        gf_resetStopState();
        gf_resetSimLinkState();  // the link shows its wait again
        // The waits of the first round moved the clock, so it is set back to the second from which
        // the expected holds are worked out.
        clock->setSystemSeconds(1'700'000'000);
        writeParameters(fmt::format("  <parameter name=\"LAST_EPOCH_TIME:\" value=\"{}\" />\n", c.lastVisit));
        std::thread worker([] { lf_mainThread(); });
        // The session reaches its wait for the simulator, which only the close ends.
        EXPECT_TRUE(test::waitFor([&] {
            const auto lines = logLines();
            // The search for the simulator wait starts at this round's hold line, so a wait logged
            // by an earlier round does not count. If the hold line is not there yet, the second
            // search covers nothing and the check is tried again.
            const auto held = std::find(lines.begin(), lines.end(), c.shown);
            return std::find_if(held, lines.end(), [](const std::string& l) {
                       return l.starts_with("Waiting for Prepar3Dv");
                   }) != lines.end();
        })) << c.shown;
        // Reached even if the wait above failed, so the thread is always told to end before it is
        // joined.
        gf_requestUserClose();
        worker.join();
        EXPECT_TRUE(logHas("Exiting: USER CLOSED SIM"));
    }
}

}  // namespace
}  // namespace qdx
