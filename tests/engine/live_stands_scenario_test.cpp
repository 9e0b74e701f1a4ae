// Live aircraft and the stands of the park airport, through the intake, the buffer and the link
// into the stand-in simulator, judged by the simulator's trace and world: aircraft reported
// standing are created on their stands, static aircraft on the stand and on a close neighbour
// make way first, an arriving aircraft drives in and parks, a parked live aircraft blocks a
// neighbour and leaves for one that parks beside it, and an aircraft whose data ends near the
// airport is recorded at a stand. Meanwhile a link-like and a reader-like thread ask for the
// nearest stand while the engine republishes the list.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/parameters.h"
#include "core/random.h"
#include "core/window_state.h"
#include "engine/engine_state.h"
#include "engine/park_airport.h"
#include "engine/reader_link.h"
#include "engine/stand_choice.h"
#include "engine/stand_learning.h"
#include "realtraffic/engine_link.h"
#include "simlink/link_internal.h"
#include "simlink/user_aircraft.h"
#include "stand_choice_fixture.h"
#include "stand_in_fixture.h"

namespace qdx::test {
namespace {

using nlohmann::json;

constexpr int lf_batchTicks = 500;  // one batch every 5 s of RealTraffic time
constexpr double lf_batchSeconds = 5.0;
constexpr double lf_taxiKnots = 15.0;

// The user's 737 parked on stand G1 of the fixture airport, and every title the tests fly.
json lf_scenario() {
    json s = gf_standInScenario("B738");
    const LatLon g1 = lf_eastOf(standOrigin, 0.0);
    auto& p = s["user"]["trajectory"][0];
    p["lat"] = g1.lat;
    p["lon"] = g1.lon;
    for (const char* title : {"A320", "B744"}) {
        json extra = s["models"][0];
        extra["title"] = title;
        extra["atcModel"] = title;
        s["models"].push_back(extra);
    }
    return s;
}

// One reported aircraft: its identity, the batches it is reported in, and where it is and how
// fast it goes in each.
struct Report {
    std::uint32_t hex = 0;
    std::string callsign;
    std::string type = "B738";
    std::string registration;
    int firstBatch = 0;
    int lastBatch = 0;
    std::function<std::pair<LatLon, double>(int)> at;  // position, ground speed (kt)
    double trackDeg = 0.0;
};

// Standing 3 m north of the stand.
Report lf_standingAt(std::uint32_t hex, const std::string& callsign, const std::string& stand, int first, int last,
                     const std::string& type = "B738") {
    Report r;
    r.hex = hex;
    r.callsign = callsign;
    r.type = type;
    r.registration = "PH-" + callsign;
    r.firstBatch = first;
    r.lastBatch = last;
    const LatLon p = lf_near(stand, 3.0);
    r.at = [p](int) { return std::pair{p, 0.0}; };
    return r;
}

// Taxiing at 15 kt from `from` straight to `stop`, where it stands from then on.
Report lf_taxiing(std::uint32_t hex, const std::string& callsign, const LatLon& from, const LatLon& stop, int first,
                  int last) {
    Report r;
    r.hex = hex;
    r.callsign = callsign;
    r.registration = "PH-" + callsign;
    r.firstBatch = first;
    r.lastBatch = last;
    const double bearing = from.bearingRad(stop);
    const double total = gf_distanceNm(from, stop) * 1852.0;
    r.trackDeg = bearing * radToDeg;
    r.at = [=](int b) {
        const double moved = lf_taxiKnots * 1852.0 / 3600.0 * lf_batchSeconds * (b - first);
        if (moved >= total) return std::pair{stop, 0.0};
        return std::pair{gf_destinationPoint(from, bearing, moved * 3.280839895013123), lf_taxiKnots};
    };
    return r;
}

class LiveStandsScenarioTest : public StandInTest {
protected:
    LiveStandsScenarioTest() : StandInTest(lf_scenario()) {
        const std::string xml = standDbaseXml();
        gf_encryptDataBytes(DataKey{}, xml, dbaseEncFile);
        gf_readDbase();
        auto& s = gf_settings();
        saved_ = {s.MAX_HOLDING_MINUTES.value(), s.AIRBORNE_ONLY.value(), s.COLLISION_USER_GND.value(),
                  s.LEARN_SOFT.value(), s.GUID_CHANGES.value()};
        s.MAX_HOLDING_MINUTES.setValue(1);
        s.AIRBORNE_ONLY.setValue(false);
        // The user stands among the stands: aircraft 100 m away are not held back for it.
        s.COLLISION_USER_GND.setValue(false);
        s.LEARN_SOFT.setValue(true);
        s.GUID_CHANGES.setValue(false);
        gf_threadRandomEngine().seed(20240611u);
        lf_openParkAirport("ZZZZ");
        lf_buildGrid();
        reservedStandId.clear();
        learningAllowed = true;
        currentWeekTime = WeekTime{1, 20}.packed();
        gf_windowState().standFileLoaded.store(true);
        gf_setSimLinkHooks({.nearestStandName = gf_nearestStandName, .reserveUserStand = {}, .simNoLongerConnected = {}});
        gf_installTrafficIntake();
        // As the session does once connected: the user's on-ground flag every second.
        gf_requestUserOnGroundEverySecond();
        gf_setSnapshotBuffering(true);
        tickToMultipleOf(lf_batchTicks);
        firstBatchTick_ = tickCount.load();
    }
    ~LiveStandsScenarioTest() override {
        stopAskers();
        gf_setSimLinkHooks({});
        gf_windowState().standFileLoaded.store(false);
        auto& s = gf_settings();
        s.MAX_HOLDING_MINUTES.setValue(saved_.holding);
        s.AIRBORNE_ONLY.setValue(saved_.airborneOnly);
        s.COLLISION_USER_GND.setValue(saved_.collisionGround);
        s.LEARN_SOFT.setValue(saved_.learnSoft);
        s.GUID_CHANGES.setValue(saved_.guidChanges);
        reservedStandId.clear();
        learningAllowed = true;
        stands.clear();
        gf_publishStands();
    }

