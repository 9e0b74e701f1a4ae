#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/log.h"
#include "core/parameters.h"
#include "engine/aircraft.h"
#include "engine/engine_queues.h"
#include "engine/engine_state.h"
#include "engine/livery_choice.h"
#include "engine/sim_event_handling.h"
#include "simlink/sim_commands.h"
#include "simlink/sim_ids.h"

namespace qdx {
namespace {

LatLon lf_at(const PosSample& s) { return LatLon{s.lat, s.lon}; }

// Not empty, not eight at-signs, at most 8 characters.
bool lf_hasUsableCallsign(const std::string& callsign) {
    return !callsign.empty() && callsign != "@@@@@@@@" && callsign.size() <= 8;
}

void lf_queueEvent(std::uint32_t objectId, SimClientEvent event, std::int32_t data = 0) {
    gf_queueClientEvent(ClientEventCmd{objectId, static_cast<std::int32_t>(gf_id(event)), data});
}

std::int64_t lf_activeLiveCount() {
    return std::count_if(liveAircraft.begin(), liveAircraft.end(),
                         [](const LiveAircraft& a) { return a.state == LiveState::active; });
}

}  // namespace

void LiveAircraft::handleBufferedAc() {
    if (samples.empty()) {
        eraseFromBuffer = true;
        return;
    }
    const PosSample& f = samples.front();
    const std::int64_t lead = (f.airborne || f.groundSpeed == 0.0) ? 100 : 300;
    if (std::int64_t{tickCount.load()} < std::int64_t{f.ticks} - lead) return;
    if (samples.size() == 1) {
        eraseFromBuffer = true;
        return;
    }
    // SEAM: a ghost whose callsign was removed before is erased here.
    const bool anyAirborne = std::any_of(samples.begin(), samples.end(), [](const PosSample& s) { return s.airborne; });
    const bool anyOnGround = std::any_of(samples.begin(), samples.end(), [](const PosSample& s) { return !s.airborne; });
    if (anyAirborne && anyOnGround) {
        samples.pop_front();
        return;
    }
    // SEAM: the hold near the user aircraft.
    if (liveCreateQueue.size() > 10 && phase == FlightPhase::birth) {
        samples.pop_front();
        return;
    }
    const auto& settings = gf_settings();
    const std::int32_t maxLive = settings.MAX_LIVE_SEL.value();
    if (maxLive == 0) {
        eraseFromBuffer = true;
        return;
    }
    const std::int64_t n = lf_activeLiveCount() + static_cast<std::int64_t>(spawnQueue.size()) +
                           static_cast<std::int64_t>(liveCreateQueue.size());
    if (n >= maxLive) {
        // SEAM: the farthest active aircraft makes way; until then the new one stays out.
        eraseFromBuffer = true;
        return;
    }
    const std::string blocked = settings.BLOCK_CALLSIGN.value();
    if (!blocked.empty() && blocked == ident.callsign) {
        eraseFromBuffer = true;
        return;
    }
    // SEAM: airline, type and cargo from the registration database, the airline from the callsign.
    if (lf_hasUsableCallsign(ident.callsign) && !noMatchKeys.contains(noMatchKey())) {
        // SEAM: a ghost of an aircraft that is shown is not spawned.
        spawnLiveAc();
        return;
    }
    eraseFromBuffer = true;
}

void LiveAircraft::spawnLiveAc() {
    if (samples.size() < 2) {
        gf_logError(fmt::format("{} sz:{}", "spawnLiveAc", samples.size()));
        return;
    }
    if (samples[1].stationary) {
        samples[0].stationary = true;
        samples[0].groundSpeed = 0.0;
        samples[1].groundSpeed = 0.0;
        if (samples.size() > 2 && samples[2].stationary) samples[2].groundSpeed = 0.0;
    } else {
        samples[0].stationary = false;
    }

    if (phase == FlightPhase::birth) {
        if (liveryTitle.empty()) {
            std::string_view title = rememberedTitle(hexId);
            bool chosen = false;
            if (title.empty()) {
                title = selectLivery(*this);
                chosen = !title.empty();
            }
            if (title.empty()) {
                if (!ident.registration.empty()) noMatchKeys.insert(noMatchKey());
                eraseFromBuffer = true;
                return;
            }
            liveryTitle = title;
            if (chosen) hexIdTitles[hexId] = title;
        }
        if (samples.front().airborne) {
            setPhase(FlightPhase::flying);
        } else {
            // SEAM: the stand at which a ground aircraft is created.
            if (samples[1].stationary) {
                samples.pop_front();
                return;
            }
            setPhase(FlightPhase::taxi);
        }
    }
    if (eraseFromBuffer) return;

    airframeCheckList.push_back(hexId);
    const PosSample& f = samples.front();
    aiPos.latitude = f.lat;
    aiPos.longitude = f.lon;
    if (!f.airborne) {
        aiPos.pitch = 0.010471975511965976;
    } else {
        const double v = f.verticalRate >= 0.0 ? std::min(f.verticalRate, 2400.0) : std::max(f.verticalRate, -3000.0) * 0.5;
        aiPos.pitch = -0.05235987755982989 - (v / 600.0) * 2.2 * degToRad;
    }
    aiPos.bank = f.bank.value_or(0.0);
    aiPos.altitude = f.altitude;
    aiPos.verticalSpeed = f.verticalRate / 60.0;
    aiPos.airspeed = f.speed;

    double h = 0.0;
    if (headingOverride) {
        h = *headingOverride;
    } else if (phase == FlightPhase::parked) {
        h = heading;
    } else if (!samples[1].stationary) {
        h = lf_at(f).bearingRad(lf_at(samples[1]));
    } else {
        h = f.track * degToRad;
    }
    h = std::fmod(h, twoPi);
    if (h < 0.0) h += twoPi;
    aiPos.heading = h;
    headingStep = f.airborne ? 0.0 : h;

    proximityHold = false;
    state = LiveState::adding2sim;
    spawnQueue.push_back(hexId);
    // SEAM: the ghost of this callsign is removed.
}

void LiveAircraft::createdOnGround() {
    onGround = true;
    altStep = 0.0;
    // SEAM: a parked aircraft takes its stand (week time, parking positions, a static in the way).
    phaseCountdown = 1;
}

void LiveAircraft::assignFlightPlan() {
    // SEAM: the AI flight plan of an aircraft with a route; until then it flies without one.
    flightPlanAssigned = false;
}

void LiveAircraft::activateLiveAc() {
    const bool rotorcraft = category == AircraftCategory::Rotorcraft;
    const bool airborne = !samples.empty() && samples.front().airborne;
    LightSet lights;
    if (airborne) {
        lf_queueEvent(objectId, SimClientEvent::ENGINE_AUTO_START);
        if (!rotorcraft) lf_queueEvent(objectId, SimClientEvent::SPOILERS_SET);
        const bool low = aiPos.altitude <= 10000.0;
        lights = LightSet{1, 1, low ? 1 : 0, 0, 1, low ? 1 : 0, agl >= 2000.0 ? 1 : 0};
        gf_queueLights(objectId, lights);
    } else {
        const bool parked = phase == FlightPhase::parked;
        if (!rotorcraft) lf_queueEvent(objectId, SimClientEvent::SPOILERS_SET);
        lf_queueEvent(objectId, parked ? SimClientEvent::ENGINE_AUTO_SHUTDOWN : SimClientEvent::ENGINE_AUTO_START);
        lights.nav = parked ? (gf_settings().NAV_LIGHTS_WHILE_PARKED.value() ? 1 : 0) : 1;
        lights.beacon = parked ? 0 : 1;
        lights.landing = 0;
        lights.taxi = phase == FlightPhase::taxi ? 1 : 0;
        lights.strobes = 0;
        lights.logo = 1;
        lights.cabin = 1;
        gf_queueLights(objectId, lights);
        setThrottle(rotorcraft ? 4 : 0);
        gf_setFlaps(*this, phase == FlightPhase::taxi ? 1 : 0);
    }
    state = LiveState::active;
}

}  // namespace qdx
