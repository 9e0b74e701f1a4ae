#pragma once
// The registration and aircraft-type database, input\dbase.enc (plain form dbase.xml):
// aircraft types and their size categories, similar types, airlines, publishers, wingspans,
// type corrections, archived stand files, and one record per registration.
//
// The tables are filled by gf_readDbase during the first session's start-up, before the
// threads that read them start, and never change afterwards; any thread reads them
// without a lock.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qdx {

enum class AircraftCategory : std::int32_t {
    Light = 0,
    Buzjets = 1,
    Large = 2,
    Heavy = 3,
    HighPerf = 4,
    Rotorcraft = 5,
};
inline constexpr std::size_t aircraftCategoryCount = 6;

// One registration's record; the registration is its key in dbRecords.
struct DbRecord {
    std::string airl;   // airline the registration belongs to
    std::string type;   // ICAO aircraft type code
    std::string opr;    // operator; empty when none
    bool cargo = false; // flies cargo
    bool operator==(const DbRecord&) const = default;
};

// A publisher whose stand files the download server keeps; each airport item is a
// four-character code followed by the number of stands in the archived file.
struct ThirdParty {
    std::string pub;
    std::vector<std::string> arpts;
};

using TextSet = std::set<std::string, std::less<>>;

extern const TextSet& aircraftTypes;
extern const TextSet& highPerfTypes;
extern const TextSet& heavyTypes;
extern const TextSet& largeTypes;
extern const TextSet& buzjetTypes;
extern const TextSet& rotorcraftTypes;
extern const TextSet& cargoTypes;
extern const std::vector<std::vector<std::string>>& similarTypeGroups;  // members sorted
extern const TextSet& icaoAirlines;
extern const TextSet& cargoOperators;
extern const std::vector<std::vector<std::string>>& publisherGroups;  // first name = publisher
extern const std::map<std::string, double, std::less<>>& halfWingspans;  // nautical miles
extern const std::array<double, aircraftCategoryCount>& categoryHalfWingspans;
extern const double& maxHalfWingspan;
extern const std::unordered_map<std::string, std::string>& modelFixes;  // wrong -> correct type
extern const TextSet& simaddonAirports;
extern const std::vector<ThirdParty>& thirdParties;
extern const std::unordered_map<std::string, DbRecord>& dbRecords;
// The keys of dbRecords of at most 5 characters, byte-wise ascending.
extern const std::vector<std::string>& shortRegistrationKeys;

// Decrypts input\dbase.enc, reads every section and removes the plain file again (on every
// way out). Always true; every failure is raised: std::runtime_error "{} not available" or
// "{} stream decrypt failed", UserErrorException 60 (not loadable) or 61 (a required section
// without item). A failed reading leaves the tables as they were.
bool gf_readDbase();
// Reads a plain dbase file as gf_readDbase does, into tables of its own that are then
// dropped: whether a new file would load. Raises what gf_readDbase would; logs nothing.
void gf_checkDbaseXml(const std::filesystem::path& plain);

AircraftCategory gf_aircraftCategory(std::string_view type);
bool gf_isKnownAircraftType(std::string_view type);
bool gf_isIcaoAirline(std::string_view airline);
// The type's own half wingspan, else its category's average (nautical miles).
double gf_halfWingspanNm(std::string_view type);

}  // namespace qdx
