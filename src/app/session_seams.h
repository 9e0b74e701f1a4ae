#pragma once
// The steps of a session that belong to areas still being built (park-airport choice and
// static parking, collision avoidance, the livery catalogue's reports, the add-on airport
// scan). The session calls them through this table; each entry starts with the least
// behaviour its owner promises and is replaced when the owner lands (or by a test that
// records the calls). Called on the session worker only.
#include <cstdint>
#include <functional>
#include <optional>

#include "core/geodesy.h"

namespace qdx {

struct SessionSeams {
    // One step of the traffic engine (lf_handleAddingStack).
    std::function<void()> engineStep;
    // Queued simulator events applied while the flight is not running (gf_handleSimEvents).
    std::function<void()> handleSimEvents;
    // Park airport: the choice at start (true) and the re-evaluation (false); least: none.
    std::function<void(bool atStart)> handleParkAirport;
    std::function<void()> leaveParkAirport;
    std::function<void()> freeReservedStand;
    std::function<void(bool parkTrafficOnlySwitched)> adjustParking;
    std::function<bool()> readMyParkAirports;
    // The position of the first entry of the park-airport list; nothing when it is empty.
    std::function<std::optional<LatLon>()> firstParkAirportPosition;
    std::function<std::uint64_t()> waitingStaticCount;
    // Counts: active live aircraft parked at a stand, active static aircraft, active live
    // aircraft not parked.
    std::function<std::uint64_t(bool updateAverage)> countLiveParked;
    std::function<std::uint64_t(bool updateAverage)> countStaticParked;
    std::function<std::uint64_t()> countLiveFlying;
    // Removals around the user aircraft and among the statics.
    std::function<void()> checkNextAirframe;
    std::function<void()> avoidUserCollision;
    std::function<void()> checkTaxiCollisions;
    std::function<void()> removeStaticTwin;
    // Livery catalogue.
    std::function<void()> scanLiveries;
    std::function<void()> logNoMatchList;
    std::function<void()> logLiveryMatchingSummary;
    std::function<void()> clearHexIdLiveryMap;
    // Add-on airport scan.
    std::function<void()> scanAirports;
};

// The table, filled with the defaults on first use.
SessionSeams& gf_sessionSeams();
// Back to the defaults (tests).
void gf_resetSessionSeams();

}  // namespace qdx
