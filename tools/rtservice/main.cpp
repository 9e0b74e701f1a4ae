// vlmr-rtservice: the RealTraffic web-service stand-in on loopback.
//
//   vlmr-rtservice [--port N] [--port-file FILE] [--generated]
//                  [--airport ICAO --lat DEG --lon DEG --elevation FT] [--runway-heading DEG]
//                  [--period-ms MS] [--qnh HPA] [--seed N] [--professional] [--quiet]
//                  [--downloads DIR] [--answer PATH=STATUS] [--ground FILE]
//
//   --port N          port on 127.0.0.1; 0 (the default) takes a free one. The port is printed.
//   --port-file FILE  also writes the port to FILE (replaced whole), for scripts; removed at exit.
//   --generated       answer with generated traffic around the airport: arrivals, departures,
//                     taxiing and parked aircraft; without it the traffic answers are empty.
//   --airport ...     the airport the traffic plays around (default EHAM 52.3086 4.7639 -11).
//   --period-ms MS    the request period the replies ask for ("rrl", "wrrl"; default 2000).
//   --qnh HPA         the QNH of the weather answers (default 1013).
//   --seed N          another set of flights (default 1).
//   --professional    the login reports a professional account (time shift allowed).
//   --quiet           no line per request (the line ends with the request's toffset, if any).
//   --downloads DIR   also be the download server: GET /downloads/... answers with the files of
//                     DIR (versions.json, 11/dbase.enc, release/<archive>, docs/ReleaseNotes.pdf).
//   --answer PATH=STATUS  every request to PATH (for example /v4/traffic) that passes the GUID
//                     check is answered with only {"status": STATUS}; repeatable, one per path.
//   --ground FILE     also report the aircraft of FILE on the ground at the airport's elevation
//                     in every live answer of the generated traffic: a JSON list of {"hex":
//                     "4840d6", "callsign", "registration", "type", "lat", "lon", "track"
//                     (degrees, 0), "circle" (metres, 0), "speed" (kt, 0)}. Each stands still at
//                     its point, or with a circle and a speed taxis round that circle about it.
//
// Point the program's RealTraffic API address (and the download server address) at
// http://127.0.0.1:<port>. The program stops on SIGINT or SIGTERM; exit code 0 after a
// clean stop, 2 for bad arguments, 1 when it cannot listen.
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "rtservice/rt_service.h"

