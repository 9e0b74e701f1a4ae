#pragma once
// The park-airport harness: the engine harness with a RealTraffic airport table of the test's
// own, the airports folder with its my_thirdparty folder, and helpers for the list file.
#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "airports/stand_location.h"
#include "engine/park_airports.h"
#include "engine_fixture.h"
#include "refdata/airport_table.h"
#include "refdata/data_key.h"

namespace qdx::test {

struct TableAirport {
    std::string code;
    double lat;
    double lon;
    int stands = 1;  // 0: the download server keeps no stand file of it
};

// Amsterdam, Heathrow, Frankfurt and Rotterdam (24 nm from Amsterdam, no archived stand file).
inline const std::vector<TableAirport> parkTableAirports{
    {"EHAM", 52.3086, 4.7639}, {"EGLL", 51.4775, -0.4614}, {"EDDF", 50.0333, 8.5706}, {"EHRD", 51.9569, 4.4372, 0}};

inline void gf_loadAirportTable(const std::vector<TableAirport>& airports) {
    std::string xml = "<?xml version=\"1.0\"?>\n<airports>\n";
    for (const auto& a : airports)
        xml += fmt::format("<airport code=\"{}\" iata=\"\" lat=\"{}\" lon=\"{}\" alt=\"10\" stands=\"{}\"/>\n", a.code,
                           a.lat, a.lon, a.stands);
    xml += "</airports>\n";
    gf_forgetAirportTableForTests();
    gf_encryptDataBytes(DataKey{}, xml, airportsEncFile);
    ASSERT_TRUE(gf_readAirports());
}

class ParkListTest : public EngineTest {
protected:
    ParkListTest() {
        std::filesystem::create_directories(gf_myThirdpartyFolder());
        gf_loadAirportTable(parkTableAirports);
        std::lock_guard lock(parkAirportListMutex);
        parkAirports.clear();
    }
    ~ParkListTest() override {
        {
            std::lock_guard lock(parkAirportListMutex);
            parkAirports.clear();
        }
        gf_forgetAirportTableForTests();
    }

    static std::string listFile() {
        std::error_code ec;
        if (!std::filesystem::exists(gf_parkAirportListPath(), ec)) return "<none>";
        return readFile(gf_parkAirportListPath());
    }
    static std::vector<std::pair<std::string, std::string>> entries() {
        std::lock_guard lock(parkAirportListMutex);
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& e : parkAirports) out.emplace_back(e.icao, e.reservedStand);
        return out;
    }
};

}  // namespace qdx::test
