/*
 * Advances a live aircraft by one tick along the leg already planned, using the per-tick steps
 * stored in it. Heading and position come first, from a straight line or a ground curve, then
 * pitch, bank and altitude according to take-off, flight, flare or roll-out, and last the
 * coordinates are folded back into range.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/log.h"
#include "engine/aircraft.h"
#include "engine/next_position.h"

namespace qdx {
namespace {

// A difference of this many degrees or less is left alone; a hair is allowed for the round trip
// through radians.
constexpr double lf_deadBandDeg = 0.5 + 1e-9;
constexpr double lf_maxFlarePitch = -0.06981317007977318;  // 4 degrees nose up

// Into [-180, 180): 190 becomes -170 and -190 becomes 170.
double lf_foldLon(double lon) {
    double l = std::fmod(lon + 180.0, 360.0);
    if (l < 0.0) l += 360.0;
    return l - 180.0;
}

}  // namespace

// Turns by at most curveTurnRate the shorter way round. From 350 to 10 degrees, 10 <= 170 gives a
// right turn; from 90 to 300, 300 >= 270 gives a left turn through north. The comparisons expect a
// target within one turn from 0.
void LiveAircraft::turnTowards(double target) {
    const double h = aiPos.heading * radToDeg;
    const double ht = target * radToDeg;
    const double shorter = std::fabs(gf_normalizePi(target - aiPos.heading));
    if (shorter * radToDeg <= lf_deadBandDeg) return;
    double direction = 1.0;
    if (h > 180.0) {
        direction = (ht >= h || ht <= h - 180.0) ? 1.0 : -1.0;
    } else {
        direction = (ht <= h || ht >= h + 180.0) ? -1.0 : 1.0;
    }
    // Never past the target: a fast rate would otherwise jump over the dead band for ever.
    const double step = std::min(curveTurnRate, shorter);
    aiPos.heading = gf_normalizeTwoPi(aiPos.heading + direction * step);
}

void LiveAircraft::moveOneTick() {
    // NaN in either curve value marks a straight leg, which moves by fixed latitude and longitude
    // steps.
    if (std::isnan(curveDx) || std::isnan(curveDy)) {
        switch (phase) {
            case FlightPhase::pushing_back:
            case FlightPhase::pushed_back:
            case FlightPhase::taxi:
                if (sharpTurn) turnTowards(course);
                break;
            case FlightPhase::parking:
                turnTowards(course);
                break;
            default:
                aiPos.heading = gf_normalizeTwoPi(aiPos.heading + headingStep);
                break;
        }
        // After the pushback the aircraft stays where it is, though a sharp turn may still bring
        // its nose round.
        if (phase != FlightPhase::pushed_back) {
            aiPos.latitude += latStep;
            aiPos.longitude += lonStep;
        }
    } else {
        // Held just below 1, so the curve is not asked for a point at or past its end.
        curveProgress = std::clamp(curveProgress + curveProgressStep, 0.0, 0.999999);
        LatLon p;
        double dir = 0.0;
        // Without a point the position and heading stay as they were for this tick.
        if (!groundCurve().pointAt(curveProgress, p, dir)) {
            gf_log(fmt::format("{} error in curve at index: {:.2F}", ident.callsign, curveProgress));
        } else {
            aiPos.latitude = p.lat;
            aiPos.longitude = p.lon;
            // Pushed tail first: the nose points against the direction of travel.
            if (phase == FlightPhase::pushing_back) dir = gf_normalizeTwoPi(dir + M_PI);
            turnTowards(dir);
        }
    }

    if (phase == FlightPhase::take_off) {
        climbOut();
    } else {
        if (agl <= 400.0 && onApproach && !onGround) flare();
        if (!derotating) {
            if (flareStage == 0) {
                if (onGround) {
                    // On the ground pitch and bank are set outright, so no remainder of the flight
                    // steps survives.
                    aiPos.pitch = groundPitch;
                    aiPos.bank = 0.0;
                } else {
                    aiPos.bank += bankStep;
                    aiPos.pitch += pitchStep;
                    aiPos.altitude += altStep;
                }
            } else {
                aiPos.bank = std::clamp(aiPos.bank + bankStep, -M_PI, M_PI);
                // Nose up is negative, so max() is what stops the flare from pitching higher than
                // 4 degrees.
                aiPos.pitch = std::max(aiPos.pitch + pitchStep, lf_maxFlarePitch);
                aiPos.altitude += altStep;
            }
        } else {
            aiPos.pitch += pitchStep;
            // The nose comes down as pitch rises to groundPitch; reaching it clears both steps and
            // the flare stage, and the next tick takes the plain ground branch.
            if (aiPos.pitch > groundPitch) {
                aiPos.pitch = groundPitch;
                pitchStep = 0.0;
                aiPos.bank = 0.0;
                bankStep = 0.0;
                derotating = false;
                flareStage = 0;
            }
            aiPos.bank += bankStep;
        }
    }

    aiPos.longitude = lf_foldLon(aiPos.longitude);
    // Over a pole the latitude runs back and the longitude changes sides: 90.2 at 10 east becomes
    // 89.8 at 170 west.
    if (aiPos.latitude > 90.0) {
        aiPos.latitude = 180.0 - aiPos.latitude;
        aiPos.longitude = lf_foldLon(aiPos.longitude + 180.0);
    } else if (aiPos.latitude < -90.0) {
        aiPos.latitude = -180.0 - aiPos.latitude;
        aiPos.longitude = lf_foldLon(aiPos.longitude + 180.0);
    }
}

}  // namespace qdx
