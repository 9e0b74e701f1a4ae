// What follows a creation (activation, the flight plan, a parked aircraft over a static) and the
// events that end an aircraft: removed by the simulator, blocked by the user.
#include "core/data_folder.h"
#include "stand_fixture.h"
#include "engine/ghosts.h"
#include "live_fixture.h"
#include "simlink/flight_plans.h"

namespace qdx::test {
namespace {

using FollowUpTest = LiveTest;

// Checks what the engine does once an aircraft exists in the simulator, and how it ends one.
// Activation is judged by the client events left in the link's queue, the flight plan by its file
// on disk, and blocking and parking by the aircraft's state and the log. Since no simulator is
// attached, the tests call the follow-up methods themselves and set by hand what its answers would
// have changed, such as the state or the flag for an assigned plan.
struct ActivateCase {
    const char* name;
    std::string type;
    double altitude;
    FlightPhase phase;
    // One value for each light event, in the same order as lightEvents in the test; the two are
    // paired by index.
    std::vector<std::int32_t> lights;  // nav .. cabin
    // For throttle and flaps an empty list means that no such event may be sent, which differs
    // from sending a 0.
    std::vector<std::int32_t> throttle;
    std::vector<std::int32_t> flaps;
    bool spoilers;
    bool engineStart;
};

// The rows differ by phase, height and type. Landing and logo lights are on at 3000 ft and off at
// 12000 ft; flaps and throttle are only set on the ground. The rotorcraft gets full throttle and
// neither flaps nor spoilers.
TEST_F(FollowUpTest, ActivationByPhase) {
    const ActivateCase cases[] = {
        {"airborne low", "B738", 3000.0, FlightPhase::flying, {1, 1, 1, 0, 1, 1, 1}, {}, {}, true, true},
        {"airborne high", "B738", 12000.0, FlightPhase::flying, {1, 1, 0, 0, 1, 0, 1}, {}, {}, true, true},
        {"taxi", "B738", 0.0, FlightPhase::taxi, {1, 1, 0, 1, 0, 1, 1}, {0}, {3072}, true, true},
        {"parked", "B738", 0.0, FlightPhase::parked, {1, 0, 0, 0, 0, 1, 1}, {0}, {0}, true, false},
        {"rotorcraft taxi", "H160", 0.0, FlightPhase::taxi, {1, 1, 0, 1, 0, 1, 1}, {16383}, {}, false, true},
    };
    const SimClientEvent lightEvents[] = {SimClientEvent::NAV_LIGHTS_SET,     SimClientEvent::BEACON_LIGHTS_SET,
                                          SimClientEvent::LANDING_LIGHTS_SET, SimClientEvent::TAXI_LIGHTS_SET,
                                          SimClientEvent::STROBES_SET,        SimClientEvent::LOGO_LIGHTS_SET,
                                          SimClientEvent::CABIN_LIGHTS_SET};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the traffic and the link's queues are emptied, or the events of the previous case
        // would be counted again.
        gf_resetTraffic();
        linkSentFrame();
        LiveSpec spec;
        spec.type = c.type;
        LiveAircraft& a = lf_addActive(spec, refPoint, c.altitude, 970);
        // lf_addActive delivers an aircraft that is active already, so it is put back to the state
        // that activation starts from.
        a.state = LiveState::adding2sim;
        a.phase = c.phase;
        a.agl = c.altitude;
        a.activateLiveAc();
        EXPECT_EQ(a.state, LiveState::active);
        for (std::size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(lf_eventData(lightEvents[i]), std::vector<std::int32_t>{c.lights[i]}) << i;
        }
        EXPECT_EQ(lf_eventData(SimClientEvent::THROTTLE_SET), c.throttle);
        EXPECT_EQ(lf_eventData(SimClientEvent::FLAPS_SET), c.flaps);
        EXPECT_EQ(lf_eventData(SimClientEvent::SPOILERS_SET).size(), c.spoilers ? 1u : 0u);
        // Exactly one of the two engine events is expected: a shutdown for the parked aircraft and
        // a start for the others.
        EXPECT_EQ(lf_eventData(SimClientEvent::ENGINE_AUTO_START).size(), c.engineStart ? 1u : 0u);
        EXPECT_EQ(lf_eventData(SimClientEvent::ENGINE_AUTO_SHUTDOWN).size(), c.engineStart ? 0u : 1u);
    }
}

// The hex id leads to one of two ends. An aircraft still in the buffer is only marked for erasing,
// whereas an active one has an object in the simulator and goes through removal. Both lines are
// written although LOG is off.
TEST_F(FollowUpTest, BlockedInTheBufferOrActiveWhateverLogSays) {
    gf_settings().LOG.setValue(false);
    lf_addLive(LiveSpec{}, {lf_sampleAt(refPoint, 3000.0, 200.0, 10500)});
    LiveSpec s;
    s.hexId = 0x484555;
    s.callsign = "DLH55";
    lf_addActive(s, refPoint, 3000.0, 971);
    lf_onBlocked(0x484001);
    lf_onBlocked(0x484555);
    EXPECT_TRUE(gf_findLiveByHexId(0x484001)->eraseFromBuffer);
    EXPECT_EQ(gf_findLiveByHexId(0x484555)->state, LiveState::removingfromsim);
    EXPECT_EQ(logLinesWith("KLM1234  PH-BXA   AMS->LHR KLM B738 will be removed from buffer while blocked"), 1);
    EXPECT_EQ(logLinesWith("DLH55    PH-BXA   AMS->LHR KLM B738 removed from simulator immediately while blocked"), 1);
}

class PlanFileTest : public FollowUpTest {
protected:
    PlanFileTest() {
        // The data folder must point into the temporary folder before the plan folder is created
        // in it; the destructor goes the other way round, removing the plans before the setting is
        // cleared.
        gf_setDataFolder(dir.path() / "appdata");
        gf_createFlightPlanFolder();
    }
    ~PlanFileTest() override {
        gf_removeFlightPlanFolder();
        gf_setDataFolder({});
    }
};

TEST_F(PlanFileTest, TheRouteIsWrittenEscapedAndThePlanDeletedWithTheAircraft) {
    LiveSpec spec;
    // The less-than sign has a meaning in XML, so it must appear in the plan as an entity for the
    // file to stay readable.
    spec.origin = "A<B";
    LiveAircraft& a = lf_addActive(spec, refPoint, 3000.0, 972);
    a.assignFlightPlan();
    // The file is named after the simulator's object id and not after the callsign.
    const auto file = gf_flightPlanFolder() / "972.pln";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_NE(readFile(file).find("<DepartureID>A&lt;B</DepartureID>"), std::string::npos);
    // No simulator to take it: logged, no plan assigned.
    EXPECT_FALSE(a.flightPlanAssigned);
    EXPECT_EQ(logLinesWith("KLM1234  PH-BXA KLM B738 creating a flight plan failed"), 1);

    // Set by hand, as if the simulator had taken the plan, so that the removal has a plan to clean
    // up. After lf_onObjectRemoved the aircraft is gone from the list and the reference must not
    // be used.
    a.flightPlanAssigned = true;
    lf_onObjectRemoved(972);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(gf_findLiveByHexId(0x484001), nullptr);
}

// A missing destination is enough to skip the plan: no file is written and no failure is logged.
TEST_F(PlanFileTest, NoRouteNoPlan) {
    LiveSpec spec;
    spec.destination = "";
    LiveAircraft& a = lf_addActive(spec, refPoint, 3000.0, 973);
    a.assignFlightPlan();
    EXPECT_FALSE(std::filesystem::exists(gf_flightPlanFolder() / "973.pln"));
    EXPECT_EQ(logLinesWith("==> "), 0);
}

// The aircraft and the static share stand number 3, and that number ties the steps together: the
// parking position for stand 3 is dropped while the one for stand 4 stays, and the static on it is
// sent for removal.
TEST_F(FollowUpTest, AParkedAircraftCreatedOverAStaticRemovesIt) {
    stands.push_back(test::engineStand("B12", refPoint, 0.0, 3, false, true, true));
    TrafficIdent ident;
    ident.type = "A320";
    ident.callsign = "DLH9";
    staticAircraft.emplace_back(AircraftData(ident), 3, refPoint, 0.0, false);
    staticAircraft.back().state = LiveState::active;
    staticAircraft.back().objectId = 974;
    parkingPositions.push_back(ParkingPosition{0, 1, 3});
    parkingPositions.push_back(ParkingPosition{0, 1, 4});
    // With LOG off the line about the static is still written, while the plain line that ends in
    // "parks" does not appear.
    gf_settings().LOG.setValue(false);
    LiveAircraft& a = lf_addLive(LiveSpec{}, {lf_sampleAt(refPoint, 0.0, 0.0, 10500)});
    a.phase = FlightPhase::parked;
    a.standNumber = 3;
    a.createdOnGround();
    EXPECT_TRUE(a.onGround);
    ASSERT_EQ(parkingPositions.size(), 1u);
    EXPECT_EQ(parkingPositions.front().standNumber, 4u);
    EXPECT_EQ(staticAircraft.front().state, LiveState::removingfromsim);
    EXPECT_EQ(logLinesWith("B12     : KLM1234  parks over static DLH9 \u2014 static will be removed"), 1);
    EXPECT_EQ(logLinesWith("parks\n"), 0);
}

}  // namespace
}  // namespace qdx::test
