#pragma once
// The traffic reader's hand-over of live traffic to the traffic engine, which sits above
// this area: the engine installs a sink on the reader, and the reader calls it on its own
// thread with every batch it has parsed. Also the engine's QNH, which the weather reader
// publishes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "realtraffic/traffic_records.h"

namespace qdx {

// One batch of live records as the reader hands it over.
struct LiveBatch {
    // The records of one answer in the order the service sent them; PosSample::ticks is 0,
    // the engine stamps it. May be empty: the engine still learns that an answer came.
    std::vector<LiveTrafficRecord> records;
    // When the records are due, in seconds from now: 0, 6, 12, 18 and 24 for the five
    // snapshots of the start-up history (oldest last), 30 for every live answer.
    std::int32_t delaySeconds = 30;
    // A snapshot of the start-up history. The reader hands the history over only before it
    // raises `receiving`, and the session starts the engine's tick only after it has seen
    // `receiving`; the engine applies a history batch at once, on the calling thread, and
    // should refuse one that arrives while its tick runs.
    bool history = false;
    // The time offset (minutes) the request was sent with: the engine drops a batch of an
    // offset that is no longer in force.
    std::int32_t toffset = 0;
};

// Called on the traffic reader's thread, one batch at a time, never while the reader holds
// a lock of the engine's. Before each call the reader has set its recordCount to the number
// of records and, for an empty batch, the program's dataTime to 0. The sink takes the
// records (it may queue, apply or drop them); the reader needs nothing back, and its own
// list is empty afterwards whatever the sink did.
using TrafficSink = std::function<void(LiveBatch&& batch)>;

// The QNH in hPa that the engine's descent and landing computations use; replaced by an
// atomic exchange whenever the weather reader publishes a QNH. The engine's session reset
// puts it back to 1013.
inline constinit std::atomic<std::int32_t> engineQnh{1013};

}  // namespace qdx
