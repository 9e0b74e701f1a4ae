// Refused liveries: shown, remembered as copies, counted once each up to the limit that ends the
// session; and the two reports, the no-match list and the matching summary, as golden text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/errors.h"
#include "core/message_line.h"
#include "core/stop.h"
#include "core/window_state.h"
#include "livery/livery_matching.h"
#include "matching_fixture.h"

namespace qdx::test {
namespace {

// The matching fixture supplies tables, forgotten failures and the log offset. This one adds the
// message line and the stop state, which are process-wide too: left behind, a stop request would
// silence the failures of the next test.
class FailuresTest : public MatchingTest {
protected:
    FailuresTest() { gf_clearMessageLine(); }
    ~FailuresTest() override {
        gf_resetStopState();
        gf_clearMessageLine();
        gf_settings().LOG.setValue(true);
    }
    static std::string infoText() { return gf_windowState().readText(&MainWindowState::infoText); }
    // What was logged since the last call.
    std::string newLog() {
        // Moves the inherited `logStart` to the end of the log, so two calls do not return the
        // same line twice. Tests also call it and drop the result to skip what was logged during
        // their preparation.
        const std::string text = logText();
        std::string fresh = text.substr(logStart);
        logStart = text.size();
        return fresh;
    }
};

std::string lf_title(int i) { return fmt::format("Broken {}", i); }

TEST_F(FailuresTest, TheTwentiethDistinctTitleEndsTheSession) {
    for (int i = 1; i <= 19; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NO_THROW(gf_liveryNotCreated(fmt::format("KLM{}", i), lf_title(i), "B738", "KLM"));
        EXPECT_EQ(infoText(), fmt::format("KLM{} '{}' could not be created by your Sim!", i, lf_title(i)));
        EXPECT_EQ(newLog(), fmt::format("KLM{} '{}' could not be created by your Sim!\n", i, lf_title(i)));
    }
    EXPECT_EQ(failedTitles.size(), 19u);
    // Caught by hand because both the code and the text are checked, which EXPECT_THROW cannot do.
    try {
        gf_liveryNotCreated("KLM20", lf_title(20), "B738", "KLM");
        FAIL() << "no error 81";
    } catch (const UserErrorException& e) {
        EXPECT_EQ(e.code(), 81);
        EXPECT_STREQ(e.what(), "81: There are too many liveries that could not be created by P3D!, see Log.txt");
    }
    // The twentieth title is logged and remembered before the session ends, so the log names it
    // ahead of the error. The log entry leaves out the hint to see Log.txt that the exception's
    // text carries.
    EXPECT_EQ(newLog(),
              "KLM20 'Broken 20' could not be created by your Sim!\n"
              "\n===> Error 81, There are too many liveries that could not be created by P3D!\n\n");
    EXPECT_EQ(failedTitles.back(), lf_title(20));
}

TEST_F(FailuresTest, OneTitleFailingAgainCountsOnceAndIsShownEachTime) {
    // Nineteen distinct titles stand one below the limit. The repeat of "Broken 1" keeps the count
    // at 19 and its place at the front, so it does not throw; "Broken 20" is then the twentieth
    // distinct title and does. Counting failures instead of titles would throw one call too early.
    for (int i = 1; i <= 19; ++i) gf_liveryNotCreated("KLM1", lf_title(i), "B738", "KLM");
    newLog();
    // A second aircraft with the first broken title reports back after it.
    EXPECT_NO_THROW(gf_liveryNotCreated("KLM2", lf_title(1), "B738", "KLM"));
    EXPECT_EQ(infoText(), "KLM2 'Broken 1' could not be created by your Sim!");
    EXPECT_EQ(newLog(), "KLM2 'Broken 1' could not be created by your Sim!\n");
    EXPECT_EQ(failedTitles.size(), 19u);
    EXPECT_EQ(failedTitles.front(), lf_title(1));
    EXPECT_THROW(gf_liveryNotCreated("KLM3", lf_title(20), "B738", "KLM"), UserErrorException);
}

TEST_F(FailuresTest, AFailureWhileStoppingChangesNothing) {
    struct Case {
        const char* name;
        void (*stop)();
    };
    const Case cases[] = {{"stop requested", [] { gf_requestStop(ExitReason::SimWasClosed, 0); }},
                          {"window closed", [] { gf_requestUserClose(); }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the stop of the row before. Without it the second row would pass on the first
        // row's stop request, whatever closing the window does.
        gf_resetStopState();
        newLog();
        c.stop();
        gf_liveryNotCreated("KLM1", "Broken 1", "B738", "KLM");
        EXPECT_TRUE(failedTitles.empty());
        EXPECT_TRUE(notCreatedAircraft.empty());
        EXPECT_EQ(infoText(), "");
        EXPECT_EQ(newLog(), "");
    }
}

TEST_F(FailuresTest, TwoFailuresOfOneTypeAndAirlineGiveOneNotCreatedLine) {
    gf_liveryNotCreated("DLH1", "Broken A", "A320", "DLH");
    gf_liveryNotCreated("DLH2", "Broken B", "A320", "DLH");
    gf_liveryNotCreated("KLM1", "Broken C", "B738", "KLM");
    // Lines are kept by type and airline, so Broken A and Broken B share "A320 DLH", while the
    // list of titles below still holds all three.
    EXPECT_EQ(lf_notCreatedLines(), (std::vector<std::string>{"  A320 DLH", "  B738 KLM"}));
    EXPECT_EQ(failedTitles, (std::vector<std::string>{"Broken A", "Broken B", "Broken C"}));
}

TEST_F(FailuresTest, ARefusedTitleStaysRefusedAfterTheTablesAreBuiltAgain) {
    // The argument is a view into the livery table, and the next line destroys the text it points
    // to. The checks after that hold only if the failure list has kept a copy of its own.
    gf_liveryNotCreated("KLM1", lf_findStoredTitle("KLM 737"), "B738", "KLM");
    clearLiveryTables();
    EXPECT_TRUE(gf_isFailedTitle("KLM 737"));
    // No specials are passed here, so "KLM 737 special" is an ordinary title in these tables. With
    // "KLM 737" refused it is the one candidate left for KLM and B738.
    fillLiveryTables(matchingCatalogue());
    EXPECT_TRUE(gf_isFailedTitle(lf_findStoredTitle("KLM 737")));
    EXPECT_FALSE(gf_isFailedTitle("KLM 737 "));  // exact bytes
    EXPECT_FALSE(gf_isFailedTitle("klm 737"));
    // A single seed could give the right title by luck; over sixteen, a pick that ignored the
    // refusal would very likely show "KLM 737" at least once.
    for (std::uint32_t seed = 1; seed <= 16; ++seed) {
        gf_threadRandomEngine().seed(seed);
        LiveryMatch m;
        m.airline = "KLM";
        m.type = "B738";
        m.selectLivery();
        EXPECT_EQ(m.title, "KLM 737 special");
    }
}

TEST_F(FailuresTest, TheMatchingSummaryIsWrittenOnlyWithAMatch) {
    notCreatedAircraft = {"A320 DLH", "B738 KLM"};
    gf_logLiveryMatchingSummary();
    EXPECT_EQ(newLog(), "");

    // Index 0 is step 1, so the 2 at index 5 appears as "6: 2". One count above zero is enough for
    // the summary; the aircraft not created were not enough above.
    matchStepCounts = {3, 0, 1, 0, 0, 2};
    gf_logLiveryMatchingSummary();
    const std::string stars31(31, '*');
    const std::string golden = "\n" + stars31 + " live traffic livery matching summary " + stars31 +
                               "\n"
                               "Matches at step: \n"
                               "  1: 3\n"
                               "  2: 0\n"
                               "  3: 1\n"
                               "  4: 0\n"
                               "  5: 0\n"
                               "  6: 2\n"
                               "\n"
                               "Could not be created by P3D:\n"
                               "  A320 DLH\n"
                               "  B738 KLM\n" +
                               std::string(100, '*') + "\n\n";
    EXPECT_EQ(newLog(), golden);
    // The counts are kept: the same summary again.
    gf_logLiveryMatchingSummary();
    EXPECT_EQ(newLog(), golden);

    // Without aircraft that could not be created, their heading goes as well, and so does the
    // empty line before it.
    notCreatedAircraft.clear();
    matchStepCounts = {0, 0, 0, 0, 0, 1};
    gf_logLiveryMatchingSummary();
    EXPECT_EQ(newLog(), "\n" + stars31 + " live traffic livery matching summary " + stars31 +
                            "\nMatches at step: \n  1: 0\n  2: 0\n  3: 0\n  4: 0\n  5: 0\n  6: 1\n" +
                            std::string(100, '*') + "\n\n");
}

TEST_F(FailuresTest, TheNoMatchList) {
    struct Case {
        const char* name;
        bool logOn;
        std::vector<std::string> keys;
        std::string golden;
    };
    // With LOG off nothing is written even though there is a key; with LOG on an empty list gives
    // no heading either. In the last row KLM goes in first and DLH comes out first, because the
    // report is in sorted order.
    const std::vector<Case> cases = {
        {"LOG off", false, {"KLM B738 PH-BXA"}, ""},
        {"LOG on, empty", true, {}, ""},
        {"LOG on with entries", true, {"KLM B738 PH-BXA", "DLH A320 D-AIBL"},
         "\nNo match found for:\nDLH A320 D-AIBL\nKLM B738 PH-BXA\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gf_clearNoMatchList();
        for (const auto& k : c.keys) noMatchKeys.insert(k);
        gf_settings().LOG.setValue(c.logOn);
        newLog();
        gf_logNoMatchList();
        EXPECT_EQ(newLog(), c.golden);
        EXPECT_EQ(noMatchKeys.size(), c.keys.size());  // not emptied by the report
    }
    gf_clearNoMatchList();
    EXPECT_TRUE(noMatchKeys.empty());
}

}  // namespace
}  // namespace qdx::test
