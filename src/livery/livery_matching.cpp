/*
 * Finds a title for one aircraft by trying narrow lookups first and wider ones later, as far as
 * MATCHING_DEPTH lets it. selectLivery and selectStaticLivery run the steps; the step methods look
 * in the shared tables, let pickRandomLivery draw from a list and leave the result in title.
 * Success is read from title being filled, so it must be empty when a lookup starts. A found title
 * is checked once more against the refused ones before it is accepted.
 */
#include "livery/livery_matching.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "core/parameters.h"
#include "core/random.h"
#include "livery/livery_failures.h"
#include "refdata/registration.h"

namespace qdx {
namespace {

constexpr int specialDraws = 5;

bool lf_logOn() { return gf_settings().LOG.value(); }

bool lf_isSpecial(TitleView title) {
    return std::find(specialLiveries.begin(), specialLiveries.end(), title) != specialLiveries.end();
}

// The list must not be empty, since the remainder by a size of 0 is undefined. A single title is
// returned without using up a random number.
TitleView lf_drawOne(const TitleViews& list) {
    if (list.size() == 1) return list.front();
    return list[gf_threadRandomEngine()() % list.size()];
}

// One (airline, type) lookup in the pax (0) or cargo (1) table.
bool lf_matchAirlineType(LiveryMatch& aircraft, std::string_view airline, std::string_view type, std::size_t index) {
    const auto& byAirline = airlineTypeTitles[index];
    const auto a = byAirline.find(airline);
    if (a == byAirline.end()) return false;
    const auto t = a->second.find(type);
    if (t == a->second.end()) return false;
    aircraft.pickRandomLivery(t->second);
    return !aircraft.title.empty();
}

// The registration database names an operator for the registration: then its airline is tried
// where the aircraft's own fails.
class RegistrationAirline {
public:
    explicit RegistrationAirline(std::string_view registration) : registration_(registration) {}
    // Asks the database on the first call only, so steps 2 and 3 share one lookup. It must have
    // returned true before airline() is read; the callers ensure that with && in this order.
    bool hasOperator() {
        if (!looked_) {
            looked_ = true;
            hasOperator_ = !gf_operatorOfRegistration(registration_).empty();
            if (hasOperator_) airline_ = gf_airlineOfRegistration(registration_);
        }
        return hasOperator_;
    }
    const std::string& airline() const { return airline_; }

private:
    // Only a view: the caller's registration text has to outlive this object.
    std::string_view registration_;
    std::string airline_;
    bool looked_ = false;
    bool hasOperator_ = false;
};

TypeList lf_fallbackTypes(std::string_view type, AircraftCategory category) {
    if (const auto it = similarTypesWithLiveries.find(std::string(type)); it != similarTypesWithLiveries.end()) {
        // A copy, so that the shuffle leaves the shared table in its order.
        TypeList types = it->second;
        gf_shuffle(types);
        return types;
    }
    // Without an entry for the type, one random type of the category stands in. The list is empty
    // when that category has no installed types, and the caller then tries nothing.
    switch (category) {
        case AircraftCategory::Light: return gf_makeSingletonList(lf_randomLightType);
        case AircraftCategory::Buzjets: return gf_makeSingletonList(lf_randomBuzjetType);
        case AircraftCategory::Rotorcraft: return gf_makeSingletonList(lf_randomRotorcraftType);
        default: return {};
    }
}

}  // namespace

void LiveryMatch::pickRandomLivery(const TitleViews& candidates) {
    if (candidates.empty()) return;
    // A refused title would end the search for this aircraft although another livery fits; it
    // is drawn only when every candidate has been refused.
    const TitleViews* pool = &candidates;
    TitleViews usable;
    // The filtered copy is made only when a candidate has really been refused. With A refused out
    // of A and B, only B can be drawn; with both refused, the pool stays A and B and the later
    // check rejects the draw.
    if (!failedTitles.empty() && std::any_of(candidates.begin(), candidates.end(), gf_isFailedTitle)) {
        std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(usable),
                     [](TitleView t) { return !gf_isFailedTitle(t); });
        if (!usable.empty()) pool = &usable;
    }
    // Drawing again is cheaper than filtering the list, and usually ends at the first normal
    // title.
    for (int draw = 0; draw < specialDraws; ++draw) {
        title = lf_drawOne(*pool);
        if (!lf_isSpecial(title)) return;
    }
    // Reached after five special draws in a row. If 9 of 10 titles are special that happens in
    // about 59% of cases (0.9 to the fifth), and the one normal title is then taken. A special
    // title stays only when the pool holds nothing else.
    TitleViews normal;
    std::copy_if(pool->begin(), pool->end(), std::back_inserter(normal), [](TitleView t) { return !lf_isSpecial(t); });
    if (!normal.empty()) title = lf_drawOne(normal);
}

bool LiveryMatch::matchRegistration() {
    // Without a registration the title is left as it was; otherwise it is overwritten, with an
    // empty one on a miss.
    if (registration.empty()) return false;
    title = gf_registrationTitle(registration);
    return !title.empty();
}

bool LiveryMatch::matchAirlineType(std::string_view pairAirline, std::string_view pairType) {
    if (cargo && lf_matchAirlineType(*this, pairAirline, pairType, 1)) return true;
    return lf_matchAirlineType(*this, pairAirline, pairType, 0);
}

bool LiveryMatch::matchTypeAnyAirline(std::string_view anyType) {
    const auto& byType = typeTitles[cargo ? 1 : 0];
    const auto it = byType.find(anyType);
    if (it == byType.end()) return false;
    pickRandomLivery(it->second);
    return !title.empty();
}

