/*
 * Sets up what a test of TrafficRecordParser needs and takes it down again. The fixture works in a
 * temporary directory, where it writes and loads the small database, opens the log and registers a
 * FakeEngine, then gives the parser its query centre. Settings, rangeNm, dataTime and the window
 * state are process-wide, so both the constructor and the destructor set them. The two builders
 * give JSON arrays that the parser accepts, so a test can start from one and alter the element it
 * is about, then look at the result and at logBody().
 */
#pragma once
// What the traffic record tests share: a small registration database, a stand-in for the
// traffic engine's port, settings put back after each test, and builders of records.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/parameters.h"
#include "core/stop.h"
#include "core/timeutil.h"
#include "core/window_state.h"
#include "datafile/datafile.h"
#include "realtraffic/engine_link.h"
#include "realtraffic/traffic_records.h"
#include "refdata/data_files.h"
#include "refdata/dbase.h"
#include "support/test_support.h"

namespace qdx::test {

// Large A320, A388; heavy B744, B763; high-performance F16; rotorcraft H160; light C172.
inline const char* recordsDbaseXml = R"(<?xml version="1.0"?>
<aircrafts><aircraft types="A320,A388,B744,B763,B752,C172,H160,F16"/></aircrafts>
<high_performance><hpf types="F16"/></high_performance>
<heavy><hvy types="B744,B763,A388"/></heavy>
<large><lar types="A320,B752"/></large>
<buzjet><bzj types="GLF6"/></buzjet>
<rotorcraft><rot types="H160"/></rotorcraft>
<cargo_types><cargo_type types="B744"/></cargo_types>
<ICAO_airlines><ICAO codes="DLH,KLM,CLH"/></ICAO_airlines>
<cargo_operators><ICAO codes="GEC"/></cargo_operators>
<simaddonsP3D><simaddonP3D arpts="EHAM"/></simaddonsP3D>
<dbase>
  <db reg="D-AIBL" airl="DLH" type="A320" opr="CLH"/>
  <db reg="PH-BFA" airl="KLM" type="B744"/>
</dbase>
)";

// Answers with whatever stand name the test put in userStand and keeps the blocked identifiers in
// the order they were queued, duplicates included.
class FakeEngine final : public TrafficEnginePort {
public:
    std::string userStandName() override { return userStand; }
    void queueBlockedAircraft(std::uint32_t hexId) override { blocked.push_back(hexId); }

    std::string userStand;
    std::vector<std::uint32_t> blocked;
};

class RecordsTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedCwd cwd{dir.path()};
    FakeEngine engine;
    TrafficRecordParser parser;
    Settings& settings = gf_settings();
    // Taken before the constructor body sets 40 nm, and put back by the destructor.
    const double savedRange = rangeNm.load();

    RecordsTest() {
        gf_resetStopState();
        gf_windowState().resetSessionState();
        std::filesystem::create_directories(inputFolder);
        gf_openLog();
        gf_encryptDataBytes(DataKey{}, recordsDbaseXml, dbaseEncFile);
        gf_readDbase();
        gf_setTrafficEnginePort(&engine);
        gf_publishParkAirport(std::nullopt);
        gf_publishReservedStandName("");
        // The filter settings start at their open values, so that a record is dropped for what the
        // test itself changes.
        settings.AIRBORNE_ONLY.setValue(false);
        settings.BLOCK_CALLSIGN.setValue("");
        settings.LIGHT_AIRCRAFT.setValue(true);
        settings.HIGH_PERF_AIRCRAFT.setValue(true);
        settings.HELICOPTERS.setValue(true);
        rangeNm = 40.0;
        dataTime = 0.0;
        parser.setQueryCentre({52.3, 4.76});
        // Measured last, so that lines logged while the database was loaded stay out of logBody().
        logStart = logText().size();
    }
    ~RecordsTest() override {
        // The engine is a member of this fixture, so the process-wide pointer is cleared before
        // the object goes.
        gf_setTrafficEnginePort(nullptr);
        gf_publishParkAirport(std::nullopt);
        gf_publishReservedStandName("");
        settings.AIRBORNE_ONLY.setValue(false);
        settings.BLOCK_CALLSIGN.setValue("");
        settings.LIGHT_AIRCRAFT.setValue(true);
        settings.HIGH_PERF_AIRCRAFT.setValue(true);
        settings.HELICOPTERS.setValue(true);
        rangeNm = savedRange;
        dataTime = 0.0;
        gf_closeLog();
        gf_windowState().resetSessionState();
    }

    std::string logText() {
        gf_flushLog();
        return readFile(dir / "Log.txt");
    }
    // What the test logged, after the set-up's lines.
    std::string logBody() { return logText().substr(logStart); }

    std::size_t logStart = 0;
};

// A live record that every filter passes: airborne at 3000 ft near the query centre.
inline nlohmann::json gf_liveRecord() {
    auto r = nlohmann::json::array();
    // The array has 48 elements and each field is found by its index; those not set below stay
    // null.
    for (int i = 0; i < 48; ++i) r.push_back(nullptr);
    r[0] = "4ca7b1";
    r[1] = 52.31;
    r[2] = 4.75;
    r[3] = 92.5;
    r[4] = 3000;
    r[5] = 210.0;
    r[8] = "A320";
    r[9] = "PH-EXA";
    r[10] = 1800000000.25;
    r[11] = "EHAM";
    r[12] = "LOWI";
    r[13] = "KLM1234";
    r[15] = -704;
    r[17] = "adsb_icao";
    r[20] = 250.0;
    r[23] = 0;
    r[25] = 93.0;
    r[28] = "A3";
    return r;
}

// A parked record that is accepted: a known large type at stand "B12".
inline nlohmann::json gf_parkedRecord() {
    // Positional like the live record, but shorter: position, stand, type, registration, time in
    // seconds and callsign.
    return nlohmann::json::array({52.308, 4.7632, "B12", "A320", "PH-AAA", 1800000000, "KLM42"});
}

}  // namespace qdx::test
