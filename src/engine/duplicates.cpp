/*
 * Takes parked static aircraft out of the simulator when a live aircraft has the same identity or
 * comes too close, and looks up coupled callsigns in the stands' options. Identity is compared by
 * hex id, registration and then callsign; closeness is distance against the two radii. Both
 * searches stop at the first static they remove, while gf_removeAllStatics goes through the whole
 * container. StaticsByLatitude speeds up the collision search with a sorted snapshot of indexes
 * into staticAircraft, so it must be rebuilt once records are added, erased or reordered.
 */
#include "engine/duplicates.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/log.h"
#include "core/parameters.h"
#include "engine/engine_queues.h"
#include "engine/engine_state.h"
#include "engine/sim_event_handling.h"

namespace qdx {
namespace {

bool lf_logOn() { return gf_settings().LOG.value(); }

// A static from a learned stand option (source 1) does not match here, whatever its sourceHexId
// holds.
bool lf_sameHexId(const SimAircraft& s, const LiveAircraft& a) { return s.source == 0 && s.sourceHexId == a.hexId; }

bool lf_sameRegistration(const SimAircraft& s, const LiveAircraft& a) {
    // An empty registration means unknown; without the first test, two aircraft lacking one would
    // count as the same.
    return !a.ident.registration.empty() && a.ident.registration == s.ident.registration;
}

bool lf_coupledWith(const SimAircraft& s, std::string_view cs) {
    return cs == s.ident.coupledCallsign1 || cs == s.ident.coupledCallsign2;
}

bool lf_sameCallsign(const SimAircraft& s, const LiveAircraft& a) {
    const std::string& cs = a.ident.callsign;
    if (lf_coupledWith(s, cs)) return true;
    // Without the test for empty, a live aircraft with no second callsign would match a static
    // that has none either.
    if (!a.ident.coupledCallsign2.empty() && lf_coupledWith(s, a.ident.coupledCallsign2)) return true;
    // A ghost stands for the aircraft without its "_".
    return cs.ends_with('_') && lf_coupledWith(s, std::string_view(cs).substr(0, cs.size() - 1));
}

}  // namespace

void removeDuplicateStatics(const LiveAircraft& a, bool onGround) {
    // An empty callsign would equal a static's empty coupled callsign, so such an aircraft is not
    // compared at all, not even by hex id.
    if (a.ident.callsign.empty()) return;
    const char* where = onGround ? "on ground" : "airborne";
    for (SimAircraft& s : staticAircraft) {
        if (s.state != LiveState::active) continue;
        // The order of the three tests decides only which reason is logged; each match leads to
        // the same removal below.
        if (lf_sameHexId(s, a)) {
            if (lf_logOn())
                gf_log(fmt::format("{:8}: {:8} removed, new {} '{}' has same hexid", gf_standNameText(s.standNumber),
                                   s.ident.callsign, where, a.ident.callsign));
        } else if (lf_sameRegistration(s, a)) {
            if (lf_logOn())
                gf_log(fmt::format("{:8}: {:8} {} removed, new {} '{}' has same regcode {}",
                                   gf_standNameText(s.standNumber), s.ident.callsign, s.ident.registration, where,
                                   a.ident.callsign, a.ident.registration));
        } else if (lf_sameCallsign(s, a)) {
            if (lf_logOn())
                gf_log(fmt::format("{:8}: {:8} '{} {}' removed, new {} {} '{}' '{}' has {} callsign",
                                   gf_standNameText(s.standNumber), s.ident.callsign, s.ident.coupledCallsign1,
                                   s.ident.coupledCallsign2, where, a.ident.callsign, a.ident.coupledCallsign1,
                                   a.ident.coupledCallsign2,
                                   s.ident.coupledCallsign1 == a.ident.callsign ? "same" : "coupled"));
        } else {
            continue;
        }
        s.removeAircraftFromSim();
        return;
    }
}

namespace {

// Whether the static is one that removeCollidingStatic removes for an aircraft at `here`.
bool lf_collides(const SimAircraft& s, const LiveAircraft& a, const LatLon& here) {
    if (s.state != LiveState::active) return false;
    // Half wingspans plus a tenth: radii of 0.010 and 0.012 nm give a limit of 0.0242 nm.
    const double limit = (s.radius + a.radius) * 1.1;
    // A minute of latitude is a mile: most statics are out of reach by latitude alone.
    if (std::fabs(here.lat - s.position.lat) * 60.0 > limit * (1.0 + 1e-9)) return false;
    // A static with the live aircraft's own callsign is no collision; removeDuplicateStatics deals
    // with matching identities.
    return s.ident.callsign != a.ident.callsign && gf_distanceNm(here, s.position) <= limit;
}

void lf_removeForCollision(SimAircraft& s, const LiveAircraft& a) {
    if (lf_logOn())
        gf_log(fmt::format("{:8}: {:8} removed for collision avoidance with static {}", gf_standNameText(s.standNumber),
                           s.ident.callsign, a.ident.callsign));
    s.removeAircraftFromSim();
}

LatLon lf_aiPosition(const LiveAircraft& a) { return {a.aiPos.latitude, a.aiPos.longitude}; }

}  // namespace

void removeCollidingStatic(LiveAircraft& a) {
    // Returning before the position is stored leaves lastCollisionCheckPos at the last check
    // really made.
    if (a.rollout || a.departing) return;
    const LatLon here = lf_aiPosition(a);
    a.lastCollisionCheckPos = here;
    for (SimAircraft& s : staticAircraft) {
        if (!lf_collides(s, a, here)) continue;
        lf_removeForCollision(s, a);
        return;
    }
}

StaticsByLatitude::StaticsByLatitude() {
    entries_.reserve(staticAircraft.size());
    for (std::size_t i = 0; i < staticAircraft.size(); ++i) {
        const SimAircraft& s = staticAircraft[i];
        // Only statics active at this moment enter the snapshot; one that becomes active later is
        // not found through it.
        if (s.state != LiveState::active) continue;
        entries_.push_back({s.position.lat, i});
        maxRadius_ = std::max(maxRadius_, s.radius);
    }
    std::sort(entries_.begin(), entries_.end(), [](const Entry& x, const Entry& y) { return x.lat < y.lat; });
}

SimAircraft* StaticsByLatitude::firstColliding(const LiveAircraft& a) const {
    const LatLon here = lf_aiPosition(a);
    // The widest band any static can need, with room for rounding; lf_collides decides.
    const double band = (maxRadius_ + a.radius) * 1.1 / 60.0 * 1.001 + 1e-12;
    auto it = std::lower_bound(entries_.begin(), entries_.end(), here.lat - band,
                               [](const Entry& e, double lat) { return e.lat < lat; });
    // The container's size stands for "none found", as no valid index reaches it.
    std::size_t first = staticAircraft.size();
    for (; it != entries_.end() && it->lat <= here.lat + band; ++it) {
        // Entries come in latitude order, so the smallest index is kept to return the same static
        // as the plain loop over staticAircraft. lf_collides reads the state again, which rejects
        // a static that has stopped being active since the snapshot.
        if (it->index < first && lf_collides(staticAircraft[it->index], a, here)) first = it->index;
    }
    return first < staticAircraft.size() ? &staticAircraft[first] : nullptr;
}

void removeCollidingStatic(LiveAircraft& a, const StaticsByLatitude& statics) {
    if (a.rollout || a.departing) return;
    a.lastCollisionCheckPos = lf_aiPosition(a);
    if (SimAircraft* s = statics.firstColliding(a)) lf_removeForCollision(*s, a);
}

void lf_searchForCoupledCsAroundThisTime(WeekTime now, LiveAircraft& a) {
    try {
        if (now.weekday < 1 || now.weekday > 7 || now.slot < 0 || now.slot > 47) return;  // no time known
        // Counted in half-hour slots: 7 hours either way for Heavy, 5 hours for the others.
        const std::int32_t window = a.category == AircraftCategory::Heavy ? 14 : 10;
        const std::int32_t first = std::max(0, now.slot - window);
        // The window is cut at the day's ends and does not reach into a neighbouring day: slot 5
        // with a window of 10 gives slots 0 to 15, a mask of 16 bits.
        const std::int32_t last = std::min(47, now.slot + window);
        // Slots first..last of the day.
        const HourSet slots = ((HourSet{1} << (last - first + 1)) - 1) << first;
        const std::string& cs = a.ident.callsign;
        const std::string_view c = cs.ends_with('_') ? std::string_view(cs).substr(0, cs.size() - 1) : std::string_view(cs);
        for (const Stand& st : stands) {
            for (const StandOption& o : st.options) {
                if (o.seq == 0 || o.day != now.weekday || (o.hours & slots) == 0) continue;
                if (o.airline != a.ident.airline || o.coupledCallsign.empty()) continue;
                // The aircraft may be either half of the pair.
                if (o.callsign != c && o.coupledCallsign != c) continue;
                // The pair is stored in the option's order, so the aircraft's own callsign can end
                // up as coupledCallsign2. The first matching option wins.
                a.ident.coupledCallsign1 = o.callsign;
                a.ident.coupledCallsign2 = o.coupledCallsign;
                return;
            }
        }
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: {}", "lf_searchForCoupledCsAroundThisTime", e.what()));
    }
}

void gf_removeAllStatics() {
    for (SimAircraft& s : staticAircraft) {
        if (s.state == LiveState::active) {
            s.removeAircraftFromSim();
        } else if (s.state == LiveState::adding2sim && !s.removeWhenCreated) {
            // A creation still in the queue can be withdrawn, and the record is erased below.
            // Otherwise the record has to stay, marked so that the object is removed once it is
            // recognised.
            if (lf_removeFromCreateStack(staticCreateQueue, s.hexId)) {
                s.droppedFromCreateQueue = true;
            } else {
                s.removeWhenCreated = true;
            }
        }
    }
    // Erasing waits until the loop is over, because erasing inside it would invalidate its
    // iterators.
    std::erase_if(staticAircraft, [](const SimAircraft& s) { return s.droppedFromCreateQueue; });
}

}  // namespace qdx