    int batchNow() const { return (tickCount.load() - firstBatchTick_) / lf_batchTicks; }

    void feed() {
        if ((tickCount.load() - firstBatchTick_) % lf_batchTicks != 0) return;
        const int b = batchNow();
        std::vector<LiveTrafficRecord> batch;
        for (const Report& r : reports_) {
            if (b < r.firstBatch || b > r.lastBatch) continue;
            const auto [p, knots] = r.at(b);
            RecordSpec s;
            s.hexId = r.hex;
            s.callsign = r.callsign;
            s.type = r.type;
            s.registration = r.registration;
            s.lat = p.lat;
            s.lon = p.lon;
            s.altitude = 0.0;
            s.groundSpeed = knots;
            s.track = r.trackDeg;
            s.timestamp = baseTime_ + lf_batchSeconds * b;
            batch.push_back(gf_record(s));
        }
        if (!batch.empty()) gf_feed(std::move(batch));
    }

    // One batch when due, one engine tick with its frame, and the list republished now and then
    // as the park airport's loading does.
    void step() {
        feed();
        tickAndFrame();
        if (tickCount.load() % 97 == 0) gf_publishStands();
    }
    void runUntil(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit && !done(); ++i) step();
        ASSERT_TRUE(done());
    }
    void runToBatch(int b) {
        runUntil([&] { return batchNow() >= b; }, (b + 1) * lf_batchTicks);
    }

    // A link-like caller (the hook the link asks with stand positions) and a reader-like caller
    // (the traffic reader's port, for the user's stand), each checking every answer.
    void startAskers() {
        const std::vector<PublishedStand> known = gf_standSnapshot()->stands;
        askers_.emplace_back([this, known] {
            for (std::size_t i = 0; !askersDone_.load(); ++i) {
                const PublishedStand& s = known[i % known.size()];
                if (gf_hookNearestStandName(s.position) != s.id) wrongAnswers_.fetch_add(1);
                linkAnswers_.fetch_add(1);
                std::this_thread::yield();
            }
        });
        askers_.emplace_back([this] {
            while (!askersDone_.load()) {
                if (gf_trafficEnginePort()->userStandName() != "G1") wrongAnswers_.fetch_add(1);
                readerAnswers_.fetch_add(1);
                std::this_thread::yield();
            }
        });
    }
    void stopAskers() {
        askersDone_ = true;
        for (std::thread& t : askers_) t.join();
        askers_.clear();
    }

