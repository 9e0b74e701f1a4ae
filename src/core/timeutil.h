#pragma once
// The current time and its texts. Times are seconds since 1970, every text is UTC.
#include <atomic>
#include <cstdint>
#include <string>

namespace qdx {

// Read here, written by the areas that own them: the RealTraffic session sets
// rtProfessional, the time shift sets timeShiftActive, and the traffic reader stores the
// time of its last parsed live record in dataTime (0 when there is none). While both
// flags are set, gf_now follows the data time.
extern std::atomic<bool> rtProfessional;
extern std::atomic<bool> timeShiftActive;
extern std::atomic<double> dataTime;

// "{:3} {:3} {:02} {:02}:{:02}:{:02} {:4}" in UTC, e.g. "Sun Dec 20 01:28:13 2026";
// "Invalid time" when the value cannot be converted.
std::string gf_timeToString(std::int64_t secondsSince1970);

// The current time: the traffic data time while a time shift is in force on a
// professional account, else the system clock. A data time that is not finite or does
// not fit 64 bits falls back to the system clock; never throws.
std::int64_t gf_now() noexcept;

// hh:mm:ss of the system clock (never shifted).
std::string gf_nowHms();
// The system date, e.g. "Dec 20, 2026" (October is "Okt").
std::string gf_nowDate();
// hh:mm:ss of gf_now, "<<< hh:mm:ss" while the shifted time is in use.
std::string gf_nowHmsShifted();

}  // namespace qdx
