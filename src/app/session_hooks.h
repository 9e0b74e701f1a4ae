#pragma once
// SEAM until the traffic engine, the simulator link, the livery catalogue, the airport stand
// data and the time shift land: what the window's commands, their requests and the paint
// need of those areas. Each hook is empty until its area installs it (once, before the
// window exists); a caller skips an empty hook. The hooks that the session worker calls are
// called on the worker; parkAirportView and collectedAirportCount are called by the paint
// on the window thread and must answer from state that is safe to read there.
#include <cstdint>
#include <functional>
#include <string>

#include "core/geodesy.h"

namespace qdx {

// The park airport as the counts band shows it.
struct ParkAirportView {
    std::string code;   // empty: no park airport is set
    std::string label;  // the airport's label ("EDDF (FRA)")
    std::int32_t trafficWeek = 0;  // the stand file's RealTraffic traffic-week value
    std::string reservedStand;     // the user's reserved stand; empty when none
};

struct SessionHooks {
    // Traffic engine.
    std::function<void()> removeAllStatics;       // gf_removeAllStatics
    std::function<void()> fillBlockList;          // gf_fillBlockList
    std::function<void()> removeBlockedCallsign;  // lf_removeBlockedCallsign
    std::function<void()> trimLiveToMax;          // gf_trimLiveToMax
    // gf_checkParkAirports with the reserved-stand check: false when the list cannot be read,
    // else true with the text to show.
    std::function<bool(std::string& text)> checkParkAirports;
    std::function<void(const std::string& code, const LatLon& position)> touchParkAirport;  // gf_touchParkAirport
    std::function<ParkAirportView()> parkAirportView;
    // Simulator link: NAV_LIGHTS_SET with the value for every active static aircraft and
    // every active parked live aircraft, queued for the next frame.
    std::function<void(bool on)> queueNavLights;
    // Airport stand data: unrecognised airports collected in the tblo folder in this run.
    std::function<std::int32_t()> collectedAirportCount;
    // Time shift: lf_setTimeShift (quiet: no message for a non-zero offset and no clearing)
    // and lf_applySimTime.
    std::function<void(std::int32_t minutes, bool quiet)> setTimeShift;
    std::function<void()> applySimTime;
};

SessionHooks& gf_sessionHooks();

}  // namespace qdx
