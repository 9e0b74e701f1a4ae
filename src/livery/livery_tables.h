#pragma once
// The livery catalogue's tables of installed liveries: the master table (airline, then aircraft
// type, to the titles of the installed liveries) and the two tables of titles per type over all
// airlines, one for passenger and one for cargo liveries. The catalogue fills them on the
// session worker during start-up; the matching reads them there afterwards.
#include <map>
#include <string>
#include <vector>

namespace qdx {

using LiveryTitles = std::vector<std::string>;
using TypeTitles = std::map<std::string, LiveryTitles>;

// Airline code (its first three characters are the ICAO code) -> type -> titles.
extern std::map<std::string, TypeTitles> liveryMasterTable;
extern TypeTitles passengerTypeTable;
extern TypeTitles cargoTypeTable;

// The master table holds at least one livery of the type for the airline.
bool gf_hasLivery(const std::string& airline, const std::string& type);
// The first three characters of every key of the master table, in its order (a code can
// appear twice).
std::vector<std::string> gf_airlinesWithLiveries();
// The type is a key of the passenger or the cargo type table.
bool gf_typeHasLivery(const std::string& type);

// Lets the similar-type tables of the reference data ask these tables; called once at start.
void gf_connectLiveryCatalogToRefdata();

}  // namespace qdx
