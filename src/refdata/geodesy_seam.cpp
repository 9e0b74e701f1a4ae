/*
 * Turns two positions into half the central angle between them and scales that to miles.
 */
#include "refdata/geodesy_seam.h"

#include <cmath>

namespace qdx {

double gf_distanceNm(const LatLon& a, const LatLon& b) {
    constexpr double toRad = 0.017453292519943295;
    constexpr double twiceRadiusNm = 6875.493541569878;
    const double phi1 = a.lat * toRad;
    const double phi2 = b.lat * toRad;
    const double s1 = std::sin((phi2 - phi1) / 2);
    const double s2 = std::sin((b.lon * toRad - a.lon * toRad) / 2);
    const double h = std::cos(phi2) * std::cos(phi1) * s2 * s2 + s1 * s1;
    // atan2 yields half the angle, hence twice the radius; equal points give 0.
    return std::atan2(std::sqrt(h), std::sqrt(1 - h)) * twiceRadiusNm;
}

}  // namespace qdx
