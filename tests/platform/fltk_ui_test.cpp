// The FLTK window on a private X server: drawing, controls as the user works them, and work
// handed over from other threads.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/signals.h"
#include "platform/ui/fltk_ui.h"
#include "platform/ui/ui_factory.h"
#include "support/test_support.h"
#include "support/xvfb_display.h"

namespace qdx {
namespace {

constexpr ControlId kButton = 32838;
constexpr ControlId kCheck = 32778;
constexpr ControlId kEdit = 32829;
constexpr ControlId kList = 32815;
// The window stands away from the screen's origin, so each screenshot probe below has to add this
// offset to its window coordinates.
constexpr int kWinX = 40;
constexpr int kWinY = 30;

// The fields need no lock, because the callbacks run on the test's own thread inside
// createWindow(), show(), pump() or run(). The worker's write to lamp is the exception and is
// covered by the join.
class Handler : public UiHandler {
public:
    void onCreate(UiPort& ui) override {
        ui.createControl({ControlKind::PushButton, kButton, 758, 341, 90, 20, "Re-read", true});
        ui.createControl({ControlKind::CheckBox, kCheck, 652, 149, 12, 12, "", true, false});
        ui.createControl({ControlKind::EditBox, kEdit, 107, 259, 100, 16, "", true});
        ui.createControl({ControlKind::DropDownList, kList, 217, 226, 50, 200, "", true});
    }
    void onPaint(Painter& p) override {
        ++paints;
        p.fillRect({0, 0, 880, 476}, {153, 204, 255});
        // Drawn after the background, which would otherwise cover it. The line at y 100 crosses
        // this area too, so the lamp is probed at y 60.
        p.fillRect({397, 30, 425, 112}, lamp);
        p.line({0, 100}, {880, 100}, {255, 255, 255});
        p.text(3, 7, "Version 11.7.0", {50, 205, 50});
    }
    void onClose() override {
        ++closes;
        if (quitOnClose) quitOnClose->quit(7);
    }
    void onCommand(ControlId id, ControlEvent e) override { commands.emplace_back(id, e); }
    void onMessage(std::uint32_t m) override { messages.push_back(m); }

    Rgb lamp{255, 0, 0};
    UiPort* quitOnClose = nullptr;
    int paints = 0;
    int closes = 0;
    std::vector<std::pair<ControlId, ControlEvent>> commands;
    std::vector<std::uint32_t> messages;
};

using test::ScopedDisplayEnv;

test::Pixel lf_px(Rgb c) { return {c.r, c.g, c.b}; }

TEST(FltkUi, DrawsHandsOverAndReportsLikeTheWindowsControls) {
    test::XvfbDisplay xvfb;
    // A machine without Xvfb skips the test instead of failing it.
    if (!xvfb.ok()) GTEST_SKIP() << "Xvfb could not start, the FLTK window is not tested: " << xvfb.error();
    ScopedDisplayEnv env(xvfb.name());
    ASSERT_TRUE(gf_displayAvailable());
    EXPECT_EQ(gf_resolveUiBackend(UiBackend::Auto), UiBackend::Fltk);
    test::TempDir dir;
    {
        SignalCloseScope signals;
        FltkUi ui;
        Handler h;
        ASSERT_TRUE(ui.createWindow("VLMR_P3D", kWinX, kWinY, h));
        ASSERT_TRUE(ui.show());
        // The X server answers asynchronously, so one round might not yet have brought the
        // window's first paint.
        for (int i = 0; i < 5; ++i) ui.pump();
        EXPECT_GE(h.paints, 1);
        EXPECT_EQ(ui.windowPosition(), (Point{kWinX, kWinY}));

        std::string error;
        auto shot = test::takeScreenshot(xvfb.name(), dir.path(), &error);
        ASSERT_TRUE(shot) << error;
        EXPECT_EQ(shot->at(kWinX + 300, kWinY + 150), lf_px({153, 204, 255}));
        EXPECT_EQ(shot->at(kWinX + 410, kWinY + 60), lf_px({255, 0, 0}));
        EXPECT_EQ(shot->at(kWinX + 300, kWinY + 100), lf_px({255, 255, 255}));
        // One row below the line the background is back, so the line is one pixel thick.
        EXPECT_EQ(shot->at(kWinX + 300, kWinY + 101), lf_px({153, 204, 255}));

        // Another thread writes controls, repaints and posts while the window thread does
        // not run its loop: nothing of it may wait for the window thread.
        std::thread worker([&] {
            ui.setText(kEdit, "EDDF");
            ui.comboAdd(kList, "10");
            ui.comboAdd(kList, "20 & more");
            ui.comboSelectIndex(kList, 1);
            ui.setCheck(kCheck, true);
            ui.enable(kButton, false);
            h.lamp = {50, 205, 50};  // read by the paint only after the join below
            ui.invalidate({397, 30, 425, 112}, true);
            ui.postMessage(0x8001);
        });
        worker.join();
        // Pumps until the posted message has arrived, at most 20 rounds, so a lost message fails
        // the next check instead of hanging the test.
        for (int i = 0; i < 20 && h.messages.empty(); ++i) ui.pump();
        ui.pump();
        EXPECT_EQ(h.messages, (std::vector<std::uint32_t>{0x8001}));
        // nativeState() shows what the FLTK widget itself holds, so these checks prove that the
        // worker's writes got from the model to the screen's controls.
        auto edit = ui.nativeState(kEdit);
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->text, "EDDF");
        auto list = ui.nativeState(kList);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->itemCount, 2);
        EXPECT_EQ(list->selection, 1);
        EXPECT_EQ(list->text, "20 && more") << "shown literally, not as a shortcut mark";
        EXPECT_TRUE(ui.nativeState(kCheck)->checked);
        EXPECT_FALSE(ui.nativeState(kButton)->active);
        EXPECT_TRUE(h.commands.empty()) << "programmatic changes raise no notification";

