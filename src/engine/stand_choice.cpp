/*
 * Finds stands for aircraft and clears them for use. The worker's list `stands` is copied into an
 * immutable snapshot with a rising generation, and the name lookup reads that copy and a one-entry
 * cache. lf_standForPosition picks by distance, lf_chooseFreeStand by kind, size and options, with
 * chance deciding ties. spawnStand builds on the first: it asks standKeeperYields about the live
 * aircraft already there, tests the neighbours and then has the statics make way. Returned Stand
 * pointers point into `stands` and hold only until that list changes.
 */
#include "engine/stand_choice.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "core/parameters.h"
#include "core/random.h"
#include "engine/engine_queues.h"
#include "engine/engine_state.h"
#include "engine/park_airport.h"
#include "engine/sim_event_handling.h"
#include "engine/stand_conflicts.h"
#include "engine/stand_learning.h"
#include "refdata/dbase.h"
#include "simlink/sim_link.h"
#include "simlink/user_aircraft.h"

namespace qdx {
namespace {

// --- Publication ---------------------------------------------------------------------------

// The current snapshot. Its mutex is held only to copy or swap the pointer (a leaf lock), so
// neither the publisher nor a reader ever waits for a search or a list copy.
std::mutex lf_snapshotMutex;
std::shared_ptr<const StandSnapshot> lf_snapshot = std::make_shared<const StandSnapshot>();  // under lf_snapshotMutex

std::shared_ptr<const StandSnapshot> lf_currentSnapshot() {
    std::lock_guard lock(lf_snapshotMutex);
    return lf_snapshot;
}
// Starts at 1 because the initial empty snapshot has generation 0, so the first published list
// already differs from it.
std::uint64_t lf_nextGeneration = 1;  // session worker only

// The last answer, for the generation it was computed from: a replaced list never answers
// from the old one.
struct NearestCache {
    bool valid = false;
    std::uint64_t generation = 0;
    LatLon position;
    std::string name;
};
std::mutex lf_nearestCacheMutex;
NearestCache lf_nearestCache;  // under lf_nearestCacheMutex

bool lf_samePlace(const LatLon& a, const LatLon& b) {
    return std::fabs(a.lat - b.lat) <= 1e-8 && std::fabs(a.lon - b.lon) <= 1e-8;
}

// --- The free-stand search -----------------------------------------------------------------

struct StandCandidate {
    // Points at the id inside an element of `stands`, so a candidate must not outlive a change of
    // that list.
    const std::string* id;
    std::int32_t score;
    bool match;
};

bool lf_matchesAircraft(const Stand& s, const AircraftData& a) {
    if (a.ident.callsign.empty()) return false;
    return std::any_of(s.options.begin(), s.options.end(), [&](const StandOption& o) {
        return optionMatchesCallsignOrType(o, a.ident.callsign, a);
    });
}

// Its regular is due there now: the stand is left for it.
bool lf_regularDueNow(const Stand& s, WeekTime now) {
    return std::any_of(s.options.begin(), s.options.end(), [&](const StandOption& o) {
        // Bit n of hours stands for half-hour n of the day: slot 19 tests bit 19, which is 09:30.
        // The range check comes first because a shift by a negative slot would be undefined.
        return o.seq != 0 && o.day == now.weekday && now.slot >= 0 && now.slot < 48 &&
               ((o.hours >> static_cast<unsigned>(now.slot)) & 1U) != 0;
    });
}

class CandidateSearch {
public:
    CandidateSearch(WeekTime now, const AircraftData& a, std::vector<StandCandidate>& out)
        : now_(now), a_(a), out_(out) {}

    // Takes stands that are at most 1.8 m smaller than the aircraft and scores the spare room in
    // steps of 14 m or 21 m. A 17 m aircraft scores 0 on a 22 m stand (5/14 rounds to 0) and 2 on
    // a 40 m stand (23/14 rounds to 2). The result tells whether this pass added a candidate,
    // which lets the caller chain passes with ||.
    template <class Filter>
    bool fitPass(Filter filter) {
        best_ = 100;
        const std::size_t before = out_.size();
        for (const Stand& s : stands) {
            if (!filter(s) || a_.radius - s.radius > standFitSlackNm) continue;
            const double step = a_.radius <= smallFitRadiusNm ? smallFitStepNm : largeFitStepNm;
            add(s, static_cast<std::int32_t>(std::lround((s.radius - a_.radius) / step)));
        }
        return out_.size() > before;
    }

