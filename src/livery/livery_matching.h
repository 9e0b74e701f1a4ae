#pragma once
// The choice of an installed livery for an aircraft: ordered lookups in the livery tables, from
// the registration's own livery to a generic one of a type of the same category, as far as
// MATCHING_DEPTH allows. Where a lookup offers several titles one is drawn with the calling
// thread's generator, avoiding special liveries and titles the simulator has refused. Session
// worker only.
#include <cstdint>
#include <string>
#include <string_view>

#include "livery/livery_tables.h"
#include "refdata/dbase.h"

namespace qdx {

// The airline code of generic liveries, and that of aircraft without an airline.
inline constexpr std::string_view genericLiveryAirline = "ZZZ";
inline constexpr std::string_view privateAirline = "PVT";

// What the matching reads of one aircraft and what it writes back. The texts are views of the
// caller's record, which outlives the call.
struct LiveryMatch {
    std::string_view airline;  // empty or "PVT" when the aircraft has none
    std::string_view type;
    std::string_view registration;
    AircraftCategory category = AircraftCategory::Large;
    bool cargo = false;
    // The aircraft's names in the log lines; the caller makes them only while LOG is on.
    std::string logTag;
    std::string shortTag;
    // The chosen title, empty while none; a static aircraft may come with one.
    TitleView title;
    bool fsltl = false;  // the accepted title of a live aircraft holds "FSLTL_"

    // A live aircraft: the title, or empty when nothing fits; counts the step.
    void selectLivery();
    // A static aircraft at the stand (its id for the log, its cargo flag for the aircraft):
    // whether a title is set. Counts nothing.
    bool selectStaticLivery(std::string_view standId, bool standCargo);

    // The steps, each a lookup that sets the title on success.
    // One of the candidates: not a refused one while another is left, then not a special one
    // when five draws allow; an empty list changes nothing.
    void pickRandomLivery(const TitleViews& candidates);
    bool matchRegistration();
    // The cargo table first for a cargo aircraft, then the pax table.
    bool matchAirlineType(std::string_view pairAirline, std::string_view pairType);
    // Pax or cargo titles of the type by the cargo flag; no fall-back to pax.
    bool matchTypeAnyAirline(std::string_view anyType);
    // The airline's liveries of the similar types of the aircraft's category, in random order.
    bool matchAirlineSimilarType(std::string pairAirline, std::string pairType);
    // Refuses a failed title; otherwise counts, logs and sets fsltl.
    void acceptLiveryMatch(std::int32_t step);
    // Steps 4 to 6 at the depth: the step that set the title, 0 when none did.
    std::int32_t matchFallbacks(std::int32_t depth);
};

}  // namespace qdx
