// Batches of traffic through the intake, the buffer and the link into the stand-in simulator:
// what reaches the simulator (creations, activations, positions, removals) is read from its
// trace and its world. A respawn round trip after a change of identity, and one mixed stream of
// taxiing, parked, airborne, ghost and blocked traffic from spawn to removal.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/geodesy.h"
#include "core/parameters.h"
#include "engine/engine_state.h"
#include "stand_in_fixture.h"

namespace qdx::test {
namespace {

using nlohmann::json;

constexpr double lf_feetPerNm = 6076.11549;
constexpr int lf_batchTicks = 500;       // one batch every 5 s of RealTraffic time
constexpr double lf_batchSeconds = 5.0;

// Every title the tests fly is installed in the stand-in.
json lf_scenario() {
    json s = gf_standInScenario("B738");
    json extra = s["models"][0];
    extra["title"] = "A320";
    extra["atcModel"] = "A320";
    s["models"].push_back(extra);
    return s;
}

// One reported aircraft: where it is in batch `b` (from its start along its track at its speed),
// and what the batch reports about it. `identity` may change the record per batch.
struct Flight {
    RecordSpec spec;
    int firstBatch = 0;
    int lastBatch = 0;
    double verticalRate = 0.0;
    std::function<bool(int)> reportedIn = [](int) { return true; };
    std::function<void(int, LiveTrafficRecord&)> identity = [](int, LiveTrafficRecord&) {};
    // Batch from which it moves (before it stands at its start).
    int movesFrom = 0;
};

LiveTrafficRecord lf_recordOf(const Flight& f, int batch, double baseTime) {
    RecordSpec s = f.spec;
    const int moving = std::max(0, batch - std::max(f.firstBatch, f.movesFrom));
    const bool stands = batch < f.movesFrom;
    const double metres = stands ? 0.0 : s.groundSpeed * 1852.0 / 3600.0 * lf_batchSeconds * moving;
    const LatLon p = gf_destinationPoint(LatLon{s.lat, s.lon}, s.track * degToRad, metres / 0.3048);
    s.lat = p.lat;
    s.lon = p.lon;
    if (stands) s.groundSpeed = 0.0;
    s.timestamp = baseTime + lf_batchSeconds * batch;
    LiveTrafficRecord r = gf_record(s);
    r.sample.verticalRate = f.verticalRate;
    f.identity(batch, r);
    return r;
}

class StreamScenarioTest : public StandInTest {
protected:
    StreamScenarioTest() : StandInTest(lf_scenario()) {
        auto& s = gf_settings();
        savedGuidChanges_ = s.GUID_CHANGES.value();
        savedHolding_ = s.MAX_HOLDING_MINUTES.value();
        savedAirborneOnly_ = s.AIRBORNE_ONLY.value();
        s.GUID_CHANGES.setValue(true);
        s.MAX_HOLDING_MINUTES.setValue(1);
        s.AIRBORNE_ONLY.setValue(false);
        gf_setSnapshotBuffering(true);
        tickToMultipleOf(lf_batchTicks);
        firstBatchTick_ = tickCount.load();
    }
    ~StreamScenarioTest() override {
        auto& s = gf_settings();
        s.GUID_CHANGES.setValue(savedGuidChanges_);
        s.MAX_HOLDING_MINUTES.setValue(savedHolding_);
        s.AIRBORNE_ONLY.setValue(savedAirborneOnly_);
    }

    int batchNow() const { return (tickCount.load() - firstBatchTick_) / lf_batchTicks; }

    // At a batch tick, the records of every flight reported in this batch.
    void feed() {
        if ((tickCount.load() - firstBatchTick_) % lf_batchTicks != 0) return;
        const int b = batchNow();
        std::vector<LiveTrafficRecord> batch;
        for (const Flight& f : flights_) {
            if (b >= f.firstBatch && b <= f.lastBatch && f.reportedIn(b)) batch.push_back(lf_recordOf(f, b, baseTime_));
        }
        if (!batch.empty()) gf_feed(std::move(batch));
    }

