// The session's schedule driven tick by tick on the test's thread (the direct-tick harness):
// the simulator's once-per-second report is raised by the test, the steps of areas not
// built yet are recorded through the session's seams, and time is a manual clock.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/requests.h"
#include "app/session.h"
#include "app/session_seams.h"
#include "core/geodesy.h"
#include "core/parameter_store.h"
#include "engine/engine_queues.h"
#include "simlink/sim_link.h"
#include "app_fixture.h"
#include "face_fixture.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/message_line.h"
#include "engine/engine_state.h"
#include "engine/intake.h"
#include "realtraffic/rt_readers.h"
#include "simlink/sim_link.h"

namespace qdx {
namespace {

// Ticks run on the test's own thread, so nothing moves between two calls of lf_tick. Each
// recording seam notes sessionSeconds at the moment of its call, and the tests compare these lists
// with the expected schedule. The session's state is global, so SetUp gives it known values and
// TearDown takes back what the tests raised.
class SessionTickTest : public test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        clock.emplace(1'700'000'000, true);
        // Built after the clock it refers to; TearDown ends it before the base fixture is taken
        // down.
        scopedClock.emplace(*clock);
        gf_openLog();
        gf_resetSessionSeams();
        // Filled only after the reset above, which would otherwise drop these lambdas again. They
        // capture this, so TearDown resets the seams before the fixture object goes.
        auto& seams = gf_sessionSeams();
        seams.engineStep = [this] { ++engineSteps; };
        seams.handleSimEvents = [this] { ++simEventSteps; };
        seams.handleParkAirport = [this](bool atStart) {
            // Calls made at start are left out, so parkChecks holds nothing but the scheduled
            // checks.
            if (!atStart) parkChecks.push_back(sessionSeconds);
        };
        seams.removeStaticTwin = [this] { twinChecks.push_back(sessionSeconds); };
        seams.adjustParking = [this](bool) { adjustments.push_back(sessionSeconds); };
        seams.logLiveryMatchingSummary = [this] { summaries.push_back(sessionSeconds); };
        seams.logNoMatchList = [this] { noMatchLists.push_back(sessionSeconds); };
        sessionSeconds = 0;
        parkUpdatePhase = false;
        flightNotRunningSeen = false;
        housekeepingCountdown = 100;
        parkUpdateRequest = false;
        parkCountdownMinutes = 20;
        parkAirportOpen = false;
        gf_settings().INITIAL_LOAD_ONLY.setValue(false);
        gf_settings().AUTO_RANGE.setValue(false);
        simRunning = true;
        linkBroken = false;
        oneSecondReport = false;
    }
    void TearDown() override {
        gf_resetSessionSeams();
        simRunning = false;
        oneSecondReport = false;
        parkUpdateRequest = false;
        parkDisabled = false;
        parkAirportOpen = false;
        parkUpdatePhase = false;
        currentParkAirport = Airport{};
        stands.clear();
        gf_trafficReaderObject().collectSeen = false;
        scopedClock.reset();
        AppFixture::TearDown();
    }

    // One simulator second: the report, then the tick that consumes it and nine more.
    bool oneSecond() {
        oneSecondReport = true;
        // Gives up at the first tick that returns false, so a caller's ASSERT_TRUE fails there
        // instead of ticking on after a stop.
        for (int i = 0; i < 10; ++i)
            if (!lf_tick()) return false;
        return true;
    }
    // Does nothing when the counter is already there. It needs simRunning, because the seconds
    // stand still without it and the loop would not end. The ASSERT leaves only this helper, not
    // the calling test.
    void runUntil(std::int32_t seconds) {
        while (sessionSeconds < seconds) ASSERT_TRUE(oneSecond());
    }
    static bool has(const std::vector<std::int32_t>& v, std::int32_t n) {
        return std::find(v.begin(), v.end(), n) != v.end();
    }

