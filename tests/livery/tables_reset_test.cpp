// The reset of the livery tables that the window asks for: raised on another thread while the
// worker builds, it changes nothing until the next build, which empties the tables and builds
// them again from the catalogue as it is then.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "livery/livery_tables.h"
#include "tables_fixture.h"

namespace qdx {
namespace {

using TablesResetTest = test::TablesTest;

TEST_F(TablesResetTest, ARequestDuringABuildIsServedByTheNextBuild) {
    writeCatalogue(R"(<liv airl="DLH" type="A320" title="first catalogue" />)");
    writeAig(R"(<livery title="first catalogue" reg="D-AIBL"/>)");

    // The window's thread raises the request while the worker is inside the build.
    std::promise<void> insideBuild;
    std::promise<void> requestRaised;
    std::atomic<bool> hookDone{false};
    gf_setAigRegcodesLoadedHookForTests([&] {
        if (hookDone.exchange(true)) return;
        insideBuild.set_value();
        requestRaised.get_future().wait();
    });
    std::thread window([&] {
        insideBuild.get_future().wait();
        resetLiveryTablesRequest.store(true);
        requestRaised.set_value();
    });
    gf_processScannedLiveries();
    window.join();
    gf_setAigRegcodesLoadedHookForTests({});

    EXPECT_TRUE(resetLiveryTablesRequest.load()) << "left for the next build";
    EXPECT_TRUE(liveriesProcessed);
    EXPECT_TRUE(gf_hasLivery("DLH", "A320"));
    EXPECT_EQ(gf_registrationTitle("D-AIBL"), "first catalogue");

    writeCatalogue(R"(<liv airl="ZZZ" type="B738" title="second catalogue" atcid="D-ABYA" />)");
    gf_processScannedLiveries();
    EXPECT_FALSE(resetLiveryTablesRequest.load());
    EXPECT_TRUE(liveriesProcessed);
    EXPECT_FALSE(gf_hasLivery("DLH", "A320"));
    EXPECT_TRUE(gf_hasLivery("ZZZ", "B738"));
    EXPECT_EQ(gf_registrationTitle("D-AIBL").data(), nullptr);
    EXPECT_EQ(gf_registrationTitle("D-ABYA"), "second catalogue");
    EXPECT_EQ(lf_findStoredTitle("first catalogue").data(), nullptr);
    EXPECT_EQ(logCount("Processing scanned liveries skipped; already done in previous start-up"), 0);

    // Without a request the next start-up keeps the tables.
    writeCatalogue(R"(<liv airl="KLM" type="B738" title="third catalogue" />)");
    gf_processScannedLiveries();
    EXPECT_EQ(logCount("Processing scanned liveries skipped; already done in previous start-up"), 1);
    EXPECT_TRUE(gf_hasLivery("ZZZ", "B738"));
    EXPECT_FALSE(gf_hasLivery("KLM", "B738"));
}

TEST_F(TablesResetTest, AResetWhoseRebuildFailsLeavesNothingBuilt) {
    writeCatalogue(R"(<liv airl="DLH" type="A320" title="a" />)");
    gf_processScannedLiveries();
    ASSERT_TRUE(liveriesProcessed);
    resetLiveryTablesRequest.store(true);
    writeCatalogue("");
    EXPECT_THROW(gf_processScannedLiveries(), std::exception);
    EXPECT_FALSE(liveriesProcessed);
    EXPECT_TRUE(liveryTable.empty());
    EXPECT_FALSE(resetLiveryTablesRequest.load());
}

}  // namespace
}  // namespace qdx
