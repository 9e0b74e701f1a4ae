#pragma once
// What the reading of stand files needs of the areas above the airport stand data: the
// window's option controls and park switches, the session's automatic range, the
// stand-file-loaded flag and the traffic reader's park elevation. The application installs
// the table once at start; an empty hook is skipped. All are called on the session worker.
#include <cstdint>
#include <functional>
#include <optional>

#include "core/parameters.h"

namespace qdx {

struct StandFileHooks {
    std::function<void()> applyPtOnly;   // gf_applyPtOnly
    std::function<void()> autoRange;     // gf_autoRange
    std::function<void()> disablePark;   // gf_disablePark
    std::function<void()> enablePark;    // gf_enablePark
    // gf_setControlText: an int setting's value into its control.
    std::function<void(const IntControlParameter&)> setControlText;
    // Enables the "Flush static" button.
    std::function<void()> enableFlushStatic;
    // manualRange: the range chosen by hand, restored when AUTO_RANGE goes off.
    std::function<std::int32_t()> manualRange;
    std::function<void(std::int32_t)> setManualRange;
    // parkAirportOpen: the park airport's stand file is loaded.
    std::function<void(bool)> setParkAirportOpen;
    // The traffic reader's park elevation in feet; nothing when no park airport is loaded.
    std::function<void(std::optional<double>)> setReferenceElevation;
};

void gf_setStandFileHooks(StandFileHooks hooks);
// A copy of the installed table.
StandFileHooks gf_standFileHooks();

}  // namespace qdx
