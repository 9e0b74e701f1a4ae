/*
 * Moves a live aircraft from one timed sample to the next and decides what happens when its
 * samples run out. nextPosMain makes sure that two samples are at hand; advanceSample then times
 * the leg to samples[1], works out the movement per tick and drops samples[0]. With one sample
 * left, extendStream parks the aircraft, lets it hold or has extrapolate add an invented sample;
 * when it refuses, nextPosMain removes the aircraft. The field extrapolation carries the countdown
 * between calls, and time runs in ticks of a hundredth of a second.
 */
#include "engine/next_position.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gsl/narrow>

#include "core/clock.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/week_time.h"
#include "engine/engine_queues.h"
#include "engine/engine_state.h"
#include "engine/parking_hooks.h"

namespace qdx {
namespace {

LatLon lf_at(const PosSample& s) { return LatLon{s.lat, s.lon}; }

// Extensions in one call beyond which the call gives up for this tick (an aeroplane in the air
// whose holding copies are dropped again as stationary).
constexpr int lf_maxExtensionsPerCall = 16;

}  // namespace

std::int32_t gf_legTicks(double distanceNm, double speedKt) {
    // An hour has 360000 ticks, so 2 nm at 120 kt takes 6000 ticks, one minute.
    const double ticks = std::round(distanceNm * 360000.0 / speedKt);
    if (!std::isfinite(ticks) || ticks < std::numeric_limits<std::int32_t>::min() ||
        ticks > std::numeric_limits<std::int32_t>::max()) {
        throw gsl::narrowing_error();
    }
    return gsl::narrow<std::int32_t>(ticks);
}

void lf_eraseLiveAcBySwap(LiveAircraft& aircraft) {
    LiveAircraft& last = liveAircraft.back();
    // The last element fills the gap, so order is not kept, and references to the erased or the
    // last aircraft must not be used afterwards. The test avoids moving an object onto itself.
    if (&aircraft != &last) aircraft = std::move(last);
    liveAircraft.pop_back();
}

double gf_normalizePi(double angle) {
    if (!std::isfinite(angle)) return angle;
    double a = std::fmod(angle, twoPi);
    if (a > M_PI) a -= twoPi;
    if (a < -M_PI) a += twoPi;
    return a;
}

double gf_normalizeTwoPi(double angle) {
    if (!std::isfinite(angle)) return angle;
    double a = std::fmod(angle, twoPi);
    if (a < 0.0) a += twoPi;
    // A tiny negative angle plus twoPi can round to twoPi itself; this turns it into 0 and keeps
    // the upper bound open.
    if (a >= twoPi) a -= twoPi;
    return a;
}

double gf_lonDelta(double from, double to) {
    // One correction is enough while both longitudes lie between -180 and 180: from 179 to -179
    // gives -358, then 2.
    double d = to - from;
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return d;
}

bool gf_samePlace(double lat0, double lon0, double lat1, double lon1) {
    return std::fabs(lat0 - lat1) <= 1e-8 && std::fabs(lon0 - lon1) <= 1e-8;
}

void LiveAircraft::nextPosMain() {
    try {
        for (int guard = 0;; ++guard) {
            if (samples.empty()) {
                removeAircraftFromSim();
                return;
            }
            if (samples.size() < 2) {
                if (guard >= lf_maxExtensionsPerCall) return;
                if (!extendStream()) {
                    if (phase != FlightPhase::parked) learnSoftAtEnd(phase != FlightPhase::flying);
                    // An aircraft already on its way out (its stand taken by another) is not
                    // asked again: that would clear the other aircraft's stand mark.
                    if (state != LiveState::removingfromsim) removeAircraftFromSim();
                    return;
                }
                continue;
            }
            // Except for rotorcraft, an aircraft in the air cannot stand still, so such a sample
            // is dropped and the loop looks at the one behind it. That may leave one sample and
            // lead to extendStream.
            if (!onGround && samples[1].stationary && category != AircraftCategory::Rotorcraft) {
                samples.erase(samples.begin() + 1);
                continue;
            }
            advanceSample();
            return;
        }
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: {} {}, sz:{}, fs:{}, st:{}", "nextPosMain", e.what(), logTag(), samples.size(),
                                phaseName(phase), simStateName(state)));
        throw;
    }
}

