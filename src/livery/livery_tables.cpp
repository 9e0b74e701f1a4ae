/*
 * Turns the sorted list of scanned liveries into the lookup tables that the matching reads.
 * gf_processScannedLiveries drives the build: liveryTable comes first and owns the title strings,
 * and the other tables hold views of them. Because of that, liveryTable must not change while the
 * others are in use, and it is emptied last. After the tables, each aircraft category is counted,
 * logged and its option box set. The rest of the code answers lookups from the finished tables.
 * There is no lock around the tables.
 */
#include "livery/livery_tables.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "core/control_port.h"
#include "core/log.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/random.h"
#include "core/text.h"
#include "core/window_state.h"
#include "livery/livery_catalogue.h"
#include "livery/livery_data.h"
#include "livery/regcodes.h"
#include "refdata/registration.h"

namespace qdx {

TextMap<TextMap<std::vector<LiveryTitle>>> liveryTable;
// Index 0 is pax and index 1 cargo, here and in typeTitles.
std::array<TextMap<TextMap<TitleViews>>, 2> airlineTypeTitles;
std::array<TextMap<TitleViews>, 2> typeTitles;
TextMap<TitleView> registrationTable;
TitleViews specialLiveries;
std::set<std::string, std::less<>> specialRegcodes;
TypeList lightTypesWithLiveries;
TypeList buzjetTypesWithLiveries;
TypeList rotorcraftTypesWithLiveries;
// Set only after a complete build; while true, later start-ups keep the tables.
bool liveriesProcessed = false;

namespace {

constexpr std::size_t airlineWorkingTitles = 4048;
constexpr std::size_t typeWorkingViews = 15000;
constexpr std::size_t typesPerLogLine = 20;

// Every title of liveryTable by its text, the first in table order for a repeated text; the
// keys and values are views of liveryTable's own strings. Built by lf_buildAirlineTable,
// emptied with the tables.
std::unordered_map<std::string_view, TitleView> lf_titleIndex;
bool lf_titleIndexBuilt = false;

// Passes the reference data's questions on to the tables. Nothing is stored here, so the answers
// follow each reset and rebuild.
class LiveryCatalogAnswers final : public LiveryCatalogPort {
public:
    bool typeHasLivery(const std::string& type) override { return gf_typeHasLivery(type); }
    bool hasLivery(const std::string& airline, const std::string& type) override { return gf_hasLivery(airline, type); }
    std::vector<std::string> airlinesWithLiveries() override { return gf_airlinesWithLiveries(); }
};

// An empty result means that no type is installed; the check also keeps the remainder from
// dividing by 0.
std::string lf_randomTypeOf(const TypeList& types) {
    if (types.empty()) return {};
    if (types.size() == 1) return types.front();
    return types[gf_threadRandomEngine()() % types.size()];
}

// A working list stored by moving its elements into a list of exactly their number; the
// working list keeps its room for the next key.
template <typename T>
void lf_storeTrimmed(std::vector<T>& stored, std::vector<T>& working) {
    // Appends where the key already has elements: 3 stored and 2 working make room for 5.
    stored.reserve(stored.size() + working.size());
    std::move(working.begin(), working.end(), std::back_inserter(stored));
    stored.shrink_to_fit();
    working.clear();
}

void lf_buildTitleIndex() {
    lf_titleIndex.clear();
    std::size_t count = 0;
    // Counted first, so that the index gets its full size at once and need not rehash while it
    // fills.
    for (const auto& [airline, types] : liveryTable)
        for (const auto& [type, titles] : types) count += titles.size();
    lf_titleIndex.reserve(count);
    // try_emplace leaves an existing key alone, which is what keeps the first of two equal titles.
    for (const auto& [airline, types] : liveryTable)
        for (const auto& [type, titles] : types)
            for (const auto& entry : titles) lf_titleIndex.try_emplace(entry.title, entry.title);
    lf_titleIndexBuilt = true;
}

struct CategoryOption {
    const char* name;
    BoolControlParameter* option;  // none for Buzjets, Large and Heavy
    const char* switchOffText;
    TypeList* types;  // the list that lf_collectCategoryTypes fills; none for Large, Heavy, HighPerf
};

CategoryOption lf_categoryOption(AircraftCategory category) {
    auto& s = gf_settings();
    switch (category) {
        case AircraftCategory::Light:
            return {"Light", &s.LIGHT_AIRCRAFT,
                    "{} temporarily switched off because you do not have light aircraft installed",
                    &lightTypesWithLiveries};
        case AircraftCategory::Buzjets: return {"Buzjets", nullptr, nullptr, &buzjetTypesWithLiveries};
        case AircraftCategory::Large: return {"Large", nullptr, nullptr, nullptr};
        case AircraftCategory::Heavy: return {"Heavy", nullptr, nullptr, nullptr};
        case AircraftCategory::HighPerf:
            return {"HighPerf", &s.HIGH_PERF_AIRCRAFT,
                    "{} temporarily switched off because you do not have High Perf aircraft installed", nullptr};
        case AircraftCategory::Rotorcraft:
            return {"Rotorcraft", &s.HELICOPTERS,
                    "{} temporarily switched off because you do not have Helicopters installed",
                    &rotorcraftTypesWithLiveries};
    }
    // Reached only for a category without a case above.
    return {"?", nullptr, nullptr, nullptr};
}

void lf_enableBox(const BoolControlParameter& option, bool on) {
    // Without a control port there is no box to set, and only the repaint is requested.
    if (ControlPort* port = gf_controlPort()) port->enable(option.controlId, on);
    // A disabled box's label is painted grey.
    gf_windowState().invalidate(bands::options);
}

void lf_showLiveryCount(std::uint64_t count) {
    auto& w = gf_windowState();
    // Stored before the repaint is requested, so that the repaint finds the new number.
    w.liveryCount.store(count);
    w.invalidate(bands::status);
}

}  // namespace

// Builds the tables from the catalogue once and keeps them over later start-ups, unless a reset
// was requested. A failed build leaves the tables empty and liveriesProcessed false.
void gf_processScannedLiveries() {
    struct EmptiedAtEnd {
        // A destructor, so that the list is emptied on every way out: the skip, the normal end and
        // an exception.
        ~EmptiedAtEnd() { scannedLiveries.clear(); }
    } emptied;
    // Reads and withdraws the request in one step; a request that arrives during the build stays
    // for the next call.
    if (resetLiveryTablesRequest.exchange(false)) {
        gf_resetLiveryTables();
        liveriesProcessed = false;
    }
    if (liveriesProcessed) {
        gf_log("Processing scanned liveries skipped; already done in previous start-up");
        return;
    }
    // Outside the try block because this call has not filled any table yet, so an error of the
    // reader leaves nothing to undo.
    lf_readLiveriesScanned();
    lf_showLiveryCount(scannedLiveries.size());
    try {
        // First of all, as the steps after it take views of the strings stored here.
        lf_buildAirlineTable();
        lf_buildAirlineTypeTables();
        lf_registerInlineRegcodes();
        lf_processOfflineRegcodes();
        gf_log(fmt::format("{} registration codes", registrationTable.size()));
        // Has to come before the summaries below, which count from typeTitles.
        lf_buildTypeTables();
        gf_log(fmt::format("{} airlines, {} pax aircraft models and {} cargo aircraft models", liveryTable.size(),
                           typeTitles[0].size(), typeTitles[1].size()));
        // Connected before the similar types are built, so that the reference data can ask which
        // types have liveries. The tables behind the answers are filled by now.
        gf_connectLiveryCatalogToRefdata();
        gf_buildSimilarTypeTables();
        for (std::int32_t c = 0; c < static_cast<std::int32_t>(aircraftCategoryCount); ++c)
            lf_summarizeCategory(static_cast<AircraftCategory>(c));
    } catch (...) {
        // No half-built tables: the next start-up builds them all again.
        gf_resetLiveryTables();
        throw;
    }
    liveriesProcessed = true;
    gf_windowState().invalidate(bands::status);
}

// Empties the views before liveryTable, which owns their text, so that no view outlives its
// string. liveriesProcessed is not touched: a caller that wants a new build has to set it to false
// as well.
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
    lf_titleIndex.clear();
    lf_titleIndexBuilt = false;
    liveryTable.clear();
}