    // One tick with its frame; `each` runs after it.
    void step() {
        feed();
        tickAndFrame();
        for (auto& w : watchers_) w();
    }
    void runUntil(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit && !done(); ++i) step();
        ASSERT_TRUE(done());
    }

    std::vector<json> createsOf(const std::string& tail) {
        std::vector<json> out;
        for (const auto& c : calls("AICreateNonATCAircraft"))
            if (c["args"]["tail"] == tail) out.push_back(c);
        return out;
    }
    std::vector<std::uint32_t> removedObjects() {
        std::vector<std::uint32_t> out;
        for (const auto& c : calls("AIRemoveObject")) out.push_back(c["args"]["object"].get<std::uint32_t>());
        return out;
    }
    // The world's events of that name (objectAdded, objectRemoved) for the object.
    int worldEvents(const std::string& event, std::uint32_t object) {
        sim_->pump();
        int n = 0;
        for (const auto& e : sim_->traceEntries()) {
            if (e.value("dir", "") == "world" && e.value("event", "") == event && e.value("object", 0u) == object) ++n;
        }
        return n;
    }
    json worldObject(std::uint32_t object) {
        const json w = sim_->world();
        for (const auto& o : w["objects"])
            if (o["id"] == object) return o;
        return json();
    }
    std::vector<json> aiObjects() {
        std::vector<json> out;
        const json w = sim_->world();
        for (const auto& o : w["objects"])
            if (!o["user"].get<bool>()) out.push_back(o);
        return out;
    }
    std::vector<std::int32_t> eventsTo(std::uint32_t object, SimClientEvent event) {
        std::vector<std::int32_t> out;
        const auto id = static_cast<std::int32_t>(gf_id(event));
        for (const auto& c : calls("TransmitClientEvent"))
            if (c["args"]["object"] == object && c["args"]["event"] == id) out.push_back(c["args"]["data"].get<std::int32_t>());
        return out;
    }
    // The last position the engine sent for the object: latitude, longitude.
    std::optional<LatLon> lastSentPosition(std::uint32_t object) {
        std::optional<LatLon> p;
        for (const auto& c : calls("SetDataOnSimObject")) {
            if (c["args"]["object"] == object && c["args"]["define"] == gf_id(SimDefine::AiPosition) &&
                c["args"]["values"].size() >= 2)
                p = LatLon{c["args"]["values"][0].get<double>(), c["args"]["values"][1].get<double>()};
        }
        return p;
    }

    const LiveAircraft* live(std::uint32_t hex) { return gf_findLiveByHexId(hex); }

