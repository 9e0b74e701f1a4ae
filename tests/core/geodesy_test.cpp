/*
 * Checks the great-circle functions against values that can be worked out by hand: distance,
 * initial bearing, destination point and the no-position test. Distances are in nautical miles,
 * destination distances in feet, positions in degrees and bearings in radians clockwise from
 * north. The round trip ties the three calculations together: a point laid out from a start must
 * give back the distance and bearing that produced it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/geodesy.h"

namespace qdx {
namespace {

constexpr double pi = std::numbers::pi;

TEST(Geodesy, Distances) {
    struct Case {
        LatLon a, b;
        double nm;
    } cases[] = {
        {{0, 0}, {0, 0}, 0.0},
        {{0, 0}, {0, 1}, 60.0},
        {{0, 0}, {1, 0}, 60.0},
        {{51.47, -0.45}, {51.47, -0.45}, 0.0},
        {{0, 179.5}, {0, -179.5}, 60.0},     // across the antimeridian
        {{89.5, 0}, {89.5, 180}, 60.0},      // over the pole
        {{0, 0}, {0, 180}, 10800.0},         // antipodes: half the circumference
        {{45, 10}, {-45, -170}, 10800.0},
        {{90, 0}, {-90, 0}, 10800.0},
    };
    for (const auto& c : cases) {
        const double d = gf_distanceNm(c.a, c.b);
        EXPECT_NEAR(d, c.nm, 1e-6) << c.a.lat << "," << c.a.lon << " -> " << c.b.lat << "," << c.b.lon;
        // Swapping the two ends must not change the result beyond rounding.
        EXPECT_NEAR(gf_distanceNm(c.b, c.a), d, 1e-9);
    }
}

TEST(Geodesy, NearAntipodesStayFinite) {
    // Rounding can make the haversine term exceed 1 here; the distance must not become NaN.
    for (double lat = -89.0; lat <= 89.0; lat += 0.37) {
        for (double lon = -180.0; lon <= 180.0; lon += 1.3) {
            const LatLon a{lat, lon};
            // The antipode has the negated latitude and a longitude 180 degrees away, shifted
            // towards zero so that it stays within -180 to 180: 10 becomes -170, and 0 becomes
            // 180.
            const LatLon b{-lat, lon > 0 ? lon - 180.0 : lon + 180.0};
            const double d = gf_distanceNm(a, b);
            ASSERT_TRUE(std::isfinite(d)) << lat << "," << lon;
            // In a haversine formula an error of 1e-16 in a term close to 1 moves the angle by
            // about 2e-8 rad, or 7e-5 nm, hence a wider tolerance than in the table above.
            ASSERT_NEAR(d, 10800.0, 1e-3) << lat << "," << lon;
        }
    }
}

TEST(Geodesy, Bearings) {
    struct Case {
        LatLon from, to;
        double rad;
    } cases[] = {
        {{0, 0}, {0, 1}, pi / 2},
        {{0, 0}, {1, 0}, 0.0},
        {{0, 0}, {0, -1}, 3 * pi / 2},
        {{0, 0}, {-1, 0}, pi},
        {{0, 179.5}, {0, -179.5}, pi / 2},   // east across the antimeridian
        {{0, -179.5}, {0, 179.5}, 3 * pi / 2},
    };
    for (const auto& c : cases) {
        const double b = c.from.bearingRad(c.to);
        EXPECT_NEAR(b, c.rad, 1e-12) << c.to.lat << "," << c.to.lon;
        EXPECT_GE(b, 0.0);
        EXPECT_LT(b, 2 * pi);
    }
    // Due north by a hair west: the angle must stay below 2pi, not reach it.
    const double almostNorth = LatLon{0, 0}.bearingRad({1, -1e-17});
    EXPECT_GE(almostNorth, 0.0);
    EXPECT_LT(almostNorth, 2 * pi);
}

TEST(Geodesy, DestinationPoints) {
    const LatLon east = gf_destinationPoint({0, 0}, pi / 2, feetPerNm * 60);
    EXPECT_NEAR(east.lat, 0.0, 1e-9);
    EXPECT_NEAR(east.lon, 1.0, 1e-9);
    // 179.9 plus one degree is 180.9, which must come back as -179.1.
    const LatLon across = gf_destinationPoint({0, 179.9}, pi / 2, feetPerNm * 60);
    EXPECT_NEAR(across.lat, 0.0, 1e-9);
    EXPECT_NEAR(across.lon, -179.1, 1e-9);
    // At latitude 10, 30 nm is roughly half a degree of longitude, so the point lands near 179.6
    // and the sign has to flip.
    const LatLon backAcross = gf_destinationPoint({10, -179.9}, 3 * pi / 2, feetPerNm * 30);
    EXPECT_GT(backAcross.lon, 179.0);
    EXPECT_LE(backAcross.lon, 180.0);
    const LatLon halfWay = gf_destinationPoint({0, 0}, 0.0, feetPerNm * 10800);  // over the pole
    // The end point may carry longitude 180 or -180, which are the same place, so the distance is
    // compared and not the coordinates.
    EXPECT_NEAR(gf_distanceNm(halfWay, {0, 180}), 0.0, 1e-6);
    const LatLon fromPole = gf_destinationPoint({90, 0}, pi, feetPerNm * 60);
    EXPECT_NEAR(fromPole.lat, 89.0, 1e-9);
    // At a pole the starting longitude has no meaning, so the result merely has to be a number.
    EXPECT_FALSE(std::isnan(fromPole.lon));
}

TEST(Geodesy, RoundTrip) {
    const LatLon starts[] = {{51.47, -0.45}, {-33.94, 151.18}, {0, 179.99}, {64.1, -21.9}, {-54.8, -68.3}};
    const double bearings[] = {0.0, 0.7, pi / 2, 2.5, pi, 4.0, 3 * pi / 2, 6.0};
    const double distancesNm[] = {0.01, 1.0, 30.0, 250.0, 2000.0};
    for (const auto& s : starts) {
        for (double theta : bearings) {
            for (double nm : distancesNm) {
                const LatLon p = gf_destinationPoint(s, theta, nm * feetPerNm);
                EXPECT_GE(p.lon, -180.0);
                EXPECT_LE(p.lon, 180.0);
                // The tolerance grows with the distance: 2000 nm may be off by 0.002 nm, while
                // anything up to 1 nm keeps 1e-6.
                EXPECT_NEAR(gf_distanceNm(s, p), nm, 1e-6 * std::max(1.0, nm));
                // The remainder folds the difference into -pi to pi, so a bearing just below 2 *
                // pi counts as close to a theta of 0.
                double diff = std::remainder(s.bearingRad(p) - theta, 2 * pi);
                // 0.01 nm is about 3e-6 rad of arc, so coordinate rounding turns the bearing far
                // more than over a long leg.
                EXPECT_NEAR(diff, 0.0, nm < 0.1 ? 1e-5 : 1e-9) << s.lat << "," << s.lon << " " << theta << " " << nm;
            }
        }
    }
}

TEST(Geodesy, NoPosition) {
    // Both coordinates must be close to zero to mean no position; 0.0002 degrees in longitude
    // alone already makes a real one.
    EXPECT_TRUE((LatLon{0.00005, -0.00009}).isNoPosition());
    EXPECT_FALSE((LatLon{0.0, 0.0002}).isNoPosition());
}

}  // namespace
}  // namespace qdx
