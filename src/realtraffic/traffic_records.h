#pragma once
// RealTraffic's traffic records (a 48-element JSON array per live aircraft, a short array per
// parked one) turned into typed records, and the traffic filter: a record that is malformed,
// out of range, of an unwanted kind or blocked by the user never enters a list.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/geodesy.h"
#include "refdata/dbase.h"

namespace qdx {

// The identity part of every traffic record and every aircraft record.
struct TrafficIdent {
    std::string airline;  // airline or operator ICAO code
    std::string type;     // ICAO aircraft type code
    std::string origin;
    std::string destination;
    std::string callsign;
    std::string coupledCallsign1;  // the traffic engine's; empty here
    std::string coupledCallsign2;  // the traffic engine's; empty here
    std::string registration;
    bool coupledLookedUp = false;  // the traffic engine's; false here
    bool operator==(const TrafficIdent&) const = default;
};

// One timed position sample of a live aircraft.
struct PosSample {
    double lat = 0.0;       // degrees
    double lon = 0.0;       // degrees
    double altitude = 0.0;  // feet, QNH-corrected; exactly 0 means on the ground
    double groundSpeed = 0.0;  // knots
    double track = 0.0;        // degrees
    double verticalRate = 0.0;  // as reported
    double speed = 0.0;         // knots
    std::int32_t ticks = 0;     // engine tick at which it is due; stamped at the hand-over
    bool airborne = false;
    bool stationary = false;
    bool headingValid = false;      // heading holds a value
    std::optional<double> bank;     // radians; a positive roll gives a negative bank
    std::optional<double> heading;  // radians, true
    bool operator==(const PosSample&) const = default;
};

struct LiveTrafficRecord {
    TrafficIdent ident;
    PosSample sample;
    double timestamp = 0.0;  // seconds since 1970
    std::uint32_t hexId = 0;  // always above 10000
};

struct ParkedTrafficRecord {
    TrafficIdent ident;
    double lat = 0.0;
    double lon = 0.0;
    std::uint32_t hexId = 0;  // always above 10000
    // The UTC half-hour slot of the sighting (0..47, -1 when the time cannot be converted);
    // the parked-traffic request turns it into the sighting's age in half-hours.
    std::int32_t halfHour = -1;
    std::string stand;
};

// Identifiers at or below this are not RealTraffic's (the static parked aircraft use them).
inline constexpr std::uint32_t minHexId = 10000;

// Special type codes, and any type longer than 4 bytes; exact and case-sensitive.
bool isSpecialTypeCode(std::string_view type);
// The type and emitter-category filter of live records.
bool passesTypeCategoryFilter(std::string_view type, std::string_view category);
// Buzjets, Large and Heavy always; Light, HighPerf and Rotorcraft as their options say.
bool gf_categoryEnabled(AircraftCategory category);

// Callsigns and identifiers of the live records seen while collecting is on. The parser
// fills the sets on the traffic reader's thread; the traffic engine takes them on the
// worker thread. Every access is under the one mutex.
class SeenTraffic {
public:
    void add(const std::string& callsign, std::uint32_t hexId);
    // Both sets, leaving both empty.
    std::pair<std::unordered_set<std::string>, std::unordered_set<std::uint32_t>> take();
    void clearCallsigns();
    bool containsCallsign(const std::string& callsign) const;
    bool containsId(std::uint32_t hexId) const;

private:
    mutable std::mutex mutex_;
    std::unordered_set<std::string> callsigns_;
    std::unordered_set<std::uint32_t> ids_;
};

// The parsers and the state of the traffic reader that they read and write. Both parsers run
// on the traffic reader's thread; the values that other threads set are atomic or locked.
class TrafficRecordParser {
public:
    TrafficRecordParser();

    // Parses one live record (the value the reader moved into its parse slot) and appends at
    // most one record to liveRecords; always sets the program's dataTime from element 10.
    void processLine(const nlohmann::json& record);
    // Parses one parked record, the value of the member `memberName` (the identifier in
    // hexadecimal), and appends at most one record to parkedRecords. A short array is
    // extended with nulls in place.
    void processParkedTrafficLine(std::string_view memberName, nlohmann::json& parkedRecord);

    // Written on the session worker, read per record.
    void setQueryCentre(const LatLon& centre);
    LatLon queryCentre() const;
    // The park airport's elevation while its stand file is loaded (feet); nothing otherwise.
    void setReferenceElevation(std::optional<double> feet);
    std::optional<double> referenceElevation() const;

    // The parser's part of the reset before a restart: lists, seen callsigns, collecting,
    // reference elevation, QNH 1013 and the block toggle. The last blocked callsign stays.
    void resetParserState();

    std::vector<LiveTrafficRecord> liveRecords;
    std::vector<ParkedTrafficRecord> parkedRecords;
    std::atomic<std::int32_t> qnh{1013};  // hPa, published by the weather reader
    std::atomic<bool> collectSeen{false};
    SeenTraffic seen;
    bool blockToggle = true;  // the next blocked record raises the block event

private:
    bool checkCallsign(const nlohmann::json& record, LiveTrafficRecord& r);

    mutable std::mutex centreMutex_;
    LatLon queryCentre_;
    std::atomic<double> referenceElevation_;  // NaN: none
    std::string lastBlockedCallsign_;  // never reset
};

}  // namespace qdx
