/*
 * Takes a live aircraft from the buffer into the simulator. A call of handleBufferedAc waits,
 * drops the first sample, flags the aircraft for erasure, or goes on to spawnLiveAc, which settles
 * livery, phase, stand and attitude and queues the hex id. When the simulator reports the object,
 * createdOnGround (on the ground only) and assignFlightPlan run; activateLiveAc follows once the
 * object has settled. The state moves from buffer through adding2sim to active along this path,
 * and dropping samples is how an aircraft is made to wait for a later start.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <mutex>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/log.h"
#include "core/parameters.h"
#include "engine/aircraft.h"
#include "engine/engine_queues.h"
#include "engine/engine_state.h"
#include "engine/ghosts.h"
#include "engine/live_limits.h"
#include "engine/livery_choice.h"
#include "engine/parking_hooks.h"
#include "engine/sim_event_handling.h"
#include "engine/stand_choice.h"
#include "refdata/registration.h"
#include "simlink/flight_plans.h"
#include "simlink/sim_commands.h"
#include "simlink/sim_ids.h"
#include "simlink/sim_link.h"

namespace qdx {
namespace {

constexpr double lf_feetPerNm = 6076.11549;
constexpr double lf_userGroundHoldNm = 0.08099352051835854;  // 150 m
constexpr double lf_onGroundPitch = 0.010471975511965976;    // 0.6 degrees
constexpr double lf_levelPitch = -0.05235987755982989;       // -3 degrees
constexpr double lf_pi = twoPi / 2.0;

LatLon lf_at(const PosSample& s) { return LatLon{s.lat, s.lon}; }

void lf_queueEvent(std::uint32_t objectId, SimClientEvent event, std::int32_t data = 0) {
    gf_queueClientEvent(ClientEventCmd{objectId, static_cast<std::int32_t>(gf_id(event)), data});
}

std::int64_t lf_activeLiveCount() {
    return std::count_if(liveAircraft.begin(), liveAircraft.end(),
                         [](const LiveAircraft& a) { return a.state == LiveState::active; });
}

bool lf_endsWithUnderscore(const std::string& text) { return !text.empty() && text.back() == '_'; }

// Into (-180, 180] degrees.
double lf_normalisedDeg(double deg) {
    // fmod keeps the sign and leaves less than a full turn, so one correction is enough: 270
    // becomes -90, -270 becomes 90, and -180 becomes 180.
    double g = std::fmod(deg, 360.0);
    if (g > 180.0) g -= 360.0;
    if (g <= -180.0) g += 360.0;
    return g;
}

// Into (-pi, pi] radians.
double lf_normalisedRad(double rad) {
    double a = std::fmod(rad, twoPi);
    if (a > lf_pi) a -= twoPi;
    if (a <= -lf_pi) a += twoPi;
    return a;
}

// The reported direction of flight of a buffered aircraft: the sample's heading, its track, or
// the course it kept when it was active before.
double lf_directionOfFlightRad(const PosSample& f, double course) {
    // The heading is already in radians, the track is in degrees. A track of exactly 0 counts as
    // not given, and the kept course is used.
    if (f.headingValid && f.heading) return *f.heading;
    if (f.track != 0.0) return f.track * degToRad;
    return course;
}

// Born at a stand: placed there, parked, and recorded at it.
void lf_takeSpawnStand(LiveAircraft& a, const Stand& st) {
    a.position = st.position;
    a.heading = st.heading;
    a.standNumber = st.number;
    a.standIsCargo = st.cargo;
    // st is the caller's copy, so the mark is set on the stand found by its number; on the copy it
    // would be lost.
    if (Stand* own = gf_findStand(st.number); own != nullptr) own->liveTaken = true;
    a.setPhase(FlightPhase::parked);
    // Steady time in units of 100 nanoseconds: good for measuring how long the aircraft has been
    // parked, not a time of day.
    a.parkedSince = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
                        gf_clock().steadyNow().time_since_epoch())
                        .count();
    a.standDistMax = 0.0;
    a.standMoveCount = 0;
    a.correctStandCargo();
    // One sample remains, moved onto the stand. Code that runs after this must not read samples[1]
    // of a parked aircraft.
    a.samples.resize(1);
    PosSample& f = a.samples.front();
    f.lat = st.position.lat;
    f.lon = st.position.lon;
    f.track = st.heading * radToDeg;
    const WeekTime now = WeekTime::fromPacked(currentWeekTime.load());
    if (lt_addStandOption(st.number, a, now, false)) gf_noteRecentParker(a.hexId, now.slot);
    lf_enforceMaxPark(1);
}

}  // namespace

void LiveAircraft::handleBufferedAc() {
    if (samples.empty()) {
        eraseFromBuffer = true;
        return;
    }
    {
        const PosSample& f = samples.front();
        // With a first sample at tick 5000, an airborne or standing aircraft is handled from tick
        // 4900, one moving on the ground from 4700. The 64-bit sum goes below zero instead of
        // wrapping when the sample's tick is smaller than the lead.
        const std::int64_t lead = (f.airborne || f.groundSpeed == 0.0) ? 100 : 300;
        if (std::int64_t{tickCount.load()} < std::int64_t{f.ticks} - lead) return;
    }
    // Two samples are needed to tell whether and where the aircraft moves. Samples dropped further
    // down can bring a waiting aircraft to this point, and it then leaves the buffer.
    if (samples.size() == 1) {
        eraseFromBuffer = true;
        return;
    }
    if (lf_endsWithUnderscore(ident.callsign) &&
        std::find(ghostList.begin(), ghostList.end(), ident.callsign) != ghostList.end()) {
        eraseFromBuffer = true;
        return;
    }
    const bool anyAirborne = std::any_of(samples.begin(), samples.end(), [](const PosSample& s) { return s.airborne; });
    const bool anyOnGround = std::any_of(samples.begin(), samples.end(), [](const PosSample& s) { return !s.airborne; });
    // A stream that holds both kinds is in a take-off or landing, and creation waits until that is
    // over. With two airborne samples followed by three on the ground, two calls drop the airborne
    // ones and the aircraft can then start on the ground.
    if (anyAirborne && anyOnGround) {
        samples.pop_front();
        return;
    }
    if (keptByUserProximity()) return;
    // While more than 10 creations wait, a new aircraft loses a sample with each call. One that
    // had a phase before is let through.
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
    // Aircraft on their way into the simulator count too; otherwise several could pass the limit
    // before the first of them became active.
    const std::int64_t n = lf_activeLiveCount() + static_cast<std::int64_t>(spawnQueue.size()) +
                           static_cast<std::int64_t>(liveCreateQueue.size());
    // A true result means that this aircraft gives way. On false it goes on, although the limit is
    // reached.
    if (n >= maxLive && lf_removeFarthestLive(gf_distanceNm(userPosition.position(), lf_at(samples.front())))) {
        eraseFromBuffer = true;
        return;
    }
    const std::string blocked = settings.BLOCK_CALLSIGN.value();
    if (!blocked.empty() && blocked == ident.callsign) {
        eraseFromBuffer = true;
        return;
    }
    if (!ident.registration.empty()) {
        // A registration that is found overrides the airline, type and cargo of the stream. It
        // comes before the callsign test below, so that a registration put in for an unusable
        // callsign can pass it.
        if (const auto db = gf_lookupRegistration(ident.registration)) {
            // The operator flies the aircraft and wears its livery.
            ident.airline = db->opr.empty() ? db->airl : db->opr;
            ident.type = db->type;
            cargo = db->cargo;
            if (!hasUsableCallsign()) ident.callsign = ident.registration;
        }
    }
    if (ident.airline.empty() && !setAirlineFromCallsign()) ident.airline = "PVT";
    // spawnLiveAc adds a key when it finds no livery for an aircraft with a registration; the next
    // one with that key is erased here without another search.
    if (hasUsableCallsign() && !noMatchKeys.contains(noMatchKey())) {
        // A ghost is not shown beside the aircraft it duplicates.
        if (!(lf_endsWithUnderscore(ident.callsign) && realAircraftExists(ident.callsign))) {
            spawnLiveAc();
            return;
        }
    }
    eraseFromBuffer = true;
}

// True means that the first sample was dropped and creation waits. With the user in the air, a
// hold once set is not released here while the setting stays on. It outlasts the user's landing,
// and is cleared in spawnLiveAc.
bool LiveAircraft::keptByUserProximity() {
    const PosSample& f = samples.front();
    const auto& settings = gf_settings();
    const LatLon user = userPosition.position();
    const double d = gf_distanceNm(user, lf_at(f));
    if (!userOnGround.load()) {
        if (!settings.COLLISION_USER_AIR.value()) return false;
        std::optional<double> lateral;
        double limit = 0.0;
        if (f.airborne) {
            if (d <= 6.0 && std::fabs(f.altitude - userPosition.altitude) < 3000.0) {
                const double bearing = user.bearingRad(lf_at(f));
                const double g = lf_normalisedDeg((bearing - lf_directionOfFlightRad(f, course)) * radToDeg);
                // cos(h) equals the sine of g, so lateral is how far the user is from the
                // aircraft's line of flight, whether it comes or goes. At 3 NM and 10 degrees, h
                // is 80 and lateral about 3165 ft, which holds the aircraft; at 30 degrees it is
                // about 9114 ft, which does not.
                const double h = std::fabs(g) <= 90.0 ? 90.0 - std::fabs(g) : std::fabs(g) - 90.0;
                lateral = d * lf_feetPerNm * std::cos(h * degToRad);
                limit = 4000.0;
            }
        } else if (d <= 1.5 && userPosition.altitudeAboveGround < 1000.0) {
            // Here the line is the user's own heading. An aircraft on the ground 1 NM away and 3
            // degrees off it is about 318 ft to the side and is held; at 6 degrees it is about 635
            // ft and is not.
            const double a = lf_normalisedRad(user.bearingRad(lf_at(f)) - userPosition.heading);
            lateral = d * lf_feetPerNm * std::sin(std::fabs(a));
            limit = 500.0;
        }
        if (lateral && *lateral <= limit) proximityHold = true;
        if (!proximityHold) return false;
        samples.pop_front();
        return true;
    }
    if (proximityHold) {
        // The user must have slowed to 8 or less. An aircraft on the ground must also be that slow
        // and at least 500 m away, or it would appear close to the user.
        const bool released = userPosition.groundSpeed <= 8.0 &&
                              (f.airborne || (f.groundSpeed <= 8.0 && d * 1852.0 >= 500.0));
        if (!released) {
            samples.pop_front();
            return true;
        }
    }
    if (f.airborne || !settings.COLLISION_USER_GND.value() || d >= lf_userGroundHoldNm) return false;
    samples.pop_front();
    return true;
}

void LiveAircraft::spawnLiveAc() {
    if (samples.size() < 2) {
        gf_logError(fmt::format("{} sz:{}", "spawnLiveAc", samples.size()));
        return;
    }
    // The second sample tells whether the aircraft stands still from the first one on, so the
    // first takes its mark from it, and a standing aircraft starts without speed.
    if (samples[1].stationary) {
        samples[0].stationary = true;
        samples[0].groundSpeed = 0.0;
        samples[1].groundSpeed = 0.0;
        if (samples.size() > 2 && samples[2].stationary) samples[2].groundSpeed = 0.0;
    } else {
        samples[0].stationary = false;
    }

    // A re-created aircraft keeps its livery, phase and stand.
    if (phase == FlightPhase::birth) {
        if (liveryTitle.empty()) {
            // A title given to this hex id before is used again, so an aircraft that returns looks
            // the same. Only a newly selected title is stored.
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
            if (const std::optional<Stand> st = spawnStand(*this)) {
                lf_takeSpawnStand(*this, *st);
            } else if (!eraseFromBuffer) {
                // Standing still without a stand, it stays in the buffer and tries again with its
                // next sample. The phase is still birth, but the livery is not chosen again
                // because liveryTitle is filled.
                if (samples[1].stationary) {
                    samples.pop_front();
                    return;
                }
                setPhase(FlightPhase::taxi);
            }
        }
    }
    if (eraseFromBuffer) return;

    airframeCheckQueue.push_back(hexId);
    const PosSample& f = samples.front();
    aiPos.latitude = f.lat;
    aiPos.longitude = f.lon;
    if (!f.airborne) {
        aiPos.pitch = lf_onGroundPitch;
    } else {
        // Nose up in the climb, down in the descent; limited both ways.
        const double v =
            f.verticalRate >= 0.0 ? std::min(f.verticalRate, 2400.0) : std::max(f.verticalRate, -3000.0) * 0.5;
        // Negative pitch is nose up. A climb of 1200 gives -3 - 4.4 = -7.4 degrees; a descent of
        // 1200 is halved to -600 and gives -0.8. The limits keep the result between -11.8 and 2.5
        // degrees.
        aiPos.pitch = lf_levelPitch - (v / 600.0) * 2.2 * degToRad;
    }
    aiPos.bank = f.bank.value_or(0.0);
    aiPos.altitude = f.altitude;
    aiPos.verticalSpeed = f.verticalRate / 60.0;
    aiPos.airspeed = f.speed;

    // The parked case must be tested before samples[1] is read, since an aircraft just placed at a
    // stand has one sample left.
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
    // lf_onLiveCreated accepts the new object only for an aircraft in this state that has no
    // object id yet.
    state = LiveState::adding2sim;
    // The hex id and not a pointer, because erasing by swap moves aircraft within liveAircraft.
    spawnQueue.push_back(hexId);
    if (!lf_endsWithUnderscore(ident.callsign)) removeGhostOf(ident.callsign);
}

void LiveAircraft::createdOnGround() {
    // With this set, the next ground report does not treat the aircraft as touching down, and
    // takes its altitude from the reported surface plus cgHeight.
    onGround = true;
    altStep = 0.0;
    if (phase == FlightPhase::parked) {
        parkedAt = WeekTime::fromPacked(currentWeekTime.load());
        const std::string standName = gf_standNameText(standNumber);
        if (gf_settings().LOG.value()) gf_log(fmt::format("{:8}: {:8} parks", standName, ident.callsign));
        std::erase_if(parkingPositions, [this](const ParkingPosition& p) { return p.standNumber == standNumber; });
        const auto st = std::find_if(staticAircraft.begin(), staticAircraft.end(), [this](const SimAircraft& s) {
            return s.state == LiveState::active && s.standNumber == standNumber;
        });
        if (st != staticAircraft.end()) {
            gf_log(fmt::format("{:8}: {:8} parks over static {} \u2014 static will be removed", standName,
                               ident.callsign, st->ident.callsign));
            st->removeAircraftFromSim();
        }
    }
    phaseCountdown = 1;
}

void LiveAircraft::assignFlightPlan() {
    if (ident.origin.empty() || ident.destination.empty()) return;
    const std::filesystem::path folder = gf_flightPlanFolder();
    // Without the session's plan folder (none yet, or removed at close-down) the aircraft flies
    // without a plan.
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return;
    // The path is made from the object id, so this can run only after lf_onLiveCreated has stored
    // it.
    std::filesystem::path path = folder / gf_flightPlanPath(objectId);
    if (!gf_writeFlightPlan(path, category, ident.origin, ident.destination)) path.clear();
    const std::string failed = fmt::format("{} creating a flight plan failed", shortTag());
    if (path.empty()) {
        gf_logError(failed);
        flightPlanAssigned = false;
        return;
    }
    // Starts as a failure, so a missing simulator handle ends in the same error branch as a
    // refused call.
    HRESULT hr = -1;
    {
        std::lock_guard lock(simConnectMutex);
        if (HANDLE h = gf_simHandleLocked(); h != nullptr) {
            hr = SimConnect_AISetAircraftFlightPlan(h, objectId, path.string().c_str(), gf_id(SimRequest::FlightPlan));
        }
    }
    if (hr < 0) {
        gf_logError(failed);
        flightPlanAssigned = false;
        return;
    }
    flightPlanAssigned = true;
}

void LiveAircraft::activateLiveAc() {
    const bool rotorcraft = category == AircraftCategory::Rotorcraft;
    // An empty stream counts as on the ground.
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
        // Both calls send an event only when the step differs from the stored one, and gf_setFlaps
        // sends none for rotorcraft.
        setThrottle(rotorcraft ? 4 : 0);
        gf_setFlaps(*this, phase == FlightPhase::taxi ? 1 : 0);
    }
    // Must be set before lf_removeIfAsked runs: in adding2sim, removeAircraftFromSim would only
    // note the removal again instead of queueing the object.
    state = LiveState::active;
}

}  // namespace qdx
