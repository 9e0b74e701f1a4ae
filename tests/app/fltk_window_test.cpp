// The main window on a private X server: bands, lamps, labels and controls as the screen
// shows them. The screenshot of the window is kept as a test artefact in the build folder.
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/option_controls.h"
#include "app/window_paint.h"
#include "app_fixture.h"
#include "core/message_line.h"
#include "core/window_state.h"
#include "platform/ui/fltk_ui.h"
#include "support/xvfb_display.h"

namespace qdx {
namespace {

using test::ScopedDisplayEnv;

// Opens the window through FLTK on a private X server and judges it by screenshots. Plain areas
// are probed with one pixel that must have the exact palette colour, while text and boxes are
// judged by counting pixels close to a colour in a small area. Positions are client coordinates,
// and the window's place on the screen is added to each. The display variable has to be set before
// the UI is created, and the UI must be gone before the display is closed.
test::Pixel lf_px(Rgb c) { return {c.r, c.g, c.b}; }

// The window's client area cut out of the screen, as a binary PPM and, when netpbm can, a PNG.
std::filesystem::path lf_saveArtefact(const test::Screenshot& shot, Point at, const std::string& name) {
    const std::filesystem::path folder = VLMR_ARTEFACT_DIR;
    std::filesystem::create_directories(folder);
    const auto ppm = folder / (name + ".ppm");
    {
        // The inner block closes the stream, so the whole picture is on disk before pnmtopng reads
        // it.
        std::ofstream out(ppm, std::ios::binary | std::ios::trunc);
        // Header of a binary PPM: width, height and the highest channel value, followed by three
        // raw bytes per pixel, row by row from the top.
        out << "P6\n" << clientWidth << ' ' << clientHeight << "\n255\n";
        for (int y = 0; y < clientHeight; ++y) {
            for (int x = 0; x < clientWidth; ++x) {
                const auto p = shot.at(at.x + x, at.y + y);
                out.put(static_cast<char>(p.r)).put(static_cast<char>(p.g)).put(static_cast<char>(p.b));
            }
        }
    }
    const auto png = folder / (name + ".png");
    // A failed conversion can leave an empty or partial PNG behind, so it is removed. The PPM
    // stays in either case and is the path returned.
    if (test::runProgram({"pnmtopng", ppm.string()}, &png) != 0) std::filesystem::remove(png);
    return ppm;
}

// Pixels of about the colour inside the area (client coordinates); text is antialiased.
int lf_count(const test::Screenshot& shot, Point at, const Rect& area, Rgb colour) {
    // Each channel may be off by up to 40: against 255, a 215 still counts and a 214 does not.
    auto near = [](int a, int b) { return a - b <= 40 && b - a <= 40; };
    int n = 0;
    // The bottom and right edges are not included, so {875, 119, 880, 135} covers 5 by 16 pixels.
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const auto p = shot.at(at.x + x, at.y + y);
            n += near(p.r, colour.r) && near(p.g, colour.g) && near(p.b, colour.b) ? 1 : 0;
        }
    }
    return n;
}

using FltkWindowTest = test::AppFixture;