    // The fallback without the size limit: a stand that fitPass skipped as too small can be taken
    // here.
    template <class Filter>
    bool anySizePass(Filter filter) {
        best_ = 100;
        const std::size_t before = out_.size();
        for (const Stand& s : stands) {
            if (!filter(s)) continue;
            add(s, static_cast<std::int32_t>(std::lround(std::fabs(a_.radius - s.radius))));
        }
        return out_.size() > before;
    }

private:
    void add(const Stand& s, std::int32_t k) {
        // best_ falls as the list is walked: equal scores are kept and worse ones dropped, but a
        // worse one pushed earlier stays in out_ until the caller sorts. A stand left for its
        // regular must not lower best_, or it would shut out others without being a candidate
        // itself.
        if (k > best_ || lf_regularDueNow(s, now_)) return;
        best_ = k;
        out_.push_back({&s.id, k, lf_matchesAircraft(s, a_)});
    }

    WeekTime now_;
    const AircraftData& a_;
    std::vector<StandCandidate>& out_;
    std::int32_t best_ = 100;
};

// Each || chain stops at the first pass that adds something, so the order of the passes is the
// order of preference. For rotorcraft a ramp that fits comes before a helipad of the wrong size.
void lf_collectCandidates(WeekTime now, const AircraftData& a, std::vector<StandCandidate>& out) {
    CandidateSearch search(now, a, out);
    if (a.category == AircraftCategory::Rotorcraft) {
        const auto heli = [](const Stand& s) { return s.heli; };
        const auto ramp = [](const Stand& s) { return s.ramp; };
        search.fitPass(heli) || search.fitPass(ramp) || search.anySizePass(heli) || search.anySizePass(ramp);
        return;
    }
    if (a.cargo) {
        const auto cargo = [](const Stand& s) { return s.cargo && !s.heli; };
        const auto notHeli = [](const Stand& s) { return !s.heli; };
        // Here the kind outranks the size: a cargo stand of any size is tried before a fitting
        // stand of another kind.
        search.fitPass(cargo) || search.anySizePass(cargo) || search.fitPass(notHeli) || search.anySizePass(notHeli);
        return;
    }
    if (a.category == AircraftCategory::Light || a.category == AircraftCategory::Buzjets || a.ident.airline == "PVT") {
        const auto ramp = [](const Stand& s) { return s.ramp && !s.cargo && !s.heli; };
        // There is no fallback to gates; without a suitable ramp the candidate list stays empty.
        search.fitPass(ramp) || search.anySizePass(ramp);
        return;
    }
    // Airliners prefer gates; in the United States always, elsewhere nine times in ten.
    bool gates = !currentParkAirport.code.empty() && currentParkAirport.code.front() == 'K';
    if (!gates) gates = gf_threadRandomEngine()() % 100 > 9;
    // Both sizes of the preferred kind are tried before the other kind, so a gate that is too
    // small still wins over a ramp that fits. With g true, `s.ramp != g` selects the stands that
    // are not ramps.
    for (const bool g : {gates, !gates}) {
        const auto kind = [g](const Stand& s) { return !s.cargo && !s.heli && s.ramp != g; };
        if (search.fitPass(kind) || search.anySizePass(kind)) return;
    }
}

// Weekdays run from 1 to 7 and slots from 0 to 47, so {7, 47} is followed by {1, 0}.
WeekTime lf_nextHalfHour(WeekTime t) {
    if (t.slot < 47) return {t.weekday, t.slot + 1};
    return {t.weekday >= 7 ? 1 : t.weekday + 1, 0};
}

}  // namespace

// --- Publication ---------------------------------------------------------------------------

void gf_publishStands() {
    auto next = std::make_shared<StandSnapshot>();
    next->generation = lf_nextGeneration++;
    next->stands.reserve(stands.size());
    for (const Stand& s : stands) next->stands.push_back({s.number, s.id, s.position});
    std::shared_ptr<const StandSnapshot> published(std::move(next));
    {
        std::lock_guard lock(lf_snapshotMutex);
        lf_snapshot.swap(published);
    }
    // The old snapshot is released here, outside the lock (the last reader may hold it longer).
}

std::shared_ptr<const StandSnapshot> gf_standSnapshot() { return lf_currentSnapshot(); }

std::string gf_nearestStandName(const LatLon& position) {
    const std::shared_ptr<const StandSnapshot> snap = lf_currentSnapshot();
    // Tested before the cache, so a name found on the ground is not handed out once the user is
    // airborne.
    if (snap->stands.empty() || !userOnGround.load()) return {};
    std::lock_guard lock(lf_nearestCacheMutex);
    NearestCache& c = lf_nearestCache;
    // The generation is compared as well as the place, since a new list may name another stand at
    // the same spot. The lock is held through the search below, so a second caller waits and can
    // then use the fresh answer.
    if (c.valid && c.generation == snap->generation && lf_samePlace(c.position, position)) return c.name;
    double best = 900.0;
    const PublishedStand* nearest = nullptr;
    for (const PublishedStand& s : snap->stands) {
        const double d = gf_distanceNm(position, s.position);
        if (d <= standNameReachNm && d < best) {
            best = d;
            nearest = &s;
        }
    }
    // An empty result is cached too, which spares the search when the user stands still away from
    // any stand.
    c.valid = true;
    c.generation = snap->generation;
    c.position = position;
    c.name = nearest != nullptr ? nearest->id : std::string{};
    return c.name;
}

// --- Searches ------------------------------------------------------------------------------

Stand* lf_findStandByName(const std::string& id) {
    // A stand without a name is never meant by one (bad input can hold such stands).
    if (id.empty()) return nullptr;
    const auto it = std::find_if(stands.begin(), stands.end(), [&](const Stand& s) { return s.id == id; });
    return it == stands.end() ? nullptr : &*it;
}

Stand* lf_standForPosition(const LatLon& position, const AircraftData& a, double maxDistNm, bool useOptions) {
    Stand* result = nullptr;
    Stand* toWiden = nullptr;
    Stand* optionCandidate = nullptr;
    double best = 900.0;
    double bestOption = 900.0;
    for (Stand& s : stands) {
        if (s.liveTaken) continue;
        const double d = gf_distanceNm(position, s.position);
        const bool tooSmall = a.radius - s.radius > standFitSlackNm;
        if (d <= maxDistNm && d < best) {
            if (tooSmall) {
                // A stand that is too small counts only within 20 m. At 30 m it is passed over, so
                // a fitting one 50 m away can still win.
                if (d > standWidenReachNm) continue;
                toWiden = &s;
            }
            result = &s;
            best = d;
            // Once a stand within maxDistNm is found, matches by options no longer matter. One
            // noted earlier is used only if no such stand turns up.
            useOptions = false;
        } else if (useOptions) {
            if (d <= standOptionReachNm && d < bestOption && !tooSmall && lf_matchesAircraft(s, a)) {
                optionCandidate = &s;
                bestOption = d;
            }
        }
    }
    if (result == nullptr) result = optionCandidate;
    if (result == nullptr) return nullptr;
    // Helipads for rotorcraft only, and only helipads for them.
    if (result->heli != (a.category == AircraftCategory::Rotorcraft)) return nullptr;
    // result is not null here, so equal pointers mean that the winner was too small. A 25 m
    // aircraft widens a 20 m stand to 24 m, which then passes the 1.8 m slack. The snapshot
    // carries no radius and needs no new publication.
    if (result == toWiden) {
        result->radiusChange = true;
        result->radius = a.radius - oneMetreNm;
        gf_countLearnedUpdate();
    }
    return result;
}

bool lf_mayLearnAgain(WeekTime now, std::uint32_t hexId, bool force) {
    const auto it =
        std::find_if(recentParkers.begin(), recentParkers.end(), [hexId](const auto& p) { return p.first == hexId; });
    if (it == recentParkers.end()) {
        recentParkers.emplace_back(hexId, now.slot);
        return true;
    }
    // Adding 48 handles midnight: last slot 47 and now 1 give 2, which is refused, while now 2
    // gives 3 and is allowed. A refusal leaves the stored slot alone, so asking again does not
    // prolong the wait.
    if (!force && (now.slot - it->second + 48) % 48 <= 2) return false;
    it->second = now.slot;
    return true;
}

void gf_noteRecentParker(std::uint32_t hexId, std::int32_t slot) {
    const auto it =
        std::find_if(recentParkers.begin(), recentParkers.end(), [hexId](const auto& p) { return p.first == hexId; });
    if (it == recentParkers.end()) {
        recentParkers.emplace_back(hexId, slot);
    } else {
        it->second = slot;
    }
}

// Returns nullptr when no pass finds a candidate. The retry passes false on, so the search looks
// ahead by one half-hour at most.
Stand* lf_chooseFreeStand(WeekTime now, const AircraftData& a, bool retry) {
    std::vector<StandCandidate> candidates;
    candidates.reserve(256);
    lf_collectCandidates(now, a, candidates);
    if (candidates.empty()) {
        // A small airport may have a stand free half an hour later.
        if (!retry || stands.size() > 10) return nullptr;
        return lf_chooseFreeStand(lf_nextHalfHour(now), a, false);
    }
    auto& random = gf_threadRandomEngine();
    // Shuffles before sorting so that candidates with equal match and score do not always win in
    // list order.
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        std::uniform_int_distribution<std::size_t> pick(0, i);
        std::swap(candidates[i], candidates[pick(random)]);
    }
    // A stand whose options know the aircraft goes first whatever its score; the lower score
    // decides among the rest.
    std::sort(candidates.begin(), candidates.end(), [](const StandCandidate& x, const StandCandidate& y) {
        if (x.match != y.match) return x.match;
        return x.score < y.score;
    });
    return lf_findStandByName(*candidates.front().id);
}

