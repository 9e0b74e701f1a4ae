// bench-libs: simlink simulator_core
// The per-frame flush at its designed load: 256 AI positions handed over by the engine and
// sent in one pass on the next frame, through the link, our SimConnect library and the
// stand-in on a temporary socket. Also the hand-over itself (the engine's side).
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "simconnect/socket_path.h"
#include "simlink/sim_commands.h"
#include "simlink/sim_events.h"
#include "simlink/sim_link.h"
#include "simlink/user_aircraft.h"
#include "simulator.h"

namespace {

using namespace qdx;
using nlohmann::json;

// Times the position batch from two sides. Fixture brings up a simulator and the link, creates the
// aircraft and keeps their object ids. lf_fill appends one position per id to the engine's batch,
// and a swap under simConnectMutex hands that batch over. The first benchmark then runs a frame,
// so its time includes the simulator's work; the second stops after the swap and needs no
// simulator. The queues and batches are reached through global functions, so each user must leave
// them empty for the next.
constexpr int kPositions = 256;

class Fixture {
public:
    // The process id in the folder name keeps two runs at the same time from sharing a socket.
    Fixture() : folder_(std::filesystem::temp_directory_path() / ("vlmr-simlink-bench-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(folder_);
        const std::filesystem::path socket = folder_ / "sim" / "simconnect.sock";
        gf_setSimConnectSocketPath(socket);
        json models = json::array({{{"title", "Airbus A320 Lufthansa"}, {"type", "aircraft"}}});
        json s{{"textEncoding", "utf8"}, {"models", models}, {"ai", {{"createDelayFrames", 1}, {"driftKnots", 0}}}};
        sim::SimulatorOptions o;
        o.socketPath = socket;
        o.traceInMemory = false;
        sim_ = std::make_unique<sim::Simulator>(sim::gf_parseScenario(s), o);
        // The simulator reads what the link sends while the link is still sending, as a
        // simulator on its own thread does; a frame's hundreds of packets would otherwise
        // fill the socket.
        reader_ = std::thread([this] {
            // Runs until the destructor sets the flag. It uses sim_ without a check, so sim_ must
            // be built before this thread starts and destroyed only after it is joined.
            while (!stopReader_) {
                sim_->pump();
                std::this_thread::yield();
            }
        });
        gf_resetSimLinkState();
        gf_reserveSimQueues(5);
        gf_simClientTryOpen();
        frame();
        gf_requestUserPosition();
        frame();
        // Every aircraft gets its own tail, latitude and number: the last one is B255 at 50.255
        // with 0x4000FF.
        for (int i = 0; i < kPositions; ++i)
            gf_queueCreate({{50.0 + i * 1e-3, 8.5, 0, 0, 0, 0, 1, 0}, "B" + std::to_string(i), "Airbus A320 Lufthansa",
                            0x400000u + static_cast<std::uint32_t>(i)});
        frame(3);
        gf_requestObjectsInRange(200000);
        frame(2);
        // Held from reading the events to clearing them, so that no event can slip in between and
        // be lost.
        std::lock_guard lock(simEventMutex);
        for (const auto& e : gf_simEventsLocked())
            if (e.kind == SimEventKind::liveCreated) ids_.push_back(e.objectId);
        gf_simEventsLocked().clear();
    }
    // The order matters: the reader is joined first because it calls into sim_, and the client
    // leaves while the simulator still exists.
    ~Fixture() {
        stopReader_ = true;
        reader_.join();
        gf_simClientLeave();
        gf_resetSimLinkState();
        sim_.reset();
        gf_setSimConnectSocketPath({});
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    // The simulator steps first, so the dispatch that follows can take in what that step sent.
    void frame(int n = 1) {
        for (int i = 0; i < n; ++i) {
            sim_->step();
            gf_simClientDispatch();
        }
    }
    const std::vector<std::uint32_t>& ids() const { return ids_; }
    sim::Simulator& sim() { return *sim_; }

private:
    std::filesystem::path folder_;
    std::unique_ptr<sim::Simulator> sim_;
    std::vector<std::uint32_t> ids_;
    std::atomic<bool> stopReader_{false};
    std::thread reader_;
};

// Appends without clearing, so it counts on a swap between two calls. The t term moves every
// aircraft a little: index 2 at t = 1000 has latitude 50.003.
void lf_fill(const std::vector<std::uint32_t>& ids, double t) {
    auto& batch = gf_positionBatch();
    for (std::size_t i = 0; i < ids.size(); ++i)
        batch.push_back({50.0 + static_cast<double>(i) * 1e-3 + t * 1e-6, 8.5, 0, 0, 1.0, 400, 0, 20, ids[i]});
}

void BM_FlushOfAFullBatch(benchmark::State& state) {
    // The library may call this function several times with growing iteration counts, and each
    // call builds a new simulator and link outside the timed loop.
    Fixture f;
    // The item count below assumes 256 positions per pass, so a smaller set would give a false
    // rate.
    if (f.ids().size() != static_cast<std::size_t>(kPositions)) {
        state.SkipWithError("the aircraft were not all created");
        return;
    }
    double t = 0;
    for (auto _ : state) {
        lf_fill(f.ids(), t += 1);
        {
            // The inner block releases the mutex before the frame runs; only the swap happens
            // under it.
            std::lock_guard lock(simConnectMutex);
            gf_swapPositionBatchesLocked();
        }
        f.frame();
    }
    state.SetItemsProcessed(state.iterations() * kPositions);
    // A total for this fixture, not a rate: 1000 passes with nothing lost give 256000.
    state.counters["positionsApplied"] = static_cast<double>(f.sim().positionUpdatesApplied());
}
BENCHMARK(BM_FlushOfAFullBatch)->Unit(benchmark::kMicrosecond);

void BM_HandOverOfAFullBatch(benchmark::State& state) {
    gf_reserveSimQueues(5);
    // Made-up ids 100 to 355 will do, as nothing is sent in this benchmark.
    std::vector<std::uint32_t> ids(kPositions);
    for (int i = 0; i < kPositions; ++i) ids[static_cast<std::size_t>(i)] = 100u + static_cast<std::uint32_t>(i);
    double t = 0;
    for (auto _ : state) {
        lf_fill(ids, t += 1);
        // The engine's side never waits for the mutex. If the try fails, the batch stays and the
        // next fill appends to it.
        std::unique_lock lock(simConnectMutex, std::try_to_lock);
        if (lock.owns_lock()) gf_swapPositionBatchesLocked();
        // Keeps the optimiser from dropping the filling as work without a result.
        benchmark::DoNotOptimize(gf_positionBatch().data());
    }
    state.SetItemsProcessed(state.iterations() * kPositions);
    gf_clearPositionBatches();
}
BENCHMARK(BM_HandOverOfAFullBatch);

}  // namespace

BENCHMARK_MAIN();
