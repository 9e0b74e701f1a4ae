// Clicks on the buttons and check boxes and selections in the lists of the options band.
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands.h"
#include "core/parameter_store.h"
#include "core/stop.h"
#include "face_fixture.h"

namespace qdx {
namespace {

// Tests click and select through the simulated window and then look at four places: the setting,
// its saved value, the controls, and the request flags left for the worker. The worker does not
// run here, so a flag stays set until a test clears it.
class CommandsTest : public test::FaceFixture {
protected:
    void SetUp() override {
        FaceFixture::SetUp();
        lf_enableControls();
        // The state of a connected simulator. The scan boxes restart the session while this is
        // true, so the tests of that behaviour set it themselves.
        waitingForSim.store(false);
    }
};

// One check box clicked twice: the value flips and is saved each time, with its info texts.
struct BoxCase {
    // A function instead of a pointer, so that the settings are looked up when the row is used and
    // not while the table is being built.
    BoolControlParameter* (*setting)();
    // A row can ask for three outcomes: a new text, a cleared text with nullopt, or no change by
    // naming the older text that the test puts there first.
    std::optional<std::string> infoOn;   // nullopt: the info text is cleared
    std::optional<std::string> infoOff;
};
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.setting()->name; }

class CheckBoxes : public CommandsTest, public ::testing::WithParamInterface<BoxCase> {};

// Two clicks cover both directions whatever the default is, and leave the setting as it was.
TEST_P(CheckBoxes, FlipSaveAndShowTheirInfo) {
    const auto& c = GetParam();
    auto* p = c.setting();
    for (int i = 0; i < 2; ++i) {
        const bool before = p->value();
        // Placed before each click so that a cleared text and an untouched one can be told apart.
        gf_showInfo("an older info");
        // Some boxes are disabled by the state of others; enabling the box lets every row be
        // clicked.
        ui.enable(p->controlId, true);
        click(*p);
        const bool on = !before;
        EXPECT_EQ(p->value(), on);
        EXPECT_EQ(ui.isChecked(p->controlId), on) << "the handler sets the mark";
        EXPECT_EQ(saved(p->name), on ? "true" : "false");
        EXPECT_TRUE(logHas(p->name + "=" + (on ? "true" : "false")));
        const auto& want = on ? c.infoOn : c.infoOff;
        // A missing value is compared as an empty text, which is how a cleared info reads.
        EXPECT_EQ(info(), want.value_or("")) << (on ? "switched on" : "switched off");
    }
    // Matters for the two scan boxes, which do request a stop while the simulator is still
    // awaited.
    EXPECT_FALSE(stopRequested()) << "no restart once the simulator is connected";
}

// A lambda without captures converts to the plain function pointer that BoxCase holds.
#define SETTING(name) [] { return &gf_settings().name; }
// Has to stay above the table, as objects at namespace scope in one file are initialised in the
// order they are defined.
const std::string nextStart = "at the next start of VLMR_P3D, recommended after you have add/removed ";
// The rows with the older text on both sides are boxes that leave the info alone. AUTO_RANGE is
// the mixed one: switching on keeps the text, switching off clears it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckBoxes,
    ::testing::Values(
        BoxCase{SETTING(LIG_PRIORITIZE),
                "Liveries, for airl+model, in lower lfolders that are already available will be skipped", std::nullopt},
        BoxCase{SETTING(COLLISION_LIVE_PARKED_GND), std::nullopt,
                "Be aware, live aircraft may collide with (run through) static parked on the ground"},
        BoxCase{SETTING(COLLISION_USER_GND), std::nullopt,
                "Be aware, user aircraft may collide with (run through) live aircraft and static parked on the ground"},
        BoxCase{SETTING(COLLISION_USER_AIR), std::nullopt,
                "Be aware, user aircraft may collide with (run through) live aircraft in the air"},
        BoxCase{SETTING(INITIAL_LOAD_ONLY),
                "Initial Load Only: static parked aircraft are generated once, no renewal every 20 minutes",
                std::nullopt},
        BoxCase{SETTING(ALWAYS_ON_TOP), "VLMR_P3D's window will remain visible", std::nullopt},
        BoxCase{SETTING(SUPPRESS_STUB), "Exclude FSLTL-liveries titles ending with _STUB from scan", std::nullopt},
        BoxCase{SETTING(GUID_CHANGES), std::nullopt,
                "Be aware, no more livery updates: you miss correct data for Learn, LittleNavMap, etc!"},
        BoxCase{SETTING(AIRBORNE_ONLY), "Be aware, airborne live traffic only!  (greater than 300 ft above ground ...)",
                std::nullopt},
        BoxCase{SETTING(SCAN_LIVERIES), "Your liveries will be scanned " + nextStart + "AI aircraft models/liveries",
                std::nullopt},
        BoxCase{SETTING(SCAN_AIRPORTS), "Your airports will be scanned " + nextStart + "airports", std::nullopt},
        BoxCase{SETTING(PARK_SOFT), "an older info", "an older info"},
        BoxCase{SETTING(WEEK), "an older info", "an older info"},
        BoxCase{SETTING(LEARN_SOFT), "an older info", "an older info"},
        BoxCase{SETTING(KEEP_SIM_TIME_PAR), "an older info", "an older info"},
        BoxCase{SETTING(STRAIGHT_PBS_ONLY), "an older info", "an older info"},
        BoxCase{SETTING(LOG), "an older info", "an older info"},
        BoxCase{SETTING(LIGHT_AIRCRAFT), "an older info", "an older info"},
        BoxCase{SETTING(HELICOPTERS), "an older info", "an older info"},
        BoxCase{SETTING(HIGH_PERF_AIRCRAFT), "an older info", "an older info"},
        BoxCase{SETTING(NAV_LIGHTS_WHILE_PARKED), "an older info", "an older info"},
        BoxCase{SETTING(RT_PARKTRAFFIC_ONLY), "an older info", "an older info"},
        BoxCase{SETTING(SIM_TIME), "an older info", "an older info"},
        BoxCase{SETTING(AUTO_RANGE), "an older info", std::nullopt}));
