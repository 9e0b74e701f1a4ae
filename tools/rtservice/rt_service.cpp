/*
 * Answers HTTP requests on five POST paths with JSON, and GET requests below the download prefix
 * with files, using computed defaults unless a caller has queued or configured another reply. The
 * handler records a request, has it turned into an Outcome, and then delays, cuts, trickles or
 * closes the connection as that Outcome says. An auth reply stores the session GUID that later
 * POST requests are checked against when the configuration asks for it. Worker threads and the
 * public accessors share the queues, records and session, so both sides take stateMutex. Starting
 * binds the port and launches the listener thread; stopping raises a flag that ends the waits on
 * sockets and delays, then joins that thread.
 */
#include "rtservice/rt_service.h"

#include <httplib.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gsl/narrow>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "rtservice/gzip.h"

namespace qdx::rtservice {

namespace {

constexpr std::string_view lf_authPath = "/v4/auth";
constexpr std::string_view lf_deauthPath = "/v4/deauth";
constexpr std::string_view lf_trafficPath = "/v4/traffic";
constexpr std::string_view lf_metarPath = "/v4/nearestmetar";
constexpr std::string_view lf_weatherPath = "/v4/weather";

// The closing slash belongs to the prefix, so what is left after cutting it off starts with the
// folder name and not with a separator.
constexpr std::string_view lf_downloadsPrefix = "/downloads/";

// A plain file name: no separators, not "." or "..".
bool lf_plainName(std::string_view name) {
    // The backslash is refused as well as the slash because std::filesystem on Windows splits a
    // path at either of them.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

// The file below the download folder that a download path names; nullopt for any other path.
std::optional<std::filesystem::path> lf_downloadFile(std::string_view path) {
    if (!path.starts_with(lf_downloadsPrefix)) return std::nullopt;
    const auto rest = path.substr(lf_downloadsPrefix.size());
    // This one file is served from the top of the download folder; any other name without a folder
    // gives nullopt below.
    if (rest == "versions.json") return std::filesystem::path("versions.json");
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto folder = rest.substr(0, slash);
    const auto name = rest.substr(slash + 1);
    if (folder == "P3D") {
        // The archived stand files: /downloads/P3D/archive/stock/EHAM.xml and the like.
        std::filesystem::path file("P3D");
        std::size_t start = 0;
        // Walks the segments with "<=" so that a trailing slash yields one last empty segment,
        // which is refused. "archive/stock" gives the segments 0..7 and 8..13 and then stops at
        // 14; "archive/" gives 0..7, then an empty one at 8 and nullopt. An empty name fails in
        // the same way on the first pass.
        while (start <= name.size()) {
            const auto end = std::min(name.find('/', start), name.size());
            if (!lf_plainName(name.substr(start, end - start))) return std::nullopt;
            file /= std::string(name.substr(start, end - start));
            // Steps over the slash; after the last segment this is size + 1, which ends the loop.
            start = end + 1;
        }
        return file;
    }
    // Outside P3D the name must be a single segment, so "release/a/b" is refused here.
    if (!lf_plainName(name)) return std::nullopt;
    // The empty test is needed because all_of is true for an empty range, and a path such as
    // "/downloads//x" has an empty folder.
    const bool major = !folder.empty() && std::all_of(folder.begin(), folder.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Three kinds of folder are served: all digits, "release", and "docs" for a single file name.
    if (major || folder == "release" || (folder == "docs" && name == "ReleaseNotes.pdf")) {
        return std::filesystem::path(std::string(folder)) / std::string(name);
    }
    return std::nullopt;
}

// Returns nullopt when the file is missing, is not a regular file or cannot be opened, which the
// caller turns into a 404.
std::optional<std::string> lf_readWholeFile(const std::filesystem::path& file) {
    // With an error_code the check reports a missing or unreachable file as false and does not
    // throw out of the request handler.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    // Binary mode keeps Windows from translating line ends, which would change both the bytes and
    // the length.
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    // An empty file inserts nothing and sets the fail bit on the output stream, but str() is still
    // a valid empty string, so an empty file is distinct from a missing one.
    bytes << in.rdbuf();
    return bytes.str();
}

bool lf_knownPath(std::string_view p) {
    return p == lf_authPath || p == lf_deauthPath || p == lf_trafficPath || p == lf_metarPath || p == lf_weatherPath;
}

bool lf_equalsNoCase(std::string_view a, std::string_view b) {
    // The size test comes first because this form of std::equal reads as many characters of b as a
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values other than EOF, and a plain char
               // above 127 may be negative; hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Accepts a field only if the whole text is one finite number. from_chars ignores the locale and
// skips no blanks, so "52.3" passes while "52,3", " 52.3" and "+52.3" give nullopt. It does read
// "inf" and "nan", which is why isfinite is tested too.
std::optional<double> lf_parseDouble(const std::optional<std::string>& s) {
    if (!s || s->empty()) return std::nullopt;
    double v = 0;
    const auto* end = s->data() + s->size();
    const auto r = std::from_chars(s->data(), end, v);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Takes whole numbers only: "12.0" stops at the point and fails the end test, and a value too
// large for long long comes back with an error code.
std::optional<long long> lf_parseInt(const std::optional<std::string>& s) {
    if (!s || s->empty()) return std::nullopt;
    long long v = 0;
    const auto* end = s->data() + s->size();
    const auto r = std::from_chars(s->data(), end, v);
    if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
    return v;
}

// Texts for the "status" member inside the JSON body. This is separate from the HTTP status, which
// stays 200 for the refusals built by jsonOutcome().
std::string lf_statusMessage(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Parameter fault";
        case 401: return "GUID not valid, re-authentication needed";
        case 402: return "License expired";
        case 403: return "No data for this license type";
        case 404: return "License not recognised";
        case 405: return "Another session with this license is active";
        case 406: return "Request not served at this time, please retry";
        case 500: return "No database connection";
        default: return "Error";
    }
}

// What is wrong with the fields of a request, as a real server would check them; empty when nothing.
std::string lf_parameterFault(std::string_view path, const std::vector<FormField>& f) {
    // A missing field and one that does not parse give the same message.
    auto need = [&](std::string_view name) -> std::string {
        return lf_parseDouble(gf_formValue(f, name)) ? std::string() : fmt::format("{} missing or not a number", name);
    };
    // An absent field is fine, but one that is present must parse and lie in the range, bounds
    // included. A present but empty field is therefore a fault.
    auto optionalInt = [&](std::string_view name, long long lo, long long hi) -> std::string {
        const auto v = gf_formValue(f, name);
        if (!v) return {};
        const auto n = lf_parseInt(v);
        return (n && *n >= lo && *n <= hi) ? std::string() : fmt::format("{} not a whole number in {}..{}", name, lo, hi);
    };
    std::string fault;
    // Keeps the first fault and drops later ones, so the order of the checks below decides which
    // message the client gets.
    auto first = [&](std::string s) {
        if (fault.empty()) fault = std::move(s);
    };
    if (path == lf_authPath) {
        const auto key = gf_formValue(f, "license");
        if (!key || key->empty()) first("license missing");
        return fault;
    }
    if (path == lf_trafficPath) {
        const auto q = gf_formValue(f, "querytype");
        // Comparing an empty optional with a text counts as unequal, so a missing querytype fails
        // both tests and is reported here.
        if (q != "locationtraffic" && q != "parkedtraffic") first("querytype missing or unknown");
        for (const char* n : {"top", "bottom", "left", "right"}) first(need(n));
        // The offset is in minutes, as dataTime() multiplies it by 60.
        first(optionalInt("toffset", 0, 1'000'000));
        // The upper bound also limits the loop that builds empty buffers in defaults() and keeps
        // the later cast to int within range.
        first(optionalInt("buffercount", 1, 100));
        first(optionalInt("buffertime", 1, 3600));
        return fault;
    }
    // Both weather paths need a position; querytype and alt are checked for lf_weatherPath alone.
    if (path == lf_metarPath || path == lf_weatherPath) {
        if (path == lf_weatherPath && gf_formValue(f, "querytype") != "locwx") first("querytype missing or unknown");
        first(need("lat"));
        first(need("lon"));
        first(optionalInt("toffset", 0, 1'000'000));
        if (path == lf_weatherPath) first(optionalInt("alt", -100'000, 1'000'000));
    }
    // The deauth path reaches this point with no field checked, so the result is empty for it.
    return fault;
}

// The socket of the connection whose request this thread is serving.
thread_local socket_t lf_connectionSocket = INVALID_SOCKET;

#ifdef _WIN32
constexpr int lf_sendFlags = 0;
constexpr int lf_shutBoth = SD_BOTH;
int lf_pollOne(pollfd* p, int timeoutMs) { return ::WSAPoll(p, 1, timeoutMs); }
// Winsock does not report its errors through errno, so a failed poll counts as a real failure
// here.
bool lf_pollInterrupted() { return false; }
void lf_closeSocket(socket_t s) { ::closesocket(s); }
#else
// Without this flag, sending to a connection the peer has closed would raise SIGPIPE, which by
// default ends the process. With it, send() just returns an error.
constexpr int lf_sendFlags = MSG_NOSIGNAL;
constexpr int lf_shutBoth = SHUT_RDWR;
int lf_pollOne(pollfd* p, int timeoutMs) { return ::poll(p, 1, timeoutMs); }
// Must be asked straight after the poll, before another call can overwrite errno.
bool lf_pollInterrupted() { return errno == EINTR; }
void lf_closeSocket(socket_t s) { ::close(s); }
#endif

// A blocking socket read and written in short polls, so that a stop is seen within 50 ms.
class PlainSocketStream final : public httplib::Stream {
public:
    // Keeps references to the stop flag and the clock, so both must outlive the stream. The socket
    // is not owned: the server closes it after the stream is gone.
    PlainSocketStream(socket_t sock, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout,
                      const std::atomic<bool>& stopping, Clock& clock)
        : sock_(sock), readTimeout_(readTimeout), writeTimeout_(writeTimeout), stopping_(stopping), clock_(clock) {}

    bool is_readable() const override { return wait(POLLIN, readTimeout_); }
    bool is_writable() const override { return wait(POLLOUT, writeTimeout_); }
    // Returns -1 on a timeout, a stop or an error, and 0 when the peer has closed its side.
    ssize_t read(char* ptr, size_t size) override {
        if (!is_readable()) return -1;
        // Capping the size at 2^30 keeps it within int, so gsl::narrow cannot throw for a huge
        // buffer.
        return ::recv(sock_, ptr, gsl::narrow<int>(std::min<size_t>(size, 1u << 30)), 0);
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        // May send less than asked; the return value tells how much went out.
        return ::send(sock_, ptr, gsl::narrow<int>(std::min<size_t>(size, 1u << 30)), lf_sendFlags);
    }
    // On failure ip and port keep the values the caller passed in.
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if (getpeername(sock_, reinterpret_cast<sockaddr*>(&a), &len) == 0) describe(a, len, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if (getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &len) == 0) describe(a, len, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    // Polls in slices of 50 ms until the socket is ready, the limit has passed or a stop is asked
    // for. The deadline is tested after a poll, so even a limit of 0 polls once, and a limit of
    // 120 ms with no event ends at about 150 ms.
    bool wait(short events, std::chrono::milliseconds limit) const {
        const auto until = clock_.steadyNow() + limit;
        while (!stopping_.load()) {
            pollfd p{sock_, events, 0};
            const int n = lf_pollOne(&p, 50);
            // poll also returns a positive count for an error or hang-up; the recv or send that
            // follows then reports it.
            if (n > 0) return true;
            // An interrupted poll is no failure: it falls through to the deadline test and is
            // tried again.
            if (n < 0 && !lf_pollInterrupted()) return false;
            if (clock_.steadyNow() >= until) return false;
        }
        return false;
    }
    static void describe(const sockaddr_storage& a, socklen_t len, std::string& ip, int& port) {
        std::array<char, NI_MAXHOST> host{};
        std::array<char, NI_MAXSERV> serv{};
        // The numeric flags prevent a name lookup, which could block the request, and make the
        // port text a number for atoi.
        if (getnameinfo(reinterpret_cast<const sockaddr*>(&a), len, host.data(), host.size(), serv.data(), serv.size(),
                        NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host.data();
            port = std::atoi(serv.data());
        }
    }

    socket_t sock_;
    std::chrono::milliseconds readTimeout_;
    std::chrono::milliseconds writeTimeout_;
    const std::atomic<bool>& stopping_;
    Clock& clock_;
};

// Serves one request per connection on a stream of our own, so that a handler knows its
// socket (to close a connection without any reply) and a stop ends every wait quickly.
// The replies say "Connection: close"; the program's client opens a new connection per
// request anyway.
class StandInServer final : public httplib::Server {
public:
    StandInServer(const std::atomic<bool>& stopping, Clock& clock) : stopping_(stopping), clock_(clock) {}

private:
    // Runs on a library worker thread for one accepted connection, and owns the socket from here
    // until it is closed below.
    bool process_and_close_socket(socket_t sock) override {
        bool ok = false;
        {
            using std::chrono::duration_cast;
            using std::chrono::milliseconds;
            // The library keeps its limits as seconds plus microseconds. The sum is cut to whole
            // milliseconds, so 5 s and 500 us become 5000 ms.
            const auto readLimit = duration_cast<milliseconds>(std::chrono::seconds(read_timeout_sec_) +
                                                               std::chrono::microseconds(read_timeout_usec_));
            const auto writeLimit = duration_cast<milliseconds>(std::chrono::seconds(write_timeout_sec_) +
                                                                std::chrono::microseconds(write_timeout_usec_));
            PlainSocketStream stream(sock, readLimit, writeLimit, stopping_, clock_);
            // Must be set before process_request(), because the request handler runs inside that
            // call on this same thread and uses it to close the connection.
            lf_connectionSocket = sock;
            bool closed = false;
            // The second argument asks the library to close the connection after this request, so
            // there is no keep-alive loop here.
            ok = process_request(stream, true, closed, nullptr);
            // Worker threads are reused, so the value is reset before the descriptor is closed and
            // its number can be given to another connection.
            lf_connectionSocket = INVALID_SOCKET;
        }
        ::shutdown(sock, lf_shutBoth);
        // A handler that wants no reply shuts the connection down but does not close it, so the
        // descriptor is released once, here.
        lf_closeSocket(sock);
        return ok;
    }

    const std::atomic<bool>& stopping_;
    Clock& clock_;
};

// Pseudo-headers the HTTP library adds for the peer's address; not part of the request.
bool lf_pseudoHeader(std::string_view name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Great-circle distance by the haversine formula, with positions in degrees. One degree of
// latitude gives 3440.065 * pi / 180, about 60.04 nm.
double lf_distanceNm(double lat1, double lon1, double lat2, double lon2) {
    constexpr double r = 3440.065;  // earth radius in nm
    constexpr double toRad = 3.14159265358979323846 / 180.0;
    const double p1 = lat1 * toRad;
    const double p2 = lat2 * toRad;
    const double dp = p2 - p1;
    const double dl = (lon2 - lon1) * toRad;
    const double a = std::sin(dp / 2) * std::sin(dp / 2) + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    return 2 * r * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

// What goes back for one request.
struct Outcome {
    // File does not reach handle(): decideDownload() changes it to Text once the bytes are loaded,
    // or on a 404, and decide() changes it to Empty.
    ScriptedReply::Body body = ScriptedReply::Body::Json;
    int httpStatus = 200;
    std::string contentType = "application/json";
    std::string payload;
    bool gzip = false;
    // Counted in bytes as sent, after any compression; 0 means half of the body.
    std::size_t cutAt = 0;
    std::chrono::milliseconds delay{0};
    // 0 sends the body without pauses; otherwise this is the largest piece, with trickleEvery
    // waited after each one.
    std::size_t trickleBytes = 0;
    std::chrono::milliseconds trickleEvery{0};
    // For the log line; it is not sent to the client.
    std::string summary;
    std::vector<std::pair<std::string, std::string>> headers;
};

}  // namespace

// Returns the first match, ignoring case. An absent header and an empty one both give "", so use
// hasHeader() to tell them apart.
std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (lf_equalsNoCase(k, name)) return v;
    }
    return {};
}

bool RecordedRequest::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return lf_equalsNoCase(h.first, name); });
}

ScriptedReply ScriptedReply::json(int status, nlohmann::json members) {
    ScriptedReply r;
    r.status = status;
    r.members = std::move(members);
    return r;
}
// Without a status the default members are those of a successful reply, but the body carries no
// "status" unless the given members hold one.
ScriptedReply ScriptedReply::withoutStatus(nlohmann::json members) {
    ScriptedReply r;
    r.status.reset();
    r.members = std::move(members);
    return r;
}
ScriptedReply ScriptedReply::empty() {
    ScriptedReply r;
    r.body = Body::Empty;
    return r;
}
// Passing 0 breaks the body off at half its length; a count at or past the end is lowered so that
// at least the last byte is missing.
ScriptedReply ScriptedReply::cut(std::size_t bytes) {
    ScriptedReply r;
    r.body = Body::Cut;
    r.cutAt = bytes;
    return r;
}
ScriptedReply ScriptedReply::closed() {
    ScriptedReply r;
    r.body = Body::Closed;
    return r;
}
ScriptedReply ScriptedReply::textBody(std::string text) {
    ScriptedReply r;
    r.body = Body::Text;
    r.text = std::move(text);
    return r;
}
// Has an effect on download paths; on the POST paths decide() answers it with an empty body.
ScriptedReply ScriptedReply::file() {
    ScriptedReply r;
    r.body = Body::File;
    return r;
}
ScriptedReply ScriptedReply::notFound() {
    ScriptedReply r = textBody("Not Found");
    r.httpStatus = 404;
    return r;
}
// Built on a text body because decide() copies extra headers for text replies alone, and the
// Location header would be lost with a JSON body.
ScriptedReply ScriptedReply::redirect(std::string location, int code) {
    ScriptedReply r = textBody("Moved");
    r.httpStatus = code;
    r.headers.emplace_back("Location", std::move(location));
    return r;
}
ScriptedReply ScriptedReply::htmlPage(std::string html, int code) {
    ScriptedReply r = textBody(std::move(html));
    r.httpStatus = code;
    r.contentType = "text/html";
    return r;
}

struct RtService::Impl {
    // config is declared before generator and so is initialised first; the generator reads the
    // stored member, as the parameter has been moved from by then.
    explicit Impl(ServiceConfig c) : config(std::move(c)), generator(config.generator) {}

    ServiceConfig config;
    TrafficGenerator generator;
    // Mutable because the const net() hands it out as a non-const reference.
    mutable RealClock realClock;

    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    // Read by the socket streams, holdUntil() and the trickling provider; atomic because stop()
    // sets it from another thread.
    std::atomic<bool> stopping{false};
    // Set by the listener thread when it leaves the listen call, so that start() and running() can
    // tell a dead listener from a live one.
    std::atomic<bool> listenEnded{false};
    std::atomic<int> port{0};

    // Guards queues, records, session and the login count.
    mutable std::mutex stateMutex;
    // Replies per exact request path, taken from the front, one for each request that gets as far
    // as the lookup.
    std::map<std::string, std::deque<ScriptedReply>, std::less<>> queues;
    std::deque<RecordedRequest> records;
    // Empty means that nobody is logged in.
    std::string session;
    // Goes into newGuid(), so that successive logins hash different texts.
    std::uint64_t logins = 0;

    // Used for reply delays and for the waits of start() and waitForRequests(). Socket timeouts do
    // not come through here; they use realClock.
    Clock& net() const { return config.networkClock ? *config.networkClock : realClock; }

    // The moment the data should describe, in seconds since the epoch. It is taken from gf_clock()
    // and not from the network clock; a toffset of 10 moves it back by 600 s, and a missing one
    // counts as 0.
    double dataTime(const RecordedRequest& rec) const {
        const double now = std::chrono::duration<double>(gf_clock().systemNow().time_since_epoch()).count();
        const auto toffset = lf_parseInt(rec.field("toffset")).value_or(0);
        return now - 60.0 * static_cast<double>(toffset);
    }

    // Changes the login count, so stateMutex must be held. The result depends on the seed and the
    // count alone, so with the same standard library a run with the same seed repeats its GUIDs.
    std::string newGuid() {
        const std::uint64_t a = std::hash<std::string>{}(fmt::format("{}:{}", config.generator.seed, ++logins));
        const std::uint64_t b = a * 0x9E3779B97F4A7C15ULL + logins;
        // Shapes the bits like a version 4 UUID: a fixed 4 opens the third group, and 0x8000 with
        // 14 free bits keeps the fourth group in 8000..bfff.
        return fmt::format("{:08x}-{:04x}-4{:03x}-{:04x}-{:012x}", a >> 32, (a >> 16) & 0xFFFFU, a & 0xFFFU,
                           0x8000U | ((b >> 48) & 0x3FFFU), b & 0xFFFFFFFFFFFFULL);
    }

    // All four edges or nothing: one edge that is missing or not a number gives nullopt.
    std::optional<QueryBox> box(const RecordedRequest& rec) const {
        const auto top = lf_parseDouble(rec.field("top"));
        const auto bottom = lf_parseDouble(rec.field("bottom"));
        const auto left = lf_parseDouble(rec.field("left"));
        const auto right = lf_parseDouble(rec.field("right"));
        if (!top || !bottom || !left || !right) return std::nullopt;
        return QueryBox{*top, *bottom, *left, *right};
    }

    // The members of a default reply for the path; called with stateMutex held.
    nlohmann::json defaults(std::string_view path, const RecordedRequest& rec, std::optional<int> status) {
        nlohmann::json o = nlohmann::json::object();
        // A failure carries just a message, and decide() adds the status. No GUID is made on this
        // branch, so a scripted auth failure does not replace the session by default.
        if (status && *status != 200) {
            o["message"] = lf_statusMessage(*status);
            return o;
        }
        const bool generated = config.mode == ServiceMode::Generated;
        const double t = dataTime(rec);
        if (path == lf_authPath) {
            o["message"] = "Authenticated";
            o["server"] = config.serverName;
            // Uses up a login number even if the scripted members then replace this GUID.
            o["GUID"] = newGuid();
            o["type"] = config.accountType;
            o["wrrl"] = config.periodMs;
            o["rrl"] = config.periodMs;
            // The 64-bit factor makes the whole product 64 bits wide. With 30 days the expiry is
            // 2,592,000 s after the present time.
            o["expiry"] = gf_systemSeconds() + std::int64_t{86400} * config.licenseDays;
        } else if (path == lf_deauthPath) {
            o["message"] = "Session closed";
            o["server"] = config.serverName;
        } else if (path == lf_trafficPath) {
            o["rrl"] = config.periodMs;
            const auto b = box(rec);
            // Tested before buffercount, so a parked query that also sends a buffercount gets the
            // plain parked data.
            if (rec.field("querytype") == "parkedtraffic") {
                o["data"] = generated ? generator.parkedData(t, b) : nlohmann::json::object();
            } else if (const auto count = lf_parseInt(rec.field("buffercount"))) {
                // Without a buffertime the buffers are 6 apart.
                const auto spacing = lf_parseInt(rec.field("buffertime")).value_or(6);
                if (generated) {
                    o["data"] = generator.bufferData(t, b, static_cast<int>(*count), static_cast<double>(spacing));
                } else {
                    nlohmann::json d = nlohmann::json::object();
                    // Keeps the outer shape although there is no traffic: a count of 3 gives
                    // buffer_0, buffer_1 and buffer_2, each an empty object.
                    for (long long k = 0; k < *count; ++k) d[fmt::format("buffer_{}", k)] = nlohmann::json::object();
                    o["data"] = std::move(d);
                }
            } else {
                o["data"] = generated ? generator.liveData(t, b) : nlohmann::json::object();
            }
        } else if (path == lf_metarPath) {
            const auto& ap = config.generator.airport;
            const double lat = lf_parseDouble(rec.field("lat")).value_or(ap.lat);
            const double lon = lf_parseDouble(rec.field("lon")).value_or(ap.lon);
            // The distance runs from the queried position to the configured airport and is rounded
            // to one decimal: 12.34 becomes 123.4, then 123, then 12.3.
            nlohmann::json station = {{"ICAO", generator.metarStation()},
                                      {"Dist", std::round(lf_distanceNm(lat, lon, ap.lat, ap.lon) * 10.0) / 10.0},
                                      {"METAR", generator.metarText(t)}};
            // The data of this path is a list with one station, whereas the weather path returns a
            // single object.
            o["data"] = nlohmann::json::array({station});
        } else if (path == lf_weatherPath) {
            o["wrrl"] = config.periodMs;
            std::string icao = rec.field("airports").value_or("");
            // An absent and an empty airports field both fall back to the generator's station. A
            // given value is echoed as it came, while QNH and METAR still come from the
            // configuration and the generator.
            if (icao.empty()) icao = generator.metarStation();
            o["data"] = {{"ICAO", icao}, {"QNH", config.generator.qnh}, {"METAR", generator.metarText(t)}};
        }
        return o;
    }

    // A refusal that the client reads from the JSON: the HTTP status keeps its default of 200.
    static Outcome jsonOutcome(int status, std::string message) {
        Outcome out;
        out.payload = nlohmann::json{{"status", status}, {"message", std::move(message)}}.dump();
        out.summary = fmt::format("status {}", status);
        return out;
    }

    static Outcome textOutcome(int httpStatus, std::string text) {
        Outcome out;
        out.body = ScriptedReply::Body::Text;
        out.httpStatus = httpStatus;
        out.contentType = "text/plain";
        out.payload = std::move(text);
        out.summary = fmt::format("HTTP {}", httpStatus);
        return out;
    }

    // The download server: the folder's files, or the reply a test queued for the path.
    Outcome decideDownload(const RecordedRequest& rec, const std::filesystem::path& relative) {
        // The same handler serves GET and POST, so the method has to be checked here.
        if (rec.method != "GET") return textOutcome(405, "Method Not Allowed");
        // With nothing queued, the file on disk is the reply. Standing replies are not looked up
        // for downloads.
        ScriptedReply reply = ScriptedReply::file();
        bool queued = false;
        {
            // Held for the queue alone, so that reading a large file does not block other
            // requests. decide() must not hold stateMutex when it calls this function, as the
            // mutex is not recursive.
            std::lock_guard lock(stateMutex);
            if (auto q = queues.find(rec.path); q != queues.end() && !q->second.empty()) {
                reply = std::move(q->second.front());
                q->second.pop_front();
                queued = true;
            }
        }
        Outcome out;
        out.body = reply.body;
        out.httpStatus = reply.httpStatus;
        out.delay = reply.delay;
        out.trickleBytes = reply.trickleBytes;
        out.trickleEvery = reply.trickleEvery;
        // Downloads are compressed only when the reply asks for it; compressWhenAccepted is not
        // applied here.
        out.gzip = reply.gzip;
        out.cutAt = reply.cutAt;
        out.headers = reply.headers;
        switch (reply.body) {
            case ScriptedReply::Body::File:
            case ScriptedReply::Body::Cut: {
                // Without a configured download folder every File or Cut reply ends as a 404.
                const auto bytes = config.downloadFolder ? lf_readWholeFile(*config.downloadFolder / relative)
                                                         : std::nullopt;
                if (!bytes) {
                    // Replaces the whole Outcome, so a delay, trickle or extra header of the
                    // queued reply is dropped along with it.
                    out = textOutcome(404, "Not Found");
                    break;
                }
                out.contentType = relative.extension() == ".json" ? "application/json" : "application/octet-stream";
                out.payload = *bytes;
                out.summary = reply.body == ScriptedReply::Body::Cut ? "file, cut" : "file";
                // The bytes are in the payload now, so handle() can send them like any text. Cut
                // keeps its kind because handle() must still break it off.
                if (reply.body == ScriptedReply::Body::File) out.body = ScriptedReply::Body::Text;
                break;
            }
            case ScriptedReply::Body::Text:
                out.contentType = reply.contentType.empty() ? "text/plain" : reply.contentType;
                out.payload = reply.text;
                out.summary = fmt::format("HTTP {}, text", reply.httpStatus);
                break;
            case ScriptedReply::Body::Json:
                out.contentType = reply.contentType.empty() ? "application/json" : reply.contentType;
                // Sends the members just as given; the status and the defaults are merged in for
                // the POST paths alone.
                out.payload = reply.members.dump();
                out.summary = fmt::format("HTTP {}, JSON", reply.httpStatus);
                break;
            case ScriptedReply::Body::Empty:
                out.summary = "empty body";
                break;
            case ScriptedReply::Body::Closed:
                out.summary = "connection closed";
                break;
        }
        if (queued) out.summary += " (queued)";
        return out;
    }

    Outcome decide(const RecordedRequest& rec, bool acceptsGzip) {
        // Downloads branch off first: they need no session and are read with GET, which the checks
        // below would refuse.
        if (rec.path.starts_with(lf_downloadsPrefix)) {
            const auto relative = lf_downloadFile(rec.path);
            if (!relative) return textOutcome(404, "Not Found");
            return decideDownload(rec, *relative);
        }
        Outcome out;
        if (!lf_knownPath(rec.path)) {
            out.body = ScriptedReply::Body::Text;
            out.httpStatus = 404;
            out.contentType = "text/plain";
            out.payload = "Not Found";
            out.summary = "HTTP 404";
            return out;
        }
        if (rec.method != "POST") {
            out.body = ScriptedReply::Body::Text;
            out.httpStatus = 405;
            out.contentType = "text/plain";
            out.payload = "Method Not Allowed";
            out.summary = "HTTP 405";
            return out;
        }

        // Held to the end, so that checking the session, taking a reply and changing the session
        // form one step for concurrent requests.
        std::lock_guard lock(stateMutex);
        // An auth request is exempt because it is the one that obtains the GUID.
        if (rec.path != lf_authPath && config.checkGuid) {
            const auto guid = rec.field("GUID");
            // With no session even an empty GUID is refused. This return, like the next two, comes
            // before the queue lookup, so a refused request uses up no queued reply.
            if (session.empty() || guid != session) return jsonOutcome(401, lf_statusMessage(401));
        }
        if (const std::string fault = lf_parameterFault(rec.path, rec.fields); !fault.empty()) {
            return jsonOutcome(400, fmt::format("Parameter fault: {}", fault));
        }
        if (rec.path == lf_authPath && config.licenseKey && rec.field("license") != *config.licenseKey) {
            // 404 here is the status in the JSON body; the HTTP status remains 200.
            return jsonOutcome(404, lf_statusMessage(404));
        }

        ScriptedReply reply;
        bool queued = false;
        if (auto q = queues.find(rec.path); q != queues.end() && !q->second.empty()) {
            reply = std::move(q->second.front());
            q->second.pop_front();
            queued = true;
        }
        bool standing = false;
        if (!queued) {
            if (auto st = config.standingReplies.find(rec.path); st != config.standingReplies.end()) {
                // Copied and not moved, because a standing reply serves each later request that
                // finds its queue empty.
                reply = st->second;
                standing = true;
            }
        }
        out.body = reply.body;
        out.httpStatus = reply.httpStatus;
        out.delay = reply.delay;
        out.trickleBytes = reply.trickleBytes;
        out.trickleEvery = reply.trickleEvery;
        // Either the reply or the configuration can ask for gzip, but the configuration needs the
        // client's consent while the reply forces it.
        out.gzip = reply.gzip || (config.compressWhenAccepted && acceptsGzip);
        out.cutAt = reply.cutAt;
        switch (reply.body) {
            case ScriptedReply::Body::Closed:
                out.summary = "connection closed";
                break;
            case ScriptedReply::Body::Empty:
                out.summary = "empty body";
                break;
            case ScriptedReply::Body::Text:
                out.contentType = reply.contentType.empty() ? "text/plain" : reply.contentType;
                out.payload = reply.text;
                out.summary = "text";
                out.headers = reply.headers;
                break;
            case ScriptedReply::Body::File:  // only the download paths serve files
                out.body = ScriptedReply::Body::Empty;
                out.summary = "empty body";
                break;
            case ScriptedReply::Body::Json:
            case ScriptedReply::Body::Cut: {
                // Members are laid down in three layers: defaults, then the status, then the
                // scripted members, so a script overrides just what it names.
                nlohmann::json o = reply.withDefaults ? defaults(rec.path, rec, reply.status) : nlohmann::json::object();
                if (reply.status) {
                    o["status"] = *reply.status;
                } else {
                    o.erase("status");
                }
                if (reply.members.is_object()) {
                    // The merge is shallow: a scripted "data" replaces the whole default "data"
                    // and is not combined with it. A scripted "status" wins over the one set
                    // above.
                    for (const auto& [k, v] : reply.members.items()) o[k] = v;
                }
                out.payload = o.dump();
                out.summary = reply.status ? fmt::format("status {}", *reply.status) : std::string("no status");
                if (reply.body == ScriptedReply::Body::Json) {
                    // A reply the peer cannot read (cut or closed) leaves the session as it was.
                    if (rec.path == lf_authPath && o.contains("GUID") && o["GUID"].is_string()) {
                        // Read from the merged object, so a GUID supplied by the script becomes
                        // the session just as a generated one does.
                        session = o["GUID"].get<std::string>();
                    } else if (rec.path == lf_deauthPath && reply.status == 200) {
                        // A scripted deauth failure, or a reply without a status, keeps the
                        // session open.
                        session.clear();
                    }
                } else {
                    out.summary += ", cut";
                }
                break;
            }
        }
        if (queued) out.summary += " (queued)";
        if (standing) out.summary += " (standing)";
        return out;
    }

    // Copies what is needed out of the library's request, whose lifetime ends with the handler.
    RecordedRequest record(const httplib::Request& req) {
        RecordedRequest rec;
        rec.method = req.method;
        rec.path = req.path;
        for (const auto& [k, v] : req.headers) {
            if (!lf_pseudoHeader(k)) rec.headers.emplace_back(k, v);
        }
        rec.body = req.body;
        rec.fields = gf_parseForm(req.body);
        rec.remotePort = req.remote_port;
        rec.received = gf_clock().systemNow();
        return rec;
    }

    // Holds the reply until the deadline on the network clock, or until the service stops.
    void holdUntil(std::chrono::steady_clock::time_point until) {
        // The deadline must come from this same clock; one taken from another clock would not be
        // comparable.
        Clock& c = net();
        while (!stopping.load() && c.steadyNow() < until) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - c.steadyNow());
            // The upper bound lets a stop be noticed soon; the lower one prevents a busy loop when
            // less than 1 ms is left and the cast gives 0. With 45 ms left it sleeps 20, 20 and 5
            // ms.
            c.sleepFor(std::clamp(left, std::chrono::milliseconds(1), std::chrono::milliseconds(20)));
        }
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        // Taken before any work, so that the time spent on deciding counts towards the delay
        // instead of adding to it.
        const auto arrived = net().steadyNow();
        RecordedRequest rec = record(req);
        const std::string accept = rec.header("Accept-Encoding");
        const bool acceptsGzip = accept.find("gzip") != std::string::npos;
        Outcome out = decide(rec, acceptsGzip);
        const std::string what = rec.path == lf_trafficPath ? fmt::format(" ({})", rec.field("querytype").value_or("?"))
                                                            : std::string();
        // The offset goes last, so that the line reads the same up to there with or without it.
        const auto toffset = rec.field("toffset");
        // Built before the record is moved into the deque below, as it reads the method and path
        // from it.
        const std::string line = fmt::format("{} {}{} -> {}{}", rec.method, rec.path, what, out.summary,
                                             toffset ? fmt::format(", toffset {}", *toffset) : std::string());
        {
            std::lock_guard lock(stateMutex);
            // Stored before the delay, so waitForRequests() sees a request whose reply is still
            // held back. The lock was released since decide(), so concurrent requests may be
            // recorded in another order than they were decided. The limit below keeps at least the
            // newest record.
            records.push_back(std::move(rec));
            while (records.size() > std::max<std::size_t>(1, config.maxRecorded)) records.pop_front();
        }
        // Called without the lock, so the callback may use the accessors of the service. It runs
        // on worker threads and can be entered by several at once.
        if (config.logLine) config.logLine(line);

        if (out.delay.count() > 0) holdUntil(arrived + out.delay);

        if (out.body == ScriptedReply::Body::Closed) {
            // The peer sees the connection end without a byte; writing the reply then fails.
            if (lf_connectionSocket != INVALID_SOCKET) ::shutdown(lf_connectionSocket, lf_shutBoth);
            return;
        }
        res.status = out.httpStatus;
        for (const auto& [name, value] : out.headers) res.set_header(name, value);
        // An empty payload is finished here without a provider. Cut is let through because even an
        // empty body must then look incomplete.
        if (out.body == ScriptedReply::Body::Empty || (out.payload.empty() && out.body != ScriptedReply::Body::Cut)) {
            res.set_content("", out.contentType);
            return;
        }
        // Compressed before any cut, so that a cut leaves a broken gzip stream.
        std::string bytes = out.gzip ? gf_gzip(out.payload) : std::move(out.payload);
        if (out.gzip) res.set_header("Content-Encoding", "gzip");
        // Sent through a provider of known length, so that the library neither
        // compresses the body on its own nor sends more than the reply holds.
        auto data = std::make_shared<std::string>(std::move(bytes));
        // The length announced to the client, counted after compression. The providers below share
        // ownership of the bytes because the library calls them after this function has returned.
        const std::size_t total = data->size();
        if (out.body == ScriptedReply::Body::Cut) {
            // For 100 bytes a cutAt of 0 gives 50, 30 stays 30 and 500 becomes 99, so the body
            // ends before its announced length.
            std::size_t cut = out.cutAt == 0 ? total / 2 : out.cutAt;
            if (total == 0) cut = 0;
            if (cut >= total && total > 0) cut = total - 1;
            // An empty body is announced as 1 byte, so that it too ends early.
            res.set_content_provider(std::max<std::size_t>(total, 1), out.contentType,
                                     [data, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         // The test keeps the unsigned subtraction from wrapping.
                                         // Returning false afterwards makes the library give up
                                         // the reply with the rest unsent.
                                         if (offset < cut) sink.write(data->data() + offset, cut - offset);
                                         return false;
                                     });
            return;
        }
        // Reached for bodies that are not cut; a cut reply ignores the trickle settings.
        if (out.trickleBytes > 0) {
            const std::size_t piece = out.trickleBytes;
            const auto every = out.trickleEvery;
            res.set_content_provider(total, out.contentType,
                                     [this, data, piece, every](std::size_t offset, std::size_t length,
                                                                httplib::DataSink& sink) {
                                         // Each call sends one piece: 10 bytes with a piece size
                                         // of 4 go out as 4, 4 and 2.
                                         const std::size_t n = std::min({length, piece, data->size() - offset});
                                         if (!sink.write(data->data() + offset, n)) return false;
                                         // The wait follows the last piece as well, so the
                                         // connection stays open for that long after the final
                                         // byte.
                                         holdUntil(net().steadyNow() + every);
                                         return !stopping.load();
                                     });
            return;
        }
        res.set_content_provider(total, out.contentType,
                                 [data](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     const std::size_t n = std::min(length, data->size() - offset);
                                     return sink.write(data->data() + offset, n);
                                 });
    }
};

RtService::RtService(ServiceConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

// The listener thread uses Impl, and destroying a std::thread that is still joinable would end the
// process, so it is joined first.
RtService::~RtService() { stop(); }

// Returns the bound port once the server accepts connections. Throws if it is already started, if
// the port cannot be bound or if the listener ends at once.
int RtService::start() {
    Impl& m = *impl_;
    // A listener that ended by itself is still joinable, so stop() is needed before another start
    // in that case too.
    if (m.listener.joinable()) throw std::runtime_error("rtservice: already running");
    // Given the real clock, so that socket timeouts follow real time even when a separate network
    // clock is configured.
    m.server = std::make_unique<StandInServer>(m.stopping, m.realClock);
    // Address reuse for a quick restart, but no port sharing: a second service on a taken
    // port must fail rather than split the connections with the first.
    m.server->set_socket_options([](socket_t sock) {
#ifdef _WIN32
        // Windows' SO_REUSEADDR would share the port; exclusive use is what the rule asks.
        BOOL yes = TRUE;
        // The result is not looked at; a port that is taken shows up as a failed bind below.
        setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
        // On POSIX systems this allows binding again while old connections of the port linger in
        // TIME_WAIT.
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    });
    auto handler = [&m](const httplib::Request& req, httplib::Response& res) { m.handle(req, res); };
    // The pattern matches every path, so unknown paths also reach decide() and are recorded. Other
    // methods such as PUT have no handler here.
    m.server->Post(".*", handler);
    m.server->Get(".*", handler);
    int bound = -1;
    if (m.config.port == 0) {
        // Port 0 lets the system choose a free port, which is then the return value.
        bound = m.server->bind_to_any_port(m.config.host);
    } else if (m.server->bind_to_port(m.config.host, m.config.port)) {
        bound = m.config.port;
    }
    // Covers both ways of binding: bound is still -1 if the fixed port was refused.
    if (bound <= 0) {
        m.server.reset();
        throw std::runtime_error(fmt::format("rtservice: cannot listen on {}:{}", m.config.host, m.config.port));
    }
    m.port = bound;
    // An earlier stop() left this true, and the socket streams would then refuse every read. It
    // must be cleared before the thread starts.
    m.stopping = false;
    m.listenEnded = false;
    m.listener = std::thread([&m] {
        m.server->listen_after_bind();
        m.listenEnded = true;
    });
    // stop() is lost on a server that has not begun to listen, so wait for that.
    while (!m.server->is_running() && !m.listenEnded.load()) m.net().sleepFor(std::chrono::milliseconds(1));
    // The wait above ends either way, so this tells a running server from a listener that has
    // already given up.
    if (m.listenEnded.load()) {
        // The thread works with the server object, so it is joined before the object is destroyed.
        m.listener.join();
        m.server.reset();
        throw std::runtime_error("rtservice: the listener ended at once");
    }
    return bound;
}

void RtService::stop() {
    Impl& m = *impl_;
    // Raised first, so that workers leave their waits and the join below is not held up by a long
    // delay or an idle connection.
    m.stopping = true;
    if (m.server) m.server->stop();
    if (m.listener.joinable()) m.listener.join();
    // Destroyed after the join, when the listener no longer uses it. Calling stop() again does
    // nothing more. Queues, records, session and port survive, so they can still be read or
    // carried into the next start.
    m.server.reset();
}

bool RtService::running() const { return impl_->listener.joinable() && !impl_->listenEnded.load(); }
// 0 before the first start; after a stop it still gives the last port.
int RtService::port() const { return impl_->port.load(); }
// Uses the bound port and not the configured one, which may be 0.
std::string RtService::baseUrl() const { return fmt::format("http://{}:{}", impl_->config.host, port()); }

// The path must equal the request path exactly. Replies queued for a path the service does not
// serve stay in the queue, as such a request is refused before the lookup.
void RtService::queue(const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(impl_->stateMutex);
    impl_->queues[path].push_back(std::move(reply));
}

std::size_t RtService::queuedCount(const std::string& path) const {
    std::lock_guard lock(impl_->stateMutex);
    const auto it = impl_->queues.find(path);
    return it == impl_->queues.end() ? 0 : it->second.size();
}

void RtService::clearQueues() {
    std::lock_guard lock(impl_->stateMutex);
    impl_->queues.clear();
}

// Returns copies, oldest first, so the caller can read them while new requests arrive.
std::vector<RecordedRequest> RtService::requests() const {
    std::lock_guard lock(impl_->stateMutex);
    return {impl_->records.begin(), impl_->records.end()};
}

std::vector<RecordedRequest> RtService::requests(const std::string& path) const {
    std::lock_guard lock(impl_->stateMutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->records) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

// An empty path counts every record. Records dropped because of maxRecorded or clearRequests() are
// not counted.
std::size_t RtService::requestCount(const std::string& path) const {
    std::lock_guard lock(impl_->stateMutex);
    if (path.empty()) return impl_->records.size();
    return static_cast<std::size_t>(
        std::count_if(impl_->records.begin(), impl_->records.end(), [&](const auto& r) { return r.path == path; }));
}

void RtService::clearRequests() {
    std::lock_guard lock(impl_->stateMutex);
    impl_->records.clear();
}

// Waits until at least count matching records are held at once. A count above maxRecorded cannot
// be met and runs into the timeout.
bool RtService::waitForRequests(const std::string& path, std::size_t count, std::chrono::milliseconds timeout) const {
    Clock& c = impl_->net();
    const auto until = c.steadyNow() + timeout;
    // Counts before looking at the deadline, so a timeout of 0 still succeeds if the requests are
    // already there. The lock is taken inside each count and is free during the sleep, which lets
    // requests be recorded.
    while (requestCount(path) < count) {
        if (c.steadyNow() >= until) return false;
        c.sleepFor(std::chrono::milliseconds(10));
    }
    return true;
}

std::string RtService::sessionGuid() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->session;
}

// Replaces the session without a login. With GUID checks on, a client holding the earlier GUID is
// then answered with status 401, and an empty value refuses all but auth requests.
void RtService::setSessionGuid(std::string guid) {
    std::lock_guard lock(impl_->stateMutex);
    impl_->session = std::move(guid);
}

// This reference and the one from config() point into the service, so they must not be used after
// it is destroyed.
const TrafficGenerator& RtService::generator() const { return impl_->generator; }
const ServiceConfig& RtService::config() const { return impl_->config; }

}  // namespace qdx::rtservice
