// Both process-wide readers for a minute or more against the generated service, as a session runs
// them: login, weather reader and first QNH, traffic reader with its history, live batches
// every period, a parked request, the stop and the reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/message_line.h"
#include "realtraffic/licence.h"
#include "realtraffic/rt_readers.h"
#include "reader_fixture.h"

namespace qdx {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The types the generated traffic flies.
constexpr const char* sessionDbaseXml = R"(<?xml version="1.0"?>
<aircrafts><aircraft types="A21N,A20N,A320,B738,B38M,E295,BCS3,B78X,B789,A359,A35K,F16"/></aircrafts>
<high_performance><hpf types="F16"/></high_performance>
<heavy><hvy types="B78X,B789,A359,A35K"/></heavy>
<large><lar types="A21N,A20N,A320,B738,B38M,E295,BCS3"/></large>
<buzjet><bzj types="GLF6"/></buzjet>
<rotorcraft><rot types="H160"/></rotorcraft>
<cargo_types><cargo_type types="B744"/></cargo_types>
<ICAO_airlines><ICAO codes="KLM,TRA,EZY,BAW,DLH,AFR,EJU,EZS,SWR,RYR"/></ICAO_airlines>
<cargo_operators><ICAO codes="GEC"/></cargo_operators>
<simaddonsP3D><simaddonP3D arpts="EHAM"/></simaddonsP3D>
<dbase>
  <db reg="PH-AXA" airl="KLM" type="A21N"/>
</dbase>
)";

// Members are set up in the order they need each other: cwd takes dir's path and scopedClock takes
// clock. C++ destroys them in reverse, and the destructor body runs before any of them goes, so
// the readers are stopped while clock, service, sink and engine still exist.
class ReadersSessionTest : public ::testing::Test {
protected:
    static rtservice::ServiceConfig serviceConfig() {
        rtservice::ServiceConfig c;
        c.mode = rtservice::ServiceMode::Generated;
        // 1021 differs from the 1013 that the readers hold after a reset, so a test can tell a QNH
        // that came from the service from one that was never set.
        c.generator.qnh = 1021;
        c.licenseKey = "session-test-key";
        return c;
    }

    test::TempDir dir;
    test::ScopedCwd cwd{dir.path()};
    // Ten times real time: a minute of the session passes in six seconds.
    test::ScaledClock clock{test::readerNowSeconds, 10.0};
    ScopedClock scopedClock{clock};
    rtservice::RtService api{serviceConfig()};
    test::RecordingSink sink;
    test::FakeEngine engine;
    // Both are references to process-wide objects: what a test changes here outlives the fixture,
    // so the destructor has to put it back.
    MainWindowState& window = gf_windowState();
    Settings& settings = gf_settings();
    const std::string savedUrl = settings.RT_API_URL.value();
    const LatLon airport{52.3086, 4.7639};

    ReadersSessionTest() {
        gf_resetStopState();
        window.resetSessionState();
        std::filesystem::create_directories(inputFolder);
        gf_openLog();
        // gf_readDbase takes no data of its own, so the file must be on disk before it runs.
        gf_encryptDataBytes(DataKey{}, sessionDbaseXml, dbaseEncFile);
        gf_readDbase();
        gf_setTrafficEnginePort(&engine);
        gf_publishParkAirport(ParkAirportPlace{airport, -11.0});
        settings.MAX_FIT.setValue(8);
        rangeNm = 40.0;
        api.start();
        settings.RT_API_URL.setValue(api.baseUrl());
        rtLicenseKey = "session-test-key";
        gf_setTrafficSink(sink.sinkFor(gf_trafficReaderObject()));
    }
    ~ReadersSessionTest() override {
        // The readers stop first: after this no reader thread polls the service or hands a batch
        // to the sink, so both can be taken away. For a test that stopped them itself this is a
        // repeated call.
        gf_stopRtReaders();
        gf_setTrafficSink({});
        gf_resetRtReaders();
        api.stop();
        gf_setTrafficEnginePort(nullptr);
        gf_publishParkAirport(std::nullopt);
        gf_publishRtUserPosition({});
        settings.RT_API_URL.setValue(savedUrl);
        settings.MAX_FIT.setValue(settings.MAX_FIT.defaultValue);
        rtLicenseKey.clear();
        rtProfessional = false;
        dataTime = 0.0;
        engineQnh = 1013;
        gf_closeLog();
        window.resetSessionState();
        gf_resetStopState();
    }