// Once per process is enough, because clearing a vector keeps its room.
void gf_reserveLiveryContainers() {
    static bool reserved = false;
    if (reserved) return;
    reserved = true;
    specialLiveries.reserve(4096);
    lightTypesWithLiveries.reserve(64);
    buzjetTypesWithLiveries.reserve(128);
    rotorcraftTypesWithLiveries.reserve(32);
}

// Walks the sorted list and stores a group whenever the type or the airline changes. Titles
// collect under the current type, types under the current airline, and both move into liveryTable
// when the airline ends.
void lf_buildAirlineTable() {
    std::string airline;
    std::string type;
    std::vector<LiveryTitle> titles;
    titles.reserve(airlineWorkingTitles);
    TextMap<std::vector<LiveryTitle>> types;
    // Has to run before type changes, since it files the titles under the old type. With no titles
    // it does nothing, so the first record and a second call do no harm.
    const auto storeTitles = [&] {
        if (!titles.empty()) lf_storeTrimmed(types[type], titles);
    };
    const auto storeTypes = [&] {
        if (types.empty()) return;
        auto& stored = liveryTable[airline];
        // Moves the lists into the airline's entry and appends if that airline has been stored
        // before.
        for (auto& [t, list] : types) lf_storeTrimmed(stored[t], list);
        types.clear();
    };
    for (const auto& e : scannedLiveries) {
        if (e.type != type) {
            storeTitles();
            type = e.type;
        }
        // Needed even when the type stays the same. After two records of AAA with type T1, a
        // record of BBB with T1 skips the check above; the two titles are stored here under T1 and
        // then under AAA, before airline becomes BBB.
        if (e.airl != airline) {
            storeTitles();
            storeTypes();
            airline = e.airl;
        }
        LiveryTitle t{e.title, e.cargo};
        t.title.shrink_to_fit();
        titles.push_back(std::move(t));
    }
    // The last group has no following record to trigger its storing.
    storeTitles();
    storeTypes();
    // Only now have the strings reached their final place. Views taken earlier could point to text
    // that has since been moved.
    lf_buildTitleIndex();
}

