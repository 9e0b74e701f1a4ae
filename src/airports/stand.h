#pragma once
// The stand records of a park airport: one parking position (Stand) and one aircraft seen
// parked at it on a weekday during some half-hours (StandOption). The current stand list is a
// vector of Stand that the traffic engine owns; the stand files fill it and write it back.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/geodesy.h"
#include "core/week_time.h"

namespace qdx {

struct StandOption {
    std::string airline;          // ICAO code of the airline or operator
    std::string type;             // aircraft type designator
    std::string registration;
    std::string callsign;         // may be empty
    std::string coupledCallsign;  // may be empty
    HourSet hours = 0;            // UTC half-hour slots 0..47 of the day
    std::int32_t seq = 0;         // 1-based within its stand; 0: dropped, not written back
    std::int32_t day = 0;         // ISO weekday 1..7; 0 when the file gave none
    std::uint32_t fromBaseFile = 0;  // 1: read from the airport's own stand file
    std::uint32_t real = 0;          // 1 real (reported at the stand), 0 soft (inferred)
};

// An aircraft recorded at a stand during this run, by its 24-bit hex id.
struct LearnedStandUse {
    WeekTime lastSeen;
    std::int32_t seq = 0;
};

struct Stand {
    // An empty stand, for the engine's own tests and containers.
    Stand() = default;
    // The radius comes in metres and is kept in nautical miles; the heading is in radians.
    Stand(std::string id, std::vector<StandOption> options, const LatLon& position, double heading,
          double radiusMetres, bool cargo, bool ramp, bool heli);

    std::vector<StandOption> options;  // in file order
    std::unordered_map<std::uint32_t, LearnedStandUse> learnedReal;
    std::unordered_map<std::uint32_t, LearnedStandUse> learnedSoft;
    std::string id;                          // unique within an airport
    std::vector<std::uint32_t> neighbours;   // numbers of the stands whose circle overlaps this one
    LatLon position;                         // degrees
    double heading = 0.0;                    // radians, true
    double radius = 0.0;                     // nautical miles
    std::uint32_t number = 0;                // 1-based place in the list; 0 until numbered
    bool manual = false;                     // made by hand in a learned file
    bool radiusChange = false;               // saved as a learned change
    bool cargoChange = false;                // saved as a learned change
    bool staticTaken = false;                // a static aircraft has been planned here
    bool liveTaken = false;                  // a live aircraft is parking or parked here
    bool reserved = false;                   // the user's reserved stand
    bool neighbourTaken = false;             // a neighbour holds a static aircraft
    bool cargo = false;
    bool ramp = false;
    bool heli = false;
};

// Same weekday, realness, registration, airline and type (exact), and at least one half-hour
// in common. Callsigns, seq and origin take no part.
bool sameOption(const StandOption& a, const StandOption& b);

}  // namespace qdx
