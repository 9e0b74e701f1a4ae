#pragma once
// Static parked aircraft: one candidate of parkingPositions becomes a static aircraft whose
// creation waits in staticCreateQueue. Session worker.
#include <cstdint>
#include <string>

#include "engine/engine_state.h"

namespace qdx {

// How long a candidate may wait for the removal of the statics that hold its stand: 30 s of
// engine ticks.
inline constexpr std::int32_t staticWaitTicks = 3000;

// One turn of the placement (every 50 ticks): the candidates waiting for a removal are tried
// first, then the last candidate of parkingPositions is taken (it is not tried again, unless it
// has to wait for statics that are being removed); at most one creation is queued.
void lf_placeOneStatic();
// The shown callsign of a candidate with a callsign: the one it stays as, else the flight it
// leaves as, each falling back to the other; "" (with an error line) when both are empty.
std::string lf_detcs(const ParkingPosition& c);
// The callsign with its static mark: trailing '_' removed, then '*' appended unless it ends in one.
std::string lf_staticCallsign(std::string text);

}  // namespace qdx