// Splits each airline's titles into pax and cargo views. A key is made only where there is a
// title: a type with 3 pax and 1 cargo titles gets an entry in both tables, an airline with cargo
// titles only appears in table 1 alone. A lookup that finds a key therefore finds at least one
// title.
void lf_buildAirlineTypeTables() {
    TitleViews pax;
    TitleViews cargo;
    for (const auto& [airline, types] : liveryTable) {
        TextMap<TitleViews> paxTypes;
        TextMap<TitleViews> cargoTypes;
        for (const auto& [type, titles] : types) {
            for (const auto& t : titles) (t.cargo ? cargo : pax).push_back(t.title);
            if (!pax.empty()) lf_storeTrimmed(paxTypes[type], pax);
            if (!cargo.empty()) lf_storeTrimmed(cargoTypes[type], cargo);
        }
        if (!paxTypes.empty()) airlineTypeTitles[0].emplace(airline, std::move(paxTypes));
        if (!cargoTypes.empty()) airlineTypeTitles[1].emplace(airline, std::move(cargoTypes));
    }
}

// Regroups all titles by type, whatever the airline. The records hold views of liveryTable's keys
// and titles, so they cost no string copies.
void lf_buildTypeTables() {
    struct Record {
        std::string_view type;
        TitleView title;
        bool cargo;
    };
    std::vector<Record> records;
    for (const auto& [airline, types] : liveryTable)
        for (const auto& [type, titles] : types)
            for (const auto& t : titles) records.push_back({type, t.title, t.cargo});
    // Stable: within a type the titles keep airline and catalogue order.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.type < b.type; });
    TitleViews pax;
    TitleViews cargo;
    pax.reserve(typeWorkingViews);
    cargo.reserve(typeWorkingViews);
    std::string_view current;
    // Files both lists under current, so it must run before current moves on. At the first record
    // both lists are empty and nothing is stored.
    const auto store = [&] {
        if (!pax.empty()) lf_storeTrimmed(typeTitles[0][std::string(current)], pax);
        if (!cargo.empty()) lf_storeTrimmed(typeTitles[1][std::string(current)], cargo);
    };
    for (const auto& r : records) {
        if (r.type != current) {
            store();
            current = r.type;
        }
        (r.cargo ? cargo : pax).push_back(r.title);
    }
    // Stores the last type, which no later record closes.
    store();
}

