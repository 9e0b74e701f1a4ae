#pragma once
// Questions about registrations, similar aircraft types and scenery publishers, answered from
// the tables of the registration database (dbase.h).
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "refdata/dbase.h"

namespace qdx {

// The spellings of a registration to try, in order: DAIBL gives DA-IBL, D-AIBL, DAIBL;
// N-numbers, registrations with a dash and those shorter than 5 characters only themselves.
std::vector<std::string> gf_registrationVariants(std::string_view registration);
// A copy of the record of the first spelling that dbRecords holds.
std::optional<DbRecord> gf_lookupRegistration(std::string_view registration);
std::string gf_operatorOfRegistration(std::string_view registration);
std::string gf_airlineOfRegistration(std::string_view registration);
// The first key of dbRecords of at most 5 characters, byte-wise ascending, that occurs in
// the text as a whole token: the characters beside it are no letters, digits or "-". An
// empty key never counts.
std::optional<std::string> gf_registrationPrefix(std::string_view text);

// What the similar-type tables ask of the livery catalogue, which lives above this area.
// The catalogue implements it and installs it at start; without it nothing has a livery.
class LiveryCatalogPort {
public:
    virtual ~LiveryCatalogPort() = default;
    // The type is a key of the catalogue's passenger or cargo type table.
    virtual bool typeHasLivery(const std::string& type) = 0;
    // The catalogue holds a livery of the type for the airline.
    virtual bool hasLivery(const std::string& airline, const std::string& type) = 0;
    // One airline code per key of the catalogue's master table, in its order.
    virtual std::vector<std::string> airlinesWithLiveries() = 0;
};
LiveryCatalogPort* gf_liveryCatalogPort();
void gf_setLiveryCatalogPort(LiveryCatalogPort* port);

// Type to the other members of its similar group that have an installed livery.
extern const std::unordered_map<std::string, std::vector<std::string>>& similarTypesWithLiveries;
// Airline to: type it has no livery of, to the similar types it has liveries of.
extern const std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::string>>>&
    airlineSimilarTypes;

// Builds both tables afresh from similarTypeGroups and the installed liveries; called by the
// livery catalogue once its tables are complete. Logs "{} similar model definitions".
void gf_buildSimilarTypeTables();

// "simaddon" for a file name containing ORBX (any case), else the first name of the first
// publisher group with a name in the file name (any case), else "unknown".
std::string gf_publisherFromFilename(std::string_view fileName);

}  // namespace qdx
