/*
 * Drives the info and error texts of the message band and checks the stored text, the log, the
 * expiry stamp and the last paint against each other. The tests start from a shown headless
 * window, call the gf_ functions directly and let ui.pump() paint, after which lf_band picks the
 * band out of the display list. Time is counted in calls of gf_messageLineSecondStep, so nothing
 * waits for a clock. An error outranks an info: while it stands, new infos are dropped.
 */
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "core/message_line.h"
#include "app/window_paint.h"
#include "app_fixture.h"
#include "platform/ui/headless_ui.h"

namespace qdx {
namespace {

// The message band as the last paint drew it.
struct Band {
    Rgb colour;
    std::optional<std::string> text;  // yellow text at (3, 455)
};

// Walks the list in drawing order, so the last fill of the band wins. A fill also drops the text
// found before it, since it paints over it: fill green, text "a", fill red gives red and no text.
Band lf_band(const DisplayList& list) {
    Band b;
    for (const auto& d : list) {
        if (d.kind == DisplayItem::Kind::Fill && d.rect == bands::message) {
            b.colour = d.colour;
            b.text.reset();
        }
        if (d.kind == DisplayItem::Kind::Text && d.at == Point{3, 455} && d.colour == palette::yellow) b.text = d.text;
    }
    return b;
}

class MessageLineFixture : public test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        gf_openLog();
        ASSERT_TRUE(ui.createWindow("VLMR_P3D", 400, 20, window));
        ASSERT_TRUE(ui.show());
    }
    void TearDown() override {
        AppFixture::TearDown();
    }
    // The log lines after the header.
    std::vector<std::string> logged() {
        auto lines = logLines();
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }
    int stamp() {
        // The message state is shared between threads, so the stamp is read under its mutex; 0
        // means that no expiry is pending.
        std::lock_guard lock(gf_windowState().messageMutex);
        return gf_windowState().infoStamp;
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) gf_messageLineSecondStep();
    }

    // Must stay before window, which is built on it: members are destroyed in reverse order, so
    // the window goes first.
    HeadlessUi ui;
    MainWindow window{ui};
};