// Standnumber 0 means no stand, so a second call for the same aircraft does nothing. The number is
// saved before it is cleared because the search for another holder needs it.
void gf_freeStandOfLeaving(SimAircraft& a) {
    if (!a.isLive() || a.standNumber == 0) return;
    const std::uint32_t n = a.standNumber;
    a.standNumber = 0;
    const bool heldByAnother = std::any_of(liveAircraft.begin(), liveAircraft.end(), [&](const LiveAircraft& x) {
        // Aircraft that are leaving themselves do not count as holders; otherwise two leaving
        // together would each keep the mark set for the other.
        return &x != &a && x.standNumber == n && !x.eraseFromBuffer && !x.droppedFromCreateQueue;
    });
    if (heldByAnother) return;
    if (Stand* s = gf_findStand(n); s != nullptr) s->liveTaken = false;
}

// --- Spawning on a stand -------------------------------------------------------------------

std::optional<Stand> spawnStand(LiveAircraft& a) {
    if (stands.empty() || currentParkAirport.code.empty() || a.samples.size() < 2) return std::nullopt;
    PosSample& current = a.samples.front();
    const LatLon here{current.lat, current.lon};
    if (gf_distanceNm(here, currentParkAirport.latLon()) > 5.0) return std::nullopt;
    LatLon position = here;
    // A moving aircraft qualifies only if it is slow and its last sample lies within 35 m; the
    // stand is then sought at that last position. The wider search by options is left to
    // stationary ones.
    if (!current.stationary) {
        const PosSample& last = a.samples.back();
        const LatLon lastAt{last.lat, last.lon};
        if (a.samples[1].groundSpeed > 5.0 || gf_distanceNm(here, lastAt) > spawnDriftNm) return std::nullopt;
        position = lastAt;
    }
    Stand* s = lf_standForPosition(position, a, standNameReachNm, current.stationary);
    if (s == nullptr) return std::nullopt;
    // The test for empty keeps a stand without a name from matching when nothing is reserved.
    if (!reservedStandId.empty() && reservedStandId == s->id) return std::nullopt;
    const std::string userStand = gf_nearestStandName(gf_simUserPosition().position());
    if (!userStand.empty() && userStand == s->id) return std::nullopt;
    const std::uint32_t number = s->number;
    if (standKeeperYields(number, a.ident.callsign)) {
        // The keeper's removal may have changed nothing in `stands`, but look the stand up again.
        s = gf_findStand(number);
        if (s != nullptr && !lf_findCollidingNeighbour(s->neighbours, *s, a)) {
            staticsMakeWay(*s, a);
            // current refers to the aircraft's own first sample, so this stops the aircraft itself
            // and not a copy.
            if (!current.stationary) {
                current.stationary = true;
                current.groundSpeed = 0.0;
            }
            return *s;
        }
    }
    // Reached when the keeper stays, the stand can no longer be found or a neighbour would
    // collide.
    a.eraseFromBuffer = true;
    return std::nullopt;
}