    std::vector<Flight> flights_;
    std::vector<std::function<void()>> watchers_;
    double baseTime_ = 1800000000.0;
    std::int32_t firstBatchTick_ = 0;
    bool savedGuidChanges_ = false;
    std::int32_t savedHolding_ = 20;
    bool savedAirborneOnly_ = false;
};

// An airborne A320 of Lufthansa, 200 kt east at 4000 ft, 4 nm north of the user aircraft.
Flight lf_airborne(std::uint32_t hex, const std::string& callsign) {
    Flight f;
    f.spec.hexId = hex;
    f.spec.callsign = callsign;
    f.spec.type = "A320";
    f.spec.registration = "D-AIBL";
    const LatLon p = gf_destinationPoint(LatLon{52.3086, 4.7639}, 0.0, 4.0 * lf_feetPerNm);
    f.spec.lat = p.lat;
    f.spec.lon = p.lon;
    f.spec.altitude = 4000.0;
    f.spec.groundSpeed = 200.0;
    f.spec.track = 90.0;
    return f;
}

// A B738 of KLM on the ground at 15 kt, from a point the distance and bearing from the user.
Flight lf_taxiing(std::uint32_t hex, const std::string& callsign, double bearingDeg, double metres, double trackDeg) {
    Flight f;
    f.spec.hexId = hex;
    f.spec.callsign = callsign;
    f.spec.type = "B738";
    f.spec.registration = "PH-BXA";
    const LatLon p = gf_destinationPoint(LatLon{52.3086, 4.7639}, bearingDeg * degToRad, metres / 0.3048);
    f.spec.lat = p.lat;
    f.spec.lon = p.lon;
    f.spec.altitude = 0.0;
    f.spec.groundSpeed = 15.0;
    f.spec.track = trackDeg;
    return f;
}

// ---------------------------------------------------------------------------------------------
// The respawn round trip: a change of identity of an active aircraft removes its object; the
// simulator's confirmation puts it back into the buffer, and it is created again where it was,
// under its new callsign, and activated.

struct RespawnCase {
    const char* name;
    std::string newCallsign;      // of the records from the change on
    std::string newRegistration;  // of the records from the change on
    std::string firstTitle;
    std::string secondTitle;      // the livery searched again when the re-match reset it
};

class RespawnRoundTripTest : public StreamScenarioTest, public ::testing::WithParamInterface<RespawnCase> {};

TEST_P(RespawnRoundTripTest, RemovedConfirmedCreatedAgainWhereItWasAndActivated) {
    const RespawnCase& c = GetParam();
    constexpr int changeBatch = 12;
    Flight f = lf_airborne(0x3C0001, "KLM77");
    f.lastBatch = 40;
    f.identity = [&c](int b, LiveTrafficRecord& r) {
        if (b < changeBatch) return;
        r.ident.callsign = c.newCallsign;
        r.ident.registration = c.newRegistration;
    };
    flights_.push_back(f);
    const std::uint32_t hex = f.spec.hexId;

    runUntil([&] { return live(hex) != nullptr && live(hex)->state == LiveState::active; }, 6000);
    const std::uint32_t firstObject = live(hex)->objectId;
    ASSERT_NE(firstObject, 0u);
    const auto firstCreates = createsOf("KLM77");
    ASSERT_EQ(firstCreates.size(), 1u);
    EXPECT_EQ(firstCreates[0]["args"]["title"], c.firstTitle);

    // The change of identity: the aircraft's place and heading when it went into respawn.
    std::optional<AiPos> at;
    watchers_.push_back([&] {
        const LiveAircraft* a = live(hex);
        if (!at && a != nullptr && a->state == LiveState::liveryrespawn) at = a->aiPos;
    });
    runUntil([&] { return at.has_value(); }, (changeBatch + 1) * lf_batchTicks);
    EXPECT_EQ(logLinesWith(" respawns"), 1);

    // Removed by the engine, confirmed by the simulator, back in the buffer without an object.
    runUntil([&] { return worldEvents("objectRemoved", firstObject) == 1; }, 200);
    EXPECT_EQ(removedObjects(), (std::vector<std::uint32_t>{firstObject}));
    EXPECT_TRUE(worldObject(firstObject).is_null());

    // Created again at its last position and heading under the new callsign, and activated.
    runUntil([&] { return createsOf(c.newCallsign).size() == (c.newCallsign == "KLM77" ? 2u : 1u); }, 400);
    const json again = createsOf(c.newCallsign).back()["args"];
    EXPECT_EQ(again["title"], c.secondTitle);
    EXPECT_NEAR(again["lat"].get<double>(), at->latitude, 1e-9);
    EXPECT_NEAR(again["lon"].get<double>(), at->longitude, 1e-9);
    EXPECT_NEAR(again["altFt"].get<double>(), at->altitude, 1e-6);
    EXPECT_NEAR(again["headingDeg"].get<double>(), at->heading * radToDeg, 1e-9);
    EXPECT_EQ(again["onGround"], 0);
    runUntil([&] { return live(hex)->state == LiveState::active; }, 600);
    const std::uint32_t secondObject = live(hex)->objectId;
    EXPECT_NE(secondObject, firstObject);
    EXPECT_EQ(worldObject(secondObject)["atcId"], c.newCallsign);
    EXPECT_EQ(worldObject(secondObject)["title"], c.secondTitle);
    EXPECT_EQ(live(hex)->ident.callsign, c.newCallsign);
    EXPECT_EQ(std::string(live(hex)->liveryTitle), c.secondTitle);
    EXPECT_EQ(eventsTo(secondObject, SimClientEvent::ENGINE_AUTO_START).size(), 1u);
    EXPECT_EQ(eventsTo(secondObject, SimClientEvent::LANDING_LIGHTS_SET), std::vector<std::int32_t>{1});

    // It flies on with the later records: east of where it was re-created.
    for (int i = 0; i < 1000; ++i) step();
    ASSERT_FALSE(worldObject(secondObject).is_null());
    EXPECT_GT(worldObject(secondObject)["lon"].get<double>(), again["lon"].get<double>() + 0.005);
    EXPECT_EQ(calls("AICreateNonATCAircraft").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RespawnRoundTripTest,
    ::testing::Values(
        // Another flight number: the same livery.
        RespawnCase{"callsign", "KLM78", "D-AIBL", "A320", "A320"},
        // Another airframe of the callsign's airline: the livery of its type is searched again.
        RespawnCase{"registration", "KLM77", "PH-BXA", "A320", "B738"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// One mixed stream: a taxiing aircraft with a ghost that came first, an aircraft parked without a
// stand that waits until it moves, an airborne one that respawns on a callsign change, and a
// blocked callsign. Each spawns at its time and attitude, is created and activated, follows its
// records, and leaves the simulator on its own path.

TEST_F(StreamScenarioTest, AMixedStreamFromSpawnToRemoval) {
    gf_settings().BLOCK_CALLSIGN.setValue("BAW9");

    // The ghost of KLM11, reported from the start; the real one only from batch 8.
    Flight ghost = lf_taxiing(0x4A0001, "KLM11_", 0.0, 900.0, 0.0);
    ghost.spec.registration = "";
    ghost.lastBatch = 20;
    Flight taxi = lf_taxiing(0x4A0002, "KLM11", 20.0, 1500.0, 0.0);
    taxi.firstBatch = 8;
    taxi.lastBatch = 20;
    // Parked without a stand: reported standing every 20 s (closer reports add nothing), then it
    // moves off west.
    Flight parked = lf_taxiing(0x4A0003, "KLM22", 180.0, 800.0, 270.0);
    parked.movesFrom = 16;
    parked.lastBatch = 30;
    parked.reportedIn = [](int b) { return b >= 16 || b % 4 == 0; };
    // Descending at 1000 ft/min; from batch 14 under another flight number.
    Flight air = lf_airborne(0x3C0001, "DLH55");
    air.verticalRate = -1000.0;
    air.lastBatch = 30;
    air.identity = [](int b, LiveTrafficRecord& r) {
        if (b >= 14) r.ident.callsign = "DLH56";
    };
    Flight blocked = lf_airborne(0x400009, "BAW9");
    blocked.spec.type = "B738";
    blocked.spec.registration = "";
    blocked.spec.lon += 0.1;
    blocked.lastBatch = 12;
    flights_ = {ghost, taxi, parked, air, blocked};

    // What the test follows tick by tick: when each aircraft was spawned, and the ghost's object.
    std::map<std::uint32_t, std::int32_t> spawnedAt;
    std::map<std::uint32_t, LiveState> lastState;
    bool blockedSeen = false;
    std::int32_t blockedGoneAt = -1;
    watchers_.push_back([&] {
        for (const LiveAircraft& a : liveAircraft) {
            auto& before = lastState.try_emplace(a.hexId, LiveState::buffer).first->second;
            if (before == LiveState::buffer && a.state == LiveState::adding2sim && !spawnedAt.contains(a.hexId))
                spawnedAt[a.hexId] = tickCount.load() - 1;
            before = a.state;
        }
        if (live(blocked.spec.hexId) != nullptr) blockedSeen = true;
        if (blockedSeen && blockedGoneAt < 0 && live(blocked.spec.hexId) == nullptr) blockedGoneAt = tickCount.load();
    });

    // The ghost spawns alone, a moving ground aircraft 300 ticks before its first sample is due,
    // and is created with its ground attitude, heading for its second sample.
    runUntil([&] { return live(ghost.spec.hexId) != nullptr && live(ghost.spec.hexId)->state == LiveState::active; },
             6 * lf_batchTicks + 600);
    const std::int32_t firstDue = firstBatchTick_ + 3000;
    EXPECT_EQ(spawnedAt[ghost.spec.hexId], firstDue - 300);
    const auto ghostCreates = createsOf("KLM11_");
    ASSERT_EQ(ghostCreates.size(), 1u);
    EXPECT_EQ(ghostCreates[0]["args"]["onGround"], 1);
    EXPECT_NEAR(ghostCreates[0]["args"]["pitchDeg"].get<double>(), 0.6, 1e-9);
    EXPECT_NEAR(ghostCreates[0]["args"]["headingDeg"].get<double>(), 0.0, 0.01);
    const std::uint32_t ghostObject = live(ghost.spec.hexId)->objectId;

    // The airborne one spawns 100 ticks before its first sample with the pitch of its descent
    // (-3 degrees level, raised by 2.2 degrees per 600 ft/min of half its rate).
    runUntil([&] { return live(air.spec.hexId) != nullptr && live(air.spec.hexId)->state == LiveState::active; }, 600);
    EXPECT_EQ(spawnedAt[air.spec.hexId], firstDue - 100);
    const auto airCreates = createsOf("DLH55");
    ASSERT_EQ(airCreates.size(), 1u);
    EXPECT_EQ(airCreates[0]["args"]["title"], "A320");
    EXPECT_EQ(airCreates[0]["args"]["onGround"], 0);
    EXPECT_NEAR(airCreates[0]["args"]["pitchDeg"].get<double>(), -3.0 - (-500.0 / 600.0) * 2.2, 1e-9);
    EXPECT_NEAR(airCreates[0]["args"]["headingDeg"].get<double>(), 90.0, 0.2);
    const std::uint32_t airObject = live(air.spec.hexId)->objectId;
    // Activated as an airborne aircraft below 10000 ft (the first lights it gets; its air steps
    // set the lights of its height afterwards); the taxiing ghost with its taxi lights.
    const auto airLanding = eventsTo(airObject, SimClientEvent::LANDING_LIGHTS_SET);
    const auto airTaxi = eventsTo(airObject, SimClientEvent::TAXI_LIGHTS_SET);
    ASSERT_FALSE(airLanding.empty());
    ASSERT_FALSE(airTaxi.empty());
    EXPECT_EQ(airLanding.front(), 1);
    EXPECT_EQ(airTaxi.front(), 0);
    EXPECT_EQ(eventsTo(airObject, SimClientEvent::ENGINE_AUTO_START).size(), 1u);
    EXPECT_EQ(eventsTo(ghostObject, SimClientEvent::TAXI_LIGHTS_SET), std::vector<std::int32_t>{1});
    EXPECT_EQ(eventsTo(ghostObject, SimClientEvent::LANDING_LIGHTS_SET), std::vector<std::int32_t>{0});
    EXPECT_EQ(eventsTo(ghostObject, SimClientEvent::FLAPS_SET).size(), 1u);
    EXPECT_TRUE(worldObject(ghostObject)["enginesRunning"].get<bool>());

    // The blocked callsign leaves the buffer when its first sample comes within its lead time.
    runUntil([&] { return blockedGoneAt >= 0; }, 600);
    EXPECT_EQ(blockedGoneAt, firstDue - 100 + 1);
    EXPECT_TRUE(createsOf("BAW9").empty());

    // The real KLM11 spawns: its ghost is removed and listed, and later ghost reports are never
    // spawned again.
    runUntil([&] { return live(taxi.spec.hexId) != nullptr && live(taxi.spec.hexId)->state == LiveState::active; },
             9 * lf_batchTicks);
    EXPECT_EQ(spawnedAt[taxi.spec.hexId], firstBatchTick_ + 8 * lf_batchTicks + 3000 - 300);
    EXPECT_EQ(std::count(ghostList.begin(), ghostList.end(), "KLM11_"), 1);
    EXPECT_EQ(logLinesWith("KLM11_   is a ghost and will be removed, continue with KLM11"), 1);
    runUntil([&] { return worldEvents("objectRemoved", ghostObject) == 1; }, 100);
    const std::uint32_t taxiObject = live(taxi.spec.hexId)->objectId;

    // The airborne one respawned on its new callsign: its first object removed, a second created
    // under DLH56 and activated.
    runUntil([&] { return live(air.spec.hexId)->ident.callsign == "DLH56" && live(air.spec.hexId)->state == LiveState::active &&
                          live(air.spec.hexId)->objectId != airObject; },
             4 * lf_batchTicks);
    const std::uint32_t airAgain = live(air.spec.hexId)->objectId;
    EXPECT_EQ(worldEvents("objectRemoved", airObject), 1);
    EXPECT_EQ(createsOf("DLH56").size(), 1u);
    EXPECT_EQ(worldObject(airAgain)["atcId"], "DLH56");

    // The parked aircraft without a stand waits while it stands; once it moves it is created,
    // taxiing west.
    runUntil([&] { return live(parked.spec.hexId) != nullptr && live(parked.spec.hexId)->state == LiveState::active; },
             12 * lf_batchTicks);
    const auto parkedCreates = createsOf("KLM22");
    ASSERT_EQ(parkedCreates.size(), 1u);
    EXPECT_GE(spawnedAt[parked.spec.hexId], firstBatchTick_ + 16 * lf_batchTicks);
    EXPECT_EQ(parkedCreates[0]["args"]["onGround"], 1);
    EXPECT_NEAR(parkedCreates[0]["args"]["headingDeg"].get<double>(), 270.0, 0.01);
    const std::uint32_t parkedObject = live(parked.spec.hexId)->objectId;
    EXPECT_EQ(eventsTo(parkedObject, SimClientEvent::TAXI_LIGHTS_SET), std::vector<std::int32_t>{1});

    // The samples are merged into the streams: each moves on with its records.
    const json taxiNow = worldObject(taxiObject);
    for (int i = 0; i < 2 * lf_batchTicks; ++i) step();
    EXPECT_GT(worldObject(taxiObject)["lat"].get<double>(), taxiNow["lat"].get<double>() + 0.0003);
    EXPECT_LT(worldObject(parkedObject)["lon"].get<double>(), parkedCreates[0]["args"]["lon"].get<double>() - 0.0005);

    // The user blocks KLM11, which waits where its data ended: it leaves at once.
    runUntil([&] { return batchNow() > 22 && live(taxi.spec.hexId)->holding; }, 4 * lf_batchTicks);
    queueEvent(SimEventKind::blockedCallsign, 0, taxi.spec.hexId);
    runUntil([&] { return worldEvents("objectRemoved", taxiObject) == 1; }, 100);
    EXPECT_EQ(logLinesWith("KLM11    PH-BXA   AMS->LHR KLM B738 removed from simulator immediately while blocked"), 1);

    // The data ends: the others follow their last records, hold or extrapolate, and leave.
    runUntil([&] { return batchNow() > 30; }, 30 * lf_batchTicks);
    const auto parkedLast = lf_recordOf(parked, 30, baseTime_).sample;
    // Holding for more than MAX_HOLDING_MINUTES (one) ends at the second minute.
    runUntil([&] { return liveAircraft.empty(); }, 30000);
    EXPECT_TRUE(aiObjects().empty());
    const auto sent = lastSentPosition(parkedObject);
    ASSERT_TRUE(sent.has_value());
    EXPECT_LT(gf_distanceNm(*sent, LatLon{parkedLast.lat, parkedLast.lon}) * 1852.0, 50.0);

    // Every object that was created was removed once, and only the ghost was ever spawned as KLM11_.
    std::vector<std::uint32_t> removed = removedObjects();
    std::sort(removed.begin(), removed.end());
    std::vector<std::uint32_t> expected{ghostObject, airObject, airAgain, taxiObject, parkedObject};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    EXPECT_EQ(createsOf("KLM11_").size(), 1u);
    EXPECT_EQ(calls("AICreateNonATCAircraft").size(), 5u);
}

}  // namespace
}  // namespace qdx::test
