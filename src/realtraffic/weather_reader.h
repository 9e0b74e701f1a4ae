#pragma once
// The weather reader: on a thread of its own it asks, round after round, for the METAR
// station nearest the user aircraft and then for the weather there, and publishes the QNH
// to the traffic reader (altitude correction), the traffic engine and the window.
#include <atomic>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "realtraffic/rt_api_client.h"

namespace qdx {

class TrafficReader;

// The QNH in hPa from the "data" member of a weather reply: a text (an optional minus and
// digits, read up to the first other character), an integer or a floating-point number
// (rounded, halves away from zero); 1013 when there is none. A value above 1100 is taken as
// hundredths of an inch of mercury. Not limited to a range. Throws std::range_error when a
// number does not fit 32 bits.
std::int32_t extractQNH(const nlohmann::json& data);

// The QNH limits of a published value.
inline constexpr std::int32_t minQnh = 900;
inline constexpr std::int32_t maxQnh = 1100;
inline constexpr std::int32_t standardQnh = 1013;

class WeatherReader : public RtApiClient {
public:
    // Throws std::runtime_error("wrcurl_ curl_easy_init() failed") or ("nmcurl_ ...").
    WeatherReader();

    // The thread body: logs the connection, runs receive and reports how it ended. Whatever
    // ends it, `stopped` is set as its last act.
    void run();
    // One nearest-station request; true when a station code was stored in `airports`.
    bool nearestmetar(std::int32_t& status);
    // The request loop; always false, `status` says why it ended (9999: a stop request).
    bool receive(std::int32_t& status);

    // The traffic reader that gets the QNH and whose quitRequested an error ending of this
    // reader sets.
    void setTrafficReader(TrafficReader* traffic) { traffic_.store(traffic); }

    // The weather reader's part of the reset before a restart; no thread may run.
    void resetReader();

    bool lampFlag = false;                       // worker only: the weatherOk last shown
    std::atomic<std::int32_t> qnh{standardQnh};  // the last published QNH
    std::atomic<bool> weatherOk{false};          // the last round gave weather data

private:
    bool quit() const;
    CURLcode post(CURL* handle, const std::string& path, std::string_view urlText, const std::string& body);
    void publishQnh(std::int32_t value);
    void pause() { pauseMs(wrrl.load()); }

    CurlHandle wrcurl_;
    CurlHandle nmcurl_;
    std::string weatherResponse;  // reply of both requests; reader thread only
    std::string airports;         // ICAO code of the nearest station; reader thread only
    std::atomic<TrafficReader*> traffic_{nullptr};
};

}  // namespace qdx
