#pragma once
// One session on its worker thread: start-up, the run with its 10 ms main loop and the
// periodic steps, closing down and the restart. The window starts gf_sessionWorkerBody on a
// new thread for every WM_APP+1; the session ends by posting WM_APP+1 (restart) or
// WM_APP+2 (quit). The steps are declared here so that tests can drive them one at a time
// on their own thread (the direct-tick harness); all of them belong to the session worker.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

namespace qdx {

// The worker thread's body (lf_mainThread); never lets an exception out.
void gf_sessionWorkerBody();
// Tests: run by gf_sessionWorkerBody after the session's message to the window, as the
// worker ends, so that a test can make that end slow. Set before the window starts sessions.
void gf_setSessionWorkerEndForTests(std::function<void()> atEnd);
void lf_mainThread();
void lf_startUp();
void lf_checkStockAirportsPath();
bool lf_waitForSim();

void lf_runSession();
bool lf_tick();
void lf_everySecond();
void lf_every15Seconds();
void lf_flightNotRunning();
void lf_waitForTraffic();
// After the login: the time-shift controls follow the account; without a professional account
// the offset goes to 0 and KEEP_SIM_TIME_PAR off for the session.
void lf_timeShiftAfterLogin();
void gf_autoRange();
void lf_announceParkUpdate();
void lf_refreshCounts();
// Called on the SimConnect thread when the simulator went away.
void gf_simNoLongerConnected();

void lf_closingDown();
void lf_restartCountdown();
void lf_resetSessionState();

// The session's values (worker only, except restartPending which the window may read).
extern std::int32_t sessionSeconds;
extern bool flightNotRunningSeen;
extern bool parkUpdatePhase;
extern std::int32_t housekeepingCountdown;
extern std::int64_t lastSimEpochSeconds;
extern std::atomic<bool> restartPending;
// Seconds since the last RealTraffic visit below which the start-up holds back.
inline constexpr std::int64_t rtRevisitSeconds = 2;
// The revisit hold, clamped to 0..rtRevisitSeconds (a LAST_EPOCH_TIME: in the future must
// not hold the program).
std::int64_t gf_revisitHoldSeconds(std::int64_t secondsSinceLastVisit);

}  // namespace qdx
