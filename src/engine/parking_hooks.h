#pragma once
// The stand steps that the ground planner and the arrival call: parking at a stand, recording a
// stand option, and the limit of live parked aircraft.
#include <cstdint>

#include "core/week_time.h"
#include "engine/aircraft.h"

namespace qdx {

// Looks for a stand for a taxiing aircraft whose stream ends and appends the path into it;
// useOptions also takes a stand up to 55 m away, or one whose options know the aircraft.
void try2Park(LiveAircraft& aircraft, bool useOptions);
// Records the aircraft as a real option of the stand; true when it recorded.
bool lt_addStandOption(std::uint32_t standNumber, const LiveAircraft& aircraft, WeekTime now, bool final);
// Removes parked live aircraft beyond the limit; `keep` more may stay.
void lf_enforceMaxPark(std::int32_t keep);
// Records again a soft option the aircraft holds from earlier this run; true when it did.
bool learnSoftAgain(LiveAircraft& aircraft, WeekTime now, bool onGround);

}  // namespace qdx
