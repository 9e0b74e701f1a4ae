/*
 * Builds the list of candidates for static aircraft, parkingPositions. lf_computeStaticPositions
 * clears the lists and stand flags, marks the user's stands, takes candidates from parked traffic
 * and, unless only parked traffic is wanted, fills up from learned stand options until the wanted
 * number is reached. The flags reserved, staticTaken and neighbourTaken on the stands carry the
 * result of one step to the next, so they must be reset before the first. lf_logWeekTime has to
 * run early as well, since the ages of statics are measured from the time it stores. The list ends
 * up sorted with the most recently parked candidate at the back.
 */
#include "engine/static_positions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <gsl/narrow>

#include "core/geodesy.h"
#include "core/log.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/random.h"
#include "core/text.h"
#include "core/timeutil.h"
#include "core/window_state.h"
#include "engine/park_airport.h"
#include "engine/park_seams.h"
#include "engine/stand_choice.h"
#include "engine/static_search.h"
#include "realtraffic/rt_readers.h"
#include "refdata/dbase.h"
#include "refdata/registration.h"
#include "simlink/user_aircraft.h"

namespace qdx {

// The fit in half-hours at which the last real and soft searches ended. A search that found too
// little leaves MAX_FIT + 1 here, and -1 in fitSoft means that no soft search followed the real
// one.
std::int32_t fitReal = 0;
std::int32_t fitSoft = -1;
std::vector<ParkedTrafficRecord> parkedTrafficList;

namespace {

// 110 m: how far a parked-traffic position may lie from its stand.
constexpr double parkedTrafficReachNm = 0.0593952484;

// Guards lf_source alone. lf_requestParked copies the source under the lock and calls it
// afterwards, so a slow source does not hold up gf_setParkedTrafficSource.
std::mutex lf_sourceMutex;
ParkedTrafficSource lf_source;

WeekTime lf_now;  // of the last lf_logWeekTime

bool lf_requestParked() {
    ParkedTrafficSource source;
    {
        std::lock_guard lock(lf_sourceMutex);
        source = lf_source;
    }
    parkedTrafficList.clear();
    // An empty source selects the built-in request.
    return source ? source(parkedTrafficList) : gf_requestParkedTraffic(parkedTrafficList);
}

const char* lf_plural(std::int64_t n) { return n == 1 ? "" : "s"; }

std::int64_t lf_takenStands() {
    return std::count_if(stands.begin(), stands.end(), [](const Stand& s) { return s.staticTaken; });
}

// The neighbours are only flagged as being next to a taken stand. Whether a second aircraft really
// fits there is measured later, by lf_neighbourCandidateTouches.
void lf_markTaken(Stand& stand) {
    stand.staticTaken = true;
    for (const std::uint32_t n : stand.neighbours)
        if (Stand* s = gf_findStand(n)) s->neighbourTaken = true;
}

const char* lf_modeName(std::int32_t realMode, std::int32_t dayMode) {
    if (realMode == 1) return dayMode == 1 ? "real" : "week/real";
    return dayMode == 1 ? "soft" : "week/soft";
}

void lf_sortBySortKey(bool ascending) {
    // The sort is stable, so candidates of equal age keep the order in which they were found.
    std::stable_sort(parkingPositions.begin(), parkingPositions.end(),
                     [ascending](const ParkingPosition& a, const ParkingPosition& b) {
                         return ascending ? a.sortKey < b.sortKey : a.sortKey > b.sortKey;
                     });
}

// The count must lie between 0 and the list's size, as the subtraction is unsigned; the callers
// check this before the call.
void lf_dropLast(std::vector<ParkingPosition>& list, std::int64_t count) {
    list.resize(list.size() - static_cast<std::size_t>(count));
}

bool lf_liveHas(const ParkedTrafficRecord& r) {
    const std::string& callsign = r.ident.callsign;
    const std::string underscored = callsign + "_";
    return std::any_of(liveAircraft.begin(), liveAircraft.end(), [&](const LiveAircraft& a) {
        // The callsign is compared with and without a trailing underscore. Registrations count
        // only when the record has one, else two aircraft without a registration would pass for
        // the same.
        return a.hexId == r.hexId || a.ident.callsign == callsign || a.ident.callsign == underscored ||
               (!r.ident.registration.empty() && a.ident.registration == r.ident.registration);
    });
}

bool lf_skipSighting(const ParkedTrafficRecord& r) {
    const std::string& callsign = r.ident.callsign;
    // A sighting without a callsign is skipped, as is one that was recently seen live or is live
    // now, so that the same aircraft does not appear twice.
    if (callsign.empty()) return true;
    if (recentLiveHexIds.contains(r.hexId)) return true;
    if (recentLiveCallsigns.contains(callsign) || recentLiveCallsigns.contains(callsign + "_")) return true;
    return lf_liveHas(r);
}

// A candidate of a neighbour of the stand would touch the aircraft.
bool lf_neighbourCandidateTouches(const Stand& stand, const AircraftData& a) {
    for (const std::uint32_t n : stand.neighbours) {
        const Stand* other = gf_findStand(n);
        if (other == nullptr) continue;
        const double d = gf_distanceNm(stand.position, other->position);
        // Looks for candidates already chosen at the neighbour. With a half wingspan of 0.010 nm
        // there and a radius of 0.015 nm here, stands 0.020 nm apart touch and stands 0.025 nm
        // apart do not.
        for (const ParkingPosition& q : parkingPositions)
            if (q.standNumber == n && d < gf_halfWingspanNm(q.type) + a.radius) return true;
    }
    return false;
}

}  // namespace

void gf_setParkedTrafficSource(ParkedTrafficSource source) {
    std::lock_guard lock(lf_sourceMutex);
    lf_source = std::move(source);
}

std::int32_t lf_computeMaxPark() {
    auto& settings = gf_settings();
    auto& w = gf_windowState();
    const std::int32_t percentSetting = settings.parking_percentage.value();
    // With the maximum at 0 no statics are wanted; the window still gets the percentage setting.
    if (settings.MAX_PARK_SEL.value() <= 0) {
        w.writeValue(&MainWindowState::maxStaticCount, std::int32_t{0}, bands::counts);
        w.writeValue(&MainWindowState::maxParkPercent, percentSetting, bands::counts);
        return 0;
    }
    const std::int32_t custom = settings.CUSTOM_PARKING_PERCENTAGE.value();
    // A negative custom percentage means that the normal setting applies.
    const std::int64_t p = custom < 0 ? percentSetting : custom;
    const std::int64_t n = static_cast<std::int64_t>(stands.size());
    std::int32_t wanted = 1;
    // Tiny airports get one static instead of a rounded share: 3 stands at 40% give 1. Otherwise
    // 40 stands at 30% give 12, and with a maximum of 10 that becomes 10. From 4 stands on, the
    // rounding may also give 0, as 4 at 10% does.
    if (!(n <= 1 || (n <= 3 && p < 50)))
        wanted = gsl::narrow<std::int32_t>(std::llround(static_cast<double>(n) * static_cast<double>(p) / 100.0));
    wanted = std::min(wanted, settings.MAX_PARK_SEL.value());
    w.writeValue(&MainWindowState::maxStaticCount, wanted, bands::counts);
    // The percentage is worked out again from the capped number, so the window shows what can be
    // reached and not what was set.
    w.writeValue(&MainWindowState::maxParkPercent, gf_percentage(wanted, n), bands::counts);
    return wanted;
}

void lf_excludeUserStands() {
    if (!reservedStandId.empty())
        if (Stand* s = lf_findStandByName(reservedStandId)) s->reserved = true;
    const std::string name = gf_nearestStandName(gf_simUserPosition().position());
    // The stand nearest to the user is kept free besides the reserved one; when both are the same
    // it has been marked already.
    if (!name.empty() && name != reservedStandId)
        if (Stand* s = lf_findStandByName(name)) s->reserved = true;
}

WeekTime lf_logWeekTime() {
    static constexpr std::array<const char*, 7> dayNames{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const WeekTime t = gf_weekdayAndSlot();
    // Weekdays run from 1 for Monday to 7 for Sunday. The check keeps an unexpected value from
    // indexing outside the array.
    const char* name = t.weekday >= 1 && t.weekday <= 7 ? dayNames[static_cast<std::size_t>(t.weekday - 1)] : "???";
    gf_log(fmt::format("\n{} (utc) It is day {} ({}), {:.1F} hours", gf_nowHmsShifted(), t.weekday, name,
                       gf_halfHoursToHours(t.slot)));
    // Kept for lf_addParkedTrafficPositions, so that the ages of statics and the search share one
    // moment even if the half-hour changes meanwhile.
    lf_now = t;
    return t;
}

void lf_takeSeenTraffic() {
    recentLiveCallsigns.clear();
    recentLiveHexIds.clear();
    auto [callsigns, hexIds] = gf_takeSeenTraffic();
    recentLiveCallsigns = std::move(callsigns);
    recentLiveHexIds = std::move(hexIds);
}

void lf_addParkedTrafficPositions() {
    const bool parkedOnly = gf_settings().RT_PARKTRAFFIC_ONLY.value();
    const bool log = gf_settings().LOG.value();
    const std::int32_t wanted = lf_computeMaxPark();
    // In parked-only mode the wanted number does not matter, and the loop below has no upper limit
    // either.
    if (wanted == 0 && !parkedOnly) return;
    for (const ParkedTrafficRecord& r : parkedTrafficList) {
        // Records are taken in list order, so the earlier ones win when there are more than
        // wanted.
        if (!parkedOnly && parkingPositions.size() >= static_cast<std::size_t>(wanted)) break;
        if (lf_skipSighting(r)) continue;
        bool cargo = false;
        if (!r.ident.registration.empty())
            if (const auto known = gf_lookupRegistration(r.ident.registration)) cargo = known->cargo;
        AircraftData a(r.ident);
        a.hexId = r.hexId;
        a.cargo = cargo;
        if (a.ident.airline.empty() && !a.setAirlineFromCallsign()) a.ident.airline = "PVT";

        Stand* stand = lf_standForPosition({r.lat, r.lon}, a, parkedTrafficReachNm, false);
        if (stand == nullptr) {
            if (log)
                gf_logContinuation(fmt::format("[{:10}: {:8x} {:8} {:12}, hh:{} ===> no stand for PT {}", r.stand,
                                               r.hexId, a.ident.callsign, a.ident.registration, r.halfHour,
                                               fmt::format("{:.6f},{:.6f}", r.lat, r.lon)));
            continue;
        }
        // A stand goes to the first record that claims it. Flagged neighbours cost a closer look,
        // because aircraft small enough can still stand side by side.
        if (stand->reserved || stand->staticTaken) continue;
        if (stand->neighbourTaken && lf_neighbourCandidateTouches(*stand, a)) continue;

        // A static from parked traffic already there stays when it was parked after the
        // sighting, and leaves for it otherwise. Ages back from now keep the week's end out.
        bool staticStays = false;
        for (SimAircraft& st : staticAircraft) {
            if (st.source != 0 || st.standNumber != stand->number || st.state != LiveState::active) continue;
            // The static already shows this very aircraft, so it is neither removed nor listed in
            // its place; the sighting becomes a candidate below.
            if (st.ident.callsign == a.ident.callsign + "*") continue;
            const std::int32_t staticAge = gf_elapsedHalfHours(st.parkedAt, lf_now);
            // Both values are ages in half-hours, and the larger one is the older. With a static
            // parked 4 ago, a sighting from 6 ago leaves it in place, while one from 2 ago sends
            // it away.
            if (r.halfHour > staticAge) {
                ParkingPosition p;
                p.hexId = st.sourceHexId;
                p.source = 0;
                p.standNumber = stand->number;
                p.sortKey = staticAge;
                p.airline = st.ident.airline;
                p.type = st.ident.type;
                // Cuts off the trailing '*' of the static callsign, as lf_detcs appends it again
                // when the candidate is placed.
                p.callsign = st.ident.callsign.empty() ? std::string{}
                                                       : st.ident.callsign.substr(0, st.ident.callsign.size() - 1);
                p.registration = st.ident.registration;
                p.stays = true;
                parkingPositions.push_back(std::move(p));
                staticStays = true;
                break;
            }
            // The state is set at once, because lf_check lets a candidate wait for a static that
            // is being removed but drops it for one that stays.
            st.state = LiveState::removingfromsim;
            staticsToRemove.emplace_back(st.ident.callsign, st.standNumber);
            break;
        }
        if (staticStays) continue;

        ParkingPosition p;
        p.hexId = r.hexId;
        p.source = 0;
        p.standNumber = stand->number;
        // The sort key is the age in half-hours. lf_place counts it back from the current time to
        // get parkedAt.
        p.sortKey = r.halfHour;
        p.airline = a.ident.airline;
        p.type = a.ident.type;
        p.callsign = a.ident.callsign;
        p.registration = a.ident.registration;
        p.stays = true;
        parkingPositions.push_back(std::move(p));
        lf_markTaken(*stand);
    }
}

// Widens the allowed fit by one half-hour at a time until enough stands are taken. Batches that
// were not enough go straight into parkingPositions; the one that reaches the number stays in
// `batch` for the caller to cut. If totals of 6, 9 and 13 stands are taken at fits 0, 1 and 2 and
// 10 are wanted, the third batch is left over and the result is true. On false the batch is empty
// and everything found is already in the list.
bool lf_searchWithFit(WeekTime now, std::int32_t realMode, std::int32_t dayMode, std::int32_t wanted,
                      std::vector<ParkingPosition>& batch) {
    if (wanted == 0) return true;
    const std::int64_t before = lf_takenStands();
    const std::int32_t maxFit = gf_settings().MAX_FIT.value();
    bool reached = false;
    std::int32_t fit = 0;
    for (; fit <= maxFit; ++fit) {
        lf_searchStands(now, realMode, dayMode, fit, batch);
        if (lf_takenStands() >= wanted) {
            reached = true;
            break;
        }
        parkingPositions.insert(parkingPositions.end(), std::make_move_iterator(batch.begin()),
                                std::make_move_iterator(batch.end()));
        // The moved elements are still in the vector as empty shells, so it has to be cleared
        // before the next pass fills it.
        batch.clear();
    }
    if (realMode == 1) {
        fitReal = fit;
        fitSoft = -1;
    } else {
        fitSoft = fit;
    }
    const std::int64_t found = lf_takenStands() - before;
    // The window flags are set only by a search that found something, so they tell which kinds of
    // search contributed.
    if (found > 0) {
        gf_log(fmt::format("{} {} position{} found, Max fit={:.1F} hours{}{}", found, lf_modeName(realMode, dayMode),
                           lf_plural(found), gf_settings().MAX_FIT_FL.value(), fmt::format(", day {}", now.weekday),
                           fmt::format(", hh:{} or {:.1F} hrs, fit: {:.1F} hour", now.slot,
                                       gf_halfHoursToHours(now.slot), gf_halfHoursToHours(fit))));
        auto& w = gf_windowState();
        w.writeValue(&MainWindowState::softSearch, realMode == 0, bands::counts);
        w.writeValue(&MainWindowState::weekSearch, dayMode == 0, bands::counts);
    }
    return reached;
}

void lf_addLearnedMode(WeekTime now, std::int32_t wanted, std::int32_t alreadyCounted, std::int32_t realMode,
                       std::int32_t dayMode) {
    std::vector<ParkingPosition> batch;
    batch.reserve(512);
    // After a search that fell short there is nothing to cut, and its finds are already in
    // parkingPositions.
    if (!lf_searchWithFit(now, realMode, dayMode, wanted, batch)) return;
    const auto excess = [&] {
        return static_cast<std::int64_t>(parkingPositions.size()) + alreadyCounted - wanted;
    };
    std::int64_t e = excess();
    if (e > 0 && !batch.empty()) {
        // The last fit found more than is wanted: a random few of it stay.
        std::shuffle(batch.begin(), batch.end(), gf_threadRandomEngine());
        if (e <= static_cast<std::int64_t>(batch.size())) lf_dropLast(batch, e);
    }
    parkingPositions.insert(parkingPositions.end(), std::make_move_iterator(batch.begin()),
                            std::make_move_iterator(batch.end()));
    // The excess is counted again now that the batch is in. With 9 candidates before, 4 in the
    // batch and 10 wanted, it is 3, and the last 3 are dropped, so the finds of closer fits are
    // kept.
    e = excess();
    if (e > 0 && e <= static_cast<std::int64_t>(parkingPositions.size())) lf_dropLast(parkingPositions, e);
}

void lf_addLearnedPositions(WeekTime now, std::int32_t wanted, std::int32_t alreadyCounted) {
    fitReal = 0;
    fitSoft = -1;
    const auto& settings = gf_settings();
    const bool week = settings.WEEK.value();
    const bool soft = settings.PARK_SOFT.value();
    const auto short_ = [&] { return static_cast<std::int64_t>(parkingPositions.size()) + alreadyCounted < wanted; };
    // From the most to the least certain source: real options of today, real ones of the week,
    // soft ones of today, soft ones of the week. Each step runs only while candidates are still
    // lacking, so their order decides what the airport is filled with.
    if (short_()) lf_addLearnedMode(now, wanted, alreadyCounted, 1, 1);
    if (week && short_()) lf_addLearnedMode(now, wanted, alreadyCounted, 1, 0);
    if (soft && short_()) lf_addLearnedMode(now, wanted, alreadyCounted, 0, 1);
    if (soft && week && short_()) lf_addLearnedMode(now, wanted, alreadyCounted, 0, 0);
}

void lf_computeStaticPositions() {
    const auto& host = gf_parkHostHooks();
    const auto& settings = gf_settings();
    auto& w = gf_windowState();
    const WeekTime t = lf_logWeekTime();
    if (host.disablePark) host.disablePark();

    parkingPositions.clear();
    staticEntries.clear();
    liveParkedList.clear();
    w.writeValue(&MainWindowState::avgStaticParkedHours, -1.0f, bands::counts);
    w.writeValue(&MainWindowState::avgLiveParkedHours, -1.0f, bands::counts);
    // Cleared before the searches, which only ever change them when they find something. A
    // weekSearch left on would also stop gf_countStaticParked from writing the average.
    w.writeValue(&MainWindowState::softSearch, false, bands::counts);
    w.writeValue(&MainWindowState::weekSearch, false, bands::counts);

    // Has to come before the parked traffic is read, since lf_skipSighting looks into these two
    // sets.
    lf_takeSeenTraffic();

    for (Stand& s : stands) {
        s.staticTaken = false;
        s.reserved = false;
        s.neighbourTaken = false;
    }
    // Must follow the loop above, which would otherwise wipe the marks again.
    lf_excludeUserStands();

    const bool parkedOnly = settings.RT_PARKTRAFFIC_ONLY.value();
    if (settings.MAX_PARK_SEL.value() > 0) {
        if (lf_requestParked()) lf_addParkedTrafficPositions();
        if (!parkedOnly)
            gf_log(fmt::format("{} parking position{} from PT", parkingPositions.size(),
                               lf_plural(static_cast<std::int64_t>(parkingPositions.size()))));
    }
    if (!parkedOnly) {
        // Asked for again, as lf_addParkedTrafficPositions keeps its number to itself and may not
        // have run.
        const std::int32_t wanted = lf_computeMaxPark();
        if (static_cast<std::int64_t>(parkingPositions.size()) < wanted) lf_addLearnedPositions(t, wanted, 0);
        // Ascending first, so that the cut takes away the candidates parked longest.
        lf_sortBySortKey(true);
        if (static_cast<std::int64_t>(parkingPositions.size()) > wanted)
            parkingPositions.resize(static_cast<std::size_t>(std::max(wanted, 0)));
    } else {
        lf_sortBySortKey(false);
    }

    const std::size_t n = parkingPositions.size();
    if (n == 0) {
        gf_log("no parking positions found");
        // With no candidates there is nothing to place, so parking is enabled again right away.
        if (host.enablePark) host.enablePark();
        return;
    }
    const std::int32_t pct =
        stands.empty() ? 0 : static_cast<std::int32_t>(std::lround(static_cast<double>(n) * 100.0 / static_cast<double>(stands.size())));
    if (parkedOnly)
        gf_log(fmt::format("{} positions from RT parktraffic only\n", n));
    else
        gf_log(fmt::format("{} positions ({}% vs wanted {}%, with Max fit={:.1F} hours)\n", n, pct,
                           settings.parking_percentage.value(), settings.MAX_FIT_FL.value()));
    // The smallest sortKey at the back, where the placement takes the next candidate.
    lf_sortBySortKey(false);
}

// Counts the statics that are active or being removed; those still being added are left out.
std::int64_t gf_countStaticParked(bool updateAverage) {
    std::int64_t count = 0;
    std::int64_t sum = 0;
    const WeekTime now = gf_weekdayAndSlot();
    for (const SimAircraft& s : staticAircraft) {
        if (s.state != LiveState::active && s.state != LiveState::removingfromsim) continue;
        ++count;
        // Ages back from now, so that a static parked before Monday 00:00 counts as well.
        sum += gf_elapsedHalfHours(s.parkedAt, now);
    }
    if (updateAverage) {
        auto& w = gf_windowState();
        if (!w.weekSearch.load()) {
            // The ages are half-hours, so dividing by twice the count gives hours, to which half
            // an hour is added: ages 4 and 8 give 12 / 4 + 0.5 = 3.5. With no statics the average
            // is 0 and the division is avoided.
            const float average = count == 0 ? 0.0f
                                             : static_cast<float>(static_cast<double>(sum) / (2.0 * static_cast<double>(count)) + 0.5);
            w.writeValue(&MainWindowState::avgStaticParkedHours, average, bands::counts);
        }
    }
    return count;
}

}  // namespace qdx
