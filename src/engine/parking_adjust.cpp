/*
 * Decides in one pass which static aircraft stay, which go and which positions are to be filled.
 * gf_adjustParking runs the steps, and they hand their results on through shared lists:
 * parkingPositions holds the candidates, staticEntries the statics that stay, liveParkedList the
 * live aircraft at stands and staticsToRemove those to go. Parked traffic is compared first,
 * learned positions fill up the rest, then the total is trimmed to the wanted number. The order
 * matters, because each step reads what the earlier ones left in the lists. Removal comes last,
 * and the positions still to be filled remain in parkingPositions.
 */
#include "engine/parking_adjust.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "core/geodesy.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/parameters.h"
#include "core/window_state.h"
#include "engine/live_parked.h"
#include "engine/static_search.h"
#include "realtraffic/rt_readers.h"
#include "refdata/dbase.h"

namespace qdx {
namespace {

std::mutex lf_sourceMutex;
ParkedTrafficSource lf_source;

// The week time of the adjustment under way; ages of statics and candidates are counted back
// from it, so that the end of the week makes no difference.
WeekTime lf_now;
// Learned statics that a flush lists for removal: they take no further part in the adjustment.
std::unordered_set<const SimAircraft*> lf_flushed;

// The source is copied under the lock and called outside it, so a slow request does not block
// gf_setAdjustParkedTrafficSource. Without an installed source the RealTraffic request is used.
bool lf_requestParked() {
    ParkedTrafficSource source;
    {
        std::lock_guard lock(lf_sourceMutex);
        source = lf_source;
    }
    parkedTrafficList.clear();
    return source ? source(parkedTrafficList) : gf_requestParkedTraffic(parkedTrafficList);
}

bool lf_logOn() { return gf_settings().LOG.value(); }

const char* lf_plural(std::size_t n) { return n == 1 ? "" : "s"; }

// Source 0 marks a static from parked traffic, 1 a learned one. A static already set to
// removingfromsim fails the test, so later steps pass over it.
bool lf_isActiveStatic(const SimAircraft& s, std::int32_t source) {
    return s.state == LiveState::active && s.source == source;
}

// The text followed by '*' is the shown callsign; an empty text never matches.
bool lf_shows(const std::string& text, const std::string& shown) {
    return !text.empty() && shown.size() == text.size() + 1 && shown.back() == '*' && shown.starts_with(text);
}

// Age in half-hours, on the same scale as a candidate's sortKey: the larger value has parked
// longer. lf_now must be set before this is called.
std::int32_t lf_age(WeekTime parkedAt) { return gf_elapsedHalfHours(parkedAt, lf_now); }

// Flags the stand itself and, separately, its neighbours. Numbers of unknown stands are ignored.
void lf_markTaken(std::uint32_t standNumber) {
    Stand* stand = gf_findStand(standNumber);
    if (stand == nullptr) return;
    stand->staticTaken = true;
    for (const std::uint32_t n : stand->neighbours)
        if (Stand* s = gf_findStand(n)) s->neighbourTaken = true;
}

// The names shift here: the aircraft's callsign is the text shown in the simulator, while its two
// coupled callsigns become the entry's callsign and coupledCallsign.
StaticEntry lf_entryOf(const SimAircraft& s) {
    StaticEntry e;
    e.shownCallsign = s.ident.callsign;
    e.callsign = s.ident.coupledCallsign1;
    e.coupledCallsign = s.ident.coupledCallsign2;
    e.registration = s.ident.registration;
    e.airline = s.ident.airline;
    e.type = s.ident.type;
    e.parkedAt = s.parkedAt;
    e.standNumber = static_cast<std::int32_t>(s.standNumber);
    e.leaving = false;
    return e;
}

// Only callsign and stand are noted; lf_removeListedStatics finds the aircraft again by this pair.
void lf_listForRemoval(const SimAircraft& s) { staticsToRemove.emplace_back(s.ident.callsign, s.standNumber); }

// The static takes the place of its candidate, which is erased so that the aircraft is not placed
// a second time. The index must be valid, and indexes found before the erase no longer hold.
void lf_stays(const SimAircraft& s, std::size_t candidate) {
    staticEntries.push_back(lf_entryOf(s));
    parkingPositions.erase(parkingPositions.begin() + static_cast<std::ptrdiff_t>(candidate));
}

// Without a match the result equals parkingPositions.size(), which callers must test before using
// it as an index.
std::size_t lf_findCandidate(auto&& match) {
    const auto it = std::find_if(parkingPositions.begin(), parkingPositions.end(), match);
    return static_cast<std::size_t>(it - parkingPositions.begin());
}

// Bit n stands for half-hour n of the day, both ends included. Ends outside 0 to 47 are cut off:
// -2 to 3 gives bits 0 to 3, which is 15; an inverted range gives 0.
HourSet lf_slotRange(std::int32_t from, std::int32_t to) {
    HourSet set = 0;
    for (std::int32_t slot = std::max(from, 0); slot <= std::min(to, 47); ++slot) set |= HourSet{1} << slot;
    return set;
}

// An option of the static's own aircraft on its stand on the weekday in one of the slots.
bool lf_optionCovers(const Stand& stand, const SimAircraft& s, std::int32_t day, HourSet slots) {
    return std::any_of(stand.options.begin(), stand.options.end(), [&](const StandOption& o) {
        return o.day == day && o.registration == s.ident.registration && o.airline == s.ident.airline &&
               o.type == s.ident.type && (o.hours & slots) != 0;
    });
}

// Whether the learned static s is still seen at its stand between now - fit and now.
bool lf_stillCovered(const SimAircraft& s, WeekTime t, std::int32_t fit) {
    const Stand* stand = gf_findStand(s.standNumber);
    if (stand == nullptr) return false;
    // At slot 10 with fit 4 this tests slots 6 to 10 of today.
    if (lf_optionCovers(*stand, s, t.weekday, lf_slotRange(t.slot - fit, t.slot))) return true;
    if (t.slot - fit >= 0) return false;
    // Only a window that begins before midnight gets here. Weekdays run from 1 to 7, so the day
    // before 1 is 7.
    const std::int32_t previousDay = t.weekday == 1 ? 7 : t.weekday - 1;
    return lf_optionCovers(*stand, s, previousDay, lf_slotRange(47 - std::min(fit - t.slot, 46), 47));
}

// Step 2 to 4 of one learned static; true when it was decided (kept, replaced or removed).
bool lf_checkOneLearned(const SimAircraft& s, WeekTime t, std::int32_t fit) {
    // A candidate for the same stand is looked at first, then one on a neighbouring stand that
    // would overlap, and the static's own options last. False leaves the removal to the caller.
    const std::string& shown = s.ident.callsign;
    const std::size_t own = lf_findCandidate([&](const ParkingPosition& c) { return c.standNumber == s.standNumber; });
    if (own < parkingPositions.size()) {
        const ParkingPosition& c = parkingPositions[own];
        // The same airline, type and callsign mean the aircraft is already standing there, so it
        // stays whatever its age. Anything else on this stand is settled by parking time.
        if (c.airline == s.ident.airline && c.type == s.ident.type &&
            (lf_shows(c.callsign, shown) || lf_shows(c.coupledCallsign, shown)))
            lf_stays(s, own);
        else
            lf_keepOrReplaceStatic(s, own);
        return true;
    }
    if (const Stand* stand = gf_findStand(s.standNumber)) {
        for (const std::uint32_t n : stand->neighbours) {
            const Stand* other = gf_findStand(n);
            if (other == nullptr) continue;
            const std::size_t q = lf_findCandidate([n](const ParkingPosition& c) { return c.standNumber == n; });
            if (q >= parkingPositions.size()) continue;
            // The two overlap when the distance is below the sum of half the candidate's wingspan
            // and the static's radius: with 0.010 and 0.012 nm, anything closer than 0.022 nm. The
            // first overlapping neighbour decides.
            if (gf_distanceNm(s.position, other->position) < gf_halfWingspanNm(parkingPositions[q].type) + s.radius) {
                lf_keepOrReplaceStatic(s, q);
                return true;
            }
        }
    }
    // No candidate competes for the space, so the static is kept without using one up.
    if (lf_stillCovered(s, t, fit)) {
        staticEntries.push_back(lf_entryOf(s));
        return true;
    }
    return false;
}

// A staying static that shows its arriving flight leaves before the next half-hour when its
// option does not hold that half-hour.
void lf_markLeaving(StaticEntry& e, WeekTime t) {
    // Without a coupled flight there is nothing to change to.
    if (e.coupledCallsign.empty()) return;
    // A shown text that does not contain the first callsign means the static already shows its
    // next flight.
    if (!e.callsign.empty() && e.shownCallsign.find(e.callsign) == std::string::npos) return;
    const Stand* stand = gf_findStand(static_cast<std::uint32_t>(e.standNumber));
    if (stand == nullptr) return;
    std::string bare = e.shownCallsign;
    if (!bare.empty() && bare.back() == '*') bare.pop_back();
    // The numbers of this adjustment's search take no part: it drops (seq 0) the option of every
    // aircraft already shown, so the static's own option would never be found.
    const auto sameAircraft = [&](const StandOption& o) { return o.airline == e.airline && o.type == e.type; };
    const auto option = std::find_if(stand->options.begin(), stand->options.end(), [&](const StandOption& o) {
        return sameAircraft(o) && o.day == t.weekday && o.callsign == bare;
    });
    // leaving stays false, as lf_entryOf set it, when no option for the shown flight is found.
    if (option == stand->options.end()) return;
    const WeekTime next = gf_nextHalfHour(t);
    if (next.weekday == t.weekday) {
        e.leaving = (option->hours & (HourSet{1} << next.slot)) == 0;
    } else {
        // Past midnight the next half-hour is slot 0 of another weekday, and that day has options
        // of its own. So every option of the same airline and type is tried for bit 0, without
        // comparing callsigns.
        e.leaving = std::none_of(stand->options.begin(), stand->options.end(), [&](const StandOption& o) {
            return sameAircraft(o) && o.day == next.weekday && (o.hours & 1u) != 0;
        });
    }
}

// The leaving statics go, each replaced by a candidate that shows its next flight and keeps
// its parking time.
void lf_replaceLeaving() {
    for (const StaticEntry& e : staticEntries) {
        if (!e.leaving) continue;
        ParkingPosition p;
        p.hexId = 0;
        p.source = 1;
        p.standNumber = static_cast<std::uint32_t>(e.standNumber);
        // The age of the old static is carried over, so the replacement is sorted by the original
        // parking time.
        p.sortKey = lf_age(e.parkedAt);
        p.airline = e.airline;
        p.type = e.type;
        p.callsign = e.callsign;
        p.coupledCallsign = e.coupledCallsign;
        p.registration = e.registration;
        p.stays = false;
        // One entry moves from staticEntries to parkingPositions, so the total that
        // lf_trimToMaxPark counts is unchanged.
        parkingPositions.push_back(std::move(p));
        staticsToRemove.emplace_back(e.shownCallsign, static_cast<std::uint32_t>(e.standNumber));
    }
    std::erase_if(staticEntries, [](const StaticEntry& e) { return e.leaving; });
}

}  // namespace

void gf_setAdjustParkedTrafficSource(ParkedTrafficSource source) {
    std::lock_guard lock(lf_sourceMutex);
    lf_source = std::move(source);
}

void gf_adjustParking(bool flush) {
    const auto& settings = gf_settings();
    auto& w = gf_windowState();
    const WeekTime t = lf_logWeekTime();
    // Set before any step that measures an age.
    lf_now = t;
    lf_takeSeenTraffic();
    w.writeValue(&MainWindowState::softSearch, false, bands::counts);
    w.writeValue(&MainWindowState::weekSearch, false, bands::counts);

    staticsToRemove.clear();
    staticEntries.clear();
    liveParkedList.clear();
    parkingPositions.clear();
    lf_flushed.clear();

    // Marks and numbers of the previous adjustment are cleared before any step sets new ones;
    // options are numbered from 1 on each stand.
    for (Stand& s : stands) {
        s.staticTaken = false;
        s.reserved = false;
        s.neighbourTaken = false;
        std::int32_t seq = 0;
        for (StandOption& o : s.options) o.seq = ++seq;
    }
    lf_excludeUserStands();

    // A flush covers learned statics only. They keep their active state until the end, so
    // lf_flushed is what stops lf_checkLearnedStatics from keeping them after all. The stored
    // addresses hold only while staticAircraft is not changed, and are dropped at the end.
    if (flush) {
        for (const SimAircraft& s : staticAircraft) {
            if (!lf_isActiveStatic(s, 1)) continue;
            lf_listForRemoval(s);
            lf_flushed.insert(&s);
        }
    }

    const std::int32_t wanted = lf_computeMaxPark();
    lf_listLiveParked();
    const bool parkedOnly = settings.RT_PARKTRAFFIC_ONLY.value();
    // With 12 live aircraft parked and 10 wanted, the surplus is 2. A wanted number of 0 sets no
    // limit for live aircraft. The list is built anew after the removal, so that only the stands
    // still occupied are marked below.
    if (!parkedOnly && wanted > 0 && static_cast<std::size_t>(wanted) < liveParkedList.size()) {
        const std::size_t surplus = liveParkedList.size() - static_cast<std::size_t>(wanted);
        gf_showInfo(fmt::format("Parking adjustments: {} more live ac than wanted", surplus), true);
        lf_removeLongestParked(surplus);
        liveParkedList.clear();
        lf_listLiveParked();
    }
    for (const LiveParkedEntry& e : liveParkedList) lf_markTaken(e.standNumber);

    // One request per adjustment: each holds the session worker, and every live aircraft with it.
    const bool answered = lf_requestParked();
    if (answered) lf_updateParkedTrafficStatics();
    // When the request fails, even the parked-traffic-only setting continues with the learned
    // positions. When it succeeds, learned statics outside a flush are left as they are.
    if (answered && parkedOnly) {
        gf_showInfo(fmt::format("ParkTraffic changes: {} to be removed, {} to be added", staticsToRemove.size(),
                                parkingPositions.size()),
                    true);
    } else {
        lf_checkLearnedStaticsAgainstParkedTraffic(flush);
        // Counts the live aircraft and the parked-traffic statics that stay; learned statics are
        // decided later and are not in it.
        const auto k = static_cast<std::int32_t>(liveParkedList.size() + staticEntries.size());
        for (const StaticEntry& e : staticEntries) lf_markTaken(static_cast<std::uint32_t>(e.standNumber));
        // Skipped only when candidates and staying aircraft add up exactly to the wanted number:
        // with 20 wanted, 5 candidates and k = 15 there is nothing to look up; with k = 12 there
        // is.
        if (wanted - static_cast<std::int32_t>(parkingPositions.size()) != k) lf_addLearnedPositions(t, wanted, k);
        // Comes after the learned positions are added, so that a learned static can be matched
        // with a candidate for its own stand and stay.
        lf_checkLearnedStatics(t);
        lf_replaceLeaving();
        lf_trimToMaxPark(wanted);
        // Longest parked first; equal ages keep their order.
        std::stable_sort(parkingPositions.begin(), parkingPositions.end(),
                         [](const ParkingPosition& a, const ParkingPosition& b) { return a.sortKey > b.sortKey; });
        gf_showInfo(fmt::format("Parking adjustments: {} to be removed, {} to be added\n", staticsToRemove.size(),
                                parkingPositions.size()),
                    true);
    }
    lf_removeListedStatics();
    lf_flushed.clear();
}

void lf_updateParkedTrafficStatics() {
    lf_addParkedTrafficPositions();
    for (SimAircraft& s : staticAircraft) {
        if (!lf_isActiveStatic(s, 0)) continue;
        // This test comes before the comparison with the candidates, so a static whose aircraft is
        // live again goes even if parked traffic still lists it.
        if (recentLiveHexIds.contains(s.sourceHexId)) {
            // It flies again.
            s.state = LiveState::removingfromsim;
            lf_listForRemoval(s);
            continue;
        }
        const std::string& shown = s.ident.callsign;
        // Either flight or the registration identifies the aircraft. An empty registration is
        // excluded, or two aircraft without one would count as the same.
        const std::size_t c = lf_findCandidate([&](const ParkingPosition& p) {
            return lf_shows(p.callsign, shown) || lf_shows(p.coupledCallsign, shown) ||
                   (!p.registration.empty() && p.registration == s.ident.registration);
        });
        // An aircraft listed at another stand is removed here while its candidate stays in the
        // list, so it is placed again at the new stand.
        if (c >= parkingPositions.size() || parkingPositions[c].standNumber != s.standNumber) {
            s.state = LiveState::removingfromsim;
            lf_listForRemoval(s);
            continue;
        }
        lf_stays(s, c);
    }
    if (lf_logOn())
        gf_log(fmt::format("{} new parking position{} from PT", parkingPositions.size(),
                           lf_plural(parkingPositions.size())));
}

void lf_checkLearnedStaticsAgainstParkedTraffic(bool flush) {
    // A flush has already listed all learned statics for removal, so there is nothing to weigh
    // against parked traffic.
    if (flush) return;
    for (SimAircraft& s : staticAircraft) {
        if (!lf_isActiveStatic(s, 1)) continue;
        const std::string& shown = s.ident.callsign;
        const std::size_t c = lf_findCandidate([&](const ParkingPosition& p) {
            return p.standNumber == s.standNumber || lf_shows(p.callsign, shown);
        });
        if (c >= parkingPositions.size()) continue;
        const ParkingPosition& p = parkingPositions[c];
        // The later parked aircraft wins, and a tie keeps the static: a candidate of age 6 gives
        // way to a static of age 4, a candidate of age 2 replaces it. The same flight with the
        // same airline and type keeps the static regardless. A kept static is not entered in
        // staticEntries yet; lf_checkLearnedStatics still has to confirm it.
        if (p.sortKey >= lf_age(s.parkedAt) ||
            (lf_shows(p.callsign, shown) && p.airline == s.ident.airline && p.type == s.ident.type)) {
            parkingPositions.erase(parkingPositions.begin() + static_cast<std::ptrdiff_t>(c));
        } else {
            s.state = LiveState::removingfromsim;
            lf_listForRemoval(s);
        }
    }
}

void lf_checkLearnedStatics(WeekTime now) {
    lf_now = now;
    // The wider of the two tolerances counts, in half-hours, held below one day so that the window
    // reaches back no further than the previous weekday.
    const std::int32_t fit = std::clamp(std::max(fitReal, fitSoft), 0, 47);
    for (const SimAircraft& s : staticAircraft) {
        if (!lf_isActiveStatic(s, 1) || lf_flushed.contains(&s)) continue;
        const std::string& first = s.ident.coupledCallsign1;
        const std::string& second = s.ident.coupledCallsign2;
        if ((!first.empty() && recentLiveCallsigns.contains(first)) ||
            (!second.empty() && recentLiveCallsigns.contains(second))) {
            // Its flight is live traffic now.
            lf_listForRemoval(s);
            continue;
        }
        if (!lf_checkOneLearned(s, now, fit)) lf_listForRemoval(s);
    }
    // Latest parked first: the smallest age back from now.
    std::stable_sort(staticEntries.begin(), staticEntries.end(),
                     [](const StaticEntry& a, const StaticEntry& b) { return lf_age(a.parkedAt) < lf_age(b.parkedAt); });
    // Covers parked-traffic statics as well, since they are in staticEntries too.
    for (StaticEntry& e : staticEntries) lf_markLeaving(e, now);
}

// The later parked one gets the space, with a tie in favour of the static. If the static goes, the
// candidate remains in the list to take its place.
void lf_keepOrReplaceStatic(const SimAircraft& s, std::size_t candidate) {
    if (parkingPositions[candidate].sortKey >= lf_age(s.parkedAt))
        lf_stays(s, candidate);
    else
        lf_listForRemoval(s);
}

void lf_trimToMaxPark(std::int32_t wanted) {
    // Signed, so a total below the wanted number gives a negative excess and nothing is trimmed.
    // With 3 live, 4 static and 6 candidates against 10 wanted, the excess is 3 and three
    // candidates are dropped.
    std::int64_t e = static_cast<std::int64_t>(liveParkedList.size() + staticEntries.size() + parkingPositions.size()) -
                     wanted;
    while (e > 0) {
        // Positions not yet filled are given up first, then statics from the back of the list,
        // which are the longest parked after the sort in lf_checkLearnedStatics, and live aircraft
        // last.
        if (!parkingPositions.empty()) {
            parkingPositions.pop_back();
        } else if (!staticEntries.empty()) {
            const StaticEntry& last = staticEntries.back();
            staticsToRemove.emplace_back(last.shownCallsign, static_cast<std::uint32_t>(last.standNumber));
            staticEntries.pop_back();
        } else if (!liveParkedList.empty() && wanted > 0) {
            // No maximum (0) leaves the live aircraft alone, as when they park.
            const LiveParkedEntry& last = liveParkedList.back();
            const auto it = std::find_if(liveAircraft.begin(), liveAircraft.end(), [&](const LiveAircraft& a) {
                return a.state == LiveState::active && a.phase == FlightPhase::parked &&
                       a.standNumber == last.standNumber && a.ident.callsign == last.callsign;
            });
            // The entry is dropped and counted even when no matching parked aircraft is found any
            // more.
            if (it != liveAircraft.end()) it->removeAircraftFromSim();
            liveParkedList.pop_back();
        } else {
            // Needed to end the loop: with 0 wanted the excess can stay positive while only live
            // aircraft are left.
            break;
        }
        --e;
    }
}

// Carries out the removals collected by all steps. The set ensures that each aircraft is removed
// once even if it was listed twice, and that two aircraft with the same callsign and stand are
// each found by an entry of their own.
void lf_removeListedStatics() {
    std::unordered_set<const SimAircraft*> removed;
    for (const StaticRemoval& r : staticsToRemove) {
        const auto it = std::find_if(staticAircraft.begin(), staticAircraft.end(), [&](const SimAircraft& s) {
            return s.standNumber == r.second && s.ident.callsign == r.first &&
                   (s.state == LiveState::active || s.state == LiveState::removingfromsim) && !removed.contains(&s);
        });
        // An entry whose aircraft is no longer there, or was already handled, is skipped.
        if (it == staticAircraft.end()) continue;
        removed.insert(&*it);
        it->removeAircraftFromSim();
    }
    staticsToRemove.clear();
}

}  // namespace qdx
