#pragma once
// The simulator stand-in: a World behind a user-only Unix socket that speaks the protocol
// of our SimConnect library. Tests run it in-process and move time themselves (pump, step);
// the vlmr-simulator process and the bench let it run frames on the injectable clock.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "scenario.h"
#include "trace.h"
#include "world.h"

namespace qdx::sim {

struct SimulatorOptions {
    std::filesystem::path socketPath;  // empty: the library's default socket
    std::filesystem::path tracePath;   // empty: no trace file
    bool traceInMemory = true;         // keep the trace for traceLines()
};

class Simulator {
public:
    // Listens at once; throws std::runtime_error when the socket cannot be set up (another
    // simulator listens there, or the folder is not private to this user).
    Simulator(Scenario scenario, SimulatorOptions options);
    // Ends like a simulator that quits (QUIT to every client) unless it already ended.
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const std::filesystem::path& socketPath() const { return socketPath_; }

    // Manual time. pump: accepts, reads and answers what has arrived, sends what is due.
    // step: pump, then `frames` frames, each followed by a pump.
    void pump();
    void step(int frames = 1);
    void stepSeconds(double seconds);

    // Own time: frames at the scenario's rate (times its speed) on the injectable clock.
    void start();
    void stop();
    // The same loop on the calling thread, until the simulator ended or keepGoing() is false.
    void run(const std::function<bool()>& keepGoing);

    void quit();   // QUIT to every client, sockets closed, socket file removed
    void crash();  // every socket dropped without QUIT; the socket file stays behind
    // Plays the scenario's next cued event ("onCue"); false when none is left.
    bool cue();
    bool ended() const;

    nlohmann::json world() const;
    // Writes world() to a temporary file and renames it over `file`.
    void writeWorld(const std::filesystem::path& file) const;
    // The top-down picture of every AI object's track (see plot.h), written the same way.
    void writePlot(const std::filesystem::path& file) const;
    std::vector<std::string> traceLines() const;
    std::vector<nlohmann::json> traceEntries() const;
    std::uint64_t frame() const;
    std::uint64_t positionUpdatesApplied() const;
    std::uint64_t framesSent() const;
    std::size_t connectionCount() const;
    // CPU seconds used by the thread of start() so far (0 before start).
    double loopCpuSeconds() const;

private:
    struct Connection {
        int fd = -1;
        ClientId id = 0;
        std::vector<std::uint8_t> in;
        std::vector<std::uint8_t> out;
        std::size_t outPos = 0;
        std::string dead;  // why it ends; empty while it lives
    };

    void pumpLocked();
    void acceptLocked();
    void readLocked(Connection& c);
    bool flushLocked();
    void checkEndingLocked();
    void closeAllLocked(bool sendPending);
    void stepLocked();

    std::filesystem::path socketPath_;
    std::unique_ptr<Trace> trace_;
    mutable std::mutex mutex_;  // the world and the connections
    std::unique_ptr<World> world_;
    int listenFd_ = -1;
    std::vector<Connection> connections_;
    bool ended_ = false;

    std::thread thread_;
    std::atomic<bool> stopLoop_{false};
    std::atomic<bool> haveLoopClock_{false};
    std::atomic<std::int64_t> loopClock_{0};
};

}  // namespace qdx::sim
