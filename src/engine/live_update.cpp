/*
 * Drives a live aircraft from its stream of position samples. decodeExisting takes each new
 * report, lets checkExtendingSituations judge it by flight phase, and appends it with a later tick
 * than the sample before; updateLiveAc consumes the stream, planning the next leg when the front
 * sample falls due, moving one tick and queueing the position for the simulator. Both sides share
 * the samples, the phase and the extrapolation and holding fields. Many branches therefore set the
 * front sample to the next tick, which makes the consumer turn to the new data at once. Stand
 * departures also feed the learned stand options and free the stand.
 */
#include <chrono>
#include <cmath>

#include <fmt/format.h>
#include <gsl/narrow>

#include "core/clock.h"
#include "core/log.h"
#include "core/parameters.h"
#include "engine/aircraft.h"
#include "engine/engine_state.h"
#include "engine/live_parked.h"
#include "engine/pending_entries.h"
#include "engine/sim_event_handling.h"
#include "engine/stand_choice.h"
#include "simlink/sim_commands.h"
#include "simlink/sim_ids.h"

namespace qdx {
namespace {

// More samples than this waiting means the aircraft no longer keeps up with its data;
// decodeExisting then removes it.
constexpr std::size_t lf_maxStream = 200;
constexpr double lf_metresPerNm = 1852.0;
constexpr double lf_standLimitNm = 0.0458963282937365;     // 85 m
constexpr double lf_standRemoveNm = 0.10799136069114472;   // 200 m
constexpr double lf_standStepNm = 0.0016198704103671706;   // 3 m
constexpr double lf_stopShortcutNm = 0.011879049676025918;  // 22 m
constexpr std::int32_t lf_weekTicks = 60480000;

LatLon lf_at(const PosSample& s) { return LatLon{s.lat, s.lon}; }

// Compares each axis in degrees, not a true distance: 1.5e-4 is about 17 m in latitude and less in
// longitude away from the equator.
bool lf_within(const PosSample& a, const PosSample& b, double deg) {
    return std::fabs(a.lat - b.lat) <= deg && std::fabs(a.lon - b.lon) <= deg;
}

void lf_queueEvent(std::uint32_t objectId, SimClientEvent event, std::int32_t data = 0) {
    gf_queueClientEvent(ClientEventCmd{objectId, static_cast<std::int32_t>(gf_id(event)), data});
}

// Into (-180, 180] degrees.
double lf_normalisedDeg(double deg) {
    // fmod keeps the sign, so one correction is enough: 350 becomes -10, -190 becomes 170, and
    // -180 becomes 180.
    double g = std::fmod(deg, 360.0);
    if (g > 180.0) g -= 360.0;
    if (g <= -180.0) g += 360.0;
    return g;
}

// Into (-pi, pi] radians.
double lf_normalisedRad(double rad) {
    const double halfTurn = twoPi / 2.0;
    double a = std::fmod(rad, twoPi);
    if (a > halfTurn) a -= twoPi;
    if (a <= -halfTurn) a += twoPi;
    return a;
}

}  // namespace

// Returns true when the caller should drop the aircraft from its list. Active aircraft are moved
// and sent, buffered ones go to handleBufferedAc, and any other state only has its erase flags
// checked.
bool LiveAircraft::updateLiveAc() {
    // gsl::narrowing_error derives from std::exception, so its handler must stay ahead of the
    // general one, which would otherwise catch it and skip the removal.
    try {
        if (state == LiveState::active) {
            if (samples.empty()) {
                gf_logError(fmt::format("{} stream empty ? {}, hexid:{}, objectid:{}, alt:{:.0f} ft, lalo:{:.6f},{:.6f}, "
                                        "TAS:{:.0f}",
                                        "updateLiveAc", logTag(), hexId, objectId, aiPos.altitude, aiPos.latitude,
                                        aiPos.longitude, aiPos.airspeed));
                removeAircraftFromSim();
            } else {
                // The front sample is the next target of the path; once its tick is reached a new
                // leg has to be planned before moving.
                if (samples.front().ticks <= tickCount.load()) {
                    nextPosMain();
                    // nextPosMain may have used up the stream, so front() is read only after this
                    // check.
                    if (!samples.empty()) {
                        // From feet per minute to feet per second: 1800 becomes 30.
                        aiPos.verticalSpeed = verticalRateFpm / 60.0;
                        aiPos.airspeed = samples.front().stationary ? 0.0 : airspeedTarget;
                    }
                }
                // Tested again because planning the leg can have taken the aircraft out of the
                // active state.
                if (state == LiveState::active) {
                    // A standing aircraft is not moved, yet its position is still queued below.
                    if (!samples.empty() && !samples.front().stationary) moveOneTick();
                    // The position command addresses the aircraft by objectId, so 0 has nothing to
                    // point at.
                    if (objectId == 0) {
                        gf_logError(fmt::format("{} objectid=0? hexid: {},cs:{}, reg:{}, aimo:{} sz:{}", "updateLiveAc",
                                                hexId, ident.callsign, ident.registration, airlineTypeText(),
                                                samples.size()));
                        removeAircraftFromSim();
                    } else {
                        gf_positionBatch().push_back(AiPositionCmd{aiPos.latitude, aiPos.longitude, aiPos.pitch,
                                                                   aiPos.bank, aiPos.heading, aiPos.altitude,
                                                                   aiPos.verticalSpeed, aiPos.airspeed, objectId});
                    }
                }
            }
        } else if (state == LiveState::buffer) {
            handleBufferedAc();
        }
    } catch (const gsl::narrowing_error&) {
        // A leg that cannot be planned (nextPosMain has logged it) would leave the aircraft frozen
        // in place and the error repeated every tick: it leaves the simulator instead.
        removeAircraftFromSim();
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: {} {}, sz:{}, fs:{}, st:{}", "updateLiveAc", e.what(), logTag(), samples.size(),
                                phaseName(phase), simStateName(state)));
        if (eraseFromBuffer && state == LiveState::buffer) gf_freeStandOfLeaving(*this);
        return eraseFromBuffer;
    }
    const bool leaves = eraseFromBuffer || droppedFromCreateQueue;
    // Erased from the buffer (a parked aircraft waiting for its re-creation): its stand is free.
    if (leaves && state == LiveState::buffer) gf_freeStandOfLeaving(*this);
    return leaves;
}