std::optional<std::uint32_t> lf_findCollidingNeighbour(const std::vector<std::uint32_t>& numbers, const Stand& s,
                                                       const AircraftData& a) {
    for (const std::uint32_t n : numbers) {
        const auto k = std::find_if(liveAircraft.begin(), liveAircraft.end(),
                                    [n](const LiveAircraft& x) { return x.standNumber == n; });
        if (k == liveAircraft.end()) continue;
        if (k->phase != FlightPhase::parked && k->phase != FlightPhase::pushing_back) continue;
        if (k->state != LiveState::active || k->ident.callsign == a.ident.callsign) continue;
        const Stand* other = gf_findStand(n);
        if (other == nullptr || (other->position.lat == 0.0 && other->position.lon == 0.0)) continue;
        // Half-spans of 18 m and 30 m give a limit of 1.1 * 48 = 52.8 m between the two stand
        // positions, so stands 50 m apart collide.
        const double limit = 1.1 * (gf_halfWingspanNm(k->ident.type) + gf_halfWingspanNm(a.ident.type));
        if (gf_distanceNm(other->position, s.position) <= limit) return n;
    }
    return std::nullopt;
}

void staticsMakeWay(const Stand& s, const AircraftData& a) {
    const bool log = gf_settings().LOG.value();
    const auto st = std::find_if(staticAircraft.begin(), staticAircraft.end(),
                                 [&](const SimAircraft& x) { return x.standNumber == s.number; });
    if (st != staticAircraft.end()) {
        // Changes only the wording of the log lines; the static aircraft leaves in either case.
        const bool sameVersion = st->ident.coupledCallsign1 == a.ident.callsign ||
                                 (!st->ident.registration.empty() && st->ident.registration == a.ident.registration);
        const char* reason = sameVersion ? " the same live version" : "";
        if (st->state == LiveState::active) {
            if (log) {
                gf_log(fmt::format("{:8}: {:8} {} makes way for{} {} {}", s.id, st->ident.callsign,
                                   st->ident.registration, reason, a.ident.callsign, a.ident.registration));
            }
            st->removeAircraftFromSim();
        } else if (st->state == LiveState::adding2sim) {
            // If it can be taken out of the create queue it is flagged and erased below; otherwise
            // it is marked to be removed once it has been created.
            if (lf_removeFromCreateStack(staticCreateQueue, st->hexId)) {
                st->droppedFromCreateQueue = true;
                if (log) {
                    gf_log(fmt::format("queued {:8}: {:8} {} makes way for{} {} {}", s.id, st->ident.callsign,
                                       st->ident.registration, reason, a.ident.callsign, a.ident.registration));
                }
            } else {
                st->removeWhenCreated = true;
            }
        }
    }
    // Erasing invalidates st, so this has to stay after its last use.
    std::erase_if(staticAircraft, [](const SimAircraft& x) { return x.droppedFromCreateQueue; });
    // s may live in `stands`; its neighbours are read before any change of the statics.
    const std::vector<std::uint32_t> neighbours = s.neighbours;
    for (const std::uint32_t n : neighbours) neighbourStaticMakesWay(n, s, a);
}

void neighbourStaticMakesWay(std::uint32_t neighbour, const Stand& s, const AircraftData& a) {
    const Stand* other = gf_findStand(neighbour);
    if (other == nullptr) return;
    for (SimAircraft& st : staticAircraft) {
        // Only active statics on the neighbour leave; those still being added stay.
        if (st.state != LiveState::active || st.standNumber != neighbour) continue;
        const double limit = 1.1 * (gf_halfWingspanNm(st.ident.type) + gf_halfWingspanNm(a.ident.type));
        if (gf_distanceNm(other->position, s.position) > limit) continue;
        if (gf_settings().LOG.value()) {
            gf_log(fmt::format("{:8}: {:8} makes way for {} parking at excluded stand {}", gf_standNameText(neighbour),
                               st.ident.callsign, a.ident.callsign, s.id));
        }
        st.removeAircraftFromSim();
        // One static at most leaves per neighbour and call.
        return;
    }
}

}  // namespace qdx
