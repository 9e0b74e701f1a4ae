#pragma once
// What both RealTraffic readers share: the libcurl handle of the login, the stop flags, the
// request conventions (a POST of a form body on a fresh connection, answered by a JSON
// object with an integer "status"), the login at /v4/auth and the logout at /v4/deauth.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "core/timeutil.h"  // rtProfessional, set by the login

namespace qdx {

// An owned libcurl easy handle.
struct CurlHandleDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

// A new easy handle; throws std::runtime_error(failText) when libcurl cannot make one.
CurlHandle gf_newCurlHandle(std::string_view failText);

// The write callback of every RealTraffic request: appends to the std::string target.
std::size_t lf_callbackwriter(char* data, std::size_t size, std::size_t count, void* target);

// The texts of the runtime errors raised when a request option cannot be set.
struct PostOptionTexts {
    std::string_view acceptEncoding;
    std::string_view postFields;
    std::string_view postFieldSize;
    std::string_view writeFunction;
    std::string_view writeData;
};
inline constexpr PostOptionTexts aucurlOptionTexts{
    "aucurl_ failed to set CURLOPT_ACCEPT_ENCODING", "aucurl_: failed to set POSTFIELDS",
    "aucurl_: failed to set POSTFIELDSIZE", "aucurl_ failed to set CURLOPT_WRITEFUNCTION",
    "aucurl_ failed to set CURLOPT_WRITEDATA"};

// The address of a path of the RealTraffic API: the setting RT_API_URL without blanks
// around it and without a trailing "/", then the path. Throws
// std::runtime_error("RT_API_URL is not an http or https address: \"{value}\"") when the
// setting is no web address.
std::string gf_rtApiUrl(std::string_view path);

// Resets the handle to libcurl's defaults and sets the URL (throws failText).
void gf_setRequestUrl(CURL* handle, const std::string& url, std::string_view failText);
// Sets the options of a form POST whose reply goes into `reply`: Accept-Encoding
// "deflate,gzip", the body (which must outlive the transfer), the write callback, a fresh
// connection that is not reused, and the connection and total time-outs. Certificate
// checks stay as libcurl has them: on.
void gf_setPostOptions(CURL* handle, const std::string& body, std::string& reply, const PostOptionTexts& texts);

// Time-outs of every RealTraffic transfer: well under the session's 10-second waits (the
// history request must be answered before the session gives up on the traffic reader).
inline constexpr std::chrono::milliseconds rtConnectTimeout{4000};
inline constexpr std::chrono::milliseconds rtTotalTimeout{6000};
// Tests only: shorter time-outs, so that a slow server is found without waiting seconds.
// nullopt restores the defaults above.
void gf_setRtTimeoutsForTests(std::optional<std::chrono::milliseconds> connect,
                              std::optional<std::chrono::milliseconds> total);

// A form value from outside (licence key, GUID, station code), URL-encoded so that it
// cannot add or change fields of the form.
std::string gf_formValue(std::string_view value);

// The request periods rrl and wrrl come from the service: limited to this range, so that
// 0 cannot flood the service and a huge value cannot park a reader.
inline constexpr std::int32_t minRequestPeriodMs = 1000;
inline constexpr std::int32_t maxRequestPeriodMs = 30000;
inline constexpr std::int32_t defaultRequestPeriodMs = 2000;
// The integer member of a reply as a request period, clamped; 2000 when it is absent or no
// number.
std::int32_t gf_requestPeriodMs(const nlohmann::json& reply, std::string_view member);

// Days left of a licence that expires at `expirySeconds` (seconds since 1970), truncated
// toward zero; limited to the 32-bit range instead of overflowing.
std::int32_t gf_daysLeft(std::int64_t expirySeconds, std::chrono::system_clock::time_point now);

// Sleeps through the program clock in slices of at most 100 ms; returns early when the
// program is stopping or `quit` is set.
void gf_stopAwareSleep(std::chrono::milliseconds duration, const std::atomic<bool>* quit = nullptr);

class RtApiClient {
public:
    // Throws std::runtime_error("aucurl_ curl_easy_init() failed").
    RtApiClient();
    virtual ~RtApiClient() = default;
    RtApiClient(const RtApiClient&) = delete;
    RtApiClient& operator=(const RtApiClient&) = delete;

    // Prepares aucurl_ for a form POST of `body` (kept alive by the caller until the transfer
    // ends) whose reply goes into `response`.
    void setPost(const std::string& body);
    // Back to the state before login; rrl and wrrl keep their values.
    void reset();
    // The pause between two requests: two halves, each skipped once quitRequested is set.
    void pauseMs(std::int32_t milliseconds);
    // The login at /v4/auth: true on success; false with the refusing status in `status`
    // (untouched when there is none).
    bool authenticate(std::int32_t& status);

    std::string guid;                 // the session GUID; empty: not logged in
    std::atomic<bool> stopped{false};  // the reader's loop has ended
    CurlHandle aucurl_;                // /v4/auth and /v4/deauth
    nlohmann::json record;             // the traffic record being parsed
    std::string response;              // reply of /v4/auth or /v4/deauth
    std::atomic<std::int32_t> toffset{0};  // minutes; 0 is live data
    std::atomic<std::int32_t> rrl{defaultRequestPeriodMs};   // traffic request period, ms
    std::atomic<std::int32_t> wrrl{defaultRequestPeriodMs};  // weather request period, ms
    std::atomic<bool> quitRequested{false};
};

// The session's login on the weather reader, with its consequences: the licence line,
// the window's authenticated flag, the stop of the session when the login failed. Copies
// the GUID to the traffic reader. Throws UserErrorException 402, 404 or 405, or
// std::runtime_error("No RT database connection").
void gf_authenticater(RtApiClient& weatherReader, RtApiClient& trafficReader);

// The logout with the client's GUID; only logs what goes wrong.
void deauthenticate(RtApiClient& client) noexcept;

// "{} connected" as a continuation line.
void lf_logConnected(std::string_view readerName);

// A reader that ends on an error: shows and logs "The {} has stopped with an error" and
// requests the stop of the session (READER ERROR with a 15-second restart, else SYSTEM ERROR).
void gf_readerStoppedWithError(std::string_view readerName, bool restart);

// The program's own status of a reader loop that ended on a stop request.
inline constexpr std::int32_t stopStatus = 9999;
// The error line of a reader loop that ended with `status` ("Weather" or "Traffic" as the
// reader word); nothing for a stop request.
std::optional<std::string> gf_readerEndLine(std::string_view readerWord, std::int32_t status);

}  // namespace qdx
