#include "engine/sim_event_handling.h"

#include <algorithm>
#include <array>
#include <mutex>

#include <fmt/format.h>

#include "core/log.h"
#include "core/parameters.h"
#include "core/random.h"
#include "engine/engine_queues.h"
#include "engine/engine_state.h"
#include "engine/stand_choice.h"
#include "engine/ghosts.h"
#include "engine/intake.h"
#include "engine/next_position.h"
#include "simlink/sim_events.h"
#include "simlink/sim_ids.h"
#include "simlink/sim_link.h"

namespace qdx {
namespace {

constexpr std::array<std::int32_t, 5> lf_flapsValues{0, 3072, 10240, 16383, 0};
constexpr std::array<std::int32_t, 5> lf_throttleValues{0, 4914, 8191, 11468, 16383};

// A static aircraft was flagged for erasure since the last pass.
bool lf_staticEraseRequested = false;

void lf_queueEvent(std::uint32_t objectId, SimClientEvent event, std::int32_t data) {
    gf_queueClientEvent(ClientEventCmd{objectId, static_cast<std::int32_t>(gf_id(event)), data});
}

// Request 102: the model's centre-of-gravity height and pitch on the ground, once.
void lf_requestStaticCg(std::uint32_t objectId) {
    std::lock_guard lock(simConnectMutex);
    HANDLE h = gf_simHandleLocked();
    if (h == nullptr) return;
    const HRESULT hr = SimConnect_RequestDataOnSimObject(h, gf_id(SimRequest::StaticCg), gf_id(SimDefine::StaticCg),
                                                         objectId, SIMCONNECT_PERIOD_ONCE);
    if (hr < 0) {
        gf_logError("SimConnect request StaticCG fails");
        gf_simRequestError();
    }
}

// Sent at once, not queued: the toggles of a just-created object must come in their ticks.
void lf_allLightsToggle(std::uint32_t objectId) {
    std::lock_guard lock(simConnectMutex);
    HANDLE h = gf_simHandleLocked();
    if (h == nullptr) return;
    const HRESULT hr = SimConnect_TransmitClientEvent(h, objectId, gf_id(SimClientEvent::ALL_LIGHTS_TOGGLE), 0,
                                                      simNotificationGroup, 0);
    if (hr < 0) {
        gf_logError("SimConnect gf_allLightsToggle fails");
        gf_simRequestError();
    }
}

// The aircraft a just-created entry stands for: the same identifier and the same object, so
// that an entry never acts on a later aircraft that reuses the identifier.
LiveAircraft* lf_createdLive(const SimEvent& entry) {
    const auto it = std::find_if(liveAircraft.begin(), liveAircraft.end(), [&](const LiveAircraft& a) {
        return a.hexId == entry.arg && a.objectId == entry.objectId;
    });
    return it == liveAircraft.end() ? nullptr : &*it;
}

// A static aircraft takes its object id only when it becomes active.
SimAircraft* lf_createdStatic(const SimEvent& entry) {
    const auto it = std::find_if(staticAircraft.begin(), staticAircraft.end(), [&](const SimAircraft& a) {
        return a.hexId == entry.arg && (a.objectId == 0 || a.objectId == entry.objectId);
    });
    return it == staticAircraft.end() ? nullptr : &*it;
}

// The removal that was asked while the aircraft was being created.
void lf_removeIfAsked(SimAircraft& a) {
    if (!a.removeWhenCreated) return;
    a.removeWhenCreated = false;
    a.removeAircraftFromSim();
}

void lf_onLiveCreated(const SimEvent& e) {
    LiveAircraft* a = gf_findLiveByHexId(e.arg);
    // Only an aircraft whose creation is under way can be the new object.
    if (a == nullptr || e.objectId <= 2 || a->state != LiveState::adding2sim || a->objectId != 0) return;
    a->objectId = e.objectId;
    a->agl = e.value2;
    if (!a->samples.empty() && !a->samples.front().airborne) a->createdOnGround();
    a->assignFlightPlan();
    lf_requestStaticCg(e.objectId);
    justCreated.push_back(e);
}

void lf_onGroundReport(const SimEvent& e) {
    if (e.objectId == 0) return;
    LiveAircraft* a = gf_findLiveByObjectId(e.objectId);
    if (a == nullptr) return;
    if (e.arg == 1 && !a->onGround && a->phaseCountdown <= 1 && a->state != LiveState::removingfromsim &&
        a->phase != FlightPhase::take_off) {
        if (a->flareStage != 0 || a->onApproach) a->touchdown();
        a->onGround = true;
        a->altStep = 0.0;
        a->phaseCountdown = 1;
    }
    a->agl = e.value2;
    // The object rests on the ground surface that the simulator reports.
    if (a->onGround || a->phaseCountdown >= 2) a->aiPos.altitude = e.value1 + a->cgHeight;
}

void lf_onStaticCgReport(const SimEvent& e) {
    if (e.objectId == 0) return;
    LiveAircraft* a = gf_findLiveByObjectId(e.objectId);
    if (a == nullptr) return;
    if (e.value1 >= 1.0 && e.value1 <= 35.0) a->cgHeight = e.value1;
    a->groundPitch = (e.value2 <= -0.017453292519943295 || e.value2 > 0.04363323129985824) ? 0.012217304763960306
                                                                                          : e.value2;
}

// The stand the aircraft had marked is free again.
void lf_freeStandOf(const SimAircraft& a) {
    Stand* s = gf_findStand(a.standNumber);
    if (s == nullptr) return;
    if (a.isLive()) {
        s->liveTaken = false;
    } else {
        s->staticTaken = false;
    }
}

void lf_onCreateFailed(const SimEvent& e) {
    // Only a creation under way can fail; a second report of the same failure finds nothing.
    if (LiveAircraft* a = gf_findLiveByHexId(e.arg); a != nullptr && a->state == LiveState::adding2sim) {
        lf_freeStandOf(*a);
        a->liveryNotCreated();
        lf_eraseLiveAcBySwap(*a);
        return;
    }
    if (SimAircraft* s = gf_findStaticById(e.arg); s != nullptr && s->state == LiveState::adding2sim) {
        lf_freeStandOf(*s);
        s->liveryNotCreated();
        if (s != &staticAircraft.back()) *s = std::move(staticAircraft.back());
        staticAircraft.pop_back();
    }
}

// A creation that did not happen for a reason of the simulator's (no room for another
// object, or never confirmed), not of the livery: a live aircraft goes back to the buffer to
// be created again later, a static one leaves; neither counts against its livery.
void lf_onCreateNotDone(const SimEvent& e, std::string_view why) {
    if (LiveAircraft* a = gf_findLiveByHexId(e.arg); a != nullptr && a->state == LiveState::adding2sim) {
        gf_log(fmt::format("'{}' {} not created: {}", a->liveryTitle, a->ident.callsign, why));
        // Taken again, if at all, when it is next created.
        lf_freeStandOf(*a);
        a->standNumber = 0;
        if (a->removeWhenCreated) {
            lf_eraseLiveAcBySwap(*a);  // its removal was asked meanwhile
            return;
        }
        a->state = LiveState::buffer;
        return;
    }
    if (SimAircraft* s = gf_findStaticById(e.arg); s != nullptr && s->state == LiveState::adding2sim) {
        gf_log(fmt::format("'{}' {} not created: {}", s->liveryTitle, s->ident.callsign, why));
        lf_freeStandOf(*s);
        if (s != &staticAircraft.back()) *s = std::move(staticAircraft.back());
        staticAircraft.pop_back();
    }
}

// Empties the drained queue however the handling ends.
struct ClearOnExit {
    std::vector<SimEvent>& events;
    ~ClearOnExit() { events.clear(); }
};

}  // namespace

void gf_handleSimEvents() {
    lf_markEngineRunning();
    std::lock_guard lock(simEventMutex);
    auto& events = gf_simEventsLocked();
    {
        ClearOnExit clear{events};
        for (const SimEvent& e : events) {
            switch (e.kind) {
                case SimEventKind::liveCreated: lf_onLiveCreated(e); break;
                case SimEventKind::staticCreated: justCreated.push_back(e); break;
                case SimEventKind::objectRemoved:
                    if (e.objectId != 0) lf_onObjectRemoved(e.objectId);
                    break;
                case SimEventKind::groundReport: lf_onGroundReport(e); break;
                case SimEventKind::staticCgReport: lf_onStaticCgReport(e); break;
                case SimEventKind::blockedCallsign: lf_onBlocked(e.arg); break;
                case SimEventKind::createFailed: lf_onCreateFailed(e); break;
                case SimEventKind::createObjectLimit: lf_onCreateNotDone(e, "simulator object limit"); break;
                case SimEventKind::createNotConfirmed: lf_onCreateNotDone(e, "not confirmed in time"); break;
                default: break;
            }
        }
    }
    if (!justCreated.empty()) lf_handleJustCreated();
}

void lf_handleJustCreated() {
    bool anyDone = false;
    for (SimEvent& j : justCreated) {
        if (j.kind == SimEventKind::liveCreated) {
            LiveAircraft* a = lf_createdLive(j);
            if (a == nullptr) {
                j.ticks = -1;  // the aircraft is gone
            } else if (j.ticks < settleTicks) {
                ++j.ticks;
                if (j.ticks == 50 || j.ticks == 100) lf_allLightsToggle(j.objectId);
            } else {
                a->activateLiveAc();
                j.ticks = -1;
                lf_removeIfAsked(*a);
            }
        } else if (j.kind == SimEventKind::staticCreated) {
            SimAircraft* s = lf_createdStatic(j);
            if (s == nullptr) {
                j.ticks = -1;
            } else if (j.ticks < settleTicks) {
                ++j.ticks;
            } else {
                s->state = LiveState::active;
                s->objectId = j.objectId;
                s->shutDownEngines();
                j.ticks = -1;
                if (gf_settings().LOG.value()) {
                    gf_log(fmt::format("{:8}: {:8} parked", gf_standNameText(s->standNumber), s->ident.callsign));
                }
                lf_removeIfAsked(*s);
            }
        } else {
            j.ticks = -1;
        }
        if (j.ticks < 0) anyDone = true;
    }
    if (anyDone) std::erase_if(justCreated, [](const SimEvent& j) { return j.ticks < 0; });
}

bool lf_removeFromCreateStack(std::deque<CreateRequest>& queue, std::uint32_t id) {
    if (id == 0) return false;
    return std::erase_if(queue, [id](const CreateRequest& r) { return r.id == id; }) > 0;
}

void SimAircraft::removeAircraftFromSim() {
    if (state == LiveState::buffer) {
        eraseFromBuffer = true;
        if (!isLive()) lf_staticEraseRequested = true;
        return;
    }
    if (removeWhenCreated) return;
    if (state == LiveState::adding2sim) {
        // By identity: two live aircraft may share a callsign, and each keeps its own creation.
        if (lf_removeFromCreateStack(isLive() ? liveCreateQueue : staticCreateQueue, hexId)) {
            droppedFromCreateQueue = true;
            if (!isLive()) lf_staticEraseRequested = true;
            // Never created, never reported removed: its stand is free again here.
            gf_freeStandOfLeaving(*this);
        } else {
            // The creation is already with the simulator link: removed once recognised.
            removeWhenCreated = true;
        }
        return;
    }
    // active, liveryrespawn or removingfromsim
    if (isLive() && standNumber != 0) {
        if (Stand* s = gf_findStand(standNumber); s != nullptr) s->liveTaken = false;
    }
    state = LiveState::removingfromsim;
    if (objectId != 0) {
        removalQueue.push_back(objectId);
    } else {
        gf_logError(fmt::format("{} removing act {}, with objectid=0 ?", "removeAircraftFromSim", logTag()));
        // No object will ever be reported removed: the record goes at once.
        eraseFromBuffer = true;
        if (!isLive()) lf_staticEraseRequested = true;
    }
}

void lf_eraseFlaggedStatics() {
    if (!lf_staticEraseRequested) return;
    lf_staticEraseRequested = false;
    std::erase_if(staticAircraft,
                  [](const SimAircraft& s) { return s.eraseFromBuffer || s.droppedFromCreateQueue; });
}

void SimAircraft::shutDownEngines() {
    if (throttleIndex != 0) {
        lf_queueEvent(objectId, SimClientEvent::THROTTLE_SET, 0);
        throttleIndex = 0;
    }
    gf_setFlaps(*this, 0);
    lf_queueEvent(objectId, SimClientEvent::ENGINE_AUTO_SHUTDOWN, 0);
    LightSet lights;
    lights.nav = gf_settings().NAV_LIGHTS_WHILE_PARKED.value() ? 1 : 0;
    lights.logo = 1;
    lights.cabin = standIsCargo ? 0 : (gf_threadRandomEngine()() % 10 <= 8 ? 1 : 0);
    gf_queueLights(objectId, lights);
}

void gf_setFlaps(SimAircraft& aircraft, std::int32_t index) {
    if (index == aircraft.flapsIndex || aircraft.category == AircraftCategory::Rotorcraft) return;
    if (index < 0 || index > 4) {
        gf_logError("gf_setFlaps: invalid flaps index");
    } else {
        lf_queueEvent(aircraft.objectId, SimClientEvent::FLAPS_SET,
                      lf_flapsValues[static_cast<std::size_t>(index)]);
    }
    aircraft.flapsIndex = index;
}

void SimAircraft::setThrottle(std::int32_t index) {
    if (index == throttleIndex) return;
    if (index >= 0 && index <= 4) {
        lf_queueEvent(objectId, SimClientEvent::THROTTLE_SET, lf_throttleValues[static_cast<std::size_t>(index)]);
    }
    throttleIndex = index;
}

}  // namespace qdx