TEST_F(FltkWindowTest, TheWindowAfterStartUpOnTheScreen) {
    test::XvfbDisplay xvfb;
    if (!xvfb.ok()) GTEST_SKIP() << "Xvfb could not start, the FLTK window is not tested: " << xvfb.error();
    // Must come before FltkUi, since FLTK connects to the display named in the environment.
    ScopedDisplayEnv env(xvfb.name());
    {
        FltkUi ui;
        MainWindow window(ui);
        ASSERT_TRUE(window.initInstance("VLMR_P3D"));
        lf_enableControls();  // as the session's start-up does
        // The X server sends its events asynchronously, so a single pass can come too early for
        // the window to be mapped and drawn.
        for (int i = 0; i < 5; ++i) ui.pump();
        const auto at = ui.windowPosition();
        // Also stops the test when there is no position at all, before `at` is dereferenced below.
        ASSERT_EQ(at, (Point{400, 20}));
        auto px = [&](const test::Screenshot& shot, int x, int y) { return shot.at(at->x + x, at->y + y); };

        std::string error;
        auto shot = test::takeScreenshot(xvfb.name(), dir.path(), &error);
        ASSERT_TRUE(shot) << error;
        const auto saved = lf_saveArtefact(*shot, *at, "main_window_after_start_up");
        EXPECT_TRUE(std::filesystem::exists(saved));

        EXPECT_EQ(px(*shot, 300, 14), lf_px(palette::black)) << "title band";
        EXPECT_EQ(px(*shot, 300, 28), lf_px(palette::white)) << "line under the title";
        EXPECT_EQ(px(*shot, 200, 60), lf_px(palette::black)) << "status band";
        EXPECT_EQ(px(*shot, 410, 100), lf_px(palette::red)) << "Sim lamp, no simulator";
        EXPECT_EQ(px(*shot, 440, 100), lf_px(palette::black)) << "RT lamp, not started";
        EXPECT_EQ(px(*shot, 870, 155), lf_px(palette::lightBlue)) << "options band";
        EXPECT_EQ(px(*shot, 300, 140), lf_px(palette::black)) << "separator line";
        EXPECT_EQ(px(*shot, 642, 200), lf_px(palette::black)) << "vertical line of the time-shift block";
        EXPECT_EQ(px(*shot, 300, 420), lf_px(palette::black)) << "counts band, no park airport";
        EXPECT_EQ(px(*shot, 800, 465), lf_px(palette::green)) << "empty message line";

        // The limits for text are low on purpose: how many pixels come near the full colour
        // depends on the font and its smoothing.
        EXPECT_GT(lf_count(*shot, *at, {3, 7, 100, 22}, palette::green), 10) << "\"Version 11.7.0\"";
        EXPECT_GT(lf_count(*shot, *at, {398, 63, 424, 78}, palette::green), 5) << "\"Sim\" on the red lamp";
        EXPECT_GT(lf_count(*shot, *at, {5, 91, 120, 106}, palette::red), 10) << "\"# liveries: ...\"";
        EXPECT_GT(lf_count(*shot, *at, {141, 91, 270, 106}, palette::yellow), 10) << "\"# simaddon: ...\"";
        EXPECT_GT(lf_count(*shot, *at, {25, 147, 140, 162}, palette::yellow), 10) << "\"Scan for liveries\", on";
        EXPECT_GT(lf_count(*shot, *at, {5, 119, 90, 134}, palette::black), 10) << "\"Install path:\"";
        // Not one pixel of the band's light blue may show through, so the box has to cover this
        // whole area.
        EXPECT_EQ(lf_count(*shot, *at, {111, 119, 875, 135}, palette::lightBlue), 0) << "the install-path box";
        EXPECT_EQ(lf_count(*shot, *at, {875, 119, 880, 135}, palette::lightBlue), 5 * 16)
            << "the band shows right of the install-path box: the box ends inside the window";
        // The area has 40 by 21, or 840, pixels; fewer than 40 in the band's colour means the list
        // is drawn over it.
        EXPECT_LT(lf_count(*shot, *at, {217, 198, 257, 219}, palette::lightBlue), 40) << "the matching-depth list";

        // An error from a worker thread turns the message line red at the next paint.
        std::thread worker([] { gf_showError("Something failed"); });
        // Joined before the pumping, so the error is certainly set when this thread paints.
        worker.join();
        for (int i = 0; i < 5; ++i) ui.pump();
        // A new picture is needed, as the first one shows the screen before the error.
        shot = test::takeScreenshot(xvfb.name(), dir.path(), &error);
        ASSERT_TRUE(shot) << error;
        EXPECT_EQ(px(*shot, 800, 465), lf_px(palette::red)) << "message line with an error";
        EXPECT_GT(lf_count(*shot, *at, {3, 455, 150, 470}, palette::yellow), 10) << "the error text";
        // The message line is shared by the process, so the error would otherwise still stand for
        // the next test.
        gf_clearMessageLine();
    }
    // Comes after the block that ends the window and the UI, and while the X server still runs:
    // `xvfb` is destroyed only when the test returns.
    FltkUi::closeDisplay();
}

}  // namespace
}  // namespace qdx
