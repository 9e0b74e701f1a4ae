// bench-libs: simconnect simulator_core
// The simulator link's heaviest steady load: 500 AI aircraft, each moved on every frame at
// 60 frames a second for 10 seconds, through our SimConnect library to the stand-in.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "simconnect/simconnect.h"
#include "simconnect/socket_path.h"
#include "simulator.h"

namespace {

using namespace qdx;

constexpr int kAircraft = 500;
constexpr double kSeconds = 10.0;

// Counts only the calling thread's processor time, so sleeping adds nothing. Just the difference
// of two calls on the same thread means anything.
double lf_threadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Client {
    HANDLE h = nullptr;
    std::vector<DWORD> objects;
    // While this is false, frame messages are neither counted nor answered, which keeps the
    // creation phase out of the figures.
    bool moving = false;
    long frames = 0;
    long updatesSent = 0;
    long sendFailures = 0;
};

void lf_dispatch(SIMCONNECT_RECV* p, DWORD, void* ctx) {
    auto* c = static_cast<Client*>(ctx);
    if (p->dwID == SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE) {
        const auto* e = static_cast<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE*>(p);
        // 202 is the id main gives to its ObjectAdded subscription; dwData then holds the new
        // object's id.
        if (e->uEventID == 202) c->objects.push_back(e->dwData);
        return;
    }
    if (p->dwID != SIMCONNECT_RECV_ID_EVENT_FRAME || !c->moving) return;
    // The per-frame flush: one position for every aircraft, sent from inside the dispatch.
    ++c->frames;
    for (std::size_t i = 0; i < c->objects.size(); ++i) {
        // The order must match the datum table in main, since the values travel as bare doubles.
        // Aircraft 3 on frame 200 gets latitude 50.003 and longitude 8.5002; the frame term makes
        // every update a new position.
        double pos[8] = {50.0 + static_cast<double>(i) * 1e-3, 8.5 + static_cast<double>(c->frames) * 1e-6, 0, 0, 1.5,
                         3000, 0, 250};
        if (SimConnect_SetDataOnSimObject(c->h, 402, c->objects[i], 0, 0, sizeof pos, pos) == S_OK)
            ++c->updatesSent;
        else
            ++c->sendFailures;
    }
}

}  // namespace

