#include "engine/engine_tick.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "core/log.h"
#include "core/parameters.h"
#include "engine/engine_queues.h"
#include "engine/engine_state.h"
#include "engine/intake.h"
#include "engine/sim_event_handling.h"
#include "engine/static_placement.h"
#include "realtraffic/rt_user_position.h"
#include "simlink/sim_commands.h"
#include "simlink/sim_link.h"
#include "simlink/user_aircraft.h"

namespace qdx {
namespace {

// The engine's copy of the user aircraft, handed on to the RealTraffic readers in the same
// step, so that the traffic box and the weather station follow the user as the engine's
// range filter does. Position and altitude go over as one snapshot.
void lf_refreshUserPosition() {
    userPosition = gf_requestUserPosition();
    gf_publishRtUserPosition({userPosition.position(), userPosition.altitude});
}

// Every live aircraft one tick on, the flagged ones erased in one pass, and the position
// batch handed over.
void lf_updateAllLiveAc() {
    bool anyFlagged = false;
    for (LiveAircraft& a : liveAircraft) {
        if (a.updateLiveAc()) anyFlagged = true;
    }
    if (anyFlagged) {
        std::erase_if(liveAircraft,
                      [](const LiveAircraft& a) { return a.eraseFromBuffer || a.droppedFromCreateQueue; });
    }

    std::unique_lock lock(simConnectMutex, std::try_to_lock);
    if (lock.owns_lock()) {
        gf_swapPositionBatchesLocked();
    } else if (frameRate.load() <= 50.0f) {
        // A slow simulator: this tick's positions are dropped rather than waited for; the
        // next batch carries newer ones.
        gf_positionBatch().clear();
    } else {
        lock.lock();
        gf_swapPositionBatchesLocked();
    }
}

void lf_feedSimQueues(std::int32_t tick) {
    if (tick % 10 != 0) return;
    if (!removalQueue.empty()) {
        gf_queueSimRemoval(removalQueue.front());
        removalQueue.pop_front();
    }
    if (tick % 50 != 0) return;
    if (!liveCreateQueue.empty()) {
        gf_queueCreate(liveCreateQueue.front());
        liveCreateQueue.pop_front();
        return;
    }
    if (!staticCreateQueue.empty()) {
        gf_queueCreate(staticCreateQueue.front());
        staticCreateQueue.pop_front();
    }
    if (!parkingPositions.empty()) lf_placeOneStatic();
}

// The last spawned aircraft becomes a creation request.
void lf_takeSpawn() {
    if (spawnQueue.empty()) return;
    const std::uint32_t hexId = spawnQueue.back();
    spawnQueue.pop_back();
    const LiveAircraft* a = gf_findLiveByHexId(hexId);
    if (a == nullptr) return;
    if (a->ident.callsign.empty()) {
        gf_logError(fmt::format("{} {} objectid = 0?", "lf_handleAddingStack", a->logTag()));
        return;
    }
    CreateRequest r;
    r.initPosition.Latitude = a->aiPos.latitude;
    r.initPosition.Longitude = a->aiPos.longitude;
    r.initPosition.Altitude = a->aiPos.altitude;
    r.initPosition.Pitch = a->aiPos.pitch * radToDeg;
    r.initPosition.Bank = a->aiPos.bank * radToDeg;
    r.initPosition.Heading = a->aiPos.heading * radToDeg;
    r.initPosition.OnGround = (!a->samples.empty() && !a->samples.front().airborne) ? 1 : 0;
    r.initPosition.Airspeed = 0;
    r.callsign = a->ident.callsign;
    r.liveryTitle = a->liveryTitle;
    r.id = a->hexId;
    liveCreateQueue.push_back(std::move(r));
}

// Whether some aircraft is in its flare, taken afresh every tick: a go-around in the flare or
// the removal of a flaring aircraft ends it, and a second aircraft still flaring keeps it.
void lf_deriveFlareInProgress() {
    flareInProgress = std::any_of(liveAircraft.begin(), liveAircraft.end(), [](const LiveAircraft& a) {
        return a.state == LiveState::active && a.flareStage != 0 && !a.rollout;
    });
}

}  // namespace

void lf_handleAddingStack() {
    lf_markEngineRunning();
    const std::int32_t tick = tickCount.load();
    gf_handleSimEvents();
    lf_updateAllLiveAc();
    lf_eraseFlaggedStatics();
    lf_feedSimQueues(tick);
    lf_takeSnapshotRecords();
    lf_takeSpawn();
    lf_deriveFlareInProgress();
    const std::int32_t rangePeriod = flareInProgress.load() ? 20 : 100;
    if (tick % rangePeriod == 0) gf_requestObjectsInRange(static_cast<std::uint32_t>(rangeMetres.load()));
    if (tick % 100 == 0) lf_refreshUserPosition();
    tickCount.store(tick + 1);
}

}  // namespace qdx
