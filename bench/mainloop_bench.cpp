// bench-libs: app simulator_core rtservice_core
// The session's 10 ms main loop as it runs. A plain program, not a test:
//   mainloop_bench [--seconds N]          (default 60 s of main loop)
// A whole session (start-up, login, readers, the loop) on a worker thread of this process
// against the simulator stand-in running frames on its own thread and the RealTraffic
// stand-in with generated traffic, both on loopback. Every tick is time-stamped on the real
// steady clock in the engine-step seam; after the run the close is requested and the tick
// periods and the drift against the simulator's seconds and the wall clock are printed.
//   mainloop_bench --idle [--seconds N]
// What an idle program costs: the whole program (headless window, session, link, readers)
// in this process against the two stand-ins as processes of their own, the RealTraffic one
// answering without traffic, so that nothing is created in the simulator. Over N seconds of
// the main loop the CPU time of the program's threads is printed, as percent of one core,
// in total and per thread group; this program's own main thread and the stand-ins are not
// counted.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <stdexcept>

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
#include "platform/ui/headless_ui.h"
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

// The types that the generated traffic flies.
constexpr const char* kModelTypes[] = {"A20N", "A21N", "A320", "A359", "A35K", "B38M",
                                       "B738", "B789", "B78X", "BCS3", "E295"};

// The user aircraft parked at the airport the generated traffic plays around, and a model for
// every type that traffic flies (without a livery catalogue an aircraft asks for its type),
// so that the engine's aircraft are created and moved on every frame.
nlohmann::json lf_scenario() {
    auto s = nlohmann::json::parse(fmt::format(R"({{"running": true, "simulator": {{"fps": {}}},
        "user": {{"title": "Boeing 737-800 Demo", "atcModel": "B738",
                  "trajectory": [{{"t": 0, "lat": 52.3086, "lon": 4.7639, "altFt": -11, "aglFt": 0,
                                   "headingDeg": 240, "onGround": true}}]}}}})",
                                               kSimFps));
    for (const char* type : kModelTypes) s["models"].push_back({{"title", type}, {"atcModel", type}});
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
        // The catalogue of an earlier livery scan: one livery of each model the simulator knows.
        fs::create_directories(program / "output");
        std::string catalogue = "<liveries>\n";
        for (const char* type : kModelTypes)
            catalogue += fmt::format("  <liv airl=\"PVT\" type=\"{}\" title=\"{}\" />\n", type, type);
        lf_write(program / "output" / "LiveriesScanned.xml", catalogue + "</liveries>\n");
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
                 "  <parameter name=\"SCAN_LIVERIES\" value=\"false\" />\n"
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

// --- The idle session's CPU time ------------------------------------------------------------

extern "C" char** environ;

// A stand-in as a process of its own, stopped (SIGTERM, then waited for) at the end.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& args, const fs::path& output) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error(fmt::format("cannot start {}: {}", args[0], std::strerror(rc)));
    }
    ~ChildProcess() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool running() const {
        int status = 0;
        return ::waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    pid_t pid_ = -1;
};

// Time on a CPU of one thread of this process so far (ns), and its name; nullopt once it ended.
struct ThreadCpu {
    std::string name;
    std::uint64_t ns = 0;
};

std::optional<ThreadCpu> lf_threadCpu(pid_t tid) {
    const fs::path task = fs::path("/proc/self/task") / std::to_string(tid);
    std::ifstream sched(task / "schedstat");
    std::uint64_t ns = 0;
    if (!(sched >> ns)) return std::nullopt;
    std::string name = lf_read(task / "comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return ThreadCpu{name, ns};
}

std::map<pid_t, ThreadCpu> lf_allThreadsCpu() {
    std::map<pid_t, ThreadCpu> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/task", ec)) {
        const pid_t tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
        if (auto cpu = lf_threadCpu(tid)) out.emplace(tid, *cpu);
    }
    return out;
}

std::uint64_t lf_processCpuNs() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    const auto ns = [](const timeval& t) {
        return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_usec) * 1000u;
    };
    return ns(u.ru_utime) + ns(u.ru_stime);
}

