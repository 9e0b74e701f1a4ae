#include "engine/static_placement.h"

#include <fmt/format.h>

#include "core/geodesy.h"
#include "core/log.h"
#include "engine/engine_queues.h"
#include "engine/engine_state.h"
#include "engine/livery_choice.h"
#include "simlink/sim_commands.h"

namespace qdx {
namespace {

// The shown callsign of a static aircraft ends in "*".
std::string lf_staticCallsign(std::string text) {
    while (!text.empty() && text.back() == '_') text.pop_back();
    if (!text.empty() && text.back() == '*') return text;
    return text + "*";
}

}  // namespace

void lf_placeOneStatic() {
    if (parkingPositions.empty() || stands.empty()) return;
    ParkingPosition c = std::move(parkingPositions.back());
    parkingPositions.pop_back();
    // SEAM: a live or static aircraft on the stand or an overlapping neighbour keeps it free.
    const Stand* s = gf_findStand(c.standNumber);
    if (s == nullptr) {
        gf_logError(fmt::format("stand with id {} not found", gf_standNameText(c.standNumber)));
        return;
    }
    const std::uint32_t id = gf_nextStaticAircraftId();

    TrafficIdent ident;
    ident.airline = c.airline;
    ident.type = c.type;
    ident.callsign = c.callsign.empty() ? fmt::format("{}{}{}", c.airline, id, "*")
                                        : lf_staticCallsign(c.stays || c.coupledCallsign.empty() ? c.callsign
                                                                                               : c.coupledCallsign);
    ident.coupledCallsign1 = c.callsign;
    ident.coupledCallsign2 = c.coupledCallsign;
    ident.registration = c.registration;

    AircraftData data(std::move(ident));
    data.hexId = id;
    SimAircraft& a = staticAircraft.emplace_back(std::move(data), s->number, s->position, s->heading, s->cargo);
    const std::string_view title = selectStaticLivery(a, *s);
    if (title.empty()) {
        staticAircraft.pop_back();
        return;
    }
    a.liveryTitle = title;
    a.source = c.source;
    // SEAM: parkedAt from the current week time moved back by the candidate's age.
    a.sourceHexId = c.hexId;
    a.state = LiveState::adding2sim;

    CreateRequest r;
    r.isStatic = true;
    r.initPosition.Latitude = s->position.lat;
    r.initPosition.Longitude = s->position.lon;
    r.initPosition.Altitude = 0.0;
    r.initPosition.Pitch = 0.0;
    r.initPosition.Bank = 0.0;
    r.initPosition.Heading = s->heading * radToDeg;
    r.initPosition.OnGround = 1;
    r.initPosition.Airspeed = 0;
    r.callsign = a.ident.callsign;
    r.liveryTitle = a.liveryTitle;
    r.id = id;
    staticCreateQueue.push_back(std::move(r));
}

}  // namespace qdx
