/*
 * Polls the weather service in rounds: nearestmetar finds the station closest to the user, then
 * receive asks for the weather with that station and takes the QNH from the reply. publishQnh
 * passes the value on to the traffic reader, the engine and the window. Both requests write into
 * the one weatherResponse, so each clears it first and finishes with it before the other starts.
 * run wraps the loop, shows its state on the weather lamp and stops the traffic reader too when
 * the end was not a requested stop.
 */
#include "realtraffic/stopped_on_exit.h"
#include "realtraffic/weather_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/stop.h"
#include "core/timeutil.h"
#include "core/window_state.h"
#include "realtraffic/rt_reply.h"
#include "realtraffic/rt_transfer.h"
#include "realtraffic/rt_user_position.h"
#include "realtraffic/traffic_handover.h"
#include "realtraffic/traffic_reader.h"

namespace qdx {
namespace {

using Json = nlohmann::json;

constexpr std::size_t lf_responseReserve = 16384;
constexpr double lf_hPaPerHundredthInHg = 0.33865307;

std::string lf_utcNowText() { return gf_timeToString(gf_systemSeconds()); }

void lf_setWeatherLamp(LampState state) {
    auto& w = gf_windowState();
    // The state is stored before the status band is invalidated, so that the repaint finds the new
    // value.
    w.weatherLamp.store(state);
    w.invalidate(bands::status);
}

// Rounded half away from zero; std::range_error when it does not fit 32 bits.
std::int32_t lf_roundToInt32(double value) {
    const double r = std::round(value);
    // Written as a negated range so that NaN, which fails both comparisons, throws as well.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw std::range_error(fmt::format("QNH {} out of range", value));
    return static_cast<std::int32_t>(r);
}

// An optional minus sign and decimal digits up to the first other character.
std::optional<std::int32_t> lf_leadingInteger(const std::string& text) {
    // "1013 hPa" gives 1013 and "-5x" gives -5, while a leading blank or plus sign gives nothing.
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) i = 1;
    std::int64_t value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        value = value * 10 + (text[i] - '0');
        // One more than the positive limit is let through, because -2147483648 has that magnitude;
        // the last range check refuses it without the minus sign. Stopping here also keeps the
        // 64-bit sum from overflowing on long digit strings.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
    }
    if (!digits) return std::nullopt;
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t extractQNH(const Json& data) {
    if (!data.is_object() || !data.contains("QNH")) {
        gf_logError("No QNH found in data");
        return standardQnh;
    }
    const auto& q = data["QNH"];
    // The start value is also the result for a string without a usable leading number, which is
    // logged below.
    std::int64_t value = standardQnh;
    if (q.is_string()) {
        const auto& text = q.get_ref<const std::string&>();
        if (const auto v = lf_leadingInteger(text)) {
            value = *v;
        } else {
            gf_logError(fmt::format("{}: {}", "extractQNH", text));
        }
    } else if (q.is_number_unsigned()) {
        // Tested before the signed case, which would accept unsigned values too and misread the
        // largest ones.
        const auto u = q.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw std::range_error(fmt::format("QNH {} out of range", u));
        value = static_cast<std::int64_t>(u);
    } else if (q.is_number_integer()) {
        value = q.get<std::int64_t>();
    } else if (q.is_number_float()) {
        // The clamp keeps the double inside the range of float, where the conversion is defined.
        // It does not hide a wild value: 1.0e30 still fails the range check and throws.
        value = lf_roundToInt32(static_cast<double>(static_cast<float>(std::clamp(q.get<double>(), -1.0e30, 1.0e30))));
    } else {
        gf_logError("No QNH found in data");
        return standardQnh;
    }
    // Values up to maxQnh are returned as they are, even zero or negative ones; the lower limit is
    // applied by receive.
    if (value <= maxQnh) {
        if (value < std::numeric_limits<std::int32_t>::min()) throw std::range_error(fmt::format("QNH {} out of range", value));
        return static_cast<std::int32_t>(value);
    }
    // Larger values are read as hundredths of an inch of mercury: 2992 * 0.33865307 is about
    // 1013.25, which rounds to 1013.
    return lf_roundToInt32(static_cast<double>(value) * lf_hPaPerHundredthInHg);
}

WeatherReader::WeatherReader()
    : wrcurl_(gf_newCurlHandle("wrcurl_ curl_easy_init() failed")),
      nmcurl_(gf_newCurlHandle("nmcurl_ curl_easy_init() failed")) {
    weatherResponse.reserve(lf_responseReserve);
}

bool WeatherReader::quit() const { return quitRequested.load() || gf_stopping(); }

// Callers clear weatherResponse before the call. A stop can cut the transfer short, and they
// recognise that by CURLE_ABORTED_BY_CALLBACK together with quit().
CURLcode WeatherReader::post(CURL* handle, const std::string& path, std::string_view urlText, const std::string& body) {
    gf_setRequestUrl(handle, gf_rtApiUrl(path), urlText);
    gf_setPostOptions(handle, body, weatherResponse, aucurlOptionTexts);
    return gf_performCancellable(handle, [this] { return quit(); });
}

void WeatherReader::publishQnh(std::int32_t value) {
    qnh = value;
    // Without a traffic reader attached, the value still reaches the engine and the window.
    if (auto* traffic = traffic_.load()) traffic->qnh.exchange(value);
    engineQnh.exchange(value);
    auto& w = gf_windowState();
    w.qnh.store(value);
    // The exchange changes the lamp only if it shows this state, so a hidden lamp stays hidden. It
    // needs a variable because a failed exchange writes the current state back into it.
    auto yellow = LampState::ConnectedNoData;
    w.weatherLamp.compare_exchange_strong(yellow, LampState::Receiving);
    w.invalidate(bands::status);
}

void WeatherReader::run() {
    // Constructed first and so destroyed last: the stop is acknowledged after the handler below
    // has done its work too.
    StoppedOnExit acknowledge(stopped);
    std::int32_t status = 0;
    auto stopTraffic = [this] {
        if (auto* traffic = traffic_.load()) traffic->quitRequested = true;
    };
    try {
        lf_logConnected("Weather Reader");
        lf_setWeatherLamp(LampState::Receiving);
        receive(status);
        lf_setWeatherLamp(LampState::Hidden);
        if (const auto line = gf_readerEndLine("Weather", status)) gf_logError(*line);
        // Any other status counts as an error ending, including the initial 0 that remains when
        // receive returns at once for want of a guid.
        if (status != stopStatus) {
            stopTraffic();
            gf_readerStoppedWithError("Weather Reader", status == 401);
        }
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: {}", "gf_weatherReader", e.what()));
        lf_setWeatherLamp(LampState::Hidden);
        stopTraffic();
        gf_readerStoppedWithError("Weather Reader", false);
    }
}

// True means that airports holds a station. Except when a stop cancels the transfer, each way out
// pauses once, and receive pauses again after a failure it can go on from, so a failed look-up
// waits twice.
bool WeatherReader::nearestmetar(std::int32_t& status) {
    if (guid.empty()) {
        pause();
        return false;
    }
    try {
        weatherResponse.clear();
        if (!nmcurl_) throw std::runtime_error("nmcurl_ curl_easy_init() failed");
        const auto user = gf_rtUserPosition();
        const auto body = fmt::format("GUID={}&toffset={}&lat={:.4F}&lon={:.4F}", gf_formValue(guid), toffset.load(),
                                      user.position.lat, user.position.lon);
        const auto rc = post(nmcurl_.get(), "/v4/nearestmetar", "nmcurl_: failed to set URL", body);
        if (rc != CURLE_OK) {
            // A transfer cut short by a stop is no error, so it is neither logged nor followed by
            // a pause here.
            if (rc == CURLE_ABORTED_BY_CALLBACK && quit()) return false;
            gf_logError(fmt::format("{} nearestmetar code: {}", lf_utcNowText(), curl_easy_strerror(rc)));
            pause();
            return false;
        }
        if (weatherResponse.empty()) {
            gf_logError("nearest metar: empty content");
            pause();
            return false;
        }
        // Parsing runs without exceptions; a broken text comes back as a discarded value instead.
        const auto reply = Json::parse(weatherResponse, nullptr, false);
        if (reply.is_discarded()) {
            gf_logError("nearest metar: invalid JSON");
            pause();
            return false;
        }
        const auto replyStatus = gf_replyStatus(reply);
        if (replyStatus == 200) {
            const Json* data = gf_replyData(reply);
            if (!gf_isEmptyData(data)) {
                // Data of another kind, or a first station that is no object, is a type error.
                const auto& stations = data->get_ref<const Json::array_t&>();
                // The first station is the one used. If it has no ICAO member the text is empty,
                // and the reply is treated like one without stations.
                auto icao = stations.front().value("ICAO", std::string());
                if (!icao.empty()) {
                    airports = std::move(icao);
                    weatherOk = true;
                    pause();
                    return true;
                }
            }
            // A reply without a station clears the previous one, whereas a failed or refused
            // request leaves it in place.
            airports.clear();
            pause();
            return false;
        }
        // This is the one place where the look-up sets the caller's status; network and parsing
        // failures leave it alone, so receive tries again after them.
        status = replyStatus;
        if (replyStatus == 406 || replyStatus == 500)
            gf_logError(fmt::format("{} json nearestmetar {}", replyStatus, gf_replyMessage(reply)));
        pause();
        return false;
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: {}", "nearestmetar", e.what()));
        pause();
        return false;
    }
}

// Returns false in every case; the reason for the end is in status.
bool WeatherReader::receive(std::int32_t& status) {
    if (guid.empty()) return false;
    for (;;) {
        // Once a round, so that a crash loses at most a round of log lines.
        gf_flushLog();
        if (quit()) {
            status = stopStatus;
            return false;
        }
        if (!nearestmetar(status)) {
            // These two refusals end the loop; after other failures of the look-up the next round
            // starts over. The weather request below is stricter: there, all statuses but 200, 406
            // and 500 end it.
            if (status == 400 || status == 401) break;
            pause();
            continue;
        }
        try {
            weatherResponse.clear();
            if (!wrcurl_) throw std::runtime_error("wrcurl_ curl_easy_init() failed");
            const auto user = gf_rtUserPosition();
            // Whole feet, 0 on the ground or below; limited before the conversion.
            const double feet = std::trunc(user.altitudeFt);
            const std::int32_t altitude = feet > 0.0 ? static_cast<std::int32_t>(std::min(feet, 2147483647.0)) : 0;
            const auto body = fmt::format("GUID={}&querytype=locwx&toffset={}&lat={:.4F}&lon={:.4F}&alt={}&airports={}",
                                          gf_formValue(guid), toffset.load(), user.position.lat, user.position.lon, altitude,
                                          gf_formValue(airports));
            const auto rc = post(wrcurl_.get(), "/v4/weather", "wrcurl_: failed to set URL", body);
            if (rc != CURLE_OK) {
                // Back to the top of the loop, where the stop is turned into stopStatus.
                if (rc == CURLE_ABORTED_BY_CALLBACK && quit()) continue;
                gf_logError(fmt::format("{} weather code: {}", lf_utcNowText(), curl_easy_strerror(rc)));
                pause();
                continue;
            }
            if (weatherResponse.empty()) {
                gf_logError("Empty content?, no QNH to be found");
                pause();
                continue;
            }
            const auto reply = Json::parse(weatherResponse, nullptr, false);
            if (reply.is_discarded()) {
                gf_logError(fmt::format("Invalid JSON: {}", weatherResponse));
                pause();
                continue;
            }
            const auto replyStatus = gf_replyStatus(reply);
            if (replyStatus == 200) {
                // Taken over before the QNH is read, so that the new period holds even if
                // extractQNH throws.
                wrrl = gf_requestPeriodMs(reply, "wrrl");
                const Json* data = gf_replyData(reply);
                // Missing data is passed on as a null value, for which extractQNH logs a line and
                // returns the standard QNH.
                const auto q = std::clamp(extractQNH(data != nullptr ? *data : Json()), minQnh, maxQnh);
                // 1013 is published every round, so that a first standard QNH is shown too.
                if (q != qnh.load() || q == standardQnh) publishQnh(q);
                weatherOk = true;
                pause();
                continue;
            }
            status = replyStatus;
            if (replyStatus == 406 || replyStatus == 500) {
                gf_logError(fmt::format("{} json weather {}", replyStatus, gf_replyMessage(reply)));
                // Cleared for these two refusals, while network errors and unreadable replies
                // leave the flag unchanged.
                weatherOk = false;
                pause();
                continue;
            }
            break;
        } catch (const std::exception& e) {
            gf_logError(fmt::format("{}: {}", "receive", e.what()));
            pause();
        }
    }
    // A stop that arrives together with a refusal wins, so run does not report an error ending.
    if (quit()) status = stopStatus;
    return false;
}

// The reader's thread must have ended, because the handles replaced here are the ones post works
// on.
void WeatherReader::resetReader() {
    reset();
    wrcurl_ = gf_newCurlHandle("wrcurl_ curl_easy_init() failed");
    nmcurl_ = gf_newCurlHandle("nmcurl_ curl_easy_init() failed");
    weatherResponse.clear();
    qnh = standardQnh;
    weatherOk = false;
    lampFlag = true;
    airports.clear();
}

}  // namespace qdx
