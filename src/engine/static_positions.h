#pragma once
// The static parking positions of the park airport: how many static aircraft to show (the
// maximum park), the stands kept free for the user, the candidates from RealTraffic's parked
// traffic and then from what was learned about the stands at this time of the week. The result
// is the stack parkingPositions, best candidate at the back. Session worker, except where a line
// says otherwise.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/week_time.h"
#include "engine/engine_state.h"
#include "realtraffic/traffic_records.h"

namespace qdx {

// The last fit a real mode reached, and a soft mode (-1 after a real mode).
extern std::int32_t fitReal;
extern std::int32_t fitSoft;
// The parked traffic as the last request left it: each record's halfHour is its age.
extern std::vector<ParkedTrafficRecord> parkedTrafficList;

// Where the parked traffic comes from: gf_requestParkedTraffic unless a test installs another
// (an empty function restores it). True when the list holds the answer.
using ParkedTrafficSource = std::function<bool(std::vector<ParkedTrafficRecord>&)>;
void gf_setParkedTrafficSource(ParkedTrafficSource source);

// The maximum number of static plus live parked aircraft, shown in the window.
std::int32_t lf_computeMaxPark();
// Marks the user's reserved stand and the stand the user aircraft stands at `reserved`.
void lf_excludeUserStands();
// Logs the current week time and returns it; it is also the "now" of the parked traffic.
WeekTime lf_logWeekTime();
// Takes the traffic reader's seen callsigns and hex ids over (collecting switched off).
void lf_takeSeenTraffic();
// Appends the parked-traffic candidates of parkedTrafficList to parkingPositions.
void lf_addParkedTrafficPositions();
// The fit loop of one learned mode; true when `wanted` stands are taken.
bool lf_searchWithFit(WeekTime now, std::int32_t realMode, std::int32_t dayMode, std::int32_t wanted,
                      std::vector<ParkingPosition>& batch);
void lf_addLearnedMode(WeekTime now, std::int32_t wanted, std::int32_t alreadyCounted, std::int32_t realMode,
                       std::int32_t dayMode);
// The learned modes, by WEEK and PARK_SOFT, while fewer than `wanted` candidates exist.
void lf_addLearnedPositions(WeekTime now, std::int32_t wanted, std::int32_t alreadyCounted);
// The full calculation of the candidates.
void lf_computeStaticPositions();
// The static aircraft active or being removed; with updateAverage the window's average of
// their parked hours too. Also called by the session's per-second refresh (session worker).
std::int64_t gf_countStaticParked(bool updateAverage);

}  // namespace qdx