    // Declared before scopedClock, so that it is destroyed after it.
    std::optional<ManualClock> clock;
    std::optional<ScopedClock> scopedClock;
    int engineSteps = 0;
    int simEventSteps = 0;
    std::vector<std::int32_t> parkChecks, twinChecks, adjustments, summaries, noMatchLists;
};

TEST_F(SessionTickTest, EveryTickRunsTheEngineAndEachReportOneSecond) {
    ASSERT_TRUE(oneSecond());
    EXPECT_EQ(engineSteps, 10);
    EXPECT_EQ(sessionSeconds, 1);
    // Ticks without a report do not count seconds.
    for (int i = 0; i < 250; ++i) ASSERT_TRUE(lf_tick());
    EXPECT_EQ(sessionSeconds, 1);
    EXPECT_EQ(engineSteps, 260);
}

// A second that is a multiple of 15 takes the 15-second step instead of the park or twin check.
// The check that falls out is not made up for later: after 224 the next park check comes at 256,
// not at 241.
TEST_F(SessionTickTest, FifteenSecondStepsSkipTheParkAndTwinChecks) {
    runUntil(1000);
    EXPECT_TRUE(has(parkChecks, 16));
    EXPECT_TRUE(has(parkChecks, 256));
    EXPECT_FALSE(has(parkChecks, 240)) << "240 is a multiple of 15 and of 16";
    EXPECT_FALSE(has(parkChecks, 480));
    EXPECT_TRUE(has(twinChecks, 61));
    // 976 is 61 x 16 and no multiple of 15, so both the twin check and the park check are due in
    // that second.
    EXPECT_TRUE(has(twinChecks, 976));
    EXPECT_FALSE(has(twinChecks, 915)) << "915 is 15 x 61";
    for (auto n : parkChecks) EXPECT_TRUE(n % 16 == 0 && n % 15 != 0) << n;
    for (auto n : twinChecks) EXPECT_TRUE(n % 61 == 0 && n % 15 != 0) << n;
    // 1000 / 16 gives 62 multiples of 16, and 1000 / 240 gives the 4 that are also multiples of
    // 15, which leaves 58 checks.
    EXPECT_EQ(parkChecks.size(), 1000U / 16 - 1000U / 240);
}

TEST_F(SessionTickTest, ParkingUpdateIsAnnouncedAt1200AndRunsItsPhasesAt1215And1230) {
    parkAirportOpen = true;
    currentParkAirport.code = "EHAM";
    stands.push_back(Stand("A1", {}, {}, 0.0, 0.0, false, false, false));
    // One second short of 1200, which is a multiple of 60, so the next report also runs the minute
    // step and takes the countdown from 1 to its end.
    sessionSeconds = 1199;
    parkCountdownMinutes = 1;  // runs out at the next 60-second step

    ASSERT_TRUE(oneSecond());
    EXPECT_EQ(sessionSeconds, 1200);
    EXPECT_TRUE(parkUpdateRequest.load());
    EXPECT_TRUE(parkDisabled.load());
    // The countdown starts again at once, at the announcement and not after the update has
    // finished.
    EXPECT_EQ(parkCountdownMinutes.load(), 20);
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::infoText),
              "VLMR_P3D will update static parking in 15 seconds ...");
    EXPECT_TRUE(has(noMatchLists, 1200));

    // 1200 is itself a multiple of 15. The phase flag still being false at 1214 shows that the
    // announcing second did not also run the first phase.
    runUntil(1214);
    EXPECT_FALSE(parkUpdatePhase);
    ASSERT_TRUE(oneSecond());  // 1215: the first phase
    EXPECT_TRUE(parkUpdatePhase);
    EXPECT_TRUE(gf_trafficReaderObject().collectSeen.load());
    // The first phase only starts the collecting of what is seen; the stands are adjusted 15
    // seconds later, in the second phase.
    EXPECT_TRUE(adjustments.empty());

    runUntil(1229);
    // 1216 is 16 x 76 and no multiple of 15, so the plain schedule would have made a park check
    // here; the running update holds it back.
    EXPECT_FALSE(has(parkChecks, 1216)) << "no re-evaluation during the first phase";
    ASSERT_TRUE(oneSecond());  // 1230: the second phase
    // The braces make a list with the single element 1230, so this also fails if the adjustment
    // ran twice or in the first phase.
    EXPECT_EQ(adjustments, std::vector<std::int32_t>{1230});
    EXPECT_FALSE(parkUpdatePhase);
    EXPECT_FALSE(parkUpdateRequest.load());
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::infoText), "") << "the message line was cleared";
}