    std::vector<json> createsOf(const std::string& tail) {
        std::vector<json> out;
        for (const auto& c : calls("AICreateNonATCAircraft"))
            if (c["args"]["tail"] == tail) out.push_back(c);
        return out;
    }
    // The place in the trace of the world's event (objectAdded, objectRemoved) for the object;
    // -1 when there is none.
    long worldEventAt(const std::string& event, std::uint32_t object) {
        sim_->pump();
        const auto& entries = sim_->traceEntries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            if (e.value("dir", "") == "world" && e.value("event", "") == event && e.value("object", 0u) == object)
                return static_cast<long>(i);
        }
        return -1;
    }
    json worldObject(std::uint32_t object) {
        sim_->pump();
        const json w = sim_->world();
        for (const auto& o : w["objects"])
            if (o["id"] == object) return o;
        return json();
    }
    std::vector<std::uint32_t> removedObjects() {
        std::vector<std::uint32_t> out;
        for (const auto& c : calls("AIRemoveObject")) out.push_back(c["args"]["object"].get<std::uint32_t>());
        return out;
    }
    bool active(std::uint32_t hex) {
        const LiveAircraft* a = gf_findLiveByHexId(hex);
        return a != nullptr && a->state == LiveState::active;
    }
    const SimAircraft* staticAt(const std::string& stand) {
        const std::uint32_t n = lf_standNamed(stand).number;
        const auto it = std::find_if(staticAircraft.begin(), staticAircraft.end(),
                                     [n](const SimAircraft& s) { return s.standNumber == n; });
        return it == staticAircraft.end() ? nullptr : &*it;
    }
    // A static aircraft of the type queued for the stand, as the static parking does.
    void placeStatic(const std::string& stand, const std::string& type, const std::string& airline) {
        ParkingPosition c;
        c.standNumber = lf_standNamed(stand).number;
        c.airline = airline;
        c.type = type;
        c.registration = "X-" + stand;
        parkingPositions.push_back(c);
    }

    // The object stands on the stand, engines off, after the engine's first positions have
    // reached it (until the link releases it the simulator's AI lets it drift); created on the
    // stand it faces the stand's heading, driven in it faces the way it came.
    void expectOnStand(std::uint32_t object, const std::string& stand, bool facingStand) {
        for (int i = 0; i < 50; ++i) step();
        const Stand& s = lf_standNamed(stand);
        const json o = worldObject(object);
        ASSERT_FALSE(o.is_null()) << stand;
        EXPECT_LE(gf_distanceNm(LatLon{o["lat"].get<double>(), o["lon"].get<double>()}, s.position) * 1852.0, 2.0)
            << stand;
        if (facingStand) EXPECT_NEAR(o["headingDeg"].get<double>(), s.heading * radToDeg, 0.5) << stand;
        EXPECT_FALSE(o["enginesRunning"].get<bool>()) << stand;
        EXPECT_TRUE(o["onGround"].get<bool>()) << stand;
    }
    // A real (parked) or soft (inferred) option of the registration for now's half-hour.
    int optionsOf(const std::string& stand, const std::string& registration, std::uint32_t real) {
        const Stand& s = lf_standNamed(stand);
        const WeekTime now = WeekTime::fromPacked(currentWeekTime.load());
        return static_cast<int>(std::count_if(s.options.begin(), s.options.end(), [&](const StandOption& o) {
            return o.seq != 0 && o.real == real && o.registration == registration && o.day == now.weekday &&
                   ((o.hours >> static_cast<unsigned>(now.slot)) & 1U) != 0;
        }));
    }

