// Soft stand learning for an aircraft whose stream ends near the park airport, and the stand
// marks of aircraft that leave without the simulator's removal or are re-created.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/ghosts.h"
#include "engine/parking_hooks.h"
#include "engine/stand_learning.h"
#include "stand_choice_fixture.h"

namespace qdx::test {
namespace {

// Aircraft are placed near the park airport or on a named stand, taken to their end by direct
// calls, and judged by the shared globals stands, recentParkers, learnedUpdates and liveAircraft.
// Soft learning that succeeds adds an option with real 0 to one stand and leaves an id and
// half-hour pair in recentParkers, which holds back a later attempt. The mark tests follow
// liveTaken, which is set when spawnLiveAc parks an aircraft and has to be cleared when that
// aircraft goes, or the next one cannot have the stand. The base fixture sets the clock to day 1,
// half-hour 20; slot numbers below are relative to that.
class SoftLearningTest : public StandTest {
protected:
    SoftLearningTest() {
        gf_settings().LEARN_SOFT.setValue(true);
        lf_openParkAirport("KZZZ");  // gates always: the choice does not depend on the draw
    }
    ~SoftLearningTest() override { gf_settings().LEARN_SOFT.setValue(false); }

    LiveAircraft& ending(double metresFromAirport, double agl, std::uint32_t hexId = 0x4A0001) {
        LiveSpec s;
        s.hexId = hexId;
        s.callsign = "KLM55";
        s.registration = "PH-SOFT";
        LiveAircraft& a = lf_addActive(s, lf_northOf(standOrigin, metresFromAirport), agl > 0 ? agl : 0.0, 890);
        a.agl = agl;
        return a;
    }
    // Soft options of the registration, over all stands.
    int softOptions(const std::string& registration) {
        // Options with seq 0 are dropped ones and real options belong to regular parkers, so
        // neither counts. The sum runs over the whole grid because the tests do not know
        // beforehand which stand is chosen.
        int n = 0;
        for (const Stand& s : stands)
            n += static_cast<int>(std::count_if(s.options.begin(), s.options.end(), [&](const StandOption& o) {
                return o.real == 0 && o.seq != 0 && o.registration == registration;
            }));
        return n;
    }
    bool recentParker(std::uint32_t hexId) {
        return std::any_of(recentParkers.begin(), recentParkers.end(), [hexId](const auto& p) { return p.first == hexId; });
    }
};

TEST_F(SoftLearningTest, TheConditionsOfLearningAtTheEnd) {
    struct Case {
        const char* name;
        bool learnSoft;
        bool allowed;
        bool parkAirport;
        double metres;
        bool onGround;
        double agl;
        std::uint32_t standNumber;
        bool recorded;
    };
    // Every refusing row differs in one value from a row that records. The limits are straddled: 5
    // nm is 9260 m, so 9200 m records and 9400 m does not, and the height limit lies between 2400
    // and 2600.
    const Case cases[] = {
        {"on the ground near", true, true, true, 2000.0, true, 0.0, 0, true},
        {"LEARN_SOFT off", false, true, true, 2000.0, true, 0.0, 0, false},
        {"learning not allowed", true, false, true, 2000.0, true, 0.0, 0, false},
        {"no park airport", true, true, false, 2000.0, true, 0.0, 0, false},
        {"beyond 5 nm", true, true, true, 9400.0, true, 0.0, 0, false},
        {"within 5 nm", true, true, true, 9200.0, true, 0.0, 0, true},
        {"low in the air", true, true, true, 2000.0, false, 2400.0, 0, true},
        {"high in the air", true, true, true, 2000.0, false, 2600.0, 0, false},
        {"at a stand", true, true, true, 2000.0, true, 0.0, 3, false},
    };
    for (const Case& c : cases) {
        // All rows use the same hexId and registration. A pair or an option left over from the row
        // before would make the next one refuse for the wrong reason.
        liveAircraft.clear();
        recentParkers.clear();
        lf_buildGrid();
        gf_settings().LEARN_SOFT.setValue(c.learnSoft);
        learningAllowed = c.allowed;
        lf_openParkAirport(c.parkAirport ? "KZZZ" : "");
        LiveAircraft& a = ending(c.metres, c.agl);
        a.standNumber = c.standNumber;
        const std::int32_t updates = learnedUpdates;
        a.learnSoftAtEnd(c.onGround);
        EXPECT_EQ(softOptions("PH-SOFT"), c.recorded ? 1 : 0) << c.name;
        // The option, the update count and the recentParkers pair go together: a refusal must
        // leave all three as they were.
        EXPECT_EQ(learnedUpdates, updates + (c.recorded ? 1 : 0)) << c.name;
        EXPECT_EQ(recentParker(a.hexId), c.recorded) << c.name;
    }
}

TEST_F(SoftLearningTest, SeenAgainLaterItIsRecordedAgainAtTheSameStand) {
    LiveAircraft& a = ending(1000.0, 0.0);
    a.learnSoftAtEnd(true);
    ASSERT_EQ(softOptions("PH-SOFT"), 1);
    // learnedSoft is filled only by the recording just made, so the stand that has it is the one
    // chosen.
    const auto at = std::find_if(stands.begin(), stands.end(), [](const Stand& s) { return !s.learnedSoft.empty(); });
    ASSERT_NE(at, stands.end());
    const std::string standId = at->id;
    // Half an hour later: the throttle would refuse, but the stand it holds records it again.
    currentWeekTime = WeekTime{1, 21}.packed();
    EXPECT_TRUE(learnSoftAgain(a, WeekTime{1, 21}, true));
    const Stand& s = lf_standNamed(standId);
    const auto o = std::find_if(s.options.begin(), s.options.end(), [](const StandOption& x) { return x.real == 0; });
    ASSERT_NE(o, s.options.end());
    EXPECT_NE(o->hours & (HourSet{1} << 21), 0u);
    EXPECT_EQ(std::find_if(recentParkers.begin(), recentParkers.end(), [&](const auto& p) { return p.first == a.hexId; })
                  ->second,
              21);
    // In the same half-hour as its last sighting nothing is repeated.
    EXPECT_FALSE(learnSoftAgain(a, WeekTime{1, 21}, true));
}

TEST_F(SoftLearningTest, ARegistrationSeenAroundNowBlocks) {
    StandOption real;
    real.registration = "PH-SOFT";
    real.airline = "KLM";
    real.type = "B738";
    real.seq = 1;
    real.day = 1;
    // A real option, so softOptions does not count it and the result shows only what the aircraft
    // itself added.
    real.real = 1;
    struct Case {
        std::int32_t slot;
        bool blocks;
    };
    // The clock is at slot 20. Its own half-hour and the ones on either side block, while 23 is
    // far enough away for the soft option to be recorded.
    for (const Case c : {Case{19, true}, Case{21, true}, Case{20, true}, Case{23, false}}) {
        liveAircraft.clear();
        recentParkers.clear();
        lf_buildGrid();
        real.hours = HourSet{1} << c.slot;
        lf_standNamed("R2").options = {real};
        LiveAircraft& a = ending(1000.0, 0.0);
        a.learnSoftAtEnd(true);
        EXPECT_EQ(softOptions("PH-SOFT"), c.blocks ? 0 : 1) << c.slot;
    }
}

TEST_F(SoftLearningTest, ARecentParkerIsNotLearnedAgain) {
    LiveAircraft& a = ending(1000.0, 0.0);
    // One half-hour before the current slot 20, which is too recent.
    recentParkers.emplace_back(a.hexId, 19);
    a.learnSoftAtEnd(true);
    EXPECT_EQ(softOptions("PH-SOFT"), 0);
    // Now three half-hours back, so the same aircraft is accepted; the refusal before left nothing
    // behind that would stop it.
    recentParkers.front().second = 17;
    a.learnSoftAtEnd(true);
    EXPECT_EQ(softOptions("PH-SOFT"), 1);
}

TEST_F(SoftLearningTest, NothingRecordedTakesThePairOutAgain) {
    // The airport's own file knows this registration as soft on this weekday at another time:
    // nothing is recorded at any stand.
    StandOption base;
    base.registration = "PH-SOFT";
    base.seq = 1;
    base.day = 1;
    base.real = 0;
    base.fromBaseFile = 1;
    // Slot 5 is far from the current 20, so the check for a sighting around now is not what
    // refuses here.
    base.hours = HourSet{1} << 5;
    for (Stand& s : stands) s.options = {base};
    // A pair of another aircraft. Taking out the failed one's pair must not touch it.
    recentParkers.emplace_back(0x4BBBBB, 3);
    LiveAircraft& a = ending(1000.0, 0.0);
    a.learnSoftAtEnd(true);
    EXPECT_EQ(softOptions("PH-SOFT"), static_cast<int>(stands.size()));  // only the base ones
    EXPECT_FALSE(recentParker(a.hexId));
    ASSERT_EQ(recentParkers.size(), 1u);
    EXPECT_EQ(recentParkers.front().first, 0x4BBBBBu);
}

// --- Stand marks of aircraft that leave -------------------------------------------------------

class StandMarkTest : public StandTest {
protected:
    LiveAircraft& bornAt(const std::string& stand, std::uint32_t hexId) {
        LiveSpec s;
        s.hexId = hexId;
        s.callsign = "KLM" + std::to_string(hexId % 1000);
        const std::int32_t t = tickCount.load();
        // Two metres off the stand, so that the test for the exact stand position below proves the
        // aircraft was moved onto it.
        const LatLon at = lf_near(stand, 2.0);
        LiveAircraft& a = lf_addLive(s, {lf_sampleAt(at, 0.0, 0.0, t + 10), lf_sampleAt(at, 0.0, 0.0, t + 300)});
        a.samples[0].stationary = true;
        a.samples[1].stationary = true;
        a.spawnLiveAc();
        return a;
    }
    // The next aircraft at the stand is placed on it.
    bool nextOneGetsIt(const std::string& stand) {
        // This adds a live aircraft and takes the stand when it succeeds, so it comes last in a
        // test. The hexId differs from those of the aircraft that left.
        LiveAircraft& b = bornAt(stand, 0x4C0999);
        return b.phase == FlightPhase::parked && b.standNumber == lf_standNamed(stand).number;
    }
};

TEST_F(StandMarkTest, BornAtAStandItIsParkedThereAndMarksIt) {
    LiveAircraft& a = bornAt("R1", 0x4C0001);
    ASSERT_EQ(a.phase, FlightPhase::parked);
    EXPECT_EQ(a.standNumber, lf_standNamed("R1").number);
    EXPECT_TRUE(lf_standNamed("R1").liveTaken);
    EXPECT_EQ(a.samples.size(), 1u);
    EXPECT_EQ(a.samples.front().lat, lf_standNamed("R1").position.lat);
    EXPECT_EQ(a.state, LiveState::adding2sim);
    EXPECT_FALSE(lf_standNamed("R1").options.empty());  // recorded at it
}

TEST_F(StandMarkTest, AWithdrawnCreationFreesItsStand) {
    LiveAircraft& a = bornAt("R1", 0x4C0002);
    ASSERT_TRUE(lf_standNamed("R1").liveTaken);
    // The waiting request carries the aircraft's hexId, so the removal finds a creation to
    // withdraw instead of an object in the simulator.
    liveCreateQueue.push_back(CreateRequest{.id = a.hexId});
    a.removeAircraftFromSim();
    EXPECT_TRUE(a.droppedFromCreateQueue);
    EXPECT_FALSE(lf_standNamed("R1").liveTaken);
    // The mark is already free while the aircraft is still in the list. It is erased here by hand
    // so that the next arrival does not meet it.
    std::erase_if(liveAircraft, [](const LiveAircraft& x) { return x.droppedFromCreateQueue; });
    EXPECT_TRUE(nextOneGetsIt("R1"));
}

TEST_F(StandMarkTest, AParkedAircraftErasedFromTheBufferFreesItsStand) {
    LiveAircraft& a = bornAt("R1", 0x4C0003);
    // Back in the buffer for a respawn, then blocked before it is created again.
    a.state = LiveState::buffer;
    // Blocking only flags the aircraft, which stays in the list; the updateLiveAc call that
    // follows reports it for erasure and frees the stand.
    lf_onBlocked(a.hexId);
    ASSERT_TRUE(a.eraseFromBuffer);
    EXPECT_TRUE(a.updateLiveAc());
    EXPECT_FALSE(lf_standNamed("R1").liveTaken);
    std::erase_if(liveAircraft, [](const LiveAircraft& x) { return x.eraseFromBuffer; });
    EXPECT_TRUE(nextOneGetsIt("R1"));
}

TEST_F(StandMarkTest, AReMatchedParkedAircraftStandsOnItsOwnStandAgain) {
    gf_settings().GUID_CHANGES.setValue(true);
    LiveAircraft& a = bornAt("R1", 0x4C0004);
    ASSERT_EQ(a.phase, FlightPhase::parked);
    a.state = LiveState::active;
    a.objectId = 991;
    a.aiPos.latitude = a.samples.front().lat;
    a.aiPos.longitude = a.samples.front().lon;
    // Resetting the livery gives up the stand at once, before the object is gone: both the mark
    // and the aircraft's stand number are cleared.
    a.resetLivery();
    EXPECT_FALSE(lf_standNamed("R1").liveTaken);
    EXPECT_EQ(a.standNumber, 0u);
    a.liveryRespawn();
    // The id must be the objectId set above, since that is how the removal finds its aircraft.
    // After it the aircraft waits in the buffer and can be spawned a second time.
    lf_onObjectRemoved(991);
    LiveAircraft* again = gf_findLiveByHexId(0x4C0004);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->state, LiveState::buffer);
    // The stand was freed by the reset. Were its old mark still set, the aircraft would find its
    // own stand occupied.
    again->spawnLiveAc();
    EXPECT_FALSE(again->eraseFromBuffer);
    EXPECT_EQ(again->phase, FlightPhase::parked);
    EXPECT_EQ(again->standNumber, lf_standNamed("R1").number);
    EXPECT_TRUE(lf_standNamed("R1").liveTaken);
}

}  // namespace
}  // namespace qdx::test
