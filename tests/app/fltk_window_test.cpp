// The main window on a private X server: bands and lamps as the screen shows them.
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/application.h"
#include "core/window_state.h"
#include "core/message_line.h"
#include "app/window_paint.h"
#include "app_fixture.h"
#include "platform/ui/fltk_ui.h"
#include "support/xvfb_display.h"

namespace qdx {
namespace {

class ScopedDisplayEnv {
public:
    explicit ScopedDisplayEnv(const std::string& name) {
        if (const char* d = std::getenv("DISPLAY")) saved_ = d;
        ::setenv("DISPLAY", name.c_str(), 1);
    }
    ~ScopedDisplayEnv() {
        if (saved_) {
            ::setenv("DISPLAY", saved_->c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }

private:
    std::optional<std::string> saved_;
};

test::Pixel lf_px(Rgb c) { return {c.r, c.g, c.b}; }

using FltkWindowTest = test::AppFixture;

TEST_F(FltkWindowTest, BandsAndLampsOnTheScreen) {
    test::XvfbDisplay xvfb;
    if (!xvfb.ok()) GTEST_SKIP() << "Xvfb could not start, the FLTK window is not tested: " << xvfb.error();
    ScopedDisplayEnv env(xvfb.name());
    auto& s = gf_windowState();
    s.simConnected = true;  // connected, no flight yet: yellow
    s.rtNotStarted = false;
    s.authenticated = true;  // logged in: green
    {
        FltkUi ui;
        MainWindow window(ui);
        ASSERT_TRUE(window.initInstance("VLMR_P3D"));
        for (int i = 0; i < 5; ++i) ui.pump();
        const auto at = ui.windowPosition();
        ASSERT_EQ(at, (Point{400, 20}));
        auto px = [&](const test::Screenshot& shot, int x, int y) { return shot.at(at->x + x, at->y + y); };

        std::string error;
        auto shot = test::takeScreenshot(xvfb.name(), dir.path(), &error);
        ASSERT_TRUE(shot) << error;
        EXPECT_EQ(px(*shot, 100, 14), lf_px(palette::black)) << "title band";
        EXPECT_EQ(px(*shot, 200, 60), lf_px(palette::black)) << "status band";
        EXPECT_EQ(px(*shot, 300, 130), lf_px(palette::lightBlue)) << "options band";
        EXPECT_EQ(px(*shot, 300, 420), lf_px(palette::black)) << "counts band";
        EXPECT_EQ(px(*shot, 800, 465), lf_px(palette::green)) << "message line";
        EXPECT_EQ(px(*shot, 410, 70), lf_px(palette::yellow)) << "Sim lamp";
        EXPECT_EQ(px(*shot, 440, 70), lf_px(palette::green)) << "RT lamp";
        EXPECT_EQ(px(*shot, 425, 70), lf_px(palette::black)) << "line between the lamps";
        EXPECT_EQ(px(*shot, 300, 28), lf_px(palette::white)) << "line under the title";
        EXPECT_EQ(px(*shot, 300, 140), lf_px(palette::black)) << "separator line";

        // An error from a worker thread turns the message line red at the next paint.
        std::thread worker([] { gf_showError("Something failed"); });
        worker.join();
        for (int i = 0; i < 5; ++i) ui.pump();
        shot = test::takeScreenshot(xvfb.name(), dir.path(), &error);
        ASSERT_TRUE(shot) << error;
        EXPECT_EQ(px(*shot, 800, 465), lf_px(palette::red)) << "message line with an error";
        EXPECT_EQ(px(*shot, 410, 70), lf_px(palette::yellow));

        // The same from the window thread itself.
        gf_clearMessageLine();
        for (int i = 0; i < 5; ++i) ui.pump();
        shot = test::takeScreenshot(xvfb.name(), dir.path(), &error);
        ASSERT_TRUE(shot) << error;
        EXPECT_EQ(px(*shot, 800, 465), lf_px(palette::green)) << "message line cleared";
    }
    FltkUi::closeDisplay();
}

}  // namespace
}  // namespace qdx