    struct Saved {
        std::int32_t holding;
        bool airborneOnly;
        bool collisionGround;
        bool learnSoft;
        bool guidChanges;
    } saved_{};
    ManualClock clock_{1'800'000'000};
    ScopedClock scopedClock_{clock_};
    std::vector<Report> reports_;
    double baseTime_ = 1800000000.0;
    std::int32_t firstBatchTick_ = 0;
    std::vector<std::thread> askers_;
    std::atomic<bool> askersDone_{false};
    std::atomic<int> wrongAnswers_{0};
    std::atomic<int> linkAnswers_{0};
    std::atomic<int> readerAnswers_{0};
};

// ---------------------------------------------------------------------------------------------
// Born on the ground: each aircraft reported standing is created on its stand, parked; a static
// on the stand leaves through the link first; a static on a neighbour leaves only when the two
// would touch; the user's stand is never given.

TEST_F(LiveStandsScenarioTest, BornOnTheGroundOnItsStandWhileStaticsMakeWay) {
    placeStatic("G2", "A320", "DLH");
    struct NeighbourCase {
        const char* staticStand;
        const char* staticType;
        const char* newcomerStand;
        const char* newcomer;
        std::uint32_t hex;
        bool staticLeaves;  // the half spans of both, times 1.1, reach the 40 m between the stands
    };
    const NeighbourCase neighbours[] = {
        {"N3", "B744", "N4", "KLM41", 0x4B0041, true},
        {"N1", "B738", "N2", "KLM42", 0x4B0042, false},
    };
    for (const NeighbourCase& c : neighbours) placeStatic(c.staticStand, c.staticType, "KLM");

    reports_.push_back(lf_standingAt(0x4B0021, "KLM21", "G2", 0, 12));
    for (const NeighbourCase& c : neighbours) reports_.push_back(lf_standingAt(c.hex, c.newcomer, c.newcomerStand, 0, 12));
    // Standing on the user's stand: never created while it stands there.
    reports_.push_back(lf_standingAt(0x4B0011, "KLM11", "G1", 0, 12));

    // The statics are placed, created by the simulator and parked.
    runUntil([&] {
        return staticAircraft.size() == 3 && std::all_of(staticAircraft.begin(), staticAircraft.end(), [](const SimAircraft& s) {
                   return s.state == LiveState::active;
               });
    }, 2000);
    ASSERT_NE(staticAt("G2"), nullptr);
    const std::uint32_t staticG2 = staticAt("G2")->objectId;
    const std::string staticG2Callsign = staticAt("G2")->ident.callsign;
    std::vector<std::uint32_t> neighbourStatic;
    std::vector<std::string> neighbourStaticCallsign;
    for (const NeighbourCase& c : neighbours) {
        ASSERT_NE(staticAt(c.staticStand), nullptr) << c.staticStand;
        neighbourStatic.push_back(staticAt(c.staticStand)->objectId);
        neighbourStaticCallsign.push_back(staticAt(c.staticStand)->ident.callsign);
        EXPECT_FALSE(worldObject(neighbourStatic.back()).is_null()) << c.staticStand;
    }
    EXPECT_FALSE(worldObject(staticG2).is_null());

    // The link and the reader ask for stands while everything below happens.
    startAskers();
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::userStand), "G1");

    runUntil([&] { return active(0x4B0021) && active(0x4B0041) && active(0x4B0042); }, 10 * lf_batchTicks);

    // KLM21: created on G2 at the stand's position and heading, on the ground, parked, after the
    // static on G2 was removed by the link and gone from the simulator.
    const auto created = createsOf("KLM21");
    ASSERT_EQ(created.size(), 1u);
    const Stand& g2 = lf_standNamed("G2");
    EXPECT_NEAR(created[0]["args"]["lat"].get<double>(), g2.position.lat, 1e-9);
    EXPECT_NEAR(created[0]["args"]["lon"].get<double>(), g2.position.lon, 1e-9);
    EXPECT_NEAR(created[0]["args"]["headingDeg"].get<double>(), g2.heading * radToDeg, 1e-9);
    EXPECT_EQ(created[0]["args"]["onGround"], 1);
    const LiveAircraft& klm21 = *gf_findLiveByHexId(0x4B0021);
    EXPECT_EQ(klm21.phase, FlightPhase::parked);
    EXPECT_EQ(klm21.standNumber, g2.number);
    const std::uint32_t klm21Object = klm21.objectId;
    const long removedAt = worldEventAt("objectRemoved", staticG2);
    const long addedAt = worldEventAt("objectAdded", klm21Object);
    ASSERT_GE(removedAt, 0);
    ASSERT_GE(addedAt, 0);
    EXPECT_LT(removedAt, addedAt);
    EXPECT_EQ(staticAt("G2"), nullptr);
    EXPECT_EQ(logLinesWith(fmt::format("{:8}: {:8} X-G2 makes way for KLM21 PH-KLM21", "G2", staticG2Callsign)), 1);
    EXPECT_EQ(logLinesWith("parks over static"), 0);
    // Recorded at its stand, and its engines stopped once activated.
    EXPECT_EQ(optionsOf("G2", "PH-KLM21", 1), 1);
    runUntil([&] { return !worldObject(klm21Object)["enginesRunning"].get<bool>(); }, 200);
    expectOnStand(klm21Object, "G2", true);

    // The neighbours: each newcomer on its own stand; the static beside it left only when close.
    for (std::size_t i = 0; i < std::size(neighbours); ++i) {
        const NeighbourCase& c = neighbours[i];
        const LiveAircraft& a = *gf_findLiveByHexId(c.hex);
        EXPECT_EQ(a.standNumber, lf_standNamed(c.newcomerStand).number) << c.newcomer;
        const auto made = createsOf(c.newcomer);
        ASSERT_EQ(made.size(), 1u) << c.newcomer;
        EXPECT_NEAR(made[0]["args"]["lat"].get<double>(), lf_standNamed(c.newcomerStand).position.lat, 1e-9);
        EXPECT_NEAR(made[0]["args"]["lon"].get<double>(), lf_standNamed(c.newcomerStand).position.lon, 1e-9);
        const std::string line = fmt::format("{:8}: {:8} makes way for {} parking at excluded stand {}", c.staticStand,
                                             neighbourStaticCallsign[i], c.newcomer, c.newcomerStand);
        EXPECT_EQ(logLinesWith(line), c.staticLeaves ? 1 : 0) << c.staticStand;
        if (c.staticLeaves) {
            runUntil([&] { return worldObject(neighbourStatic[i]).is_null(); }, 200);
            EXPECT_EQ(staticAt(c.staticStand), nullptr) << c.staticStand;
        } else {
            EXPECT_FALSE(worldObject(neighbourStatic[i]).is_null()) << c.staticStand;
            ASSERT_NE(staticAt(c.staticStand), nullptr) << c.staticStand;
            EXPECT_EQ(staticAt(c.staticStand)->state, LiveState::active) << c.staticStand;
        }
    }

    // On to the end of the reports: the one on the user's stand was never created, and only the
    // statics that made way were removed.
    runToBatch(14);
    EXPECT_TRUE(createsOf("KLM11").empty());
    std::vector<std::uint32_t> removed = removedObjects();
    std::sort(removed.begin(), removed.end());
    std::vector<std::uint32_t> expected{staticG2};
    for (std::size_t i = 0; i < std::size(neighbours); ++i)
        if (neighbours[i].staticLeaves) expected.push_back(neighbourStatic[i]);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);

    ASSERT_TRUE(waitFor([&] { return linkAnswers_.load() > 0 && readerAnswers_.load() > 0; }));
    stopAskers();
    EXPECT_EQ(wrongAnswers_.load(), 0);
    EXPECT_GT(gf_standSnapshot()->generation, 1u);
}