// The sample is taken by value because its tick, speed and stationary flag may be rewritten before
// it is stored. A report can be dropped, can replace part of the path or can end the aircraft's
// stay.
void LiveAircraft::decodeExisting(PosSample s) {
    if (samples.size() > lf_maxStream) {
        removeAircraftFromSim();
        return;
    }
    try {
        if (holding && !samples.empty() &&
            gf_distanceNm(lf_at(samples.front()), lf_at(s)) * lf_metresPerNm >
                gf_settings().HOLDING_THRESHOLD_METERS.value()) {
            // Reported far from where it waits: the picture no longer fits.
            holding = false;
            holdingSince = 0;
            removeAircraftFromSim();
            return;
        }
        // Until birth is over, reports are only collected behind an existing first sample; no
        // phase logic runs on them.
        if (phase == FlightPhase::birth) {
            if (!samples.empty() && acceptSample(s)) {
                // Ticks must rise strictly along the stream, so a late or equal one is set just
                // behind its predecessor.
                if (s.ticks <= samples.back().ticks) s.ticks = samples.back().ticks + 1;
                samples.push_back(s);
            }
            return;
        }
        // False means that the report has been used up or refused and must not enter the path.
        if (!checkExtendingSituations(s)) return;
        if (samples.empty()) {
            samples.push_back(s);
            return;
        }
        if (!s.airborne && samples.back().stationary) {
            if (s.stationary) {
                const bool allStationary =
                    std::all_of(samples.begin(), samples.end(), [](const PosSample& x) { return x.stationary; });
                // Together with the append below this holds a standing aircraft at two samples,
                // however long it stands.
                if (allStationary && samples.size() > 1) samples.resize(1);
            } else if (samples.size() > 2) {
                // The aircraft moves on: a short stop, or one where it set off again, is dropped from
                // the path. Never the front sample, at most five back.
                const std::size_t n = samples.size();
                // With 10 samples the search runs from index 8 down to 4, with 7 from 5 down to 1.
                // The lower bound of 1 spares the front sample, which the current leg is heading
                // for, and also ends the loop before the unsigned index could wrap.
                const std::size_t lowest = n >= 7 ? n - 6 : 1;
                for (std::size_t i = n - 2; i + 1 > lowest; --i) {
                    const PosSample& r = samples[i];
                    if (r.stationary) continue;
                    // r is the latest moving sample before the stop. When the stop lasted under
                    // 1500 ticks, or the new report lies within 22 m of r, everything after r goes
                    // and the path runs from r straight to s.
                    if (std::int64_t{samples.back().ticks} - r.ticks < 1500 ||
                        gf_distanceNm(lf_at(r), lf_at(s)) <= lf_stopShortcutNm) {
                        samples.erase(samples.begin() + static_cast<std::ptrdiff_t>(i) + 1, samples.end());
                    }
                    break;
                }
            }
        }
        // Read after the erase above, so it is the sample that s will really follow.
        const PosSample last = samples.back();
        if (s.ticks <= last.ticks) s.ticks = last.ticks + 1;
        if (!departing && onGround && state == LiveState::active) {
            if (!rollout) {
                // One airborne report is enough for the take-off roll, but speed alone needs two
                // reports in a row at 43 or more, so a single spike does not start it.
                if ((s.airborne || (s.groundSpeed >= 43.0 && last.groundSpeed >= 43.0)) && phase == FlightPhase::taxi) {
                    startTakeOffRoll();
                }
            } else if (last.airborne && s.airborne) {
                // Landed and airborne again: a go-around after touchdown.
                phase = FlightPhase::taxi;
                // Besides marking the climb, this keeps the surrounding block from running again
                // for the reports that follow.
                departing = true;
                setThrottle(3);
                if (category != AircraftCategory::Rotorcraft) lf_queueEvent(objectId, SimClientEvent::SPOILERS_SET, 0);
                gf_setFlaps(*this, 1);
                onApproach = false;
                landedHere = false;
                approachAbandoned = false;
                gf_queueLights(objectId, LightSet{1, 1, 1, 1, 1, 1, 0});
                lateTicks = 5000;
                earlyTicks = 3000;
            }
        }
        samples.push_back(s);
        // Two standing samples: the front one is made due on the next tick, so the aircraft does
        // not wait for its old time.
        if (samples.size() == 2 && samples[0].stationary && samples[1].stationary) {
            samples[0].ticks = tickCount.load() + 1;
            samples[0].groundSpeed = samples[1].groundSpeed;
        }
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{} exception {}", "decodeExisting", e.what()));
        // Logged here and passed on, so the caller has to handle it.
        throw;
    }
}

