#pragma once
// Distances, bearings and destination points on a sphere of one nautical mile per minute
// of arc. Pure functions; they allocate nothing and run on any thread.
#include <cmath>

namespace qdx {

inline constexpr double degToRad = 0.017453292519943295;
inline constexpr double radToDeg = 57.29577951308232;
inline constexpr double twoPi = 6.283185307179586;
inline constexpr double earthRadiusNm = 3437.746770784939;  // 60 * 180 / pi
inline constexpr double feetPerNm = 6076.11549;

// A position in degrees, north and east positive.
struct LatLon {
    double lat = 0.0;
    double lon = 0.0;

    // Initial true bearing from this position to `other`, radians in [0, 2pi).
    double bearingRad(const LatLon& other) const noexcept;
    // Both values within 0.0001 of zero: no position.
    bool isNoPosition() const noexcept { return std::fabs(lat) < 0.0001 && std::fabs(lon) < 0.0001; }
};

// Great-circle distance (haversine) in nautical miles.
double gf_distanceNm(const LatLon& a, const LatLon& b) noexcept;
// The point reached from `start` along `bearingRad` over `distanceFeet`; longitude in [-180, 180].
LatLon gf_destinationPoint(const LatLon& start, double bearingRad, double distanceFeet) noexcept;

}  // namespace qdx
