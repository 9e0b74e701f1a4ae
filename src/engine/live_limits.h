#pragma once
// The number of live aircraft in the simulator stays within MAX_LIVE_SEL: the one farthest
// from the user aircraft gives way. Session worker only.
namespace qdx {

// Asks the active aircraft farthest from the user aircraft, more than 0.1 nm beyond the
// distance given (nm) and beyond every nearer candidate, to leave. True when there is none.
bool lf_removeFarthestLive(double distanceNm);
// Removes the farthest active aircraft until no more than MAX_LIVE_SEL remain.
void gf_trimLiveToMax();

}  // namespace qdx
