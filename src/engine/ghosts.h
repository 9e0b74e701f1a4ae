#pragma once
// The two simulator events that end an aircraft in the engine: its object left the simulator,
// or the user blocked its callsign. Run inside the simulator-event handling (simEventMutex held).
#include <cstdint>

namespace qdx {

void lf_onObjectRemoved(std::uint32_t objectId);
void lf_onBlocked(std::uint32_t hexId);

}  // namespace qdx
