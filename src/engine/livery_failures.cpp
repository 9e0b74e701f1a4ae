#include <fmt/format.h>

#include "core/message_line.h"
#include "core/stop.h"
#include "engine/aircraft.h"

namespace qdx {

void SimAircraft::liveryNotCreated() {
    if (gf_stopping()) return;
    gf_showInfo(fmt::format("{} '{}' could not be created by your Sim!", ident.callsign, liveryTitle), true);
    // SEAM: the failed titles, the not-created set and the limit of 20 failures (error 81).
}

}  // namespace qdx
