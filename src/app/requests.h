#pragma once
// Work that the window asks of the session worker, and the process-wide values the window's
// commands share with it. The window thread raises a request by atomic exchange and never
// touches what the worker owns (the engine's lists and queues, the park-airport list, the
// livery tables, the session's seconds); the worker serves each request with the function
// named beside it and clears it. Nothing here waits.
#include <atomic>
#include <cstdint>
#include <string>

#include "core/geodesy.h"
#include "livery/livery_tables.h"
#include "simlink/sim_link.h"

namespace qdx {

// --- requests, raised by the window, served by the session worker ---
inline constinit std::atomic<bool> flushStaticRequest{false};   // gf_serveFlushStaticRequest
inline constinit std::atomic<bool> csOidRequest{false};         // gf_serveCsOidRequest
inline constinit std::atomic<bool> rereadRequest{false};        // lf_rereadDestination (edit_commands.h)
inline constinit std::atomic<bool> blockRequest{false};         // gf_serveBlockRequest
// A static parking update is announced; served by the session's 15-second step.
inline constinit std::atomic<bool> parkUpdateRequest{false};
inline constinit std::atomic<bool> nowRequest{false};           // gf_serveNowRequest
inline constexpr std::int32_t noNavLightsRequest = -1;
inline constinit std::atomic<std::int32_t> navLightsRequest{noNavLightsRequest};  // 0 off, 1 on
inline constinit std::atomic<bool> trimLiveRequest{false};            // gf_serveTrimLiveRequest
// The livery-table reset, resetLiveryTablesRequest, is the livery tables' own (livery_tables.h):
// only the next build of the tables serves it, at a session's start-up.
inline constinit std::atomic<bool> resetBlockListRequest{false};      // gf_serveResetBlockListRequest
inline constinit std::atomic<bool> autoRangeRequest{false};           // gf_serveAutoRangeRequest
inline constexpr std::int32_t noTimeShiftRequest = -1;
inline constinit std::atomic<std::int32_t> timeShiftRequest{noTimeShiftRequest};  // minutes; gf_serveTimeShiftRequests
inline constinit std::atomic<bool> applySimTimeRequest{false};                    // gf_serveTimeShiftRequests
// A new destination for the park-airport list; gf_serveParkAirportTouch.
void gf_requestParkAirportTouch(const std::string& code, const LatLon& position);

// --- values shared with the session ---
// The new value of RT_PARKTRAFFIC_ONLY after its check box changed; for the next parking update.
inline constinit std::atomic<bool> rtParkTrafficOnlySwitched{false};
// The session has not yet opened its connection to the simulator: the simulator link's flag,
// cleared when SimConnect opens and set again before a restart.
inline std::atomic<bool>& waitingForSim = notYetConnected;
// Static parking is suspended (gf_disablePark / gf_enablePark, option_controls.h).
extern std::atomic<bool> parkDisabled;  // the traffic engine's (engine_state.h)
// A park airport's stand file is loaded.
extern std::atomic<bool> parkAirportOpen;  // the traffic engine's (engine/park_airport.h)
// The range chosen by hand, kept while AUTO_RANGE is on; the session sets it at start.
inline constinit std::atomic<std::int32_t> manualRange{40};
// The live maximum while no park airport is open; the session sets it at start.
inline constinit std::atomic<std::int32_t> liveMaxOutsidePark{500};
// Minutes to the next renewal of static parking; the worker's to change.
inline constinit std::atomic<std::int32_t> parkCountdownMinutes{20};

// --- the worker's side, each called on the session worker ---
// Every request of the per-second step, in a fixed order: park-airport touch, block-list
// reset, flush static, cs->oid, blocked callsign, nav lights, live trim, auto range, time
// shift, "Now". Not among them: the Re-read request (15-second step) and the livery-table
// reset (the tables' build at start-up; a running session's views must stay valid).
void gf_serveWindowRequests(std::int32_t sessionSeconds);

void gf_serveParkAirportTouch();
// The shared callsign list back to one empty text, CALLSIGN_2_OBJECTID emptied, its list
// refilled and disabled with the "Block" button.
void gf_serveResetBlockListRequest();
// All static aircraft removed; INITIAL_LOAD_ONLY switched on (not saved) and ticked.
void gf_serveFlushStaticRequest();
// The options band repainted and the cs->oid list refilled from the live aircraft.
void gf_serveCsOidRequest();
void gf_serveBlockRequest();
void gf_serveNavLightsRequest();
void gf_serveTrimLiveRequest();
void gf_serveAutoRangeRequest();
void gf_serveTimeShiftRequests();
// "Now": the parking update announced, the renewal countdown back to 20 minutes.
void gf_serveNowRequest(std::int32_t sessionSeconds);

// Announces the next static parking update at the next 15-second step of the session:
// parking disabled in the window, the info shown, parkUpdateRequest raised.
void gf_announceParkUpdate(std::int32_t sessionSeconds);

}  // namespace qdx
