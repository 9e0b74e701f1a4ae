#pragma once
// The tables of installed liveries that every livery choice looks up. Built once per process on
// the session worker from the catalogue (gf_processScannedLiveries), read-only afterwards, and
// emptied and rebuilt only on the worker before a session has connected to the simulator.
//
// liveryTable owns every title text; every other table holds views of those texts. The views
// are taken only once liveryTable is complete, and nothing moves a LiveryTitle afterwards (a
// short title lives inside its string object, so a moved string would move its text).
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "refdata/dbase.h"

namespace qdx {

struct LiveryTitle {
    std::string title;
    bool cargo = false;
};

// A non-owning view of the title of a LiveryTitle held in liveryTable.
using TitleView = std::string_view;
using TitleViews = std::vector<TitleView>;
using TypeList = std::vector<std::string>;

template <typename V>
using TextMap = std::map<std::string, V, std::less<>>;

// Airline -> type -> titles, in catalogue order within a type.
extern TextMap<TextMap<std::vector<LiveryTitle>>> liveryTable;
// [0] pax, [1] cargo: airline -> type -> titles of that kind (present only when not empty).
extern std::array<TextMap<TextMap<TitleViews>>, 2> airlineTypeTitles;
// [0] pax, [1] cargo: type -> titles of that kind over all airlines.
extern std::array<TextMap<TitleViews>, 2> typeTitles;
// Registration -> the title of its livery.
extern TextMap<TitleView> registrationTable;
// Liveries that the random picks avoid, and the registrations of such liveries.
extern TitleViews specialLiveries;
extern std::set<std::string, std::less<>> specialRegcodes;
// The distinct types of the Light, Buzjets and Rotorcraft categories that have a livery, ascending
// (the type sets of the registration database carry the short names).
extern TypeList lightTypesWithLiveries;
extern TypeList buzjetTypesWithLiveries;
extern TypeList rotorcraftTypesWithLiveries;
// The tables are built. Session worker only.
extern bool liveriesProcessed;

// Raised by the window (SCAN_LIVERIES ticked before the session connected) instead of touching
// the tables; served only by gf_processScannedLiveries on the worker: the tables are emptied,
// liveriesProcessed cleared and the tables built again from the catalogue.
inline constinit std::atomic<bool> resetLiveryTablesRequest{false};

// Builds every table from the catalogue, once per process; serves a pending reset request
// first. The catalogue reader's UserErrorException passes through, with no table built and
// liveriesProcessed false; scannedLiveries is empty afterwards on every way out.
void gf_processScannedLiveries();
// Empties every table, liveryTable last. Session worker only.
void gf_resetLiveryTables();
// Reserves room in the growing lists; only the first call does anything.
void gf_reserveLiveryContainers();

// The steps of the build, in its order, from the sorted scannedLiveries. The first fills
// liveryTable (titles trimmed, catalogue order kept) and the index of lf_findStoredTitle.
void lf_buildAirlineTable();
void lf_buildAirlineTypeTables();
void lf_buildTypeTables();
// Counts the category's pax and cargo titles and logs them; with none, switches its option
// (LIGHT_AIRCRAFT, HIGH_PERF_AIRCRAFT, HELICOPTERS) off and saved and disables its box, else
// enables the box and fills its type list (Light, Buzjets, Rotorcraft).
void lf_summarizeCategory(AircraftCategory category);
// Appends the types to the first list whose flag is set and logs them, 20 to a line.
void lf_collectCategoryTypes(bool isLight, bool isBuzjets, bool isRotorcraft, const TypeList& types);

// liveryTable holds the airline and, under it, the type.
bool gf_hasLivery(const std::string& airline, const std::string& type);
// The first three characters of every airline key of liveryTable, in its order.
std::vector<std::string> gf_airlinesWithLiveries();
// The type is a key of typeTitles[0] or typeTitles[1].
bool gf_typeHasLivery(const std::string& type);
// The title stored in liveryTable equal to the text, or an empty view (data() null). From
// the index of the last lf_buildAirlineTable; a table filled otherwise is searched through.
TitleView lf_findStoredTitle(std::string_view title);
// The livery title of a registration, or an empty view.
TitleView gf_registrationTitle(std::string_view registration);

// A random element of lightTypesWithLiveries (buzjet…, rotorcraft…) by the thread's generator;
// empty for an empty list, the only element without a draw for a list of one.
std::string lf_randomLightType();
std::string lf_randomBuzjetType();
std::string lf_randomRotorcraftType();
// The similar types of which the airline has a livery, for a type it has none of, in a random
// order; empty when there is no such entry.
TypeList gf_similarTypesOfAirline(const std::string& airline, const std::string& type);
// The function's text as a list of one, or an empty list for an empty text.
TypeList gf_makeSingletonList(const std::function<std::string()>& text);

// Lets the similar-type tables of the reference data ask these tables; called once at start.
void gf_connectLiveryCatalogToRefdata();

}  // namespace qdx
