#pragma once
// The parking adjustment every 20 minutes: every static aircraft is looked at again against
// fresh candidates (RealTraffic's parked traffic and what was learned about the stands at this
// time of the week); it stays, or leaves for a candidate, and static plus live parked aircraft
// are held within the maximum park. Session worker only, the second step of a renewal of the
// static parking.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "core/week_time.h"
#include "engine/engine_state.h"
#include "engine/static_positions.h"

namespace qdx {

// One static aircraft to remove (staticsToRemove): first its shown callsign, second its stand.
using StaticRemoval = std::pair<std::string, std::uint32_t>;

// Where the adjustment's parked traffic comes from: gf_requestParkedTraffic unless a test or a
// benchmark installs another (an empty function restores it).
void gf_setAdjustParkedTrafficSource(ParkedTrafficSource source);

// With flush (RT_PARKTRAFFIC_ONLY switched on since the last adjustment) every learned static
// is replaced.
void gf_adjustParking(bool flush);

// The parked-traffic part, on the adjustment's one answer: parked-traffic candidates, and each
// parked-traffic static kept (its candidate dropped) or removed.
void lf_updateParkedTrafficStatics();
// Learned statics against the parked-traffic candidates; nothing with flush.
void lf_checkLearnedStaticsAgainstParkedTraffic(bool flush);
// The learned part: each active learned static stays, leaves for a candidate, or goes; then the
// staying ones, latest parked first, are told whether they leave before the next half-hour.
void lf_checkLearnedStatics(WeekTime now);
// The static stays (its StaticEntry made, the candidate dropped) when the candidate was seen no
// later than the static was parked; otherwise it is listed for removal.
void lf_keepOrReplaceStatic(const SimAircraft& s, std::size_t candidate);
// Candidates, then staying statics, then live parked aircraft dropped, last first, while more
// than `wanted` are parked.
void lf_trimToMaxPark(std::int32_t wanted);
// Removes the listed statics (each matched by its shown callsign and stand) and empties the list.
void lf_removeListedStatics();

}  // namespace qdx