    std::string logText() {
        gf_flushLog();
        return test::readFile(dir / "Log.txt");
    }
};

TEST_F(ReadersSessionTest, BothReadersRunForAMinute) {
    auto& traffic = gf_trafficReaderObject();
    auto& weather = gf_weatherReaderObject();
    // The box is built from the published position and rangeNm, so the position has to be there
    // before gf_updateTrafficBox runs.
    gf_publishRtUserPosition({airport, 1500.0});
    gf_updateTrafficBox();
    gf_authenticater();
    ASSERT_FALSE(stopRequested());
    // One login serves both readers, and the traffic reader ends at once when its GUID is empty,
    // so the test does not go on without one.
    ASSERT_FALSE(weather.guid.empty());
    ASSERT_EQ(traffic.guid, weather.guid);

    window.weatherLamp = LampState::ConnectedNoData;
    window.trafficLamp = LampState::ConnectedNoData;
    gf_startWeatherReader();
    // Zero means that no QNH has come in yet. The weather reader's first value reaches three
    // places: the window, the traffic reader and engineQnh.
    ASSERT_TRUE(test::gf_waitReal([&] { return window.qnh.load() != 0; }));
    EXPECT_EQ(window.qnh.load(), 1021);
    EXPECT_EQ(traffic.qnh.load(), 1021);
    EXPECT_EQ(engineQnh.load(), 1021);

    const auto trafficStart = clock.steadyNow();
    gf_startTrafficReader(airport);
    ASSERT_TRUE(test::gf_waitReal([&] { return traffic.receiving.load(); }));
    gf_updateRtLamps();

    // A minute of the session, and the hand-overs counted below: on a loaded machine every
    // transfer takes longer in real time, so the count is waited for rather than expected of
    // a fixed span.
    const auto liveWithRecords = [&] {
        const auto calls = sink.calls();
        return std::count_if(calls.begin(), calls.end(), [](const auto& c) { return !c.history && !c.records.empty(); });
    };
    // Sixty session seconds pass in about six real ones at the tenfold clock; the 300 s is the
    // limit for a slow machine. Five of the hand-overs are the history, and the twenty live
    // batches must also hold records, because an empty live batch is handed over too.
    ASSERT_TRUE(test::gf_waitReal(
        [&] { return clock.steadyNow() - trafficStart > 60s && sink.count() >= 5u + 20u && liveWithRecords() >= 20; },
        300s))
        << sink.count() << " hand-overs";
    std::vector<ParkedTrafficRecord> parked;
    // The request is served by the traffic reader's own thread between two polls, so it has to be
    // made while that reader still runs.
    ASSERT_TRUE(gf_requestParkedTraffic(parked));
    gf_updateRtLamps();
    EXPECT_EQ(window.trafficLamp.load(), LampState::Receiving);
    EXPECT_EQ(window.weatherLamp.load(), LampState::Receiving);
    gf_stopRtReaders();
    EXPECT_TRUE(traffic.stopped.load());
    EXPECT_TRUE(weather.stopped.load());
    // A stop on request is no error: it ends both readers without asking the whole session to
    // stop.
    EXPECT_FALSE(stopRequested());

    // The history first, oldest snapshot due at once, then the live batches, each 30 s behind.
    const auto calls = sink.calls();
    ASSERT_GE(calls.size(), 5u + 20u);
    for (std::size_t j = 0; j < 5; ++j) {
        EXPECT_TRUE(calls[j].history);
        EXPECT_EQ(calls[j].delaySeconds, static_cast<std::int32_t>(6 * j));
        EXPECT_FALSE(calls[j].receivingAtCall);
        EXPECT_FALSE(calls[j].records.empty()) << "the generated airport has traffic " << j;
    }
    ASSERT_FALSE(calls[0].records.empty());
    ASSERT_FALSE(calls[4].records.empty());
    EXPECT_LT(calls[0].records[0].timestamp, calls[4].records[0].timestamp) << "buffer_4 is the oldest";
    std::size_t withRecords = 0;
    for (std::size_t i = 5; i < calls.size(); ++i) {
        EXPECT_FALSE(calls[i].history);
        EXPECT_EQ(calls[i].delaySeconds, 30);
        EXPECT_TRUE(calls[i].receivingAtCall);
        if (!calls[i].records.empty()) ++withRecords;
        // The gap between the last history batch and the first live one is not held to the period,
        // so measuring starts with the second live batch.
        if (i > 5) {
            EXPECT_GE(calls[i].at - calls[i - 1].at, 2000ms) << "one poll per period";
        }
    }
    EXPECT_GE(withRecords, 20u);
    for (const auto& r : calls.back().records) {
        // The query box reaches 40 nm to each side, so its corners lie about 57 nm away; the
        // records must keep to the circle.
        EXPECT_LE(gf_distanceNm(airport, {r.sample.lat, r.sample.lon}), 40.0);
        EXPECT_GT(r.hexId, 10000u);
    }

    // The parked traffic: aged within MAX_FIT, youngest first, one per stand and callsign.
    ASSERT_FALSE(parked.empty());
    std::set<std::string> stands;
    std::set<std::string> callsigns;
    for (std::size_t i = 0; i < parked.size(); ++i) {
        EXPECT_GE(parked[i].halfHour, 0);
        EXPECT_LE(parked[i].halfHour, 8);
        if (i > 0) {
            EXPECT_LE(parked[i - 1].halfHour, parked[i].halfHour);
        }
        EXPECT_TRUE(stands.insert(parked[i].stand).second);
        // Records without a callsign are not duplicates of each other, so they stay out of the
        // set.
        if (!parked[i].ident.callsign.empty()) {
            EXPECT_TRUE(callsigns.insert(parked[i].ident.callsign).second);
        }
    }
    EXPECT_LT(parked.size(), 12u) << "sightings older than four hours are left out";

    const auto log = logText();
    EXPECT_NE(log.find("          Weather Reader connected\n"), std::string::npos);
    EXPECT_NE(log.find("          Traffic Reader connected\n"), std::string::npos);
    EXPECT_EQ(log.find("==> "), std::string::npos) << log;

    // The reset before a restart.
    gf_resetRtReaders();
    EXPECT_TRUE(traffic.guid.empty());
    EXPECT_TRUE(weather.guid.empty());
    EXPECT_EQ(traffic.qnh.load(), 1013);
    EXPECT_EQ(weather.qnh.load(), 1013);
    EXPECT_FALSE(traffic.stopped.load());
    EXPECT_EQ(traffic.liveBox(), TrafficBox{});
}

// Only the weather reader runs here. The traffic reader's stopped flag is raised by its own run,
// which never takes place, so a stop that waited for that flag would hang.
TEST_F(ReadersSessionTest, TheSessionStopsReadersThatWereNeverStarted) {
    gf_authenticater();
    gf_startWeatherReader();
    ASSERT_TRUE(test::gf_waitReal([&] { return window.qnh.load() != 0; }));
    // The session stopped before it got to the traffic reader: the stop does not wait for it.
    gf_stopRtReaders();
    EXPECT_TRUE(gf_weatherReaderObject().stopped.load());
    EXPECT_FALSE(gf_trafficReaderObject().stopped.load());
}

}  // namespace
}  // namespace qdx
