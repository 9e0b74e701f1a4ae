// bench-libs: core
// Speed of the geodesy that the traffic engine calls on every tick, and of log lines
// written from one and from eight threads. Log.txt goes to a temporary folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/geodesy.h"
#include "core/log.h"

namespace {

using namespace qdx;

// The fixed seed gives every run the same positions. The count of 1024 is a power of two, which
// the callers rely on when they wrap their index with & 1023.
std::vector<LatLon> lf_positions() {
    std::mt19937 engine(42);
    std::uniform_real_distribution<double> lat(-80.0, 80.0), lon(-180.0, 180.0);
    std::vector<LatLon> v(1024);
    for (auto& p : v) p = {lat(engine), lon(engine)};
    return v;
}

void BM_distanceNm(benchmark::State& state) {
    const auto pos = lf_positions();
    std::size_t i = 0;
    for (auto _ : state) {
        // Neighbouring entries form the pair; at i = 1023 the second index wraps to 0.
        benchmark::DoNotOptimize(gf_distanceNm(pos[i & 1023], pos[(i + 1) & 1023]));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_distanceNm);

void BM_destinationPoint(benchmark::State& state) {
    const auto pos = lf_positions();
    std::size_t i = 0;
    for (auto _ : state) {
        // The bearing is in radians and runs from 0 to 6.3 in steps of 0.1, about one full turn;
        // the distance is in feet.
        benchmark::DoNotOptimize(gf_destinationPoint(pos[i & 1023], static_cast<double>(i & 63) * 0.1, 25'000.0));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_destinationPoint);

// Each thread builds its own line before the loop, so only gf_log is timed.
void BM_logLine(benchmark::State& state) {
    const std::string line = "EGLL stand 512 aircraft BAW123 A320 G-EUYA parked at 51.4706,-0.4619 thread " +
                             std::to_string(state.thread_index());
    for (auto _ : state) gf_log(line);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("lines");
}
// Wall-clock time makes the rate include the time threads spend waiting for each other.
BENCHMARK(BM_logLine)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path previous = fs::current_path();
    const fs::path dir = fs::temp_directory_path() / ("vlmr-core-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Must precede gf_openLog, so that the log lands in this folder.
    fs::current_path(dir);
    gf_openLog();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    gf_closeLog();
    fs::current_path(previous);
    std::error_code ec;
    // With the error code, a failed removal doesn't throw.
    fs::remove_all(dir, ec);
    return 0;
}
