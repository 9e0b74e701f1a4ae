#pragma once
// What the traffic record parsers need of the traffic engine, which sits above this area:
// the engine installs its port and publishes its park airport here; the parsers run on
// the traffic reader's thread and read both at any time.
#include <cstdint>
#include <optional>
#include <string>

#include "core/geodesy.h"

namespace qdx {

class TrafficEnginePort {
public:
    virtual ~TrafficEnginePort() = default;
    // The name of the park airport's stand nearest the user aircraft (within 55 m), empty
    // when there is none. Called on the traffic reader's thread.
    virtual std::string userStandName() = 0;
    // A live aircraft of the blocked callsign was seen: the engine queues its SimEvent of
    // kind 5 (object 0, argument the identifier, ticks 0, both values 0.0).
    virtual void queueBlockedAircraft(std::uint32_t hexId) = 0;
};

// nullptr: no engine; no user stand, and block events go nowhere.
void gf_setTrafficEnginePort(TrafficEnginePort* port);
TrafficEnginePort* gf_trafficEnginePort();

// The current park airport as the parsers and the parked-traffic request see it.
struct ParkAirportPlace {
    LatLon position;
    double elevationFt = 0.0;
};

// Set by the engine when it opens or switches the park airport; cleared when it leaves it.
void gf_publishParkAirport(std::optional<ParkAirportPlace> place);
// Nothing while no park airport is chosen.
std::optional<ParkAirportPlace> gf_parkAirportPlace();

// The park airport's reserved stand, empty when there is none; set by the engine.
void gf_publishReservedStandName(std::string name);
std::string gf_reservedStandName();

}  // namespace qdx
