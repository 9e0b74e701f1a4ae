#include "platform/signals.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace qdx {
namespace {

std::atomic<int> lf_pendingCloses{0};
std::atomic<int> lf_wakeWriteFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

// Never closed: a handler still running on another thread must not write to a descriptor
// that has been reused.
struct WakePipe {
    int readFd = -1;
    WakePipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        readFd = fds[0];
        lf_wakeWriteFd.store(fds[1]);
    }
};

WakePipe& lf_wakePipe() {
    static WakePipe pipe;
    return pipe;
}

void lf_drainWakePipe() {
    const int fd = lf_wakePipe().readFd;
    if (fd < 0) return;
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

extern "C" void lf_onCloseSignal(int) {
    const int savedErrno = errno;
    lf_pendingCloses.fetch_add(1, std::memory_order_relaxed);
    const int fd = lf_wakeWriteFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        // A full pipe is readable already; the count above is what matters.
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

SignalCloseScope::SignalCloseScope() {
    lf_wakePipe();  // before the handler can run
    lf_drainWakePipe();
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

int gf_takeCloseSignals() {
    // Drained first: a signal after the drain leaves the pipe readable for the next look.
    lf_drainWakePipe();
    return lf_pendingCloses.exchange(0);
}

int gf_closeSignalFd() { return lf_wakePipe().readFd; }

}  // namespace qdx
