#pragma once
// The program's side of the simulator: the SimConnect thread, the link's shared state and
// flags, the hooks through which the link reaches the areas above it, and the reset
// between sessions.
//
// Threads: the SimConnect thread (SimClient) opens, dispatches and closes; every other
// SimConnect call, on any thread, is made holding simConnectMutex, which also guards the
// link's command queues (sim_commands.h). Values that other threads poll are atomic.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/geodesy.h"
#include "simconnect/simconnect.h"

namespace qdx {

// Every SimConnect call outside the SimConnect thread's own loop, and the command queues.
// Lock order: trafficMutex or simEventMutex first, then simConnectMutex, then the message
// line, then the log.
extern std::mutex simConnectMutex;

// 1 while the simulator reports that the flight runs.
extern std::atomic<bool> simRunning;
// Set after a failed SimConnect request or when the connection is gone; nothing is sent
// while it is set (the session is stopping). Cleared by gf_reserveSimQueues and the reset.
extern std::atomic<bool> linkBroken;
// 1 until SimConnect opens for the first time in this session.
extern std::atomic<bool> notYetConnected;
// Set by every once-per-second reply about the user aircraft; the main loop consumes it
// (compare-exchange true to false) as its heartbeat.
extern std::atomic<bool> oneSecondReport;
// The simulator's frame rate from every 30th frame; 0 until then.
extern std::atomic<float> frameRate;
// The simulator's UTC time in seconds since 1970, while the RealTraffic account allows a
// time shift (rtProfessional).
extern std::atomic<std::int64_t> simUtcEpoch;
// The user aircraft's object id, 2 until the first position reply; object ids not above
// it are never treated as AI objects.
extern std::atomic<std::uint32_t> userObjectId;
// SIM ON GROUND of the user aircraft, and whether it was received with a known position.
extern std::atomic<bool> userOnGround;
extern std::atomic<bool> userOnGroundKnown;

// The connection for a call; the caller holds simConnectMutex. nullptr when there is no
// usable connection (not yet open, closed, or the link is broken): then nothing is sent.
HANDLE gf_simHandleLocked();

// The common reaction to a failed SimConnect request: shows and logs "SimConnect request
// error", marks the link broken and, unless a stop is under way, stops the session with
// SIMCONNECT ERROR and a restart after 9 seconds.
void gf_simRequestError();

// What the link needs of the areas above it. Each hook may be left empty; then the link
// does without it as noted. The higher areas install them before the session's SimClient
// starts; they are called on the SimConnect thread (and nearestStandName also on the
// traffic reader's thread) and must be safe there.
struct SimLinkHooks {
    // The id of the park airport's stand nearest to a position, "" when none is near
    // (the engine's gf_nearestStandName). Empty hook: "".
    std::function<std::string(const LatLon&)> nearestStandName;
    // The user stands at `standName` (not empty) of the park airport: when the first entry
    // of the park-airport list is the current park airport and its reserved stand differs,
    // it becomes this one and the list is written (under the park-airport list mutex).
    // Empty hook: nothing is remembered.
    std::function<void(std::string_view standName)> reserveUserStand;
    // The simulator went away: the session's gf_simNoLongerConnected. Empty hook: logs
    // "{} Flight Simulator no longer connected, {} will stop ..." and requests the stop
    // with SIM WAS CLOSED (no restart), which is what the session does.
    std::function<void()> simNoLongerConnected;
};
void gf_setSimLinkHooks(SimLinkHooks hooks);

// The SimConnect thread's body: opens SimConnect as "VLMR_P3D" (retried every 100 ms while
// the session runs), declares the vocabulary, then sleeps on the connection and dispatches
// what arrives (within a millisecond, at most once a millisecond) until the token asks it to
// stop (which wakes it at once) or the link ends, then closes. The thread is named
// "SimClient".
void SimClient(std::stop_token token);

// The session's SimConnect thread: started by the run step, stopped and joined by the
// closing down (a thread that ended by itself is joined there too). Starting joins a
// thread of an earlier session first.
void gf_startSimClient();
void gf_stopSimClient();
// True from gf_startSimClient until the thread was joined.
bool gf_simClientRunning();

// The thread's work one piece at a time: SimClient runs these in its loop, tests call them
// on their own thread to step the link deterministically. One thread at a time.
//   gf_simClientTryOpen: the waiting text (first time), one SimConnect_Open, and on success
//     the vocabulary; true when connected.
//   gf_simClientDispatch: one SimConnect_CallDispatch with the link's dispatch and the
//     thread's error handling; false once the link has ended (an error, the simulator quit
//     or the connection was lost) and the thread should leave.
//   gf_simClientLeave: remembers the user's stand, switches the connected lamp off, and
//     closes the connection under simConnectMutex.
bool gf_simClientTryOpen();
bool gf_simClientDispatch();
void gf_simClientLeave();

// Before a new session: stops and joins a running SimClient, then puts every value of the
// link back to its start value (handle, userObjectId 2, flags, queues, batches, the user
// aircraft's data, the waiting text armed again). The simulator-event queue is the engine's
// to empty (gf_clearSimEvents).
void gf_resetSimLinkState();

}  // namespace qdx