// Returns true when the sample may be appended. The phases around a stand come first, since they
// treat a report as a hint about leaving and mostly do not add it to the path; landing has its own
// check, and the rest goes through acceptSample.
bool LiveAircraft::checkExtendingSituations(PosSample& s) {
    switch (phase) {
        case FlightPhase::parked:
        case FlightPhase::parking:
            // Not in the simulator yet: there is nothing that could leave the stand.
            if (state == LiveState::buffer || state == LiveState::adding2sim) return false;
            return checkStandDeparture(s);
        case FlightPhase::pushing_back: {
            // During the pushback reports never enter the path; they only tell which way to turn,
            // and only in stage 2.
            if (!gf_settings().STRAIGHT_PBS_ONLY.value() && pushbackStage == 2) {
                std::optional<double> a;
                if (s.heading) {
                    // The reported heading is preferred and already in radians; the track is in
                    // degrees and is converted. A track of exactly 0 counts as not given.
                    a = *s.heading - aiPos.heading;
                } else if (s.track != 0.0) {
                    a = s.track * degToRad - aiPos.heading;
                }
                if (a) {
                    // Normalising first gives the shorter way round: from 350 degrees to 10 is
                    // +20, a right turn, not -340.
                    pushTurnRight = lf_normalisedRad(*a) > 0.0;
                    pushTurnKnown = true;
                }
            }
            return false;
        }
        case FlightPhase::pushed_back: {
            const double d = gf_distanceNm(lf_at(s), LatLon{aiPos.latitude, aiPos.longitude});
            // Leaves the pushback spot once the report is beyond 2.75 radii and farther than the
            // previous one, or beyond 6 radii in any case. With a radius of 0.02 nm these are
            // 0.055 and 0.12 nm. The first test needs growing distance, so a report standing still
            // there does not start the taxi.
            if ((d > 2.75 * radius && d > pushedBackDist) || d > 6.0 * radius) {
                s.stationary = false;
                if (extrapolation > 0) {
                    if (!samples.empty()) samples.front().ticks = tickCount.load() + 1;
                    extrapolation = 0;
                    lateTicks = departing ? 5000 : 3000;
                    earlyTicks = 3000;
                }
                pushTurnKnown = false;
                pushbackStage = 0;
                setPhase(FlightPhase::taxi);
                // From here on the aircraft no longer belongs to a stand, so position, heading and
                // stand number are cleared together.
                position = LatLon{};
                heading = 0.0;
                standNumber = 0;
                standIsCargo = false;
                if (holding) {
                    holding = false;
                    holdingSince = 0;
                }
                return true;
            }
            if (!holding) {
                holding = true;
                holdingSince = tickCount.load();
            }
            // Kept for the next report, which must be farther away than this one to count as
            // moving off.
            pushedBackDist = d;
            return false;
        }
        default: break;
    }
    if (onApproach || rollout) return checkNewPosDuringLanding(s);
    if (!acceptSample(s)) return false;
    if (extrapolation <= 0) return true;
    // A real sample ends the extended path, unless it lies behind the aircraft.
    if (samples.empty()) {
        gf_logError(fmt::format("{} empty sz?", "checkExtendingSituations"));
        return false;
    }
    if (!onGround) {
        // Bearing from the last stored sample to the new one against the present heading: 100
        // degrees or more off would turn the aircraft back in the air, so the extended path goes
        // on. On the ground this test is skipped.
        const double bearing = lf_at(samples.back()).bearingRad(lf_at(s));
        if (std::fabs(lf_normalisedDeg((bearing - aiPos.heading) * radToDeg)) >= 100.0) return false;
    }
    extrapolation = 0;
    lateTicks = departing ? 5000 : 3000;
    earlyTicks = 3000;
    // Makes the front sample, the end of the extended path, due on the next tick so that the real
    // data takes over.
    samples.front().ticks = tickCount.load() + 1;
    if (holding) {
        holding = false;
        holdingSince = 0;
    }
    return true;
}

