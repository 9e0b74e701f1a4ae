#include "livery/livery_table_fixture.h"

#include <algorithm>
#include <tuple>

#include "livery/livery_failures.h"
#include "livery/livery_tables.h"
#include "refdata/dbase.h"
#include "refdata/registration.h"

namespace qdx::test {
namespace {

void lf_buildLiveryTable(std::vector<LiveryData>& liveries) {
    std::sort(liveries.begin(), liveries.end());
    for (auto& l : liveries) liveryTable[l.airl][l.type].push_back(LiveryTitle{std::move(l.title), l.cargo});
}

void lf_buildAirlineTypeTables() {
    for (const auto& [airline, types] : liveryTable) {
        for (const auto& [type, titles] : types) {
            for (const auto& t : titles) airlineTypeTitles[t.cargo ? 1 : 0][airline][type].push_back(t.title);
        }
    }
}

void lf_buildTypeTables() {
    std::vector<std::tuple<std::string_view, TitleView, bool>> records;
    for (const auto& [airline, types] : liveryTable)
        for (const auto& [type, titles] : types)
            for (const auto& t : titles) records.emplace_back(type, t.title, t.cargo);
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    for (const auto& [type, title, cargo] : records) typeTitles[cargo ? 1 : 0][std::string(type)].push_back(title);
}

void lf_buildCategoryTypes() {
    TextMap<bool> types;
    for (const auto& byType : typeTitles)
        for (const auto& entry : byType) types[entry.first] = true;
    for (const auto& [type, unused] : types) {
        switch (gf_aircraftCategory(type)) {
            case AircraftCategory::Light: lightTypesWithLiveries.push_back(type); break;
            case AircraftCategory::Buzjets: buzjetTypesWithLiveries.push_back(type); break;
            case AircraftCategory::Rotorcraft: rotorcraftTypesWithLiveries.push_back(type); break;
            default: break;
        }
    }
}

}  // namespace

void fillLiveryTables(std::vector<LiveryData> liveries, const RegistrationTitles& registrations,
                      const std::vector<std::string>& specials) {
    clearLiveryTables();
    lf_buildLiveryTable(liveries);
    lf_buildAirlineTypeTables();
    for (const auto& [registration, title] : registrations) {
        const TitleView view = lf_findStoredTitle(title);
        if (view.empty()) continue;
        registrationTable[registration] = view;
        if (std::find(specials.begin(), specials.end(), title) != specials.end())
            specialRegcodes.insert(registration);
    }
    for (const auto& title : specials) {
        if (const TitleView view = lf_findStoredTitle(title); !view.empty()) specialLiveries.push_back(view);
    }
    lf_buildTypeTables();
    gf_connectLiveryCatalogToRefdata();
    gf_buildSimilarTypeTables();
    lf_buildCategoryTypes();
    liveriesProcessed = true;
}

void clearLiveryTables() {
    gf_resetLiveryTables();
    liveriesProcessed = false;
    gf_setLiveryCatalogPort(nullptr);
    gf_buildSimilarTypeTables();
}

void forgetLiveryFailures() {
    failedTitles.clear();
    notCreatedAircraft.clear();
    gf_clearNoMatchList();
    matchStepCounts.fill(0);
}

}  // namespace qdx::test
