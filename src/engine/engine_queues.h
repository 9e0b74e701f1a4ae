#pragma once
// The engine's queues towards the simulator link and the values it keeps of the link: the
// aircraft created and not yet activated, the creations and removals waiting for their turn,
// and the engine's copy of the user aircraft. Session worker only.
#include <cstdint>
#include <deque>
#include <vector>

#include "simlink/sim_commands.h"
#include "simlink/sim_events.h"
#include "simlink/user_aircraft.h"

namespace qdx {

extern std::vector<SimEvent> justCreated;  // created in the simulator, not yet activated
extern std::deque<CreateRequest> liveCreateQueue;    // one creation per 50 ticks, before statics
extern std::deque<CreateRequest> staticCreateQueue;
extern std::deque<std::uint32_t> removalQueue;       // object ids, one per 10 ticks
// The engine's copy of the user aircraft, refreshed every 100 ticks.
extern UserPosition userPosition;

}  // namespace qdx
