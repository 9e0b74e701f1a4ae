#pragma once
// Without a window there is no close button: SIGINT and SIGTERM take its place. While a
// scope is installed, each of these signals is counted as one close request, which the
// headless window turns into its close message.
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

// Takes the close requests that arrived since the last call.
int gf_takeCloseSignals();

}  // namespace qdx
