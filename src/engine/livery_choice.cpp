#include "engine/livery_choice.h"

#include <set>
#include <string>

namespace qdx {
namespace {

// Titles handed out until the livery matching chooses real ones; never freed, so that every
// view into them stays valid.
std::string_view lf_internedTitle(const std::string& text) {
    static std::set<std::string, std::less<>> titles;
    return *titles.insert(text).first;
}

}  // namespace

std::string_view selectLivery(LiveAircraft& aircraft) {
    // SEAM: the livery matching by registration, airline and type; until then the type names
    // the model.
    if (aircraft.ident.type.empty()) return {};
    return lf_internedTitle(aircraft.ident.type);
}

std::string_view selectStaticLivery(SimAircraft& aircraft, const Stand&) {
    // SEAM: as selectLivery, for a static aircraft at its stand.
    if (aircraft.ident.type.empty()) return {};
    return lf_internedTitle(aircraft.ident.type);
}

std::string_view rememberedTitle(std::uint32_t hexId) {
    // SEAM: a title that has failed in the simulator is forgotten here.
    const auto it = hexIdTitles.find(hexId);
    return it == hexIdTitles.end() ? std::string_view{} : it->second;
}

}  // namespace qdx
