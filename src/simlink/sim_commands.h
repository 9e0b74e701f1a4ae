#pragma once
// The link's command queues: what the traffic engine wants the simulator to do (AI
// creations, removals, client events and, every tick, a batch of positions). The writers
// append under simConnectMutex; the SimConnect thread sends everything on the next frame,
// in one pass, when it gets the mutex without waiting.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "simconnect/simconnect.h"
#include "simlink/sim_ids.h"

namespace qdx {

// One AI aircraft to be created.
struct CreateRequest {
    SIMCONNECT_DATA_INITPOSITION initPosition{};  // degrees, feet; airspeed always 0
    std::string callsign;                         // the tail number, and so the object's ATC id
    std::string_view liveryTitle;                 // into the livery tables, valid for the session
    std::uint32_t id = 0;                         // live: the 24-bit ICAO address; static: 1..9999
    bool isStatic = false;                        // a static parked aircraft, not a live one
};

// A creation that was sent and whose object has not yet been recognised.
struct PendingCreate {
    std::uint32_t sendId = 0;  // packet number of the creation call
    std::uint32_t id = 0;      // the request's identifier
    bool isStatic = false;
    std::string callsign;
    std::chrono::duration<double> sentAt{};  // the link's flight time when it was sent, for giving up on it
};

// One client event for one object.
struct ClientEventCmd {
    std::uint32_t objectId = 0;
    std::int32_t eventId = 0;  // a SimClientEvent
    std::int32_t data = 0;
};

// The position and attitude of one AI object for one frame, in the order of definition 402.
struct AiPositionCmd {
    double latitude = 0;       // degrees
    double longitude = 0;      // degrees
    double pitch = 0;          // radians, negative is nose up
    double bank = 0;           // radians
    double heading = 0;        // radians, true
    double altitude = 0;       // feet
    double verticalSpeed = 0;  // feet per second
    double airspeed = 0;       // knots, true
    std::uint32_t objectId = 0;
};

// The lights of gf_queueLights, each 0 off or 1 on.
struct LightSet {
    std::int32_t nav = 0;
    std::int32_t beacon = 0;
    std::int32_t landing = 0;
    std::int32_t taxi = 0;
    std::int32_t strobes = 0;
    std::int32_t logo = 0;
    std::int32_t cabin = 0;
};

// A creation that is not recognised within this much running flight is given up: its
// aircraft is reported as not confirmed (createNotConfirmed), so it does not wait for ever.
// The time counts only frames of a running flight (each 1 / its frame rate), so that a
// paused or stopped flight gives up nothing. An object that still comes for a given-up
// creation is removed at once.
inline constexpr std::chrono::seconds pendingCreateLifetime{30};

// Session start, before SimClient starts: stores the simulator version (5 or 6), reserves
// 256 entries of every queue and clears linkBroken.
void gf_reserveSimQueues(std::int32_t p3dVersion);
std::int32_t gf_p3dVersion();

void gf_queueCreate(const CreateRequest& request);
void gf_queueClientEvent(const ClientEventCmd& command);
// Seven events for the object: NAV, BEACON, LANDING, TAXI, STROBES, LOGO, CABIN.
void gf_queueLights(std::uint32_t objectId, const LightSet& lights);
void gf_queueCabinLights(std::uint32_t objectId, std::int32_t on);
// One AI object to remove (the engine hands over one per 10 ticks).
void gf_queueSimRemoval(std::uint32_t objectId);
// Spoilers handle and both throttle levers of an AI object, in percent (definition 401),
// written at once rather than queued for the frame, under simConnectMutex. Nothing while there
// is no usable connection. False when nothing was sent or the call failed.
bool gf_setAiControls(std::uint32_t objectId, double spoilers, double throttle1, double throttle2);

// On the SimConnect thread when a created object is recognised: releases it from the
// simulator's AI at once (request 103) and queues the three freezes.
void gf_takeControlOfAi(std::uint32_t objectId);

// The engine's write batch; the engine thread only, without a lock.
std::vector<AiPositionCmd>& gf_positionBatch();
// The hand-over: the caller holds simConnectMutex. Swaps the write batch and the send
// batch and empties the new write batch (a batch not sent before the swap is dropped).
void gf_swapPositionBatchesLocked();
// Empties both batches (capacity kept), under simConnectMutex; the flight-not-running step.
void gf_clearPositionBatches();

// Asks, under simConnectMutex and unless the link is broken, for the aircraft within the
// radius (request 101, definition 404): the replies become ground reports and recognise
// new objects. Helicopters are asked for too, since the simulator reports them with an
// object type of their own. A failed request logs "SimConnect request ac within range
// fails" and calls gf_simRequestError.
void gf_requestObjectsInRange(std::uint32_t radiusMetres);

// The identifier of the next static aircraft: 1 to 9999, then 1 again. Never 0, which
// would be taken for "no aircraft" when its creation fails.
std::uint32_t gf_nextStaticAircraftId();

}  // namespace qdx
