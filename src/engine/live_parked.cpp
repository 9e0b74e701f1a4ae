/*
 * Measures how long live aircraft have stood at their stands and decides from it which of them
 * stay. All times come from parkedSince against the steady clock, and the same live-parked test
 * feeds the list, the ordering and the counts. Removal happens for three reasons: data that
 * stopped too long ago, the maximum park being exceeded, or a direct request for the n longest
 * parked. Static aircraft are ranked differently, by their week time, because they carry parkedAt.
 */
#include "engine/live_parked.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/window_state.h"
#include "engine/engine_state.h"
#include "engine/parking_hooks.h"

namespace qdx {
namespace {

// parkedSince counts in steps of 100 ns.
using ParkedTicks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;

// Minutes after the data stopped that a live aircraft may stay parked on its own.
constexpr std::int64_t lf_keepParkedMinutes = 90;
constexpr std::int64_t lf_keepParkedMinutesHeavy = 180;

bool lf_isLiveParked(const LiveAircraft& a) {
    return a.state == LiveState::active && a.phase == FlightPhase::parked;
}

bool lf_logOn() { return gf_settings().LOG.value(); }

}  // namespace

// Uses the steady clock, as gf_parkedDuration does: the two must share one clock, or the
// difference means nothing.
std::int64_t gf_parkedSinceNow() {
    return std::chrono::duration_cast<ParkedTicks>(gf_clock().steadyNow().time_since_epoch()).count();
}

// Both values are brought to nanoseconds before subtracting. A parkedSince ahead of the clock
// gives 0 instead of a negative time.
std::chrono::nanoseconds gf_parkedDuration(const LiveAircraft& aircraft) {
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(gf_clock().steadyNow().time_since_epoch());
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(ParkedTicks{aircraft.parkedSince});
    return std::max(now - since, std::chrono::nanoseconds{0});
}

void lf_listLiveParked() {
    const bool initialLoadOnly = gf_settings().INITIAL_LOAD_ONLY.value();
    // The list may already hold entries; the sort below starts here and leaves those in place.
    const auto first = liveParkedList.size();
    for (LiveAircraft& a : liveAircraft) {
        if (!lf_isLiveParked(a)) continue;
        if (a.nearStand) {
            // RealTraffic still reports it at its stand: never removed for time.
            liveParkedList.push_back({a.ident.callsign, 0, a.standNumber, 0});
            continue;
        }
        const std::int64_t minutes = std::chrono::duration_cast<std::chrono::minutes>(gf_parkedDuration(a)).count();
        const std::int64_t limit =
            a.category == AircraftCategory::Heavy ? lf_keepParkedMinutesHeavy : lf_keepParkedMinutes;
        // The minutes are cut to whole ones and the comparison is strict, so a limit of 90 takes
        // effect once 91 full minutes have passed.
        if (!initialLoadOnly && minutes > limit) {
            a.removeAircraftFromSim();
            continue;
        }
        // The entry holds 32 bits, so the minutes are capped at INT32_MAX before the cast.
        liveParkedList.push_back(
            {a.ident.callsign, 0, a.standNumber, static_cast<std::int32_t>(std::min<std::int64_t>(minutes, INT32_MAX))});
    }
    std::stable_sort(liveParkedList.begin() + static_cast<std::ptrdiff_t>(first), liveParkedList.end(),
                     [](const LiveParkedEntry& x, const LiveParkedEntry& y) { return x.minutesParked < y.minutesParked; });
}

// Replaces whatever the caller's vector held. The stable sort keeps aircraft with equal seconds in
// the order of liveAircraft.
void lf_liveParkedBySeconds(std::vector<ParkingTimeEntry>& out) {
    out.clear();
    out.reserve(128);
    for (const LiveAircraft& a : liveAircraft) {
        if (!lf_isLiveParked(a)) continue;
        out.push_back({a.hexId, std::chrono::duration_cast<std::chrono::seconds>(gf_parkedDuration(a)).count()});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ParkingTimeEntry& x, const ParkingTimeEntry& y) { return x.secondsParked > y.secondsParked; });
}

