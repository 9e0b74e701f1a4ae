// The nearest-stand name: its reach, the user aircraft in the air, a replaced list, and the three
// threads that ask for it while the engine republishes the list.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "stand_choice_fixture.h"

namespace qdx::test {
namespace {

class NearestStandTest : public StandTest {};

// The point asked for lies the given metres from the stand in the given bearing. The expected name
// may be that of a neighbour, or empty when no stand is in reach.
struct ReachCase {
    const char* stand;
    double metres;
    double bearingDeg;
    const char* expected;
};

// The reach includes 55 m itself and ends before 56 m. A point 25 m east of N1 belongs to N2, as
// the two are 40 m apart and the nearer one wins.
TEST_F(NearestStandTest, NamesTheStandWithin55Metres) {
    const ReachCase cases[] = {
        {"G1", 0.0, 0.0, "G1"},   {"G1", 55.0, 0.0, "G1"},  {"G1", 54.9, 180.0, "G1"},
        {"G1", 56.0, 0.0, ""},    {"G3", 56.0, 180.0, ""},  {"N1", 25.0, 90.0, "N2"},  // 15 m from N2
        {"N1", 15.0, 270.0, "N1"},
    };
    for (const ReachCase& c : cases) {
        // The factor turns metres into feet, so 55 m is passed as about 180.4.
        const LatLon p = gf_destinationPoint(lf_standNamed(c.stand).position, c.bearingDeg * degToRad,
                                             c.metres * 3.280839895013123);
        EXPECT_EQ(gf_nearestStandName(p), c.expected) << c.stand << " " << c.metres << " m";
    }
}

TEST_F(NearestStandTest, FirstOfEqualDistancesWins) {
    // Half way between N1 and N2 (40 m apart): both 20 m away.
    const LatLon mid = lf_eastOf(lf_standNamed("N1").position, 20.0);
    // Shows first that the distances really are equal, as otherwise the answer N1 would say
    // nothing about how a tie is settled.
    EXPECT_NEAR(gf_distanceNm(mid, lf_standNamed("N1").position), gf_distanceNm(mid, lf_standNamed("N2").position),
                1e-9);
    EXPECT_EQ(gf_nearestStandName(mid), "N1");
}

TEST_F(NearestStandTest, EmptyWhileTheUserFlies) {
    const LatLon p = lf_standNamed("G2").position;
    EXPECT_EQ(gf_nearestStandName(p), "G2");
    // The flag alone silences the answer at every position, and setting it again brings the name
    // back without a new publication of the list.
    userOnGround.store(false);
    EXPECT_EQ(gf_nearestStandName(p), "");
    EXPECT_EQ(gf_nearestStandName(lf_standNamed("R1").position), "");
    userOnGround.store(true);
    EXPECT_EQ(gf_nearestStandName(p), "G2");
}

TEST_F(NearestStandTest, AReplacedListAnswersAtAnUnchangedPosition) {
    const LatLon p = lf_standNamed("G1").position;
    EXPECT_EQ(gf_nearestStandName(p), "G1");  // cached now
    const std::uint64_t before = gf_standSnapshot()->generation;
    // Renaming the entry in stands has no effect on the askers until the list is published. The
    // new generation number then makes the answer cached for this position stale.
    stands.front().id = "Z9";
    gf_publishStands();
    EXPECT_GT(gf_standSnapshot()->generation, before);
    EXPECT_EQ(gf_nearestStandName(p), "Z9");
    stands.clear();
    gf_publishStands();
    EXPECT_EQ(gf_nearestStandName(p), "");
    gf_resetTraffic();
    EXPECT_TRUE(gf_standSnapshot()->stands.empty());
}

TEST_F(NearestStandTest, TheSnapshotCarriesNumberIdAndPosition) {
    const auto snap = gf_standSnapshot();
    // The size is asserted first because the loop indexes both lists by the same i. The snapshot
    // keeps the order of stands.
    ASSERT_EQ(snap->stands.size(), stands.size());
    for (std::size_t i = 0; i < stands.size(); ++i) {
        EXPECT_EQ(snap->stands[i].number, stands[i].number);
        EXPECT_EQ(snap->stands[i].id, stands[i].id);
        EXPECT_EQ(snap->stands[i].position.lat, stands[i].position.lat);
        EXPECT_EQ(snap->stands[i].position.lon, stands[i].position.lon);
    }
}

TEST_F(NearestStandTest, TheUserStandGoesThroughTheLinkHook) {
    gf_setSimLinkHooks({.nearestStandName = gf_nearestStandName, .reserveUserStand = {}, .simNoLongerConnected = {}});
    lf_setUser(lf_eastOf(lf_standNamed("R2").position, 5.0), true);
    EXPECT_EQ(gf_userStandName(), "R2");
    userOnGround.store(false);
    EXPECT_EQ(gf_userStandName(), "");
    // The hooks are global, so they are emptied before the next test runs.
    gf_setSimLinkHooks({});
}

// The engine thread replaces the list (two lists of different names at the same places) while a
// link-like and a reader-like thread ask; every answer is a name of one of the lists.
TEST_F(NearestStandTest, ThreeThreadsAskWhileTheListIsReplaced) {
    // The askers read positions from this copy, because stands itself is replaced by the engine
    // thread while they run.
    const std::vector<Stand> listA = stands;
    std::vector<Stand> listB = stands;
    for (Stand& s : listB) s.id += "b";
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> answers{0};
    auto asker = [&](std::size_t offset) {
        std::size_t i = offset;
        while (!done.load()) {
            const Stand& s = listA[i % listA.size()];
            const std::string name = gf_nearestStandName(s.position);
            // An empty name is a valid answer, since every third round publishes an empty list.
            if (!name.empty() && name != s.id && name != s.id + "b") wrong.fetch_add(1);
            answers.fetch_add(1);
            ++i;
        }
    };
    std::thread link(asker, 0);
    std::thread reader(asker, 5);
    for (int round = 0; round < 400; ++round) {
        // The rounds start with listB, listA, empty, listA, listB, empty, so each list follows an
        // empty one as well as the other names.
        stands = (round % 3 == 2) ? std::vector<Stand>{} : (round % 2 == 0 ? listB : listA);
        gf_publishStands();
        // The publishing thread must see its own change at once, whereas the other two may still
        // get a name from either list.
        const std::string name = gf_nearestStandName(listA[3].position);
        if (!stands.empty()) {
            EXPECT_EQ(name, stands[3].id);
        } else {
            EXPECT_EQ(name, "");
        }
    }
    // Makes sure that the askers really ran alongside, as 400 rounds could be over before they got
    // going.
    ASSERT_TRUE(waitFor([&] { return answers.load() > 200; }));
    done = true;
    link.join();
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace qdx::test
