#pragma once
// Static parked aircraft: one candidate of parkingPositions becomes a static aircraft whose
// creation waits in staticCreateQueue. Session worker.
namespace qdx {

// Takes the last candidate of parkingPositions (it is not tried again) and queues its creation.
void lf_placeOneStatic();

}  // namespace qdx