void LiveAircraft::advanceSample() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    curveA = nan;
    curveB = nan;
    curveDx = nan;
    curveDy = nan;
    curveProgress = 0.0;

    {
        const PosSample& current = samples[0];
        PosSample& next = samples[1];
        if (!next.stationary && gf_samePlace(current.lat, current.lon, next.lat, next.lon)) next.stationary = true;
        if (!next.stationary) course = lf_at(current).bearingRad(lf_at(next));
    }
    if (onGround) {
        nextPosGround();
    } else {
        retimeAirSample();
    }
    if (samples.size() < 2) return;

    const PosSample& next = samples[1];
    if (next.stationary) {
        latStep = 0.0;
        lonStep = 0.0;
        if (!rollout && !departing) {
            // Each stationary sample takes 100 ticks off a tolerance above 1000, but never goes
            // below that: 1050 becomes 1000, not 950.
            if (earlyTicks > 1000) earlyTicks = std::max(1000, earlyTicks - 100);
            if (lateTicks > 1000) lateTicks = std::max(1000, lateTicks - 100);
        }
    } else {
        // The step starts from the aircraft's present position, not from samples[0], so a
        // remaining offset is worked off during the leg. The minimum of 25 ticks prevents a
        // division by zero when the sample is already due.
        const std::int64_t d = std::max<std::int64_t>(25, std::int64_t{next.ticks} - tickCount.load());
        const double ticks = static_cast<double>(d);
        latStep = (next.lat - aiPos.latitude) / ticks;
        // The short way round: a leg across the antimeridian is not flown round the world.
        lonStep = gf_lonDelta(aiPos.longitude, next.lon) / ticks;
        if (onGround) {
            groundStep();
        } else {
            airStep();
        }
    }
    samples.pop_front();
}

void LiveAircraft::retimeNext(std::int32_t d) {
    PosSample& next = samples[1];
    const std::int64_t now = tickCount.load();
    std::int64_t t = now + std::max<std::int64_t>(25, d);
    // The due tick may shift only within the tolerances: at tick 10000 with d 3000, due 12000 and
    // lateTicks 500, it becomes 12500. While extrapolation is positive, the computed time stands
    // without these bounds.
    if (extrapolation <= 0) {
        const std::int64_t due = next.ticks;
        if (t > due + lateTicks) {
            t = due + lateTicks;
        } else if (t < due - earlyTicks) {
            t = due - earlyTicks;
        }
    }
    if (t < now) t = now;
    next.ticks = gsl::narrow<std::int32_t>(t);
}

void LiveAircraft::retimeAirSample() {
    const PosSample& current = samples[0];
    const PosSample& next = samples[1];
    if (next.stationary) {
        if (category == AircraftCategory::Rotorcraft) timeGroundLeg();
        return;
    }
    const double distance = gf_distanceNm(lf_at(current), lf_at(next));
    std::int32_t d = 0;
    if (!onApproach || next.airborne) {
        d = gf_legTicks(distance, legSpeed());
    } else {
        // An approach leg that ends on the ground is timed with the speed at its start alone.
        // Without a positive speed 100 kt is used, as a zero would make gf_legTicks throw.
        d = gf_legTicks(distance, current.groundSpeed > 0.0 ? current.groundSpeed : 100.0);
    }
    retimeNext(d);
}

double LiveAircraft::legSpeed() const {
    const PosSample& current = samples[0];
    const PosSample& next = samples[1];
    // With both speeds zero, the speed follows from the sample times: 0.5 nm in 1500 ticks gives
    // 120 kt. The floors of 25 ticks and 1 kt keep zeros out of this division and the one in
    // gf_legTicks.
    if (current.groundSpeed == 0.0 && next.groundSpeed == 0.0) {
        std::int64_t delta = std::int64_t{next.ticks} - current.ticks;
        if (delta < 26) delta = 25;
        const double v = gf_distanceNm(lf_at(current), lf_at(next)) * 360000.0 / static_cast<double>(delta);
        return std::max(1.0, v);
    }
    return (current.groundSpeed + next.groundSpeed) / 2.0;
}

double LiveAircraft::turnAhead() const {
    if (samples.size() < 3) return 0.0;
    return gf_normalizePi(lf_at(samples[1]).bearingRad(lf_at(samples[2])) - aiPos.heading);
}