// One call removes at most one live and one static aircraft. The two checks are independent: the
// first weighs live aircraft alone against the maximum, the second adds the statics. The live
// count is not taken again after the first removal, so both can act in the same call.
void lf_enforceMaxPark(std::int32_t extra) {
    const auto& settings = gf_settings();
    if (settings.RT_PARKTRAFFIC_ONLY.value()) return;
    const auto live = static_cast<std::int64_t>(
        std::count_if(liveAircraft.begin(), liveAircraft.end(), [](const LiveAircraft& a) { return lf_isLiveParked(a); }));
    const std::int64_t maxPark = gf_windowState().maxStaticCount.load();
    // A maximum below 1 switches the limit off; it does not mean that nobody may park.
    if (maxPark < 1) return;
    if (!settings.INITIAL_LOAD_ONLY.value() && live + extra > maxPark) {
        std::vector<ParkingTimeEntry> byTime;
        lf_liveParkedBySeconds(byTime);
        if (!byTime.empty()) {
            LiveAircraft* a = gf_findLiveByHexId(static_cast<std::uint32_t>(byTime.front().hexId));
            if (a != nullptr && a->state == LiveState::active) {
                if (lf_logOn())
                    gf_log(fmt::format("{:8}: {} live max park exceeded, removed", gf_standNameText(a->standNumber),
                                       a->ident.callsign));
                a->removeAircraftFromSim();
            }
        }
    }
    // A static on its way out still takes up a place until its removal is finished.
    const auto statics = static_cast<std::int64_t>(std::count_if(staticAircraft.begin(), staticAircraft.end(), [](const SimAircraft& s) {
        return s.state == LiveState::active || s.state == LiveState::removingfromsim;
    }));
    // With a maximum of 10, 8 live, 2 static and extra 1, the live check passes (9 <= 10), but the
    // sum of 11 exceeds 10 and a static has to go.
    if (statics + live + extra <= maxPark || staticAircraft.empty()) return;
    // Parked longest ago: the greatest age back from now, so that Sunday evening counts as
    // earlier than Monday morning.
    const WeekTime now = WeekTime::fromPacked(currentWeekTime.load());
    SimAircraft* oldest = nullptr;
    // Starting at -1 lets a static of age 0 be chosen; among equal ages the first one in the list
    // wins.
    std::int32_t oldestAge = -1;
    for (SimAircraft& s : staticAircraft) {
        const std::int32_t age = gf_elapsedHalfHours(s.parkedAt, now);
        if (age > oldestAge) {
            oldest = &s;
            oldestAge = age;
        }
    }
    // The search covers statics in every state. When the oldest is not active, for example already
    // being removed, this call takes no other in its place.
    if (oldest == nullptr || oldest->state != LiveState::active) return;
    if (lf_logOn())
        gf_log(fmt::format("{:8}: {} static max park exceeded, removed", gf_standNameText(oldest->standNumber),
                           oldest->ident.callsign));
    oldest->removeAircraftFromSim();
}

// The hex ids are chosen first from the sorted times, then the live list is walked once, so
// removals follow the order of the list and not the parking time. An n above the number parked
// takes them all.
void lf_removeLongestParked(std::size_t n) {
    std::vector<ParkingTimeEntry> byTime;
    lf_liveParkedBySeconds(byTime);
    std::unordered_set<std::uint64_t> chosen;
    for (std::size_t i = 0; i < std::min(n, byTime.size()); ++i) chosen.insert(byTime[i].hexId);
    for (LiveAircraft& a : liveAircraft) {
        if (!chosen.contains(a.hexId)) continue;
        gf_log(fmt::format("live parked {} at {} removed", a.logTag(), gf_standNameText(a.standNumber)));
        a.removeAircraftFromSim();
    }
}

}  // namespace qdx
