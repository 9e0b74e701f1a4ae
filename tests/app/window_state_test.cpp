/*
 * Checks what the main window paints and how its shared state behaves, on a headless UI. The
 * fixture opens and shows a window; the tests then write to the state from gf_windowState(), let
 * ui.pump() repaint, and search the display list for fills and lines by their exact geometry. Two
 * parameterised suites go through the conditions behind the simulator and RealTraffic lamps. The
 * remaining tests cover the installed control port, the bands that a write invalidates, and the
 * fields that a session reset restores or keeps.
 */
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "core/window_state.h"
#include "app/window_paint.h"
#include "app_fixture.h"
#include "core/control_port.h"
#include "platform/ui/headless_ui.h"

namespace qdx {
namespace {

// The last fill with exactly this rectangle wins, since later items are painted over earlier ones.
// The result is empty when there is none, which fails a comparison with any colour.
std::optional<Rgb> lf_fill(const DisplayList& list, const Rect& r) {
    std::optional<Rgb> colour;
    for (const auto& d : list) {
        if (d.kind == DisplayItem::Kind::Fill && d.rect == r) colour = d.colour;
    }
    return colour;
}

// The end points are compared in their order, so a line drawn from the other end does not match.
// Unlike lf_fill, one hit anywhere in the list is enough.
bool lf_hasLine(const DisplayList& list, Point from, Point to, Rgb colour) {
    for (const auto& d : list) {
        if (d.kind == DisplayItem::Kind::Line && d.from == from && d.to == to && d.colour == colour) return true;
    }
    return false;
}

class WindowStateTest : public test::AppFixture {
protected:
    void SetUp() override {
        // The application fixture has to be up before a window is created on top of it.
        AppFixture::SetUp();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works
        // on a window that was not created.
        ASSERT_TRUE(ui.createWindow("VLMR_P3D", 400, 20, window));
        ASSERT_TRUE(ui.show());
    }
    // Declared before the window, which is built with a reference to it. Members go in reverse
    // order, so the window ends while its UI still exists.
    HeadlessUi ui;
    MainWindow window{ui};
};

TEST_F(WindowStateTest, AFreshWindowShowsItsBandsAndLampsAsAtStart) {
    // Read without a pump(), so this is the paint that showing the window brought about.
    const auto list = ui.lastPaint();
    EXPECT_EQ(lf_fill(list, bands::title), palette::black);
    EXPECT_EQ(lf_fill(list, bands::status), palette::black);
    EXPECT_EQ(lf_fill(list, bands::options), palette::lightBlue);
    EXPECT_EQ(lf_fill(list, bands::counts), palette::black);
    EXPECT_EQ(lf_fill(list, bands::message), palette::green);
    EXPECT_EQ(lf_fill(list, bands::simLamp), palette::red);
    EXPECT_EQ(lf_fill(list, bands::rtLamp), palette::black);
    for (int y : {28, 113, 449, 392}) EXPECT_TRUE(lf_hasLine(list, {0, y}, {880, y}, palette::white)) << y;
    for (const auto& l : separatorLines) {
        EXPECT_TRUE(lf_hasLine(list, l.from, l.to, palette::black)) << l.from.y;
    }
    EXPECT_TRUE(lf_hasLine(list, {642, 140}, {642, 308}, palette::black));
    EXPECT_TRUE(lf_hasLine(list, {425, 29}, {425, 112}, palette::black));
    // The message band is filled but has to hold no text, so each text item's position is tested
    // against it.
    for (const auto& d : list) {
        if (d.kind == DisplayItem::Kind::Text) {
            EXPECT_FALSE(bands::message.contains(d.at)) << "an empty message line has no text";
        }
    }
    // The bands tile the client area from top to bottom.
    EXPECT_EQ(bands::title.bottom, bands::status.top);
    // Each bottom edge has to equal the next top edge. A band that changes its height therefore
    // has to move its neighbour, or one of these checks fails.
    EXPECT_EQ(bands::status.bottom, bands::options.top);
    EXPECT_EQ(bands::options.bottom, bands::counts.top);
    EXPECT_EQ(bands::counts.bottom, bands::message.top);
    EXPECT_EQ(bands::message.bottom, clientHeight);
}

TEST_F(WindowStateTest, TheWindowIsTheControlPortWhileItExists) {
    EXPECT_EQ(gf_controlPort(), &ui);
    EXPECT_EQ(gf_mainWindow(), &ui);
    {
        // The inner block ends the second window before the checks are repeated. That window is
        // built on a UI of its own and is not created or shown.
        HeadlessUi other;
        MainWindow second(other);
    }
    EXPECT_EQ(gf_controlPort(), &ui) << "another window's end leaves this one installed";
}

struct SimLampCase {
    bool connected;
    bool running;
    const char* title;
    Rgb colour;
};
// Prints a case such as 11'Boeing 737', so a failure tells which combination it was.
void PrintTo(const SimLampCase& c, std::ostream* os) {
    *os << c.connected << c.running << "'" << c.title << "'";
}

class SimLamp : public WindowStateTest, public ::testing::WithParamInterface<SimLampCase> {};

TEST_P(SimLamp, FollowsConnectionFlightAndTitle) {
    const auto& c = GetParam();
    auto& s = gf_windowState();
    // The three writes share one pump(), so the lamp is judged by their combined result and not by
    // the order of writing.
    s.writeText(&MainWindowState::userAircraftTitle, c.title, bands::status);
    s.writeValue(&MainWindowState::flightRunning, c.running, bands::status);
    s.writeValue(&MainWindowState::simConnected, c.connected, bands::status);
    ui.pump();
    EXPECT_EQ(lf_fill(ui.lastPaint(), bands::simLamp), c.colour);
}

// Without a connection the lamp is red, even with a running flight and a title. With a connection,
// green takes both the running flight and a title; if either is missing the lamp is yellow.
INSTANTIATE_TEST_SUITE_P(Cases, SimLamp,
                         ::testing::Values(SimLampCase{false, false, "", palette::red},
                                           SimLampCase{false, true, "Boeing 737", palette::red},
                                           SimLampCase{true, false, "", palette::yellow},
                                           SimLampCase{true, true, "", palette::yellow},
                                           SimLampCase{true, false, "Boeing 737", palette::yellow},
                                           SimLampCase{true, true, "Boeing 737", palette::green}));

struct RtLampCase {
    bool notStarted;
    bool authenticated;
    Rgb colour;
};
void PrintTo(const RtLampCase& c, std::ostream* os) { *os << c.notStarted << c.authenticated; }

class RtLamp : public WindowStateTest, public ::testing::WithParamInterface<RtLampCase> {};

TEST_P(RtLamp, FollowsTheRealTrafficConnection) {
    const auto& c = GetParam();
    auto& s = gf_windowState();
    s.writeValue(&MainWindowState::authenticated, c.authenticated, bands::status);
    s.writeValue(&MainWindowState::rtNotStarted, c.notStarted, bands::status);
    ui.pump();
    EXPECT_EQ(lf_fill(ui.lastPaint(), bands::rtLamp), c.colour);
}

// All four combinations. Not started outranks the rest: the lamp is black even when authenticated
// is set. Once started, authentication decides between red and green.
INSTANTIATE_TEST_SUITE_P(Cases, RtLamp,
                         ::testing::Values(RtLampCase{true, false, palette::black},
                                           RtLampCase{true, true, palette::black},
                                           RtLampCase{false, false, palette::red},
                                           RtLampCase{false, true, palette::green}));

TEST_F(WindowStateTest, WritersInvalidateTheirBandAndCountersOnlyWhenChanged) {
    auto& s = gf_windowState();
    // Showing the window may have left invalidations behind. Taking them here lets the next call
    // return just what the writes below cause.
    ui.takeInvalidations();
    s.writeValue(&MainWindowState::liveCount, std::uint64_t{5}, bands::counts);
    EXPECT_EQ(ui.takeInvalidations(), (std::vector<Rect>{bands::counts}));
    // The counter already holds 5, so this write invalidates nothing and spares a repaint.
    s.writeValue(&MainWindowState::liveCount, std::uint64_t{5}, bands::counts);
    EXPECT_TRUE(ui.takeInvalidations().empty());
    // Two writes to the same band give two entries; the list is not merged.
    s.writeValue(&MainWindowState::trafficLamp, LampState::Receiving, bands::status);
    s.writeText(&MainWindowState::simulatorText, "Prepar3D (5.4.9.28482)", bands::status);
    EXPECT_EQ(ui.takeInvalidations(), (std::vector<Rect>{bands::status, bands::status}));
    EXPECT_EQ(s.readText(&MainWindowState::simulatorText), "Prepar3D (5.4.9.28482)");
}

// Every field checked for a change or for being kept is first moved off its reset value. The
// checks after the reset then sort the fields into restored and kept, so a new field of the state
// belongs both in the preparation and in one of those groups.
TEST_F(WindowStateTest, SessionResetRestoresTheSessionFieldsAndKeepsTheOthers) {
    auto& s = gf_windowState();
    for (auto field : {&MainWindowState::infoText, &MainWindowState::errorText, &MainWindowState::userAircraftTitle,
                       &MainWindowState::parkAirportName, &MainWindowState::standFilePublisher,
                       &MainWindowState::qualityFactorText, &MainWindowState::simulatorText,
                       &MainWindowState::rtLicenceLine, &MainWindowState::userStand}) {
        s.writeText(field, "x", bands::status);
    }
    {
        // The inner block gives messageMutex back at once, so nothing after it runs with the lock
        // held.
        std::lock_guard lock(s.messageMutex);
        s.infoStamp = 7;
    }
    s.avgStaticParkedHours = 2.5F;
    s.avgLiveParkedHours = 1.5F;
    // The 9 differs from the 0 of a reset, so a cleared counter and a kept one can be told apart
    // below.
    for (auto field : {&MainWindowState::liveCount, &MainWindowState::parkedLiveCount, &MainWindowState::staticCount,
                       &MainWindowState::standCount, &MainWindowState::simaddonCount,
                       &MainWindowState::thirdpartyCount, &MainWindowState::liveryCount,
                       &MainWindowState::waitingStatics}) {
        (s.*field) = 9;
    }
    for (auto field : {&MainWindowState::qnh, &MainWindowState::maxStaticCount, &MainWindowState::secondsCounter,
                       &MainWindowState::standUpdates, &MainWindowState::maxParkPercent,
                       &MainWindowState::minutesToParkUpdate}) {
        (s.*field) = 9;
    }
    for (auto field : {&MainWindowState::handmadeStandFile, &MainWindowState::authenticated,
                       &MainWindowState::standFileLoaded, &MainWindowState::simConnected,
                       &MainWindowState::flightRunning, &MainWindowState::softSearch, &MainWindowState::weekSearch,
                       &MainWindowState::reservedStandFound}) {
        (s.*field) = true;
    }
    // These three are true after a reset, so they are prepared with false, the opposite of the
    // group above.
    for (auto field : {&MainWindowState::rtNotStarted, &MainWindowState::userModelKnown,
                       &MainWindowState::timeShiftEnabled}) {
        (s.*field) = false;
    }
    s.trafficLamp = LampState::Receiving;
    s.weatherLamp = LampState::ConnectedNoData;

    s.resetSessionState();

    for (auto field : {&MainWindowState::infoText, &MainWindowState::errorText, &MainWindowState::userAircraftTitle,
                       &MainWindowState::parkAirportName, &MainWindowState::standFilePublisher,
                       &MainWindowState::qualityFactorText, &MainWindowState::simulatorText,
                       &MainWindowState::rtLicenceLine, &MainWindowState::userStand}) {
        EXPECT_EQ(s.readText(field), "");
    }
    EXPECT_EQ(s.infoStamp, 0);
    // The averages go back to -1 and not to 0.
    EXPECT_EQ(s.avgStaticParkedHours.load(), -1.0F);
    EXPECT_EQ(s.avgLiveParkedHours.load(), -1.0F);
    // Of the eight counters set to 9, these four are cleared and the next group of four keeps its
    // value.
    for (auto field : {&MainWindowState::liveCount, &MainWindowState::parkedLiveCount, &MainWindowState::staticCount,
                       &MainWindowState::standCount}) {
        EXPECT_EQ((s.*field).load(), 0U);
    }
    for (auto field : {&MainWindowState::simaddonCount, &MainWindowState::thirdpartyCount,
                       &MainWindowState::liveryCount, &MainWindowState::waitingStatics}) {
        EXPECT_EQ((s.*field).load(), 9U) << "kept into the next session";
    }
    for (auto field : {&MainWindowState::qnh, &MainWindowState::maxStaticCount, &MainWindowState::secondsCounter,
                       &MainWindowState::standUpdates}) {
        EXPECT_EQ((s.*field).load(), 0);
    }
    // The percentage and the minutes to the next parking update outlast the reset, unlike the
    // other four integers set with them.
    EXPECT_EQ(s.maxParkPercent.load(), 9);
    EXPECT_EQ(s.minutesToParkUpdate.load(), 9);
    for (auto field : {&MainWindowState::handmadeStandFile, &MainWindowState::authenticated,
                       &MainWindowState::standFileLoaded, &MainWindowState::simConnected,
                       &MainWindowState::flightRunning, &MainWindowState::softSearch, &MainWindowState::weekSearch}) {
        EXPECT_FALSE((s.*field).load());
    }
    EXPECT_TRUE(s.reservedStandFound.load()) << "kept into the next session";
    EXPECT_TRUE(s.rtNotStarted.load());
    EXPECT_TRUE(s.userModelKnown.load());
    EXPECT_TRUE(s.timeShiftEnabled.load());
    EXPECT_EQ(s.trafficLamp.load(), LampState::Hidden);
    EXPECT_EQ(s.weatherLamp.load(), LampState::Hidden);
    // Neither the row position nor the ready flag was changed above, so these two checks state
    // just the values that hold after a reset.
    EXPECT_EQ(s.countsRowY, 399);
    EXPECT_TRUE(s.ready.load());
}

}  // namespace
}  // namespace qdx
