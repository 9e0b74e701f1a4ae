#pragma once
// The legs between a live aircraft's samples: the leg's duration from distance and speed, and the
// erasure of one live aircraft from its container. The leg planning itself is a method of
// LiveAircraft (nextPosMain, advanceSample, retimeAirSample, legSpeed, extendStream).
#include <cstdint>

#include "engine/aircraft.h"

namespace qdx {

// round(distance nm x 360000 / speed kt) ticks; throws gsl::narrowing_error when the value is not
// a finite number within the int32 range (a zero speed, a leg too long), without ever narrowing
// a value that is not finite.
std::int32_t gf_legTicks(double distanceNm, double speedKt);

// Removes the aircraft from liveAircraft: the last element takes its place.
void lf_eraseLiveAcBySwap(LiveAircraft& aircraft);

// An angle in radians brought into [-pi, pi].
double gf_normalizePi(double angle);
// An angle in radians brought into [0, 2pi).
double gf_normalizeTwoPi(double angle);
// to - from in degrees of longitude, taken the short way round (across the antimeridian).
double gf_lonDelta(double from, double to);
// Both coordinates within 1e-8 degrees.
bool gf_samePlace(double lat0, double lon0, double lat1, double lon1);

// Distances in nautical miles that the planners compare with.
inline constexpr double standArrivalNm = 0.0010799136069114472;  // 2 m
inline constexpr double parkingReachNm = 0.018898488120950324;   // 35 m
inline constexpr double metresPerNm = 1852.0;

}  // namespace qdx
