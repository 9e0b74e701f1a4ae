/*
 * Fills the process-wide livery tables from a plain list and empties them again. The entries are
 * sorted and go through `scannedLiveries` into the airline table; registrations, specials and type
 * tables follow, and titles are looked up there once that table is complete. The similar-type
 * tables come after the catalogue is connected to the reference data, because they ask it which
 * types have liveries.
 */
#include "livery/livery_table_fixture.h"

#include <algorithm>
#include <iterator>

#include "livery/livery_data.h"
#include "livery/livery_failures.h"
#include "livery/livery_tables.h"
#include "refdata/dbase.h"
#include "refdata/registration.h"

namespace qdx::test {
namespace {

// A type may have titles in more than one element of `typeTitles`; the map merges them so that it
// is listed once. The results are appended, so the category lists must be empty beforehand, which
// the reset at the start of the fill provides.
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
    std::sort(liveries.begin(), liveries.end());
    scannedLiveries.assign(std::make_move_iterator(liveries.begin()), std::make_move_iterator(liveries.end()));
    lf_buildAirlineTable();
    scannedLiveries.clear();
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
    // Disconnected before the rebuild below, which would otherwise still ask the catalogue.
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
