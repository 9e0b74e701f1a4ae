// vlmr-simulator: the simulator stand-in as a process.
//   vlmr-simulator --scenario FILE [--simobjects DIR]... [--socket PATH] [--trace FILE] [--dump FILE]
//                  [--plot FILE.svg]
// --simobjects: a SimObjects folder whose aircraft.cfg and sim.cfg titles are installed, beside
// the scenario's own models.
// --plot: a top-down SVG picture of every AI object's track, the user aircraft and a scale.
// SIGUSR1 writes the world to the dump file and the picture to the plot file; SIGUSR2 plays
// the scenario's next cued event; SIGTERM and SIGINT end it as a simulator that quits (QUIT to every client). A scripted
// crash ends the process at once, without QUIT.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "installed_models.h"
#include "scenario.h"
#include "simulator.h"

namespace {

volatile std::sig_atomic_t lf_quitSignal = 0;
volatile std::sig_atomic_t lf_dumpSignal = 0;
std::atomic<int> lf_cueSignals{0};  // each one plays one cued event
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void lf_onQuitSignal(int) { lf_quitSignal = 1; }
extern "C" void lf_onDumpSignal(int) { lf_dumpSignal = 1; }
extern "C" void lf_onCueSignal(int) { lf_cueSignals.fetch_add(1); }

int lf_usage() {
    std::fputs("usage: vlmr-simulator --scenario FILE [--simobjects DIR]... [--socket PATH] [--trace FILE] "
               "[--dump FILE] [--plot FILE.svg]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scenarioFile, socketPath, traceFile, dumpFile, plotFile;
    std::vector<std::filesystem::path> simObjects;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (i + 1 >= argc) return lf_usage();
        if (a == "--scenario")
            scenarioFile = argv[++i];
        else if (a == "--socket")
            socketPath = argv[++i];
        else if (a == "--trace")
            traceFile = argv[++i];
        else if (a == "--dump")
            dumpFile = argv[++i];
        else if (a == "--simobjects")
            simObjects.emplace_back(argv[++i]);
        else if (a == "--plot")
            plotFile = argv[++i];
        else
            return lf_usage();
    }
    if (scenarioFile.empty()) return lf_usage();

    try {
        qdx::sim::SimulatorOptions options;
        options.socketPath = socketPath;
        options.tracePath = traceFile;
        options.traceInMemory = false;
        // Before the socket exists: whoever sees it may signal at once.
        struct sigaction sa {};
        sa.sa_handler = lf_onQuitSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        sa.sa_handler = lf_onDumpSignal;
        sigaction(SIGUSR1, &sa, nullptr);
        sa.sa_handler = lf_onCueSignal;
        sigaction(SIGUSR2, &sa, nullptr);
        std::signal(SIGPIPE, SIG_IGN);

        qdx::sim::Scenario scenario = qdx::sim::gf_loadScenario(scenarioFile);
        const std::size_t scenarioModels = scenario.models.size();
        qdx::sim::gf_addInstalledModels(scenario, simObjects);
        const std::size_t installed = scenario.models.size() - scenarioModels;
        qdx::sim::Simulator sim(std::move(scenario), options);

        std::fprintf(stdout, "vlmr-simulator listening on %s\n", sim.socketPath().c_str());
        if (!simObjects.empty())
            std::fprintf(stdout, "vlmr-simulator: %zu installed titles from %zu SimObjects folder%s\n", installed,
                         simObjects.size(), simObjects.size() == 1 ? "" : "s");
        std::fflush(stdout);
        sim.run([&] {
            if (lf_dumpSignal) {
                lf_dumpSignal = 0;
                try {
                    if (!dumpFile.empty()) sim.writeWorld(dumpFile);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "vlmr-simulator: %s\n", e.what());  // the simulator goes on
                }
                try {
                    if (!plotFile.empty()) sim.writePlot(plotFile);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "vlmr-simulator: %s\n", e.what());
                }
            }
            for (; lf_cueSignals.load() > 0; lf_cueSignals.fetch_sub(1)) (void)sim.cue();
            return lf_quitSignal == 0;
        });
        const auto world = sim.world();
        if (world.value("ending", "") == "crash") {
            // A crash leaves the socket file and skips every orderly ending.
            std::fflush(stdout);
            std::_Exit(70);
        }
        if (!sim.ended()) sim.quit();
        if (!dumpFile.empty()) sim.writeWorld(dumpFile);
        if (!plotFile.empty()) sim.writePlot(plotFile);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vlmr-simulator: %s\n", e.what());
        return 1;
    }
}
