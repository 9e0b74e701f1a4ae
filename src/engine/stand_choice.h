#pragma once
// Stands for live aircraft: the stand an aircraft born on the ground stands on, the stand an
// aircraft that stops near one parks on, the stand an aircraft ending near the airport is
// recorded at, and the static aircraft that make way for a live one. Everything runs on the
// session worker, except the nearest-stand name, which the SimConnect thread and the traffic
// reader ask for too: they read an immutable snapshot of the stand list that the worker
// publishes whenever it replaces, empties or reorders `stands`.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "airports/stand.h"
#include "core/geodesy.h"
#include "core/week_time.h"
#include "engine/aircraft.h"

namespace qdx {

// Distances in nautical miles.
inline constexpr double standNameReachNm = 0.029697624190064796;   // 55 m
inline constexpr double standWidenReachNm = 0.010799136069114472;  // 20 m
inline constexpr double standOptionReachNm = 0.0458963282937365;   // 85 m
inline constexpr double spawnDriftNm = 0.018898488120950324;       // 35 m
inline constexpr double standFitSlackNm = 0.0009719222462203025;   // 1.8 m
inline constexpr double oneMetreNm = 0.0005399568034557236;
inline constexpr double smallFitRadiusNm = 0.009611230689557531;   // 17.8 m
inline constexpr double smallFitStepNm = 0.00755939524838013;      // 14 m
inline constexpr double largeFitStepNm = 0.011339092872570195;     // 21 m

// What the other threads may see of one stand.
struct PublishedStand {
    std::uint32_t number = 0;
    std::string id;
    LatLon position;
};
struct StandSnapshot {
    std::uint64_t generation = 0;
    std::vector<PublishedStand> stands;  // in list order
};

// Publishes `stands` as a new snapshot with the next generation. Session worker, each time the
// list is filled, emptied or reordered.
void gf_publishStands();
// The current snapshot (never null). Any thread; waits at most for a pointer copy.
std::shared_ptr<const StandSnapshot> gf_standSnapshot();
// The id of the first nearest published stand within 55 m; "" while the user aircraft is not
// on the ground or no stand is near. The answer of the same position is cached for one
// generation. Any thread.
std::string gf_nearestStandName(const LatLon& position);

// The first stand of the list with that id; nullptr for "" or none.
Stand* lf_findStandByName(const std::string& id);
// The nearest free stand within maxDistNm that fits the aircraft (a slightly small one within
// 20 m is widened); with useOptions, else one within 85 m whose options know the aircraft.
Stand* lf_standForPosition(const LatLon& position, const AircraftData& aircraft, double maxDistNm, bool useOptions);
// Whether the aircraft may be recorded again now (not within 2 half-hours of the last time).
bool lf_mayLearnAgain(WeekTime now, std::uint32_t hexId, bool force);
// The stand an aircraft would be given now, chosen among the fitting ones of its kind.
Stand* lf_chooseFreeStand(WeekTime now, const AircraftData& aircraft, bool retry);
// The (hex id, half-hour) pair of the aircraft set to the slot, or appended.
void gf_noteRecentParker(std::uint32_t hexId, std::int32_t slot);

// The stand mark of a live aircraft that leaves without passing through the simulator's removal
// (its creation withdrawn, or erased from the buffer) is cleared, unless another aircraft holds
// the stand now; its standNumber becomes 0.
void gf_freeStandOfLeaving(SimAircraft& aircraft);

// The stand a live aircraft about to be created on the ground is placed on: a copy, or none
// (eraseFromBuffer set when a stand was found but may not be given).
std::optional<Stand> spawnStand(LiveAircraft& aircraft);
// The first neighbour of `numbers` whose live parked aircraft would touch the aircraft at s.
std::optional<std::uint32_t> lf_findCollidingNeighbour(const std::vector<std::uint32_t>& numbers, const Stand& s,
                                                       const AircraftData& aircraft);
// The static aircraft on s, and those on its close neighbours, leave for the live aircraft.
void staticsMakeWay(const Stand& s, const AircraftData& aircraft);
void neighbourStaticMakesWay(std::uint32_t neighbour, const Stand& s, const AircraftData& aircraft);

}  // namespace qdx
