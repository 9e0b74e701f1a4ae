#pragma once
// The RealTraffic airport table, input\airports.enc (plain form airports.xml): the airports
// for which RealTraffic reports traffic, sorted by code. Filled once per process by the first
// gf_readAirports and never changed afterwards; references to its rows stay valid.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/geodesy.h"

namespace qdx {

struct Airport {
    std::string code;  // ICAO code as RealTraffic uses it
    std::string iata;  // may be empty
    double lat = 0.0;  // degrees
    double lon = 0.0;  // degrees
    double alt = 0.0;  // feet
    std::int32_t stands = 0;  // class of the stand data the download server keeps

    LatLon latLon() const { return LatLon{lat, lon}; }
    // "EDDF (FRA)", "EDDF" without IATA code, "?" for an empty code.
    std::string label() const;
};

extern const std::vector<Airport>& rtAirports;

// What the airport table asks of the airport stand data, which lives above it. The stand
// data area implements it and installs it at start; without it no airport has stand data.
class StandDataPort {
public:
    virtual ~StandDataPort() = default;
    // Distance in nautical miles to the nearest stand of the airport's stand file, its id
    // written into standId; 100 (standId unchanged) when the airport has no stand data.
    virtual double closestStandDistanceNm(const Airport& airport, const LatLon& position, std::string& standId) = 0;
    // One line for the airports scan log.
    virtual void addScanLogLine(const std::string& line) = 0;
};
StandDataPort* gf_standDataPort();
void gf_setStandDataPort(StandDataPort* port);

// Reads the table the first time in the process; later calls read nothing. True when the
// table holds at least one airport. Raises UserErrorException 88 when the file cannot be
// loaded; the plain file is removed on every way out.
bool gf_readAirports();
// Loads a plain airport file as gf_readAirports does, without touching the table: whether
// a new file would load. Throws std::runtime_error with what is wrong.
void gf_checkAirportsXml(const std::filesystem::path& plain);

// The first row whose code equals the text exactly; nullptr when none.
const Airport* gf_findRtAirport(std::string_view code);
bool gf_isRtAirport(std::string_view code);
// The airport within 5 nm chosen as closest to the position (a neighbour with a nearer stand
// can win over it); nullptr when none is within 5 nm.
const Airport* gf_closestRtAirport(const LatLon& position);

// Tests only: forgets the table so that the next gf_readAirports reads it again.
void gf_forgetAirportTableForTests();

}  // namespace qdx
