/*
 * Turns what was learned about the stands into candidates for one week time and one fit.
 * lf_searchStands filters each stand's options by mode, day, slot and wing span, lets
 * lf_pickCandidateOption order what is left, and drops the front one when lf_optionInUse finds its
 * aircraft elsewhere. An accepted stand is marked at once, so stands visited later in the same
 * pass already take it into account. The code takes no lock on the shared stands, staticAircraft,
 * parkingPositions and liveParkedList, so it must stay on the session worker.
 */
#include "engine/static_search.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "core/geodesy.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/random.h"
#include "refdata/dbase.h"

namespace qdx {

std::unordered_set<std::string> recentLiveCallsigns;
std::unordered_set<std::uint32_t> recentLiveHexIds;

namespace {

constexpr std::int32_t halfHoursPerWeek = 7 * 48;

// Bit n of hours is half-hour n of the day. The range is checked before the shift because a
// negative shift count is undefined; the exception is caught in lf_searchStands, where it ends
// that search.
bool lf_holdsSlot(HourSet hours, std::int32_t slot) {
    if (slot < 0 || slot > 47) throw std::out_of_range(fmt::format("bitset::test: slot {} out of range", slot));
    return (hours >> slot) & 1u;
}

// Both texts are compared only when the first is not empty.
bool lf_same(const std::string& a, const std::string& b) { return !a.empty() && a == b; }

// True when shown is callsign plus exactly one trailing '*': "AB12*" matches "AB12", but "AB12"
// and "AB123*" do not. The size test comes before back(), which must not be called on an empty
// text.
bool lf_starred(const std::string& shown, const std::string& callsign) {
    return !callsign.empty() && shown.size() == callsign.size() + 1 && shown.back() == '*' &&
           shown.compare(0, callsign.size(), callsign) == 0;
}

// The set may hold a callsign with an underscore appended, so both forms are looked up. Without
// the test for empty, an option with no callsign would be looked up as "_".
bool lf_recentLive(const std::string& callsign) {
    if (callsign.empty()) return false;
    return recentLiveCallsigns.contains(callsign) || recentLiveCallsigns.contains(callsign + "_");
}

// The first active static of each stand number, looked up once per search.
std::vector<const SimAircraft*> lf_firstActiveStatics() {
    // Indexed by stand number, with one extra element so that number stands.size() still fits;
    // statics with a larger number are left out. The pointers lead into staticAircraft and hold
    // only while that container is not changed.
    std::vector<const SimAircraft*> first(stands.size() + 1, nullptr);
    for (const SimAircraft& s : staticAircraft)
        if (s.state == LiveState::active && s.standNumber < first.size() && first[s.standNumber] == nullptr)
            first[s.standNumber] = &s;
    return first;
}

// How much room the neighbours' first active statics leave beside the stand: the smallest
// distance to one of them less its half wing span; an option's type touches when its half
// span exceeds it. Infinite without such a static.
double lf_neighbourRoom(const Stand& stand, const std::vector<const SimAircraft*>& first) {
    double room = std::numeric_limits<double>::infinity();
    for (const std::uint32_t n : stand.neighbours) {
        const SimAircraft* other = n < first.size() ? first[n] : nullptr;
        if (other == nullptr) continue;
        room = std::min(room, gf_distanceNm(other->position, stand.position) - gf_halfWingspanNm(other->ident.type));
    }
    return room;
}

// An aircraft without a coupled callsign stays. Otherwise it stays if it was also seen in the
// half-hour after now, not after the week time the fit looked back to. Within the day that is the
// option's own next bit; from slot 47 it takes an option of the next day with the same airline and
// type and bit 0 set.
bool lf_stays(WeekTime now, const Stand& stand, const StandOption& o) {
    if (o.coupledCallsign.empty()) return true;
    const WeekTime next = gf_nextHalfHour(now);
    if (next.weekday == now.weekday) return lf_holdsSlot(o.hours, next.slot);
    return std::any_of(stand.options.begin(), stand.options.end(), [&](const StandOption& p) {
        return p.seq > 0 && p.day == next.weekday && p.airline == o.airline && p.type == o.type && (p.hours & 1u);
    });
}

// The neighbours get only neighbourTaken: their options are then refused by the filter in
// lf_searchStands, while staticTaken skips the stand itself outright.
void lf_markTaken(Stand& stand) {
    stand.staticTaken = true;
    for (const std::uint32_t n : stand.neighbours)
        if (Stand* s = gf_findStand(n)) s->neighbourTaken = true;
}

}  // namespace

WeekTime gf_weekTimeBack(WeekTime t, std::int32_t halfHours) noexcept {
    // The remainder keeps the sign of the dividend, hence the correction on the next line. Day 1,
    // slot 2, going back 5 gives -3, wrapped to 333, which is day 7, slot 45.
    const std::int32_t index = ((t.weekday - 1) * 48 + t.slot - halfHours) % halfHoursPerWeek;
    const std::int32_t wrapped = index < 0 ? index + halfHoursPerWeek : index;
    return {wrapped / 48 + 1, wrapped % 48};
}

WeekTime gf_nextHalfHour(WeekTime t) noexcept {
    if (t.slot < 47) return {t.weekday, t.slot + 1};
    return {t.weekday >= 7 ? 1 : t.weekday + 1, 0};
}

void lf_searchStands(WeekTime now, std::int32_t realMode, std::int32_t dayMode, std::int32_t fit,
                     std::vector<ParkingPosition>& out) {
    // A fit beyond the slot looks into the day before.
    WeekTime target{now.weekday, now.slot - fit};
    // One wrap is enough for a fit of 0 to 47. Day 1, slot 3 with fit 5 gives -2, so the target
    // becomes day 7, slot 46.
    if (target.slot < 0) {
        target.slot += 48;
        target.weekday = now.weekday <= 1 ? 7 : now.weekday - 1;
    }
    // An exception ends the whole pass, but candidates already appended and stands already marked
    // stay as they are.
    try {
        const bool helicopters = gf_settings().HELICOPTERS.value();
        const std::vector<const SimAircraft*> firstActive = lf_firstActiveStatics();
        std::vector<std::int32_t> candidates;
        candidates.reserve(256);
        for (Stand& stand : stands) {
            if (stand.reserved || stand.staticTaken) continue;
            candidates.clear();
            std::optional<double> room;  // worked out once, for the first option that gets that far
            for (const StandOption& o : stand.options) {
                // Number 0 means the option was dropped by an earlier search, see below.
                if (o.seq == 0) continue;
                if (realMode == 1 ? o.real == 0 : o.real != 0) continue;
                if (dayMode == 1 && o.day != target.weekday) continue;
                if (!lf_holdsSlot(o.hours, target.slot)) continue;
                if ((stand.heli && !helicopters) || stand.neighbourTaken) continue;
                if (!room) room = lf_neighbourRoom(stand, firstActive);
                // An exact fit passes: a neighbour 0.05 NM away with a half span of 0.01 leaves
                // 0.04, and a type with half span 0.04 is still accepted.
                if (*room < gf_halfWingspanNm(o.type)) continue;
                candidates.push_back(o.seq);
            }
            if (candidates.empty()) continue;
            if (candidates.size() > 1) lf_pickCandidateOption(candidates, stand);
            const auto chosen = std::find_if(stand.options.begin(), stand.options.end(), [&](const StandOption& o) {
                return o.seq > 0 && o.seq == candidates.front();
            });
            if (chosen == stand.options.end()) continue;
            // Only the front candidate is tested. When it is in use the stand gets nothing in this
            // pass, even if other options were on the list; they get their chance in a later
            // search.
            if (lf_optionInUse(*chosen)) {
                // Dropped until the options are numbered again; the stand stays free for the next fits.
                chosen->seq = 0;
                continue;
            }
            ParkingPosition p;
            p.hexId = 0;
            p.source = 1;
            p.standNumber = stand.number;
            // The fit doubles as the sort key, so a smaller key means the aircraft was seen closer
            // to the present time of the week.
            p.sortKey = fit;
            p.airline = chosen->airline;
            p.type = chosen->type;
            p.callsign = chosen->callsign;
            p.coupledCallsign = chosen->coupledCallsign;
            p.registration = chosen->registration;
            p.stays = lf_stays(now, stand, *chosen);
            out.push_back(std::move(p));
            lf_markTaken(stand);
        }
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: day: {}, offset {}: {}", "lf_searchStands",
                                fmt::format("[{},{}]", target.weekday, target.slot), fit, e.what()));
    }
}

