#include "app/collisions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "core/parameters.h"
#include "engine/duplicates.h"
#include "engine/engine_state.h"
#include "refdata/dbase.h"
#include "simlink/sim_link.h"
#include "simlink/user_aircraft.h"

namespace qdx {

LatLon lastStaticCheckPosition;

namespace {

constexpr double lf_pi = 3.141592653589793;

LatLon lf_positionOf(const LiveAircraft& a) { return {a.aiPos.latitude, a.aiPos.longitude}; }

bool lf_moved(const LatLon& now, const LatLon& before) {
    return std::fabs(now.lat - before.lat) >= 1e-8 || std::fabs(now.lon - before.lon) >= 1e-8;
}

// Until the user model is known the largest span of all types: collisions err on the safe side.
double lf_userRadiusNm() { return gf_userHalfWingspan().value_or(maxHalfWingspan); }

// Farther than `limitNm` by latitude alone (a minute of latitude is a mile): no need for the
// great-circle distance.
bool lf_beyondByLatitude(const LatLon& a, const LatLon& b, double limitNm) {
    return std::fabs(a.lat - b.lat) * 60.0 > limitNm * (1.0 + 1e-9);
}

bool lf_within(const LatLon& a, const LatLon& b, double limitNm) {
    return !lf_beyondByLatitude(a, b, limitNm) && gf_distanceNm(a, b) <= limitNm;
}

bool lf_avoidOnGround(const UserPosition& user) {
    const LatLon here = user.position();
    const double userRadius = lf_userRadiusNm();
    for (LiveAircraft& a : liveAircraft) {
        if (!a.onGround || a.state != LiveState::active) continue;
        if (lf_within(here, lf_positionOf(a), (userRadius + a.radius) * 1.15)) {
            a.removeAircraftFromSim();
            return true;
        }
    }
    if (!lf_moved(here, lastStaticCheckPosition)) return false;
    for (SimAircraft& s : staticAircraft) {
        if (s.state != LiveState::active) continue;
        if (lf_within(here, s.position, (userRadius + s.radius) * 1.1)) {
            // The position is not stored: a second static inside the circle goes next second.
            s.removeAircraftFromSim();
            return true;
        }
    }
    lastStaticCheckPosition = here;
    return false;
}

bool lf_onRunwayLine(const UserPosition& user, const LiveAircraft& a, double d) {
    if (!a.onGround || user.altitudeAboveGround >= 500.0 || d > 1.0) return false;
    const double x = gf_foldAngle(user.position().bearingRad(lf_positionOf(a)) - user.heading);
    return std::sin(std::fabs(x)) * d * feetPerNm <= 50.0;
}

bool lf_crossesUserTrack(const UserPosition& user, const LiveAircraft& a, double d) {
    if (d > 4.0 || std::fabs(user.altitude - a.aiPos.altitude) >= 1000.0) return false;
    const double y = gf_foldAngle(a.aiPos.heading - user.position().bearingRad(lf_positionOf(a)));
    // The user aircraft's distance from the aircraft's extended track line.
    return d * std::fabs(std::sin(y)) * feetPerNm <= 700.0;
}

void lf_avoidInTheAir(const UserPosition& user) {
    for (LiveAircraft& a : liveAircraft) {
        if (a.state != LiveState::active) continue;
        const double d = gf_distanceNm(user.position(), lf_positionOf(a));
        if (lf_onRunwayLine(user, a, d) || lf_crossesUserTrack(user, a, d)) {
            a.removeAircraftFromSim();
            return;
        }
    }
}

using lf_Keyed = std::pair<std::string_view, std::size_t>;

// The place of the first entry with the key; SIZE_MAX when none.
std::size_t lf_firstOf(const std::vector<lf_Keyed>& sorted, std::string_view key) {
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                                     [](const lf_Keyed& e, std::string_view k) { return e.first < k; });
    return it != sorted.end() && it->first == key ? it->second : std::numeric_limits<std::size_t>::max();
}

}  // namespace

double gf_foldAngle(double radians) {
    if (radians > lf_pi) return radians - twoPi;
    if (radians < -lf_pi) return radians + twoPi;
    return radians;
}

void lf_checkNextAirframe() {
    if (airframeCheckQueue.empty() || liveAircraft.empty()) return;
    if (LiveAircraft* a = gf_findLiveByHexId(airframeCheckQueue.front()); a != nullptr) {
        if (!a->ident.coupledLookedUp) {
            lf_searchForCoupledCsAroundThisTime(WeekTime::fromPacked(currentWeekTime.load()), *a);
            a->ident.coupledLookedUp = true;
        }
        removeDuplicateStatics(*a, a->onGround);
    }
    airframeCheckQueue.pop_front();
}

void lf_avoidUserCollision() {
    auto& s = gf_settings();
    const bool onGround = userOnGround.load();
    if (onGround && !s.COLLISION_USER_GND.value()) return;
    if (!onGround && !s.COLLISION_USER_AIR.value()) return;
    const UserPosition user = gf_simUserPosition();
    if (onGround) {
        lf_avoidOnGround(user);
    } else {
        lf_avoidInTheAir(user);
    }
}

void lf_checkTaxiCollisions() {
    if (!gf_settings().COLLISION_LIVE_PARKED_GND.value() || staticAircraft.empty()) return;
    std::optional<StaticsByLatitude> statics;  // made for the first aircraft that needs it
    for (LiveAircraft& a : liveAircraft) {
        if (!a.onGround || (a.phase != FlightPhase::taxi && a.phase != FlightPhase::parking)) continue;
        if (!lf_moved(lf_positionOf(a), a.lastCollisionCheckPos) || a.state != LiveState::active) continue;
        if (!statics) statics.emplace();
        removeCollidingStatic(a, *statics);
    }
}

void lf_removeBlockedCallsign() {
    const std::string blocked = gf_settings().BLOCK_CALLSIGN.value();
    if (blocked.empty()) return;
    for (LiveAircraft& a : liveAircraft) {
        if (a.ident.callsign == blocked && a.state == LiveState::active) {
            a.removeAircraftFromSim();
            return;
        }
    }
}

void lf_removeStaticTwin() {
    if (staticAircraft.empty()) return;
    // The first active static of each callsign and of each registration, so that each live
    // aircraft costs two look-ups instead of a pass over the statics. The first match in
    // static order is the smaller of the two places.
    std::vector<lf_Keyed> byCallsign;
    std::vector<lf_Keyed> byRegistration;
    byCallsign.reserve(staticAircraft.size());
    byRegistration.reserve(staticAircraft.size());
    for (std::size_t i = 0; i < staticAircraft.size(); ++i) {
        const SimAircraft& s = staticAircraft[i];
        if (s.state != LiveState::active) continue;
        byCallsign.push_back({s.ident.callsign, i});
        if (!s.ident.registration.empty()) byRegistration.push_back({s.ident.registration, i});
    }
    // By key, and for one key by place: the first of a key is the first in list order.
    std::sort(byCallsign.begin(), byCallsign.end());
    std::sort(byRegistration.begin(), byRegistration.end());
    std::string starred;
    for (const LiveAircraft& a : liveAircraft) {
        if (!a.onGround || a.state != LiveState::active) continue;
        starred.assign(a.ident.callsign).push_back('*');
        std::size_t first = std::min(lf_firstOf(byCallsign, starred), staticAircraft.size());
        if (!a.ident.registration.empty()) first = std::min(first, lf_firstOf(byRegistration, a.ident.registration));
        if (first < staticAircraft.size()) {
            staticAircraft[first].removeAircraftFromSim();
            return;
        }
    }
}

}  // namespace qdx
