/*
 * Keeps one process-wide list of pending simulator events; the append and the clear lock
 * simEventMutex themselves, while the drain gets the bare list and must already hold that mutex.
 */
#include "simlink/sim_events.h"

namespace qdx {

std::mutex simEventMutex;

namespace {

std::vector<SimEvent>& lf_queue() {
    static std::vector<SimEvent> events = [] {
        std::vector<SimEvent> v;
        v.reserve(256);
        return v;
    }();
    return events;
}

}  // namespace

void gf_queueSimEvent(const SimEvent& event) {
    std::lock_guard lock(simEventMutex);
    lf_queue().push_back(event);
}

std::vector<SimEvent>& gf_simEventsLocked() { return lf_queue(); }

void gf_clearSimEvents() {
    std::lock_guard lock(simEventMutex);
    lf_queue().clear();
}

}  // namespace qdx