std::uint64_t lf_ownThreadCpuNs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
}

// One moment of the process: its CPU time (ended threads included), this thread's, and every
// living thread's.
struct CpuSample {
    SteadyClock::time_point at;
    std::uint64_t process = 0;
    std::uint64_t benchThread = 0;
    std::map<pid_t, ThreadCpu> threads;
};

CpuSample lf_sample() {
    CpuSample s;
    s.threads = lf_allThreadsCpu();
    s.benchThread = lf_ownThreadCpuNs();
    s.process = lf_processCpuNs();
    s.at = SteadyClock::now();
    return s;
}

struct ProgramThreads {
    pid_t bench = 0;   // this program's main thread: not the program's
    pid_t window = 0;  // the thread that runs the window's loop
    std::atomic<pid_t> worker{0};  // the session worker, from its engine step
};

std::string lf_group(pid_t tid, const ThreadCpu& t, const ProgramThreads& ids) {
    if (tid == ids.window) return "window loop";
    if (tid == ids.worker.load()) return "session worker";
    if (t.name == "SimClient") return "simulator link";
    return "readers and the rest";
}

void lf_reportCpu(const CpuSample& a, const CpuSample& b, const ProgramThreads& ids) {
    const double wallNs = std::chrono::duration<double, std::nano>(b.at - a.at).count();
    const auto percent = [wallNs](double ns) { return 100.0 * ns / wallNs; };
    struct Group {
        double ns = 0;
        int threads = 0;
    };
    std::map<std::string, Group> groups;
    double living = 0;
    for (const auto& [tid, t] : b.threads) {
        if (tid == ids.bench) continue;
        const auto before = a.threads.find(tid);
        const double ns = static_cast<double>(t.ns - (before == a.threads.end() ? 0 : before->second.ns));
        Group& g = groups[lf_group(tid, t, ids)];
        g.ns += ns;
        ++g.threads;
        living += ns;
    }
    const double total = static_cast<double>(b.process - a.process) - static_cast<double>(b.benchThread - a.benchThread);
    fmt::print("program CPU over {:.1f} s of an idle session: {:.3f} % of one core\n", wallNs / 1e9, percent(total));
    for (const char* name : {"simulator link", "session worker", "window loop", "readers and the rest"}) {
        const auto it = groups.find(name);
        if (it == groups.end()) {
            fmt::print("  {:<22} no thread\n", name);
            continue;
        }
        fmt::print("  {:<22} {:.3f} % ({} thread{})\n", name, percent(it->second.ns), it->second.threads,
                   it->second.threads == 1 ? "" : "s");
    }
    // Threads that ended within the run are in the process's time only.
    fmt::print("  {:<22} {:.3f} %\n", "threads that ended", percent(std::max(0.0, total - living)));
}