bool LiveAircraft::extendStream() {
    const bool taxiing = phase == FlightPhase::taxi && !departing && !rollout;
    if (phase == FlightPhase::parking) {
        // arriveAtStand may change the phase, and control then goes on to the extrapolation code
        // below. An aircraft refused its stand finds extrapolation at 1 there and gets no further
        // sample.
        arriveAtStand();
    } else if (phase == FlightPhase::pushed_back || taxiing) {
        for (const LiveAircraft& other : liveAircraft) {
            if (&other == this || !other.onGround || other.phase != FlightPhase::taxi ||
                other.state != LiveState::active || other.objectId == objectId) {
                continue;
            }
            const double apart = gf_distanceNm(LatLon{aiPos.latitude, aiPos.longitude},
                                               LatLon{other.aiPos.latitude, other.aiPos.longitude});
            // Holding is refused when another active taxiing aircraft is within 1.2 times the sum
            // of both radii, so that the two do not stand in each other; nextPosMain then removes
            // this one.
            if (apart <= 1.2 * (radius + other.radius)) {
                holding = false;
                holdingSince = 0;
                return false;
            }
        }
        const std::int32_t now = tickCount.load();
        if (!holding) {
            holdingSince = now;
        } else {
            // Only a hold that has already begun is limited here. 6000 ticks are one minute and
            // the division drops the remainder, so with a maximum of 5 a hold ends once 6 full
            // minutes have passed.
            if (gf_settings().AIRBORNE_ONLY.value()) return false;
            const std::int64_t minutes = (std::int64_t{now} - holdingSince) / 6000;
            if (minutes > gf_settings().MAX_HOLDING_MINUTES.value()) return false;
        }
        holding = true;
        PosSample copy = samples.back();
        copy.ticks = gsl::narrow<std::int32_t>(std::int64_t{copy.ticks} + 300);
        copy.groundSpeed = 0.0;
        copy.stationary = true;
        samples.push_back(copy);
        extrapolation = 1;
        return true;
    }

    // extrapolation is 0 before the first invented sample, reaches 1 with the last and becomes -1
    // when used up. Starting at 8 in the air gives eight samples of 8 s, 64 s in all; 10 on the
    // ground gives 30 s.
    if (extrapolation < 0) return false;
    if (extrapolation == 1) {
        extrapolation = -1;
        return false;
    }
    if (extrapolation > 1) {
        extrapolate(extrapolation - 1);
        return true;
    }
    const auto& s = gf_settings();
    if ((category == AircraftCategory::Light && !s.LIGHT_AIRCRAFT.value()) ||
        (category == AircraftCategory::HighPerf && !s.HIGH_PERF_AIRCRAFT.value()) ||
        (category == AircraftCategory::Rotorcraft && !s.HELICOPTERS.value())) {
        return false;
    }
    std::int32_t n = 0;
    if (onGround) {
        n = phase == FlightPhase::parked ? 1 : 10;
    } else {
        const LatLon user = userPosition.position();
        if (std::fabs(user.lat) >= 0.0001 || std::fabs(user.lon) >= 0.0001) {
            if (gf_distanceNm(user, LatLon{aiPos.latitude, aiPos.longitude}) >= rangeNm.load() - 0.5) return false;
        }
        if (s.AIRBORNE_ONLY.value()) {
            const double elevation = currentParkAirport.code.empty() ? 0.0 : currentParkAirport.alt;
            if (std::fabs(aiPos.altitude - elevation) < 1000.0) return false;
        }
        n = 8;
    }
    extrapolate(n);
    return true;
}

