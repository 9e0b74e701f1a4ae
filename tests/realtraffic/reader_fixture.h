#pragma once
// What the reader tests share: the web-service stand-in on loopback, a traffic and a weather
// reader linked to each other and logged in to it, a sink that records every hand-over, a
// test clock, and builders of replies.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/stop.h"
#include "core/timeutil.h"
#include "core/window_state.h"
#include "datafile/datafile.h"
#include "realtraffic/engine_link.h"
#include "realtraffic/rt_api_client.h"
#include "realtraffic/rt_readers.h"
#include "realtraffic/rt_user_position.h"
#include "realtraffic/traffic_handover.h"
#include "realtraffic/traffic_reader.h"
#include "realtraffic/weather_reader.h"
#include "records_fixture.h"
#include "refdata/data_files.h"
#include "refdata/dbase.h"
#include "rtservice/rt_service.h"
#include "support/test_support.h"

namespace qdx::test {

using namespace std::chrono_literals;
using rtservice::ScriptedReply;

inline constexpr std::int64_t readerNowSeconds = 1'800'000'000;  // 2027-01-15 08:00:00 UTC
inline constexpr const char* readerGuid = "5d1e-guid";
inline constexpr const char* trafficPath = "/v4/traffic";
inline constexpr const char* metarPath = "/v4/nearestmetar";
inline constexpr const char* weatherPath = "/v4/weather";

// A clock that runs `factor` times faster than real time: for the runs of both reader threads
// against the generated service, where every wait of the program is to pass as it would, only
// sooner.
class ScaledClock final : public Clock {
public:
    ScaledClock(std::int64_t epochSeconds, double factor)
        : factor_(factor), realStart_(std::chrono::steady_clock::now()),
          system0_(std::chrono::seconds(epochSeconds)), steady0_(std::chrono::hours(1)) {}
    std::chrono::system_clock::time_point systemNow() override {
        return system0_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(scaled());
    }
    std::chrono::steady_clock::time_point steadyNow() override { return steady0_ + scaled(); }
    void sleepFor(std::chrono::nanoseconds d) override {
        if (d.count() > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::nano>(d) / factor_);
    }

private:
    std::chrono::nanoseconds scaled() const {
        const std::chrono::duration<double, std::nano> real = std::chrono::steady_clock::now() - realStart_;
        return std::chrono::duration_cast<std::chrono::nanoseconds>(real * factor_);
    }
    const double factor_;
    const std::chrono::steady_clock::time_point realStart_;
    const std::chrono::system_clock::time_point system0_;
    const std::chrono::steady_clock::time_point steady0_;
};

// Every batch the reader hands over, with what the reader looked like at that moment.
class RecordingSink {
public:
    struct Call {
        std::vector<LiveTrafficRecord> records;
        std::int32_t delaySeconds = 0;
        bool history = false;
        bool receivingAtCall = false;
        double dataTimeAtCall = 0.0;
        std::int64_t recordCountAtCall = 0;
        std::chrono::steady_clock::time_point at;  // gf_clock() time
        std::int32_t toffset = 0;  // the offset the batch was asked with
    };

