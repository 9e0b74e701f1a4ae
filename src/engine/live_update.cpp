#include <cmath>

#include <fmt/format.h>
#include <gsl/narrow>

#include "core/log.h"
#include "engine/aircraft.h"
#include "engine/engine_state.h"
#include "simlink/sim_commands.h"

namespace qdx {
namespace {

constexpr std::size_t lf_maxStream = 200;

}  // namespace

bool LiveAircraft::updateLiveAc() {
    try {
        if (state == LiveState::active) {
            if (samples.empty()) {
                gf_logError(fmt::format("{} stream empty ? {}, hexid:{}, objectid:{}, alt:{:.0f} ft, lalo:{:.6f},{:.6f}, "
                                        "TAS:{:.0f}",
                                        "updateLiveAc", logTag(), hexId, objectId, aiPos.altitude, aiPos.latitude,
                                        aiPos.longitude, aiPos.airspeed));
                removeAircraftFromSim();
            } else {
                if (samples.front().ticks <= tickCount.load()) {
                    nextPosMain();
                    if (!samples.empty()) {
                        aiPos.verticalSpeed = verticalRateFpm / 60.0;
                        aiPos.airspeed = samples.front().stationary ? 0.0 : airspeedTarget;
                    }
                }
                if (state == LiveState::active) {
                    if (!samples.empty() && !samples.front().stationary) moveOneTick();
                    if (objectId == 0) {
                        gf_logError(fmt::format("{} objectid=0? hexid: {},cs:{}, reg:{}, aimo:{} sz:{}", "updateLiveAc",
                                                hexId, ident.callsign, ident.registration, airlineTypeText(),
                                                samples.size()));
                        removeAircraftFromSim();
                    } else {
                        gf_positionBatch().push_back(AiPositionCmd{aiPos.latitude, aiPos.longitude, aiPos.pitch,
                                                                   aiPos.bank, aiPos.heading, aiPos.altitude,
                                                                   aiPos.verticalSpeed, aiPos.airspeed, objectId});
                    }
                }
            }
        } else if (state == LiveState::buffer) {
            handleBufferedAc();
        }
    } catch (const gsl::narrowing_error&) {
        // A leg that cannot be planned (nextPosMain has logged it) would leave the aircraft frozen
        // in place and the error repeated every tick: it leaves the simulator instead.
        removeAircraftFromSim();
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: {} {}, sz:{}, fs:{}, st:{}", "updateLiveAc", e.what(), logTag(), samples.size(),
                                phaseName(phase), simStateName(state)));
        return eraseFromBuffer;
    }
    return eraseFromBuffer || droppedFromCreateQueue;
}

void LiveAircraft::decodeExisting(PosSample s) {
    try {
        if (samples.size() > lf_maxStream) {
            removeAircraftFromSim();
            return;
        }
        // A new aircraft's stream only grows from its first sample.
        if (phase == FlightPhase::birth && samples.empty()) return;
        if (!samples.empty()) {
            const PosSample& last = samples.back();
            s.stationary = std::fabs(s.lat - last.lat) <= 1e-8 && std::fabs(s.lon - last.lon) <= 1e-8;
            // The due ticks of a stream strictly increase.
            if (s.ticks <= last.ticks) s.ticks = last.ticks + 1;
        }
        // SEAM: the per-phase decisions, the plausibility rules, the stationary runs and the
        // take-off from the ground; until then every sample is appended.
        samples.push_back(s);
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{} exception {}", "decodeExisting", e.what()));
        throw;
    }
}

}  // namespace qdx
