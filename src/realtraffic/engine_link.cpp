#include "realtraffic/engine_link.h"

#include <atomic>
#include <mutex>

namespace qdx {
namespace {

std::atomic<TrafficEnginePort*> lf_port{nullptr};

// Guards the park airport and the reserved stand, both written on the session worker and
// read on the traffic reader's thread.
std::mutex lf_parkMutex;
std::optional<ParkAirportPlace> lf_parkPlace;
std::string lf_reservedStand;

}  // namespace

void gf_setTrafficEnginePort(TrafficEnginePort* port) { lf_port.store(port, std::memory_order_release); }
TrafficEnginePort* gf_trafficEnginePort() { return lf_port.load(std::memory_order_acquire); }

void gf_publishParkAirport(std::optional<ParkAirportPlace> place) {
    std::lock_guard lock(lf_parkMutex);
    lf_parkPlace = place;
}

std::optional<ParkAirportPlace> gf_parkAirportPlace() {
    std::lock_guard lock(lf_parkMutex);
    return lf_parkPlace;
}

void gf_publishReservedStandName(std::string name) {
    std::lock_guard lock(lf_parkMutex);
    lf_reservedStand = std::move(name);
}

std::string gf_reservedStandName() {
    std::lock_guard lock(lf_parkMutex);
    return lf_reservedStand;
}

}  // namespace qdx