// Decides whether a report fits behind the last sample and corrects its stationary flag and speed
// on the way. An empty stream takes anything unchanged.
bool LiveAircraft::acceptSample(PosSample& s) {
    if (samples.empty()) return true;
    const PosSample& last = samples.back();
    // 1e-8 degrees is about a millimetre, in practice the same position reported again.
    s.stationary = lf_within(s, last, 1e-8);
    // A helicopter may stand still in the air, so none of the refusals below apply to it.
    if (category == AircraftCategory::Rotorcraft) return true;
    // Standing still does not fit an aircraft in the air, nor one departing that was just at
    // departingKt or more; such a repeated position is stale data and would stop it on the runway.
    const auto refused = [&](double departingKt) {
        return s.airborne || (state == LiveState::active && !onGround) ||
               (departing && s.groundSpeed > 0.0 && last.groundSpeed >= departingKt);
    };
    if (s.stationary) {
        if (refused(30.0)) return false;
        s.groundSpeed = 0.0;
        return true;
    }
    if (lf_within(s, last, 1.5e-4)) {
        if (refused(50.0)) return false;
        // Jitter of a standing aircraft: it stands where it stood.
        s = last;
        s.groundSpeed = 0.0;
        s.stationary = true;
        return true;
    }
    // It moved, yet reports no speed: while departing or airborne this is believed only if the
    // sample before was below 50.
    if (s.groundSpeed == 0.0 && (departing || s.airborne)) return last.groundSpeed < 50.0;
    return true;
}