    TrafficSink sinkFor(const TrafficReader& reader) {
        return [this, &reader](LiveBatch&& batch) {
            Call call{std::move(batch.records), batch.delaySeconds, batch.history, reader.receiving.load(), dataTime.load(),
                      reader.recordCount.load(), gf_clock().steadyNow()};
            call.toffset = batch.toffset;
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        };
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

// Waits in real time (the test's own thread, not the program's clock) until `done` holds.
inline bool gf_waitReal(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A live record that every filter passes, with its own identifier and callsign.
inline nlohmann::json gf_liveRecordNo(int n, double timestamp = 1800000000.0) {
    auto r = gf_liveRecord();
    r[0] = fmt::format("{:x}", 0x4ca000 + n);
    r[10] = timestamp;
    r[13] = fmt::format("KLM{}", 100 + n);
    r[9] = fmt::format("PH-E{:02}", n);
    return r;
}

// "data" of a live answer: the records keyed by identifier, as the service sends them.
inline nlohmann::json gf_liveData(const std::vector<nlohmann::json>& records) {
    auto data = nlohmann::json::object();
    for (const auto& r : records) data[r[0].get<std::string>()] = r;
    return data;
}

class ReaderTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedCwd cwd{dir.path()};
    ManualClock clock{readerNowSeconds};
    ScopedClock scopedClock{clock};
    rtservice::RtService api;
    TrafficReader traffic;
    WeatherReader weather;
    RecordingSink sink;
    FakeEngine engine;
    MainWindowState& window = gf_windowState();
    Settings& settings = gf_settings();
    const std::string savedUrl = settings.RT_API_URL.value();
    const double savedRange = rangeNm.load();
    std::vector<std::thread> threads;

    ReaderTest() {
        gf_resetStopState();
        window.resetSessionState();
        std::filesystem::create_directories(inputFolder);
        gf_openLog();
        gf_encryptDataBytes(DataKey{}, recordsDbaseXml, dbaseEncFile);
        gf_readDbase();
        gf_setTrafficEnginePort(&engine);
        gf_publishParkAirport(std::nullopt);
        gf_publishReservedStandName("");
        settings.AIRBORNE_ONLY.setValue(false);
        settings.BLOCK_CALLSIGN.setValue("");
        settings.MAX_FIT.setValue(47);
        settings.RT_PARKTRAFFIC_ONLY.setValue(false);
        rangeNm = 40.0;
        dataTime = 0.0;
        engineQnh = 1013;
        gf_publishRtUserPosition({{52.3, 4.76}, 3500.9});

        api.start();
        settings.RT_API_URL.setValue(api.baseUrl());
        api.setSessionGuid(readerGuid);
        traffic.guid = readerGuid;
        weather.guid = readerGuid;
        traffic.setPeer(&weather);
        weather.setTrafficReader(&traffic);
        traffic.setTrafficSink(sink.sinkFor(traffic));
        traffic.setQueryCentre({52.3, 4.76});
        logStart = logText().size();
    }
    ~ReaderTest() override {
        traffic.quitRequested = true;
        weather.quitRequested = true;
        clock.setAutoAdvance(true);  // a reader in a pause must see its time pass
        for (auto& t : threads) {
            if (t.joinable()) t.join();
        }
        api.stop();
        gf_setRtTimeoutsForTests(std::nullopt, std::nullopt);
        gf_setTrafficEnginePort(nullptr);
        gf_publishParkAirport(std::nullopt);
        gf_publishReservedStandName("");
        gf_publishRtUserPosition({});
        gf_setInvalidateHook(nullptr);
        settings.RT_API_URL.setValue(savedUrl);
        settings.BLOCK_CALLSIGN.setValue("");
        settings.MAX_FIT.setValue(settings.MAX_FIT.defaultValue);
        settings.RT_PARKTRAFFIC_ONLY.setValue(false);
        rangeNm = savedRange;
        dataTime = 0.0;
        engineQnh = 1013;
        gf_closeLog();
        window.resetSessionState();
        gf_resetStopState();
    }

    void startTraffic() {
        threads.emplace_back([this] { traffic.run(); });
    }
    void startWeather() {
        threads.emplace_back([this] { weather.run(); });
    }

    // Moves the test clock on in small steps, giving the readers real time to follow each
    // step, until `done` holds; the clock time that took.
    std::chrono::milliseconds advanceUntil(const std::function<bool()>& done, std::chrono::milliseconds step = 20ms,
                                           std::chrono::milliseconds limit = 120s) {
        std::chrono::milliseconds advanced{0};
        while (!done() && advanced < limit) {
            clock.advance(step);
            advanced += step;
            std::this_thread::sleep_for(2ms);
        }
        return advanced;
    }

    std::string logText() {
        gf_flushLog();
        return readFile(dir / "Log.txt");
    }
    // What the test logged, after the set-up's lines.
    std::string logBody() { return logText().substr(logStart); }
    bool logged(std::string_view text) { return logBody().find(text) != std::string::npos; }

    std::vector<std::string> bodies(const std::string& path) const {
        std::vector<std::string> out;
        for (const auto& r : api.requests(path)) out.push_back(r.body);
        return out;
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : api.requests()) out.push_back(r.path);
        return out;
    }

    // A history reply whose five snapshots are all empty.
    static ScriptedReply emptyHistory() {
        auto data = nlohmann::json::object();
        for (int k = 0; k < 5; ++k) data[fmt::format("buffer_{}", k)] = nlohmann::json::object();
        return ScriptedReply::json(200, {{"data", data}});
    }
    static ScriptedReply live(const std::vector<nlohmann::json>& records, int rrl = 2000) {
        return ScriptedReply::json(200, {{"data", gf_liveData(records)}, {"rrl", rrl}});
    }

    std::size_t logStart = 0;
};

}  // namespace qdx::test