bool LiveryMatch::matchAirlineSimilarType(std::string pairAirline, std::string pairType) {
    for (const auto& similar : gf_similarTypesOfAirline(pairAirline, pairType)) {
        // Live aircraft keep to their own category here; selectStaticLivery goes through the
        // similar types without this check.
        if (gf_aircraftCategory(similar) != category) continue;
        if (matchAirlineType(pairAirline, similar)) return true;
    }
    return false;
}

// The step must be 1 to 6: step 4 counts at index 3, and 0 or 7 makes at() throw. A refused title
// is emptied and not counted, and the callers return without trying a later step.
void LiveryMatch::acceptLiveryMatch(std::int32_t step) {
    if (gf_isFailedTitle(title)) {
        title = {};
        return;
    }
    ++matchStepCounts.at(static_cast<std::size_t>(step - 1));
    if (lf_logOn()) gf_log(fmt::format("          {} ={}= {}", logTag, step, title));
    fsltl = title.find("FSLTL_") != TitleView::npos;
}

std::int32_t LiveryMatch::matchFallbacks(std::int32_t depth) {
    if (!title.empty()) return 0;
    // At depth 4 every category may take a generic livery. At other depths Large, Heavy and
    // HighPerf leave with 0 at the next check.
    if (depth == 4 && matchAirlineType(genericLiveryAirline, type)) return 4;
    if (category != AircraftCategory::Light && category != AircraftCategory::Buzjets &&
        category != AircraftCategory::Rotorcraft)
        return 0;
    // Private aircraft are left out because both callers have already tried this same pair for
    // them.
    if (depth >= 3 && airline != privateAirline && matchAirlineType(genericLiveryAirline, type)) return 4;
    if (matchTypeAnyAirline(type)) return 5;
    for (const auto& candidate : lf_fallbackTypes(type, category)) {
        if (matchTypeAnyAirline(candidate)) return 6;
    }
    return 0;
}

// The record must arrive with an empty title. Depth below 2 allows only the registration's own
// livery, depth 2 adds the airline and type, and more than 2 adds similar types and the fallbacks.
void LiveryMatch::selectLivery() {
    const std::int32_t depth = gf_settings().MATCHING_DEPTH.value();
    if (matchRegistration()) {
        if (!gf_isFailedTitle(title)) {
            acceptLiveryMatch(1);
            return;
        }
        // Its own livery was refused; another of the airline and type may still be created.
        title = {};
    }
    if (depth < 2) return;
    // For private aircraft the generic livery goes before the "PVT" pair, so step 4 can come ahead
    // of step 2.
    if (airline == privateAirline && matchAirlineType(genericLiveryAirline, type)) {
        acceptLiveryMatch(4);
        return;
    }
    RegistrationAirline registered(registration);
    if (!airline.empty()) {
        if (matchAirlineType(airline, type) ||
            (registered.hasOperator() && matchAirlineType(registered.airline(), type))) {
            acceptLiveryMatch(2);
            return;
        }
    }
    if (depth <= 2) return;
    if (!airline.empty()) {
        if (matchAirlineSimilarType(std::string(airline), std::string(type)) ||
            (registered.hasOperator() && matchAirlineSimilarType(registered.airline(), std::string(type)))) {
            acceptLiveryMatch(3);
            return;
        }
    }
    const std::int32_t step = matchFallbacks(depth);
    // The title is tested first because a step of 0 must not reach acceptLiveryMatch.
    if (!title.empty()) acceptLiveryMatch(step);
}

bool LiveryMatch::selectStaticLivery(std::string_view standId, bool standCargo) {
    const bool logOn = lf_logOn();
    if (!title.empty()) {
        if (logOn) gf_log(fmt::format("          {} =s= {}", logTag, title));
        return true;
    }
    cargo = standCargo;
    const std::int32_t depth = gf_settings().MATCHING_DEPTH.value();
    // The static counterpart of acceptLiveryMatch: it rejects a refused title and logs an accepted
    // one, but leaves matchStepCounts and fsltl alone.
    const auto found = [&](std::int32_t step) {
        if (gf_isFailedTitle(title)) {
            title = {};
            return false;
        }
        if (logOn) gf_log(fmt::format("          {} ={}= {}", logTag, step, title));
        return true;
    };
    if (matchRegistration()) {
        if (!gf_isFailedTitle(title)) return found(1);
        title = {};
    }
    if (depth >= 2) {
        if (airline == privateAirline && matchAirlineType(genericLiveryAirline, type)) return found(4);
        RegistrationAirline registered(registration);
        if (matchAirlineType(airline, type) ||
            (registered.hasOperator() && matchAirlineType(registered.airline(), type)))
            return found(2);
        if (depth >= 3) {
            // The similar types of the aircraft's own airline, of any category, for both airlines.
            const TypeList similar = gf_similarTypesOfAirline(std::string(airline), std::string(type));
            // Both airlines go through the same shuffled list, so it is fetched only once.
            const auto anyOf = [&](std::string_view pairAirline) {
                return std::any_of(similar.begin(), similar.end(),
                                   [&](const std::string& t) { return matchAirlineType(pairAirline, t); });
            };
            if (anyOf(airline) || (registered.hasOperator() && anyOf(registered.airline()))) return found(3);
            const std::int32_t step = matchFallbacks(depth);
            if (!title.empty()) return found(step);
        }
    }
    if (logOn) gf_log(fmt::format("{:8}: {} no livery match ...", standId, shortTag));
    return false;
}

}  // namespace qdx