int main() {
    // mkdtemp writes the final name over the six X, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/vlmr-simconnect-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return 1;
    const std::filesystem::path socket = std::filesystem::path(folder) / "sim" / "simconnect.sock";

    // The model title must equal the one in the create calls below, and the object limit of 1000
    // leaves room for the 500 aircraft.
    nlohmann::json scenario{{"simulator", {{"fps", 60}}},
                            {"models", nlohmann::json::array({{{"title", "Bench A320"}, {"staticCgFt", 7.5}}})},
                            {"ai", {{"objectLimit", 1000}}},
                            {"trace", {{"maxLines", 0}}}};
    sim::SimulatorOptions options;
    options.socketPath = socket;
    options.traceInMemory = false;
    int rc = 0;
    {
        sim::Simulator standIn(sim::gf_parseScenario(scenario), options);
        standIn.start();
        // Must come before SimConnect_Open, which is given no path of its own.
        gf_setSimConnectSocketPath(socket);

        Client c;
        if (SimConnect_Open(&c.h, "VLMR_P3D", nullptr, 0, nullptr, 0) != S_OK) {
            std::fputs("open failed\n", stderr);
            return 1;
        }
        SimConnect_SubscribeToSystemEvent(c.h, 202, "ObjectAdded");
        SimConnect_SubscribeToSystemEvent(c.h, 204, "Frame");
        const char* datums[8][2] = {{"Plane Latitude", "degree"},       {"Plane Longitude", "degree"},
                                    {"Plane Pitch degrees", "radians"}, {"Plane Bank degrees", "radians"},
                                    {"Plane Heading degrees true", "radians"}, {"Plane Altitude", "feet"},
                                    {"Vertical Speed", "feet per second"}, {"Airspeed True", "knots"}};
        // Each call appends one datum to definition 402, so the table's order becomes the layout
        // of the pos array in lf_dispatch.
        for (const auto& d : datums) SimConnect_AddToDataDefinition(c.h, 402, d[0], d[1]);
        for (int i = 0; i < kAircraft; ++i) {
            // This structure has its own order and units: altitude comes third and heading is in
            // degrees, while definition 402 has altitude sixth and heading in radians.
            const SIMCONNECT_DATA_INITPOSITION ip{50.0 + i * 1e-3, 8.5, 3000, 0, 0, 90, 0, 0};
            const std::string tail = "B" + std::to_string(i);
            SimConnect_AICreateNonATCAircraft(c.h, "Bench A320", tail.c_str(), ip, 104);
        }
        const auto createStart = gf_clock().steadyNow();
        // Ids arrive only through lf_dispatch, so the loop must keep dispatching. After 30 seconds
        // the run goes on with the aircraft it has, and the check at the end makes it fail.
        while (c.objects.size() < kAircraft &&
               gf_clock().steadyNow() - createStart < std::chrono::seconds(30)) {
            SimConnect_CallDispatch(c.h, lf_dispatch, &c);
            gf_sleepMs(1);
        }
        // Takes the aircraft from the simulator's own AI, so that it does not steer against the
        // positions sent here.
        for (DWORD id : c.objects) SimConnect_AIReleaseControl(c.h, id, 103);

        const double clientCpu0 = lf_threadCpu();
        const double standInCpu0 = standIn.loopCpuSeconds();
        const std::uint64_t applied0 = standIn.positionUpdatesApplied();
        const std::uint64_t sent0 = standIn.framesSent();
        const auto start = gf_clock().steadyNow();
        // Set only after the baselines are taken; an update applied before applied0 was read would
        // be missing from the difference.
        c.moving = true;
        while (gf_clock().steadyNow() - start < std::chrono::duration<double>(kSeconds)) {
            SimConnect_CallDispatch(c.h, lf_dispatch, &c);
            gf_sleepMs(1);  // the program's dispatch loop: every millisecond
        }
        c.moving = false;
        // The measured time, not kSeconds, divides the rates, because the last pass of the loop
        // can run past the limit.
        const double wall = std::chrono::duration<double>(gf_clock().steadyNow() - start).count();
        const double clientCpu = lf_threadCpu() - clientCpu0;
        // Read before the wait below, so that frames sent during the wait do not count.
        const std::uint64_t framesSent = standIn.framesSent() - sent0;
        // Let the stand-in take in what is still on its way.
        gf_sleepMs(200);
        const double standInCpu = standIn.loopCpuSeconds() - standInCpu0;
        const std::uint64_t applied = standIn.positionUpdatesApplied() - applied0;
        SimConnect_Close(c.h);
        standIn.stop();

        std::printf("simconnect_bench: %d AI aircraft, one position each per frame, 60 fps, %.1f s\n", kAircraft, wall);
        std::printf("  aircraft created            %zu\n", c.objects.size());
        std::printf("  frames sent by stand-in     %llu\n", static_cast<unsigned long long>(framesSent));
        std::printf("  frames delivered to client  %ld (%.1f per second)\n", c.frames, static_cast<double>(c.frames) / wall);
        std::printf("  position updates sent       %ld (%ld failed)\n", c.updatesSent, c.sendFailures);
        std::printf("  position updates applied    %llu (%.0f per second)\n", static_cast<unsigned long long>(applied),
                    static_cast<double>(applied) / wall);
        std::printf("  CPU client                  %.3f s (%.1f %% of one core)\n", clientCpu, 100.0 * clientCpu / wall);
        std::printf("  CPU stand-in                %.3f s (%.1f %% of one core)\n", standInCpu,
                    100.0 * standInCpu / wall);
        // At 60 frames a second, ten seconds give about 600 frames and 300000 updates. One update
        // sent but not applied is enough for exit code 1; a failed send is only printed.
        if (c.objects.size() != kAircraft || static_cast<long>(applied) != c.updatesSent) rc = 1;
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return rc;
}
