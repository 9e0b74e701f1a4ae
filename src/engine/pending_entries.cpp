#include "engine/pending_entries.h"

namespace qdx {

void LiveAircraft::startTakeOffRoll() {
    // SEAM: the take-off roll (speeds, rotation, climb); until then the aircraft follows its
    // samples as any ground traffic does.
}

bool LiveAircraft::checkNewPosDuringLanding(PosSample& s) {
    // SEAM: the samples of a landing aircraft; until then they are judged as any other.
    return acceptSample(s);
}

}  // namespace qdx
