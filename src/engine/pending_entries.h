#pragma once
// Entry points of stages that are built in their own files later, with the least behaviour
// that keeps the tick correct; each stage replaces its entry here when it lands.
#include <cstdint>

#include "core/week_time.h"
#include "engine/aircraft.h"

namespace qdx {

// Records the aircraft as seen at the stand (real option); true when it recorded.
bool lt_addStandOption(std::uint32_t standNumber, const LiveAircraft& aircraft, WeekTime now, bool final);

}  // namespace qdx
