#pragma once
// What the simulator reports (and what the traffic reader decides about blocked aircraft),
// carried across to the traffic engine. The link and the reader queue events from their
// threads; the engine drains the queue at the start of every tick on the session worker.
//
// Lock order: simEventMutex before simConnectMutex. The SimConnect thread never holds
// simConnectMutex while it queues an event.
#include <cstdint>
#include <mutex>
#include <vector>

namespace qdx {

enum class SimEventKind : std::int32_t {
    liveCreated = 0,      // arg: the live aircraft's hex id; value2: its altitude above ground (ft)
    staticCreated = 1,    // arg: the static aircraft's identifier
    objectRemoved = 2,    // an object left the simulator
    groundReport = 3,     // arg: on-ground flag; value1: ground altitude (ft); value2: altitude above ground (ft)
    staticCgReport = 4,   // value1: centre of gravity above ground (ft); value2: pitch on the ground (rad)
    blockedCallsign = 5,  // arg: hex id of the live aircraft to block
    createFailed = 6,     // arg: identifier of the aircraft whose livery title the simulator refused
    // A creation that did not happen for a reason that says nothing about the livery; arg: the
    // aircraft's identifier.
    createObjectLimit = 7,   // the simulator holds as many objects as it can
    createNotConfirmed = 8,  // the object was not recognised within pendingCreateLifetime
};

struct SimEvent {
    std::uint32_t objectId = 0;  // simulator object id; 0 for blockedCallsign and the creation outcomes
    std::uint32_t arg = 0;       // by kind; unsigned, so that 24-bit hex ids keep their value
    std::int32_t ticks = 0;      // 0 when queued; the engine's settling counter
    SimEventKind kind = SimEventKind::liveCreated;
    double value1 = 0.0;
    double value2 = 0.0;
};

// Guards the simulator-event queue.
extern std::mutex simEventMutex;

// Appends under simEventMutex. Any thread.
void gf_queueSimEvent(const SimEvent& event);

// The queue itself, for the engine's drain; only while holding simEventMutex.
std::vector<SimEvent>& gf_simEventsLocked();

// Empties the queue (under simEventMutex); the engine's reset before a new session.
void gf_clearSimEvents();

}  // namespace qdx
