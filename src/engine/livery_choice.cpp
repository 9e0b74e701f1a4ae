/*
 * Connects the engine's aircraft with the livery matching: the needed fields are copied into a
 * LiveryMatch, the matching runs on that copy, and its results are written back to the aircraft.
 * Titles remembered by hex id are served from here too, as long as they have not failed.
 */
#include "engine/livery_choice.h"

#include "core/parameters.h"
#include "livery/livery_failures.h"
#include "livery/livery_matching.h"

namespace qdx {
namespace {

// The aircraft as the livery matching reads it; its names only when they are logged.
LiveryMatch lf_describe(const AircraftData& aircraft) {
    LiveryMatch m;
    m.airline = aircraft.ident.airline;
    m.type = aircraft.ident.type;
    m.registration = aircraft.ident.registration;
    m.category = aircraft.category;
    m.cargo = aircraft.cargo;
    m.title = aircraft.liveryTitle;
    m.fsltl = aircraft.fsltl;
    // The tags are left empty with logging off, which saves building them for each aircraft.
    if (gf_settings().LOG.value()) {
        m.logTag = aircraft.logTag();
        m.shortTag = aircraft.shortTag();
    }
    return m;
}

}  // namespace

std::string_view selectLivery(LiveAircraft& aircraft) {
    LiveryMatch m = lf_describe(aircraft);
    m.selectLivery();
    aircraft.liveryTitle = m.title;
    // Belongs to the title just chosen, so both are taken over together.
    aircraft.fsltl = m.fsltl;
    return aircraft.liveryTitle;
}

std::string_view selectStaticLivery(SimAircraft& aircraft, const Stand& stand) {
    LiveryMatch m = lf_describe(aircraft);
    const bool chosen = m.selectStaticLivery(stand.id, stand.cargo);
    // Taken over even when no title was chosen, so the aircraft's cargo flag can change on a
    // failed search.
    aircraft.cargo = m.cargo;
    // An unsuccessful match clears the title, so an earlier one does not linger.
    aircraft.liveryTitle = chosen ? m.title : TitleView{};
    return aircraft.liveryTitle;
}

std::string_view rememberedTitle(std::uint32_t hexId) {
    const auto it = hexIdTitles.find(hexId);
    if (it == hexIdTitles.end()) return {};
    if (gf_isFailedTitle(it->second)) {
        // The simulator refused it meanwhile: a new title is searched.
        hexIdTitles.erase(it);
        return {};
    }
    return it->second;
}

}  // namespace qdx
