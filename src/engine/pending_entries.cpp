// The start of the take-off roll, and the judgement of new samples of an aircraft on approach or
// in its rollout.
#include <cmath>

#include <fmt/format.h>

#include "core/log.h"
#include "engine/aircraft.h"
#include "engine/engine_state.h"
#include "engine/next_position.h"
#include "engine/parking_hooks.h"
#include "engine/pending_entries.h"
#include "engine/sim_event_handling.h"
#include "simlink/sim_commands.h"
#include "simlink/sim_ids.h"

namespace qdx {
namespace {

LatLon lf_at(const PosSample& s) { return LatLon{s.lat, s.lon}; }

// How far (degrees, 0 to 180) the bearing from `from` to `to` lies off the heading.
double lf_offHeadingDeg(const PosSample& from, const PosSample& to, double heading) {
    return std::fabs(gf_normalizePi(lf_at(from).bearingRad(lf_at(to)) - heading)) * radToDeg;
}

}  // namespace

void LiveAircraft::startTakeOffRoll() {
    if (towed) gf_logError(fmt::format("towed aircraft takes-off? {}", logTag()));
    departing = true;
    setThrottle(0);
    if (category != AircraftCategory::Rotorcraft) {
        gf_queueClientEvent(ClientEventCmd{objectId, static_cast<std::int32_t>(gf_id(SimClientEvent::SPOILERS_SET)), 0});
    }
    gf_setFlaps(*this, 1);
    onApproach = false;
    landedHere = false;
    approachAbandoned = false;
    gf_queueLights(objectId, LightSet{1, 1, 1, 1, 1, 1, 0});
    lateTicks = 5000;
    earlyTicks = 3000;
    if (!ident.airline.empty()) learnSoftAtEnd(true);
}

bool LiveAircraft::checkNewPosDuringLanding(PosSample& s) {
    if (samples.empty()) {
        gf_logError(fmt::format("{} empty sz?", "checkNewPosDuringLanding"));
        return false;
    }
    if (gf_samePlace(s.lat, s.lon, samples.back().lat, samples.back().lon)) return false;
    if (samples.size() == 1) {
        const double off = lf_offHeadingDeg(samples.front(), s, aiPos.heading);
        if (onApproach) {
            // A sample behind the aircraft on approach is dropped.
            if (off >= 90.0) return false;
        } else if (off >= 150.0) {
            if (extrapolation > 0) return false;
            // Far behind in the rollout: start the stream again from where the aircraft is.
            PosSample here = samples.front();
            here.lat = aiPos.latitude;
            here.lon = aiPos.longitude;
            here.ticks = tickCount.load() + 1;
            samples.clear();
            samples.push_back(here);
        }
    } else if (lf_offHeadingDeg(samples.back(), s, aiPos.heading) >= 90.0) {
        samples.pop_back();
        if (samples.size() > 1 && lf_offHeadingDeg(samples.back(), s, aiPos.heading) >= 90.0) samples.pop_back();
    }
    if (extrapolation > 0) {
        extrapolation = 0;
        lateTicks = departing ? 5000 : 3000;
        earlyTicks = 3000;
    }
    const PosSample& last = samples.back();
    if (gf_samePlace(s.lat, s.lon, last.lat, last.lon)) {
        s.stationary = true;
    } else if (s.groundSpeed > 40.0 && s.groundSpeed > last.groundSpeed) {
        // No acceleration while landing.
        s.groundSpeed = last.groundSpeed;
    }
    return true;
}

}  // namespace qdx
