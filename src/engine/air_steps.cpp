// The air step of every new leg of an airborne live aircraft, its helpers (climb, descent,
// bank, the configuration by height, the approach), the per-tick flare, the take-off and the
// climb-out.
#include "engine/air_steps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "engine/engine_state.h"
#include "engine/next_position.h"
#include "engine/sim_event_handling.h"
#include "realtraffic/traffic_handover.h"
#include "simlink/sim_commands.h"
#include "simlink/sim_ids.h"

namespace qdx {
namespace {

// Pitch is negative with the nose up, so level flight is flown 3 degrees nose-up.
constexpr double lf_levelPitch = -3.0 * degToRad;
constexpr double lf_flarePitch = -4.0 * degToRad;
constexpr double lf_nearParkNm = 10.0;

// Rows are picked by the numeric value of the category, so their order must follow the enum, and
// lf_takeOffSpeeds must keep the same order and length. Angles are in radians.
constexpr std::array<AirLimits, 6> lf_airLimits{{
    {40.0 * degToRad, 0.035 * degToRad, 0.01 * degToRad},     // Light
    {35.0 * degToRad, 0.0275 * degToRad, 0.0085 * degToRad},  // Buzjets
    {30.0 * degToRad, 0.02 * degToRad, 0.0075 * degToRad},    // Large
    {20.0 * degToRad, 0.015 * degToRad, 0.005 * degToRad},    // Heavy
    {90.0 * degToRad, 0.1 * degToRad, 0.03 * degToRad},       // HighPerf
    {75.0 * degToRad, 0.06 * degToRad, 0.03 * degToRad},      // Rotorcraft
}};
constexpr std::array<double, 6> lf_takeOffSpeeds{90.0, 110.0, 140.0, 150.0, 220.0, 0.0};

// The only bounds check on a category: a value outside the table throws instead of reading a wrong
// row.
std::size_t lf_index(AircraftCategory category) {
    const auto i = static_cast<std::int64_t>(category);
    if (i < 0 || i >= static_cast<std::int64_t>(lf_airLimits.size())) throw std::out_of_range("aircraft category");
    return static_cast<std::size_t>(i);
}

bool lf_rotor(const SimAircraft& a) { return a.category == AircraftCategory::Rotorcraft; }

void lf_queueEvent(std::uint32_t objectId, SimClientEvent event, std::int32_t data) {
    gf_queueClientEvent(ClientEventCmd{objectId, static_cast<std::int32_t>(gf_id(event)), data});
}

// Gear and spoilers are never moved on a rotorcraft.
void lf_gear(const SimAircraft& a, std::int32_t down) {
    if (!lf_rotor(a)) lf_queueEvent(a.objectId, SimClientEvent::GEAR_SET, down);
}
void lf_spoilers(const SimAircraft& a, std::int32_t data) {
    if (!lf_rotor(a)) lf_queueEvent(a.objectId, SimClientEvent::SPOILERS_SET, data);
}

// The re-timing bounds back towards their normal width.
void lf_narrowRetiming(LiveAircraft& a) {
    // Takes off 100 per call and stops at 1000, so a bound of 3000 is back to normal after 20
    // calls.
    if (a.earlyTicks > 1000) a.earlyTicks = std::max(1000, a.earlyTicks - 100);
    if (a.lateTicks > 1000) a.lateTicks = std::max(1000, a.lateTicks - 100);
}

// Ticks to the next sample: at least 25, also when its due tick has passed.
std::int32_t lf_ticksToNext(const LiveAircraft& a) {
    // Subtracted in 64 bits so that distant tick values cannot overflow. The floor of 25 also
    // keeps the divisions by this result away from zero.
    const std::int64_t d = std::int64_t{a.samples[1].ticks} - tickCount.load();
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(d, 25, std::numeric_limits<std::int32_t>::max()));
}

bool lf_hasParkAirport() { return !currentParkAirport.code.empty(); }

// A step that came out of bad data is no step at all.
double lf_finiteOr0(double v) { return std::isfinite(v) ? v : 0.0; }

LatLon lf_at(const PosSample& s) { return LatLon{s.lat, s.lon}; }

}  // namespace