// The same last minute as in the test above, but parkAirportOpen stays false from SetUp. The
// countdown still goes back to 20, so the next chance comes 20 minute steps later and not at every
// following minute.
TEST_F(SessionTickTest, NoAnnouncementWithoutAnOpenParkAirport) {
    sessionSeconds = 1199;
    parkCountdownMinutes = 1;
    ASSERT_TRUE(oneSecond());
    EXPECT_FALSE(parkUpdateRequest.load());
    EXPECT_EQ(parkCountdownMinutes.load(), 20);
}

TEST_F(SessionTickTest, ADayOfRunningStartsTheCounterAgainAfterTheSummary) {
    // 86399 + 1 is 86400, which is 24 x 3600 seconds, a full day.
    sessionSeconds = 86399;
    ASSERT_TRUE(oneSecond());
    // Logged once, right after the counter went back to 0.
    EXPECT_EQ(summaries, std::vector<std::int32_t>{0});
    EXPECT_EQ(sessionSeconds, 0);
    ASSERT_TRUE(oneSecond());
    EXPECT_EQ(sessionSeconds, 1);
}

TEST_F(SessionTickTest, FlightNotRunningPausesTheSecondsAndIsLoggedOnceThenResumed) {
    ASSERT_TRUE(oneSecond());
    simRunning = false;
    {
        std::lock_guard lock(trafficMutex);
        // Set by hand so that its fall to false can be seen. The lock ends with the block, before
        // the ticks run, so that they can take the mutex themselves.
        engineActive = true;
    }
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(oneSecond());
    EXPECT_EQ(sessionSeconds, 1) << "no per-second step while the flight is not running";
    // Five seconds of ten ticks. The count is exactly 50, so the first second, with the flight
    // running, did not go through this seam; the engine count likewise stays at the 10 of that
    // first second.
    EXPECT_EQ(simEventSteps, 50);
    EXPECT_EQ(engineSteps, 10);
    {
        std::lock_guard lock(trafficMutex);
        EXPECT_FALSE(engineActive);
    }
    simRunning = true;
    ASSERT_TRUE(oneSecond());
    // The count goes on from 1 to 2: the five paused seconds are not caught up.
    EXPECT_EQ(sessionSeconds, 2);
    {
        std::lock_guard lock(trafficMutex);
        EXPECT_TRUE(engineActive);
    }
    int notRunning = 0, resumed = 0;
    for (const auto& line : logLines()) {
        if (line.ends_with(" Flight not running")) ++notRunning;
        if (line.ends_with(" Flight resumed")) ++resumed;
    }
    // One line for 50 paused ticks: the message marks the change of state, not each tick that
    // finds the flight stopped.
    EXPECT_EQ(notRunning, 1);
    EXPECT_EQ(resumed, 1);
}

TEST_F(SessionTickTest, AStopEndsTheLoopAtTheNextTickWithOrWithoutReports) {
    ASSERT_TRUE(lf_tick());
    gf_requestUserClose();
    EXPECT_FALSE(lf_tick()) << "no report needed";
    simRunning = false;
    // The running and the paused path of the tick each have to notice the stop, so both are tried.
    // oneSecondReport stays false throughout, so neither may wait for a report.
    EXPECT_FALSE(lf_tick()) << "also while the flight is not running";
}

TEST_F(SessionTickTest, AnInfoTextGoesAtTheTwentyFifthSecondAfterItWasShown) {
    runUntil(3);
    gf_showInfo("New destination: EDDF", false);
    // Shown at second 3, the text is still there at 27 and gone at 28, so its age is counted from
    // the second it was shown and not from a fixed point of the schedule.
    runUntil(3 + 24);
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::infoText), "New destination: EDDF");
    runUntil(3 + 25);
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::infoText), "");
    // An error is no info: it stays.
    gf_showError("73: no licence");
    // At second 88 the error is 60 seconds old, well past the life of an info text.
    runUntil(3 + 25 + 60);
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::errorText), "73: no licence");
}

// What was logged before a per-second step is in Log.txt after it, without anyone else
// flushing the log.
TEST_F(SessionTickTest, EverySecondStepPutsTheLogOnDisk) {
    for (int i = 0; i < 3; ++i) {
        const std::string line = fmt::format("a line before step {}", i + 1);
        gf_log(line);
        ASSERT_TRUE(oneSecond());
        const std::string onDisk = test::readFile(program / "Log.txt");
        // The line break is part of the search, so a line cut off halfway does not pass; the step
        // number keeps an earlier round's line from matching.
        EXPECT_NE(onDisk.find(line + "\n"), std::string::npos) << line;
    }
}

