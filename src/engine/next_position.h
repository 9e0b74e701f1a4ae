#pragma once
// The legs between a live aircraft's samples: the leg's duration from distance and speed, and the
// erasure of one live aircraft from its container. The leg planning itself is a method of
// LiveAircraft (nextPosMain, advanceSample, retimeAirSample, legSpeed).
#include <cstdint>

#include "engine/aircraft.h"

namespace qdx {

// round(distance nm x 360000 / speed kt) ticks; throws gsl::narrowing_error when the value is not
// a finite number within the int32 range (a zero speed, a leg too long), without ever narrowing
// a value that is not finite.
std::int32_t gf_legTicks(double distanceNm, double speedKt);

// Removes the aircraft from liveAircraft: the last element takes its place.
void lf_eraseLiveAcBySwap(LiveAircraft& aircraft);

}  // namespace qdx