const AirLimits& gf_airLimits(AircraftCategory category) { return lf_airLimits.at(lf_index(category)); }

// The discarded lf_index call is there for its throw; without it an invalid category would fall
// into the default of 625.
double gf_approachConfigHeight(AircraftCategory category) {
    (void)lf_index(category);
    switch (category) {
        case AircraftCategory::Buzjets:
        case AircraftCategory::Large:
        case AircraftCategory::Heavy: return 2050.0;
        default: return 625.0;
    }
}

double gf_takeOffSpeed(AircraftCategory category) { return lf_takeOffSpeeds.at(lf_index(category)); }

// Adds 2.2 degrees of nose-up pitch per 600 ft/min of climb, capped at 2400; descents are capped
// at 3000 and count half. A climb of 600 gives -5.2 degrees, a descent of 600 gives -1.9, and 2400
// gives -11.8.
double gf_pitchForVerticalRate(double v) {
    const double limited = v >= 0.0 ? std::min(v, 2400.0) : std::max(v, -3000.0) / 2.0;
    return lf_levelPitch - (limited / 600.0) * 2.2 * degToRad;
}

bool gf_takeOffSpeedReached(const LiveAircraft& aircraft) {
    const double needed = gf_takeOffSpeed(aircraft.category);
    // The first sample is skipped, as it is where the aircraft already is. With no later sample
    // the test holds for an empty range and the result is true.
    return std::all_of(aircraft.samples.begin() + (aircraft.samples.empty() ? 0 : 1), aircraft.samples.end(),
                       [needed](const PosSample& s) { return s.groundSpeed >= needed; });
}

// ---- the air step ----

