#include "platform/signals.h"

#include <atomic>

namespace qdx {
namespace {

std::atomic<int> lf_pendingCloses{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free counter");

extern "C" void lf_onCloseSignal(int) { lf_pendingCloses.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

SignalCloseScope::SignalCloseScope() {
    lf_pendingCloses.store(0);
    struct sigaction sa {};
    sa.sa_handler = lf_onCloseSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &oldInt_);
    sigaction(SIGTERM, &sa, &oldTerm_);
}

SignalCloseScope::~SignalCloseScope() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
}

int gf_takeCloseSignals() { return lf_pendingCloses.exchange(0); }

}  // namespace qdx
