#pragma once
// Two aircraft claiming one stand: which live aircraft keeps it, the removals around a stand a
// live aircraft parks on, and the aircraft at the user's reserved stand. Session worker.
#include <cstdint>
#include <string>

#include "airports/stand.h"
#include "engine/aircraft.h"

namespace qdx {

// True when the stand may be given to the aircraft with the callsign; the live aircraft holding
// it may be removed for it.
bool standKeeperYields(std::uint32_t standNumber, const std::string& callsign);
// A live aircraft parked at the stand leaves for the one that parks there.
void clearOwnStand(std::uint32_t standNumber, const AircraftData& aircraft);
// A live aircraft parked at a neighbour of `stand` close enough to touch the newcomer leaves.
void clearAdjacentStand(std::uint32_t neighbour, const AircraftData& aircraft, const Stand& stand);
// The static (else the active parked live) aircraft at the reserved stand leaves; at most one.
void gf_freeReservedStand();

}  // namespace qdx
