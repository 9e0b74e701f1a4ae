#pragma once
// Live aircraft parked at the park airport's stands: the list the parking adjustments use, the
// order by parking time, the maximum park held when a live aircraft parks or is born parked,
// and the removal of the longest parked. Live parked: in liveAircraft, phase parked, state
// active. Session worker only.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/aircraft.h"

namespace qdx {

// One live parked aircraft by its time at the stand.
struct ParkingTimeEntry {
    std::uint64_t hexId = 0;
    std::int64_t secondsParked = 0;
};

// How long the aircraft stands at its stand: the steady clock now minus parkedSince (kept in
// 100-nanosecond steps); never negative.
std::chrono::nanoseconds gf_parkedDuration(const LiveAircraft& aircraft);
// parkedSince for the steady clock's now.
std::int64_t gf_parkedSinceNow();

// Appends one entry per live parked aircraft to liveParkedList, sorted by minutes parked. One
// whose data stopped (nearStand clear) for more than 90 minutes (180 for a Heavy) leaves the
// simulator instead, unless INITIAL_LOAD_ONLY is on.
void lf_listLiveParked();
// The live parked aircraft, longest parked first.
void lf_liveParkedBySeconds(std::vector<ParkingTimeEntry>& out);
// Holds live parked plus static aircraft within the maximum park when `extra` (0 or 1) more
// live aircraft park: the longest parked live one and the static parked longest ago go.
void lf_enforceMaxPark(std::int32_t extra);
// Removes the n longest parked live aircraft.
void lf_removeLongestParked(std::size_t n);

}  // namespace qdx