void lf_pickCandidateOption(std::vector<std::int32_t>& candidates, const Stand& stand) {
    for (const SimAircraft& st : staticAircraft) {
        if (st.source == 0 || st.standNumber != stand.number) continue;
        for (const StandOption& o : stand.options) {
            const bool shows = lf_starred(st.ident.callsign, o.callsign) || lf_starred(st.ident.callsign, o.coupledCallsign);
            if (shows && o.airline == st.ident.airline && o.type == st.ident.type) {
                // Goes in front of the list, so the same aircraft keeps its stand across
                // recalculations. If the number was already listed it now occurs twice, which does
                // no harm because the caller reads only the front.
                candidates.insert(candidates.begin(), o.seq);
                return;
            }
        }
    }
    // With three candidates each has a one in three chance of coming first.
    std::shuffle(candidates.begin(), candidates.end(), gf_threadRandomEngine());
}

// Candidates are looked up in parkingPositions, not in the output list of the running search, so a
// new one counts here only once it is in parkingPositions.
bool lf_optionInUse(const StandOption& o) {
    const auto names = [&o](const std::string& callsign) {
        return lf_same(o.callsign, callsign) || lf_same(o.coupledCallsign, callsign);
    };
    // 1. The registration of a candidate.
    if (std::any_of(parkingPositions.begin(), parkingPositions.end(),
                    [&](const ParkingPosition& p) { return lf_same(o.registration, p.registration); }))
        return true;
    // 2. Live traffic seen lately.
    if (lf_recentLive(o.callsign) || lf_recentLive(o.coupledCallsign)) return true;
    // 3. A static aircraft made from that callsign or with that registration.
    if (std::any_of(staticAircraft.begin(), staticAircraft.end(), [&](const SimAircraft& s) {
            // Neither state nor source is tested, so a static that is no longer active still
            // blocks its option, unlike in step 6.
            return names(s.ident.coupledCallsign1) || lf_same(o.registration, s.ident.registration);
        }))
        return true;
    // 4. A candidate with that callsign or registration.
    if (std::any_of(parkingPositions.begin(), parkingPositions.end(), [&](const ParkingPosition& p) {
            return names(p.callsign) || lf_same(o.registration, p.registration);
        }))
        return true;
    // 5. A live parked aircraft.
    if (std::any_of(liveParkedList.begin(), liveParkedList.end(),
                    [&](const LiveParkedEntry& e) { return names(e.callsign); }))
        return true;
    // 6. An active static from parked traffic showing that callsign or registration.
    return std::any_of(staticAircraft.begin(), staticAircraft.end(), [&](const SimAircraft& s) {
        if (s.state != LiveState::active || s.source != 0) return false;
        return lf_starred(s.ident.callsign, o.callsign) || lf_starred(s.ident.callsign, o.coupledCallsign) ||
               lf_same(o.registration, s.ident.registration);
    });
}

}  // namespace qdx