void LiveAircraft::airStep() {
    // Needs at least two samples: samples[0] starts the leg and samples[1] is its target. The
    // take_off phase is left alone because climbOut itself decides when to change to flying.
    if (phase != FlightPhase::take_off && phase != FlightPhase::flying) setPhase(FlightPhase::flying);
    airspeedTarget = samples[1].speed;
    verticalRateFpm = samples[1].verticalRate;

    // Once the flare has begun, altStep and pitchStep belong to flare(); only heading, bank and
    // the configuration are still worked out here.
    if (flareStage == 0) {
        const bool currentAirborne = samples[0].airborne;
        const bool nextAirborne = samples[1].airborne;
        const double d = lf_ticksToNext(*this);
        if (!currentAirborne && !nextAirborne) {
            groundSamplesInAir();
        } else if (!currentAirborne) {
            climbStep();
        } else if (!nextAirborne) {
            // Touchdown ahead.
            const std::int32_t qnh = engineQnh.load();
            // With low pressure and a known airport the leg is aimed at the airport's altitude;
            // otherwise a vertical rate is flown. Dividing ft/min by 6000 gives feet per tick, so
            // -601 is about -0.1.
            if (qnh >= 1014 || !lf_hasParkAirport()) {
                const double r = qnh < 1014 ? -601.0 : descentRate();
                samples[1].verticalRate = r;
                verticalRateFpm = r;
                altStep = r / 6000.0;
            } else {
                altStep = (currentParkAirport.alt - aiPos.altitude) / d;
            }
            lf_gear(*this, 1);
        } else if (!onApproach) {
            const double rate = (samples[1].altitude - aiPos.altitude) / d;
            // Above 1000 ft only the climb is limited. At or below that, an aircraft not on
            // approach is made to climb by at least 0.2 ft a tick, which is 1200 ft/min, unless
            // maxClimbPerTick is smaller.
            altStep = agl > 1000.0 ? std::min(rate, maxClimbPerTick) : std::min(std::max(rate, 0.2), maxClimbPerTick);
        } else {
            const PosSample& c = samples[0];
            const PosSample& n = samples[1];
            // Two equal altitudes close to the ground, without a clear climb in the reported
            // rates, would level the aircraft off on approach, so descentRate takes over in that
            // case.
            if (c.altitude != n.altitude || agl > 1000.0 || c.verticalRate + n.verticalRate > 100.0) {
                altStep = (n.altitude - aiPos.altitude) / d;
            } else {
                const double r = descentRate();
                samples[1].verticalRate = r;
                verticalRateFpm = r;
                altStep = r / 6000.0;
            }
        }
        // Must follow the altitude branches, since several of them replace
        // samples[1].verticalRate, from which the target pitch is taken. During take_off the pitch
        // is driven by startTakeOff and climbOut.
        if (phase != FlightPhase::take_off) {
            const double limit = gf_airLimits(category).pitchPerTick;
            const double target = gf_pitchForVerticalRate(samples[1].verticalRate);
            pitchStep = std::clamp(lf_finiteOr0((target - aiPos.pitch) / lf_ticksToNext(*this)), -limit, limit);
        }
    }

    // Heading and bank.
    const std::int32_t d = lf_ticksToNext(*this);
    const PosSample& n = samples[1];
    const AirLimits& limits = gf_airLimits(category);
    const bool headingKnown = n.headingValid && n.heading && std::isfinite(*n.heading);
    const bool bankKnown = n.bank && std::isfinite(*n.bank);
    double turn = 0.0;
    // The reported heading is steered to only near the ground and only when a bank comes with it;
    // higher up, turnAhead supplies the angle.
    if (headingKnown && bankKnown && agl < (onApproach ? 2000.0 : 1000.0)) {
        turn = gf_normalizePi(*n.heading - aiPos.heading);
    } else {
        turn = turnAhead();
    }
    headingStep = lf_finiteOr0(turn / d);
    if (bankKnown) {
        // A reported bank beyond the category's largest is flown at the largest.
        const double target = std::clamp(*n.bank, -limits.maxBank, limits.maxBank);
        bankStep = lf_finiteOr0((target - aiPos.bank) / d);
    } else {
        bankToward(lf_finiteOr0(turn), d);
    }
    altStep = lf_finiteOr0(altStep);

    // Lights and configuration by height.
    if (samples[0].altitude < 10000.0) {
        // The two flags make each light set go out once per crossing of 10000 ft. Throttle, gear
        // and flaps of the upper branch are likewise set only at the crossing, while the lower
        // branch configures on each call.
        if (!lowAltLights) {
            lowAltLights = true;
            highAltLights = false;
            gf_queueLights(objectId, LightSet{1, 1, 1, 1, 1, 1, 1});
        }
        if (agl > gf_approachConfigHeight(category)) {
            climbConfig();
        } else {
            approachConfig();
        }
    } else if (!highAltLights) {
        highAltLights = true;
        lowAltLights = false;
        gf_queueLights(objectId, LightSet{1, 1, 0, 0, 0, 0, 1});
        setThrottle(lf_rotor(*this) ? 4 : 3);
        lf_gear(*this, 0);
        gf_setFlaps(*this, 0);
    }
}

void LiveAircraft::bankToward(double turn, std::int32_t ticks) {
    const AirLimits& limits = gf_airLimits(category);
    // The turn angle itself serves as the bank angle, up to maxBank. A right turn of 10 degrees
    // from level over 1000 ticks asks for -0.01 degrees a tick, before the limit of bankPerTick.
    const double target = std::clamp(turn, -limits.maxBank, limits.maxBank);
    // A turn to the right banks to the right, which is a negative bank.
    bankStep = std::clamp(lf_finiteOr0((-target - aiPos.bank) / std::max(1, ticks)), -limits.bankPerTick,
                          limits.bankPerTick);
}

