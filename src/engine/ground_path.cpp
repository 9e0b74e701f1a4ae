// The ground planner: corners on curves, turns on the spot, middle samples on long legs with a
// speed change, push-back and pull-out from a stand, the path into a stand.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gsl/narrow>

#include "core/log.h"
#include "core/parameters.h"
#include "core/window_state.h"
#include "engine/air_steps.h"
#include "engine/engine_state.h"
#include "engine/next_position.h"
#include "engine/parking_hooks.h"
#include "engine/sim_event_handling.h"
#include "simlink/sim_commands.h"
#include "simlink/sim_ids.h"

namespace qdx {
namespace {

constexpr double lf_metresPerDegree = 111132.95;
// 50 / 1852, because gf_distanceNm answers in nautical miles.
constexpr double lf_fiftyMetresNm = 0.02699784017278618;
// Corner angles come from differences of bearings; a corner of 3 degrees must not turn into
// 3.0000000001 on the way.
constexpr double lf_angleSlackDeg = 1e-9;

LatLon lf_at(const PosSample& s) { return LatLon{s.lat, s.lon}; }
LatLon lf_aiAt(const AiPos& p) { return LatLon{p.latitude, p.longitude}; }

// A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it is half of
// lf_metresPerDegree, about 55566 m.
double lf_metresPerDegreeLon(double latitude) {
    if (latitude > 180.0) latitude -= 360.0;
    return lf_metresPerDegree * std::cos(latitude * degToRad);
}

void lf_queueEvent(std::uint32_t objectId, SimClientEvent event, std::int32_t data) {
    gf_queueClientEvent(ClientEventCmd{objectId, static_cast<std::int32_t>(gf_id(event)), data});
}

LightSet lf_taxiLights() {
    LightSet l;
    l.nav = 1;
    l.beacon = 1;
    l.taxi = 1;
    l.logo = 1;
    return l;
}

// A sample on the ground at p, only its speed and due tick set.
PosSample lf_groundPoint(const LatLon& p, double speed, std::int64_t ticks) {
    PosSample s;
    s.lat = p.lat;
    s.lon = p.lon;
    s.groundSpeed = speed;
    // gsl::narrow throws when the tick does not fit 32 bits, where a plain cast would silently
    // change it.
    s.ticks = gsl::narrow<std::int32_t>(ticks);
    return s;
}

// NaN in either offset means that no curve is planned. It has to be tested with isnan, since NaN
// compares unequal even to itself.
bool lf_curvePlanned(const LiveAircraft& a) { return !std::isnan(a.curveDx) && !std::isnan(a.curveDy); }

}  // namespace

// Evaluates a quadratic Bezier curve in metres east and north of start, with (dx, dy) as its
// control point. With the control point 100 m north and the end 100 m east and 100 m north, the
// halfway point is 25 m east and 75 m north, heading 45 degrees. On false, pos and dir are left as
// they were.
bool GroundCurve::pointAt(double t, LatLon& pos, double& dir) const {
    if (std::isnan(dx) || std::isnan(dy)) return false;
    // Written as a negation so that a NaN t is refused too.
    if (!(t >= a && t <= b)) return false;
    // An empty range (a equal to b) gives 0/0 here, and the NaN fails the next test.
    const double u = (t - a) / (b - a);
    if (!(u >= 0.0 && u <= 1.0)) return false;
    const double east = 2.0 * (1.0 - u) * u * dx + u * u * endEast;
    const double north = 2.0 * (1.0 - u) * u * dy + u * u * endNorth;
    const double lat = start.lat + north / lf_metresPerDegree;
    const double lon = start.lon + east / lf_metresPerDegreeLon(start.lat);
    // The heading is the direction of the curve's derivative. East comes first in atan2, which
    // makes the angle run clockwise from north; negative results are then lifted into 0 to 2 pi.
    double h = std::atan2(2.0 * u * (endEast - dx) + 2.0 * (1.0 - u) * dx,
                          2.0 * u * (endNorth - dy) + 2.0 * (1.0 - u) * dy);
    if (h < 0.0) h += twoPi;
    if (h > twoPi) h -= twoPi;
    if (!std::isfinite(lat) || !std::isfinite(lon) || !std::isfinite(h)) return false;
    pos = LatLon{lat, lon};
    dir = h;
    return true;
}

GroundCurve LiveAircraft::groundCurve() const {
    return GroundCurve{curveStart, curveA, curveB, curveDx, curveDy, curveEndNorth, curveEndEast};
}

// Plans the leg from samples[0] to samples[1] and then times it. At least two samples are needed,
// as both are read without a check. The phase decides the path: a push-back under way takes its
// next stage, a parked aircraft may leave its stand, and any other has its corner curved, its leg
// split or a turn on the spot noted.
void LiveAircraft::nextPosGround() {
    try {
        if (phase == FlightPhase::pushing_back) {
            pushbackStep();
        } else if (phase == FlightPhase::parked) {
            earlyTicks = 3000;
            lateTicks = departing ? 5000 : 3000;
            if (leavingStand) {
                // The angle between the nose and the way to the last sample, in whole degrees.
                // Below 90 the aircraft leaves forwards, otherwise it is pushed back: 89.4 rounds
                // to 89 and pulls out, 89.5 rounds to 90 and is pushed.
                const double off = gf_normalizePi(position.bearingRad(lf_at(samples.back())) - heading);
                const double a = std::round(off * radToDeg);
                if (std::fabs(a) < 90.0) {
                    pullOut();
                } else {
                    startPushback();
                }
            }
        } else {
            if (!samples[1].stationary) {
                if (samples.size() < 3) {
                    if (extrapolation < 1) checkStraightLeg();
                } else if (samples[2].stationary) {
                    checkStraightLeg();
                } else {
                    // Measured before any planning, because planCurve erases the corner sample.
                    const double a = std::fabs(turnAhead()) * radToDeg;
                    const PosSample& current = samples[0];
                    const PosSample& next = samples[1];
                    const std::int64_t apart = std::int64_t{next.ticks} - current.ticks;
                    if (a <= 3.0 + lf_angleSlackDeg) {
                        checkStraightLeg();
                    } else if (a > 45.0 && gf_distanceNm(lf_at(current), lf_at(next)) > lf_fiftyMetresNm &&
                               current.groundSpeed <= 43.0 && next.ticks >= current.ticks &&
                               std::max<std::int64_t>(25, apart) > 599) {
                        // A long, slow leg before a sharp corner is halved first, and the corner
                        // stays in the list for a later call. The time test amounts to 600 ticks
                        // or more, 6 seconds.
                        splitLeg();
                    } else if (a <= 160.0 + lf_angleSlackDeg && !gf_samePlace(current.lat, current.lon, next.lat, next.lon)) {
                        // Corners above 160 degrees do not get here: they are left to the turn on
                        // the spot below, as are legs whose two ends are the same place.
                        planCurve();
                        curveTurnDeg = a;
                    } else {
                        checkStraightLeg();
                    }
                }
                if (!lf_curvePlanned(*this)) {
                    // Without a curve the nose has to be brought round to the course: heading 80
                    // against course 90 gives 10 degrees, which is over 3 and so a sharp turn.
                    turnAngle = std::fabs(gf_normalizePi(course - aiPos.heading)) * radToDeg;
                    sharpTurn = turnAngle > 3.0;
                } else {
                    sharpTurn = false;
                }
            }
            // Fetched only now, since splitting or curving has changed the vector. Unless it is
            // towed, an aircraft whose previous phase belongs to leaving a stand is not offered
            // one again here.
            const PosSample& last = samples.back();
            if (last.stationary && phase == FlightPhase::taxi && gf_windowState().standFileLoaded.load() &&
                (towed || (previousPhase != FlightPhase::parked && previousPhase != FlightPhase::pushing_back &&
                           previousPhase != FlightPhase::pushed_back))) {
                if (extrapolation < 1) {
                    if (samples[1].groundSpeed <= 5.0 &&
                        gf_distanceNm(lf_aiAt(aiPos), lf_at(last)) <= parkingReachNm) {
                        try2Park(*this, false);
                    }
                } else {
                    try2Park(*this, landedHere);
                }
            }
        }
        // Comes last because the steps above may have put another sample at index 1 and have
        // settled the curve or sharp turn that the timing reads.
        timeGroundLeg();
    } catch (const std::exception& e) {
        gf_log(fmt::format("{}: {}, {}, sz:{}", "nextPosGround", e.what(), logTag(), samples.size()));
        throw;
    }
}

// Splits a leg of 100 m or more whose end speeds differ by more than 5, so that the change is made
// in two parts.
void LiveAircraft::checkStraightLeg() {
    const PosSample& current = samples[0];
    const PosSample& next = samples[1];
    const double g0 = current.groundSpeed;
    const double g1 = next.groundSpeed;
    // A hair below 100 m still counts: the distance comes back from a round trip through degrees.
    if ((g0 > 0.0 || g1 > 0.0) && std::fabs(g0 - g1) > 5.0 &&
        gf_distanceNm(lf_at(current), lf_at(next)) * metresPerNm >= 100.0 - 1e-6) {
        splitLeg();
    }
}

// Inserts a sample halfway between the first two, with the mean speed: 20 and 10 give 15. Fields
// not set here are carried over from the first sample.
void LiveAircraft::splitLeg() {
    const PosSample& current = samples[0];
    const PosSample& next = samples[1];
    PosSample middle = current;
    middle.lat = (current.lat + next.lat) / 2.0;
    // Half the signed difference is added, which may cross the date line: 179.8 with a difference
    // of 0.6 gives 180.1 and is brought back to -179.9.
    double lon = current.lon + gf_lonDelta(current.lon, next.lon) / 2.0;
    if (lon > 180.0) lon -= 360.0;
    if (lon < -180.0) lon += 360.0;
    middle.lon = lon;
    middle.groundSpeed = (current.groundSpeed + next.groundSpeed) / 2.0;
    middle.altitude = std::max(0.0, (current.altitude + next.altitude) / 2.0);
    middle.airborne = middle.altitude > 0.0;
    middle.stationary = false;
    // The sum is formed in double, as two large 32-bit ticks could overflow. Ticks 1000 and 1601
    // give 1300.5, rounded to 1301.
    middle.ticks = gsl::narrow<std::int32_t>(
        std::llround((static_cast<double>(current.ticks) + static_cast<double>(next.ticks)) / 2.0));
    // Must stay last: the insertion moves elements and may reallocate, so current and next no
    // longer refer to the samples they named.
    samples.insert(samples.begin() + 1, middle);
}

// Turns the corner samples[1] into the control point of a curve that starts at the aircraft's own
// position and ends at samples[2]. Callers make sure that there are three samples. The corner is
// erased at the end, which makes the curve's end the new samples[1].
void LiveAircraft::planCurve() {
    PosSample& after = samples[2];
    // This sample becomes the next one, and groundStep takes its speed as target; a 0 would be the
    // target for the whole curve. Speeds 10 and 6 before it give 8.
    if (after.groundSpeed == 0.0) after.groundSpeed = (samples[0].groundSpeed + samples[1].groundSpeed) / 2.0;
    curveStart = lf_aiAt(aiPos);
    curveA = 0.0;
    curveB = 1.0;
    const double perLon = lf_metresPerDegreeLon(curveStart.lat);
    curveEndNorth = (after.lat - curveStart.lat) * lf_metresPerDegree;
    curveEndEast = gf_lonDelta(curveStart.lon, after.lon) * perLon;
    const PosSample& corner = samples[1];
    curveDx = gf_lonDelta(curveStart.lon, corner.lon) * perLon;
    curveDy = (corner.lat - curveStart.lat) * lf_metresPerDegree;
    samples.erase(samples.begin() + 1);
}

// Sets the due time of samples[1] and, for a curve or a turn on the spot, fits the turn rate to
// the length of the leg.
void LiveAircraft::timeGroundLeg() {
    const PosSample& current = samples[0];
    const PosSample& next = samples[1];
    const std::int64_t now = tickCount.load();
    if (next.stationary) {
        std::int64_t delta = std::int64_t{next.ticks} - current.ticks;
        // A stop keeps the reported interval, but at least 25 ticks, and is passed on relative to
        // now. With current due at 1000, next at 1010 and now 1005, the interval becomes 25 and
        // the result 20.
        if (delta < 26) delta = 25;
        retimeNext(gsl::narrow<std::int32_t>(std::int64_t{current.ticks} - now + delta));
        return;
    }
    // Starts from the plain rate on each moving leg, so that the scaling below does not pile up
    // from leg to leg.
    curveTurnRate = turnRate;
    const double dist = gf_distanceNm(lf_at(current), lf_at(next));
    const std::int32_t d = std::max(25, gf_legTicks(dist, legSpeed()));
    if (lf_curvePlanned(*this) || sharpTurn) {
        const double angle = sharpTurn ? turnAngle : curveTurnDeg;
        const double n = std::max(1.0, std::round(angle / curveTurnRate / 100.0));
        if (angle > 0.0 && dist > 0.0) {
            const double r = static_cast<double>(d) / n;
            if (angle > 45.0) {
                // The factor is r or a thirtieth of the angle, whichever is smaller, with the
                // angle capped at 90: 60 degrees allows at most 2, 120 degrees at most 3.
                curveTurnRate *= std::min(r, std::min(angle, 90.0) / 30.0);
                if (angle >= 90.0) {
                    // Wider limits for a large turn; groundStep brings them back down by 100 a
                    // call.
                    earlyTicks = std::max(earlyTicks, 2000);
                    lateTicks = std::max(lateTicks, 2000);
                }
            } else if (r >= 1.2) {
                // The leg has time to spare, so the turn is slowed by the smallest of three
                // factors. With r 4, an angle of 20 degrees and 60 m to go they are 4, 2 and 2,
                // and the rate is halved.
                const double m = std::min({r, 10.0 * r / angle, 30.0 * r / (metresPerNm * dist)});
                if (m > 0.0) curveTurnRate /= m;
            } else if (r > 0.0) {
                // Below 1 the leg is too short for the turn at this rate, and the division speeds
                // it up: r 0.5 doubles the rate.
                curveTurnRate /= r;
            }
        }
    }
    retimeNext(d);
}

void LiveAircraft::groundStep() {
    const PosSample& current = samples[0];
    const PosSample& next = samples[1];
    if (phase == FlightPhase::parked || phase == FlightPhase::flying) {
        // Only the phase changes in this call; the throttle is chosen from the next one on.
        setPhase(FlightPhase::taxi);
    } else if (!departing) {
        setThrottle(rollout ? rolloutStep() : (category == AircraftCategory::Rotorcraft ? 4 : 0));
    } else {
        const double g0 = current.groundSpeed;
        const double g1 = next.groundSpeed;
        if (category == AircraftCategory::Rotorcraft || g0 >= 25.0 || g1 >= 30.0) {
            setThrottle(4);
        } else if (g0 >= 20.0 || g1 >= 25.0) {
            setThrottle(2);
        } else if (g0 >= 15.0 || g1 >= 20.0) {
            setThrottle(1);
        } else {
            setThrottle(0);
        }
    }
    if (!rollout && !departing) {
        // The limits shrink step by step towards 1000: from 3000 that takes 20 calls.
        if (earlyTicks > 1000) earlyTicks = std::max(1000, earlyTicks - 100);
        if (lateTicks > 1000) lateTicks = std::max(1000, lateTicks - 100);
    }
    if (flareStage == 0 && phase != FlightPhase::take_off) {
        aiPos.pitch = groundPitch;
        pitchStep = 0.0;
        aiPos.bank = 0.0;
        bankStep = 0.0;
    }
    // The floor of 25 keeps the divisions below from meeting zero or a negative time when the
    // sample is already due.
    const std::int64_t d = std::max<std::int64_t>(25, std::int64_t{next.ticks} - tickCount.load());
    if (lf_curvePlanned(*this)) curveProgressStep = 1.0 / static_cast<double>(d);
    // Negative while pushing back, because the aircraft moves backwards.
    airspeedTarget = phase == FlightPhase::pushing_back ? -next.groundSpeed : next.groundSpeed;

    if (departing && phase != FlightPhase::take_off && current.groundSpeed >= 43.0) {
        bool slowClimb = false;
        bool allAirborne = true;
        for (std::size_t i = 1; i < samples.size(); ++i) {
            if (samples[i].verticalRate <= 256.0) slowClimb = true;
            if (!samples[i].airborne) allAirborne = false;
        }
        // One later sample climbing at 256 or less is enough to hold the take-off until the speed
        // is reached and all later samples are airborne. Otherwise it starts at once.
        if (slowClimb) {
            if (gf_takeOffSpeedReached(*this) && allAirborne) {
                altStep = maxClimbPerTick;
                startTakeOff();
            }
        } else {
            // The climb to the next sample spread over the remaining ticks: 50 over 250 ticks is
            // 0.2 a tick. The minimum of 0.1 keeps the step positive when the next sample is no
            // higher.
            altStep = allAirborne ? std::max(next.altitude - aiPos.altitude, 0.1) / static_cast<double>(d)
                                  : maxClimbPerTick;
            startTakeOff();
        }
    }
}

// Replaces the reported path by one straight back from the stand, with a side point at its end for
// the turn. Without a stand record there is no radius to measure by, and leavingStand stays set.
void LiveAircraft::startPushback() {
    extrapolation = 0;
    const double b = std::fmod(heading + M_PI, twoPi);
    const Stand* stand = gf_findStand(standNumber);
    if (stand == nullptr) return;
    const LatLon here = lf_aiAt(aiPos);
    const LatLon p = gf_destinationPoint(here, b, 2.5 * stand->radius * feetPerNm);
    samples.front().groundSpeed = taxiSpeed;
    course = aiPos.heading;
    samples.erase(samples.begin() + 1, samples.end());
    const std::int64_t now = tickCount.load();
    const std::int32_t t1 = gf_legTicks(gf_distanceNm(here, p), taxiSpeed);
    samples.push_back(lf_groundPoint(p, taxiSpeed, now + t1));
    // Leaves the front sample, the middle and p, so that p can serve as the corner once the middle
    // has been reached.
    splitLeg();
    const PosSample& middle = samples[1];
    const double side = radius * feetPerNm;
    // The two side points lie square to the push. With the nose north the push goes south and q
    // lies west, where the tail must go for the nose to end up east; pushbackStep takes q for a
    // right turn and r otherwise.
    const LatLon q = gf_destinationPoint(p, std::fmod(b + M_PI / 2.0, twoPi), side);
    const LatLon r = gf_destinationPoint(p, gf_normalizeTwoPi(b - M_PI / 2.0), side);
    // The last use of middle, which the push_back below may leave dangling.
    const std::int64_t sideDue = now + t1 / 2 + gf_legTicks(gf_distanceNm(lf_at(middle), q), taxiSpeed);
    afterPushbackSample = lf_groundPoint(q, taxiSpeed, sideDue);
    samples.push_back(lf_groundPoint(r, taxiSpeed, sideDue));
    gf_queueLights(objectId, lf_taxiLights());
    setPhase(FlightPhase::pushing_back);
    pushbackStage = 2;
}

// Counts the stages down from the 2 set by startPushback: at 1 the turn is planned, at 0 the push
// ends with engines started and flaps set.
void LiveAircraft::pushbackStep() {
    --pushbackStage;
    if (pushbackStage == 1) {
        if (pushTurnKnown) {
            if (pushTurnRight) samples.back() = afterPushbackSample;
            if (samples.size() >= 3) {
                planCurve();
                const double n = std::max(1.0, std::round(90.0 / curveTurnRate / 100.0));
                curveProgressStep = 1.0 / n;
                curveTurnDeg = 90.0;
            }
        } else if (samples.size() >= 3) {
            // With no turn known the side point is dropped, and the push ends straight behind the
            // stand.
            samples.pop_back();
        }
    } else if (pushbackStage <= 0) {
        course = aiPos.heading;
        lf_queueEvent(objectId, SimClientEvent::ENGINE_AUTO_START, 0);
        setThrottle(0);
        gf_setFlaps(*this, 1);
        setPhase(FlightPhase::pushed_back);
        pushbackStage = 1;
        pushedBackDist = 900.0;
        extrapolation = 0;
        leavingStand = false;
    }
}

// Leaves the stand forwards: the reported path gives way to one point two radii straight ahead,
// timed from where the aircraft is now.
void LiveAircraft::pullOut() {
    leavingStand = false;
    extrapolation = 0;
    const LatLon t = gf_destinationPoint(position, heading, 2.0 * radius * feetPerNm);
    samples.front().groundSpeed = taxiSpeed;
    samples.erase(samples.begin() + 1, samples.end());
    const LatLon here = lf_aiAt(aiPos);
    samples.push_back(
        lf_groundPoint(t, taxiSpeed, std::int64_t{tickCount.load()} + gf_legTicks(gf_distanceNm(here, t), taxiSpeed)));
    setPhase(FlightPhase::taxi);
    course = aiPos.heading;
    gf_queueLights(objectId, lf_taxiLights());
    lf_queueEvent(objectId, SimClientEvent::ENGINE_AUTO_START, 0);
    setThrottle(0);
    gf_setFlaps(*this, 1);
    if (gf_settings().LOG.value()) {
        gf_log(fmt::format("{:8}: {:8} pulling out", gf_standNameText(standNumber), ident.callsign));
    }
}

// Appends two samples, the arrival at the stand and a stop at the same place 50 ticks later. With
// no samples it logs an error and changes nothing.
void LiveAircraft::drive2Stand(const LatLon& standPosition, double standHeading) {
    if (samples.empty()) {
        gf_logError(fmt::format("{} empty sz?", "drive2Stand"));
        return;
    }
    PosSample& last = samples.back();
    const std::int32_t d = std::max(100, gf_legTicks(gf_distanceNm(lf_at(last), standPosition), taxiSpeed));
    // When the path already ends at the stand, the arrival sample counts as stationary too.
    const bool same = gf_samePlace(last.lat, last.lon, standPosition.lat, standPosition.lon);
    // The former last point may have been a stop; it gets taxi speed because the path now goes on.
    last.groundSpeed = taxiSpeed;
    PosSample s;
    s.lat = standPosition.lat;
    s.lon = standPosition.lon;
    s.altitude = aiPos.altitude;
    s.groundSpeed = taxiSpeed;
    s.speed = taxiSpeed;
    s.track = standHeading * radToDeg;
    s.verticalRate = 0.0;
    s.ticks = gsl::narrow<std::int32_t>(std::int64_t{samples.front().ticks} + d);
    s.airborne = false;
    s.stationary = same;
    s.headingValid = samples.front().headingValid;
    s.bank = aiPos.bank;
    s.heading.reset();
    samples.push_back(s);
    PosSample stop = s;
    stop.groundSpeed = 0.0;
    stop.speed = 0.0;
    stop.stationary = true;
    stop.ticks = gsl::narrow<std::int32_t>(std::int64_t{s.ticks} + 50);
    samples.push_back(stop);
    course = standHeading;
    if (extrapolation > 0) {
        extrapolation = 0;
        lateTicks = departing ? 5000 : 3000;
        earlyTicks = 3000;
    }
}

}  // namespace qdx
