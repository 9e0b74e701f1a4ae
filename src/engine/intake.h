#pragma once
// Traffic intake: the traffic reader's batches become engine input. Every record gets the tick
// at which its position is due (30 seconds behind the live data for live batches); live batches
// are handed to the engine thread through snapshotQueue, the start-up history is applied at
// once; each record becomes a new sample of a known aircraft or a new live aircraft.
//
// Threads: gf_takeTrafficSnapshot runs on the traffic reader's thread, everything else on the
// session worker. trafficMutex guards engineActive and snapshotQueue, and while a history batch
// is applied from the reader's thread it also keeps the engine tick from starting.
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "realtraffic/traffic_records.h"

namespace qdx {

extern std::mutex trafficMutex;
// While set, live batches are handed over; while clear they are dropped. Under trafficMutex.
extern bool engineActive;
// The live batch handed over and not yet taken by the engine; under trafficMutex.
extern std::vector<LiveTrafficRecord> snapshotQueue;

// Takes the reader's list (left empty): stamps due ticks, hands a live batch (delay 30) over
// while the engine is active and has taken the previous one, and applies any other batch (the
// start-up history) at once, which it refuses once the engine's tick has started.
void gf_takeTrafficSnapshot(std::vector<LiveTrafficRecord>& records, std::int32_t delaySeconds);
// The same for a batch requested with the time offset given: dropped when the traffic reader's
// offset is another by now (the traffic of the old time was cleared).
void gf_takeTrafficSnapshot(std::vector<LiveTrafficRecord>& records, std::int32_t delaySeconds,
                            std::int32_t requestOffset);
// Sets engineActive under trafficMutex.
void gf_setSnapshotBuffering(bool active);

// The due tick of a record: 100 x delay + tick + 10 x (tenths of a second from the median,
// truncated towards zero). Differences that are whole tenths up to the rounding of epoch-sized
// time stamps count as whole. Nothing when the value does not fit the tick counter.
std::optional<std::int32_t> gf_dueTickOf(double timestamp, double median, std::int32_t delaySeconds,
                                         std::int32_t tick);

// The engine's side (session worker, or the reader's thread for the history under trafficMutex).
void lf_applyTrafficRecord(LiveTrafficRecord& record);
void lf_admitNewAircraft(LiveTrafficRecord& record);
void lf_createLiveFromRecord(LiveTrafficRecord& record);

// The engine tick's first act: from now on no history batch may touch the aircraft.
void lf_markEngineRunning();
// The tick's step 4: at most two records from the back of snapshotQueue, under trafficMutex.
void lf_takeSnapshotRecords();
// Empties snapshotQueue and allows history batches again (the engine's reset).
void gf_resetSnapshotQueue();

}  // namespace qdx