#undef SETTING

// While the simulator is awaited a new scan can still be made at once, so the click ends the
// session with a restart instead of announcing the scan for the next start.
TEST_F(CommandsTest, ScanLiveriesBeforeTheSimulatorRestartsTheSessionAfterTwoSeconds) {
    auto& s = gf_settings();
    s.SCAN_LIVERIES.setValue(false);
    // Brings the box in line with the value just set, so that the click switches it on.
    s.SCAN_LIVERIES.setCheckMark();
    waitingForSim.store(true);
    click(s.SCAN_LIVERIES);
    EXPECT_TRUE(s.SCAN_LIVERIES.value());
    EXPECT_EQ(saved("SCAN_LIVERIES"), "true");
    EXPECT_EQ(info(), "Your liveries will be scanned");
    EXPECT_TRUE(logHas("Your liveries will be scanned"));
    EXPECT_TRUE(stopRequested());
    EXPECT_EQ(exitReason(), ExitReason::NewSettings);
    EXPECT_EQ(restartDelaySeconds(), 2);
    EXPECT_TRUE(resetLiveryTablesRequest.load()) << "the tables are the worker's to reset";

    // The second click only has to remove the announcement; the stop already requested is not
    // looked at again.
    click(s.SCAN_LIVERIES);
    EXPECT_EQ(info(), "") << "switched off";
}

TEST_F(CommandsTest, ScanAirportsBeforeTheSimulatorRestartsTheSessionAfterTwoSeconds) {
    auto& s = gf_settings();
    s.SCAN_AIRPORTS.setValue(false);
    s.SCAN_AIRPORTS.setCheckMark();
    waitingForSim.store(true);
    // With a stop already recorded, the click's own request must change neither the reason nor the
    // delay, hence 0 seconds below and not 2.
    gf_requestStop(ExitReason::SimWasClosed, 0);  // an earlier stop wins
    click(s.SCAN_AIRPORTS);
    EXPECT_EQ(info(), "Your airports will be scanned");
    EXPECT_EQ(exitReason(), ExitReason::SimWasClosed);
    EXPECT_EQ(restartDelaySeconds(), 0);
    // Only the livery scan asks for the livery tables to be reset.
    EXPECT_FALSE(resetLiveryTablesRequest.load());
}

