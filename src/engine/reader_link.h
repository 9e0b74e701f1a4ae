#pragma once
// Where the engine meets the traffic reader and the traffic record parsers: the hand-over of
// live batches, the engine's port for the parsers, and the reader's copies of engine values.
#include "realtraffic/traffic_handover.h"

namespace qdx {

// The traffic reader's hand-over: gf_takeTrafficSnapshot of the batch's records, delay and offset.
void gf_takeTrafficSnapshot(LiveBatch&& batch);

// Installs the engine's port of the traffic record parsers and its sink on the traffic reader.
void gf_installTrafficIntake();
// The reader's copies of the park airport's elevation and of the QNH back to their start values;
// part of the engine's reset.
void lf_resetReaderCopies();

}  // namespace qdx