// The range follows the user aircraft: on the ground, high, in the airport's height band,
// or low on the way to the first park airport of the list.
TEST_F(SessionTickTest, AutoRangeFollowsTheUserAircraft) {
    struct Case {
        const char* what;
        bool onGround;
        double altitudeFt;
        std::optional<double> parkAirportNm;  // north of the user aircraft
        std::int32_t range;
    };
    auto& s = gf_settings();
    s.AR_ABOVE_HEIGHT.setValue(10000);
    s.AIRP_HEIGHT.setValue(3000);
    const LatLon user{52.0, 4.0};
    // The cases follow the order of the rules. On the ground wins even at 12000 ft, and the high
    // limit wins even 2 nm from the park airport. Both heights count only when exceeded, as 10001
    // and 3001 show. Below the band the range fits the distance plus 3 nm: 7 gives 10, 20 gives
    // 23, 36.4 gives 39 after dropping the fraction, and 37 gives 40, the same value as without a
    // park airport.
    for (const Case c : {Case{"on the ground", true, 12000, 2.0, 10}, Case{"above the high limit", false, 10001, 2.0, 100},
                         Case{"above the airport band", false, 3001, 2.0, 40},
                         Case{"close to the park airport", false, 2000, 7.0, 10},
                         Case{"20 nm out", false, 2000, 20.0, gf_snapRange(23)},
                         Case{"36.4 nm out", false, 2000, 36.4, gf_snapRange(39)},
                         Case{"37 nm out", false, 2000, 37.0, 40},
                         Case{"no park airport", false, 2000, std::nullopt, 40}}) {
        userOnGround = c.onGround;
        userPosition.latitude = user.lat;
        userPosition.longitude = user.lon;
        userPosition.altitude = c.altitudeFt;
        // The lambda refers to this round's case, so it is set again in each round, and the reset
        // of the seams in TearDown drops the last one.
        gf_sessionSeams().firstParkAirportPosition = [&]() -> std::optional<LatLon> {
            if (!c.parkAirportNm) return std::nullopt;
            // Bearing 0 puts the airport due north; the distance is handed over in feet.
            return gf_destinationPoint(user, 0.0, *c.parkAirportNm * feetPerNm);
        };
        gf_setRange(c.range == 100 ? 10 : 100);  // start elsewhere, so that a change is seen
        gf_autoRange();
        EXPECT_EQ(s.RANGE.value(), c.range) << c.what;
    }
    // TearDown does not touch these two globals, so they are put back here. The loop uses EXPECT
    // and not ASSERT, so a failed case cannot skip this.
    userOnGround = false;
    userPosition = UserPosition{};
}

