#pragma once
// The engine test harness: a program folder of the test's own with its log and a small
// registration database, the engine and the link reset before and after every test, and the
// engine stepped on the test's thread. Traffic goes in through gf_takeTrafficSnapshot, simulator
// events through gf_queueSimEvent; what the engine sent is read from the link's queues.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/message_line.h"
#include "core/parameters.h"
#include "core/stop.h"
#include "core/timeutil.h"
#include "core/window_state.h"
#include "datafile/datafile.h"
#include "engine/engine_queues.h"
#include "engine/engine_state.h"
#include "engine/engine_tick.h"
#include "engine/intake.h"
#include "engine/sim_event_handling.h"
#include "livery/livery_table_fixture.h"
#include "refdata/data_files.h"
#include "refdata/dbase.h"
#include "simlink/link_internal.h"
#include "simlink/sim_commands.h"
#include "simlink/sim_events.h"
#include "simlink/sim_ids.h"
#include "simlink/sim_link.h"
#include "support/test_support.h"

namespace qdx::test {

// Large A320, B738; heavy B744; buzjet GLF6; high-performance F16; rotorcraft H160; light C172.
inline const char* engineDbaseXml = R"(<?xml version="1.0"?>
<aircrafts><aircraft types="A320,B738,B744,C172,H160,F16,GLF6"/></aircrafts>
<high_performance><hpf types="F16"/></high_performance>
<heavy><hvy types="B744"/></heavy>
<large><lar types="A320,B738"/></large>
<buzjet><bzj types="GLF6"/></buzjet>
<rotorcraft><rot types="H160"/></rotorcraft>
<cargo_types><cargo_type types="B744"/></cargo_types>
<ICAO_airlines><ICAO codes="DLH,KLM"/></ICAO_airlines>
<cargo_operators><ICAO codes="GEC"/></cargo_operators>
<simaddonsP3D><simaddonP3D arpts="EHAM"/></simaddonsP3D>
<dbase>
  <db reg="D-AIBL" airl="DLH" type="A320"/>
  <db reg="PH-BXA" airl="KLM" type="B738"/>
</dbase>
)";

// One generic livery of every type of the database, titled by the type.
inline std::vector<LiveryData> engineLiveries() {
    std::vector<LiveryData> liveries;
    for (const char* type : {"A320", "B738", "B744", "C172", "H160", "F16", "GLF6"})
        liveries.push_back(LiveryData{"ZZZ", type, type, "", 0, false});
    return liveries;
}

// The engine's and the link's process-wide state back to a new session's.
inline void resetEngineAndLink() {
    gf_resetTraffic();
    gf_resetSimLinkState();
    gf_reserveSimQueues(5);
    gf_setSnapshotBuffering(false);
    gf_resetStopState();
    gf_clearMessageLine();
    gf_windowState().resetSessionState();
    auto& s = gf_settings();
    s.LIGHT_AIRCRAFT.setValue(true);
    s.HIGH_PERF_AIRCRAFT.setValue(true);
    s.HELICOPTERS.setValue(true);
    s.LOG.setValue(true);
    s.NAV_LIGHTS_WHILE_PARKED.setValue(true);
    s.MAX_LIVE_SEL.setValue(500);
    s.BLOCK_CALLSIGN.setValue("");
    s.MATCHING_DEPTH.setValue(4);
    forgetLiveryFailures();
    flareInProgress = false;
    frameRate = 0.0f;
}

// One engine tick, as the main loop runs it while the flight runs.
inline void tick(int n = 1) {
    for (int i = 0; i < n; ++i) lf_handleAddingStack();
}
// Ticks until tickCount is a multiple of `period` (none when it already is).
inline void tickToMultipleOf(int period) {
    while (tickCount.load() % period != 0) tick();
}

