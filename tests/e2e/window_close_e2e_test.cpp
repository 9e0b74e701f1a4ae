// The program with its real window on a private X server: SIGTERM (as Ctrl+C) is the
// window's close button, so the session closes down as it does for a click.
#include <chrono>
#include <csignal>

#include <sys/wait.h>

#include "session_fixture.h"
#include "support/xvfb_display.h"

namespace qdx::test::e2e {
namespace {

TEST_F(SessionE2e, SigtermToTheProgramWithAWindowClosesTheSessionDown) {
    XvfbDisplay xvfb;
    if (!xvfb.ok()) GTEST_SKIP() << "Xvfb could not start, the window's close is not tested: " << xvfb.error();
    start(SessionSetup{.display = xvfb.name()});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForMainLoop()) << log();

    app->signal(SIGTERM);
    const auto status = app->wait(endLimit);
    ASSERT_TRUE(status) << "still running after SIGTERM\n" << log();
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by a signal, without closing down\n" << log();
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(inOrder(log(), {"Exiting: USER CLOSED SIM", "SimConnect closed ok", "Session closed RT server"}));
    EXPECT_TRUE(traceHas("\"event\":\"disconnected\"")) << "the program closed its connection\n" << trace();
    EXPECT_EQ(countOf(readFile(dir / "app.out"), "Sim lamp:"), 0) << "with a window, nothing is echoed";
}

}  // namespace
}  // namespace qdx::test::e2e