// The start-up on the main window with its controls, from a program folder with a licence.
class StartUpTest : public test::FaceFixture {
protected:
    void SetUp() override {
        FaceFixture::SetUp();
        clock.emplace(1'700'000'000, true);
        scopedClock.emplace(*clock);
        restartPending = false;
        // installPath() names this p3d folder, so the path that goes into parameters.xml exists on
        // disk.
        std::filesystem::create_directories(dir / "p3d" / "Scenery");
        test::writeFile(program / "RealTraffic.lic", "{\"License\":\"start-up\"}\n");
        std::filesystem::permissions(program / "RealTraffic.lic",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace);
    }
    void TearDown() override {
        scopedClock.reset();
        FaceFixture::TearDown();
    }
    // The extra text goes in just before the closing tag and unescaped, so a caller passes
    // complete, well-formed parameter lines.
    void writeParameters(const std::string& more) {
        test::writeFile(dataFolder() / "parameters.xml",
                        "<?xml version=\"1.0\"?>\n<parameters>\n"
                        "  <parameter name=\"PROGRAM_VERSION\" value=\"11.7.0\" />\n"
                        "  <parameter name=\"SIM_INSTALL_PATH\" value=\"" +
                            installPath() + "\" />\n" + more + "</parameters>\n");
    }
    std::string installPath() const { return (dir / "p3d").string(); }
    std::optional<ManualClock> clock;
    std::optional<ScopedClock> scopedClock;
};

// The install path typed or found is shown in its box and lives in memory only; the stored
// one is SIM_INSTALL_PATH. Also an entry an earlier run left behind goes.
TEST_F(StartUpTest, TheInstallPathBoxShowsTheValueThatIsNeitherStoredNorLogged) {
    for (const bool leftOver : {false, true}) {
        SCOPED_TRACE(leftOver ? "with an entry left in parameters.xml" : "fresh");
        // The left-over path differs from installPath(), so the comparisons below would fail if
        // the old entry were taken over as the value.
        writeParameters(leftOver ? "  <parameter name=\"ALL_INSTALL_PATH\" value=\"C:\\old\" />\n" : "");
        lf_startUp();
        const auto& p = gf_settings().ALL_INSTALL_PATH;
        EXPECT_EQ(p.value(), installPath());
        EXPECT_EQ(boxText(p), installPath());
        EXPECT_TRUE(enabled(p));
        EXPECT_EQ(saved("SIM_INSTALL_PATH"), installPath());
        // nullopt means no entry at all, which is stricter than an empty value: the start-up has
        // to remove the old line from the stored parameters.
        EXPECT_EQ(saved("ALL_INSTALL_PATH"), std::nullopt);
        for (const auto& line : logLines()) EXPECT_FALSE(line.starts_with("ALL_INSTALL_PATH=")) << line;
    }
}

TEST(RevisitHold, IsClampedToTwoSecondsAndNeverFreezesOnAFutureValue) {
    struct Case {
        std::int64_t since;
        std::int64_t hold;
    };
    // The hold is 2 minus the seconds passed, kept within 0 to 2. For 1 it is 1, and for 1'000'000
    // it is 0 instead of a negative number. A time in the future gives a negative value: -1 would
    // make 3, but 2 is the most.
    for (const Case c : {Case{0, 2}, Case{1, 1}, Case{2, 0}, Case{1'000'000, 0}, Case{-1, 2},
                         Case{-1'000'000'000, 2}})
        EXPECT_EQ(gf_revisitHoldSeconds(c.since), c.hold) << c.since;
}

// Needs only the log and the manual clock, as the countdown runs without any tick.
class RestartCountdownTest : public test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        clock.emplace(1'700'000'000, true);
        scopedClock.emplace(*clock);
        gf_openLog();
    }
    void TearDown() override {
        scopedClock.reset();
        AppFixture::TearDown();
    }
    std::optional<ManualClock> clock;
    std::optional<ScopedClock> scopedClock;
};

TEST_F(RestartCountdownTest, CountsDownTheDelayOnTheInjectedClock) {
    gf_requestStop(ExitReason::ReaderError, 15);
    const auto start = gf_clock().steadyNow();
    // No other thread moves the manual clock, so the waits of the countdown itself have to advance
    // it, and the test does not really take 15 seconds.
    lf_restartCountdown();
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(gf_clock().steadyNow() - start).count(), 15);
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::infoText), "Restarting after 1 second");
    const auto lines = logLines();
    const auto at = std::find(lines.begin(), lines.end(), "Restarting after 15 seconds");
    ASSERT_NE(at, lines.end());
    // Makes sure that the line and five more exist before at[1] to at[5] are read; without it a
    // short log would be read past its end.
    ASSERT_GE(lines.end() - at, 6);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(at[i], "") << "five blank lines mark the restart";
}

TEST_F(RestartCountdownTest, AWindowCloseStopsTheCountdown) {
    gf_requestStop(ExitReason::SimconnectError, 9);
    // The close comes after the stop with its 9 seconds, so a delay is pending and the countdown
    // has to give it up before the first second is over.
    gf_requestUserClose();
    const auto start = gf_clock().steadyNow();
    lf_restartCountdown();
    EXPECT_LT(gf_clock().steadyNow() - start, std::chrono::seconds(1));
}

TEST_F(RestartCountdownTest, NoCountdownWithoutADelay) {
    gf_requestStop(ExitReason::NewFlight, 0);
    lf_restartCountdown();
    // Looks for the word anywhere in a line, so not even a countdown line for 0 seconds may be
    // logged.
    for (const auto& line : logLines()) EXPECT_EQ(line.find("Restarting"), std::string::npos);
}

}  // namespace
}  // namespace qdx
