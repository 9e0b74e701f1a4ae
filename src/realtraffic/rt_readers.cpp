/*
 * Keeps the two readers and their threads in one process-wide object and passes the session's
 * calls on to them. A run goes start, stop, reset: starting joins an old thread and clears
 * `stopped`, stopping raises `quitRequested` and waits for `stopped`, and resetting joins what is
 * left before it touches the readers. The thread slots and started flags change under one mutex,
 * while the quit and stopped flags are read without it. The lamp update compares each reader's
 * state with its `lampFlag` and writes to the window state only on a change.
 */
#include "realtraffic/rt_readers.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "core/clock.h"
#include "core/parameters.h"
#include "core/window_state.h"
#include "realtraffic/engine_link.h"
#include "realtraffic/rt_user_position.h"

namespace qdx {
namespace {

using namespace std::chrono_literals;

// The readers and their threads. The threads are declared last, so that they are joined
// before the readers they run on go away at program exit.
struct RtReaders {
    // Links the readers both ways; the traffic reader uses its peer to ask the weather reader to
    // quit when it ends with an error itself.
    RtReaders() {
        traffic.setPeer(&weather);
        weather.setTrafficReader(&traffic);
    }
    ~RtReaders() {
        // Both flags go up before the first join, so that the two threads wind down side by side
        // and the joins can return.
        traffic.quitRequested = true;
        weather.quitRequested = true;
        std::lock_guard lock(threadMutex);
        if (trafficThread.joinable()) trafficThread.join();
        if (weatherThread.joinable()) weatherThread.join();
    }
    RtReaders(const RtReaders&) = delete;
    RtReaders& operator=(const RtReaders&) = delete;

    TrafficReader traffic;
    WeatherReader weather;
    // Guards the two thread slots and the started flags; the session worker starts and
    // stops the readers, but the slots must not be torn by a second caller.
    std::mutex threadMutex;
    // Tell the stop which readers to wait for: `stopped` is an acknowledgement of a run, so it is
    // looked at only after a start.
    bool trafficStarted = false;
    bool weatherStarted = false;
    std::thread trafficThread;
    std::thread weatherThread;
};

RtReaders& lf_readers() {
    // A local static is built once even when two threads arrive together; if the constructor
    // throws, the next call tries again.
    static RtReaders readers;
    return readers;
}

void lf_waitStopped(const RtApiClient& reader) {
    while (!reader.stopped.load()) gf_clock().sleepFor(100ms);
}

}  // namespace

TrafficReader& gf_trafficReaderObject() { return lf_readers().traffic; }
WeatherReader& gf_weatherReaderObject() { return lf_readers().weather; }

void gf_trafficReader() { gf_trafficReaderObject().run(); }
void gf_weatherReader() { gf_weatherReaderObject().run(); }

void gf_startWeatherReader() {
    auto& r = lf_readers();
    std::lock_guard lock(r.threadMutex);
    if (r.weatherThread.joinable()) r.weatherThread.join();
    // Cleared before the thread exists, so that a stop right after the start waits for this run
    // and does not take the last run's acknowledgement for it. `quitRequested` is not cleared
    // here.
    r.weather.stopped = false;
    r.weatherStarted = true;
    r.weatherThread = std::thread(gf_weatherReader);
}

void gf_startTrafficReader(const LatLon& queryCentre) {
    auto& r = lf_readers();
    std::lock_guard lock(r.threadMutex);
    if (r.trafficThread.joinable()) r.trafficThread.join();
    r.traffic.setQueryCentre(queryCentre);
    r.traffic.stopped = false;
    r.trafficStarted = true;
    r.trafficThread = std::thread(gf_trafficReader);
}

void gf_stopRtReaders() {
    auto& r = lf_readers();
    // Raised before the mutex is taken: a start holding it may be joining a thread that needs this
    // request to end.
    r.traffic.quitRequested = true;
    r.weather.quitRequested = true;
    std::lock_guard lock(r.threadMutex);
    if (r.trafficStarted) lf_waitStopped(r.traffic);
    if (r.weatherStarted) lf_waitStopped(r.weather);
    if (r.trafficThread.joinable()) r.trafficThread.join();
    if (r.weatherThread.joinable()) r.weatherThread.join();
    r.trafficStarted = false;
    r.weatherStarted = false;
}

void gf_authenticater() { gf_authenticater(gf_weatherReaderObject(), gf_trafficReaderObject()); }

void gf_updateTrafficBox() { gf_trafficReaderObject().updateTrafficBox(gf_rtUserPosition().position, rangeNm.load()); }

void gf_updateRtLamps() { gf_updateRtLamps(gf_trafficReaderObject(), gf_weatherReaderObject()); }

// `lampFlag` remembers that the lamp shows data. When `recordCount` goes 0, 12, 15, 0, the lamp is
// written at 12 and at the last 0, and the status band is redrawn just those two times.
void gf_updateRtLamps(TrafficReader& traffic, WeatherReader& weather) {
    auto& w = gf_windowState();
    if (!w.authenticated.load()) return;
    if (weather.weatherOk.load()) {
        if (!weather.lampFlag) {
            weather.lampFlag = true;
            w.weatherLamp.store(LampState::Receiving);
            w.invalidate(bands::status);
        }
    } else {
        if (weather.lampFlag) {
            w.weatherLamp.store(LampState::ConnectedNoData);
            w.invalidate(bands::status);
        }
        weather.lampFlag = false;
    }
    if (traffic.recordCount.load() > 0) {
        if (!traffic.lampFlag) {
            traffic.lampFlag = true;
            w.trafficLamp.store(LampState::Receiving);
            w.invalidate(bands::status);
        }
    } else {
        if (traffic.lampFlag) {
            w.trafficLamp.store(LampState::ConnectedNoData);
            w.invalidate(bands::status);
        }
        traffic.lampFlag = false;
    }
}

bool gf_requestParkedTraffic(std::vector<ParkedTrafficRecord>& parked) {
    // Emptied first, so that a missing park airport leaves no records of an earlier request with
    // the caller.
    parked.clear();
    const auto place = gf_parkAirportPlace();
    if (!place) return false;
    return gf_trafficReaderObject().requestParkedTraffic(place->position, parked);
}

std::pair<std::unordered_set<std::string>, std::unordered_set<std::uint32_t>> gf_takeSeenTraffic() {
    return gf_trafficReaderObject().takeSeenTraffic();
}

void gf_setTrafficSink(TrafficSink sink) { gf_trafficReaderObject().setTrafficSink(std::move(sink)); }

void gf_resetRtReaders() {
    auto& r = lf_readers();
    std::lock_guard lock(r.threadMutex);
    // Both have acknowledged their stop; what is left of their threads ends at once.
    if (r.trafficThread.joinable()) r.trafficThread.join();
    if (r.weatherThread.joinable()) r.weatherThread.join();
    r.trafficStarted = false;
    r.weatherStarted = false;
    // Still under the mutex, so that no start can put a thread on a half-reset reader. The joins
    // come first because the reset replaces the curl handles the traffic thread works with.
    gf_resetRtReaders(r.traffic, r.weather);
}

void gf_resetRtReaders(TrafficReader& traffic, WeatherReader& weather) {
    traffic.resetReader();
    weather.resetReader();
}

}  // namespace qdx
