#pragma once
// What the airport stand data answers to the reference data: the nearest stand of an
// airport's stand file (stand_location.h), and the airports scan log.
#include <string>
#include <vector>

#include "airports/stand_location.h"
#include "refdata/airport_table.h"

namespace qdx {

// One stand of a stand file, as far as the distance questions need it.
struct StandPoint {
    std::string id;
    LatLon position;
};

// Distance in nm from the position to the nearest of the stands, its id written into standId;
// a stand is taken when it is strictly nearer than 100 nm and than every stand before it.
// 100 (standId unchanged) when no stand qualifies.
double gf_nearestStand(const std::vector<StandPoint>& stands, const LatLon& position, std::string& standId);

// The airports scan log: kept in memory under its own lock while the scan runs (scan tasks
// add to it from their threads); the scan takes the lines at its end to write them out.
void gf_addScanLogLine(const std::string& line);
std::vector<std::string> gf_takeScanLogLines();

// Lets the airport table ask for stand distances and hand over scan-log lines; called once at start.
void gf_connectStandDataToAirportTable();

}  // namespace qdx
