#include "engine/pending_entries.h"

namespace qdx {

bool lt_addStandOption(std::uint32_t, const LiveAircraft&, WeekTime, bool) {
    // SEAM: the stand learning records real options; until then nothing is recorded.
    return false;
}

void LiveAircraft::startTakeOffRoll() {
    // SEAM: the take-off roll (speeds, rotation, climb); until then the aircraft follows its
    // samples as any ground traffic does.
}

bool LiveAircraft::checkNewPosDuringLanding(PosSample& s) {
    // SEAM: the samples of a landing aircraft; until then they are judged as any other.
    return acceptSample(s);
}

}  // namespace qdx