// Each box is clicked on and off again, since a handler that acts in one direction only would pass
// a single click.
TEST_F(CommandsTest, CheckBoxEffectsBeyondTheirInfo) {
    auto& s = gf_settings();
    click(s.ALWAYS_ON_TOP);
    EXPECT_TRUE(ui.topmost());
    click(s.ALWAYS_ON_TOP);
    EXPECT_FALSE(ui.topmost());

    click(s.NAV_LIGHTS_WHILE_PARKED);  // default on: now off
    // The request carries the wanted state, 0 for off and 1 for on, and not merely that something
    // changed.
    EXPECT_EQ(navLightsRequest.load(), 0);
    click(s.NAV_LIGHTS_WHILE_PARKED);
    EXPECT_EQ(navLightsRequest.load(), 1);

    // Throws away the areas invalidated so far, so that the counts band found below can only come
    // from the next click.
    ui.takeInvalidations();
    click(s.RT_PARKTRAFFIC_ONLY);
    EXPECT_TRUE(rtParkTrafficOnlySwitched.load());
    EXPECT_FALSE(enabled(s.WEEK));
    EXPECT_FALSE(enabled(s.MAX_FIT_FL));
    bool counts = false;
    for (const auto& r : ui.takeInvalidations()) counts = counts || r == bands::counts;
    EXPECT_TRUE(counts);
    click(s.RT_PARKTRAFFIC_ONLY);
    EXPECT_FALSE(rtParkTrafficOnlySwitched.load());
    EXPECT_TRUE(enabled(s.WEEK));

    click(s.SIM_TIME);
    // Reads the flag and clears it, so that the second click has to raise it again; both
    // directions need the time applied.
    EXPECT_TRUE(applySimTimeRequest.exchange(false));
    EXPECT_FALSE(enabled(s.TIME_SHIFT_DAYS));
    EXPECT_FALSE(enabled(s.TIME_SHIFT_HOURS));
    EXPECT_FALSE(enabled(s.TIME_SHIFT_MINS));
    click(s.SIM_TIME);
    EXPECT_TRUE(applySimTimeRequest.load());
    EXPECT_TRUE(enabled(s.TIME_SHIFT_DAYS));
}

// The automatic range overwrites the range in use, so the one chosen by hand is kept aside and put
// back when the automatic is switched off.
TEST_F(CommandsTest, AutoRangeOffRestoresTheRangeChosenByHand) {
    auto& s = gf_settings();
    click(s.AUTO_RANGE);  // default on: now off
    ASSERT_FALSE(s.AUTO_RANGE.value());
    EXPECT_TRUE(enabled(s.RANGE));
    EXPECT_FALSE(enabled(s.AR_ABOVE_HEIGHT));
    pick(s.RANGE, "25");
    EXPECT_EQ(s.RANGE.value(), 25);
    EXPECT_EQ(saved("RANGE"), "25");
    EXPECT_EQ(rangeNm.load(), 25.0);
    // The range in metres plus a margin of 10 km: 25 x 1852 + 10000 = 56300.
    EXPECT_EQ(rangeMetres.load(), 25 * 1852 + 10000);

    click(s.AUTO_RANGE);
    EXPECT_FALSE(enabled(s.RANGE));
    EXPECT_TRUE(enabled(s.AR_ABOVE_HEIGHT));
    // Stored at the moment the automatic takes over, before it can change the range.
    EXPECT_EQ(manualRange.load(), 25);
    EXPECT_TRUE(autoRangeRequest.load());
    gf_setRange(10);  // what the automatic range chose meanwhile

    gf_showInfo("an older info");
    click(s.AUTO_RANGE);
    // The 10 set meanwhile must be gone from the setting, the list and the range in use alike.
    EXPECT_EQ(s.RANGE.value(), 25);
    EXPECT_EQ(selectedText(s.RANGE), "25");
    EXPECT_EQ(rangeNm.load(), 25.0);
    EXPECT_EQ(info(), "");
}

