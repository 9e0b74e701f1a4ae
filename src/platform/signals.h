#pragma once
// Ctrl+C and SIGTERM are the window's close button. While a scope is installed, each of
// these signals is counted as one close request and wakes whoever watches the close
// descriptor; the window (either backend) turns the requests into its close message on its
// own thread.
#include <csignal>

namespace qdx {

class SignalCloseScope {
public:
    SignalCloseScope();
    ~SignalCloseScope();
    SignalCloseScope(const SignalCloseScope&) = delete;
    SignalCloseScope& operator=(const SignalCloseScope&) = delete;

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

// Takes the close requests that arrived since the last call; the close descriptor is
// no longer readable afterwards unless another signal came in meanwhile.
int gf_takeCloseSignals();

// A descriptor that is readable while close requests wait to be taken: the read end of a
// pipe that the signal handler writes to (it can do nothing else safely). Made on first
// use, it lasts as long as the process; -1 when it could not be made.
int gf_closeSignalFd();

}  // namespace qdx
