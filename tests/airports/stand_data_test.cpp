/*
 * Checks the nearest-stand search, the shared scan log and the port through which the airport
 * table asks for stand distances. The search returns nautical miles and writes the stand's id to
 * an out parameter, or returns 100 and leaves the id alone when nothing is found. Log and port are
 * process-wide state, so tests drain the log before counting lines and clear the port when done.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "airports/stand_data.h"
#include "refdata/registration.h"
#include "support/test_support.h"

namespace qdx {
namespace {

TEST(StandData, NearestStand) {
    const std::vector<StandPoint> stands = {
        {"far", {1.0, 0.0}},     // 60 nm
        {"A1", {0.01, 0.0}},     // 0.6 nm
        {"A2", {0.0, 0.01}},     // 0.6 nm as well: not strictly nearer, A1 stays
        {"B1", {0.005, 0.0}},    // 0.3 nm
    };
    std::string id = "before";
    EXPECT_NEAR(gf_nearestStand(stands, {0, 0}, id), 0.3, 1e-9);
    EXPECT_EQ(id, "B1");
    EXPECT_NEAR(gf_nearestStand({stands[1], stands[2]}, {0, 0}, id), 0.6, 1e-9);
    EXPECT_EQ(id, "A1");

    // Nothing strictly within 100 nm: 100 and the id unchanged.
    id = "unchanged";
    EXPECT_EQ(gf_nearestStand({{"x", {10.0, 0.0}}}, {0, 0}, id), 100.0);
    EXPECT_EQ(gf_nearestStand({}, {0, 0}, id), 100.0);
    EXPECT_EQ(id, "unchanged");
}

TEST(StandData, AirportWithoutStandFile) {
    // An empty current directory leaves no stand file for ZZZZ to be found.
    const test::TempDir dir;
    const test::ScopedCwd cwd(dir.path());
    std::string id = "unchanged";
    EXPECT_EQ(gf_readDestApfForClosestStand("ZZZZ", {52.3, 4.76}, id), 100.0);
    EXPECT_EQ(id, "unchanged");
}

TEST(StandData, ScanLogFromManyThreads) {
    gf_takeScanLogLines();
    std::vector<std::thread> tasks;
    for (int t = 0; t < 4; ++t) {
        tasks.emplace_back([t] {
            for (int i = 0; i < 100; ++i) gf_addScanLogLine("task " + std::to_string(t));
        });
    }
    // Joining first means all 4 x 100 lines are in before the count; the first take then empties
    // the log for the second.
    for (auto& t : tasks) t.join();
    EXPECT_EQ(gf_takeScanLogLines().size(), 400u);
    EXPECT_TRUE(gf_takeScanLogLines().empty());
}

TEST(StandData, ConnectedToTheAirportTable) {
    gf_takeScanLogLines();
    gf_connectStandDataToAirportTable();
    EXPECT_EQ(gf_publisherFromFilename("ORBX_LOWI.bgl"), "simaddon");
    EXPECT_EQ(gf_takeScanLogLines(), std::vector<std::string>{"from filename => publisher simaddon"});
    std::string id = "unchanged";
    ASSERT_NE(gf_standDataPort(), nullptr);
    EXPECT_EQ(gf_standDataPort()->closestStandDistanceNm(Airport{"EHAM"}, {0, 0}, id), 100.0);
    gf_setStandDataPort(nullptr);
}

}  // namespace
}  // namespace qdx
