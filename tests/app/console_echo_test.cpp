// The headless echo of the window: from the paints of the real main window, one line per
// shown item that changed.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/console_echo.h"
#include "face_fixture.h"

namespace qdx {
namespace {

// Drives the real main window on the headless backend and checks which text lines ConsoleEcho
// makes of its paints. A step changes the window state or the message line, paint() pumps the UI
// so that the window redraws, and the resulting display list goes through the echo. The echo
// compares it with what it saw before, so the expected lines are differences and depend on the
// order of the steps. The second test gives the echo a stream and reads the written file back.
class ConsoleEchoTest : public test::FaceFixture {
protected:
    // Repaints the window and returns the lines of what changed.
    std::vector<std::string> paint() {
        ui.pump();
        return echo.onPaint(ui.lastPaint());
    }
    // No stream here: the lines are checked through the return value. The one echo lives as long
    // as the test, so its memory spans all the steps.
    ConsoleEcho echo{nullptr};
    // Handed out by the park-airport hook further down; "EDDF (FRA)" and the 3 come back in the
    // counts line as "EDDF (FRA) ... wk=3".
    ParkAirportView park{"EDDF", "EDDF (FRA)", 3, ""};
};

using Lines = std::vector<std::string>;

TEST_F(ConsoleEchoTest, ASessionCourseGivesALinePerChangeAndNoneForARepaint) {
    auto& s = gf_windowState();
    struct Step {
        const char* what;
        std::function<void()> act;
        Lines lines;
    };
    // Each step starts from the state the previous ones left, so moving or removing one changes
    // the lines expected of those after it.
    const std::vector<Step> steps{
        {"the first paint", [] {}, {"Sim lamp: red", "RT lamp: black"}},
        {"a repaint of the same", [&] { s.invalidate(bands::status); }, {}},
        {"an info", [] { gf_showInfo("Waiting for Prepar3Dv5 ..."); }, {"Info: Waiting for Prepar3Dv5 ..."}},
        {"the same info again", [] { gf_showInfo("Waiting for Prepar3Dv5 ..."); }, {}},
        {"connected",
         [&] {
             s.writeText(&MainWindowState::simulatorText, "Prepar3D (5.4.9.28482)", bands::status);
             s.writeValue(&MainWindowState::simConnected, true, bands::status);
         },
         {"Sim lamp: yellow"}},
        {"the flight runs",
         [&] {
             s.writeText(&MainWindowState::userAircraftTitle, "Boeing 737-800", bands::status);
             s.writeValue(&MainWindowState::flightRunning, true, bands::status);
         },
         {"Sim lamp: green"}},
        {"RealTraffic starts",
         [&] {
             s.writeValue(&MainWindowState::rtNotStarted, false, bands::status);
             gf_showInfo("Waiting for authentication at RT server ...");
         },
         {"RT lamp: red", "Info: Waiting for authentication at RT server ..."}},
        {"logged in, the readers connected",
         [&] {
             // Three writes give four lines: the live count shows up at 0 together with the
             // traffic lamp, although no step has written it yet.
             s.writeValue(&MainWindowState::authenticated, true, bands::status);
             s.writeValue(&MainWindowState::weatherLamp, LampState::ConnectedNoData, bands::status);
             s.writeValue(&MainWindowState::trafficLamp, LampState::ConnectedNoData, bands::status);
         },
         {"RT lamp: green", "Weather: connected, no data", "Traffic: connected, no data", "live: 0"}},
        {"weather and traffic received",
         [&] {
             s.writeValue(&MainWindowState::qnh, 1013, bands::status);
             s.writeValue(&MainWindowState::weatherLamp, LampState::Receiving, bands::status);
             s.writeValue(&MainWindowState::trafficLamp, LampState::Receiving, bands::status);
             s.writeValue(&MainWindowState::liveCount, std::uint64_t{7}, bands::status);
         },
         {"Weather: receiving", "Traffic: receiving", "qnh: 1013", "live: 7"}},
        {"a park airport with its stand file",
         [&] {
             gf_sessionHooks().parkAirportView = [this] { return park; };
             s.writeText(&MainWindowState::parkAirportName, "Frankfurt", bands::counts);
             s.writeText(&MainWindowState::standFilePublisher, "Aerosoft", bands::counts);
             s.writeText(&MainWindowState::qualityFactorText, "0.9/0.8", bands::counts);
             // Assigned directly, without naming a band; the writeValue below names bands::counts,
             // and the counts line then carries 250 and 4.
             s.standCount = 250;
             s.parkedLiveCount = 4;
             s.writeValue(&MainWindowState::standFileLoaded, true, bands::counts);
         },
         {"Counts: EDDF (FRA) Frankfurt, Aerosoft, wk=3 qf: 0.9/0.8 # updates: 0 | # stands: 250 parked live: 4 "
          "no max park live"}},
        {"an error wins over the info",
         [] { gf_showError("41: VLMR_P3D must be run from the VLMR_P3D folder!"); },
         {"Error: 41: VLMR_P3D must be run from the VLMR_P3D folder!"}},
        {"an info while the error stands", [] { gf_showInfo("dropped"); }, {}},
        {"the session state reset",
         [&] {
             // Weather, traffic, counts and the error leave the window here without a line of
             // their own; only the lamps, back at red and black, are reported.
             gf_sessionHooks().parkAirportView = nullptr;
             s.resetSessionState();
             s.invalidate(bands::status);
         },
         {"Sim lamp: red", "RT lamp: black"}},
        {"the same info as before the error", [] { gf_showInfo("Waiting for Prepar3Dv5 ..."); },
         {"Info: Waiting for Prepar3Dv5 ..."}},
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(paint(), step.lines) << step.what;
    }
}

TEST_F(ConsoleEchoTest, TheLinesGoToTheStreamAsTheyAreMade) {
    test::TempDir out;
    std::FILE* file = std::fopen((out / "stdout").c_str(), "w+");
    ASSERT_NE(file, nullptr);
    // A separate echo with no memory of earlier paints, so its first paint reports both lamps.
    ConsoleEcho toFile(file);
    ui.pump();
    toFile.onPaint(ui.lastPaint());
    gf_showInfo("Waiting for Prepar3Dv5 ...");
    ui.pump();
    toFile.onPaint(ui.lastPaint());
    // Flushed: readable by another process while this one still runs.
    EXPECT_EQ(test::readFile(out / "stdout"), "Sim lamp: red\nRT lamp: black\nInfo: Waiting for Prepar3Dv5 ...\n");
    // Closed only after the comparison: fclose flushes the buffer itself and would hide a missing
    // flush in the echo.
    std::fclose(file);
}

}  // namespace
}  // namespace qdx
