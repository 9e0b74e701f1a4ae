#include "engine/intake.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gsl/narrow>

#include "core/log.h"
#include "core/timeutil.h"
#include "engine/engine_state.h"
#include "realtraffic/rt_readers.h"
#include "refdata/registration.h"

namespace qdx {

std::mutex trafficMutex;
bool engineActive = false;
std::vector<LiveTrafficRecord> snapshotQueue;

namespace {

// Set by the engine's first tick of a session, under trafficMutex; read there by the history.
bool lf_engineRunning = false;
// The engine thread's own note of it, so that a tick does not lock to learn what it knows.
std::atomic<bool> lf_engineRunningSeen{false};

constexpr double lf_dueTolerance = 1e-3;  // of a tenth of a second

// Truncation towards zero of a count of tenths that tolerates the rounding of the difference
// of two epoch-sized time stamps: 10 x (x.3 - x.5) may come out as -1.9999998, which is -2.
double lf_tolerantTrunc(double tenths) {
    const double whole = std::round(tenths);
    if (std::fabs(tenths - whole) < lf_dueTolerance) return whole;
    return std::trunc(tenths);
}

double lf_parkElevationForFilter() { return currentParkAirport.code.empty() ? -1000.0 : currentParkAirport.alt; }

// A low record at the park airport's elevation: a parked or taxiing aircraft that reports an
// altitude, which the engine does not take for a flying one.
bool lf_atParkElevation(double altitude) {
    return altitude > 0.0 && altitude < 10000.0 && std::fabs(altitude - lf_parkElevationForFilter()) <= 108.0;
}

double lf_trackDifference(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    if (d > 180.0) d = 360.0 - d;
    return d;
}

// The record adds nothing or jumps: ignored.
bool lf_ignoredAgainstLast(const LiveAircraft& a, const LiveTrafficRecord& r) {
    const PosSample& last = a.samples.back();
    const double gap = r.timestamp - a.lastTimestamp;
    if (!(gap > 1.0)) return true;
    const double lastGs = last.groundSpeed;
    const double gs = r.sample.groundSpeed;
    if (lastGs > 5.0 && gs >= 10.0 * lastGs) return true;
    if (gs > 5.0 && lastGs >= 10.0 * gs) return true;
    if (lastGs <= 5.0 && gs >= 80.0) return true;
    if (gs <= 5.0 && lastGs >= 80.0) return true;
    if (a.extrapolation <= 0) {
        const double dTrack = lf_trackDifference(r.sample.track, last.track);
        // Steady flight: nothing new until the aircraft has gone 450 m.
        if (r.sample.airborne && gs > 120.0 && dTrack <= 1.0 && gap <= 0.2429805615550756 / gs * 3600.0) return true;
        // Steady taxi: nothing new until it has gone 20 m, or 15 s.
        if (!r.sample.airborne && gs <= 30.0 && dTrack <= 2.0) {
            const double limit = gs > 0.0 ? std::min(15.0, 0.010799136069114472 / gs * 3600.0) : 15.0;
            if (gap <= limit) return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::int32_t> gf_dueTickOf(double timestamp, double median, std::int32_t delaySeconds,
                                         std::int32_t tick) {
    const double tenths = 10.0 * (timestamp - median);
    if (!std::isfinite(tenths)) return std::nullopt;
    const double due = 100.0 * delaySeconds + static_cast<double>(tick) + 10.0 * lf_tolerantTrunc(tenths);
    if (!(due >= std::numeric_limits<std::int32_t>::min() && due <= std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
    }
    return gsl::narrow<std::int32_t>(due);
}

void gf_takeTrafficSnapshot(std::vector<LiveTrafficRecord>& records, std::int32_t delaySeconds) {
    gf_takeTrafficSnapshot(records, delaySeconds, gf_trafficReaderObject().toffset.load());
}

void gf_takeTrafficSnapshot(std::vector<LiveTrafficRecord>& records, std::int32_t delaySeconds,
                            std::int32_t requestOffset) {
    // Looked at under trafficMutex: a time shift sets the new offset before it empties the
    // queue under the same lock, so a batch of the old time is either emptied or refused.
    const auto ofOldTime = [requestOffset] { return requestOffset != gf_trafficReaderObject().toffset.load(); };
    if (records.empty()) {
        dataTime = 0.0;
        return;
    }

    // Records without a usable time stamp cannot be placed in the stream.
    std::size_t unusable = 0;
    std::vector<double> stamps;
    stamps.reserve(records.size());
    for (const auto& r : records) {
        if (std::isfinite(r.timestamp)) stamps.push_back(r.timestamp);
    }
    if (!stamps.empty()) {
        const auto mid = stamps.begin() + static_cast<std::ptrdiff_t>(stamps.size() / 2);
        std::nth_element(stamps.begin(), mid, stamps.end());
        const double median = *mid;
        const std::int32_t tick = tickCount.load();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const auto due = gf_dueTickOf(records[i].timestamp, median, delaySeconds, tick);
            if (!due) {
                ++unusable;
                continue;
            }
            records[i].sample.ticks = *due;
            if (kept != i) records[kept] = std::move(records[i]);
            ++kept;
        }
        if (unusable > 0) {
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(kept), records.end());
            gf_logError(fmt::format("gf_takeTrafficSnapshot: {} record{} dropped, time stamp too far from {:.1f}",
                                    unusable, unusable == 1 ? "" : "s", median));
        }
    } else {
        gf_logError(fmt::format("gf_takeTrafficSnapshot: {} record{} dropped, no usable time stamp", records.size(),
                                records.size() == 1 ? "" : "s"));
        records.clear();
    }

    if (delaySeconds == 30) {
        std::lock_guard lock(trafficMutex);
        if (engineActive && snapshotQueue.empty() && !ofOldTime()) snapshotQueue = std::move(records);
    } else {
        // The start-up history changes the engine's aircraft from this thread; that is sound
        // only while the engine's tick has not started, which the lock makes sure of.
        std::lock_guard lock(trafficMutex);
        if (ofOldTime()) {
            // Asked before the offset changed: of another time.
        } else if (lf_engineRunning) {
            gf_logError(fmt::format("gf_takeTrafficSnapshot: history of {} records after the engine started, dropped",
                                    records.size()));
        } else {
            for (auto& r : records) lf_applyTrafficRecord(r);
        }
    }
    records.clear();
}

void gf_setSnapshotBuffering(bool active) {
    std::lock_guard lock(trafficMutex);
    engineActive = active;
}

void lf_applyTrafficRecord(LiveTrafficRecord& record) {
    LiveAircraft* a = gf_findLiveByHexId(record.hexId);
    if (a != nullptr) {
        if (a->state == LiveState::liveryrespawn || a->state == LiveState::removingfromsim) return;
        if (!a->samples.empty() && lf_ignoredAgainstLast(*a, record)) return;
        if (a->state == LiveState::buffer && lf_atParkElevation(record.sample.altitude)) return;
        if (a->checkIdentityChange(record)) {
            a->lastTimestamp = record.timestamp;
            a->decodeExisting(record.sample);
        }
        return;
    }
    if (!record.ident.callsign.empty()) {
        // Another transponder code of an aircraft already shown.
        const bool shown = std::any_of(liveAircraft.begin(), liveAircraft.end(), [&](const LiveAircraft& x) {
            return x.ident.callsign == record.ident.callsign && x.ident.type == record.ident.type;
        });
        if (shown) return;
    }
    lf_admitNewAircraft(record);
}

void lf_admitNewAircraft(LiveTrafficRecord& record) {
    auto& type = record.ident.type;
    if (type.empty()) {
        if (const auto db = gf_lookupRegistration(record.ident.registration)) type = db->type;
    }
    if (gf_isKnownAircraftType(type)) {
        lf_createLiveFromRecord(record);
        return;
    }
    const auto db = gf_lookupRegistration(record.ident.registration);
    if (db && !db->type.empty()) {
        type = db->type;
        lf_createLiveFromRecord(record);
    }
}

void lf_createLiveFromRecord(LiveTrafficRecord& record) {
    const AircraftCategory category = gf_aircraftCategory(record.ident.type);
    if (!gf_categoryEnabled(category)) return;
    if (lf_atParkElevation(record.sample.altitude)) return;

    record.ident.coupledCallsign1 = record.ident.callsign;
    record.ident.coupledCallsign2.clear();
    record.ident.coupledLookedUp = false;

    AircraftData data(std::move(record.ident));
    data.hexId = record.hexId;
    data.curveTurnRate = data.turnRate;
    const auto& c = gf_categoryConstants(data.category);
    data.maxClimbPerTick = c.maxClimbPerTick;
    data.taxiSpeed = c.taxiSpeed;
    liveAircraft.emplace_back(record.sample, std::move(data), record.timestamp);
}

void lf_markEngineRunning() {
    if (lf_engineRunningSeen.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(trafficMutex);
    lf_engineRunning = true;
    lf_engineRunningSeen.store(true, std::memory_order_relaxed);
}

void lf_takeSnapshotRecords() {
    std::lock_guard lock(trafficMutex);
    for (int taken = 0; taken < 2 && !snapshotQueue.empty(); ++taken) {
        LiveTrafficRecord record = std::move(snapshotQueue.back());
        snapshotQueue.pop_back();
        lf_applyTrafficRecord(record);
    }
}

void gf_resetSnapshotQueue() {
    std::lock_guard lock(trafficMutex);
    snapshotQueue.clear();
    lf_engineRunning = false;
    lf_engineRunningSeen.store(false, std::memory_order_relaxed);
}

}  // namespace qdx
