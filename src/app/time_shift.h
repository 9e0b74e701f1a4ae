#pragma once
// The time offset of the RealTraffic data: up to two weeks back on a professional account,
// chosen in the three lists or following the simulator's clock ("Sim Time"). A new offset
// clears the traffic of the old time. Session worker only: the window hands its choices over
// as requests (requests.h).
#include <cstdint>

namespace qdx {

inline constexpr std::int32_t timeShiftLimitMinutes = 20160;  // two weeks

// Applies an offset: the flag, the limit, the three settings, both readers' toffset, the
// message, and unless quiet with a non-zero offset the clearing of the old time's traffic.
void lf_setTimeShift(std::int32_t minutes, bool quiet);
// Splits minutes into days, hours and minutes (truncating), each limited, saved and selected.
void lf_setTimeShiftParameters(std::int32_t minutes);
// The SIM_TIME setting applied: on, the next per-second step takes the simulator's clock
// afresh; off, the offset goes back to 0. The three lists are enabled exactly when it is off.
void lf_applySimTime();

// Every live aircraft of the old time leaves (active, queued or respawning), the buffered
// ones and the handed-over batch are dropped, every static goes, and the parking update is
// announced.
void lf_clearTrafficOfOldTime();

// The simulator's clock moved by 30 s or more since the last look (either way).
bool gf_simClockJumped(std::int64_t simSeconds, std::int64_t lastSimSeconds);
// Whole minutes by which the simulator's clock is behind the system clock; 0 when it is not
// behind. Never overflows; at most INT32_MAX (lf_setTimeShift limits it to two weeks).
std::int32_t gf_simTimeOffsetMinutes(std::int64_t systemSeconds, std::int64_t simSeconds);

}  // namespace qdx
