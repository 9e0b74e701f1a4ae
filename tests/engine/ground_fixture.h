#pragma once
// Live aircraft made by hand for the leg planners, a trajectory writer that emits samples every
// 2 s along great-circle legs, and stands built in code.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/geodesy.h"
#include "engine/aircraft.h"
#include "engine/engine_state.h"
#include "engine/next_position.h"
#include "engine_fixture.h"

namespace qdx::test {

inline constexpr double feetPerMetre = 3.280839895013123;

inline LatLon lf_move(const LatLon& from, double bearingDeg, double metres) {
    return gf_destinationPoint(from, bearingDeg * degToRad, metres * feetPerMetre);
}

inline PosSample lf_sample(const LatLon& p, double speed, std::int32_t ticks, double altitude = 0.0) {
    PosSample s;
    s.lat = p.lat;
    s.lon = p.lon;
    s.groundSpeed = speed;
    s.speed = speed;
    s.altitude = altitude;
    s.airborne = altitude > 0.0;
    s.ticks = ticks;
    return s;
}

// A live aircraft of the type in liveAircraft, active with an object, at the first sample.
inline LiveAircraft& lf_liveAt(const PosSample& first, const std::string& type = "B738", bool ground = true,
                               std::uint32_t objectId = 501, double headingDeg = 0.0) {
    TrafficIdent id;
    id.airline = "KLM";
    id.type = type;
    id.callsign = "KLM" + std::to_string(objectId);
    id.registration = "PH-BXA";
    AircraftData d(std::move(id));
    d.hexId = 0x484000 + objectId;
    d.curveTurnRate = d.turnRate;
    d.taxiSpeed = gf_categoryConstants(d.category).taxiSpeed;
    d.maxClimbPerTick = gf_categoryConstants(d.category).maxClimbPerTick;
    LiveAircraft& a = liveAircraft.emplace_back(first, std::move(d), 0.0);
    a.state = LiveState::active;
    a.objectId = objectId;
    a.onGround = ground;
    a.phase = ground ? FlightPhase::taxi : FlightPhase::flying;
    a.aiPos.latitude = first.lat;
    a.aiPos.longitude = first.lon;
    a.aiPos.altitude = first.altitude;
    a.aiPos.heading = headingDeg * degToRad;
    return a;
}

// Samples every 2 s (200 ticks) along legs of a bearing, a length and a ground speed, starting
// at `start` due at `firstTick`; the last point of each leg starts the next.
struct Leg {
    double bearingDeg;
    double metres;
    double knots;
};
inline std::vector<PosSample> lf_trajectory(const LatLon& start, std::int32_t firstTick, const std::vector<Leg>& legs) {
    std::vector<PosSample> out;
    LatLon p = start;
    std::int32_t t = firstTick;
    out.push_back(lf_sample(p, legs.empty() ? 0.0 : legs.front().knots, t));
    for (const Leg& leg : legs) {
        const double perStep = leg.knots * 1852.0 / 3600.0 * 2.0;  // metres in 2 s
        double done = 0.0;
        while (done + 1e-9 < leg.metres) {
            const double step = std::min(perStep, leg.metres - done);
            p = lf_move(p, leg.bearingDeg, step);
            done += step;
            t += 200;
            out.push_back(lf_sample(p, leg.knots, t));
        }
    }
    return out;
}

inline Stand& lf_stand(const LatLon& p, double headingDeg, double radiusMetres, std::uint32_t number = 1) {
    Stand s;
    s.id = "B" + std::to_string(number);
    s.position = p;
    s.heading = headingDeg * degToRad;
    s.number = number;
    s.radius = radiusMetres / 1852.0;
    return stands.emplace_back(s);
}

inline bool lf_finite(const AiPos& p) {
    return std::isfinite(p.latitude) && std::isfinite(p.longitude) && std::isfinite(p.heading) &&
           std::isfinite(p.altitude) && std::isfinite(p.pitch) && std::isfinite(p.bank);
}

}  // namespace qdx::test
