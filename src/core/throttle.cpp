/*
 * Counts running tasks in one atomic and lets launchers poll it against a limit. Waiting only
 * looks at the count; the launcher raises it afterwards through TaskSlot::claim().
 */
#include "core/throttle.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/clock.h"
#include "core/stop.h"

namespace qdx {

std::atomic<std::int32_t> activeTaskCount{0};
std::atomic<std::int32_t> taskLimit{1};

std::int32_t gf_hardwareThreadCount() noexcept {
    const unsigned n = std::thread::hardware_concurrency();
    // An unknown thread count is reported as 0, and a limit of 0 would keep gf_waitForTaskSlot
    // waiting until the program stops.
    return n == 0 ? 1 : static_cast<std::int32_t>(std::min(n, 1024u));
}

bool gf_waitForTaskSlot() {
    while (activeTaskCount.load() >= taskLimit.load()) {
        if (gf_stopping()) return false;
        gf_clock().sleepFor(std::chrono::milliseconds(1));
    }
    return true;
}

void gf_releaseTaskSlot() { activeTaskCount.fetch_sub(1); }

TaskSlot TaskSlot::claim() {
    activeTaskCount.fetch_add(1);
    TaskSlot slot;
    slot.owned_ = true;
    return slot;
}

TaskSlot& TaskSlot::operator=(TaskSlot&& other) noexcept {
    if (this != &other) {
        // Without this, overwriting owned_ would leave the old slot counted for good.
        release();
        owned_ = other.owned_;
        other.owned_ = false;
    }
    return *this;
}

void TaskSlot::release() noexcept {
    if (owned_) {
        owned_ = false;
        gf_releaseTaskSlot();
    }
}

}  // namespace qdx
