#include "core/geodesy.h"

#include <algorithm>

namespace qdx {
namespace {
constexpr double lf_twiceRadiusNm = 6875.493541569878;
// Feet to nautical miles to radians of arc.
constexpr double lf_feetToRad = 4.787404208238998e-8;
}  // namespace

double gf_distanceNm(const LatLon& a, const LatLon& b) noexcept {
    const double phi1 = a.lat * degToRad;
    const double phi2 = b.lat * degToRad;
    const double s1 = std::sin((phi2 - phi1) / 2.0);
    const double s2 = std::sin((b.lon - a.lon) * degToRad / 2.0);
    // Rounding can push h a hair past 1 for near-antipodal points; sqrt(1 - h) would be NaN.
    const double h = std::clamp(std::cos(phi2) * std::cos(phi1) * s2 * s2 + s1 * s1, 0.0, 1.0);
    return std::atan2(std::sqrt(h), std::sqrt(1.0 - h)) * lf_twiceRadiusNm;
}

double LatLon::bearingRad(const LatLon& other) const noexcept {
    const double phi1 = lat * degToRad;
    const double phi2 = other.lat * degToRad;
    const double dLambda = (other.lon - lon) * degToRad;
    double theta = std::atan2(std::sin(dLambda) * std::cos(phi2),
                              std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dLambda));
    if (theta < 0.0) theta += twoPi;
    // A tiny negative angle plus 2pi rounds to 2pi itself, which is outside [0, 2pi).
    if (theta >= twoPi) theta = 0.0;
    return theta;
}

LatLon gf_destinationPoint(const LatLon& start, double bearingRad, double distanceFeet) noexcept {
    const double delta = distanceFeet * lf_feetToRad;
    const double phi1 = start.lat * degToRad;
    const double lambda1 = start.lon * degToRad;
    const double sinPhi2 = std::sin(phi1) * std::cos(delta) + std::cos(phi1) * std::sin(delta) * std::cos(bearingRad);
    const double phi2 = std::asin(std::clamp(sinPhi2, -1.0, 1.0));
    const double lambda2 = std::remainder(
        lambda1 + std::atan2(std::sin(bearingRad) * std::sin(delta) * std::cos(phi1),
                             std::cos(delta) - std::sin(phi1) * std::sin(phi2)),
        twoPi);
    return {phi2 * radToDeg, lambda2 * radToDeg};
}

}  // namespace qdx
