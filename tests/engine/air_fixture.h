#pragma once
// Live aircraft in the air and on the runway for the take-off, air-step and landing tests: a
// park airport "ZZZZ" at a known elevation around the reference point, aircraft of every
// category made with a fixed seed, and the client events queued for one object.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/random.h"
#include "engine/air_steps.h"
#include "engine/next_position.h"
#include "live_fixture.h"
#include "realtraffic/traffic_handover.h"

namespace qdx::test {

inline constexpr double parkElevationFt = 120.0;

// An active live aircraft of the type with its object, at the first sample, with the values a
// live aircraft takes at the intake. The seed is fixed, so the rotation and climb pitches take
// the same one of their two values every run.
inline LiveAircraft& lf_flyingAt(const std::string& type, const std::vector<PosSample>& samples,
                                 std::uint32_t objectId = 601, bool onGround = false) {
    gf_threadRandomEngine().seed(20240601u);
    TrafficIdent id;
    id.airline = "KLM";
    id.type = type;
    id.callsign = "KLM" + std::to_string(objectId);
    id.registration = "PH-BXA";
    AircraftData d(std::move(id));
    d.hexId = 0x485000u + objectId;
    d.curveTurnRate = d.turnRate;
    d.taxiSpeed = gf_categoryConstants(d.category).taxiSpeed;
    d.maxClimbPerTick = gf_categoryConstants(d.category).maxClimbPerTick;
    d.liveryTitle = "B738";
    LiveAircraft& a = liveAircraft.emplace_back(samples.front(), std::move(d), 0.0);
    for (std::size_t i = 1; i < samples.size(); ++i) a.samples.push_back(samples[i]);
    a.state = LiveState::active;
    a.objectId = objectId;
    a.onGround = onGround;
    a.phase = onGround ? FlightPhase::taxi : FlightPhase::flying;
    a.aiPos.latitude = samples.front().lat;
    a.aiPos.longitude = samples.front().lon;
    a.aiPos.altitude = samples.front().altitude;
    a.aiPos.heading = samples.front().track * degToRad;
    return a;
}

// The category's two possible values of a randomised pitch (degrees table value, percent).
inline bool lf_isOneOfTwo(double value, double tableDeg, double percent) {
    const double plus = (tableDeg + tableDeg * percent / 100.0) * degToRad;
    const double minus = (tableDeg - tableDeg * percent / 100.0) * degToRad;
    return std::fabs(value - plus) < 1e-12 || std::fabs(value - minus) < 1e-12;
}

inline bool lf_allFinite(const AiPos& p) {
    return std::isfinite(p.latitude) && std::isfinite(p.longitude) && std::isfinite(p.heading) &&
           std::isfinite(p.altitude) && std::isfinite(p.pitch) && std::isfinite(p.bank);
}

struct SentEvent {
    SimClientEvent event;
    std::int32_t data;
    bool operator==(const SentEvent&) const = default;
};

// The client events queued so far for the object, in order.
inline std::vector<SentEvent> lf_sentTo(std::uint32_t objectId) {
    std::vector<SentEvent> out;
    for (const ClientEventCmd& c : linkEvents()) {
        if (c.objectId == objectId) out.push_back({static_cast<SimClientEvent>(c.eventId), c.data});
    }
    return out;
}

inline std::int32_t lf_count(const std::vector<SentEvent>& events, SimClientEvent e) {
    std::int32_t n = 0;
    for (const SentEvent& s : events) n += s.event == e ? 1 : 0;
    return n;
}

// The seven light events of one light set, in the order the link sends them.
inline std::vector<SentEvent> lf_lightEvents(const LightSet& l) {
    return {{SimClientEvent::NAV_LIGHTS_SET, l.nav},       {SimClientEvent::BEACON_LIGHTS_SET, l.beacon},
            {SimClientEvent::LANDING_LIGHTS_SET, l.landing}, {SimClientEvent::TAXI_LIGHTS_SET, l.taxi},
            {SimClientEvent::STROBES_SET, l.strobes},       {SimClientEvent::LOGO_LIGHTS_SET, l.logo},
            {SimClientEvent::CABIN_LIGHTS_SET, l.cabin}};
}

class AirTest : public LiveTest {
protected:
    AirTest() {
        gf_reserveTrafficContainers();
        currentParkAirport.code = "ZZZZ";
        currentParkAirport.lat = refPoint.lat;
        currentParkAirport.lon = refPoint.lon;
        currentParkAirport.alt = parkElevationFt;
        engineQnh = 1013;
        airframeCheckQueue.clear();
        linkSentFrame();
    }
    ~AirTest() override { engineQnh = 1013; }
};

}  // namespace qdx::test
