/*
 * Passes an aircraft's refused livery, with callsign, type and airline, to the livery code.
 */
#include "engine/aircraft.h"
#include "livery/livery_failures.h"

namespace qdx {

void SimAircraft::liveryNotCreated() { gf_liveryNotCreated(ident.callsign, liveryTitle, ident.type, ident.airline); }

}  // namespace qdx
