/*
 * Tests the message line at the bottom of the state it lives in: an info and an error text in the
 * shared window state, an expiry counter, redraw requests and log lines. An error displaces the
 * info and blocks new ones until the line is cleared. Infos disappear after a number of one-second
 * steps, which the tests trigger themselves instead of waiting.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/log.h"
#include "core/message_line.h"
#include "core/stop.h"
#include "core/window_state.h"
#include "support/test_support.h"

namespace qdx {
namespace {

// The hook is set as a plain function address, so its record has to live outside the fixture; the
// constructor empties it for each test.
std::vector<Rect> invalidated;
void recordInvalidate(const Rect& r, bool) { invalidated.push_back(r); }

// Window state, stop state, hook and log are shared by the whole process, so they are reset both
// before and after a test.
class MessageLineTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ScopedCwd cwd{dir.path()};
    MainWindowState& w = gf_windowState();

    MessageLineTest() {
        gf_resetStopState();
        w.resetForRestart();
        invalidated.clear();
        gf_setInvalidateHook(&recordInvalidate);
        gf_openLog();
    }
    ~MessageLineTest() override {
        gf_setInvalidateHook(nullptr);
        gf_closeLog();
        w.resetForRestart();
        gf_resetStopState();
    }
    std::string info() { return w.text(&MainWindowState::infoText); }
    std::string error() { return w.text(&MainWindowState::errorText); }
    std::string logBody() {
        // Flushing instead of closing keeps the log open for the rest of the test.
        gf_flushLog();
        auto s = test::readFile("Log.txt");
        return s.substr(s.find('\n') + 1);
    }
};

TEST_F(MessageLineTest, ErrorWinsAndInfoDuringAnErrorIsDropped) {
    gf_showInfo("first", true);
    gf_showError("broken");
    EXPECT_EQ(info(), "");
    gf_showInfo("hidden", true);
    gf_clearInfo();
    EXPECT_EQ(error(), "broken");
    gf_showError("worse");
    EXPECT_EQ(error(), "worse");
    gf_clearMessageLine();
    EXPECT_EQ(error(), "");
    EXPECT_EQ(info(), "");  // the dropped info never comes back
    EXPECT_EQ(logBody(), "first\nError broken\nError worse\n");
    ASSERT_FALSE(invalidated.empty());
    EXPECT_EQ(invalidated.back(), bands::message);
}

TEST_F(MessageLineTest, InfoExpiresAtTheTwentyFifthStep) {
    // The stamp is the counter at the time of showing, but at least 1, because 0 means no expiry.
    // The text goes when counter minus stamp reaches 25: 25 - 1 = 24 keeps it, 26 - 1 = 25 removes
    // it.
    gf_showInfo("hello");  // counter 0 -> stamp 1
    for (int step = 1; step <= 25; ++step) {
        gf_messageLineSecondStep();
        EXPECT_EQ(info(), "hello") << "step " << step;
    }
    gf_messageLineSecondStep();  // counter 26
    EXPECT_EQ(info(), "");

    gf_showInfo("again");  // stamp 26
    for (int i = 0; i < 10; ++i) gf_messageLineSecondStep();
    gf_showInfo("again");  // restarts the period at 36
    // The repeated text moved the stamp to 36. After 24 steps the counter is 60 and the text
    // stays; at 61 the difference is 25.
    for (int i = 0; i < 24; ++i) gf_messageLineSecondStep();
    EXPECT_EQ(info(), "again");
    gf_messageLineSecondStep();
    EXPECT_EQ(info(), "");
}

TEST_F(MessageLineTest, EmptyInfoLogsNothingAndLeavesNoExpiry) {
    gf_showInfo("", true);
    EXPECT_EQ(w.infoStamp, 0);
    EXPECT_EQ(logBody(), "");
}

TEST_F(MessageLineTest, NothingIsLoggedWhileStoppingButTextsAreShown) {
    // A requested stop silences the log but not the message line.
    gf_requestStop(ExitReason::ReaderError, 15);
    gf_showError("gone");
    EXPECT_EQ(error(), "gone");
    gf_clearMessageLine();
    gf_showInfo("later", true);
    EXPECT_EQ(info(), "later");
    EXPECT_EQ(logBody(), "");
}

}  // namespace
}  // namespace qdx
