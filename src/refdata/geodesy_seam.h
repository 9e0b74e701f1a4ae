#pragma once
// Stand-in for the shared position type and great-circle distance of the core geodesy
// helpers, until those land in src/core; then this header gives way to theirs.
namespace qdx {

// A position in degrees, north and east positive.
struct LatLon {
    double lat = 0.0;
    double lon = 0.0;
};

// Great-circle distance in nautical miles (haversine on a sphere of 10800/pi nm radius).
double gf_distanceNm(const LatLon& a, const LatLon& b);

}  // namespace qdx
