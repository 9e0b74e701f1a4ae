// The Enter key in the install-path, callsign and destination boxes, and the Re-read request.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/edit_commands.h"
#include "core/stop.h"
#include "datafile/datafile.h"
#include "face_fixture.h"
#include "refdata/airport_table.h"
#include "refdata/data_files.h"

namespace qdx {
namespace {

// Types into the boxes of the headless window and checks what the edit commands make of it: the
// stored value, the text left in the box, the message line, the log, the saved parameter and the
// request flags. Part of the work is only requested by the command and done by a later call,
// gf_serveParkAirportTouch or lf_rereadDestination, which the tests make themselves to see both
// halves. The derived fixtures add the enabled controls and, for destinations, a small airport
// table.
class EditCommandsTest : public test::FaceFixture {
protected:
    void SetUp() override {
        FaceFixture::SetUp();
        lf_enableControls();
        // Has to follow the base SetUp, which sets this flag to true through resetRequestsForTest.
        waitingForSim.store(false);
    }
    bool loggedLine(const std::string& line) { return logHas(line); }
};

// One entry in the callsign box and what must hold after it. The blocked callsign and the Unblock
// button carry over from step to step, while the request belongs to a single step.
struct CallsignStep {
    std::string typed;
    std::string info;      // also logged when not empty
    std::string blocked;   // BLOCK_CALLSIGN afterwards, saved
    bool unblockEnabled;
    bool request;          // blockRequest raised by this step
};

TEST_F(EditCommandsTest, TheCallsignBox) {
    auto& s = gf_settings();
    // "abc" is too short and "ABCDEFGHI" too long; both are reported as typed and block nothing.
    // "klm1234" is stored in capitals, and typing it again is recognised after the same
    // conversion, so it raises no new request. The first empty entry lifts the block, the second
    // finds nothing to lift and stays silent.
    const std::vector<CallsignStep> steps{
        {"abc", "callsign 'abc' is not valid", "", false, false},
        {"ABCDEFGHI", "callsign 'ABCDEFGHI' is not valid", "", false, false},
        {"klm1234", "", "KLM1234", true, true},
        {"klm1234", "callsign 'KLM1234' was already set ...", "KLM1234", true, false},
        {"", "no more blocking of live aircraft 'KLM1234'", "", false, true},
        {"", "", "", false, false},
        {"Dlh4", "", "DLH4", true, true},
        {"Ünter12", "", "ÜNTER12", true, true},  // seven characters, nine bytes
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        // Lowered before each entry; otherwise a request from an earlier step would be taken for
        // one of this step.
        blockRequest.store(false);
        // Gives the line something to lose: a step that expects an empty info passes only if the
        // command removes this older text.
        gf_showInfo("an older info");
        typeAndEnter(s.BLOCK_CALLSIGN, step.typed);
        EXPECT_EQ(info(), step.info);
        if (!step.info.empty()) {
            EXPECT_TRUE(loggedLine(step.info));
        }
        EXPECT_EQ(s.BLOCK_CALLSIGN.value(), step.blocked);
        EXPECT_EQ(boxText(s.BLOCK_CALLSIGN), step.blocked) << "the stored value is what the box shows";
        EXPECT_EQ(enabled(gf_buttons().Unblock), step.unblockEnabled);
        EXPECT_EQ(blockRequest.load(), step.request);
        // Checked where the step changed the block, which includes unblocking: there the saved
        // value must be the empty string.
        if (step.request) {
            EXPECT_EQ(saved("BLOCK_CALLSIGN"), step.blocked);
        }
    }
}

TEST_F(EditCommandsTest, BlockingTheCallsignChosenInTheListResetsTheList) {
    auto& s = gf_settings();
    // Chosen in capitals and typed below in small letters, so the match has to be made on the
    // converted callsign.
    s.CALLSIGN_2_OBJECTID.setValue("KLM1234");
    // Enabled by hand, so that the disabled button at the end is the command's doing.
    ui.enable(gf_buttons().Block.controlId, true);
    typeAndEnter(s.BLOCK_CALLSIGN, "klm1234");
    EXPECT_EQ(s.BLOCK_CALLSIGN.value(), "KLM1234");
    EXPECT_TRUE(resetBlockListRequest.load());
    EXPECT_FALSE(enabled(gf_buttons().Block));
}

TEST_F(EditCommandsTest, ABoxWhoseTextCannotBeReadChangesNothing) {
    auto& s = gf_settings();
    typeAndEnter(s.BLOCK_CALLSIGN, "klm1234");
    blockRequest.store(false);
    ui.setReadFailure(s.BLOCK_CALLSIGN.controlId, true);
    typeAndEnter(s.BLOCK_CALLSIGN, "");
    EXPECT_EQ(s.BLOCK_CALLSIGN.value(), "KLM1234") << "not taken for an empty box, which would unblock";
    EXPECT_FALSE(blockRequest.load());
    // The number is the control id of the callsign box, the one control whose reading fails at
    // this point.
    EXPECT_TRUE(logHas("==> lf_getTextFromId text of id 32828 cannot be read"));

    s.DESTINATION.setValue("EDDF");
    ui.enable(s.DESTINATION.controlId, true);
    ui.setReadFailure(s.DESTINATION.controlId, true);
    typeAndEnter(s.DESTINATION, "");
    EXPECT_EQ(s.DESTINATION.value(), "EDDF");
    EXPECT_EQ(info(), "");

    s.SIM_INSTALL_PATH.setValue("/some/where");
    ui.enable(s.ALL_INSTALL_PATH.controlId, true);
    ui.setReadFailure(s.ALL_INSTALL_PATH.controlId, true);
    typeAndEnter(s.ALL_INSTALL_PATH, "");
    EXPECT_EQ(s.SIM_INSTALL_PATH.value(), "/some/where");
}

// Adds an airport table with EDDF and EDDM and records each call of the touch hook, so that a test
// can tell when the park-airport list would be touched and with which position.
class DestinationTest : public EditCommandsTest {
protected:
    void SetUp() override {
        EditCommandsTest::SetUp();
        // The table outlives a single test, so whatever an earlier one loaded is dropped before
        // this one is read.
        gf_forgetAirportTableForTests();
        std::filesystem::create_directories(program / "input");
        const DataKey key;
        // Written through the encrypting function because gf_readAirports loads the encrypted
        // file, not plain XML.
        gf_encryptDataBytes(key,
                            "<?xml version=\"1.0\"?>\n<airports>\n"
                            "<airport code=\"EDDF\" iata=\"FRA\" lat=\"50.03\" lon=\"8.56\" alt=\"364\" stands=\"1\"/>\n"
                            "<airport code=\"EDDM\" iata=\"MUC\" lat=\"48.35\" lon=\"11.79\" alt=\"1487\" stands=\"1\"/>\n"
                            "</airports>\n",
                            program / airportsEncFile);
        ASSERT_TRUE(gf_readAirports());
        gf_sessionHooks().touchParkAirport = [this](const std::string& code, const LatLon& at) {
            touched.push_back({code, at});
        };
        ui.enable(gf_settings().DESTINATION.controlId, true);
        // Starts enabled so that the first accepted destination can be seen to switch it off.
        ui.enable(gf_buttons().Reread.controlId, true);
    }
    void TearDown() override {
        // Keeps the two-airport table from reaching tests that come later in the same process.
        gf_forgetAirportTableForTests();
        EditCommandsTest::TearDown();
    }
    struct Touch {
        std::string code;
        LatLon at;
    };
    std::vector<Touch> touched;
};

// The stored destination and the text in the box are expected separately: a refused entry must
// leave the first alone and put the second back.
struct DestinationStep {
    std::string typed;
    std::string info;
    std::string destination;
    std::string box;
    bool rereadEnabled;
};

TEST_F(DestinationTest, TheDestinationBox) {
    auto& s = gf_settings();
    // "EDD" fails on its form, "ZZZZ" has the right form but is not in the table; both leave EDDF
    // in place. "eddf" a second time is compared in capitals and only reported. Clearing the box
    // is accepted and enables Re-read again.
    const std::vector<DestinationStep> steps{
        {"eddf", "New destination: EDDF", "EDDF", "EDDF", false},
        {"EDD", "destination 'EDD' is not valid", "EDDF", "EDDF", false},
        {"eddf", "destination 'EDDF' was already set ...", "EDDF", "EDDF", false},
        {"ZZZZ", "destination 'ZZZZ' is unknown ...", "EDDF", "EDDF", false},
        {"", "destination set to empty", "", "", true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        typeAndEnter(s.DESTINATION, step.typed);
        EXPECT_EQ(info(), step.info);
        EXPECT_TRUE(logHas(step.info));
        EXPECT_EQ(s.DESTINATION.value(), step.destination);
        EXPECT_EQ(boxText(s.DESTINATION), step.box);
        EXPECT_EQ(enabled(gf_buttons().Reread), step.rereadEnabled);
    }
    EXPECT_EQ(saved("DESTINATION"), "EDDF") << "the empty value is saved by the closing down";
    EXPECT_TRUE(touched.empty()) << "the park-airport list is the worker's";
    // The first step left one touch pending, and emptying the box later did not withdraw it.
    // Serving it passes EDDF with the position from the table, 50.03 and 8.56.
    gf_serveParkAirportTouch();
    ASSERT_EQ(touched.size(), 1U);
    EXPECT_EQ(touched[0].code, "EDDF");
    EXPECT_DOUBLE_EQ(touched[0].at.lat, 50.03);
    EXPECT_DOUBLE_EQ(touched[0].at.lon, 8.56);
    gf_serveParkAirportTouch();
    EXPECT_EQ(touched.size(), 1U) << "served once";
}

// The path is typed into ALL_INSTALL_PATH but kept in SIM_INSTALL_PATH, which is why the tests
// type into one parameter and check the other.
class InstallPathTest : public EditCommandsTest {
protected:
    void SetUp() override {
        EditCommandsTest::SetUp();
        ui.enable(gf_settings().ALL_INSTALL_PATH.controlId, true);
    }
};

TEST_F(InstallPathTest, AnExistingFolderIsStoredAndRestartsTheSessionAfterThreeSeconds) {
    auto& s = gf_settings();
    const auto folder = dir / "Prepar3D v5";
    std::filesystem::create_directories(folder);
    // A standing error keeps an info from being shown, so the info expected below also proves that
    // the command clears the error before it reports.
    gf_showError("151: No P3D install path detected, type full Install Path above, and press Enter");
    typeAndEnter(s.ALL_INSTALL_PATH, folder.string());
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::errorText), "") << "the error that asked for it goes";
    EXPECT_EQ(s.SIM_INSTALL_PATH.value(), folder.string());
    EXPECT_EQ(saved("SIM_INSTALL_PATH"), folder.string());
    EXPECT_EQ(info(), "Install path exists, VLMR_P3D will restart");
    EXPECT_TRUE(logHas("Install path exists, VLMR_P3D will restart"));
    EXPECT_TRUE(stopRequested());
    EXPECT_EQ(exitReason(), ExitReason::NewSettings);
    EXPECT_EQ(restartDelaySeconds(), 3);
}

TEST_F(InstallPathTest, AMissingFolderIsOnlyReported) {
    auto& s = gf_settings();
    const auto folder = (dir / "no such folder").string();
    typeAndEnter(s.ALL_INSTALL_PATH, folder);
    EXPECT_EQ(info(), "This install path does not exist: " + folder);
    EXPECT_TRUE(logHas("This install path does not exist: " + folder));
    EXPECT_EQ(s.SIM_INSTALL_PATH.value(), "");
    // No value at all means the parameter was never saved, unlike the empty string that a cleared
    // box saves.
    EXPECT_EQ(saved("SIM_INSTALL_PATH"), std::nullopt);
    EXPECT_FALSE(stopRequested());
}

TEST_F(InstallPathTest, AnEmptyBoxForgetsTheStoredFolder) {
    auto& s = gf_settings();
    s.SIM_INSTALL_PATH.setValue("/opt/p3d");
    typeAndEnter(s.ALL_INSTALL_PATH, "");
    EXPECT_EQ(s.SIM_INSTALL_PATH.value(), "");
    EXPECT_EQ(saved("SIM_INSTALL_PATH"), "");
    EXPECT_FALSE(stopRequested());
}

TEST_F(InstallPathTest, AStopAlreadyRequestedKeepsItsReason) {
    auto& s = gf_settings();
    // The folder typed next exists and would by itself stop the session with NewSettings; the
    // first reason must survive that.
    gf_requestStop(ExitReason::SimWasClosed, 0);
    typeAndEnter(s.ALL_INSTALL_PATH, dir.path().string());
    EXPECT_EQ(s.SIM_INSTALL_PATH.value(), dir.path().string()) << "stored for the next session";
    EXPECT_EQ(exitReason(), ExitReason::SimWasClosed);
}

TEST_F(EditCommandsTest, ReReadIsServedOnlyWhileParkingIsEnabled) {
    auto& s = gf_settings();
    int checks = 0;
    bool answer = true;
    // Counts its calls and reads `answer` by reference, so the change further down takes effect
    // without installing the hook again.
    gf_sessionHooks().checkParkAirports = [&](std::string& text) {
        ++checks;
        text = "park airports and stands are okay";
        return answer;
    };
    lf_rereadDestination();
    EXPECT_EQ(checks, 0) << "no request";

    ui.enable(gf_buttons().Reread.controlId, true);
    click(gf_buttons().Reread);
    // Set after the click, so a request is already waiting. It must be kept, not dropped, for the
    // call after parking is enabled again.
    parkDisabled.store(true);
    lf_rereadDestination();
    EXPECT_EQ(checks, 0);
    EXPECT_TRUE(rereadRequest.load()) << "held back while parking is suspended";

    parkDisabled.store(false);
    lf_rereadDestination();
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(rereadRequest.load());
    EXPECT_EQ(info(), "park airports and stands are okay");
    EXPECT_TRUE(logHas("park airports and stands are okay"));
    EXPECT_TRUE(enabled(gf_buttons().Reread));
    EXPECT_TRUE(enabled(s.DESTINATION));

    // The hook still fills in its text; the false result alone must keep it off the message line.
    answer = false;
    gf_clearInfo();
    rereadRequest.store(true);
    lf_rereadDestination();
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(info(), "") << "a list that cannot be read shows nothing";
    // Cleared after a failed check too, so one request leads to one attempt and not to one on each
    // pass.
    EXPECT_FALSE(rereadRequest.load());
}

TEST_F(EditCommandsTest, OnlyTheThreeBoxesHaveAnEnterKey) {
    // False tells the caller that the control has no Enter command here.
    EXPECT_FALSE(lf_editProc(gf_settings().RANGE.controlId));
    EXPECT_TRUE(lf_editProc(gf_settings().BLOCK_CALLSIGN.controlId));
}

}  // namespace
}  // namespace qdx