        shot = test::takeScreenshot(xvfb.name(), dir.path(), &error);
        ASSERT_TRUE(shot) << error;
        EXPECT_EQ(shot->at(kWinX + 410, kWinY + 60), lf_px({50, 205, 50}));

        // The user's actions.
        EXPECT_FALSE(ui.simulateClick(kButton)) << "disabled";
        // The worker set the mark before, so a click that toggled it would clear it. The click
        // only reports a command and leaves the mark to the handler.
        ASSERT_TRUE(ui.simulateClick(kCheck));
        EXPECT_TRUE(ui.nativeState(kCheck)->checked) << "a click does not toggle the mark";
        EXPECT_EQ(ui.isChecked(kCheck), true);
        ASSERT_TRUE(ui.simulateTypeAndEnter(kEdit, "KLM1"));
        EXPECT_EQ(ui.getText(kEdit), "KLM1");
        ASSERT_TRUE(ui.simulatePick(kList, 0));
        EXPECT_EQ(ui.comboSelection(kList), 0);
        // Holds just the three user actions in their order: the click on the disabled button and
        // the worker's changes must not appear.
        const std::vector<std::pair<ControlId, ControlEvent>> expected{
            {kCheck, ControlEvent::Clicked}, {kEdit, ControlEvent::Enter}, {kList, ControlEvent::SelectionChanged}};
        EXPECT_EQ(h.commands, expected);

        ui.requestClose();
        ui.pump();
        EXPECT_EQ(h.closes, 1);

        // A close signal, taken on another thread while the window thread runs its loop, is
        // the close button. (In this test: FLTK opens the display once per process.) A loop
        // that never sees it is ended with another code.
        ui.setCloseOnSignals(true);
        // From here onClose() ends the loop with 7, a code that neither the sender's -1 nor the
        // later 3 can be mistaken for.
        h.quitOnClose = &ui;
        std::atomic<bool> ended{false};
        std::thread sender([&] {
            std::raise(SIGTERM);
            // Runs beside the loop: if the wait ends without success, quit(-1) makes run() return
            // and the test fails instead of hanging.
            if (!test::waitFor([&] { return ended.load(); })) ui.quit(-1);
        });
        EXPECT_EQ(ui.run(), 7);
        // Has to come before the join, which would otherwise wait until the sender's time limit is
        // over.
        ended.store(true);
        sender.join();
        // One close from requestClose() above and one from the signal.
        EXPECT_EQ(h.closes, 2);
        h.quitOnClose = nullptr;

        ui.postMessage(0x8002);
        // The quit comes before run() is entered and must still end it with 3.
        std::thread quitter([&] { ui.quit(3); });
        quitter.join();
        EXPECT_EQ(ui.run(), 3);
    }
    // Called after the block, when the window and the signal scope are gone, while xvfb still
    // lives because it was declared first.
    FltkUi::closeDisplay();
}

TEST(FltkUi, NoDisplayMeansHeadless) {
    ScopedDisplayEnv env("");
    EXPECT_FALSE(gf_displayAvailable());
    EXPECT_EQ(gf_resolveUiBackend(UiBackend::Auto), UiBackend::Headless);
    // Only Auto falls back to headless; a backend asked for by name is returned as it is, display
    // or not.
    EXPECT_EQ(gf_resolveUiBackend(UiBackend::Fltk), UiBackend::Fltk);
}

}  // namespace
}  // namespace qdx