// Never descends: a next sample at or below the present altitude gives level flight. 300 ft over
// 1500 ticks gives 0.2 ft a tick, or maxClimbPerTick if that is less.
void LiveAircraft::climbStep() {
    const PosSample& n = samples[1];
    if (n.altitude > aiPos.altitude) {
        altStep = std::min((n.altitude - aiPos.altitude) / lf_ticksToNext(*this), maxClimbPerTick);
    } else {
        altStep = 0.0;
    }
}

double LiveAircraft::descentRate() const {
    if (agl <= 100.0) return -600.0;
    // Averages the two reported rates and adds 6 ft/min of descent per hPa above 1013.25. Rates of
    // -700 and -900 at 1020 give -800 - 40.5 = -840.5. The result is never gentler than -601,
    // which also replaces a value that is not finite.
    const double r = (samples[0].verticalRate + samples[1].verticalRate) / 2.0 -
                     (static_cast<double>(engineQnh.load()) - 1013.25) * 6.0;
    return std::isfinite(r) ? std::min(r, -601.0) : -601.0;
}

// k counts samples from 1. For k = 4, samples[3] must be airborne; two samples behind the first
// are erased and it becomes samples[1]. A false return leaves the samples untouched.
bool LiveAircraft::skipToAirborne(std::int32_t k) {
    if (k < 2 || samples.size() < static_cast<std::size_t>(k) || !samples[static_cast<std::size_t>(k) - 1].airborne) {
        return false;
    }
    for (std::int32_t i = 0; i < k - 2; ++i) {
        if (samples.size() > 2) samples.erase(samples.begin() + 1);
    }
    // The new leg has another length, so its due tick is set first; the steps below divide by the
    // ticks that remain until then.
    retimeNext(gf_legTicks(gf_distanceNm(lf_at(samples[0]), lf_at(samples[1])), legSpeed()));
    // The leg now ends at another sample: fly there, not to the one erased.
    const double ticks = lf_ticksToNext(*this);
    latStep = (samples[1].lat - aiPos.latitude) / ticks;
    lonStep = gf_lonDelta(aiPos.longitude, samples[1].lon) / ticks;
    climbStep();
    return true;
}

void LiveAircraft::groundSamplesInAir() {
    double sum = 0.0;
    for (const PosSample& s : samples) sum += s.verticalRate;
    // A clear climb over all samples contradicts the ground flags, so the nearest later airborne
    // sample is sought. The search stops before the last sample, so at least one stays behind the
    // new target. If none is found, a climb of at least 601 ft/min is flown.
    if (!onApproach && sum > 100.0) {
        bool skipped = false;
        for (std::int32_t k = 3; !skipped && k <= std::min<std::int32_t>(static_cast<std::int32_t>(samples.size()) - 1, 10);
             ++k) {
            skipped = skipToAirborne(k);
        }
        if (!skipped) {
            const double v = std::max(samples[1].verticalRate, 601.0);
            samples[1].verticalRate = v;
            verticalRateFpm = v;
            altStep = v / 6000.0;
        }
    } else {
        const double r = descentRate();
        samples[1].verticalRate = r;
        verticalRateFpm = r;
        altStep = r / 6000.0;
    }
    lf_gear(*this, 1);
}

void LiveAircraft::climbConfig() {
    lf_narrowRetiming(*this);
    gf_queueCabinLights(objectId, 1);
    // Clearing onApproach here lets approachConfig start a new approach when the aircraft comes
    // down again.
    departing = false;
    onApproach = false;
    const double v = samples.front().verticalRate;
    if (v <= -250.0 && throttleIndex == 3) {
        setThrottle(lf_rotor(*this) ? 4 : 2);
    } else if (v > 400.0 && throttleIndex == 4) {
        setThrottle(lf_rotor(*this) ? 4 : 3);
    }
    if (agl < 2400.0) {
        // A climbing aircraft below 2400 ft keeps its gear and flaps as they are. Otherwise flaps
        // go out one notch per call: to 1 below 2400 ft and on to 2 below 2000 ft. From 2400 ft
        // up, gear and flaps are retracted.
        if (v > 100.0) return;
        if (agl < 2000.0) {
            if (flapsIndex == 0) {
                gf_setFlaps(*this, 1);
            } else if (flapsIndex == 1) {
                gf_setFlaps(*this, 2);
            }
        } else if (flapsIndex == 0) {
            gf_setFlaps(*this, 1);
        }
    } else {
        lf_gear(*this, 0);
        gf_setFlaps(*this, 0);
    }
}

