#pragma once
#include <cstdint>
#include <string>

namespace qdx {

// "{:3} {:3} {:02} {:02}:{:02}:{:02} {:4}" in UTC, e.g. "Sun Dec 20 01:28:13 2026";
// "Invalid time" when the value cannot be converted.
std::string gf_timeToString(std::int64_t secondsSince1970);

}  // namespace qdx