namespace {

std::atomic<bool> lf_stopSignal{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void lf_onSignal(int) { lf_stopSignal.store(true); }

void lf_usage() {
    std::cerr << "usage: vlmr-rtservice [--port N] [--port-file FILE] [--generated]\n"
                 "       [--airport ICAO --lat DEG --lon DEG --elevation FT] [--runway-heading DEG]\n"
                 "       [--period-ms MS] [--qnh HPA] [--seed N] [--professional] [--quiet]\n"
                 "       [--downloads DIR] [--answer PATH=STATUS] [--ground FILE]\n";
}

template <class T>
std::optional<T> lf_number(std::string_view text) {
    try {
        std::size_t used = 0;
        const std::string s(text);
        T v{};
        if constexpr (std::is_floating_point_v<T>) {
            v = static_cast<T>(std::stod(s, &used));
        } else {
            v = static_cast<T>(std::stoll(s, &used));
        }
        if (used != s.size()) return std::nullopt;
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The aircraft of a --ground file; nothing when the file cannot be read or is not such a list.
std::optional<std::vector<qdx::rtservice::GroundAircraft>> lf_readGround(const std::filesystem::path& file) {
    try {
        std::ifstream in(file);
        if (!in) return std::nullopt;
        const auto list = nlohmann::json::parse(in);
        if (!list.is_array()) return std::nullopt;
        std::vector<qdx::rtservice::GroundAircraft> out;
        for (const auto& j : list) {
            qdx::rtservice::GroundAircraft a;
            const std::string hex = j.at("hex").get<std::string>();
            std::size_t used = 0;
            a.hexId = static_cast<std::uint32_t>(std::stoul(hex, &used, 16));
            if (used != hex.size() || a.hexId == 0) return std::nullopt;
            a.callsign = j.value("callsign", std::string());
            a.registration = j.value("registration", std::string());
            a.type = j.at("type").get<std::string>();
            a.lat = j.at("lat").get<double>();
            a.lon = j.at("lon").get<double>();
            a.trackDeg = j.value("track", 0.0);
            a.circleMetres = j.value("circle", 0.0);
            a.speedKt = j.value("speed", 0.0);
            if (std::abs(a.lat) > 90.0 || std::abs(a.lon) > 180.0) return std::nullopt;
            if (!(a.circleMetres >= 0.0 && a.speedKt >= 0.0)) return std::nullopt;
            out.push_back(std::move(a));
        }
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Written to a temporary file beside it and renamed over, so a reader never sees half a port.
bool lf_writePortFile(const std::filesystem::path& file, int port) {
    const std::filesystem::path tmp = file.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << port << '\n';
        if (!out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qdx::rtservice;
    ServiceConfig config;
    std::optional<std::filesystem::path> portFile;
    bool quiet = false;

    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string_view(argv[++i]);
        };
        bool ok = true;
        auto set = [&](auto& target, auto parsed) {
            if (parsed) {
                target = *parsed;
            } else {
                ok = false;
            }
        };
        auto numberArg = [&]<class T>(T& target) {
            const auto v = value();
            set(target, v ? lf_number<T>(*v) : std::nullopt);
        };
        if (a == "--port") {
            numberArg(config.port);
            ok = ok && config.port >= 0 && config.port <= 65535;
        } else if (a == "--port-file") {
            const auto v = value();
            if (v) portFile = std::filesystem::path(*v);
            ok = v.has_value();
        } else if (a == "--generated") {
            config.mode = ServiceMode::Generated;
        } else if (a == "--airport") {
            const auto v = value();
            if (v) config.generator.airport.icao = std::string(*v);
            ok = v.has_value() && !v->empty();
        } else if (a == "--lat") {
            numberArg(config.generator.airport.lat);
            ok = ok && std::abs(config.generator.airport.lat) <= 89.0;
        } else if (a == "--lon") {
            numberArg(config.generator.airport.lon);
            ok = ok && std::abs(config.generator.airport.lon) <= 180.0;
        } else if (a == "--elevation") {
            numberArg(config.generator.airport.elevationFt);
        } else if (a == "--runway-heading") {
            numberArg(config.generator.airport.runwayHeadingDeg);
        } else if (a == "--period-ms") {
            numberArg(config.periodMs);
            ok = ok && config.periodMs > 0;
        } else if (a == "--qnh") {
            numberArg(config.generator.qnh);
        } else if (a == "--seed") {
            numberArg(config.generator.seed);
        } else if (a == "--professional") {
            config.accountType = 2;
        } else if (a == "--downloads") {
            const auto v = value();
            if (v) config.downloadFolder = std::filesystem::path(*v);
            ok = v.has_value() && !v->empty();
        } else if (a == "--answer") {
            const auto v = value();
            const auto eq = v ? v->find('=') : std::string_view::npos;
            const auto status = eq != std::string_view::npos ? lf_number<int>(v->substr(eq + 1)) : std::nullopt;
            ok = status.has_value() && eq > 0 && v->front() == '/';
            if (ok) {
                config.standingReplies[std::string(v->substr(0, eq))] = ScriptedReply::json(*status).onlyMembers();
            }
        } else if (a == "--ground") {
            const auto v = value();
            const auto ground = v ? lf_readGround(std::filesystem::path(*v)) : std::nullopt;
            if (ground) config.generator.ground = *ground;
            ok = ground.has_value();
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--help" || a == "-h") {
            lf_usage();
            return 0;
        } else {
            ok = false;
        }
        if (!ok) {
            std::cerr << "vlmr-rtservice: bad argument " << a << '\n';
            lf_usage();
            return 2;
        }
    }

    if (!quiet) {
        config.logLine = [](const std::string& line) { std::cout << line << std::endl; };
    }
    config.compressWhenAccepted = true;

    struct sigaction sa {};
    sa.sa_handler = lf_onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    RtService service(config);
    int port = 0;
    try {
        port = service.start();
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    const auto& ap = config.generator.airport;
    std::cout << fmt::format("vlmr-rtservice listening on {} ({}; airport {} {:.4f} {:.4f} {} ft)", service.baseUrl(),
                             config.mode == ServiceMode::Generated ? "generated traffic" : "scripted, empty traffic",
                             ap.icao, ap.lat, ap.lon, ap.elevationFt)
              << std::endl;
    if (portFile && !lf_writePortFile(*portFile, port)) {
        std::cerr << "vlmr-rtservice: cannot write " << portFile->string() << '\n';
        service.stop();
        return 1;
    }

    while (!lf_stopSignal.load()) qdx::gf_sleepMs(50);

    service.stop();
    if (portFile) {
        std::error_code ec;
        std::filesystem::remove(*portFile, ec);
    }
    std::cout << "vlmr-rtservice stopped" << std::endl;
    return 0;
}