// With no blocked callsign there is nothing for the worker to do. The button then only decides
// whether Block may be used, which depends on a callsign being chosen.
TEST_F(CommandsTest, UnblockWithNothingBlockedOnlyTellsAndSetsBlock) {
    auto& s = gf_settings();
    auto& b = gf_buttons();
    ui.enable(b.Unblock.controlId, true);
    click(b.Unblock);
    EXPECT_EQ(info(), "Nothing to block or unblock...");
    EXPECT_FALSE(logHas("Nothing to block or unblock..."));
    EXPECT_FALSE(enabled(b.Block)) << "no callsign chosen";
    EXPECT_FALSE(blockRequest.load());
    s.CALLSIGN_2_OBJECTID.setValue("KLM1234");
    click(b.Unblock);
    EXPECT_TRUE(enabled(b.Block));
}

// The clicks raise flags for the worker and disable buttons, so that a request cannot be repeated
// while it is pending.
TEST_F(CommandsTest, RequestButtons) {
    auto& s = gf_settings();
    auto& b = gf_buttons();
    for (const auto* c : {&b.CsOid, &b.Block, &b.Reread, &b.FlushStatic}) ui.enable(c->controlId, true);
    ui.enable(s.DESTINATION.controlId, true);

    click(b.CsOid);
    EXPECT_TRUE(csOidRequest.load());
    EXPECT_FALSE(enabled(b.Block));

    // The CsOid click above has just disabled it.
    ui.enable(b.Block.controlId, true);
    s.CALLSIGN_2_OBJECTID.setValue("AFR12");
    click(b.Block);
    // The chosen callsign is copied into the setting that names the blocked one, saved and shown;
    // Unblock becomes usable in exchange for Block.
    EXPECT_EQ(s.BLOCK_CALLSIGN.value(), "AFR12");
    EXPECT_EQ(saved("BLOCK_CALLSIGN"), "AFR12");
    EXPECT_EQ(boxText(s.BLOCK_CALLSIGN), "AFR12");
    EXPECT_TRUE(enabled(b.Unblock));
    EXPECT_TRUE(blockRequest.load());
    EXPECT_TRUE(resetBlockListRequest.load()) << "the list is reset by the worker";
    EXPECT_FALSE(enabled(b.Block));

    click(b.Reread);
    EXPECT_TRUE(rereadRequest.load());
    EXPECT_FALSE(enabled(b.Reread));
    EXPECT_FALSE(enabled(s.DESTINATION));

    click(b.FlushStatic);
    EXPECT_EQ(info(), "All static parked aircraft will be removed ...");
    EXPECT_FALSE(logHas("All static parked aircraft will be removed ..."));
    EXPECT_TRUE(flushStaticRequest.load());
    EXPECT_FALSE(enabled(b.FlushStatic));
}

// Two conditions stand before the request: an open park airport and Initial Load Only switched
// off. Each click below fulfils one more of them.
TEST_F(CommandsTest, NowAsksTheWorkerOnlyWithAParkAirportAndRenewal) {
    auto& s = gf_settings();
    auto& b = gf_buttons();
    ui.enable(b.Now.controlId, true);
    gf_showInfo("an older info");
    click(b.Now);
    EXPECT_FALSE(nowRequest.load()) << "no park airport";
    EXPECT_EQ(info(), "an older info");

    parkAirportOpen.store(true);
    s.INITIAL_LOAD_ONLY.setValue(true);
    click(b.Now);
    EXPECT_FALSE(nowRequest.load());
    EXPECT_EQ(info(), "") << "Initial Load Only: only the info goes";

    s.INITIAL_LOAD_ONLY.setValue(false);
    click(b.Now);
    EXPECT_TRUE(nowRequest.load());
    EXPECT_FALSE(parkDisabled.load()) << "the announcement is the worker's";
    EXPECT_EQ(parkCountdownMinutes.load(), 20);
}

