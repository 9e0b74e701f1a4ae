#pragma once
// Ghosts (a second report of an aircraft under its callsign with a trailing "_") and the two
// simulator events that end an aircraft in the engine: its object left the simulator, or the
// user blocked its callsign. The events run inside the simulator-event handling (simEventMutex
// held); everything here runs on the session worker.
#include <cstdint>
#include <string>

namespace qdx {

// The ghost of the callsign (the callsign with "_" appended) leaves the simulator and its
// name goes into ghostList.
void removeGhostOf(const std::string& callsign);
// A callsign ending in "_": a live aircraft not being removed flies under it without the "_".
bool realAircraftExists(const std::string& callsign);

void lf_onObjectRemoved(std::uint32_t objectId);
void lf_onBlocked(std::uint32_t hexId);

}  // namespace qdx
