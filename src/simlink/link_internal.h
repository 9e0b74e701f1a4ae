#pragma once
// The link's own state, shared between its files; not for the areas above.
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "core/geodesy.h"
#include "simconnect/simconnect.h"
#include "simlink/sim_commands.h"
#include "simlink/user_aircraft.h"

namespace qdx {

// Guarded by simConnectMutex (the handle is also read without it by the SimConnect
// thread, which is the only writer besides the reset).
struct LinkQueues {
    std::atomic<HANDLE> handle{nullptr};
    std::int32_t p3dVersion = 5;
    std::vector<AiPositionCmd> firstBatch;
    std::vector<AiPositionCmd> secondBatch;
    std::vector<AiPositionCmd>* positionBatch = &firstBatch;  // the engine writes it without the lock
    std::vector<AiPositionCmd>* sendBatch = &secondBatch;
    std::vector<CreateRequest> createQueue;
    std::vector<ClientEventCmd> clientEventQueue;
    std::vector<std::uint32_t> simRemovalQueue;
    std::vector<PendingCreate> pendingCreates;
    // Given up (never recognised in time); an object that comes for one later is removed.
    std::vector<PendingCreate> givenUpCreates;
    std::vector<std::uint32_t> objectAddedIds;
};
LinkQueues& gf_linkQueues();

// The user aircraft's data. position, title and standName under userMutex (a leaf lock:
// nothing else is taken while it is held); the rest belongs to the SimConnect thread.
struct UserState {
    std::mutex userMutex;
    UserPosition position;  // simUserPosition
    std::string title;      // userTitle
    std::string standName;  // userStandName
    LatLon previous;        // previousUserPosition; SimConnect thread
    std::atomic<double> halfWingspan{std::numeric_limits<double>::quiet_NaN()};  // NaN: not known
};
UserState& gf_userState();

// The SimConnect thread's own counters.
struct ThreadState {
    std::int32_t frameCounter = 0;
    // The time the flight has run while connected: every frame of a running flight adds one
    // frame's duration. The clock of the pending creations' lifetime.
    std::chrono::duration<double> flightTime{};
    std::atomic<bool> waitingShown{false};
};
ThreadState& gf_threadState();

// The hooks, each falling back to the link's own behaviour when not installed.
std::string gf_hookNearestStandName(const LatLon& position);
void gf_hookReserveUserStand(std::string_view standName);
void gf_hookSimNoLongerConnected();

}  // namespace qdx
