/*
 * Gathers the callsigns of active, unparked live aircraft, sorts them and stores them in the
 * settings.
 */
#include "engine/block_list.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/parameters.h"
#include "engine/engine_state.h"

namespace qdx {

bool gf_fillBlockList() {
    std::vector<std::string> callsigns;
    for (const LiveAircraft& a : liveAircraft) {
        if (a.state == LiveState::active && a.phase != FlightPhase::parked) callsigns.push_back(a.ident.callsign);
    }
    std::sort(callsigns.begin(), callsigns.end());
    auto& s = gf_settings();
    const bool any = !callsigns.empty();
    // front() must be read before the next statement moves callsigns away; any is taken early for
    // the same reason.
    if (any) s.CALLSIGN_2_OBJECTID.setValue(callsigns.front());
    s.CALLSIGN_2_OBJECTID.list->assign(std::move(callsigns));
    return any;
}

}  // namespace qdx
