#pragma once
// One installed livery as the scan finds it and the catalogue stores it, and the list of them
// that a scan fills and the catalogue reader refills.
#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <tuple>

namespace qdx {

struct LiveryData {
    std::string airl;   // "PVT" when no airline could be found
    std::string type;   // aircraft type code
    std::string title;  // the simulator's name of the livery, unique within one scan
    std::string atcid;  // registration; empty when none can be used
    std::int32_t prio = 0;  // 1 for the first livery folder; 0 when read back from the catalogue
    bool cargo = false;

    // Airline, type, title, each byte by byte.
    friend bool operator<(const LiveryData& a, const LiveryData& b) {
        return std::tie(a.airl, a.type, a.title) < std::tie(b.airl, b.type, b.title);
    }
};

// Duplicates: everything but the folder priority equal.
bool sameLivery(const LiveryData& a, const LiveryData& b);
bool gf_sameAirlineType(const LiveryData& a, const LiveryData& b);

// A linked list, so that the results of many file tasks are joined by relinking nodes.
using LiveryList = std::list<LiveryData>;

// Filled by a scan or by the catalogue reader, emptied once the tables are built. Worker only.
extern LiveryList scannedLiveries;

// Titles that a scan must leave out: filled before a scan, read by its tasks without a lock.
using DontUseTitles = std::set<std::string, std::less<>>;

}  // namespace qdx
