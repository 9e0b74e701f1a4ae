#pragma once
// The park-airport list: the airports the user wants filled with parked aircraft, read from
// airports/my_park_airports.txt (one "ICAO" or "ICAO,stand" a line) and from the stand files of
// airports/my_thirdparty. Its front entry is the park airport used last. The list and the file
// are used from the session worker and from the SimConnect thread: every read, write or change
// of entries happens under parkAirportListMutex (recursive, so that a caller that changes the
// front entry keeps it while it writes the file).
#include <cstddef>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/geodesy.h"

namespace qdx {

struct ParkAirport {
    std::string icao;           // exactly as written (case-sensitive)
    std::string reservedStand;  // the user's stand there; "" when none
    LatLon position;            // from the RealTraffic airport table
    double distanceNm = 0.0;    // from the user aircraft, set by the park-airport choice
};

extern std::recursive_mutex parkAirportListMutex;
extern std::list<ParkAirport> parkAirports;  // under parkAirportListMutex; size() is its length

// airports/my_park_airports.txt, relative to the program folder.
std::filesystem::path gf_parkAirportListPath();

// Clears the list and fills it from the file, then from the my_thirdparty folder. False when a
// line named an airport the RealTraffic table does not know or an error was caught; true also
// when the file does not exist.
bool lf_readMyParkAirports();
// Appends the my_thirdparty airports that are not in the list yet (one per file stem).
void lf_addThirdpartyParkAirports();
// Writes the front entry's line into the file (sorted, duplicates dropped, replaced through a
// temporary file). Nothing with an empty list.
void lf_writeMyParkAirports();
// Replaces every line whose ICAO part is `icao` by `newLine` (so that no other line of the code
// can win at the next read); the position of the first one replaced, or end() when none was.
std::vector<std::string>::iterator lf_updateParkAirportLine(std::vector<std::string>& lines, std::string_view icao,
                                                            const std::string& newLine);

// The position of the front entry; nothing when the list is empty.
bool gf_firstParkAirportPosition(LatLon& position);

}  // namespace qdx