TEST_F(CommandsTest, TbloOpensTheFolderOrWarns) {
    auto& b = gf_buttons();
    ui.enable(b.Tblo.controlId, true);
    useFolderOpener(0);
    // The handler is called directly here because its return value counts: false when the folder
    // could not be opened.
    EXPECT_FALSE(lf_HandleWMCOMMAND(ui, gf_commandParam(b.Tblo.controlId, ControlEvent::Clicked)))
        << "no tblo.zip yet";
    ASSERT_EQ(ui.messageBoxes().size(), 1U);
    EXPECT_EQ(ui.messageBoxes()[0].text, "Could not open File Explorer at tblo.zip.");
    EXPECT_EQ(ui.messageBoxes()[0].caption, "VLMR");
    EXPECT_EQ(ui.messageBoxes()[0].icon, MessageIcon::Warning);

    test::writeFile(program / "tblo" / "tblo.zip", "PK");
    EXPECT_TRUE(lf_HandleWMCOMMAND(ui, gf_commandParam(b.Tblo.controlId, ControlEvent::Clicked)));
    // The opener receives the folder and not the zip file; the file only has to exist.
    EXPECT_EQ(test::readFile(openerArgs()), (program / "tblo").string() + "\n");
    // Still the one warning from the first attempt.
    EXPECT_EQ(ui.messageBoxes().size(), 1U);
}

// The list starts at 0.5 hours and goes in steps of half an hour, and MAX_FIT holds the position
// in it: 2 x hours - 1, so 1.5 gives 2 and 24.0 gives 47.
TEST_F(CommandsTest, MaxFitHoursBecomeHalfHours) {
    auto& s = gf_settings();
    ui.enable(s.MAX_FIT_FL.controlId, true);
    for (auto [hours, halfHours] : std::vector<std::pair<const char*, int>>{{"0.5", 0}, {"24.0", 47}, {"1.5", 2}, {"10.0", 19}}) {
        pick(s.MAX_FIT_FL, hours);
        EXPECT_EQ(s.MAX_FIT.value(), halfHours) << hours;
        EXPECT_EQ(saved("MAX_FIT"), std::to_string(halfHours)) << hours;
        // Comparing floats for equality is fine here, as halves are represented exactly.
        EXPECT_EQ(s.MAX_FIT_FL.value(), std::stof(hours));
    }
}

TEST_F(CommandsTest, NumberListsStoreAndSave) {
    auto& s = gf_settings();
    pick(s.MATCHING_DEPTH, "2");
    EXPECT_EQ(s.MATCHING_DEPTH.value(), 2);
    EXPECT_EQ(saved("MATCHING_DEPTH"), "2");
    pick(s.AIRP_HEIGHT, "36000");
    EXPECT_EQ(saved("AIRP_HEIGHT"), "36000");
    pick(s.MAX_PARK_SEL, "0");
    EXPECT_EQ(saved("MAX_PARK_SEL"), "0");
    // The label's colour is decided while painting, so a repaint is needed before it can be read.
    repaint();
    EXPECT_EQ(textColour("Max park (static+live):"), palette::yellow);

    ui.enable(s.parking_percentage.controlId, true);
    pick(s.parking_percentage, "45");
    EXPECT_EQ(s.parking_percentage.value(), 45);
    EXPECT_EQ(saved("parking_percentage"), std::nullopt) << "per airport, not in parameters.xml";
}

// The new maximum takes effect through a trim request, inside and outside a park airport. Only the
// value remembered for outside depends on whether one is open.
TEST_F(CommandsTest, MaxLiveTrimsThroughTheWorker) {
    auto& s = gf_settings();
    pick(s.MAX_LIVE_SEL, "50");
    EXPECT_EQ(s.MAX_LIVE_SEL.value(), 50);
    EXPECT_EQ(saved("MAX_LIVE_SEL"), "50");
    EXPECT_EQ(liveMaxOutsidePark.load(), 50);
    // Cleared while reading, so that the second selection has to raise the request itself.
    EXPECT_TRUE(trimLiveRequest.exchange(false));

    parkAirportOpen.store(true);
    pick(s.MAX_LIVE_SEL, "10");
    EXPECT_EQ(liveMaxOutsidePark.load(), 50) << "kept for when the park airport is left";
    EXPECT_TRUE(trimLiveRequest.load());
}