inline void queueEvent(SimEventKind kind, std::uint32_t objectId, std::uint32_t arg, double v1 = 0.0,
                       double v2 = 0.0) {
    SimEvent e;
    e.objectId = objectId;
    e.arg = arg;
    e.kind = kind;
    e.value1 = v1;
    e.value2 = v2;
    gf_queueSimEvent(e);
}

// What the engine has handed to the link so far.
inline std::vector<CreateRequest> linkCreates() {
    std::lock_guard lock(simConnectMutex);
    return gf_linkQueues().createQueue;
}
inline std::vector<std::uint32_t> linkRemovals() {
    std::lock_guard lock(simConnectMutex);
    return gf_linkQueues().simRemovalQueue;
}
inline std::vector<ClientEventCmd> linkEvents() {
    std::lock_guard lock(simConnectMutex);
    return gf_linkQueues().clientEventQueue;
}
inline std::vector<AiPositionCmd> sentBatch() {
    std::lock_guard lock(simConnectMutex);
    return *gf_linkQueues().sendBatch;
}
// Empties the link's queues, as a sent frame does.
inline void linkSentFrame() {
    std::lock_guard lock(simConnectMutex);
    auto& q = gf_linkQueues();
    q.createQueue.clear();
    q.simRemovalQueue.clear();
    q.clientEventQueue.clear();
    q.sendBatch->clear();
}

class EngineTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedCwd cwd{dir.path()};

    EngineTest() {
        std::filesystem::create_directories(inputFolder);
        gf_openLog();
        gf_encryptDataBytes(DataKey{}, engineDbaseXml, dbaseEncFile);
        gf_readDbase();
        fillLiveryTables(engineLiveries());
        resetEngineAndLink();
        logStart = logText().size();
    }
    ~EngineTest() override {
        resetEngineAndLink();
        clearLiveryTables();
        gf_closeLog();
    }

    std::string logText() {
        gf_flushLog();
        return readFile(dir / "Log.txt");
    }
    // What the test logged, after the set-up's lines.
    std::string logBody() { return logText().substr(logStart); }
    // Lines of the log body that contain the text.
    int logLinesWith(const std::string& text) {
        int n = 0;
        const std::string body = logBody();
        std::size_t pos = 0;
        while ((pos = body.find(text, pos)) != std::string::npos) {
            ++n;
            pos += text.size();
        }
        return n;
    }

    std::size_t logStart = 0;
};

// A live record: an identity, a position and a RealTraffic time stamp.
struct RecordSpec {
    std::uint32_t hexId = 0x4840D6;
    std::string callsign = "KLM1234";
    std::string type = "B738";
    std::string registration = "PH-BXA";
    double lat = 52.30;
    double lon = 4.76;
    double altitude = 3000.0;
    double groundSpeed = 200.0;
    double track = 90.0;
    double timestamp = 1800000000.0;
};

inline LiveTrafficRecord gf_record(const RecordSpec& s) {
    LiveTrafficRecord r;
    r.ident.airline = "KLM";
    r.ident.type = s.type;
    r.ident.origin = "AMS";
    r.ident.destination = "LHR";
    r.ident.callsign = s.callsign;
    r.ident.registration = s.registration;
    r.sample.lat = s.lat;
    r.sample.lon = s.lon;
    r.sample.altitude = s.altitude;
    r.sample.groundSpeed = s.groundSpeed;
    r.sample.track = s.track;
    r.sample.speed = s.groundSpeed;
    r.sample.airborne = s.altitude > 0.0;
    r.timestamp = s.timestamp;
    r.hexId = s.hexId;
    return r;
}

// Hands one batch over as the traffic reader does.
inline void gf_feed(std::vector<LiveTrafficRecord> records, std::int32_t delaySeconds = 30) {
    gf_takeTrafficSnapshot(records, delaySeconds);
}

inline std::vector<LiveTrafficRecord> snapshotCopy() {
    std::lock_guard lock(trafficMutex);
    return snapshotQueue;
}

}  // namespace qdx::test