struct LineCase {
    // Ends up as the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::function<void()> act;
    std::string info;
    std::string error;
    std::vector<std::string> logged;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class MessageLineTable : public MessageLineFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(MessageLineTable, ShowsLogsAndPaints) {
    const auto& c = GetParam();
    c.act();
    EXPECT_EQ(info(), c.info);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(logged(), c.logged);
    if (c.info.empty()) {
        EXPECT_EQ(stamp(), 0) << "no expiry pending without an info text";
    }

    // The band must follow from the stored texts: red with the error if there is one, otherwise
    // green with the info. With no info, no text item is expected at all, not an empty one.
    ui.pump();
    const auto band = lf_band(ui.lastPaint());
    if (!c.error.empty()) {
        EXPECT_EQ(band.colour, palette::red);
        EXPECT_EQ(band.text, c.error);
    } else {
        EXPECT_EQ(band.colour, palette::green);
        EXPECT_EQ(band.text, c.info.empty() ? std::nullopt : std::optional<std::string>(c.info));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageLineTable,
    ::testing::Values(
        LineCase{"info_logged_on_request", [] { gf_showInfo("Waiting for the simulator", true); },
                 "Waiting for the simulator", "", {"Waiting for the simulator"}},
        LineCase{"info_not_logged", [] { gf_showInfo("Scanning", false); }, "Scanning", "", {}},
        LineCase{"empty_info_logs_nothing", [] { gf_showInfo("", true); }, "", "", {}},
        LineCase{"error_logged_with_prefix", [] { gf_showError("73: no licence"); }, "", "73: no licence",
                 {"Error 73: no licence"}},
        LineCase{"info_during_error_not_shown_but_logged",
                 [] {
                     // Logging does not depend on showing: the error keeps the band, yet "later"
                     // is logged because it was asked for.
                     gf_showError("E");
                     gf_showInfo("later", true);
                     gf_showInfo("not asked to be logged", false);
                 },
                 "", "E", {"Error E", "later"}},
        LineCase{"info_during_error_not_kept_for_later",
                 [] {
                     gf_showError("E");
                     gf_showInfo("later", true);
                     gf_clearMessageLine();
                 },
                 "", "", {"Error E", "later"}},
        LineCase{"info_during_error_while_stopping_not_logged",
                 [] {
                     // The stop request comes between the two texts, so the error before it is
                     // logged and the info after it is not, although logging was asked for.
                     gf_showError("E");
                     gf_requestStop(ExitReason::NewSettings, 2);
                     gf_showInfo("Prepare for a restart ...", true);
                 },
                 "", "E", {"Error E"}},
        LineCase{"clear_info_during_error_changes_nothing",
                 [] {
                     gf_showError("E");
                     gf_clearInfo();
                 },
                 "", "E", {"Error E"}},
        LineCase{"second_error_replaces_and_logs_again",
                 [] {
                     gf_showError("first");
                     gf_showError("second");
                 },
                 "", "second", {"Error first", "Error second"}},
        LineCase{"error_empties_the_info",
                 [] {
                     gf_showInfo("info", false);
                     gf_showError("E");
                     gf_clearMessageLine();
                 },
                 "", "", {"Error E"}},
        LineCase{"error_while_stopping_shown_not_logged",
                 [] {
                     gf_requestStop(ExitReason::ReaderError, 15);
                     gf_showError("reader failed");
                 },
                 "", "reader failed", {}},
        LineCase{"info_after_close_shown_not_logged",
                 [] {
                     gf_requestUserClose();
                     gf_showInfo("Close window button clicked, closing VLMR_P3D ...", true);
                 },
                 "Close window button clicked, closing VLMR_P3D ...", "", {}},
        LineCase{"clear_message_line_clears_the_info_too",
                 [] {
                     gf_showInfo("info", false);
                     gf_clearMessageLine();
                 },
                 "", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageLineFixture, EveryChangeInvalidatesTheMessageBand) {
    // Discards what creating and showing the window recorded, so the loop below sees only the
    // three changes.
    ui.takeInvalidations();
    gf_showInfo("a", false);
    gf_showError("b");
    gf_clearMessageLine();
    const auto rects = ui.takeInvalidations();
    ASSERT_FALSE(rects.empty());
    for (const auto& r : rects) EXPECT_EQ(r, bands::message);
}

TEST_F(MessageLineFixture, InfoSetBeforeTheFirstStepGetsStampOneAndGoesAtStep26) {
    gf_showInfo("hello", false);
    // The counter is still 0 here, but a stamp of 0 means no expiry pending, so 1 is stored
    // instead. The text then goes when the counter reaches 1 + 25 = 26.
    EXPECT_EQ(stamp(), 1);
    steps(25);
    EXPECT_EQ(info(), "hello");
    steps(1);
    EXPECT_EQ(gf_windowState().secondsCounter.load(), 26);
    EXPECT_EQ(info(), "");
    EXPECT_EQ(stamp(), 0);
    EXPECT_TRUE(logged().empty()) << "the expiry logs nothing";
}

TEST_F(MessageLineFixture, InfoGoesAtThe25thStepAfterItWasSet) {
    struct Case {
        int setAt;  // counter value when the text is set
        int after;  // steps after that
        bool shown;
    };
    const std::vector<Case> cases{{5, 24, true}, {5, 25, false}, {100, 24, true}, {100, 25, false}, {1, 25, false}};
    for (const auto& c : cases) {
        // Puts the counter back to 0, so that after setAt steps it equals setAt. For {5, 24} it
        // ends at 29, 24 past the stamp, and the text stays; one step more, 30, removes it.
        gf_windowState().resetSessionState();
        steps(c.setAt);
        gf_showInfo("text", false);
        EXPECT_EQ(stamp(), c.setAt);
        steps(c.after);
        EXPECT_EQ(!info().empty(), c.shown) << "set at " << c.setAt << ", " << c.after << " steps later";
    }
}

TEST_F(MessageLineFixture, SettingAnInfoAgainRestartsThePeriod) {
    steps(3);
    gf_showInfo("same", false);
    steps(20);
    // Even the same text gets a new stamp, 23 instead of 3. It is still there at 47 and goes at
    // 48; with the old stamp it would have gone at 28.
    gf_showInfo("same", false);
    steps(24);
    EXPECT_EQ(info(), "same");
    steps(1);
    EXPECT_EQ(info(), "");
}

TEST_F(MessageLineFixture, AnErrorDoesNotExpire) {
    gf_showError("stays");
    steps(100);
    EXPECT_EQ(error(), "stays");
}

TEST_F(MessageLineFixture, TextThatIsNotUtf8IsStoredLoggedAsAPaintFailureAndNotDrawn) {
    // 0xC3 starts a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so the conversion
    // fails. That shows up only in painting: the bytes are stored as they are, and the band is
    // still filled.
    const std::string bad = "bad \xC3\x28";
    gf_showInfo(bad, false);
    ui.pump();
    const auto band = lf_band(ui.lastPaint());
    EXPECT_EQ(band.colour, palette::green);
    EXPECT_EQ(band.text, std::nullopt);
    EXPECT_EQ(info(), bad);
    EXPECT_EQ(logged(), (std::vector<std::string>{"TextOut utf8  to wide failed for '" + bad +
                                                  "': utf8_to_wide: invalid UTF-8"}));
}

TEST_F(MessageLineFixture, ConcurrentWritersKeepTheRules) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // The loop variable is captured by value, as it changes while the threads run. The outcome
        // does not depend on how they interleave: the error is not cleared again, and infos after
        // it are dropped.
        writers.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                gf_showInfo(fmt::format("info {} {}", t, i), false);
                if (t == 0 && i == 150) gf_showError("the error");
                if (t == 1) gf_messageLineSecondStep();
            }
        });
    }
    for (int i = 0; i < 50; ++i) ui.pump();
    for (auto& w : writers) w.join();
    EXPECT_EQ(error(), "the error");
    EXPECT_EQ(info(), "") << "no info survives an error";
    // Paints once more, since the last change may have come after the 50 pumps above.
    ui.pump();
    EXPECT_EQ(lf_band(ui.lastPaint()).colour, palette::red);
}

}  // namespace
}  // namespace qdx
