#pragma once
// The one stop request of the program: why the running session ends, and whether the
// user closed the window. Reason, delay and flags live in one atomic word, so every
// thread that sees the stop also sees the reason and the delay that came with it.
#include <cstdint>
#include <string_view>

namespace qdx {

enum class ExitReason : std::int32_t {
    NotYetSet = 0,
    SimWasClosed = 1,
    NewFlight = 2,
    NewSettings = 3,
    UserClosedSim = 4,
    SimconnectError = 5,
    ReaderError = 6,
    SystemError = 7,
    NewVersion = 8,
};

// "NOT YET SET", "SIM WAS CLOSED", ... as logged in "Exiting: {}".
std::string_view gf_exitReasonText(ExitReason r);

// NEW SETTINGS, SIMCONNECT ERROR and READER ERROR: the session restarts after its delay.
bool gf_isRestartReason(ExitReason r);

// The first request wins: later ones change nothing, whatever their reason.
void gf_requestStop(ExitReason reason, int delaySeconds);
// The window close: sets both flags; the reason becomes USER CLOSED SIM only while it
// is still NOT YET SET. One atomic step.
void gf_requestUserClose();
// The session's catch rows: the reason becomes the given one even when another was
// stored, and the stop is set so that no later request can replace it.
void gf_forceStop(ExitReason reason);
// Back to the start values before a restart.
void gf_resetStopState();

bool stopRequested();
bool userClosed();
// Either flag: every long-running loop ends when this is true.
bool gf_stopping();
ExitReason exitReason();
int restartDelaySeconds();

}  // namespace qdx
