/*
 * Exercises the task throttle: gf_waitForTaskSlot waits for a free slot or a stop, and
 * TaskSlot::claim then raises activeTaskCount until the slot is released or destroyed. Waiting and
 * claiming are separate steps, which keeps to the limit here because one thread launches the
 * tasks. The counting clock shows that a waiter has looked again without relying on real delays.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/stop.h"
#include "core/throttle.h"

namespace qdx {
namespace {

// A clock that counts the throttle's looks instead of letting real time pass.
class CountingClock final : public Clock {
public:
    std::chrono::system_clock::time_point systemNow() override { return {}; }
    std::chrono::steady_clock::time_point steadyNow() override { return {}; }
    void sleepFor(std::chrono::nanoseconds) override {
        sleeps.fetch_add(1);
        std::this_thread::yield();
    }
    std::atomic<int> sleeps{0};
};

class ThrottleTest : public ::testing::Test {
protected:
    CountingClock clock;
    ScopedClock scoped{clock};
    // The counters are program-wide, so the start is set here: no task running and a limit of
    // four.
    ThrottleTest() {
        gf_resetStopState();
        activeTaskCount = 0;
        taskLimit = 4;
    }
    ~ThrottleTest() override {
        gf_resetStopState();
        activeTaskCount = 0;
    }
};

TEST_F(ThrottleTest, WaitsUntilARunningTaskReleases) {
    std::vector<TaskSlot> running;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(gf_waitForTaskSlot());
        running.push_back(TaskSlot::claim());
    }
    EXPECT_EQ(activeTaskCount.load(), 4);
    EXPECT_EQ(clock.sleeps.load(), 0);  // free slots: no wait at all

    std::atomic<bool> returned{false};
    std::thread launcher([&] {
        EXPECT_TRUE(gf_waitForTaskSlot());
        returned = true;
    });
    while (clock.sleeps.load() < 50) std::this_thread::yield();
    EXPECT_FALSE(returned.load());  // looked 50 times, still full
    running.pop_back();             // one task ends
    launcher.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(activeTaskCount.load(), 3);
}

TEST_F(ThrottleTest, StopEndsTheWait) {
    // The count is set by hand with no slot behind it, so nothing can release one and the stop
    // alone can end the wait.
    activeTaskCount = 4;
    std::thread launcher([] { EXPECT_FALSE(gf_waitForTaskSlot()); });
    while (clock.sleeps.load() < 5) std::this_thread::yield();
    gf_requestStop(ExitReason::SystemError, 0);
    launcher.join();
}

TEST_F(ThrottleTest, SlotIsReleasedOnceOnEveryWayOut) {
    auto task = [](TaskSlot slot, bool fail) {
        (void)slot;
        if (fail) throw std::runtime_error("scan failed");
    };
    // The slot is a by-value parameter, so unwinding destroys it and gives it back.
    EXPECT_THROW(task(TaskSlot::claim(), true), std::runtime_error);
    EXPECT_EQ(activeTaskCount.load(), 0);
    task(TaskSlot::claim(), false);
    EXPECT_EQ(activeTaskCount.load(), 0);

    TaskSlot a = TaskSlot::claim();
    TaskSlot b = std::move(a);
    EXPECT_FALSE(a.owned());
    EXPECT_TRUE(b.owned());
    EXPECT_EQ(activeTaskCount.load(), 1);
    b.release();
    // A second release must not lower the count again, or it would drop below zero.
    b.release();
    EXPECT_EQ(activeTaskCount.load(), 0);
    TaskSlot c = TaskSlot::claim();
    TaskSlot d = TaskSlot::claim();
    c = std::move(d);  // c's own slot goes back, d's moves in
    EXPECT_EQ(activeTaskCount.load(), 1);
}

TEST_F(ThrottleTest, NeverMoreTasksThanTheLimit) {
    taskLimit = 3;
    std::atomic<int> running{0}, most{0}, done{0};
    std::vector<std::thread> tasks;
    for (int i = 0; i < 24; ++i) {
        ASSERT_TRUE(gf_waitForTaskSlot());
        // The slot is claimed while the lambda is being built, before the thread starts, so the
        // next wait already counts it. Claiming inside the thread would let the loop launch too
        // many.
        tasks.emplace_back([&, slot = TaskSlot::claim()]() mutable {
            const int now = running.fetch_add(1) + 1;
            int seen = most.load();
            // Raises most to now unless another thread got as high first; a failed exchange
            // reloads seen, so the loop tests again.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {}
            for (int k = 0; k < 200; ++k) std::this_thread::yield();
            // Must come before the release; the other way round, a new task could start while this
            // one still counted, and most could reach 4.
            running.fetch_sub(1);
            done.fetch_add(1);
            slot.release();
        });
    }
    for (auto& t : tasks) t.join();
    EXPECT_EQ(done.load(), 24);
    EXPECT_LE(most.load(), 3);
    EXPECT_GE(most.load(), 1);
    EXPECT_EQ(activeTaskCount.load(), 0);
}


}  // namespace
}  // namespace qdx
