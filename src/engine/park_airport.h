#pragma once
// The park airport: the one airport whose stands are filled with static parked aircraft. On
// the ground it is the RealTraffic airport where the user aircraft stands; in the air the
// nearest airport of the park-airport list within AIRP_RANGE nm below AIRP_HEIGHT ft above
// the ground. Choosing one starts the collection of live traffic; the next round (16 s later)
// reads its stands and calculates. All on the session worker, except what the lines say.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "core/geodesy.h"

namespace qdx {

// The park airport's stand file is loaded; read by the window and the session.
extern std::atomic<bool> parkAirportOpen;
// Guards currentParkAirport (engine_state.h) and reservedStandId against the window's and the
// other threads' reads; the worker changes both only while holding it.
extern std::mutex parkAirportMutex;
extern std::string reservedStandId;  // the user's reserved stand at the park airport; "" none

extern bool parkCalculationPending;     // chosen; the next round reads the stands
extern LatLon lastParkCheckPosition;    // where the list's distances were last computed
extern bool learningAllowed;            // soft learning allowed at this airport
extern std::uint64_t qualityFactors;    // the stand file's: real low, soft high half

// Every 16 s (false) and once at the start of the main loop (true).
void gf_handleParkAirport(bool immediate);
// Static aircraft removed, live ones at stands or on their way off them removed, the park
// airport closed and MAX_LIVE_SEL back to the user's own choice.
void gf_leaveParkAirport();
// Re-reads the list; with checkReserved the front entry's stand may become the reserved one.
// False (message unchanged) when the list could not be read.
bool gf_checkParkAirports(bool checkReserved, std::string& message);
// The destination's airport to the front of the list (a new entry is written to the file).
void gf_touchParkAirport(const std::string& icao, const LatLon& position);
// The link's hook: the user aircraft stands at `standName` of the park airport (SimConnect thread).
void gf_reserveUserStand(std::string_view standName);

void lf_chooseParkAirport(const LatLon& p, bool immediate);
void lf_checkParkAirportInSight(const LatLon& p);
bool lf_setParkAirport(const std::string& icao);
void lf_startStaticCalculation();
void lf_loadParkAirport();
void lf_closeParkAirport();
// Reads the park airport's stands; "" on success, else the reason.
std::string lf_readParkedFile();

// reservedStandId changed under parkAirportMutex and published to the traffic reader.
void lf_setReservedStandId(std::string id);

// A copy of the park airport's code, label and reserved stand, for other threads.
struct ParkAirportSnapshot {
    std::string code;
    std::string label;
    std::string reservedStand;
    std::int32_t trafficWeek = 0;  // the stand file's RealTraffic traffic week
};
ParkAirportSnapshot gf_parkAirportSnapshot();

// Back to no park airport, nothing pending (part of the engine's reset).
void lf_resetParkAirportState();

}  // namespace qdx
