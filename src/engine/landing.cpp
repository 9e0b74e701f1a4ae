// The touchdown of a landing aircraft, when the simulator first reports it on the ground.
#include "engine/aircraft.h"
#include "engine/engine_state.h"
#include "simlink/sim_commands.h"
#include "simlink/sim_ids.h"

namespace qdx {

void LiveAircraft::touchdown() {
    derotating = true;
    rollout = true;
    flareInProgress = false;
    runwayHeading = aiPos.heading;
    onApproach = false;
    landedHere = true;
    if (category != AircraftCategory::Rotorcraft) {
        gf_queueClientEvent(
            ClientEventCmd{objectId, static_cast<std::int32_t>(gf_id(SimClientEvent::SPOILERS_SET)), 16383});
    }
    if (category != AircraftCategory::Light) {
        // Spoilers out and the reversers (or, for models that take it the other way, the levers
        // back), at once rather than on the next frame.
        const double thrust = fsltl ? -100.0 : 100.0;
        (void)gf_setAiControls(objectId, 100.0, thrust, thrust);
    }
    pitchStep = (groundPitch - aiPos.pitch) / touchdownTicks;
    bankStep = (0.0 - aiPos.bank) / touchdownTicks;
    airframeCheckQueue.push_back(hexId);
}

}  // namespace qdx
