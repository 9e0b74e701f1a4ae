// bench-libs: app simulator_core rtservice_core
// The session's 10 ms main loop as it runs: a whole session (start-up, login, readers, the
// loop) on a worker thread of this process against the simulator stand-in running frames on
// its own thread and the RealTraffic stand-in with generated traffic, both on loopback. Every
// tick is time-stamped on the real steady clock in the engine-step seam; after the run the
// close is requested and the tick periods and the drift against the simulator's seconds and
// the wall clock are printed. A plain program, not a test:
//   mainloop_bench [--seconds N]   (default 60 s of main loop)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "airports/stand_data.h"
#include "app/application.h"
#include "app/session.h"
#include "app/session_seams.h"
#include "core/data_folder.h"
#include "core/log.h"
#include "core/stop.h"
#include "livery/livery_tables.h"
#include "platform/shell.h"
#include "rtservice/rt_service.h"
#include "simconnect/socket_path.h"
#include "simulator.h"

namespace {

using namespace qdx;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr double kTicksPerSecond = 100.0;
constexpr int kSimFps = 30;  // the scenario's frame rate
// Start-up and login before the first tick; generous for a loaded machine.
constexpr auto kStartLimit = std::chrono::seconds(60);

// One tick as the engine-step seam saw it: when, and how many simulator seconds the
// session had counted before it.
struct Tick {
    SteadyClock::time_point at;
    std::int32_t secondsBefore = 0;
};

void lf_write(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string lf_read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The user aircraft parked at the airport the generated traffic plays around, and a model for
// every type that traffic flies (without a livery catalogue an aircraft asks for its type),
// so that the engine's aircraft are created and moved on every frame.
nlohmann::json lf_scenario() {
    auto s = nlohmann::json::parse(fmt::format(R"({{"running": true, "simulator": {{"fps": {}}},
        "user": {{"title": "Boeing 737-800 Demo", "atcModel": "B738",
                  "trajectory": [{{"t": 0, "lat": 52.3086, "lon": 4.7639, "altFt": -11, "aglFt": 0,
                                   "headingDeg": 240, "onGround": true}}]}}}})",
                                               kSimFps));
    for (const char* type : {"A20N", "A21N", "A320", "A359", "A35K", "B38M", "B738", "B789", "B78X", "BCS3", "E295"})
        s["models"].push_back({{"title", type}, {"atcModel", type}});
    return s;
}

// A program folder (docs/, input/, the licence), the AppData folder with parameters.xml
// pointing at the RealTraffic stand-in, and a private folder for the simulator's socket; all
// removed at the end.
struct Folders {
    fs::path root, program, appData, runtime, p3d, socket;

    explicit Folders(const fs::path& base)
        : root(base), program(base / "program"), appData(base / "appdata"), runtime(base / "runtime"),
          p3d(base / "p3d"), socket(base / "sim" / "s.sock") {
        fs::remove_all(root);
        for (const auto& p : {program / "docs", appData / "VLMR_P3D", runtime, p3d / "Scenery", socket.parent_path()})
            fs::create_directories(p);
        fs::permissions(socket.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
        fs::copy(fs::path(VLMR_DIST_DIR) / "input", program / "input", fs::copy_options::recursive);
        lf_write(program / "RealTraffic.lic", "{\"License\":\"bench-licence\"}\n");
        fs::permissions(program / "RealTraffic.lic", fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace);
    }
    ~Folders() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;
    void writeParameters(const std::string& rtBaseUrl) const {
        lf_write(appData / "VLMR_P3D" / "parameters.xml",
                 "<?xml version=\"1.0\"?>\n<parameters>\n"
                 "  <parameter name=\"PROGRAM_VERSION\" value=\"11.7.0\" />\n"
                 "  <parameter name=\"RT_API_URL\" value=\"" + rtBaseUrl + "\" />\n"
                 "  <parameter name=\"SIM_INSTALL_PATH\" value=\"" + p3d.string() + "\" />\n"
                 "</parameters>\n");
    }
};

double lf_percentile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    const auto i = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

void lf_report(const std::vector<Tick>& ticks, double simSeconds, double simWallSeconds) {
    std::vector<double> periods;
    for (std::size_t i = 1; i < ticks.size(); ++i) periods.push_back(Ms(ticks[i].at - ticks[i - 1].at).count());
    std::sort(periods.begin(), periods.end());
    double sum = 0;
    for (double p : periods) sum += p;
    const double mean = periods.empty() ? 0 : sum / static_cast<double>(periods.size());

    fmt::print("tick period (ms): mean {:.3f}  p50 {:.3f}  p99 {:.3f}  max {:.3f}\n", mean,
               lf_percentile(periods, 0.50), lf_percentile(periods, 0.99), periods.empty() ? 0.0 : periods.back());
    fmt::print("ticks: {}\n", ticks.size());

    // The tick that took a report is the one before the first tick that sees it counted. A
    // report that came during the start-up waits for the first tick: it marks no second of
    // the run.
    std::vector<std::size_t> reportTicks;
    bool pendingAtStart = false;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        if (ticks[i].secondsBefore == ticks[i - 1].secondsBefore) continue;
        if (i == 1) pendingAtStart = true;
        else reportTicks.push_back(i - 1);
    }
    fmt::print("simulator once-per-second reports taken by the loop: {}{}\n", reportTicks.size(),
               pendingAtStart ? " (and one from the start-up, taken by the first tick)" : "");
    fmt::print("simulator: {:.2f} s of frames in {:.2f} s of wall clock\n", simSeconds, simWallSeconds);

