/*
 * Checks the program-wide stop state: a reason, a restart delay and a user-close mark, which the
 * request functions set and the getters read back. An ordinary request sets the reason if none is
 * set yet, while a forced stop overrides it. The last test lets threads compete for that first
 * place and checks that reason and delay come from the same request.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/stop.h"

namespace qdx {
namespace {

// The stop state outlives a test, so it is reset before and after; a reason left behind would
// block the first request of the next test.
class StopTest : public ::testing::Test {
protected:
    StopTest() { gf_resetStopState(); }
    ~StopTest() override { gf_resetStopState(); }
};

TEST_F(StopTest, FirstRequestWins) {
    EXPECT_EQ(exitReason(), ExitReason::NotYetSet);
    EXPECT_FALSE(gf_stopping());
    gf_requestStop(ExitReason::ReaderError, 15);
    gf_requestStop(ExitReason::SimconnectError, 9);
    EXPECT_TRUE(stopRequested());
    EXPECT_FALSE(userClosed());
    EXPECT_EQ(exitReason(), ExitReason::ReaderError);
    EXPECT_EQ(restartDelaySeconds(), 15);
    EXPECT_EQ(gf_exitReasonText(exitReason()), "READER ERROR");
}

TEST_F(StopTest, WindowCloseKeepsAnEarlierReason) {
    gf_requestStop(ExitReason::NewFlight, 0);
    // Closing the window after another stop sets the user-close mark but leaves NewFlight as the
    // reason.
    gf_requestUserClose();
    EXPECT_TRUE(userClosed());
    EXPECT_EQ(exitReason(), ExitReason::NewFlight);

    gf_resetStopState();
    gf_requestUserClose();
    EXPECT_TRUE(stopRequested());
    EXPECT_EQ(exitReason(), ExitReason::UserClosedSim);
    gf_requestStop(ExitReason::ReaderError, 15);
    EXPECT_EQ(exitReason(), ExitReason::UserClosedSim);
}

TEST_F(StopTest, ForcedSystemErrorReplacesTheReasonAndCannotBeReplaced) {
    gf_requestStop(ExitReason::NewSettings, 3);
    gf_forceStop(ExitReason::SystemError);
    gf_requestStop(ExitReason::ReaderError, 15);
    EXPECT_EQ(exitReason(), ExitReason::SystemError);
}

TEST_F(StopTest, TextsOfEveryReason) {
    const char* texts[] = {"NOT YET SET",     "SIM WAS CLOSED", "NEW FLIGHT",   "NEW SETTINGS", "USER CLOSED SIM",
                           "SIMCONNECT ERROR", "READER ERROR",   "SYSTEM ERROR", "NEW VERSION"};
    // The array index is the enum's number, so reordering ExitReason breaks this table.
    for (int i = 0; i <= 8; ++i) EXPECT_EQ(gf_exitReasonText(static_cast<ExitReason>(i)), texts[i]);
}

TEST_F(StopTest, OnlyNewSettingsAndTheTwoLinkErrorsRestart) {
    for (int r = 0; r <= 8; ++r) {
        const auto reason = static_cast<ExitReason>(r);
        const bool restarts = reason == ExitReason::NewSettings || reason == ExitReason::SimconnectError ||
                              reason == ExitReason::ReaderError;
        EXPECT_EQ(gf_isRestartReason(reason), restarts) << gf_exitReasonText(reason);
    }
}

TEST_F(StopTest, RacingRequestsLeaveOneConsistentReasonAndDelay) {
    for (int round = 0; round < 50; ++round) {
        gf_resetStopState();
        std::atomic<bool> go{false};
        std::atomic<int> mismatches{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < 16; ++t)
            pool.emplace_back([&, t] {
                while (!go.load()) std::this_thread::yield();
                // Thread t asks for reason 1 + t % 8 with delay 100 + t % 8, so reason r belongs
                // to delay 100 + (r - 1): t = 10 gives reason 3 and delay 102.
                gf_requestStop(static_cast<ExitReason>(1 + t % 8), 100 + t % 8);
                // Whoever sees the stop must also see a reason and the delay that came with it.
                if (stopRequested()) {
                    const int r = static_cast<int>(exitReason());
                    if (r < 1 || restartDelaySeconds() != 100 + (r - 1)) mismatches++;
                }
            });
        // The threads spin until this point, which makes their requests likelier to overlap.
        go = true;
        for (auto& th : pool) th.join();
        EXPECT_EQ(mismatches.load(), 0);
        const int r = static_cast<int>(exitReason());
        ASSERT_GE(r, 1);
        EXPECT_EQ(restartDelaySeconds(), 100 + (r - 1));
    }
}

}  // namespace
}  // namespace qdx