void LiveAircraft::extrapolate(std::int32_t n) {
    extrapolation = n;
    const PosSample& last = samples.back();
    PosSample copy = last;
    const bool parkedHere = phase == FlightPhase::parked;
    const std::int32_t seconds = parkedHere ? 604800 : (onGround ? 3 : 8);

    bool moves = false;
    if (last.stationary || parkedHere) {
        copy.stationary = true;
        copy.groundSpeed = 0.0;
    } else {
        double v = last.groundSpeed;
        if (!onGround) {
            // Speed falls with each copy. On approach only the copies with n from 8 down to 4 slow
            // down: 140 kt falls to about 83 kt and then holds.
            if (!onApproach) {
                v = std::max(1.0, v * 0.95);
            } else if (n >= 4) {
                v = std::max(1.0, v * 0.9);
            }
        } else if (rollout) {
            // Each copy takes the next lower step: 120 kt goes to 80, 60, 30 and then stays at 20.
            v = v >= 140.0 ? 100.0 : v >= 100.0 ? 80.0 : v >= 80.0 ? 60.0 : v >= 60.0 ? 30.0 : 20.0;
            copy.verticalRate = 0.0;
        } else if (departing) {
            // Departure goes up in steps: from 30 kt or less to 40, 80, 110, 150, 170 and 180,
            // with a climb rate from 150 on.
            if (v <= 30.0) {
                v = 40.0;
            } else if (v <= 60.0) {
                v = 80.0;
            } else if (v <= 100.0) {
                v = 110.0;
            } else if (v <= 140.0) {
                v = 150.0;
                copy.verticalRate = 600.0;
            } else if (v <= 160.0) {
                v = 170.0;
                copy.verticalRate = 1200.0;
            } else {
                v = 180.0;
                copy.verticalRate = 2400.0;
            }
        } else {
            v = 0.0;
            copy.stationary = true;
        }
        copy.groundSpeed = v;
        if (v > 0.0) {
            moves = true;
            // Distance from speed and time: 3 s at 80 kt is 300 x 80 / 360000 = 0.067 nm, about
            // 405 ft.
            const double feet = seconds * 100.0 * v * feetPerNm / 360000.0;
            const LatLon p = gf_destinationPoint(lf_at(last), aiPos.heading, feet);
            copy.lat = p.lat;
            copy.lon = p.lon;
            copy.stationary = gf_samePlace(p.lat, p.lon, last.lat, last.lon);
        } else {
            // Only the due tick changes.
            copy = last;
        }
    }
    if (moves) {
        if (onApproach && flareStage == 0) {
            copy.verticalRate = -667.0;
            copy.altitude -= seconds * 10.005;
        } else if (phase == FlightPhase::take_off) {
            copy.verticalRate = 1500.0;
            copy.altitude += seconds * 25.0;
        }
        if (copy.altitude < 0.0) copy.altitude = 0.0;
        copy.airborne = copy.altitude > 0.0;
    }
    copy.ticks = gsl::narrow<std::int32_t>(std::int64_t{last.ticks} + std::int64_t{seconds} * 100);
    samples.push_back(copy);
    if (parkedHere) {
        nearStand = false;
        if (Stand* s = gf_findStand(standNumber); s != nullptr) s->liveTaken = false;
    }
}

void LiveAircraft::arriveAtStand() {
    Stand* stand = gf_findStand(standNumber);
    // Another live aircraft has the stand. Its mark is set again after removeAircraftFromSim,
    // because the removal can clear it.
    if (stand != nullptr && stand->liveTaken) {
        extrapolation = 1;
        removeAircraftFromSim();
        stand->liveTaken = true;
        return;
    }
    if (gf_distanceNm(LatLon{aiPos.latitude, aiPos.longitude}, position) > standArrivalNm) {
        setPhase(FlightPhase::taxi);
        return;
    }
    setPhase(FlightPhase::parked);
    const WeekTime now = WeekTime::fromPacked(currentWeekTime.load());
    parkedAt = now;
    if (stand != nullptr) stand->liveTaken = true;
    const bool log = gf_settings().LOG.value();
    if (towed && log) gf_log(fmt::format("          towed aircraft {} parks", logTag()));
    samples.back().stationary = true;
    // Steady time in units of 100 ns, good only for differences; parkedAt above holds the week
    // time instead.
    parkedSince = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
                      gf_clock().steadyNow().time_since_epoch())
                      .count();
    standMoveCount = 0;
    standDistMax = 0.0;
    correctStandCargo();
    shutDownEngines();
    if (log) gf_log(fmt::format("{:8}: {:8} arrived at stand", gf_standNameText(standNumber), ident.callsign));
    airframeCheckQueue.push_back(hexId);
    if (!ident.airline.empty() && standIsCargo == cargo) {
        if (lt_addStandOption(standNumber, *this, now, false)) {
            // One entry per hexId: a repeated arrival refreshes the slot instead of adding a
            // second entry.
            auto it = std::find_if(recentParkers.begin(), recentParkers.end(),
                                   [this](const auto& p) { return p.first == hexId; });
            if (it != recentParkers.end()) {
                it->second = parkedAt.slot;
            } else {
                recentParkers.emplace_back(hexId, parkedAt.slot);
            }
        }
    }
    lf_enforceMaxPark(0);
}

}  // namespace qdx
