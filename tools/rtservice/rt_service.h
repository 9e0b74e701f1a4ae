#pragma once
// The RealTraffic web-service stand-in: an HTTP server on loopback that answers the
// RealTraffic API paths (/v4/auth, /v4/deauth, /v4/traffic, /v4/nearestmetar,
// /v4/weather) as the real service does, records every request it gets, and plays
// the replies a test queued for a path (statuses, members, delays, empty or cut bodies,
// closed connections, gzip, text that is not JSON) before its default replies.
//
// Every request but /v4/auth must carry the GUID of the current session in its "GUID"
// field; any other GUID, or none, is answered with status 401 (re-authentication
// needed), as a real server would after a restart or a second login.
//
// It is also the download server: GET /downloads/versions.json, /downloads/{major}/{file},
// /downloads/P3D/{archive path} (the archived stand files, P3D/archive/... in the folder),
// /downloads/release/{archive} and /downloads/docs/ReleaseNotes.pdf answer with the files
// of a configured folder laid out the same way (versions.json, 11/dbase.enc, release/...,
// docs/ReleaseNotes.pdf). A test queues faults for such a path like any other reply: a
// status (404), a redirect, an HTML error page, a cut body, a slow answer, a trickle.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "rtservice/form.h"
#include "rtservice/traffic_generator.h"

namespace qdx::rtservice {

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent
    std::string body;                                          // raw
    std::vector<FormField> fields;                             // the body's form fields, decoded
    int remotePort = 0;                                        // a new port means a new connection
    std::chrono::system_clock::time_point received;            // gf_clock() time

    // Case-insensitive; empty when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // The first field of that name.
    std::optional<std::string> field(std::string_view name) const { return gf_formValue(fields, name); }
};

// A reply a test queues for one path; the next request to that path gets it.
struct ScriptedReply {
    enum class Body {
        Json,    // the reply object
        Empty,   // a reply without body
        Cut,     // the reply object's first cutAt bytes, then the connection is closed
        Closed,  // the connection is closed without any reply
        Text,    // text as it is (not JSON, or hand-made JSON)
        File,    // download paths: the file of the download folder (Cut cuts it too)
    };
    Body body = Body::Json;
    // The "status" member; none: the reply has no "status".
    std::optional<int> status = 200;
    // Members set over the path's default members (a member here replaces the default).
    nlohmann::json members = nlohmann::json::object();
    // Without defaults the reply holds only "status" and the members above.
    bool withDefaults = true;
    std::chrono::milliseconds delay{0};  // before the reply
    // The body in pieces of trickleBytes, each followed by a pause of trickleEvery: a slow
    // link. 0: all at once.
    std::size_t trickleBytes = 0;
    std::chrono::milliseconds trickleEvery{0};
    bool gzip = false;                   // "Content-Encoding: gzip"
    std::size_t cutAt = 0;               // Body::Cut: bytes sent; 0 means half of the body
    std::string text;                    // Body::Text
    int httpStatus = 200;
    std::string contentType;                                  // empty: the body's usual type
    std::vector<std::pair<std::string, std::string>> headers;  // added to the reply

    static ScriptedReply json(int status, nlohmann::json members = nlohmann::json::object());
    static ScriptedReply withoutStatus(nlohmann::json members = nlohmann::json::object());
    static ScriptedReply empty();
    static ScriptedReply cut(std::size_t bytes = 0);
    static ScriptedReply closed();
    static ScriptedReply textBody(std::string text);
    // Download paths.
    static ScriptedReply file();
    static ScriptedReply notFound();
    static ScriptedReply redirect(std::string location, int code = 302);
    static ScriptedReply htmlPage(std::string html, int code = 200);

    ScriptedReply& after(std::chrono::milliseconds d) { delay = d; return *this; }
    ScriptedReply& trickled(std::size_t bytes, std::chrono::milliseconds every) {
        trickleBytes = bytes;
        trickleEvery = every;
        return *this;
    }
    ScriptedReply& gzipped() { gzip = true; return *this; }
    ScriptedReply& onlyMembers() { withDefaults = false; return *this; }
    ScriptedReply& http(int code) { httpStatus = code; return *this; }
};

enum class ServiceMode {
    Scripted,   // default replies carry no traffic
    Generated,  // default replies carry the generated traffic around the airport
};

struct ServiceConfig {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: an ephemeral port
    ServiceMode mode = ServiceMode::Scripted;
    GeneratorConfig generator;
    int periodMs = 2000;    // "rrl" and "wrrl" of the default replies
    int accountType = 1;    // "type" of the login reply: 1 standard, 2 professional
    int licenseDays = 30;   // "expiry" of the login reply: now + this many days
    // When set, a login with another key is answered 404 (licence not recognised).
    std::optional<std::string> licenseKey;
    std::string serverName = "vlmr-rtservice";
    bool checkGuid = true;
    // Replies are sent gzip-encoded when the request accepts gzip (queued gzip replies
    // are always encoded).
    bool compressWhenAccepted = false;
    std::size_t maxRecorded = 10000;  // the oldest records go first
    // Clock of reply delays and of waitForRequests. Null: the real clock, because the
    // peer's connect and transfer time-outs run on real time whatever clock a test installs.
    Clock* networkClock = nullptr;
    // One line per request (method, path, outcome, and the "toffset" field when the request has
    // one); never the rest of the body, which holds the key.
    std::function<void(const std::string&)> logLine;
    // The files of the download paths; without it every download path answers 404.
    std::optional<std::filesystem::path> downloadFolder;
    // Replies that stand for an API path for good: used whenever its queue is empty, in place of
    // the default reply (the GUID and parameter checks still come first).
    std::map<std::string, ScriptedReply, std::less<>> standingReplies;
};

class RtService {
public:
    explicit RtService(ServiceConfig config = {});
    ~RtService();  // stops
    RtService(const RtService&) = delete;
    RtService& operator=(const RtService&) = delete;

    // Binds and starts answering on a thread of its own; returns the port.
    // Throws std::runtime_error when the address cannot be bound or it already runs.
    int start();
    // Ends the listener, lets replies under way finish (delays are cut short) and joins
    // the thread. Idempotent.
    void stop();
    bool running() const;
    int port() const;
    std::string baseUrl() const;  // "http://127.0.0.1:<port>"

    void queue(const std::string& path, ScriptedReply reply);
    std::size_t queuedCount(const std::string& path) const;
    void clearQueues();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& path) const;
    std::size_t requestCount(const std::string& path = {}) const;  // empty path: all
    void clearRequests();
    // Waits until at least count requests to path (empty: any) were recorded.
    bool waitForRequests(const std::string& path, std::size_t count, std::chrono::milliseconds timeout) const;

    // The GUID of the current session; empty before a login and after a logout.
    std::string sessionGuid() const;
    // Opens a session without a login, for tests of a reader on its own.
    void setSessionGuid(std::string guid);

    const TrafficGenerator& generator() const;
    const ServiceConfig& config() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qdx::rtservice
