#pragma once
// What the park airport needs of others: the session and the window above the engine (a hook
// table that the app installs), and the engine's stand and static-parking steps that are not
// built yet (each with its least behaviour, marked SEAM). All on the session worker unless a
// line says otherwise.
#include <cstdint>
#include <functional>
#include <string>

#include "core/geodesy.h"
// The live stands' lookups and publication that the park airport calls.
#include "engine/stand_choice.h"
#include "engine/stand_conflicts.h"
// The static parking's calculation and count.
#include "engine/static_positions.h"

namespace qdx {

struct Stand;

// Installed by the app before a session starts; an empty hook is skipped (counts give 0).
struct ParkHostHooks {
    std::function<void()> disablePark;                  // gf_disablePark
    std::function<void()> enablePark;                   // gf_enablePark
    std::function<void(bool on)> enableDestination;     // the DESTINATION edit box
    // "Now", "Flush static" and the parking_percentage list disabled.
    std::function<void()> disableParkButtons;
    std::function<void(std::int32_t minutes)> setParkCountdown;  // minutes to the next parking update
    std::function<void()> removeAllStatics;             // gf_removeAllStatics
    std::function<std::uint64_t(bool updateAverage)> countLiveParked;  // gf_countLiveParked
    std::function<std::int32_t()> liveMaxOutsidePark;   // the user's own MAX_LIVE_SEL choice
};
void gf_setParkHostHooks(ParkHostHooks hooks);
const ParkHostHooks& gf_parkHostHooks();


}  // namespace qdx
