/*
 * Joins the traffic reader to the engine: the parsers get a port for their questions and reports,
 * live batches get a sink that leads to the engine's intake, and a reset puts the reader's copied
 * values back.
 */
#include "engine/reader_link.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/intake.h"
#include "simlink/user_aircraft.h"
#include "realtraffic/engine_link.h"
#include "realtraffic/rt_readers.h"
#include "realtraffic/traffic_handover.h"
#include "simlink/sim_events.h"

namespace qdx {
namespace {

// What the traffic record parsers ask of the engine, on the traffic reader's thread.
class EnginePort final : public TrafficEnginePort {
public:
    std::string userStandName() override { return gf_userStandName(); }
    // Runs on the reader's thread, so the aircraft is not touched here: its hex id travels in arg,
    // and gf_handleSimEvents acts on it in a later drain.
    void queueBlockedAircraft(std::uint32_t hexId) override {
        SimEvent e;
        e.objectId = 0;
        e.arg = hexId;
        e.ticks = 0;
        e.kind = SimEventKind::blockedCallsign;
        gf_queueSimEvent(e);
    }
};

EnginePort lf_enginePort;

}  // namespace

void gf_takeTrafficSnapshot(LiveBatch&& batch) {
    gf_takeTrafficSnapshot(batch.records, batch.delaySeconds, batch.toffset);
}

void gf_installTrafficIntake() {
    gf_setTrafficEnginePort(&lf_enginePort);
    gf_setTrafficSink([](LiveBatch&& batch) { gf_takeTrafficSnapshot(std::move(batch)); });
}

void lf_resetReaderCopies() {
    gf_trafficReaderObject().setReferenceElevation(std::nullopt);
    engineQnh = 1013;
}

}  // namespace qdx