void LiveAircraft::approachConfig() {
    gf_queueCabinLights(objectId, 0);
    const double v = samples.front().verticalRate;
    const bool near = lf_hasParkAirport() &&
                      gf_distanceNm(LatLon{aiPos.latitude, aiPos.longitude}, currentParkAirport.latLon()) <= lf_nearParkNm;
    // Splits the calls by the current rate: above -250 ft/min an approach can only be abandoned,
    // at or below it one can only begin. approachAbandoned blocks a repeat until a new approach
    // clears it.
    if (v > -250.0) {
        // A go-around, or a climb away from the airport: once per approach.
        if ((v > 600.0 || (onApproach && !near)) && !approachAbandoned) {
            lf_narrowRetiming(*this);
            setThrottle(4);
            lf_gear(*this, 0);
            gf_setFlaps(*this, 0);
            approachAbandoned = true;
            onApproach = false;
            // Gives altitude and pitch back to airStep, which leaves them alone while a flare
            // stage is set.
            flareStage = 0;
        }
    } else if (!onApproach && near) {
        setThrottle(lf_rotor(*this) ? 4 : 1);
        gf_setFlaps(*this, 3);
        lf_gear(*this, 1);
        airframeCheckQueue.push_back(hexId);
        onApproach = true;
        approachAbandoned = false;
        position = LatLon{0.0, 0.0};
        heading = 0.0;
        standNumber = 0;
        standIsCargo = false;
        // Widens the re-timing bounds for the approach; climbConfig narrows them again step by
        // step.
        lateTicks = departing ? 5000 : 3000;
        earlyTicks = 3000;
        phaseCountdown = 1;
    }
}

// ---- the flare ----

void LiveAircraft::flare() {
    // Each stage waits for a lower height over cgHeight (30, 20, 10, 3), and a call advances by
    // one stage at most, so an aircraft already low still passes through them in order. altStep
    // and verticalRate are set as a pair: -450 / 6000 = -0.075.
    if (samples.empty()) return;
    PosSample& current = samples.front();
    switch (flareStage) {
        case 0: {
            // Taken once and then kept, so a change of the park airport during stage 0 does not
            // move the reference.
            if (!flareReference && lf_hasParkAirport()) flareReference = currentParkAirport.alt;
            flareHeight = flareReference ? aiPos.altitude - *flareReference : agl;
            // The lower of the two heights decides. With cgHeight 10 the gate is 40: 38 ft over
            // the airport starts the flare even when the ground below is 55 ft away.
            if (std::min(flareHeight, agl) <= cgHeight + 30.0) {
                altStep = -0.1;
                flareInProgress = true;
                pitchStep = (lf_flarePitch - aiPos.pitch) / std::max(1, flareTicks);
                current.verticalRate = -601.0;
                flareStage = 1;
            }
            break;
        }
        case 1:
            if (agl <= cgHeight + 20.0) {
                altStep = -0.075;
                flareReference.reset();
                current.verticalRate = -450.0;
                flareStage = 2;
            }
            break;
        case 2:
            if (agl <= cgHeight + 10.0) {
                flareReference.reset();
                setThrottle(0);
                altStep = -0.05;
                current.verticalRate = -300.0;
                flareStage = 3;
            }
            break;
        case 3:
            if (agl <= cgHeight + 3.0) {
                altStep = -0.025;
                flareReference.reset();
                current.verticalRate = -150.0;
                flareStage = 4;
            }
            break;
        default: break;
    }
}

// ---- the take-off ----

