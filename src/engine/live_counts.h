#pragma once
// The live aircraft parked at a stand, and their average parked time for the counts band.
// Session worker only.
#include <cstdint>

#include "core/week_time.h"

namespace qdx {

// Half-hours from `parkedAt` to `now` around the week (0..335); 0 when either is no valid
// week time.
std::int32_t gf_parkedHalfHours(WeekTime parkedAt, WeekTime now);
// The active live aircraft in phase parked. With updateAverage the window's average parked
// time (hours, the half-hours / 2 + 0.5; 0 without aircraft) follows, the counts band
// repainted when it changed.
std::uint64_t gf_countLiveParked(bool updateAverage);

}  // namespace qdx
