// The session worker's side of the window's requests, with the neighbours' hooks faked.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands.h"
#include "app/edit_commands.h"
#include "face_fixture.h"
#include "core/parameter_store.h"
#include "livery/livery_tables.h"
#include "simlink/sim_link.h"

namespace qdx {
namespace {

// Replaces session hooks with recorders, so a test sees which of them ran, in what order and with
// which arguments. The tests act on the window first, then call the serving functions themselves
// in the worker's place.
class RequestsTest : public test::FaceFixture {
protected:
    void SetUp() override {
        FaceFixture::SetUp();
        lf_enableControls();
        waitingForSim.store(false);
        // The lambdas hold this, so the hooks may be called only while the fixture exists.
        auto& h = gf_sessionHooks();
        h.removeAllStatics = [this] { calls.push_back("removeAllStatics"); };
        h.fillBlockList = [this] { calls.push_back("fillBlockList"); };
        h.removeBlockedCallsign = [this] { calls.push_back("removeBlockedCallsign"); };
        h.trimLiveToMax = [this] { calls.push_back("trimLiveToMax"); };
        h.queueNavLights = [this](bool on) { calls.push_back(on ? "navLights on" : "navLights off"); };
        // Recorded as text, for example "setTimeShift 181", with " quiet" added when the flag is
        // set.
        h.setTimeShift = [this](std::int32_t m, bool quiet) {
            calls.push_back("setTimeShift " + std::to_string(m) + (quiet ? " quiet" : ""));
        };
        h.applySimTime = [this] { calls.push_back("applySimTime"); };
        h.touchParkAirport = [this](const std::string& code, const LatLon&) { calls.push_back("touch " + code); };
    }
    void TearDown() override {
        // These are globals that outlive the fixture, so values left by one test would reach the
        // next one in the process.
        userOnGround = false;
        gf_resetLiveryTables();
        liveriesProcessed = false;
        FaceFixture::TearDown();
    }
    std::vector<std::string> calls;
};

TEST_F(RequestsTest, NothingIsServedWithoutARequest) {
    gf_serveWindowRequests(30);
    lf_rereadDestination();
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(parkDisabled.load());
}

TEST_F(RequestsTest, TheWindowsCommandsReachTheEngineThroughTheWorkerOnly) {
    auto& s = gf_settings();
    auto& b = gf_buttons();
    click(s.NAV_LIGHTS_WHILE_PARKED);
    pick(s.MAX_LIVE_SEL, "25");
    // lf_enableControls left both buttons off, so they are switched on by hand for the clicks.
    for (const auto* c : {&b.CsOid, &b.FlushStatic}) ui.enable(c->controlId, true);
    click(b.CsOid);
    click(b.FlushStatic);
    typeAndEnter(s.BLOCK_CALLSIGN, "KLM1234");
    click(s.AUTO_RANGE);  // off
    click(s.AUTO_RANGE);  // on again
    click(s.SIM_TIME);
    userOnGround = true;
    EXPECT_TRUE(calls.empty()) << "the window thread called none of them";
    EXPECT_EQ(s.RANGE.value(), 40) << "the range is the worker's to change";

    // The requests are served in a fixed order, not in that of the clicks: the nav lights were
    // clicked first and come fourth.
    gf_serveWindowRequests(30);
    EXPECT_EQ(calls, (std::vector<std::string>{"removeAllStatics", "fillBlockList", "removeBlockedCallsign",
                                               "navLights off", "trimLiveToMax", "applySimTime"}));
    EXPECT_EQ(s.RANGE.value(), 10) << "the automatic range on the ground";
    calls.clear();
    // Serving takes the requests back, so another second finds nothing to do.
    gf_serveWindowRequests(31);
    EXPECT_TRUE(calls.empty()) << "each request served once";
}

TEST_F(RequestsTest, FlushStaticSwitchesInitialLoadOnlyOnForTheSession) {
    auto& s = gf_settings();
    flushStaticRequest.store(true);
    gf_serveFlushStaticRequest();
    EXPECT_EQ(calls, std::vector<std::string>{"removeAllStatics"});
    EXPECT_TRUE(s.INITIAL_LOAD_ONLY.value());
    EXPECT_EQ(ui.isChecked(s.INITIAL_LOAD_ONLY.controlId), true);
    EXPECT_EQ(saved("INITIAL_LOAD_ONLY"), std::nullopt) << "not saved";
    EXPECT_FALSE(flushStaticRequest.load());
}

// The second click leaves a request, but the setting is off again when the worker comes. The
// worker must go by the setting at that moment, or it would overwrite the range chosen by hand
// with 10.
TEST_F(RequestsTest, AutoRangeSwitchedOffAgainBeforeTheWorkerCameIsNotApplied) {
    auto& s = gf_settings();
    click(s.AUTO_RANGE);  // off
    click(s.AUTO_RANGE);  // on: request
    click(s.AUTO_RANGE);  // off again
    userOnGround = true;
    gf_serveAutoRangeRequest();
    EXPECT_EQ(s.RANGE.value(), 40) << "the range chosen by hand stays";
}

// Switched on, the range follows the user aircraft at once, shown in its list.
TEST_F(RequestsTest, AutoRangeSwitchedOnAppliesTheRangeOnTheWorker) {
    auto& s = gf_settings();
    struct Case {
        bool onGround;
        std::int32_t range;
    };
    for (const Case c : {Case{true, 10}, Case{false, 40}}) {
        SCOPED_TRACE(c.onGround ? "on the ground" : "in the air, no park airport");
        // 25 differs from both expected ranges, so 10 and 40 can only come from serving the
        // request.
        gf_setRange(25);
        gf_setControlText(s.RANGE);
        // A request comes from switching on, so the box must be off first; the round before leaves
        // it on.
        if (s.AUTO_RANGE.value()) click(s.AUTO_RANGE);  // off first
        click(s.AUTO_RANGE);                           // on: request
        ASSERT_TRUE(s.AUTO_RANGE.value());
        userOnGround = c.onGround;
        gf_serveWindowRequests(30);
        EXPECT_EQ(s.RANGE.value(), c.range);
        EXPECT_EQ(rangeNm.load(), static_cast<double>(c.range));
        EXPECT_EQ(selectedText(s.RANGE), std::to_string(c.range));
        EXPECT_FALSE(autoRangeRequest.load());
    }
}

TEST_F(RequestsTest, TheLiveryTablesAreResetOnlyByTheirNextBuild) {
    liveryTable["KLM"]["B738"] = {LiveryTitle{"KLM Boeing 737-800", false}};
    liveriesProcessed = true;
    auto& s = gf_settings();
    // Off first, and with the mark in line, so that the click switches it on and leaves the
    // request.
    s.SCAN_LIVERIES.setValue(false);
    s.SCAN_LIVERIES.setCheckMark();
    waitingForSim.store(true);
    click(s.SCAN_LIVERIES);
    EXPECT_TRUE(resetLiveryTablesRequest.load());
    EXPECT_TRUE(liveryTable.contains("KLM")) << "not on the window thread";
    gf_serveWindowRequests(30);
    EXPECT_TRUE(liveryTable.contains("KLM")) << "not in the per-second step either: live views would dangle";
    EXPECT_TRUE(resetLiveryTablesRequest.load());
    EXPECT_TRUE(calls.empty());

    std::filesystem::create_directories("output");
    test::writeFile("output/LiveriesScanned.xml",
                    R"(<liveries><liv airl="DLH" type="A320" title="Lufthansa A320" /></liveries>)");
    // The build takes the request: it empties the tables before it fills them from the file. The
    // old KLM entry is gone and the new DLH entry is there; in the other order DLH would be lost
    // too.
    gf_processScannedLiveries();
    EXPECT_FALSE(resetLiveryTablesRequest.load());
    EXPECT_TRUE(liveriesProcessed);
    EXPECT_FALSE(liveryTable.contains("KLM"));
    ASSERT_TRUE(liveryTable.contains("DLH"));
    EXPECT_EQ(liveryTable.at("DLH").at("A320").front().title, "Lufthansa A320");
}

TEST_F(RequestsTest, TheBlockListIsResetOnTheWorker) {
    auto& s = gf_settings();
    auto& b = gf_buttons();
    s.CALLSIGN_2_OBJECTID.list->assign({"AFR12", "KLM1234"});
    gf_fillCombo(s.CALLSIGN_2_OBJECTID);
    ui.enable(s.CALLSIGN_2_OBJECTID.controlId, true);
    pick(s.CALLSIGN_2_OBJECTID, "KLM1234");
    click(b.Block);
    EXPECT_EQ(s.CALLSIGN_2_OBJECTID.value(), "KLM1234") << "the window only asks";

    // The worker moves the chosen callsign to BLOCK_CALLSIGN and resets the list to one empty
    // entry, which is why the count is 1 and not 0. It has to take the callsign before the reset
    // empties the value.
    gf_serveWindowRequests(0);
    EXPECT_EQ(s.CALLSIGN_2_OBJECTID.list->snapshot(), std::vector<std::string>{""});
    EXPECT_EQ(s.CALLSIGN_2_OBJECTID.value(), "");
    EXPECT_EQ(ui.comboCount(s.CALLSIGN_2_OBJECTID.controlId), 1);
    EXPECT_FALSE(enabled(s.CALLSIGN_2_OBJECTID));
    EXPECT_FALSE(enabled(b.Block));
    EXPECT_EQ(s.BLOCK_CALLSIGN.value(), "KLM1234");
    EXPECT_EQ(calls, std::vector<std::string>{"removeBlockedCallsign"});
}

TEST_F(RequestsTest, TimeShiftChoicesAreAppliedOnTheWorker) {
    auto& s = gf_settings();
    for (const auto* p : {&s.TIME_SHIFT_DAYS, &s.TIME_SHIFT_HOURS, &s.TIME_SHIFT_MINS}) gf_fillCombo(*p);
    pick(s.TIME_SHIFT_HOURS, "3");
    pick(s.TIME_SHIFT_MINS, "1");
    // Two choices give one call, with both taken together: 3 * 60 + 1 = 181 minutes.
    gf_serveTimeShiftRequests();
    EXPECT_EQ(calls, std::vector<std::string>{"setTimeShift 181"}) << "the latest choice";
}

struct NowCase {
    std::int32_t sessionSeconds;
    const char* info;
};

// The wait is 15 - sessionSeconds % 15: 44 gives 1, with the singular, and 17 gives 13. On a step
// itself, at 0 or 30, it is the full 15 and not 0.
TEST_F(RequestsTest, NowAnnouncesTheUpdateAtTheNextFifteenSecondStep) {
    auto& b = gf_buttons();
    parkAirportOpen.store(true);
    ui.enable(b.Now.controlId, true);
    for (const auto& c : std::vector<NowCase>{{30, "VLMR_P3D will update static parking in 15 seconds ..."},
                                              {44, "VLMR_P3D will update static parking in 1 second ..."},
                                              {0, "VLMR_P3D will update static parking in 15 seconds ..."},
                                              {17, "VLMR_P3D will update static parking in 13 seconds ..."}}) {
        // Serving Now disabled the parking in the round before, so it is enabled again. The 3
        // below differs from the 20 expected afterwards, which shows that both countdowns were
        // set.
        gf_enablePark();
        parkUpdateRequest.store(false);
        parkCountdownMinutes.store(3);
        gf_windowState().minutesToParkUpdate.store(3);
        ui.enable(b.Now.controlId, true);
        click(b.Now);
        gf_serveNowRequest(c.sessionSeconds);
        EXPECT_EQ(info(), c.info);
        EXPECT_FALSE(logHas(c.info)) << "shown, not logged";
        EXPECT_TRUE(parkUpdateRequest.load());
        EXPECT_TRUE(parkDisabled.load());
        EXPECT_FALSE(enabled(b.Now));
        EXPECT_EQ(parkCountdownMinutes.load(), 20);
        EXPECT_EQ(gf_windowState().minutesToParkUpdate.load(), 20);
    }
}

// The airport closes between the click and the serving. The request is dropped, not kept, or it
// could still take effect at an airport that opens later.
TEST_F(RequestsTest, NowForAParkAirportThatClosedMeanwhileDoesNothing) {
    parkAirportOpen.store(true);
    ui.enable(gf_buttons().Now.controlId, true);
    click(gf_buttons().Now);
    parkAirportOpen.store(false);
    gf_serveNowRequest(30);
    EXPECT_FALSE(parkUpdateRequest.load());
    EXPECT_FALSE(parkDisabled.load());
    EXPECT_FALSE(nowRequest.load());
}

}  // namespace
}  // namespace qdx
