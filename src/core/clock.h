#pragma once
// Every "now", wait and sleep of the program goes through one injectable clock,
// so that tests drive time instead of waiting for it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace qdx {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time (UTC).
    virtual std::chrono::system_clock::time_point systemNow() = 0;
    // Monotonic time for periods and time-outs.
    virtual std::chrono::steady_clock::time_point steadyNow() = 0;
    virtual void sleepFor(std::chrono::nanoseconds d) = 0;
};

class RealClock final : public Clock {
public:
    std::chrono::system_clock::time_point systemNow() override;
    std::chrono::steady_clock::time_point steadyNow() override;
    void sleepFor(std::chrono::nanoseconds d) override;
};

// A clock for tests. With auto-advance on, a sleep moves both times forward by its
// length and returns at once; with it off, a sleep yields briefly and the test moves
// time with advance().
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t epochSeconds = 1'700'000'000, bool autoAdvance = true);
    std::chrono::system_clock::time_point systemNow() override;
    std::chrono::steady_clock::time_point steadyNow() override;
    void sleepFor(std::chrono::nanoseconds d) override;

    void advance(std::chrono::nanoseconds d);
    void setSystemSeconds(std::int64_t epochSeconds);
    void setAutoAdvance(bool on) { autoAdvance_ = on; }

private:
    std::mutex mutex_;
    std::chrono::system_clock::time_point system_;
    std::chrono::steady_clock::time_point steady_;
    std::atomic<bool> autoAdvance_;
};

// The clock in use; the real one unless a test installed another.
Clock& gf_clock();
// Installs a clock (nullptr: the real clock again). The caller keeps it alive while installed.
void gf_setClock(Clock* clock);

// Seconds since 1970 of the system clock (never shifted).
std::int64_t gf_systemSeconds();
void gf_sleepMs(std::int64_t ms);

// RAII install of a test clock.
class ScopedClock {
public:
    explicit ScopedClock(Clock& c) { gf_setClock(&c); }
    ~ScopedClock() { gf_setClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace qdx