void LiveAircraft::startTakeOff() {
    // At least 1, because the next steps divide by it. climbOut counts it down and adds pitchStep
    // once a tick: from 0 to -10 degrees in 100 ticks is -0.1 a tick.
    phaseCountdown = std::max(1, rotationTicks);
    aiPos.bank = 0.0;
    bankStep = 0.0;
    pitchStep = (rotationPitch - aiPos.pitch) / phaseCountdown;
    if (!departing) startTakeOffRoll();
    setPhase(FlightPhase::take_off);
    headingStep = 0.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    curveA = nan;
    curveB = nan;
    curveDx = nan;
    curveDy = nan;
    if (rollout) {
        // A touch-and-go: off again from the rollout.
        rollout = false;
        onApproach = false;
        landedHere = false;
        setThrottle(4);
        lf_spoilers(*this, 0);
        gf_setFlaps(*this, 1);
    }
}

void LiveAircraft::climbOut() {
    // One counter drives the whole sequence: positive while rotating, negative for the ticks since
    // lift-off. The climb is eased in with a tenth, a fifth and then half of altStep for about 100
    // ticks each.
    const std::int32_t c = --phaseCountdown;
    if (c >= 1) {
        // Rotating on the runway, one step a tick.
        onGround = false;
        if (aiPos.pitch > rotationPitch) aiPos.pitch += pitchStep;
        return;
    }
    aiPos.bank = std::clamp(aiPos.bank + bankStep, -M_PI, M_PI);
    if (aiPos.pitch > climbPitch) aiPos.pitch += (climbPitch - rotationPitch) / std::max(1, climbTicks);
    if (c == 0) return;
    if (c >= -99) {
        aiPos.altitude += altStep / 10.0;
    } else if (c >= -199) {
        aiPos.altitude += altStep / 5.0;
    } else if (c >= -299) {
        aiPos.altitude += altStep * 0.5;
    } else if (c == -300) {
        // The counter passes -300 once, so the gear is raised once, about three seconds after
        // lift-off at 6000 ticks a minute.
        lf_gear(*this, 0);
        aiPos.altitude += altStep;
    } else {
        aiPos.altitude += altStep;
        // Both the climb pitch and 800 ft are needed before airStep may take over the pitch in the
        // flying phase.
        if (aiPos.pitch <= climbPitch) {
            pitchStep = 0.0;
            if (agl >= 800.0) {
                setThrottle(lf_rotor(*this) ? 4 : 3);
                setPhase(FlightPhase::flying);
                phaseCountdown = 1;
            }
        }
    }
    // Keeps a long climb-out from running the counter towards overflow; the floor lies below -300,
    // so the gear step is not met again.
    if (phaseCountdown < -1000) phaseCountdown = -1000;
}

// ---- the rollout ----

std::int32_t LiveAircraft::rolloutStep() {
    const bool light = category == AircraftCategory::Light;
    // The shorter way round: 359 and 3 degrees are 4 apart.
    const double off = std::fabs(gf_normalizePi(aiPos.heading - runwayHeading));
    // Within 15 degrees of the runway heading the aircraft still counts as rolling out, and it is
    // cleaned up only once its ground speed is 90 or less.
    if (off <= 15.0 * degToRad) {
        if (!samples.empty() && samples.front().groundSpeed <= 90.0) {
            lf_spoilers(*this, 0);
            if (!light) (void)gf_setAiControls(objectId, 0.0, 0.0, 0.0);
            gf_setFlaps(*this, 1);
        }
    } else {
        // Turned off the runway.
        gf_setFlaps(*this, 0);
        // Ends the rollout, so a later startTakeOff no longer takes its touch-and-go branch.
        rollout = false;
        runwayHeading = 0.0;
        setThrottle(lf_rotor(*this) ? 4 : 0);
        lf_spoilers(*this, 0);
        if (!light) (void)gf_setAiControls(objectId, 0.0, 0.0, 0.0);
        gf_queueLights(objectId, LightSet{1, 1, 0, 1, 0, 1, 1});
    }
    return throttleIndex;
}

}  // namespace qdx
