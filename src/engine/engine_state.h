#pragma once
// The traffic engine's state: the tick counter, the aircraft containers and the values the
// engine shares with the session (the queues towards the simulator link: engine_queues.h).
// All of it is changed on the session worker only (the traffic reader's start-up history is the
// one exception, see intake.h); what other threads read is atomic.
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "airports/stand.h"  // Stand, the records of the stand list
#include "core/geodesy.h"
#include "core/week_time.h"
#include "engine/aircraft.h"
#include "livery/livery_failures.h"  // noMatchKeys, which the spawn reads
#include "refdata/airport_table.h"

namespace qdx {

// Engine ticks (10 ms each) since the process started; never reset. The traffic reader reads it
// to stamp due ticks, so it is atomic; only the engine tick increments it.
extern std::atomic<std::int32_t> tickCount;

// One static aircraft still to be placed, as far as the placement reads it; the search for
// static parking positions fills the list and replaces this record.
struct ParkingPosition {
    std::uint32_t hexId = 0;        // the RealTraffic parked aircraft it stands for, 0 for none
    std::int32_t source = 1;        // 0 RealTraffic parked traffic, 1 learned
    std::uint32_t standNumber = 0;
    std::int32_t sortKey = 0;       // half-hours back from now
    std::string airline;
    std::string type;
    std::string callsign;
    std::string coupledCallsign;
    std::string registration;
    bool stays = false;
    // The placement's own: a candidate that waits for the removal of the statics blocking its
    // stand holds the tick of its first try; -1 for one not tried yet.
    std::int32_t waitingSince = -1;
};

// The static parking's bookkeeping between calculations and adjustments.
// One live aircraft parked at a stand: its callsign, a value kept 0, its stand, minutes parked.
struct LiveParkedEntry {
    std::string callsign;
    std::uint64_t unused = 0;
    std::uint32_t standNumber = 0;
    std::int32_t minutesParked = 0;
};
// One static aircraft that stays after an adjustment.
struct StaticEntry {
    std::string shownCallsign;    // ends in '*'
    std::string callsign;         // the static's coupledCallsign1
    std::string coupledCallsign;  // the static's coupledCallsign2: its next flight
    std::string registration;
    std::string airline;
    std::string type;
    WeekTime parkedAt;
    std::int32_t standNumber = 0;
    bool leaving = false;
};
extern std::vector<LiveParkedEntry> liveParkedList;
extern std::vector<StaticEntry> staticEntries;

extern std::vector<LiveAircraft> liveAircraft;        // every live aircraft, order kept on erase
extern std::vector<SimAircraft> staticAircraft;       // every static parked aircraft
extern std::vector<Stand> stands;                      // the park airport's stands
extern std::vector<ParkingPosition> parkingPositions;  // a stack: the back is placed first
extern std::vector<std::uint32_t> spawnQueue;          // hex ids; last in, first out
extern std::vector<std::string> ghostList;             // callsigns removed as ghosts
extern std::vector<std::pair<std::string, std::uint32_t>> staticsToRemove;
extern std::vector<std::pair<std::uint32_t, std::int32_t>> recentParkers;  // hex id, half-hour
// The livery title chosen for a hex id the last time.
extern std::unordered_map<std::uint32_t, std::string_view> hexIdTitles;
// Hex ids of newly spawned aircraft for the session's per-second check, oldest first.
extern std::deque<std::uint32_t> airframeCheckQueue;

// A landing aircraft is in its flare: the objects-in-range request goes out more often.
extern std::atomic<bool> flareInProgress;
// Set while a renewal of static parking holds the park controls; read by the park engine.
extern std::atomic<bool> parkDisabled;
// The current week time (packed), written by the session worker; "now" of the stand learning.
extern std::atomic<std::uint64_t> currentWeekTime;
// The current park airport; an empty code: none.
extern Airport currentParkAirport;

// Reserves the containers the first time it is called in the process.
void gf_reserveTrafficContainers();
// Brings the engine back to empty before a new session. tickCount keeps counting.
void gf_resetTraffic();

// Lookups of the engine's containers; nullptr when none.
LiveAircraft* gf_findLiveByHexId(std::uint32_t hexId);
LiveAircraft* gf_findLiveByObjectId(std::uint32_t objectId);
SimAircraft* gf_findStaticById(std::uint32_t id);
Stand* gf_findStand(std::uint32_t number);
// The stand's id for log lines: "sid==0?" for number 0, "sid==?" when no stand has the number.
std::string gf_standNameText(std::uint32_t number);

}  // namespace qdx
