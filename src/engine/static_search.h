#pragma once
// The learned stand search: for one week time, looking a number of half-hours back (the fit),
// every free stand gets at most one of the aircraft seen parked there then as a candidate for
// a static aircraft, unless that aircraft is already shown elsewhere. Session worker.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "airports/stand.h"
#include "core/week_time.h"
#include "engine/engine_state.h"

namespace qdx {

// Callsigns and hex ids of the live traffic seen during the last collection period; replaced
// at each calculation of the static parking.
extern std::unordered_set<std::string> recentLiveCallsigns;
extern std::unordered_set<std::uint32_t> recentLiveHexIds;

// The week time `halfHours` half-hours before t, around the week (day 1 goes back to day 7).
WeekTime gf_weekTimeBack(WeekTime t, std::int32_t halfHours) noexcept;
// The week time one half-hour after t (slot 47 goes to slot 0 of the next day, day 7 to 1).
WeekTime gf_nextHalfHour(WeekTime t) noexcept;

// realMode 1: real options only, 0: soft ones only; dayMode 1: only the target weekday's,
// 0: any weekday's; fit: half-hours back from now (0..47). Appends the candidates to `out`
// and marks their stands staticTaken and the stands' neighbours neighbourTaken.
void lf_searchStands(WeekTime now, std::int32_t realMode, std::int32_t dayMode, std::int32_t fit,
                     std::vector<ParkingPosition>& out);
// Orders several candidate option numbers of one stand: the option of the learned static that
// stands there first, else a uniform shuffle.
void lf_pickCandidateOption(std::vector<std::int32_t>& candidates, const Stand& stand);
// The option's aircraft is already a candidate, a static aircraft, a live parked aircraft or
// recent live traffic. Empty texts never match.
bool lf_optionInUse(const StandOption& o);

}  // namespace qdx
