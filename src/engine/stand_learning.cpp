/*
 * Records at which weekday and half-hour an aircraft stands at a stand, as bits in that stand's
 * options. Both lt_addStandOption overloads follow the same path: find the stand, let a base-file
 * option block the call, then look for a learned option of today and for the aircraft's entry in
 * learnedReal or learnedSoft. From these they add an option, set one bit, or fill the run of
 * half-hours since the entry's last sighting through lf_fillSinceLastSeen. The entry holds the
 * last sighting and the seq of its option, so it must be read before it is erased. Options are
 * passed on by seq rather than by pointer, because adding one can move the vector's elements.
 */
#include "engine/stand_learning.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "core/log.h"
#include "core/window_state.h"
#include "engine/engine_state.h"
#include "refdata/registration.h"

namespace qdx {

std::int32_t learnedUpdates = 0;

namespace {

// A slot is a half-hour of the day, so 13:30 is slot 27 and bit 27. The range check comes before
// the shift, since shifting by a negative or too large count is undefined. Callers must either
// check the slot themselves or catch the out_of_range.
HourSet lf_slotBit(std::int32_t slot) {
    if (slot < 0 || slot > 47) throw std::out_of_range(fmt::format("half-hour slot {} outside 0..47", slot));
    return HourSet{1} << slot;
}

bool lf_hasSlot(const StandOption& o, std::int32_t slot) { return (o.hours & lf_slotBit(slot)) != 0; }

// Seq 0 stands for no option and is refused before the search. The pointer leads into
// stand.options and is good only until an option is added there.
StandOption* lf_optionBySeq(Stand& stand, std::int32_t seq) {
    if (seq == 0) return nullptr;
    auto it = std::find_if(stand.options.begin(), stand.options.end(), [seq](const StandOption& o) { return o.seq == seq; });
    return it == stand.options.end() ? nullptr : &*it;
}

// Removes a single trailing underscore, so that "ABC1_" and "ABC1" are learned as the same
// callsign.
std::string lf_stripGhost(std::string_view callsign) {
    if (!callsign.empty() && callsign.back() == '_') callsign.remove_suffix(1);
    return std::string(callsign);
}

// Step 3 of both overloads: a base-file option of this aircraft today without now's slot
// says it does not stand here now.
bool lf_blockedByBaseFile(const Stand& stand, const std::string& key, WeekTime t, std::uint32_t real) {
    for (const StandOption& o : stand.options) {
        if (o.seq == 0 || o.day != t.weekday || o.registration != key || o.real != real || o.fromBaseFile != 1) continue;
        if (!lf_hasSlot(o, t.slot)) return true;
    }
    return false;
}

// Only learned options qualify, so the hours of a base-file option are not extended through this
// lookup. The real value must match too, which keeps real and soft sightings in separate options.
StandOption* lf_todaysOption(Stand& stand, const std::string& key, WeekTime t, std::uint32_t real) {
    auto it = std::find_if(stand.options.begin(), stand.options.end(), [&](const StandOption& o) {
        return o.seq != 0 && o.day == t.weekday && o.registration == key && o.real == real && o.fromBaseFile == 0;
    });
    return it == stand.options.end() ? nullptr : &*it;
}

// An entry of the previous weekday within the stay window: the fill across midnight applies
// even before today has an option of its own.
bool lf_fromYesterday(const LearnedStandUse& e, WeekTime t, const AircraftData& a) {
    if (e.lastSeen.weekday == t.weekday) return false;
    // An elapsed time below the stay window, at most 12 half-hours, together with a different
    // weekday means that midnight lies between the two sightings.
    const std::int32_t n = gf_elapsedHalfHours(e.lastSeen, t);
    return n >= 1 && n < gf_stayWindow(a);
}

}  // namespace

void gf_showLearnedUpdates() {
    gf_windowState().writeValue(&MainWindowState::standUpdates, learnedUpdates, bands::counts);
}

void gf_countLearnedUpdate() {
    ++learnedUpdates;
    gf_showLearnedUpdates();
}

// Only the shown figure changes. learnedUpdates keeps its value, and the next
// gf_showLearnedUpdates writes that value again.
void lf_resetShownUpdates() { gf_windowState().writeValue(&MainWindowState::standUpdates, 0, bands::counts); }

// The callers compare with "less than", so the limit itself is already too far back: a cargo
// aircraft last seen 11 half-hours ago is filled, one seen 12 ago is not. Cargo is tested first,
// so a Heavy freighter gets 12.
std::int32_t gf_stayWindow(const AircraftData& aircraft) {
    if (aircraft.cargo) return 12;
    if (aircraft.category == AircraftCategory::Heavy) return 8;
    return 6;
}

std::string gf_learningKey(const AircraftData& aircraft) {
    return aircraft.ident.registration.empty() ? aircraft.ident.callsign : aircraft.ident.registration;
}

AddedOption addOption(Stand& stand, const AircraftData& aircraft, std::uint32_t real, WeekTime now,
                      std::string_view callsign, const std::string& key) {
    if (key.empty()) return {};
    const std::string cs = lf_stripGhost(callsign);
    const HourSet hours = lf_slotBit(now.slot);
    // The seq is one more than the number of options, so the first option gets 1 and 0 stays free
    // to mean none.
    const auto seq = static_cast<std::int32_t>(stand.options.size() + 1);
    std::string airline = aircraft.ident.airline;
    std::string type = aircraft.ident.type;
    // A known registration replaces the airline and type of the sighting; the operator in opr goes
    // before airl.
    if (const auto record = gf_lookupRegistration(key)) {
        airline = record->opr.empty() ? record->airl : record->opr;
        type = record->type;
    }
    // The realness takes part: a soft option of the half-hour must not swallow a real sighting.
    const bool duplicate = std::any_of(stand.options.begin(), stand.options.end(), [&](const StandOption& o) {
        // The hours are compared as a whole set. An option that already covers this slot and
        // others is therefore no duplicate here; the callers look for it with lf_todaysOption
        // first.
        return o.registration == key && o.day == now.weekday && o.hours == hours && o.callsign == cs && o.real == real;
    });
    if (duplicate) return {};
    StandOption o;
    o.airline = std::move(airline);
    o.type = std::move(type);
    o.registration = key;
    o.callsign = cs;
    o.hours = hours;
    o.seq = seq;
    o.day = now.weekday;
    o.fromBaseFile = 0;
    o.real = real;
    stand.options.push_back(std::move(o));
    return {true, seq};
}

// The first callsign fills the empty field and a different one becomes the coupled callsign. A
// third one replaces the coupled callsign, while the first stays.
void addOptionCallsign(Stand& stand, std::int32_t seq, std::string_view callsign) {
    const std::string cs = lf_stripGhost(callsign);
    if (cs.empty()) return;
    StandOption* o = lf_optionBySeq(stand, seq);
    if (!o) return;
    if (o->callsign.empty())
        o->callsign = cs;
    else if (cs != o->callsign && cs != o->coupledCallsign)
        o->coupledCallsign = cs;
}

bool updateOptions(Stand& stand, const std::vector<std::int32_t>& slots, std::int32_t seq) {
    try {
        StandOption* o = lf_optionBySeq(stand, seq);
        if (!o) return false;
        // The bits are set one by one, so a slot out of range ends the call with false but leaves
        // the bits set before it.
        for (auto it = slots.rbegin(); it != slots.rend(); ++it) o->hours |= lf_slotBit(*it);
        return true;
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{} exception:{}", "updateOptions", e.what()));
        return false;
    }
}

bool updateOptionsWrapped(Stand& stand, const std::vector<std::int32_t>& slots, std::int32_t yesterdaySeq,
                          std::int32_t todaySeq) {
    try {
        std::vector<std::int32_t> run = slots;
        StandOption* yesterday = lf_optionBySeq(stand, yesterdaySeq);
        if (!yesterday) return false;
        // The run has the newest slot in front and the oldest at the back. With {1, 0, 47, 46},
        // slots 46 and 47 go to yesterday, the loop stops after 47, and {1, 0} is left for today.
        // A run whose oldest slot is 0 has no part in yesterday and skips the loop.
        if (!run.empty() && run.back() != 0) {
            while (!run.empty()) {
                const std::int32_t slot = run.back();
                run.pop_back();
                yesterday->hours |= lf_slotBit(slot);
                if (slot == 47) break;
            }
        }
        StandOption* today = lf_optionBySeq(stand, todaySeq);
        if (!today) return false;
        // The front slot, now's own half-hour, was set when today's option was made.
        while (run.size() > 1) {
            today->hours |= lf_slotBit(run.back());
            run.pop_back();
        }
        return true;
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{} exception:{}", "updateOptionsWrapped", e.what()));
        return false;
    }
}

void fillAcrossMidnight(Stand& stand, WeekTime now, std::string_view callsign, std::int32_t n, std::int32_t oldSeq,
                        std::int32_t newSeq) {
    std::vector<std::int32_t> run;
    gf_appendHalfHoursBack(run, n, now);
    updateOptionsWrapped(stand, run, oldSeq, newSeq);
    addOptionCallsign(stand, oldSeq, callsign);
    addOptionCallsign(stand, newSeq, callsign);
}

// Returns true with the entry moved to now, or true at once when it was already there. On false
// the entry is unchanged, and the caller decides whether a fresh option is added. Within one day
// the given seq is filled; across midnight it is ignored and the entry's own seq is used.
bool lf_fillSinceLastSeen(WeekTime now, Stand& stand, std::int32_t seq, LearnedStandUse& entry,
                          const AircraftData& aircraft, const std::string& key, std::uint32_t real) {
    if (entry.lastSeen == now) return true;
    const std::int32_t n = gf_elapsedHalfHours(entry.lastSeen, now);
    if (n < 1 || n >= gf_stayWindow(aircraft)) return false;
    if (entry.lastSeen.weekday == now.weekday) {
        std::vector<std::int32_t> run;
        gf_appendHalfHoursBack(run, n, now);
        updateOptions(stand, run, seq);
        addOptionCallsign(stand, seq, aircraft.ident.callsign);
    } else {
        const AddedOption today = addOption(stand, aircraft, real, now, aircraft.ident.callsign, key);
        if (!today.added) return false;
        // Yesterday's option is the one the entry was recorded with, not today's.
        fillAcrossMidnight(stand, now, aircraft.ident.callsign, n, entry.seq, today.seq);
        // From here on the entry belongs to today's option, so that the next sighting continues
        // there.
        entry.seq = today.seq;
    }
    entry.lastSeen = now;
    return true;
}

bool lt_addStandOption(std::uint32_t standNumber, const AircraftData& a, WeekTime t, bool final) {
    try {
        if (a.ident.registration.empty() && a.ident.callsign.empty()) return false;
        const std::string k = gf_learningKey(a);
        Stand* stand = gf_findStand(standNumber);
        if (!stand) return false;
        if (lf_blockedByBaseFile(*stand, k, t, 1)) return false;
        StandOption* o = lf_todaysOption(*stand, k, t, 1);
        auto entry = stand->learnedReal.find(a.hexId);
        // Without an option for today, only a final sighting goes on to fill across midnight here;
        // any other one starts a new option below.
        const bool acrossMidnight = !o && final && entry != stand->learnedReal.end() && lf_fromYesterday(entry->second, t, a);
        if (!o && !acrossMidnight) {
            const AddedOption added = addOption(*stand, a, 1, t, a.ident.callsign, k);
            if (added.added) stand->learnedReal.try_emplace(a.hexId, LearnedStandUse{t, added.seq});
        } else if (o && lf_hasSlot(*o, t.slot)) {
            // Already recorded in this half-hour.
        } else if (o && !final) {
            // The entry's lastSeen is left alone, so a later final sighting still measures from
            // the older one and fills the gap between them.
            o->hours |= lf_slotBit(t.slot);
        } else if (entry != stand->learnedReal.end()) {
            if (!(entry->second.lastSeen == t)) {
                // The seq is copied out now, because lf_fillSinceLastSeen may add an option and
                // leave o dangling.
                const std::int32_t seq = o ? o->seq : entry->second.seq;
                if (!lf_fillSinceLastSeen(t, *stand, seq, entry->second, a, k, 1))
                    addOption(*stand, a, 1, t, a.ident.callsign, k);
            }
            stand->learnedReal.erase(entry);
        } else {
            addOption(*stand, a, 1, t, a.ident.callsign, k);
        }
        // Reached also when the half-hour was already recorded, so the count tells of completed
        // calls and not of new options.
        gf_countLearnedUpdate();
        return true;
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: hh_now: {}, {}", "lt_addStandOption", t.slot, e.what()));
        return false;
    }
}

bool lt_addStandOption(std::uint32_t standNumber, const AircraftData& a, bool continuing, WeekTime t, bool final) {
    try {
        if (a.ident.registration.empty() && a.ident.callsign.empty()) return false;
        const std::string k = gf_learningKey(a);
        Stand* stand = gf_findStand(standNumber);
        if (!stand) return false;
        if (lf_blockedByBaseFile(*stand, k, t, 0)) return false;
        StandOption* o = lf_todaysOption(*stand, k, t, 0);
        auto entry = stand->learnedSoft.find(a.hexId);
        // Unlike for real sightings, a continuing one is enough to fill across midnight, because
        // the soft entry is carried forward from sighting to sighting.
        const bool acrossMidnight = !o && (continuing || final) && entry != stand->learnedSoft.end() &&
                                    lf_fromYesterday(entry->second, t, a);
        if (!o && !acrossMidnight) {
            const AddedOption added = addOption(*stand, a, 0, t, a.ident.callsign, k);
            if (added.added) stand->learnedSoft.try_emplace(a.hexId, LearnedStandUse{t, added.seq});
        } else if (o && lf_hasSlot(*o, t.slot)) {
            // Already recorded in this half-hour.
        } else if (o && !continuing && !final) {
            o->hours |= lf_slotBit(t.slot);
        } else if (entry != stand->learnedSoft.end()) {
            const std::int32_t seq = o ? o->seq : entry->second.seq;
            // A successful fill has moved lastSeen to now, and the entry stays for the next
            // sighting unless this one is final. When the gap is too long and the sighting is not
            // final, nothing is changed.
            if (entry->second.lastSeen == t || lf_fillSinceLastSeen(t, *stand, seq, entry->second, a, k, 0)) {
                if (final) stand->learnedSoft.erase(entry);
            } else if (final) {
                addOption(*stand, a, 0, t, a.ident.callsign, k);
                stand->learnedSoft.erase(entry);
            }
        } else {
            const AddedOption added = addOption(*stand, a, 0, t, a.ident.callsign, k);
            // After a final sighting no entry is kept, as there is no later one to fill up to.
            if (added.added && !final) stand->learnedSoft.try_emplace(a.hexId, LearnedStandUse{t, added.seq});
        }
        gf_countLearnedUpdate();
        return true;
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: hh_now: {}, {}", "lt_addStandOption", t.slot, e.what()));
        return false;
    }
}

bool optionMatchesCallsignOrType(const StandOption& o, const std::string& callsign, const AircraftData& a) {
    return o.seq != 0 && o.real == 1 &&
           (o.callsign == callsign || o.coupledCallsign == callsign ||
            (o.airline == a.ident.airline && o.type == a.ident.type));
}

bool optionSeenAround(const StandOption& o, WeekTime t, const std::string& registration) {
    if (o.seq == 0 || o.day != t.weekday || o.real != 1 || o.registration != registration) return false;
    if (t.slot < 0 || t.slot > 47) return false;
    // The modulo keeps both neighbours within 0..47: slot 0 gives 47 and 1, slot 47 gives 46 and
    // 0. The range check above is needed since lf_slotBit would throw and nothing here catches it.
    const HourSet around = lf_slotBit(t.slot) | lf_slotBit((t.slot + 47) % 48) | lf_slotBit((t.slot + 1) % 48);
    return (o.hours & around) != 0;
}

}  // namespace qdx
