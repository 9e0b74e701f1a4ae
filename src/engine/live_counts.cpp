/*
 * Counts the active live aircraft in phase parked and, on request, stores their mean parked time
 * in the window state. Each parked time is the difference of two positions in the week, taken
 * modulo one week, so a stay that crosses the week's end still comes out positive.
 */
#include "engine/live_counts.h"

#include "core/window_state.h"
#include "engine/engine_state.h"

namespace qdx {
namespace {

constexpr std::int32_t lf_weekHalfHours = 7 * 48;

bool lf_valid(WeekTime t) { return t.weekday >= 1 && t.weekday <= 7 && t.slot >= 0 && t.slot <= 47; }

// Counted from weekday 1 slot 0, which gives 0; weekday 7 slot 47 gives 335.
std::int32_t lf_weekHalfHour(WeekTime t) { return t.weekday * 48 + t.slot - 48; }

}  // namespace

// Weekday 7 slot 46 to weekday 1 slot 14 is (14 - 334 + 336) % 336 = 16, eight hours. Adding the
// week before the % keeps its operand from being negative.
std::int32_t gf_parkedHalfHours(WeekTime parkedAt, WeekTime now) {
    if (!lf_valid(parkedAt) || !lf_valid(now)) return 0;
    // Around the week: parked on Sunday evening is still parked on Monday morning.
    return (lf_weekHalfHour(now) - lf_weekHalfHour(parkedAt) + lf_weekHalfHours) % lf_weekHalfHours;
}

std::uint64_t gf_countLiveParked(bool updateAverage) {
    const WeekTime now = WeekTime::fromPacked(currentWeekTime.load());
    std::uint64_t count = 0;
    std::int64_t halfHours = 0;
    for (const LiveAircraft& a : liveAircraft) {
        if (a.state != LiveState::active || a.phase != FlightPhase::parked) continue;
        ++count;
        // An invalid parkedAt adds 0 half-hours while its aircraft is still counted, so it lowers
        // the average.
        if (updateAverage) halfHours += gf_parkedHalfHours(a.parkedAt, now);
    }
    if (updateAverage) {
        // Two aircraft at 4 and 6 half-hours give 10 / 4 + 0.5 = 3.0.
        const float average =
            count == 0 ? 0.0F : static_cast<float>(static_cast<double>(halfHours) / (2.0 * static_cast<double>(count)) + 0.5);
        auto& w = gf_windowState();
        if (w.avgLiveParkedHours.exchange(average) != average) w.invalidate(bands::counts);
    }
    return count;
}

}  // namespace qdx
