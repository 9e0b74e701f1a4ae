#pragma once
// What the simulator (and the traffic reader, for blocked aircraft) reports reaches the engine
// as SimEvents; the engine drains them at the start of every tick, lets a newly created object
// settle for two seconds before it becomes active, and asks aircraft to leave the simulator.
// Session worker only; gf_handleSimEvents holds simEventMutex, and takes simConnectMutex
// inside it (the lock order).
#include <cstdint>
#include <deque>
#include <string_view>

#include "engine/aircraft.h"
#include "simlink/sim_commands.h"

namespace qdx {

// Ticks a created object settles before it becomes active; its lights toggle at two of them.
inline constexpr std::int32_t settleTicks = 200;

// Drains the simulator-event queue and advances the just-created list. Every engine tick, and
// every tick while the flight is not running.
void gf_handleSimEvents();
void lf_handleJustCreated();

// Removes the requests of the aircraft with the identifier (live: its hex id; static: its
// number) from a create queue, keeping the others in order; true when one was there. The
// identifier 0 (no aircraft): false.
bool lf_removeFromCreateStack(std::deque<CreateRequest>& queue, std::uint32_t id);

// Sends the flaps step (0..4) when it changed; nothing for rotorcraft.
void gf_setFlaps(SimAircraft& aircraft, std::int32_t index);

// Statics flagged by removeAircraftFromSim leave staticAircraft in the next tick's pass.
void lf_eraseFlaggedStatics();

}  // namespace qdx
