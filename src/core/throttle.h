#pragma once
// The throttle of scan tasks: at most taskLimit run at once. A launcher waits for a slot
// and claims it; the task gives it back on every way out (TaskSlot does that by scope).
#include <atomic>
#include <cstdint>

namespace qdx {

extern std::atomic<std::int32_t> activeTaskCount;
// Set by the session start-up (gf_hardwareThreadCount()) before any task exists.
extern std::atomic<std::int32_t> taskLimit;

// The hardware threads of the machine, at least 1.
std::int32_t gf_hardwareThreadCount() noexcept;

// Returns once activeTaskCount < taskLimit, looking again about every millisecond.
// Also returns, with false, when the program is stopping, so the close button is never
// held up by a task that does not end; the launcher then launches nothing more.
bool gf_waitForTaskSlot();
void gf_releaseTaskSlot();

// One claimed slot: claim() counts a task in, the destructor (or release()) counts it out
// exactly once. Move it into the task so that a task ending by an exception still
// gives its slot back.
class TaskSlot {
public:
    TaskSlot() = default;
    static TaskSlot claim();
    ~TaskSlot() { release(); }
    TaskSlot(TaskSlot&& other) noexcept : owned_(other.owned_) { other.owned_ = false; }
    TaskSlot& operator=(TaskSlot&& other) noexcept;
    TaskSlot(const TaskSlot&) = delete;
    TaskSlot& operator=(const TaskSlot&) = delete;

    void release() noexcept;
    bool owned() const noexcept { return owned_; }

private:
    bool owned_ = false;
};

}  // namespace qdx
