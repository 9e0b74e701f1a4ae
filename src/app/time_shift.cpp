#include "app/time_shift.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "app/option_controls.h"
#include "app/session.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/text.h"
#include "core/timeutil.h"
#include "engine/duplicates.h"
#include "engine/engine_queues.h"
#include "engine/engine_state.h"
#include "engine/intake.h"
#include "engine/sim_event_handling.h"
#include "realtraffic/rt_readers.h"
#include "simlink/sim_link.h"

namespace qdx {
namespace {

void lf_setLimited(IntControlParameter& p, std::int32_t v) {
    p.setValue(p.clamp(v));
    lf_writeIntParameter(p);
    p.setControlText();
}

// A creation not yet handed to the simulator link is withdrawn: true when one was waiting.
bool lf_withdrawCreation(const LiveAircraft& a) {
    const bool spawning = std::erase(spawnQueue, a.hexId) > 0;
    return lf_removeFromCreateStack(liveCreateQueue, a.hexId) || spawning;
}

}  // namespace

void lf_setTimeShiftParameters(std::int32_t minutes) {
    auto& s = gf_settings();
    lf_setLimited(s.TIME_SHIFT_DAYS, minutes / 1440);
    lf_setLimited(s.TIME_SHIFT_HOURS, (minutes - s.TIME_SHIFT_DAYS.value() * 1440) / 60);
    lf_setLimited(s.TIME_SHIFT_MINS, minutes % 60);
}

void lf_setTimeShift(std::int32_t minutes, bool quiet) {
    // Saved offsets and the simulator's clock are outside input: never a negative offset.
    minutes = std::max(minutes, 0);
    timeShiftActive.store(minutes > 0);
    if (minutes > timeShiftLimitMinutes) {
        gf_log("Time shifting is limited to 2 weeks");
        minutes = timeShiftLimitMinutes;
    }
    lf_setTimeShiftParameters(minutes);
    gf_trafficReaderObject().toffset.store(minutes);
    gf_weatherReaderObject().toffset.store(minutes);
    if (minutes != 0) {
        if (quiet) return;
        gf_showInfo(fmt::format("Time shifted {} minute{}", minutes, gf_plural(minutes)), true);
    } else {
        gf_showInfo("Time shift = 0", true);
        if (quiet) return;
    }
    lf_clearTrafficOfOldTime();
}

void lf_clearTrafficOfOldTime() {
    for (LiveAircraft& a : liveAircraft) {
        switch (a.state) {
            case LiveState::active: a.removeAircraftFromSim(); break;
            case LiveState::adding2sim:
                if (a.removeWhenCreated) break;
                if (lf_withdrawCreation(a)) {
                    a.droppedFromCreateQueue = true;
                } else {
                    a.removeWhenCreated = true;
                }
                break;
            // Not in the simulator: nothing of the old time may be created after the shift.
            case LiveState::buffer: a.eraseFromBuffer = true; break;
            // Its object is already on its way out; the confirmation now erases the record
            // instead of sending it back to the buffer.
            case LiveState::liveryrespawn: a.state = LiveState::removingfromsim; break;
            case LiveState::removingfromsim: break;
        }
    }
    std::erase_if(liveAircraft, [](const LiveAircraft& a) { return a.eraseFromBuffer || a.droppedFromCreateQueue; });
    {
        // A batch of the old time handed over and not yet taken.
        std::lock_guard lock(trafficMutex);
        snapshotQueue.clear();
    }
    gf_removeAllStatics();
    lf_announceParkUpdate();
}

void lf_applySimTime() {
    auto& s = gf_settings();
    const bool on = s.SIM_TIME.value();
    if (on) {
        lastSimEpochSeconds = 0;
    } else {
        lf_setTimeShiftParameters(0);
        lf_setTimeShift(0, false);
        lastSimEpochSeconds = simUtcEpoch.load();
    }
    for (const OptionControl* c :
         std::initializer_list<const OptionControl*>{&s.TIME_SHIFT_DAYS, &s.TIME_SHIFT_HOURS, &s.TIME_SHIFT_MINS})
        gf_enableControl(c->controlId, !on);
}

bool gf_simClockJumped(std::int64_t simSeconds, std::int64_t lastSimSeconds) {
    // The difference of two 64-bit values fits 64 unsigned bits.
    const auto a = static_cast<std::uint64_t>(simSeconds);
    const auto b = static_cast<std::uint64_t>(lastSimSeconds);
    const std::uint64_t d = simSeconds >= lastSimSeconds ? a - b : b - a;
    return d >= 30;
}

std::int32_t gf_simTimeOffsetMinutes(std::int64_t systemSeconds, std::int64_t simSeconds) {
    if (simSeconds >= systemSeconds) return 0;
    const std::uint64_t behind = static_cast<std::uint64_t>(systemSeconds) - static_cast<std::uint64_t>(simSeconds);
    const std::uint64_t minutes = behind / 60;
    constexpr auto maxMinutes = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::min(minutes, maxMinutes));
}

}  // namespace qdx
