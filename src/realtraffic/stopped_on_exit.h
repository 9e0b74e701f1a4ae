#pragma once
#include <atomic>

namespace qdx {

// Sets a reader's `stopped` acknowledgement when its thread body ends, however it ends.
class StoppedOnExit {
public:
    explicit StoppedOnExit(std::atomic<bool>& stopped) : stopped_(stopped) {}
    ~StoppedOnExit() { stopped_.store(true); }
    StoppedOnExit(const StoppedOnExit&) = delete;
    StoppedOnExit& operator=(const StoppedOnExit&) = delete;

private:
    std::atomic<bool>& stopped_;
};

}  // namespace qdx
