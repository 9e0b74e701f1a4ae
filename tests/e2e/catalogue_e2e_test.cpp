// The livery catalogue at session start-up: without it the session ends with its error and
// shows it until the window closes; with it the tables are built before the simulator is asked.
#include <chrono>
#include <csignal>
#include <string>

#include "session_fixture.h"

namespace qdx::test::e2e {
namespace {

using namespace std::chrono_literals;

// The missing catalogue asks for a scan, which needs a livery folder.
TEST_F(SessionE2e, WithoutTheCatalogueOrALiveryFolderTheSessionEndsWithError48) {
    start(SessionSetup{.liveryCatalogue = false});
    ASSERT_FALSE(HasFatalFailure());
    constexpr std::string_view error =
        "Error 48: Exit VLMR_P3D first!   Then set one or more lfolder parameters to your liveries, see Manual 5.3";
    ASSERT_TRUE(waitFor([&] { return logHas(error); }, sessionLimit)) << log();
    EXPECT_FALSE(app->wait(2s)) << "the error stays on show until the window closes";
    app->signal(SIGTERM);
    ASSERT_TRUE(app->exitsWith(0, endLimit)) << log();
    const std::string text = log();
    EXPECT_TRUE(inOrder(text, {"File output/LiveriesScanned.xml is gone, rescan liveries", "SCAN_LIVERIES=true",
                               error, "Exiting: SYSTEM ERROR"}));
    EXPECT_EQ(countOf(text, "Waiting for Prepar3D"), 0) << "no session starts: " << text;
    EXPECT_EQ(countOf(trace(), "\"event\":\"connected\""), 0);
}

TEST_F(SessionE2e, TheCatalogueIsLoadedBeforeTheSimulatorIsAsked) {
    start(SessionSetup{});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor([&] { return logHas("Waiting for Prepar3D"); }, sessionLimit)) << log();
    app->signal(SIGTERM);
    ASSERT_TRUE(app->exitsWith(0, endLimit)) << log();
    EXPECT_TRUE(inOrder(log(), {"3 liveries read from output/LiveriesScanned.xml", "1 registration codes",
                                "2 airlines, 2 pax aircraft models and 1 cargo aircraft models",
                                "Category Large: 2 pax liveries and 1 cargo liverie", "Waiting for Prepar3D"}));
}

}  // namespace
}  // namespace qdx::test::e2e
