/*
 * Logs the program in to and out of the RealTraffic web service over libcurl and supplies the
 * request, timing and licence-day helpers this needs. A request runs in a fixed order: clear the
 * reply buffer, gf_setRequestUrl, which wipes the handle's options, then the POST options, the
 * transfer, and the JSON reply. gf_authenticater runs the login on the weather reader's client and
 * hands the resulting GUID to the traffic reader. deauthenticate sends that GUID back using the
 * same handle and buffer as the login, so the two must not overlap on one client.
 */
#include "realtraffic/rt_api_client.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>
#include <gsl/narrow>

#include "core/clock.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/parameters.h"
#include "core/service_url.h"
#include "core/stop.h"
#include "core/text.h"
#include "core/timeutil.h"
#include "core/version.h"
#include "core/window_state.h"
#include "realtraffic/licence.h"

namespace qdx {
namespace {

// libcurl's global set-up, once, before the first handle.
void lf_initCurlOnce() {
    // The static local runs the set-up once even when several threads arrive together. Its result
    // is kept, so after a failure each later call throws as well, without a second try.
    static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    if (!initialised) throw std::runtime_error("curl_global_init() failed");
}

// Held as atomic millisecond counts because transfers may be set up on other threads. A new value
// counts from the next gf_setPostOptions; a transfer already set up keeps its own.
std::atomic<std::int64_t> lf_connectTimeoutMs{rtConnectTimeout.count()};
std::atomic<std::int64_t> lf_totalTimeoutMs{rtTotalTimeout.count()};

// Frees a text made by libcurl.
struct CurlFree {
    // Text from curl_easy_escape has to go back through curl_free, not delete or free.
    void operator()(char* p) const noexcept { curl_free(p); }
};

std::string lf_utcNowText() { return gf_timeToString(gf_systemSeconds()); }

// Watches the program-wide stop only; a client's quitRequested does not shorten it.
void lf_sleepMs(std::int32_t ms) { gf_stopAwareSleep(std::chrono::milliseconds(ms)); }

// Empties a JSON value but keeps its kind.
void lf_emptyKeepingType(nlohmann::json& value) {
    using value_t = nlohmann::json::value_t;
    // Signed and unsigned zeros are assigned separately because the JSON library keeps them as
    // different kinds. Null and the remaining kinds fall to the default and stay as they are.
    switch (value.type()) {
        case value_t::object: value = nlohmann::json::object(); break;
        case value_t::array: value = nlohmann::json::array(); break;
        case value_t::string: value = ""; break;
        case value_t::boolean: value = false; break;
        case value_t::number_integer: value = std::int64_t{0}; break;
        case value_t::number_unsigned: value = std::uint64_t{0}; break;
        case value_t::number_float: value = 0.0; break;
        default: break;
    }
}

// The value goes into a C variadic call, which converts nothing to the option's type. T must
// therefore be exactly what the option expects, such as long for a number; a plain int would be
// wrong.
template <typename T>
void lf_setOption(CURL* handle, CURLoption option, T value, std::string_view failText) {
    if (curl_easy_setopt(handle, option, value) != CURLE_OK) throw std::runtime_error(std::string(failText));
}

std::string lf_apiUrl(std::string_view path) { return gf_rtApiUrl(path); }

}  // namespace

// The global set-up comes first because curl_easy_init would otherwise do it implicitly, outside
// the guard of lf_initCurlOnce.
CurlHandle gf_newCurlHandle(std::string_view failText) {
    lf_initCurlOnce();
    CurlHandle handle(curl_easy_init());
    if (!handle) throw std::runtime_error(std::string(failText));
    return handle;
}

// libcurl may deliver one reply in several pieces, so this appends and the caller has to empty the
// target beforehand. Returning fewer bytes than were offered makes libcurl abort the transfer with
// a write error, which is how a null target or a failed append ends it. Exceptions are caught here
// because they must not travel through libcurl's C code.
std::size_t lf_callbackwriter(char* data, std::size_t size, std::size_t count, void* target) {
    if (target == nullptr) return 0;
    try {
        const auto n = size * count;
        static_cast<std::string*>(target)->append(data, n);
        return n;
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: append exception: {}", "lf_callbackwriter", e.what()));
    } catch (...) {
        gf_logError(fmt::format("{}: append exception: {}", "lf_callbackwriter", "unknown"));
    }
    return 0;
}

std::string gf_rtApiUrl(std::string_view path) {
    const auto& setting = gf_settings().RT_API_URL;
    const auto base = gf_cleanServiceUrl(setting.value());
    // The cleaned text is what gets tested and used, while the error quotes the setting as the
    // user typed it.
    if (!gf_isHttpAddress(base)) {
        throw std::runtime_error(
            fmt::format("{} is not an http or https address: \"{}\"", setting.name, setting.value()));
    }
    return base + std::string(path);
}

void gf_setRequestUrl(CURL* handle, const std::string& url, std::string_view failText) {
    // The reset drops every option set earlier, so this must run before gf_setPostOptions, not
    // after it. libcurl copies the URL, so the caller may pass a temporary string.
    curl_easy_reset(handle);
    lf_setOption(handle, CURLOPT_URL, url.c_str(), failText);
}

void gf_setPostOptions(CURL* handle, const std::string& body, std::string& reply, const PostOptionTexts& texts) {
    // Naming the encodings also makes libcurl unpack the reply, so the write callback receives
    // plain text.
    lf_setOption(handle, CURLOPT_ACCEPT_ENCODING, "deflate,gzip", texts.acceptEncoding);
    // This turns the request into a POST. libcurl stores only the pointer and does not copy the
    // body.
    lf_setOption(handle, CURLOPT_POSTFIELDS, body.c_str(), texts.postFields);
    // With the size given, libcurl does not look for a terminating zero. gsl::narrow throws if the
    // size does not fit a long.
    lf_setOption(handle, CURLOPT_POSTFIELDSIZE, gsl::narrow<long>(body.size()), texts.postFieldSize);
    lf_setOption(handle, CURLOPT_WRITEFUNCTION, &lf_callbackwriter, texts.writeFunction);
    lf_setOption(handle, CURLOPT_WRITEDATA, static_cast<void*>(&reply), texts.writeData);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    // No signals: the readers run on threads of their own.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // The total limit includes the connection phase: with the defaults, a connection that takes
    // 3900 ms leaves 2100 ms for sending and the reply.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(lf_connectTimeoutMs.load()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(lf_totalTimeoutMs.load()));
}

void gf_setRtTimeoutsForTests(std::optional<std::chrono::milliseconds> connect,
                              std::optional<std::chrono::milliseconds> total) {
    lf_connectTimeoutMs = connect.value_or(rtConnectTimeout).count();
    lf_totalTimeoutMs = total.value_or(rtTotalTimeout).count();
}

std::string gf_formValue(std::string_view value) {
    if (value.empty()) return {};  // a length of 0 would make libcurl measure the text itself
    lf_initCurlOnce();
    // Reserved characters become percent codes: "a&b=c" turns into "a%26b%3Dc" and stays one
    // field. The returned std::string is a copy, made before the unique_ptr frees libcurl's text.
    std::unique_ptr<char, CurlFree> escaped(curl_easy_escape(nullptr, value.data(), gsl::narrow<int>(value.size())));
    if (!escaped) throw std::runtime_error("curl_easy_escape() failed");
    return escaped.get();
}

std::int32_t gf_requestPeriodMs(const nlohmann::json& reply, std::string_view member) {
    if (!reply.is_object()) return defaultRequestPeriodMs;
    const auto it = reply.find(member);
    if (it == reply.end() || !it->is_number()) return defaultRequestPeriodMs;
    double ms = 0.0;
    // Unsigned is tested first because is_number_integer is also true for unsigned values. Going
    // through double keeps a huge unsigned number from wrapping to a negative one.
    if (it->is_number_unsigned())
        ms = static_cast<double>(it->get<std::uint64_t>());
    else if (it->is_number_integer())
        ms = static_cast<double>(it->get<std::int64_t>());
    else
        ms = it->get<double>();
    // Clamping before the cast keeps the cast in range. 500 gives 1000, 45000 gives 30000, and
    // 2500.7 gives 2500.
    return static_cast<std::int32_t>(std::clamp(ms, double{minRequestPeriodMs}, double{maxRequestPeriodMs}));
}

std::int32_t gf_daysLeft(std::int64_t expirySeconds, std::chrono::system_clock::time_point now) {
    // (expiry - now) / 1 day, truncated toward zero, with now to 100 ns as the clock gives it.
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    constexpr std::int64_t ticksPerSecond = 10'000'000;
    constexpr std::int64_t secondsPerDay = 86'400;
    const auto nowTicks = std::chrono::floor<Ticks>(now.time_since_epoch()).count();
    std::int64_t nowSeconds = nowTicks / ticksPerSecond;
    std::int64_t fraction = nowTicks % ticksPerSecond;
    // Division and remainder round toward zero, so a time before 1970 leaves a negative remainder.
    // For -1 tick this gives second -1 and fraction 9,999,999, keeping the fraction between 0 and
    // one second.
    if (fraction < 0) {
        fraction += ticksPerSecond;
        --nowSeconds;
    }
    std::int64_t seconds = 0;
    // The difference can only overflow in the direction of the expiry's sign, so that sign picks
    // the limit to return.
    if (__builtin_sub_overflow(expirySeconds, nowSeconds, &seconds))
        return expirySeconds < 0 ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
    // seconds - fraction/1e7 days, truncated: a whole positive number of seconds short by a
    // fraction of a second falls to the day below.
    std::int64_t days = seconds / secondsPerDay;
    // With now at 1000.5 s and expiry at 87400 s, seconds is 86400 and days is 1, but rest is
    // -5,000,000, so the result is 0. Negative day counts need no correction, since subtracting
    // the fraction moves them away from zero and truncation drops it.
    const std::int64_t rest = (seconds % secondsPerDay) * ticksPerSecond - fraction;
    if (days > 0 && rest < 0) --days;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(days, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

void gf_stopAwareSleep(std::chrono::milliseconds duration, const std::atomic<bool>* quit) {
    if (duration.count() <= 0) return;
    auto& clock = gf_clock();
    // The deadline is on the steady clock, so a change of the system time neither stretches nor
    // cuts the wait. Each slice is measured against it, so late wake-ups do not add up; 250 ms
    // becomes slices of about 100, 100 and 50.
    const auto deadline = clock.steadyNow() + duration;
    constexpr std::chrono::steady_clock::duration slice = std::chrono::milliseconds(100);
    while (!gf_stopping() && !(quit != nullptr && quit->load())) {
        const auto now = clock.steadyNow();
        if (now >= deadline) return;
        clock.sleepFor(std::min(slice, deadline - now));
    }
}

RtApiClient::RtApiClient() : aucurl_(gf_newCurlHandle("aucurl_ curl_easy_init() failed")) { response.reserve(4096); }

void RtApiClient::setPost(const std::string& body) { gf_setPostOptions(aucurl_.get(), body, response, aucurlOptionTexts); }

void RtApiClient::reset() {
    guid.clear();
    // The assignment frees the old handle, so no transfer may be running on it. If making the new
    // one throws, guid is already empty but the flags and the remaining fields are unchanged.
    aucurl_ = gf_newCurlHandle("aucurl_ curl_easy_init() failed");
    quitRequested = false;
    toffset = 0;
    stopped = false;
    lf_emptyKeepingType(record);
    response.clear();
}

void RtApiClient::pauseMs(std::int32_t milliseconds) {
    // Whole-number halves: 2001 ms sleeps twice 1000 ms, and 1 ms does not sleep at all.
    const auto half = std::chrono::milliseconds(milliseconds / 2);
    for (int i = 0; i < 2; ++i) {
        if (quitRequested) return;
        gf_stopAwareSleep(half, &quitRequested);
    }
}

bool RtApiClient::authenticate(std::int32_t& status) {
    // A setting that gives no web address is no fault of the service, and no restart would
    // mend it: it leaves the login, and the session ends on it.
    std::string url;
    try {
        url = lf_apiUrl("/v4/auth");
    } catch (const std::runtime_error& e) {
        gf_logError(e.what());
        throw;
    }
    try {
        // The write callback appends, so text left from an earlier reply would end up in front of
        // this one and break the parsing.
        response.clear();
        gf_setRequestUrl(aucurl_.get(), url, "TrafficReader failed to set CURLOPT_URL");
        // A named local, because it has to be alive while curl_easy_perform reads it. rtLicenseKey
        // must have been filled by gf_readRTLicense before this point.
        const auto body =
            fmt::format("license={}&software={}_{}", gf_formValue(rtLicenseKey), appName, programVersion.text());
        setPost(body);
        const auto rc = curl_easy_perform(aucurl_.get());
        // CURLE_OK means only that the transfer finished. An HTTP error code does not fail it
        // here; the verdict comes from the JSON status below.
        if (rc != CURLE_OK) {
            gf_log(fmt::format("{} Authentication failed: {}", lf_utcNowText(), curl_easy_strerror(rc)));
            return false;
        }
        if (response.empty()) {
            gf_log("Authentication: empty response");
            return false;
        }
        const auto reply = nlohmann::json::parse(response);
        if (!reply.is_object()) throw std::runtime_error(fmt::format("the reply is a JSON {}, not an object", reply.type_name()));

        if (const auto it = reply.find("status"); it != reply.end() && it->is_number_integer()) {
            // Compared at 64 bits so that a huge number cannot shrink into a listed code:
            // 4294967696 cut to 32 bits would read as 400.
            const auto s = it->get<std::int64_t>();
            if (s == 400 || s == 402 || s == 404 || s == 405 || s == 500) {
                status = static_cast<std::int32_t>(s);
                return false;
            }
        }
        // Stored ahead of the other fields, so the pause at the end and the one in the catch block
        // both use the service's period. An exception before this line pauses for the previous
        // value.
        wrrl = gf_requestPeriodMs(reply, "wrrl");

        const auto server = reply.find("server");
        gf_log(fmt::format("\nAuthenticated at RT server '{}'",
                           server != reply.end() && server->is_string() ? server->get<std::string>() : "?"));

        // Only 2 means professional; a missing, non-integer or different type counts as standard.
        std::int64_t type = 1;
        if (const auto it = reply.find("type"); it != reply.end() && it->is_number_integer()) type = it->get<std::int64_t>();
        const bool professional = type == 2;
        rtProfessional = professional;

        const auto id = reply.find("GUID");
        // A GUID that is missing or no string is replaced by a visible text, which leaves guid
        // non-empty.
        guid = id != reply.end() && id->is_string() ? id->get<std::string>() : "empty GUID?";

        std::int64_t expiry = 0;
        if (const auto it = reply.find("expiry"); it != reply.end() && it->is_number_integer()) {
            // Above the signed limit the conversion would wrap to a negative time and look long
            // expired. Capped instead, it comes out of gf_daysLeft as 2147483647 days.
            if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t{std::numeric_limits<std::int64_t>::max()})
                expiry = std::numeric_limits<std::int64_t>::max();
            else
                expiry = it->get<std::int64_t>();
        }

        auto& window = gf_windowState();
        window.authenticated = true;
        window.invalidate(bands::status);

        const auto days = gf_daysLeft(expiry, gf_clock().systemNow());
        window.writeText(&MainWindowState::rtLicenceLine,
                         fmt::format("RT {} license, {} day{} left", professional ? "professional" : "standard", days,
                                     gf_plural(days)),
                         bands::status);
        // Days are truncated, so 2 days and 23 hours still warns. So do zero and negative counts,
        // including those from a reply without an expiry, which is taken as 1970.
        if (days <= 2) gf_showInfo("Warning: Your RT license will expire soon", true);

        lf_sleepMs(wrrl);
        return true;
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: {}", "authenticate", e.what()));
        lf_sleepMs(wrrl);
        return false;
    }
}

void gf_authenticater(RtApiClient& weatherReader, RtApiClient& trafficReader) {
    gf_showInfo("Waiting for authentication at RT server ...", true);
    gf_log("");

    // authenticate writes a status only when the service refuses, so 0 here stands for a failure
    // without one, such as a broken transfer.
    std::int32_t status = 0;
    if (weatherReader.authenticate(status)) {
        gf_clearInfo();
    } else {
        const char* text = nullptr;
        switch (status) {
            case 402: text = "Your RT license is expired"; break;
            case 404: text = "RT did not recognize your license"; break;
            case 405: text = "More than one RealTraffic session is not possible, do not run the RealTraffic app"; break;
            default: break;
        }
        if (text != nullptr) {
            gf_showInfo(text, true);
            // Keeps the text on show for up to ten seconds before the exception leaves; a program
            // stop cuts the wait short.
            gf_stopAwareSleep(std::chrono::seconds(10));
            throw UserErrorException(status, text);
        }
        if (status == 500) throw std::runtime_error("No RT database connection");
        // Reached for status 400 and for failures without a status. This path requests a stop and
        // then returns normally, so the caller gets no exception and the GUID copy below still
        // runs.
        gf_readerStoppedWithError("Authenticater", true);
        gf_clearInfo();
    }
    trafficReader.guid = weatherReader.guid;
}

// Since the function is noexcept, an escaping exception would end the program, hence the final
// catch of everything. Only status 200 clears the GUID and the authenticated flag; after any other
// outcome both stay as they were. The traffic reader's copy of the GUID is not touched.
void deauthenticate(RtApiClient& client) noexcept {
    try {
        client.response.clear();
        gf_setRequestUrl(client.aucurl_.get(), lf_apiUrl("/v4/deauth"), "Failed to set CURLOPT_URL");
        const auto body = fmt::format("GUID={}", gf_formValue(client.guid));
        client.setPost(body);
        const auto rc = curl_easy_perform(client.aucurl_.get());
        if (rc != CURLE_OK) {
            gf_log(fmt::format("{} Deauthentication failed: {}", lf_utcNowText(), curl_easy_strerror(rc)));
            return;
        }
        if (client.response.empty()) {
            gf_log("Deauthentication: empty response");
            return;
        }
        // With exceptions switched off, the parser returns a discarded value for bad JSON, which
        // the next test catches.
        const auto reply = nlohmann::json::parse(client.response, nullptr, false);
        if (reply.is_discarded()) {
            gf_log("Deauthentication: invalid JSON");
            return;
        }
        // Stays 100 when the reply is no object or has no integer status, so such a reply is
        // logged as a failure with status 100.
        std::int64_t status = 100;
        std::string message;
        std::string server;
        if (reply.is_object()) {
            if (const auto it = reply.find("status"); it != reply.end() && it->is_number_integer()) status = it->get<std::int64_t>();
            if (const auto it = reply.find("message"); it != reply.end() && it->is_string()) message = it->get<std::string>();
            if (const auto it = reply.find("server"); it != reply.end() && it->is_string()) server = it->get<std::string>();
        }
        if (status == 200) {
            auto& window = gf_windowState();
            window.authenticated = false;
            window.invalidate(bands::status);
            client.guid.clear();
            gf_log(fmt::format("{} RT server '{}'", message, server));
        } else {
            gf_logError(fmt::format("Deauthentication failed, status: {}", status));
        }
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: {}", "deauthenticate", e.what()));
    } catch (...) {
        gf_logError(fmt::format("{}: {}", "deauthenticate", "unknown exception"));
    }
}

void lf_logConnected(std::string_view readerName) { gf_logContinuation(fmt::format("{} connected", readerName)); }

// Requests the stop and returns, so the caller carries on and has to end its own work.
void gf_readerStoppedWithError(std::string_view readerName, bool restart) {
    gf_showInfo(fmt::format("The {} has stopped with an error", readerName), true);
    if (restart)
        gf_requestStop(ExitReason::ReaderError, 15);
    else
        gf_requestStop(ExitReason::SystemError, 0);
}

// The 401 text leaves out the reader word, so it reads the same for both readers. An unlisted
// status such as 500 for "Weather" gives "Weather RT API error: 500".
std::optional<std::string> gf_readerEndLine(std::string_view readerWord, std::int32_t status) {
    switch (status) {
        case stopStatus: return std::nullopt;
        case 401: return fmt::format("re-authentication to RT API is needed, restart {}", appName);
        case 400: return fmt::format("{} RT API: parameter fault", readerWord);
        case 403: return fmt::format("{} RT API: No data for this license type", readerWord);
        default: return fmt::format("{} RT API error: {}", readerWord, status);
    }
}

}  // namespace qdx