TEST_F(CommandsTest, TimeShiftListsHandTheOffsetToTheWorker) {
    auto& s = gf_settings();
    // The lists must have entries before one can be picked.
    for (const auto* p : {&s.TIME_SHIFT_DAYS, &s.TIME_SHIFT_HOURS, &s.TIME_SHIFT_MINS}) gf_fillCombo(*p);
    pick(s.TIME_SHIFT_DAYS, "2");
    EXPECT_EQ(timeShiftRequest.load(), 2 * 1440);
    pick(s.TIME_SHIFT_MINS, "30");
    // The offset is the sum of all three lists in minutes, so the days picked before still count:
    // 2880 + 30 = 2910.
    EXPECT_EQ(timeShiftRequest.load(), 2 * 1440 + 30);
    EXPECT_EQ(saved("TIME_SHIFT_MINS"), "30");
    repaint();
    EXPECT_TRUE(textItem("days"));
    EXPECT_TRUE(textItem("minutes"));
}

TEST_F(CommandsTest, TheCallsignListEnablesBlockOnlyForANewChoiceWithNothingBlocked) {
    auto& s = gf_settings();
    auto& b = gf_buttons();
    // The choices come from the list behind the setting; filling the combo box afterwards copies
    // them into the control.
    s.CALLSIGN_2_OBJECTID.list->assign({"AFR12", "KLM1234"});
    gf_fillCombo(s.CALLSIGN_2_OBJECTID);
    ui.enable(s.CALLSIGN_2_OBJECTID.controlId, true);

    pick(s.CALLSIGN_2_OBJECTID, "KLM1234");
    EXPECT_EQ(s.CALLSIGN_2_OBJECTID.value(), "KLM1234");
    // A choice for this session only, so it does not go into the saved parameters.
    EXPECT_EQ(saved("CALLSIGN_2_OBJECTID"), std::nullopt);
    EXPECT_TRUE(enabled(b.Block));

    ui.enable(b.Block.controlId, false);
    pick(s.CALLSIGN_2_OBJECTID, "KLM1234");
    EXPECT_FALSE(enabled(b.Block)) << "the same choice leaves Block as it is";

    // An enabled Unblock button is what tells the handler that a callsign is blocked; the new
    // choice is then taken over but Block stays off.
    ui.enable(b.Unblock.controlId, true);  // a callsign is blocked
    pick(s.CALLSIGN_2_OBJECTID, "AFR12");
    EXPECT_EQ(s.CALLSIGN_2_OBJECTID.value(), "AFR12");
    EXPECT_FALSE(enabled(b.Block));
}

// Three inputs that must leave the settings alone: an event of the wrong kind for a list, an
// unknown control, and a selection whose text cannot be read.
TEST_F(CommandsTest, ACommandThatIsNoSelectionOrUnknownIsNotHandled) {
    auto& s = gf_settings();
    EXPECT_FALSE(lf_HandleWMCOMMAND(ui, gf_commandParam(s.RANGE.controlId, ControlEvent::Clicked)));
    EXPECT_EQ(s.RANGE.value(), 40);
    EXPECT_FALSE(lf_HandleWMCOMMAND(ui, gf_commandParam(12345, ControlEvent::Clicked)));
    ui.setReadFailure(s.MATCHING_DEPTH.controlId, true);
    ASSERT_TRUE(ui.userSelect(s.MATCHING_DEPTH.controlId, 0));
    // Delivers the queued selection to the handler; before this nothing has been processed.
    ui.pump();
    EXPECT_EQ(s.MATCHING_DEPTH.value(), 4) << "a selected text that cannot be read changes nothing";
    EXPECT_EQ(saved("MATCHING_DEPTH"), std::nullopt);
}

}  // namespace
}  // namespace qdx