// Tells whether a report means that a parked or parking aircraft sets off, measured from
// `position`. Within the limit only a steady drift outwards counts; beyond it the aircraft taxis
// on, leaves or, past 200 m, is removed as too far away to be moved there credibly.
bool LiveAircraft::checkStandDeparture(PosSample& s) {
    nearStand = true;
    const double d = gf_distanceNm(position, lf_at(s));
    // An aircraft that had driven past its stand before gets twice the room, 170 m instead of 85
    // m.
    const double limit = previousPhase == FlightPhase::parking ? 2.0 * lf_standLimitNm : lf_standLimitNm;
    bool leaves = false;
    if (d > limit) {
        if (phase == FlightPhase::parking) {
            // It drove past its stand: it taxis on.
            previousPhase = FlightPhase::parking;
            phase = FlightPhase::taxi;
            s.stationary = false;
            return true;
        }
        if (d > lf_standRemoveNm) {
            removeAircraftFromSim();
            return false;
        }
        leaves = true;
    } else {
        // Renewed with each report inside the limit, so the parked duration runs from the last
        // such report, which is what the time limit in lf_listLiveParked relies on.
        parkedSince = gf_parkedSinceNow();
        if (standDistMax == 0.0) {
            standDistFirst = d;
            standDistMax = d;
            standMoveCount = 0;
        } else if (d >= standDistMax + lf_standStepNm) {
            // Counts only steps of at least 3 m beyond the greatest distance so far, so jitter
            // adds nothing. With a radius of 0.02 nm, three steps and 0.01 nm gained are enough,
            // or more than 0.02 nm at once.
            ++standMoveCount;
            standDistMax = d;
            const double moved = d - standDistFirst;
            leaves = (standMoveCount >= 3 && moved >= radius / 2.0) || moved > radius;
        } else if (d <= standDistMax - lf_standStepNm) {
            // Coming back by 3 m breaks the series; the greatest distance stays, so old ground is
            // not counted twice.
            standMoveCount = 0;
        }
        if (!leaves) {
            leavingStand = false;
            return false;
        }
    }
    s.stationary = false;
    leavingStand = true;
    // The stand is given up here, and an aircraft still in phase parking is put into parked first,
    // so that its departure starts from there.
    if (previousPhase != FlightPhase::parked) {
        leaveStand();
        if (phase != FlightPhase::parked) setPhase(FlightPhase::parked);
    }
    return true;
}

void LiveAircraft::leaveStand() {
    if (extrapolation > 0) {
        if (phase == FlightPhase::parked && !samples.empty()) {
            if (landedHere) {
                const std::int64_t t = std::int64_t{tickCount.load()} - samples.front().ticks + lf_weekTicks;
                switch (category) {
                    case AircraftCategory::Heavy: towed = t < 360000; break;
                    case AircraftCategory::Large: towed = t < 150000; break;
                    case AircraftCategory::Buzjets: towed = t < 90000; break;
                    default: break;
                }
                landedHere = false;
            }
            // Ends the wait at the stand: the front sample falls due on the next tick.
            samples.front().ticks = tickCount.load() + 1;
        }
        extrapolation = 0;
        earlyTicks = 3000;
        lateTicks = departing ? 5000 : 3000;
    }
    // Only a known airline on a stand of the matching cargo kind teaches the stand something.
    if (!ident.airline.empty() && cargo == standIsCargo) {
        const WeekTime now = WeekTime::fromPacked(currentWeekTime.load());
        if (lt_addStandOption(standNumber, *this, now, true)) {
            // One entry per hex id: a second departure renews the slot and does not add a
            // duplicate.
            const auto it = std::find_if(recentParkers.begin(), recentParkers.end(),
                                         [this](const auto& p) { return p.first == hexId; });
            if (it == recentParkers.end()) {
                recentParkers.emplace_back(hexId, now.slot);
            } else {
                it->second = now.slot;
            }
        }
    }
    // Done whether or not an option was learned; the stand may no longer be found, hence the
    // check.
    if (Stand* st = gf_findStand(standNumber); st != nullptr) st->liveTaken = false;
}

}  // namespace qdx
