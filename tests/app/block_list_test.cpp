// The cs->oid list on the window: refilled from the live aircraft on the worker, reset on
// request, and read by the window thread while the worker refills it.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/requests.h"
#include "face_fixture.h"
#include "support/traffic_fixture.h"

namespace qdx {
namespace {

using test::TrafficSpec;

// Fills the callsign list from live aircraft and checks what the window then shows and enables.
// Each test sets the shared request flags and calls the serving functions itself, so no session
// loop is needed. Traffic is global state: it is cleared before the first aircraft is added and
// again before the base fixture is torn down. One test checks the fill rules on one thread, the
// other reads the list while a second thread rewrites it.
class BlockListWindow : public test::FaceFixture {
protected:
    void SetUp() override {
        FaceFixture::SetUp();
        lf_enableControls();
        test::lf_clearTraffic();
    }
    void TearDown() override {
        test::lf_clearTraffic();
        FaceFixture::TearDown();
    }
    static void add(std::uint32_t id, const std::string& cs, FlightPhase phase) {
        test::lf_addLiveAc(TrafficSpec{.id = id, .callsign = cs, .position = {52.3, 4.7}}).phase = phase;
    }
    // Reads the entries from the window's combo box, not from the setting's own list. An entry
    // without text becomes "?", so it fails the comparison instead of shortening the result.
    std::vector<std::string> items(const OptionControl& c) {
        std::vector<std::string> out;
        for (int i = 0; i < ui.comboCount(c.controlId); ++i) out.push_back(ui.comboItemText(c.controlId, i).value_or("?"));
        return out;
    }
};

struct FillCase {
    const char* name;
    bool withAircraft;
    // State of the Unblock button before the fill. The two fields below are expected results: the
    // list is enabled when it has aircraft, Block only when Unblock is also off.
    bool unblockEnabled;
    bool listEnabled;
    bool blockEnabled;
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class BlockListFill : public BlockListWindow, public ::testing::WithParamInterface<FillCase> {};

TEST_P(BlockListFill, FillsTheListAndEnablesByItsRules) {
    const FillCase c = GetParam();
    auto& s = gf_settings();
    auto& b = gf_buttons();
    if (c.withAircraft) {
        add(0x400001, "KLM12", FlightPhase::taxi);
        add(0x400002, "AFR7", FlightPhase::flying);
    }
    // Present in every row, so the rows named "none" still have live traffic. Their empty list
    // proves that a parked aircraft is left out.
    add(0x400003, "DLH4", FlightPhase::parked);
    ui.enable(b.Unblock.controlId, c.unblockEnabled);
    // Block and the list start in the opposite of their expected state, so a fill that leaves them
    // alone fails.
    ui.enable(b.Block.controlId, !c.blockEnabled);
    ui.enable(s.CALLSIGN_2_OBJECTID.controlId, !c.listEnabled);
    csOidRequest = true;

    gf_sessionHooks().fillBlockList = gf_fillBlockListControls;
    gf_serveCsOidRequest();

    if (c.withAircraft) {
        // KLM12 was added first, so this order comes from sorting, and the first entry becomes the
        // selection.
        EXPECT_EQ(items(s.CALLSIGN_2_OBJECTID), (std::vector<std::string>{"AFR7", "KLM12"}));
        EXPECT_EQ(selectedText(s.CALLSIGN_2_OBJECTID), "AFR7");
        EXPECT_EQ(s.CALLSIGN_2_OBJECTID.value(), "AFR7");
    } else {
        EXPECT_TRUE(items(s.CALLSIGN_2_OBJECTID).empty());
    }
    EXPECT_EQ(enabled(s.CALLSIGN_2_OBJECTID), c.listEnabled);
    EXPECT_EQ(enabled(b.Block), c.blockEnabled);
}

INSTANTIATE_TEST_SUITE_P(Table, BlockListFill,
                         ::testing::Values(FillCase{"aircraft_unblock_off", true, false, true, true},
                                           FillCase{"aircraft_unblock_on", true, true, true, false},
                                           FillCase{"none_unblock_off", false, false, false, false},
                                           FillCase{"none_unblock_on", false, true, false, false}),
                         [](const ::testing::TestParamInfo<FillCase>& i) { return std::string(i.param.name); });

// The window thread asks for resets and reads the list while the worker refills it and serves
// the resets; every reading is one of the two whole lists (run it under ThreadSanitizer too).
TEST_F(BlockListWindow, TheWindowReadsTheListWhileTheWorkerRefillsAndResetsIt) {
    auto& s = gf_settings();
    add(0x400001, "KLM12", FlightPhase::taxi);
    add(0x400002, "AFR7", FlightPhase::flying);
    gf_sessionHooks().fillBlockList = gf_fillBlockListControls;
    const std::vector<std::string> filled{"AFR7", "KLM12"};
    // A reset list holds one empty entry. A list with no entries at all would count as odd.
    const std::vector<std::string> reset{""};
    std::atomic<bool> done{false};
    std::atomic<int> served{0};

    std::thread worker([&] {
        for (int i = 0; i < 400; ++i) {
            csOidRequest = true;
            gf_serveCsOidRequest();
            gf_serveResetBlockListRequest();
            served.fetch_add(1);
        }
        done = true;
    });
    int odd = 0;
    int readings = 0;
    // The body runs before the test of done, so there is at least one reading even if the worker
    // finishes first.
    do {
        resetBlockListRequest = true;
        const auto list = s.CALLSIGN_2_OBJECTID.list->snapshot();
        // A refill may fall between the two reads, so list and value are each checked alone, never
        // against each other.
        const auto value = s.CALLSIGN_2_OBJECTID.value();
        if (list != filled && list != reset) ++odd;
        if (value != "" && value != "AFR7") ++odd;
        ui.pump();
        ++readings;
    } while (!done.load());
    worker.join();
    EXPECT_EQ(odd, 0);
    EXPECT_GT(readings, 0);
    EXPECT_EQ(served.load(), 400);

    // The last reset asked for is served by the next second.
    resetBlockListRequest = true;
    gf_serveResetBlockListRequest();
    EXPECT_EQ(s.CALLSIGN_2_OBJECTID.list->snapshot(), reset);
    EXPECT_EQ(s.CALLSIGN_2_OBJECTID.value(), "");
    EXPECT_FALSE(enabled(s.CALLSIGN_2_OBJECTID));
    EXPECT_FALSE(enabled(gf_buttons().Block));
}

}  // namespace
}  // namespace qdx