// Counts the category's titles, logs the result and matches the option to it. Without any livery
// the option is switched off and its box disabled; otherwise the type lists are filled and the box
// enabled.
void lf_summarizeCategory(AircraftCategory category) {
    const CategoryOption c = lf_categoryOption(category);
    std::uint64_t counts[2] = {0, 0};
    TypeList types;
    for (std::size_t kind = 0; kind < 2; ++kind) {
        // A type with 4 pax and 2 cargo titles adds 4 and 2 to the counts and enters types twice.
        for (const auto& [type, titles] : typeTitles[kind]) {
            if (gf_aircraftCategory(type) != category) continue;
            counts[kind] += titles.size();
            types.push_back(type);
        }
    }
    if (counts[0] == 0 && counts[1] == 0) {
        gf_log(fmt::format("Category {}: No livery found", c.name));
        if (c.option == nullptr) return;
        // Saving and logging are needed only if the option was on; the box is disabled in either
        // case.
        if (c.option->value()) {
            c.option->setValue(false);
            gf_saveBoolParameter(*c.option);
            c.option->setCheckMark();
            // The text comes from a table and not from a literal, so fmt has to check it at run
            // time.
            gf_log(fmt::format(fmt::runtime(c.switchOffText), c.option->name));
        }
        lf_enableBox(*c.option, false);
        return;
    }
    const std::string cargoText =
        counts[1] > 0 ? fmt::format(" and {} cargo liverie{}", counts[1], gf_pluralSuffix(counts[1])) : std::string();
    gf_log(fmt::format("Category {}: {} pax liverie{}{}", c.name, counts[0], gf_pluralSuffix(counts[0]), cargoText));
    std::sort(types.begin(), types.end());
    // Removes the types found in both tables; unique only drops neighbours, hence the sort before
    // it.
    types.erase(std::unique(types.begin(), types.end()), types.end());
    lf_collectCategoryTypes(category == AircraftCategory::Light, category == AircraftCategory::Buzjets,
                            category == AircraftCategory::Rotorcraft, types);
    // Only makes the box usable; the option's value stays as it is.
    if (c.option != nullptr) lf_enableBox(*c.option, true);
}

// Adds the types to the list of their category and logs them in lines of 20: 45 types give lines
// of 20, 20 and 5. With all three flags false they are only logged. The lists are appended to, so
// they must be empty before a build.
void lf_collectCategoryTypes(bool isLight, bool isBuzjets, bool isRotorcraft, const TypeList& types) {
    constexpr std::string_view lineStart = "  ";
    std::string line(lineStart);
    std::size_t onLine = 0;
    for (const auto& type : types) {
        if (isLight) lightTypesWithLiveries.push_back(type);
        else if (isBuzjets) buzjetTypesWithLiveries.push_back(type);
        else if (isRotorcraft) rotorcraftTypesWithLiveries.push_back(type);
        line += type;
        line += ',';
        if (++onLine == typesPerLogLine) {
            // Drops the comma after the last type of the line.
            line.pop_back();
            gf_log(line);
            line = lineStart;
            onLine = 0;
        }
    }
    // Logs the rest; after exactly 40 types there is none, and no blank line appears.
    if (onLine > 0) {
        line.pop_back();
        gf_log(line);
    }
}

// True for a pax or a cargo livery alike, as liveryTable does not separate them.
bool gf_hasLivery(const std::string& airline, const std::string& type) {
    const auto a = liveryTable.find(airline);
    return a != liveryTable.end() && a->second.contains(type);
}

std::vector<std::string> gf_airlinesWithLiveries() {
    std::vector<std::string> codes;
    codes.reserve(liveryTable.size());
    // Cut to three characters, so two longer keys with the same start would give the same code
    // twice.
    for (const auto& entry : liveryTable) codes.push_back(entry.first.substr(0, 3));
    return codes;
}

bool gf_typeHasLivery(const std::string& type) { return typeTitles[0].contains(type) || typeTitles[1].contains(type); }

// Returns a view of the string in liveryTable, valid until the tables are reset, or an empty view
// when the title is unknown.
TitleView lf_findStoredTitle(std::string_view title) {
    if (lf_titleIndexBuilt) {
        const auto it = lf_titleIndex.find(title);
        return it == lf_titleIndex.end() ? TitleView{} : it->second;
    }
    // Used while the index is not built; it also returns the first of equal titles in table order.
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
    // Copied before the shuffle, so that the stored order stays and each call gets its own random
    // order.
    TypeList types = t->second;
    gf_shuffle(types);
    return types;
}

TypeList gf_makeSingletonList(const std::function<std::string()>& text) {
    std::string value = text();
    // An empty text gives an empty list, so a caller's loop never looks up an empty type.
    if (value.empty()) return {};
    return TypeList{std::move(value)};
}

void gf_connectLiveryCatalogToRefdata() {
    // Static because only its address is handed over; calling this again after a rebuild sets the
    // same object.
    static LiveryCatalogAnswers answers;
    gf_setLiveryCatalogPort(&answers);
}

}  // namespace qdx
