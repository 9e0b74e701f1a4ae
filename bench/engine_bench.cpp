// bench-libs: app engine airports livery simlink simconnect realtraffic refdata platform core
// One engine tick with 300 active live aircraft whose samples keep flowing in (a batch of 300
// records every 200 ticks, as the traffic reader hands them over, its hand-over timed with the
// tick), 200 buffered aircraft waiting to spawn and 500 static aircraft.
// The tick has 10 ms; the target is under 0.1 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <gsl/narrow>

#include "app/collisions.h"
#include "core/parameters.h"
#include "engine/engine_queues.h"
#include "engine/engine_state.h"
#include "engine/engine_tick.h"
#include "engine/intake.h"
#include "engine/next_position.h"
#include "simlink/link_internal.h"
#include "engine/stand_choice.h"
#include "engine/static_placement.h"
#include "engine/static_positions.h"
#include "simlink/sim_commands.h"
#include "simlink/sim_link.h"

namespace {

using namespace qdx;

constexpr int liveCount = 300;
constexpr int staticCount = 500;
constexpr int bufferedCount = 200;

TrafficIdent lf_ident(int i, const char* type) {
    TrafficIdent id;
    id.airline = "KLM";
    id.type = type;
    id.callsign = fmt::format("KLM{}", i);
    id.registration = fmt::format("PH-{:03}", i);
    return id;
}

PosSample lf_sample(int i, double seconds, std::int32_t due) {
    PosSample s;
    s.lat = 52.0 + 0.01 * (i % 30);
    s.lon = 4.0 + 0.01 * (i / 30) + seconds * 0.000827;  // 110 kt east
    s.altitude = 3000.0 + 10.0 * i;
    s.groundSpeed = 110.0;  // below the steady-flight filter: every record adds a sample
    s.track = 90.0;
    s.speed = 110.0;
    s.airborne = true;
    s.ticks = due;
    return s;
}

void lf_setUp() {
    gf_resetTraffic();
    gf_resetSimLinkState();
    gf_reserveSimQueues(5);
    gf_reserveTrafficContainers();
    gf_setSnapshotBuffering(true);
    const std::int32_t now = tickCount.load();
    for (int i = 0; i < liveCount; ++i) {
        AircraftData d(lf_ident(i, "B738"));
        d.hexId = 0x400000u + static_cast<std::uint32_t>(i);
        LiveAircraft& a = liveAircraft.emplace_back(lf_sample(i, 0.0, now), std::move(d), 0.0);
        // Samples every 2 s up to where the handed-over records take over.
        for (int k = 1; k <= 16; ++k) a.samples.push_back(lf_sample(i, 2.0 * k, now + 200 * k));
        a.state = LiveState::active;
        a.phase = FlightPhase::flying;
        a.objectId = 100u + static_cast<std::uint32_t>(i);
        a.aiPos.latitude = a.samples.front().lat;
        a.aiPos.longitude = a.samples.front().lon;
        a.aiPos.altitude = a.samples.front().altitude;
    }
    // Waiting in the buffer: their first samples are due long after the run.
    for (int i = 0; i < bufferedCount; ++i) {
        AircraftData d(lf_ident(2000 + i, "B738"));
        d.hexId = 0x500000u + static_cast<std::uint32_t>(i);
        LiveAircraft& a = liveAircraft.emplace_back(lf_sample(i, 0.0, now + 50'000'000), std::move(d), 0.0);
        a.samples.push_back(lf_sample(i, 2.0, now + 50'000'200));
    }
    for (int i = 0; i < staticCount; ++i) {
        AircraftData d(lf_ident(1000 + i, "A320"));
        d.hexId = static_cast<std::uint32_t>(i + 1);
        SimAircraft& s = staticAircraft.emplace_back(std::move(d), static_cast<std::uint32_t>(i + 1),
                                                     LatLon{52.3, 4.7 + 0.0001 * i}, 0.0, false);
        s.state = LiveState::active;
        s.objectId = 1000u + static_cast<std::uint32_t>(i);
    }
}

std::vector<LiveTrafficRecord> lf_batch(double seconds) {
    std::vector<LiveTrafficRecord> batch;
    batch.reserve(liveCount);
    for (int i = 0; i < liveCount; ++i) {
        LiveTrafficRecord r;
        r.ident = lf_ident(i, "B738");
        r.sample = lf_sample(i, seconds, 0);
        r.timestamp = 1800000000.0 + seconds;
        r.hexId = 0x400000u + static_cast<std::uint32_t>(i);
        batch.push_back(std::move(r));
    }
    return batch;
}

void BM_EngineTick(benchmark::State& state) {
    lf_setUp();
    double seconds = 2.0;
    std::int64_t ticks = 0;
    for (auto _ : state) {
        if (ticks % 200 == 0) {
            state.PauseTiming();
            auto batch = lf_batch(seconds);
            state.ResumeTiming();
            gf_takeTrafficSnapshot(batch, 30);
            seconds += 2.0;
        }
        lf_handleAddingStack();
        ++ticks;
    }
    std::int64_t active = 0;
    std::int64_t buffered = 0;
    for (const auto& a : liveAircraft) {
        active += a.state == LiveState::active ? 1 : 0;
        buffered += a.state == LiveState::buffer ? 1 : 0;
    }
    state.counters["live_active_at_end"] = static_cast<double>(active);
    state.counters["buffered_at_end"] = static_cast<double>(buffered);
    state.counters["static"] = static_cast<double>(staticAircraft.size());
    gf_resetTraffic();
}
BENCHMARK(BM_EngineTick)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// --- Ground and air legs: a mixed tick and the planning of one leg ---
// A third of the live aircraft taxi on corners or push back, a third fly, a third hold or
// extrapolate at the end of their streams (a quarter of all of them fly the air phases instead,
// see the air group); 500 static aircraft stand by.

LatLon lf_step(const LatLon& p, double bearingDeg, double metres) {
    return gf_destinationPoint(p, bearingDeg * degToRad, metres * 3.280839895013123);
}

PosSample lf_groundSample(const LatLon& p, double kt, std::int32_t due) {
    PosSample s;
    s.lat = p.lat;
    s.lon = p.lon;
    s.groundSpeed = kt;
    s.speed = kt;
    s.ticks = due;
    return s;
}

// A zig-zag taxi path: a corner of 40 degrees at every sample, 2 s apart at 12 kt.
void lf_taxiPath(LiveAircraft& a, const LatLon& from, std::int32_t due, int count) {
    LatLon p = from;
    for (int k = 1; k <= count; ++k) {
        p = lf_step(p, (k % 2 == 0) ? 20.0 : 60.0, 12.0);
        a.samples.push_back(lf_groundSample(p, 12.0, due + 200 * k));
    }
}

// ---- air group ----
// Every fourth live aircraft of the mixed tick flies the air phases instead: a third climb away,
// a third descend towards the park airport and begin their approach, a third flare over it.
PosSample lf_airSample(const LatLon& p, double altitude, double kt, double rate, std::int32_t due) {
    PosSample s;
    s.lat = p.lat;
    s.lon = p.lon;
    s.altitude = altitude;
    s.groundSpeed = kt;
    s.speed = kt;
    s.track = 90.0;
    s.verticalRate = rate;
    s.airborne = altitude > 0.0;
    s.ticks = due;
    return s;
}

void lf_airGroupSetUp(std::int32_t now) {
    currentParkAirport.code = "ZZZZ";
    currentParkAirport.lat = 52.15;
    currentParkAirport.lon = 4.15;
    currentParkAirport.alt = 100.0;
    for (int i = 3; i < liveCount; i += 4) {
        const int kind = (i / 4) % 3;  // 0 climbing, 1 approaching, 2 flaring
        const LatLon at{52.15 + 0.001 * (i % 30), 4.05 + 0.001 * (i / 30)};
        const double start = kind == 0 ? 1500.0 : kind == 1 ? 1600.0 : 135.0;
        const double rate = kind == 0 ? 1500.0 : kind == 1 ? -800.0 : -700.0;
        AircraftData d(lf_ident(i, "B738"));
        d.hexId = 0x400000u + static_cast<std::uint32_t>(i);
        d.curveTurnRate = d.turnRate;
        d.maxClimbPerTick = 0.6;
        d.cgHeight = 8.0;
        LiveAircraft a(lf_airSample(at, start, 160.0, rate, now), std::move(d), 0.0);
        for (int k = 1; k <= 20; ++k) {
            const double alt = std::max(0.0, start + rate * 2.0 * k / 60.0);
            a.samples.push_back(lf_airSample(lf_step(at, 90.0, 165.0 * k), alt < 101.0 ? 0.0 : alt, 160.0, rate, now + 200 * k));
        }
        a.state = LiveState::active;
        a.objectId = 100u + static_cast<std::uint32_t>(i);
        a.phase = FlightPhase::flying;
        a.aiPos.latitude = at.lat;
        a.aiPos.longitude = at.lon;
        a.aiPos.altitude = start;
        a.aiPos.heading = 90.0 * degToRad;
        a.agl = start - 100.0;
        a.onApproach = kind == 2;
        liveAircraft[static_cast<std::size_t>(i)] = std::move(a);
    }
}
// ---- end of air group ----

void lf_mixedSetUp() {
    gf_resetTraffic();
    gf_resetSimLinkState();
    gf_reserveSimQueues(5);
    gf_reserveTrafficContainers();
    gf_setSnapshotBuffering(true);
    stands.clear();
    const std::int32_t now = tickCount.load();
    for (int i = 0; i < liveCount; ++i) {
        AircraftData d(lf_ident(i, "B738"));
        d.hexId = 0x400000u + static_cast<std::uint32_t>(i);
        d.curveTurnRate = d.turnRate;
        d.taxiSpeed = 4.0;
        d.radius = 0.01;
        const LatLon at{52.0 + 0.01 * (i % 30), 4.0 + 0.01 * (i / 30)};
        const int group = i % 3;
        PosSample first = group == 1 ? lf_sample(i, 0.0, now) : lf_groundSample(at, 12.0, now);
        LiveAircraft& a = liveAircraft.emplace_back(first, std::move(d), 0.0);
        a.state = LiveState::active;
        a.objectId = 100u + static_cast<std::uint32_t>(i);
        a.aiPos.latitude = first.lat;
        a.aiPos.longitude = first.lon;
        a.aiPos.altitude = first.altitude;
        if (group == 0) {
            a.onGround = true;
            if (i % 2 == 0) {
                a.phase = FlightPhase::taxi;
                lf_taxiPath(a, at, now, 40);
            } else {
                // Leaving a stand backwards.
                Stand st;
                st.id = fmt::format("S{}", i);
                st.position = at;
                st.number = static_cast<std::uint32_t>(stands.size() + 1);
                st.radius = 20.0 / 1852.0;
                stands.push_back(st);
                a.phase = FlightPhase::parked;
                a.standNumber = st.number;
                a.position = at;
                a.leavingStand = true;
                a.pushTurnKnown = true;
                a.samples.push_back(lf_groundSample(lf_step(at, 180.0, 150.0), 5.0, now + 3000));
            }
        } else if (group == 1) {
            a.phase = FlightPhase::flying;
            for (int k = 1; k <= 16; ++k) a.samples.push_back(lf_sample(i, 2.0 * k, now + 200 * k));
        } else {
            // The data has stopped: taxiing ones hold, airborne ones are extrapolated.
            a.onGround = i % 2 == 0;
            a.phase = a.onGround ? FlightPhase::taxi : FlightPhase::flying;
            if (!a.onGround) {
                a.samples.front() = lf_sample(i, 0.0, now);
                a.aiPos.altitude = a.samples.front().altitude;
            }
        }
    }
    for (int i = 0; i < staticCount; ++i) {
        AircraftData d(lf_ident(1000 + i, "A320"));
        d.hexId = static_cast<std::uint32_t>(i + 1);
        SimAircraft& s = staticAircraft.emplace_back(std::move(d), 0u, LatLon{52.3, 4.7 + 0.0001 * i}, 0.0, false);
        s.state = LiveState::active;
        s.objectId = 1000u + static_cast<std::uint32_t>(i);
    }
    // ---- air group ----
    lf_airGroupSetUp(now);
    // ---- end of air group ----
}

void BM_MixedGroundAirTick(benchmark::State& state) {
    lf_mixedSetUp();
    std::int64_t ticks = 0;
    for (auto _ : state) {
        if (ticks % 6000 == 5999) {
            // Every minute the traffic is set up afresh, so that the mix stays.
            state.PauseTiming();
            lf_mixedSetUp();
            state.ResumeTiming();
        }
        lf_handleAddingStack();
        ++ticks;
    }
    state.counters["live"] = static_cast<double>(liveAircraft.size());
    gf_resetTraffic();
    stands.clear();
}
BENCHMARK(BM_MixedGroundAirTick)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// One leg planned: the ground planner round a corner and the step that follows it.
void BM_PlanGroundLeg(benchmark::State& state) {
    gf_resetTraffic();
    gf_reserveTrafficContainers();
    AircraftData d(lf_ident(1, "B738"));
    d.curveTurnRate = d.turnRate;
    d.taxiSpeed = 4.0;
    const LatLon at{52.0, 4.0};
    LiveAircraft& a = liveAircraft.emplace_back(lf_groundSample(at, 12.0, tickCount.load()), std::move(d), 0.0);
    a.state = LiveState::active;
    a.objectId = 100;
    a.onGround = true;
    a.phase = FlightPhase::taxi;
    std::int64_t legs = 0;
    for (auto _ : state) {
        if (a.samples.size() < 3) {
            state.PauseTiming();
            a.samples.clear();
            a.samples.push_back(lf_groundSample(at, 12.0, tickCount.load()));
            a.aiPos.latitude = at.lat;
            a.aiPos.longitude = at.lon;
            lf_taxiPath(a, at, tickCount.load(), 4000);
            state.ResumeTiming();
        }
        a.nextPosMain();
        ++legs;
    }
    state.counters["legs"] = static_cast<double>(legs);
    gf_resetTraffic();
}
BENCHMARK(BM_PlanGroundLeg)->Unit(benchmark::kNanosecond);
// --- end of the ground and air legs section ---

// ---- per-second checks group ----
// The session's per-second checks once each (the next airframe, the user collision test, the
// taxi collisions, the blocked callsign and the static-twin task) over 500 live aircraft (100
// taxiing, 400 in the air) and 500 statics, none close enough to go, so that every loop runs
// to its end. They share the 10 ms tick; the target is under 0.2 ms.
void lf_setUpPerSecondChecks() {
    gf_resetTraffic();
    gf_reserveTrafficContainers();
    auto& s = gf_settings();
    s.COLLISION_USER_GND.setValue(true);
    s.COLLISION_USER_AIR.setValue(true);
    s.COLLISION_LIVE_PARKED_GND.setValue(true);
    s.BLOCK_CALLSIGN.setValue("NOBODY1");
    s.LOG.setValue(false);
    for (int i = 0; i < 500; ++i) {
        const bool taxiing = i < 100;
        PosSample first = lf_sample(i, 0.0, tickCount.load());
        first.airborne = !taxiing;
        LiveAircraft& a = liveAircraft.emplace_back(first, AircraftData(lf_ident(i, "B738")), 0.0);
        a.hexId = gsl::narrow<std::uint32_t>(0x400000 + i);
        a.state = LiveState::active;
        a.objectId = gsl::narrow<std::uint32_t>(1000 + i);
        a.onGround = taxiing;
        a.phase = taxiing ? FlightPhase::taxi : FlightPhase::flying;
        // The taxiing ones on a taxiway beside the statics' rows, the others well away in the air.
        a.radius = 17.5 / 1852.0;
        a.aiPos.latitude = taxiing ? 52.0 : 52.5 + 0.01 * (i % 20);
        a.aiPos.longitude = taxiing ? 4.0 + 0.0003 * i : 4.5 + 0.01 * (i / 20);
        a.aiPos.altitude = taxiing ? 0.0 : 5000.0 + 10.0 * i;
        airframeCheckQueue.push_back(a.hexId);
    }
    for (int i = 0; i < 500; ++i) {
        TrafficIdent id = lf_ident(10000 + i, "A320");
        SimAircraft& st = staticAircraft.emplace_back(AircraftData(std::move(id)), 0,
                                                      LatLon{52.00036 + 0.0008 * (i / 100), 4.0 + 0.0003 * (i % 100)},
                                                      0.0, false);
        // The first row 40 m from the taxiway: just outside the 38.5 m of the two radii.
        st.radius = 17.5 / 1852.0;
        st.hexId = gsl::narrow<std::uint32_t>(1 + i);
        st.state = LiveState::active;
        st.objectId = gsl::narrow<std::uint32_t>(5000 + i);
    }
    // The user aircraft on the same taxiway, well short of the first aircraft.
    {
        auto& u = gf_userState();
        std::lock_guard lock(u.userMutex);
        u.position = UserPosition{};
        u.position.latitude = 52.0;
        u.position.longitude = 3.99;
    }
    gf_userState().halfWingspan = 17.5 / 1852.0;
    userOnGround = true;
}

void BM_PerSecondChecks(benchmark::State& state) {
    lf_setUpPerSecondChecks();
    std::int64_t seconds = 0;
    for (auto _ : state) {
        // Every taxiing aircraft has moved, the user aircraft too: every loop runs in full.
        const double step = (seconds % 2 == 0 ? 1e-7 : -1e-7);
        for (int i = 0; i < 100; ++i) liveAircraft[static_cast<std::size_t>(i)].aiPos.longitude += step;
        lastStaticCheckPosition = LatLon{};
        if (airframeCheckQueue.empty()) airframeCheckQueue.push_back(0x400000);
        lf_checkNextAirframe();
        lf_avoidUserCollision();
        lf_checkTaxiCollisions();
        lf_removeBlockedCallsign();
        lf_removeStaticTwin();
        ++seconds;
    }
    const auto removed = std::count_if(staticAircraft.begin(), staticAircraft.end(),
                                       [](const SimAircraft& s) { return s.state != LiveState::active; });
    state.counters["removed"] = static_cast<double>(removed);
    gf_resetTraffic();
    userOnGround = false;
}
BENCHMARK(BM_PerSecondChecks)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
// ---- end of the per-second checks group ----
// ---- stand group ----
// 500 stands on a grid of 50 m round one point, each with 20 options.
void lf_standGrid() {
    stands.clear();
    const LatLon origin{10.0, 20.0};
    for (int i = 0; i < 500; ++i) {
        std::vector<StandOption> options;
        for (int k = 0; k < 20; ++k) {
            StandOption o;
            o.airline = k % 2 == 0 ? "DLH" : "BAW";
            o.type = "A320";
            o.registration = fmt::format("D-{:04}", i * 20 + k);
            o.callsign = fmt::format("DLH{}", i * 20 + k);
            o.hours = std::uint64_t{1} << (k % 48);
            o.seq = k + 1;
            o.day = 1 + k % 7;
            o.real = 1;
            options.push_back(std::move(o));
        }
        const LatLon p{origin.lat + (i / 25) * 0.00045, origin.lon + (i % 25) * 0.00045};
        Stand s(fmt::format("S{}", i), std::move(options), p, 0.0, 20.0 + i % 4 * 10.0, i % 10 == 0, i % 3 == 0, false);
        s.number = static_cast<std::uint32_t>(i + 1);
        stands.push_back(std::move(s));
    }
    currentParkAirport.code = "ZZZZ";
    currentParkAirport.lat = origin.lat;
    currentParkAirport.lon = origin.lon;
    gf_publishStands();
}

// Uncached: every call at another position, while another thread republishes every 10 ms.
void BM_NearestStandWhileRepublished(benchmark::State& state) {
    lf_standGrid();
    userOnGround.store(true);
    const std::vector<Stand> copy = stands;
    std::atomic<bool> stop{false};
    // The benchmark's own writer stands in for the engine; it publishes copies of one list.
    std::thread writer([&] {
        while (!stop.load()) {
            gf_publishStands();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::int64_t i = 0;
    for (auto _ : state) {
        const LatLon p{10.0 + (i % 500) * 1e-6, 20.0 + (i % 7) * 1e-6};
        benchmark::DoNotOptimize(gf_nearestStandName(p));
        ++i;
    }
    stop = true;
    writer.join();
    userOnGround.store(false);
    gf_resetTraffic();
}
BENCHMARK(BM_NearestStandWhileRepublished)->Unit(benchmark::kMicrosecond);

void BM_PublishStands(benchmark::State& state) {
    lf_standGrid();
    for (auto _ : state) gf_publishStands();
    gf_resetTraffic();
}
BENCHMARK(BM_PublishStands)->Unit(benchmark::kMicrosecond);

void BM_ChooseFreeStand(benchmark::State& state) {
    lf_standGrid();
    AircraftData a(lf_ident(1, "B738"));
    const WeekTime now{3, 20};
    for (auto _ : state) benchmark::DoNotOptimize(lf_chooseFreeStand(now, a, true));
    gf_resetTraffic();
}
BENCHMARK(BM_ChooseFreeStand)->Unit(benchmark::kMicrosecond);
// ---- end of the stand group ----

// ---- parking group ----
// The full calculation of static positions at a 500-stand apron grid (50 m apart, each stand's
// grid neighbours listed), 20,000 learned options over the week, 300 parked-traffic records
// already received and 300 statics; WEEK and PARK_SOFT on, MAX_FIT 47. It runs on the session
// worker in place of a tick: the target is under 10 ms. And one placement turn.
void lf_parkingGrid() {
    stands.clear();
    const LatLon origin{10.0, 20.0};
    constexpr int columns = 25;
    for (int i = 0; i < 500; ++i) {
        std::vector<StandOption> options;
        for (int k = 0; k < 40; ++k) {
            StandOption o;
            o.airline = k % 3 == 0 ? "DLH" : "KLM";
            o.type = k % 4 == 0 ? "B744" : "A320";
            o.registration = fmt::format("R-{:05}", i * 40 + k);
            o.callsign = fmt::format("{}{}", o.airline, i * 40 + k);
            o.coupledCallsign = k % 2 == 0 ? fmt::format("{}{}", o.airline, 50000 + i * 40 + k) : std::string{};
            const int slot = (i * 7 + k * 5) % 48;
            o.hours = (std::uint64_t{1} << slot) | (std::uint64_t{1} << ((slot + 1) % 48));
            o.seq = k + 1;
            o.day = 1 + (i + k) % 7;
            o.real = k % 3 == 0 ? 0 : 1;
            options.push_back(std::move(o));
        }
        const LatLon p{origin.lat + (i / columns) * 0.00045, origin.lon + (i % columns) * 0.00045};
        Stand s(fmt::format("S{}", i), std::move(options), p, 0.0, 25.0, i % 10 == 0, false, false);
        s.number = static_cast<std::uint32_t>(i + 1);
        if (i % columns != 0) s.neighbours.push_back(static_cast<std::uint32_t>(i));
        if (i % columns != columns - 1) s.neighbours.push_back(static_cast<std::uint32_t>(i + 2));
        stands.push_back(std::move(s));
    }
    currentParkAirport.code = "ZZZZ";
    currentParkAirport.lat = origin.lat;
    currentParkAirport.lon = origin.lon;
    gf_publishStands();
}

std::vector<ParkedTrafficRecord> lf_parkedRecords() {
    std::vector<ParkedTrafficRecord> out;
    for (int i = 0; i < 300; ++i) {
        const Stand& s = stands[static_cast<std::size_t>((i * 37) % 500)];
        ParkedTrafficRecord r;
        r.ident.airline = "KLM";
        r.ident.type = "B738";
        r.ident.callsign = fmt::format("KLM{}", 7000 + i);
        r.ident.registration = fmt::format("PH-P{:03}", i);
        r.lat = s.position.lat + 0.00005;
        r.lon = s.position.lon;
        r.hexId = 0x600000u + static_cast<std::uint32_t>(i);
        r.halfHour = i % 40;
        r.stand = s.id;
        out.push_back(std::move(r));
    }
    return out;
}

void lf_parkingStatics() {
    staticAircraft.clear();
    for (int i = 0; i < 300; ++i) {
        AircraftData d(lf_ident(3000 + i, "A320"));
        d.hexId = static_cast<std::uint32_t>(i + 1);
        const Stand& st = stands[static_cast<std::size_t>((i * 53 + 11) % 500)];
        SimAircraft& s = staticAircraft.emplace_back(std::move(d), st.number, st.position, 0.0, false);
        s.state = LiveState::active;
        s.objectId = 2000u + static_cast<std::uint32_t>(i);
        s.source = i % 2;
        s.parkedAt = WeekTime{1 + i % 7, i % 48};
        s.ident.callsign += "*";
    }
}

void lf_parkingSetUp() {
    gf_resetTraffic();
    gf_reserveTrafficContainers();
    auto& s = gf_settings();
    s.WEEK.setValue(true);
    s.PARK_SOFT.setValue(true);
    s.MAX_FIT.setValue(47);
    s.MAX_PARK_SEL.setValue(500);
    s.parking_percentage.setValue(100);
    s.CUSTOM_PARKING_PERCENTAGE.setValue(-1);
    s.RT_PARKTRAFFIC_ONLY.setValue(false);
    lf_parkingGrid();
    lf_parkingStatics();
    const auto records = lf_parkedRecords();
    gf_setParkedTrafficSource([records](std::vector<ParkedTrafficRecord>& out) {
        out = records;
        return true;
    });
}

// The options a calculation dropped and the statics it replaced come back for the next round.
void lf_parkingRestore() {
    for (Stand& st : stands)
        for (std::size_t k = 0; k < st.options.size(); ++k) st.options[k].seq = static_cast<std::int32_t>(k + 1);
    for (SimAircraft& a : staticAircraft) a.state = LiveState::active;
    staticsToRemove.clear();
}

void BM_ComputeStaticPositions(benchmark::State& state) {
    lf_parkingSetUp();
    std::size_t candidates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lf_parkingRestore();
        state.ResumeTiming();
        lf_computeStaticPositions();
        candidates = parkingPositions.size();
    }
    state.counters["candidates"] = static_cast<double>(candidates);
    gf_setParkedTrafficSource({});
}
BENCHMARK(BM_ComputeStaticPositions)->Unit(benchmark::kMillisecond);

void BM_PlaceOneStatic(benchmark::State& state) {
    lf_parkingSetUp();
    lf_computeStaticPositions();
    const std::vector<ParkingPosition> stack = parkingPositions;
    const std::size_t statics = staticAircraft.size();
    for (auto _ : state) {
        state.PauseTiming();
        if (parkingPositions.empty()) parkingPositions = stack;
        while (staticAircraft.size() > statics) staticAircraft.pop_back();
        staticCreateQueue.clear();
        state.ResumeTiming();
        lf_placeOneStatic();
    }
    gf_setParkedTrafficSource({});
}
BENCHMARK(BM_PlaceOneStatic)->Unit(benchmark::kMicrosecond);
// ---- parking group ----

}  // namespace

BENCHMARK_MAIN();
