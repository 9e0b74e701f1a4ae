/*
 * Loads the aircraft, airline, publisher and registration data from one encrypted XML file into a
 * single set of tables and answers queries on it. gf_readDbase decrypts the file, lets
 * lf_loadTables fill a fresh DbaseTables section by section, and moves the result over lf_tables.
 * The public table names are references into lf_tables, so they show the new content at once.
 * Nothing may read the tables while gf_readDbase replaces them, and pointers to single entries do
 * not survive that. Unlike a read-once table, each call reads the file again.
 */
#include "refdata/dbase.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>
#include <gsl/narrow>
#include <pugixml.hpp>

#include "core/errors.h"
#include "core/log.h"
#include "core/text.h"
#include "refdata/data_files.h"

namespace qdx {
namespace {

// One struct for everything, so that a load can be built aside and swapped in with one assignment;
// a section that throws leaves the live tables as they were.
struct DbaseTables {
    TextSet aircraftTypes, highPerfTypes, heavyTypes, largeTypes, buzjetTypes, rotorcraftTypes, cargoTypes;
    std::vector<std::vector<std::string>> similarTypeGroups;
    TextSet icaoAirlines, cargoOperators;
    std::vector<std::vector<std::string>> publisherGroups;
    std::map<std::string, double, std::less<>> halfWingspans;
    std::array<double, aircraftCategoryCount> categoryHalfWingspans{};
    double maxHalfWingspan = 0.0;
    std::unordered_map<std::string, std::string> modelFixes;
    TextSet simaddonAirports;
    std::vector<ThirdParty> thirdParties;
    std::unordered_map<std::string, DbRecord> dbRecords;
    std::vector<std::string> shortRegistrationKeys;
};

DbaseTables lf_tables;

// The order of the tests decides for a type listed in several sections: one in both large and
// heavy is Large. A type in none of them, an unknown or empty one included, is Light. The tables
// are a parameter because lf_readWingspans needs the categories of a set that is not live yet.
AircraftCategory lf_category(const DbaseTables& t, std::string_view type) {
    if (t.largeTypes.contains(type)) return AircraftCategory::Large;
    if (t.heavyTypes.contains(type)) return AircraftCategory::Heavy;
    if (t.buzjetTypes.contains(type)) return AircraftCategory::Buzjets;
    if (t.rotorcraftTypes.contains(type)) return AircraftCategory::Rotorcraft;
    if (t.highPerfTypes.contains(type)) return AircraftCategory::HighPerf;
    return AircraftCategory::Light;
}

void lf_readListSection(const pugi::xml_document& doc, const char* section, TextSet& target, const char* element,
                        const char* attribute) {
    // A missing section or element gives an empty pugixml node without children, so the loop does
    // nothing and the check below reports it in the same way as an empty list.
    for (const auto& node : doc.child(section).children(element)) {
        for (auto& item : gf_splitComma(node.attribute(attribute).value())) target.insert(std::move(item));
    }
    // Looks at the whole target, not at what this call added, so the caller must pass an empty set
    // for the check to work.
    if (target.empty()) {
        throw UserErrorException(
            61, fmt::format("In XML file section [{}], element [{}], attribute [{}] is empty.", section, element, attribute));
    }
}

void lf_readTypesSection(const pugi::xml_document& doc, const char* section, TextSet& target, const char* element) {
    TextSet fresh;
    lf_readListSection(doc, section, fresh, element, "types");
    target = std::move(fresh);
}

void lf_readIcaoSection(const pugi::xml_document& doc, const char* section, TextSet& target) {
    TextSet fresh;
    lf_readListSection(doc, section, fresh, "ICAO", "codes");
    target = std::move(fresh);
}

void lf_readSimilarTypes(const pugi::xml_document& doc, DbaseTables& t) {
    for (const auto& node : doc.child("similar_types").children("similar")) {
        auto group = gf_splitComma(node.attribute("types").value());
        // Only the types inside a group are sorted; the groups keep their file order. A missing
        // section is no error and leaves the list empty.
        std::sort(group.begin(), group.end());
        t.similarTypeGroups.push_back(std::move(group));
    }
}

void lf_readPublishers(const pugi::xml_document& doc, DbaseTables& t) {
    std::vector<std::string> names;
    for (const auto& node : doc.child("publishers").children("pub")) names.emplace_back(node.attribute("names").value());
    std::sort(names.begin(), names.end());
    // std::unique drops only adjacent duplicates, hence the sort before it. The comparison uses
    // the unsplit text, so "A,B" and "B,A" stay two groups.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const auto& text : names) t.publisherGroups.push_back(gf_splitComma(text));
    gf_log(fmt::format("{} publishers read", t.publisherGroups.size()));
}

// Stores half wingspans in nautical miles and derives an average for each category, the fallback
// of gf_halfWingspanNm. It needs aircraftTypes and the category sets, so those sections must have
// been read before.
void lf_readWingspans(const pugi::xml_document& doc, DbaseTables& t) {
    bool any = false;
    for (const auto& node : doc.child("wingspans").children("wingspan")) {
        const std::string type = node.attribute("type").value();
        if (type.empty() || !t.aircraftTypes.contains(type)) {
            gf_logError(fmt::format("wingspan model {} is not valid, skipped", type));
            continue;
        }
        any = true;
        // Half of the span in metres, then 1852 metres to the nautical mile: 37.04 m gives 18.52 /
        // 1852 = 0.01.
        const double half = node.attribute("meters").as_double() * 0.5 / 1852.0;
        t.halfWingspans.emplace(type, half);  // the first element of a type wins
        t.maxHalfWingspan = std::max(t.maxHalfWingspan, half);
    }
    if (!any) return;
    std::array<double, aircraftCategoryCount> sums{};
    std::array<int, aircraftCategoryCount> counts{};
    // Goes over the map rather than the XML, so a type listed twice counts once. Two Heavy types
    // with 0.016 and 0.018 make an average of 0.017.
    for (const auto& [type, half] : t.halfWingspans) {
        const auto c = static_cast<std::size_t>(lf_category(t, type));
        sums[c] += half;
        ++counts[c];
    }
    for (std::size_t c = 0; c < aircraftCategoryCount; ++c) {
        // The test avoids a division by zero; a category without any wingspan keeps 0.0.
        if (counts[c] > 0) t.categoryHalfWingspans[c] = sums[c] / counts[c];
    }
}

void lf_readFixes(const pugi::xml_document& doc, DbaseTables& t) {
    for (const auto& node : doc.child("fixes").children("fx")) {
        const std::string wro = node.attribute("wro").value();
        const std::string cor = node.attribute("cor").value();
        // Only the corrected name has to be a known aircraft type, which is why aircraftTypes must
        // be filled first. The wrong name is not checked, and its first fix wins over later ones.
        if (cor.empty() || !t.aircraftTypes.contains(cor)) {
            gf_logError(fmt::format("wrong fix {} -> {}, the latter is not valid", wro, cor));
        } else if (!t.modelFixes.emplace(wro, cor).second) {
            gf_logError(fmt::format("wrong part of fix: '{}', already exists, skipped", wro));
        }
    }
}

void lf_readThirdParties(const pugi::xml_document& doc, DbaseTables& t) {
    for (const auto& node : doc.child("thirdpartiesP3D").children("thirdpartieP3D")) {
        t.thirdParties.push_back(ThirdParty{node.attribute("pub").value(), gf_splitComma(node.attribute("arpts").value())});
    }
}

void lf_readRecords(const pugi::xml_document& doc, DbaseTables& t, bool quiet) {
    const auto section = doc.child("dbase");
    std::size_t count = 0;
    // Counts first so that the map gets its room in one step and does not rehash while the records
    // go in.
    for (const auto& node : section.children("db")) {
        (void)node;
        ++count;
    }
    t.dbRecords.reserve(count);
    for (const auto& node : section.children("db")) {
        const char* reg = node.attribute("reg").value();
        // try_emplace puts an empty record in place and tells whether the registration was new. A
        // repeated one is skipped, so the first record in the file stays.
        const auto [it, added] = t.dbRecords.try_emplace(reg);
        if (!added) {
            if (!quiet) gf_logError(fmt::format("regcode {} already exists", reg));
            continue;
        }
        it->second = DbRecord{node.attribute("airl").value(), node.attribute("type").value(),
                              node.attribute("opr").value(), node.attribute("cargo").as_bool()};
    }
    for (const auto& entry : t.dbRecords) {
        // Keeps copies of the keys of up to 5 characters: "D-AB" is listed, "D-ABCD" with 6 is
        // not. They are sorted afterwards because the hash map has no useful order.
        if (entry.first.size() <= 5) t.shortRegistrationKeys.push_back(entry.first);
    }
    std::sort(t.shortRegistrationKeys.begin(), t.shortRegistrationKeys.end());
    if (!quiet) gf_log(fmt::format("{} dbase records read", t.dbRecords.size()));
}

// Loads a plain dbase file and reads every section into fresh tables.
DbaseTables lf_loadTables(const std::filesystem::path& plain, bool quiet) {
    pugi::xml_document doc;
    const auto result = doc.load_file(plain.c_str());
    if (!result) {
        throw UserErrorException(60, fmt::format("'{}' not read because of {}", plain.string(), result.description()));
    }
    // The order matters: the type lists come first because lf_readWingspans and lf_readFixes check
    // against them. The quiet flag reaches only lf_readRecords, so the other sections log their
    // messages in a mere check too.
    DbaseTables t;
    lf_readTypesSection(doc, "aircrafts", t.aircraftTypes, "aircraft");
    lf_readTypesSection(doc, "high_performance", t.highPerfTypes, "hpf");
    lf_readTypesSection(doc, "heavy", t.heavyTypes, "hvy");
    lf_readTypesSection(doc, "large", t.largeTypes, "lar");
    lf_readTypesSection(doc, "buzjet", t.buzjetTypes, "bzj");
    lf_readTypesSection(doc, "rotorcraft", t.rotorcraftTypes, "rot");
    lf_readTypesSection(doc, "cargo_types", t.cargoTypes, "cargo_type");
    lf_readSimilarTypes(doc, t);
    lf_readIcaoSection(doc, "ICAO_airlines", t.icaoAirlines);
    lf_readIcaoSection(doc, "cargo_operators", t.cargoOperators);
    lf_readPublishers(doc, t);
    lf_readWingspans(doc, t);
    lf_readFixes(doc, t);
    lf_readListSection(doc, "simaddonsP3D", t.simaddonAirports, "simaddonP3D", "arpts");
    lf_readThirdParties(doc, t);
    lf_readRecords(doc, t, quiet);
    return t;
}

}  // namespace

const TextSet& aircraftTypes = lf_tables.aircraftTypes;
const TextSet& highPerfTypes = lf_tables.highPerfTypes;
const TextSet& heavyTypes = lf_tables.heavyTypes;
const TextSet& largeTypes = lf_tables.largeTypes;
const TextSet& buzjetTypes = lf_tables.buzjetTypes;
const TextSet& rotorcraftTypes = lf_tables.rotorcraftTypes;
const TextSet& cargoTypes = lf_tables.cargoTypes;
const std::vector<std::vector<std::string>>& similarTypeGroups = lf_tables.similarTypeGroups;
const TextSet& icaoAirlines = lf_tables.icaoAirlines;
const TextSet& cargoOperators = lf_tables.cargoOperators;
const std::vector<std::vector<std::string>>& publisherGroups = lf_tables.publisherGroups;
const std::map<std::string, double, std::less<>>& halfWingspans = lf_tables.halfWingspans;
const std::array<double, aircraftCategoryCount>& categoryHalfWingspans = lf_tables.categoryHalfWingspans;
const double& maxHalfWingspan = lf_tables.maxHalfWingspan;
const std::unordered_map<std::string, std::string>& modelFixes = lf_tables.modelFixes;
const TextSet& simaddonAirports = lf_tables.simaddonAirports;
const std::vector<ThirdParty>& thirdParties = lf_tables.thirdParties;
const std::unordered_map<std::string, DbRecord>& dbRecords = lf_tables.dbRecords;
const std::vector<std::string>& shortRegistrationKeys = lf_tables.shortRegistrationKeys;

bool gf_readDbase() {
    // The plain file goes again on every way out, the failures included.
    const PlainFileGuard guard(dbaseXmlFile);
    if (!std::filesystem::exists(dbaseEncFile)) {
        throw std::runtime_error(fmt::format("{} not available", dbaseEncFile.string()));
    }
    // gf_streamDecrypt has already logged the cause and removed the plain file when it returns
    // false.
    if (!gf_streamDecrypt(dbaseEncFile, dbaseXmlFile)) {
        throw std::runtime_error(fmt::format("{} stream decrypt failed", dbaseEncFile.string()));
    }
    // Everything is read into fresh tables that replace the old ones only when all went well.
    auto t = lf_loadTables(dbaseXmlFile, false);
    // Last step that changes anything: the exceptions above leave the former tables in use. The
    // function returns true or throws, never false.
    lf_tables = std::move(t);
    gf_removeFileIfExists(dbaseXmlFile);
    return true;
}

void gf_checkDbaseXml(const std::filesystem::path& plain) { (void)lf_loadTables(plain, true); }

AircraftCategory gf_aircraftCategory(std::string_view type) { return lf_category(lf_tables, type); }

// The empty text is refused first, so an empty item in the list could not make it a known type.
bool gf_isKnownAircraftType(std::string_view type) { return !type.empty() && lf_tables.aircraftTypes.contains(type); }

bool gf_isIcaoAirline(std::string_view airline) { return !airline.empty() && lf_tables.icaoAirlines.contains(airline); }

double gf_halfWingspanNm(std::string_view type) {
    if (const auto it = lf_tables.halfWingspans.find(type); it != lf_tables.halfWingspans.end()) return it->second;
    // Without an own entry the category average answers. An unknown type falls into Light and gets
    // that average, or 0.0 when no Light type has a wingspan.
    return lf_tables.categoryHalfWingspans[static_cast<std::size_t>(gf_aircraftCategory(type))];
}

}  // namespace qdx
