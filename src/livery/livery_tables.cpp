#include "livery/livery_tables.h"

#include "core/random.h"
#include "refdata/registration.h"

namespace qdx {

TextMap<TextMap<std::vector<LiveryTitle>>> liveryTable;
std::array<TextMap<TextMap<TitleViews>>, 2> airlineTypeTitles;
std::array<TextMap<TitleViews>, 2> typeTitles;
TextMap<TitleView> registrationTable;
TitleViews specialLiveries;
std::set<std::string, std::less<>> specialRegcodes;
TypeList lightTypesWithLiveries;
TypeList buzjetTypesWithLiveries;
TypeList rotorcraftTypesWithLiveries;
bool liveriesProcessed = false;

namespace {

class LiveryCatalogAnswers final : public LiveryCatalogPort {
public:
    bool typeHasLivery(const std::string& type) override { return gf_typeHasLivery(type); }
    bool hasLivery(const std::string& airline, const std::string& type) override { return gf_hasLivery(airline, type); }
    std::vector<std::string> airlinesWithLiveries() override { return gf_airlinesWithLiveries(); }
};

std::string lf_randomTypeOf(const TypeList& types) {
    if (types.empty()) return {};
    if (types.size() == 1) return types.front();
    return types[gf_threadRandomEngine()() % types.size()];
}

}  // namespace

void gf_processScannedLiveries() {
    // SEAM: the catalogue is read and every table built from it.
}

void gf_resetLiveryTables() {
    lightTypesWithLiveries.clear();
    buzjetTypesWithLiveries.clear();
    rotorcraftTypesWithLiveries.clear();
    specialRegcodes.clear();
    specialLiveries.clear();
    registrationTable.clear();
    typeTitles[0].clear();
    typeTitles[1].clear();
    airlineTypeTitles[0].clear();
    airlineTypeTitles[1].clear();
    liveryTable.clear();
}

void gf_reserveLiveryContainers() {
    // SEAM: room reserved in the growing lists at the first call.
}

bool gf_hasLivery(const std::string& airline, const std::string& type) {
    const auto a = liveryTable.find(airline);
    return a != liveryTable.end() && a->second.contains(type);
}

std::vector<std::string> gf_airlinesWithLiveries() {
    std::vector<std::string> codes;
    codes.reserve(liveryTable.size());
    for (const auto& entry : liveryTable) codes.push_back(entry.first.substr(0, 3));
    return codes;
}

bool gf_typeHasLivery(const std::string& type) { return typeTitles[0].contains(type) || typeTitles[1].contains(type); }

TitleView lf_findStoredTitle(std::string_view title) {
    for (const auto& [airline, types] : liveryTable)
        for (const auto& [type, titles] : types)
            for (const auto& entry : titles)
                if (entry.title == title) return entry.title;
    return {};
}

TitleView gf_registrationTitle(std::string_view registration) {
    const auto it = registrationTable.find(registration);
    return it == registrationTable.end() ? TitleView{} : it->second;
}

std::string lf_randomLightType() { return lf_randomTypeOf(lightTypesWithLiveries); }
std::string lf_randomBuzjetType() { return lf_randomTypeOf(buzjetTypesWithLiveries); }
std::string lf_randomRotorcraftType() { return lf_randomTypeOf(rotorcraftTypesWithLiveries); }

TypeList gf_similarTypesOfAirline(const std::string& airline, const std::string& type) {
    const auto a = airlineSimilarTypes.find(airline);
    if (a == airlineSimilarTypes.end()) return {};
    const auto t = a->second.find(type);
    if (t == a->second.end()) return {};
    TypeList types = t->second;
    gf_shuffle(types);
    return types;
}

TypeList gf_makeSingletonList(const std::function<std::string()>& text) {
    std::string value = text();
    if (value.empty()) return {};
    return TypeList{std::move(value)};
}

void gf_connectLiveryCatalogToRefdata() {
    static LiveryCatalogAnswers answers;
    gf_setLiveryCatalogPort(&answers);
}

}  // namespace qdx
