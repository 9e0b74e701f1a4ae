/*
 * Gives the stand file reading its callbacks into the window's controls, the park requests, the
 * range values and the traffic reader. The lambdas fetch their target at each call, so installing
 * them touches no control and no reader.
 */
#include "app/stand_file_hooks.h"

#include "airports/stand_hooks.h"
#include "app/option_controls.h"
#include "app/requests.h"
#include "app/session.h"
#include "realtraffic/rt_readers.h"

namespace qdx {

void gf_installStandFileHooks() {
    // The initialisers must follow the order in which the struct declares its members.
    gf_setStandFileHooks({
        .applyPtOnly = gf_applyPtOnly,
        .autoRange = gf_autoRange,
        .disablePark = gf_disablePark,
        .enablePark = gf_enablePark,
        .setControlText = [](const IntControlParameter& p) { gf_setControlText(p); },
        .enableFlushStatic = [] { gf_enableControl(gf_buttons().FlushStatic.controlId, true); },
        .manualRange = [] { return manualRange.load(); },
        .setManualRange = [](std::int32_t nm) { manualRange.store(nm); },
        .setParkAirportOpen = [](bool open) { parkAirportOpen.store(open); },
        .setReferenceElevation =
            [](std::optional<double> feet) { gf_trafficReaderObject().setReferenceElevation(feet); },
    });
}

}  // namespace qdx