// What the wake-ups alone cost on this machine: a thread that does nothing but sleep to an
// absolute deadline at the main loop's rate (100 Hz) and at the simulator's frame rate. On a
// virtual machine each wake is expensive; the idle figure above cannot go below these.
double lf_bareLoopPercent(int hz, int seconds) {
    double percent = 0.0;
    std::thread t([&] {
        const auto period = std::chrono::nanoseconds(1'000'000'000 / hz);
        timespec a{}, b{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        const auto start = SteadyClock::now();
        auto deadline = start;
        while (deadline - start < std::chrono::seconds(seconds)) {
            deadline += period;
            std::this_thread::sleep_until(deadline);
        }
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        const double ns = static_cast<double>(b.tv_sec - a.tv_sec) * 1e9 + static_cast<double>(b.tv_nsec - a.tv_nsec);
        percent = 100.0 * ns / (static_cast<double>(seconds) * 1e9);
    });
    t.join();
    return percent;
}

void lf_reportWakeFloor(int seconds, int frameHz) {
    const int n = std::min(seconds, 10);
    const double tick = lf_bareLoopPercent(100, n);
    const double frames = lf_bareLoopPercent(frameHz, n);
    fmt::print("wake floor on this machine: a bare 100 Hz sleep loop {:.3f} %, a bare {} Hz loop {:.3f} %\n", tick, frameHz,
               frames);
}

int lf_runIdle(int seconds) {
    const Folders folders(fs::temp_directory_path() / fmt::format("vlmr-idle-bench-{}", ::getpid()));
    const fs::path scenario = folders.root / "scenario.json";
    nlohmann::json s = lf_scenario();
    s.erase("models");
    lf_write(scenario, s.dump());
    const fs::path portFile = folders.root / "rtservice.port";

    const ChildProcess simulator({VLMR_SIMULATOR_EXE, "--scenario", scenario.string(), "--socket", folders.socket.string()},
                                 folders.root / "simulator.out");
    const ChildProcess rt({VLMR_RTSERVICE_EXE, "--quiet", "--port-file", portFile.string()}, folders.root / "rtservice.out");
    const auto readyLimit = SteadyClock::now() + std::chrono::seconds(20);
    // The port file is written whole (renamed into place) once the service listens.
    const auto ready = [&] { return fs::exists(folders.socket) && !lf_read(portFile).empty(); };
    while (SteadyClock::now() < readyLimit && !ready()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string port = lf_read(portFile);
    while (!port.empty() && (port.back() == '\n' || port.back() == ' ')) port.pop_back();
    if (!ready() || port.empty()) {
        std::cerr << "the stand-ins did not start\n";
        return 1;
    }
    folders.writeParameters("http://127.0.0.1:" + port);
    gf_setSimConnectSocketPath(folders.socket);

    const ScopedWorkingFolder inProgramFolder(folders.program);
    gf_setRuntimeFolderOverride(folders.runtime);
    gf_setRoamingAppDataOverride(folders.appData);

    ProgramThreads ids;
    ids.bench = ::gettid();
    std::atomic<bool> inLoop{false};
    auto& seams = gf_sessionSeams();
    seams.engineStep = [&ids, &inLoop, engineStep = seams.engineStep] {
        if (!inLoop.load(std::memory_order_relaxed)) {
            ids.worker.store(::gettid());
            inLoop.store(true);
        }
        engineStep();
    };

    HeadlessUi ui;
    std::atomic<pid_t> windowTid{0};
    std::atomic<bool> ended{false};
    int code = 0;
    std::thread app([&] {
        windowTid.store(::gettid());
        code = gf_appMain({UiBackend::Headless, &ui});
        ended.store(true);
    });

    const auto startLimit = SteadyClock::now() + kStartLimit;
    while (!inLoop.load() && !ended.load() && SteadyClock::now() < startLimit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool measured = false;
    if (inLoop.load() && !ended.load()) {
        ids.window = windowTid.load();
        // The start-up's last replies and log lines settle first.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const CpuSample first = lf_sample();
        const auto end = first.at + std::chrono::seconds(seconds);
        while (!ended.load() && SteadyClock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const CpuSample last = lf_sample();
        if (!ended.load() && simulator.running() && rt.running()) {
            fmt::print("idle session against the simulator and RealTraffic stand-ins (own processes, loopback, no traffic)\n");
            lf_reportCpu(first, last, ids);
            measured = true;
        }
    }
    ui.requestClose();
    app.join();
    gf_resetSessionSeams();
    gf_setSimConnectSocketPath({});
    gf_setRuntimeFolderOverride(std::nullopt);
    gf_setRoamingAppDataOverride(std::nullopt);
    if (measured) lf_reportWakeFloor(seconds, kSimFps);
    if (!measured) {
        std::cerr << "the idle session did not run its main loop for the whole time (exit code " << code
                  << "); its log:\n" << lf_read(folders.program / "Log.txt");
        return 1;
    }
    return 0;
}

int lf_usage() {
    std::cerr << "usage: mainloop_bench [--idle] [--seconds N]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    bool idle = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--idle") {
            idle = true;
            continue;
        }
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
        return idle ? lf_runIdle(seconds) : lf_run(seconds);
    } catch (const std::exception& e) {
        std::cerr << "mainloop_bench: " << e.what() << '\n';
        return 1;
    }
}
