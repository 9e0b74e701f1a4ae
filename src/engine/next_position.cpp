#include "engine/next_position.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gsl/narrow>

#include "core/log.h"
#include "engine/engine_state.h"

namespace qdx {
namespace {

LatLon lf_at(const PosSample& s) { return LatLon{s.lat, s.lon}; }

bool lf_samePlace(const PosSample& a, const PosSample& b) {
    return std::fabs(a.lat - b.lat) <= 1e-8 && std::fabs(a.lon - b.lon) <= 1e-8;
}

}  // namespace

std::int32_t gf_legTicks(double distanceNm, double speedKt) {
    const double ticks = std::round(distanceNm * 360000.0 / speedKt);
    if (!std::isfinite(ticks) || ticks < std::numeric_limits<std::int32_t>::min() ||
        ticks > std::numeric_limits<std::int32_t>::max()) {
        throw gsl::narrowing_error();
    }
    return gsl::narrow<std::int32_t>(ticks);
}

void lf_eraseLiveAcBySwap(LiveAircraft& aircraft) {
    LiveAircraft& last = liveAircraft.back();
    if (&aircraft != &last) aircraft = std::move(last);
    liveAircraft.pop_back();
}

void LiveAircraft::nextPosMain() {
    try {
        for (;;) {
            if (samples.size() < 2) {
                // SEAM: extending the stream (holding, extrapolation, arrival at the stand) and the
                // soft stand learning at the end; until then a stream that runs dry ends the aircraft.
                removeAircraftFromSim();
                return;
            }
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
        if (!next.stationary && lf_samePlace(current, next)) next.stationary = true;
        if (!next.stationary) course = lf_at(current).bearingRad(lf_at(next));
    }
    if (!onGround) {
        retimeAirSample();
    }
    // SEAM: the ground planner (curves, push-back, parking) keeps the sample's own due tick.

    const PosSample& next = samples[1];
    if (next.stationary) {
        latStep = 0.0;
        lonStep = 0.0;
        altStep = 0.0;
        if (!rollout && !departing) {
            if (earlyTicks > 1000) earlyTicks = std::max(1000, earlyTicks - 100);
            if (lateTicks > 1000) lateTicks = std::max(1000, lateTicks - 100);
        }
    } else {
        const std::int64_t d = std::max<std::int64_t>(25, std::int64_t{next.ticks} - tickCount.load());
        const double ticks = static_cast<double>(d);
        latStep = (next.lat - aiPos.latitude) / ticks;
        lonStep = (next.lon - aiPos.longitude) / ticks;
        // SEAM: the ground and air steps (turns, pitch, bank, climb limits, lights); until then a
        // straight leg along the course at the sample's vertical rate and speed.
        altStep = onGround ? 0.0 : (next.altitude - aiPos.altitude) / ticks;
        aiPos.heading = course;
        verticalRateFpm = next.verticalRate;
        airspeedTarget = next.speed;
    }
    samples.pop_front();
}

void LiveAircraft::retimeAirSample() {
    const PosSample& current = samples[0];
    PosSample& next = samples[1];
    if (next.stationary) return;  // SEAM: the ground timing of a hovering rotorcraft
    const double distance = gf_distanceNm(lf_at(current), lf_at(next));
    std::int32_t d = 0;
    if (!onApproach || next.airborne) {
        d = gf_legTicks(distance, legSpeed());
    } else {
        d = gf_legTicks(distance, current.groundSpeed > 0.0 ? current.groundSpeed : 100.0);
    }
    const std::int64_t now = tickCount.load();
    std::int64_t t = now + std::max(25, d);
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

double LiveAircraft::legSpeed() const {
    const PosSample& current = samples[0];
    const PosSample& next = samples[1];
    if (current.groundSpeed == 0.0 && next.groundSpeed == 0.0) {
        std::int64_t delta = std::int64_t{next.ticks} - current.ticks;
        if (delta < 26) delta = 25;
        const double v = gf_distanceNm(lf_at(current), lf_at(next)) * 360000.0 / static_cast<double>(delta);
        return std::max(1.0, v);
    }
    return (current.groundSpeed + next.groundSpeed) / 2.0;
}

}  // namespace qdx