// ---------------------------------------------------------------------------------------------
// Arriving and leaving: a Heavy born on a stand too small for it widens it; a newcomer beside it
// is not created while it stands there; an aircraft taxiing to a stop beside it drives in, parks
// with its engines off and is recorded, and the Heavy leaves for it through the link; one whose
// data ends on the taxiway near the airport is recorded at a stand it would have been given.

TEST_F(LiveStandsScenarioTest, AnArrivalParksTheParkedMakeWayAndAnEndIsRecordedSoft) {
    const std::uint32_t heavy = 0x4C0044, beside = 0x4C0062, arriving = 0x4C0061, ending = 0x4C0051;
    reports_.push_back(lf_standingAt(heavy, "KLM44", "N3", 0, 60, "B744"));
    reports_.push_back(lf_standingAt(beside, "KLM62", "N4", 4, 8));
    reports_.push_back(lf_taxiing(arriving, "KLM61", lf_near("N4", 400.0), lf_near("N4", 10.0), 12, 60));
    reports_.push_back(lf_taxiing(ending, "KLM51", lf_near("C1", 600.0), lf_near("C1", 900.0), 2, 8));

    bool besideBuffered = false;
    bool besideSpawned = false;
    std::optional<std::uint32_t> endingObject;
    const auto watch = [&] {
        if (const LiveAircraft* a = gf_findLiveByHexId(beside)) {
            besideBuffered = true;
            if (a->state != LiveState::buffer) besideSpawned = true;
        }
        if (const LiveAircraft* a = gf_findLiveByHexId(ending); a != nullptr && a->objectId != 0) endingObject = a->objectId;
    };
    const auto runWatching = [&](const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit && !done(); ++i) {
            step();
            watch();
        }
        ASSERT_TRUE(done());
    };

    // The Heavy on N3: the stand, 7 m too small in radius and 3 m away, is widened to its half
    // span less a metre, and it is created there, parked.
    const double n3Radius = lf_standNamed("N3").radius;
    const std::int32_t updates = learnedUpdates;
    runWatching([&] { return active(heavy); }, 8 * lf_batchTicks);
    const std::uint32_t heavyObject = gf_findLiveByHexId(heavy)->objectId;
    const Stand& n3 = lf_standNamed("N3");
    EXPECT_EQ(gf_findLiveByHexId(heavy)->standNumber, n3.number);
    EXPECT_TRUE(n3.radiusChange);
    EXPECT_NEAR(n3.radius, gf_findLiveByHexId(heavy)->radius - oneMetreNm, 1e-12);
    EXPECT_GT(n3.radius, n3Radius);
    EXPECT_GE(learnedUpdates, updates + 1);
    runWatching([&] { return !worldObject(heavyObject)["enginesRunning"].get<bool>(); }, 200);
    expectOnStand(heavyObject, "N3", true);

    // The newcomer on N4, 40 m beside it: buffered, never created while the Heavy stands there.
    runWatching([&] { return batchNow() >= 12; }, 13 * lf_batchTicks);
    EXPECT_TRUE(besideBuffered);
    EXPECT_FALSE(besideSpawned);
    EXPECT_TRUE(createsOf("KLM62").empty());

    // The arrival: created taxiing, it comes to a stop 10 m from N4 and drives in; the Heavy
    // beside it is removed through the link.
    runWatching([&] { return active(arriving); }, 8 * lf_batchTicks);
    const std::uint32_t arrivingObject = gf_findLiveByHexId(arriving)->objectId;
    EXPECT_EQ(gf_findLiveByHexId(arriving)->phase, FlightPhase::taxi);
    const auto checksBefore = std::count(airframeCheckQueue.begin(), airframeCheckQueue.end(), arriving);
    bool parking = false;
    runWatching([&] {
        const LiveAircraft* a = gf_findLiveByHexId(arriving);
        if (a != nullptr && a->phase == FlightPhase::parking) parking = true;
        return a != nullptr && a->phase == FlightPhase::parked;
    }, 30 * lf_batchTicks);
    EXPECT_TRUE(parking);
    const Stand& n4 = lf_standNamed("N4");
    EXPECT_EQ(gf_findLiveByHexId(arriving)->standNumber, n4.number);
    EXPECT_EQ(logLinesWith(fmt::format("{:8}: {:8} removed by parking KLM61 at adjacent and possibly colliding stand N4",
                                       "N3", "KLM44")),
              1);
    EXPECT_EQ(logLinesWith(fmt::format("{:8}: {:8} arrived at stand", "N4", "KLM61")), 1);
    EXPECT_EQ(optionsOf("N4", "PH-KLM61", 1), 1);
    EXPECT_EQ(std::count(airframeCheckQueue.begin(), airframeCheckQueue.end(), arriving), checksBefore + 1);
    // Gone from the simulator; reported on at N3, it is not created again beside the new one.
    runWatching([&] {
        const LiveAircraft* a = gf_findLiveByHexId(heavy);
        return worldObject(heavyObject).is_null() && (a == nullptr || a->objectId != heavyObject);
    }, 400);
    runWatching([&] { return !worldObject(arrivingObject)["enginesRunning"].get<bool>(); }, 400);
    expectOnStand(arrivingObject, "N4", false);
    EXPECT_TRUE(createsOf("KLM62").empty());
    EXPECT_EQ(createsOf("KLM44").size(), 1u);

    // The one whose data ended on the taxiway: held, removed, and recorded soft at a stand an
    // airliner is given (neither cargo nor a helipad), for now's half-hour.
    runWatching([&] { return endingObject.has_value() && gf_findLiveByHexId(ending) == nullptr; }, 40 * lf_batchTicks);
    EXPECT_TRUE(worldObject(*endingObject).is_null());
    const auto removed = removedObjects();
    EXPECT_EQ(std::count(removed.begin(), removed.end(), *endingObject), 1);
    std::vector<std::string> recordedAt;
    for (const Stand& s : stands)
        if (optionsOf(s.id, "PH-KLM51", 0) > 0) recordedAt.push_back(s.id);
    ASSERT_EQ(recordedAt.size(), 1u);
    const Stand& soft = lf_standNamed(recordedAt.front());
    EXPECT_FALSE(soft.cargo);
    EXPECT_FALSE(soft.heli);
    EXPECT_TRUE(soft.learnedSoft.contains(ending));
    EXPECT_TRUE(std::any_of(recentParkers.begin(), recentParkers.end(), [&](const auto& p) {
        return p.first == ending && p.second == WeekTime::fromPacked(currentWeekTime.load()).slot;
    }));
    // Nobody else was recorded soft.
    for (const std::uint32_t other : {heavy, beside, arriving})
        for (const Stand& s : stands) EXPECT_FALSE(s.learnedSoft.contains(other)) << s.id;
}

}  // namespace
}  // namespace qdx::test