    if (reportTicks.size() >= 2) {
        const double simSpan = static_cast<double>(reportTicks.size() - 1);
        const double tickSpan = static_cast<double>(reportTicks.back() - reportTicks.front());
        fmt::print("against the simulator: {:.3f} ticks per simulator second over {:.0f} s; at the end {:+.0f} ticks "
                   "({:+.0f} ms) from 100 per second\n",
                   tickSpan / simSpan, simSpan, tickSpan - kTicksPerSecond * simSpan,
                   (tickSpan - kTicksPerSecond * simSpan) * 1000.0 / kTicksPerSecond);
    }
    if (ticks.size() >= 2) {
        const double wall = std::chrono::duration<double>(ticks.back().at - ticks.front().at).count();
        const double tickSpan = static_cast<double>(ticks.size() - 1);
        fmt::print("against the wall clock: {:.3f} ticks per second over {:.3f} s; at the end {:+.1f} ticks "
                   "({:+.1f} ms) from 100 per second\n",
                   tickSpan / wall, wall, tickSpan - kTicksPerSecond * wall,
                   tickSpan * 1000.0 / kTicksPerSecond - wall * 1000.0);
    }
}

// The session looks for docs/ and writes its log in the working folder.
struct ScopedWorkingFolder {
    fs::path before = fs::current_path();
    explicit ScopedWorkingFolder(const fs::path& folder) { fs::current_path(folder); }
    ~ScopedWorkingFolder() {
        std::error_code ec;
        fs::current_path(before, ec);
    }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;
};

int lf_run(int seconds) {
    const Folders folders(fs::temp_directory_path() / fmt::format("vlmr-mainloop-bench-{}", ::getpid()));

    rtservice::ServiceConfig rtConfig;
    rtConfig.mode = rtservice::ServiceMode::Generated;
    rtConfig.compressWhenAccepted = true;
    rtservice::RtService rt(rtConfig);
    rt.start();
    folders.writeParameters(rt.baseUrl());

    sim::SimulatorOptions simOptions;
    simOptions.socketPath = folders.socket;
    simOptions.traceInMemory = false;
    sim::Simulator simulator(sim::gf_parseScenario(lf_scenario()), simOptions);
    simulator.start();
    gf_setSimConnectSocketPath(folders.socket);

    // As the program's entry sets up a process, without the window.
    const ScopedWorkingFolder inProgramFolder(folders.program);
    gf_setRuntimeFolderOverride(folders.runtime);
    gf_setRoamingAppDataOverride(folders.appData);
    gf_setDataFolder(folders.appData / "VLMR_P3D");
    gf_openLog();
    gf_connectLiveryCatalogToRefdata();
    gf_connectStandDataToAirportTable();
    gf_connectUpdatesToShell();

    // Written by the worker only; read here once it has been joined.
    std::vector<Tick> ticks;
    ticks.reserve(static_cast<std::size_t>(seconds + 10) * 200);
    std::atomic<bool> firstTick{false};
    auto& seams = gf_sessionSeams();
    seams.engineStep = [&ticks, &firstTick, engineStep = seams.engineStep] {
        if (ticks.size() < ticks.capacity()) ticks.push_back({SteadyClock::now(), sessionSeconds});
        firstTick.store(true, std::memory_order_release);
        engineStep();
    };

    std::atomic<bool> workerEnded{false};
    std::thread worker([&] {
        gf_sessionWorkerBody();
        workerEnded.store(true);
    });

    const auto startLimit = SteadyClock::now() + kStartLimit;
    while (!firstTick.load(std::memory_order_acquire) && !workerEnded.load() && SteadyClock::now() < startLimit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool reachedLoop = firstTick.load(std::memory_order_acquire);
    const auto runStart = SteadyClock::now();
    const std::uint64_t framesAtStart = simulator.frame();
    if (reachedLoop) {
        const auto runEnd = runStart + std::chrono::seconds(seconds);
        while (!workerEnded.load() && SteadyClock::now() < runEnd) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::uint64_t framesAtEnd = simulator.frame();
    const double simWallSeconds = std::chrono::duration<double>(SteadyClock::now() - runStart).count();
    const bool endedEarly = workerEnded.load();
    gf_requestUserClose();
    worker.join();
    gf_resetSessionSeams();  // the recording seam holds this frame's locals

    simulator.stop();
    rt.stop();
    gf_flushLog();
    const std::string log = lf_read(folders.program / "Log.txt");
    gf_closeLog();
    gf_setSimConnectSocketPath({});

    if (!reachedLoop || endedEarly) {
        std::cerr << (reachedLoop ? "the session ended before the time was up" : "the session never reached its main loop")
                  << "; its log:\n" << log;
        return 1;
    }
    fmt::print("main loop for {} s against the simulator and RealTraffic stand-ins (in-process, loopback)\n", seconds);
    lf_report(ticks, static_cast<double>(framesAtEnd - framesAtStart) / kSimFps, simWallSeconds);
    return 0;
}

int lf_usage() {
    std::cerr << "usage: mainloop_bench [--seconds N]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a != "--seconds" || i + 1 >= argc) return lf_usage();
        try {
            seconds = std::stoi(argv[++i]);
        } catch (const std::exception&) {
            return lf_usage();
        }
        if (seconds < 1) return lf_usage();
    }
    // A stand-in whose peer went away must see an error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return lf_run(seconds);
    } catch (const std::exception& e) {
        std::cerr << "mainloop_bench: " << e.what() << '\n';
        return 1;
    }
}
