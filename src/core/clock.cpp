/*
 * Supplies the time and sleeps of the program through a replaceable clock. The free functions look
 * up the installed clock on every call, so a change takes effect with the next call, and the real
 * clock serves while none is installed.
 */
#include "core/clock.h"

#include <thread>

namespace qdx {

std::chrono::system_clock::time_point RealClock::systemNow() { return std::chrono::system_clock::now(); }
std::chrono::steady_clock::time_point RealClock::steadyNow() { return std::chrono::steady_clock::now(); }
void RealClock::sleepFor(std::chrono::nanoseconds d) {
    // A zero or negative duration returns at once.
    if (d.count() > 0) std::this_thread::sleep_for(d);
}

// Steady time starts at one hour, so up to an hour can be subtracted before it falls below its
// epoch.
ManualClock::ManualClock(std::int64_t epochSeconds, bool autoAdvance)
    : system_(std::chrono::system_clock::time_point(std::chrono::seconds(epochSeconds))),
      steady_(std::chrono::steady_clock::time_point(std::chrono::hours(1))),
      autoAdvance_(autoAdvance) {}

std::chrono::system_clock::time_point ManualClock::systemNow() {
    std::lock_guard lock(mutex_);
    return system_;
}
std::chrono::steady_clock::time_point ManualClock::steadyNow() {
    std::lock_guard lock(mutex_);
    return steady_;
}
void ManualClock::sleepFor(std::chrono::nanoseconds d) {
    // The mutex is not held here, because advance() takes it itself.
    if (autoAdvance_) {
        advance(d);
        std::this_thread::yield();
    } else {
        // Let the other threads run; the test decides when time moves.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}
// Both times move under one lock by the same step; zero or negative steps are ignored.
void ManualClock::advance(std::chrono::nanoseconds d) {
    if (d.count() <= 0) return;
    std::lock_guard lock(mutex_);
    system_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    steady_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
}
// Moves only the wall clock, backwards too; steady time stays monotonic.
void ManualClock::setSystemSeconds(std::int64_t epochSeconds) {
    std::lock_guard lock(mutex_);
    system_ = std::chrono::system_clock::time_point(std::chrono::seconds(epochSeconds));
}

namespace {
RealClock lf_realClock;
std::atomic<Clock*> lf_current{nullptr};
}  // namespace

Clock& gf_clock() {
    Clock* c = lf_current.load(std::memory_order_acquire);
    return c ? *c : lf_realClock;
}

void gf_setClock(Clock* clock) { lf_current.store(clock, std::memory_order_release); }

std::int64_t gf_systemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(gf_clock().systemNow().time_since_epoch()).count();
}

void gf_sleepMs(std::int64_t ms) { gf_clock().sleepFor(std::chrono::milliseconds(ms)); }

}  // namespace qdx
