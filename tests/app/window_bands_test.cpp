// The texts of the title, status, options and counts bands on the headless display list.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/window_bands.h"
#include "face_fixture.h"

namespace qdx {
namespace {

using BandsTest = test::FaceFixture;

// Fills are looked up by their rectangle, texts by their string, both in the display list of the
// last paint.
TEST_F(BandsTest, AFreshStartShowsLampsPlaceholdersAndAnEmptyCountsBand) {
    ui.pump();
    const auto list = ui.lastPaint();
    // Runs through the whole list instead of stopping at the first hit, so of several fills with
    // this rectangle the last one counts, as it does on a screen. The rectangle has to match
    // exactly: a band's fill that merely covers a lamp is passed over. Without a match the result
    // is empty and differs from every colour, so a missing lamp fails the check too.
    auto fill = [&](const Rect& r) {
        std::optional<Rgb> c;
        for (const auto& d : list)
            if (d.kind == DisplayItem::Kind::Fill && d.rect == r) c = d.colour;
        return c;
    };
    EXPECT_EQ(fill(bands::simLamp), palette::red);
    EXPECT_EQ(fill(bands::rtLamp), palette::black);
    EXPECT_EQ(fill(bands::message), palette::green);

    // The text is both the search key and the message printed when a check of the shared loop
    // fails.
    struct Expected {
        const char* text;
        Point at;
        Rgb colour;
    };
    // The first three entries lie in the title band at y 7. The other five, at y 63 and 91, are in
    // the status band, which is where the count of 5 below comes from. A count that is not known
    // yet shows as "...", red for the liveries and yellow for the other two.
    for (const auto& e : std::vector<Expected>{{"Version 11.7.0", {3, 7}, palette::green},
                                               {"VLMR_P3D", {390, 7}, palette::green},
                                               {"Live traffic by RealTraffic", {632, 7}, palette::green},
                                               {"Sim", {398, 63}, palette::green},
                                               {"RT", {430, 63}, palette::green},
                                               {"# liveries: ...", {5, 91}, palette::red},
                                               {"# simaddon: ...", {141, 91}, palette::yellow},
                                               {"# thirdp: ...", {278, 91}, palette::yellow}}) {
        const auto d = textItem(e.text);
        // The fatal form ends the test here when a text is absent, before the empty optional would
        // be dereferenced below.
        ASSERT_TRUE(d) << e.text;
        EXPECT_EQ(d->at, e.at) << e.text;
        EXPECT_EQ(d->colour, e.colour) << e.text;
    }
    // The status band holds nothing else before a session: no simulator, no RealTraffic.
    EXPECT_EQ(textsIn({0, 29, 880, 112}).size(), 5U);
    EXPECT_TRUE(textsIn(bands::counts).empty());
    EXPECT_TRUE(textsIn(bands::message).empty());
    // Every option label is there, at its control's row.
    EXPECT_EQ(textItem("Install path:")->at, (Point{5, 119}));
    EXPECT_EQ(textItem("PT only")->at, (Point{687, 371}));
    EXPECT_EQ(textItem("Block callsign:")->at, (Point{5, 259}));
    // This total moves with each label added to or dropped from the options band, so a change of
    // the label table has to be carried over here.
    EXPECT_EQ(textsIn(bands::options).size(), 50U) << "the labels of the table, no notice, no renewal note";
}

// The state builds up over several paints. A field that is not written again keeps its value, so
// the flight started in the second step is still running in the third and fourth.
TEST_F(BandsTest, StatusBandFollowsTheSimulatorAndRealTraffic) {
    auto& s = gf_windowState();
    // The writers take the band along with the field, and that band is marked for repainting. This
    // gives the next pump() something to paint.
    s.writeText(&MainWindowState::simulatorText, "Prepar3D (5.4.9.28482)", bands::status);
    s.writeValue(&MainWindowState::simConnected, true, bands::status);
    ui.pump();
    EXPECT_EQ(textColour("Prepar3D (5.4.9.28482)"), palette::yellow) << "connected, no flight yet";
    EXPECT_EQ(textItem("Prepar3D (5.4.9.28482)")->at, (Point{5, 35}));

    s.writeText(&MainWindowState::userAircraftTitle, "Boeing 737-800", bands::status);
    s.writeText(&MainWindowState::userStand, "A12", bands::status);
    // With the flight running, the simulator line goes from yellow to green. The stand is joined
    // to the same text, so the line has to be looked up under its longer string from here on.
    s.writeValue(&MainWindowState::flightRunning, true, bands::status);
    s.writeValue(&MainWindowState::liveryCount, std::uint64_t{1234}, bands::status);
    s.writeValue(&MainWindowState::simaddonCount, std::uint64_t{3}, bands::status);
    s.writeValue(&MainWindowState::thirdpartyCount, std::uint64_t{17}, bands::status);
    ui.pump();
    EXPECT_EQ(textColour("Prepar3D (5.4.9.28482), user stand A12"), palette::green);
    EXPECT_EQ(textColour("Boeing 737-800"), palette::green);
    EXPECT_EQ(textColour("# liveries: 1234"), palette::green);
    EXPECT_EQ(textColour("# simaddon: 3"), palette::green);
    EXPECT_EQ(textColour("# thirdp: 17"), palette::green);

    // The title was green before with this flag untouched, so the flag starts out true. Clearing
    // it turns the title yellow although the flight still runs.
    s.writeValue(&MainWindowState::userModelKnown, false, bands::status);
    s.writeValue(&MainWindowState::rtNotStarted, false, bands::status);
    s.writeValue(&MainWindowState::authenticated, true, bands::status);
    s.writeText(&MainWindowState::rtLicenceLine, "RealTraffic professional licence", bands::status);
    // The two labels get different lamp states on purpose: connected without data gives yellow,
    // receiving gives green.
    s.writeValue(&MainWindowState::weatherLamp, LampState::ConnectedNoData, bands::status);
    s.writeValue(&MainWindowState::trafficLamp, LampState::Receiving, bands::status);
    s.writeValue(&MainWindowState::liveCount, std::uint64_t{7}, bands::status);
    ui.pump();
    EXPECT_EQ(textColour("Boeing 737-800"), palette::yellow) << "model unknown";
    EXPECT_EQ(textItem("RealTraffic professional licence")->at, (Point{458, 35}));
    EXPECT_EQ(textColour("Weather"), palette::yellow);
    EXPECT_EQ(textColour("Traffic"), palette::green);
    // A QNH of 0 stands for no value. The string searched is the form a drawn zero would have,
    // padded to four places like "qnh: 1013".
    EXPECT_FALSE(textItem("qnh:    0")) << "no QNH yet";
    EXPECT_EQ(textColour("live:   7"), palette::green);
    EXPECT_EQ(textItem("live:   7")->at, (Point{642, 91}));

    // The value is there now, but the hidden weather lamp keeps both "Weather" and the QNH off the
    // band. The line needs a value other than 0 and a lamp that is not hidden.
    s.writeValue(&MainWindowState::qnh, 1013, bands::status);
    s.writeValue(&MainWindowState::weatherLamp, LampState::Hidden, bands::status);
    ui.pump();
    EXPECT_FALSE(textItem("Weather"));
    EXPECT_FALSE(textItem("qnh: 1013")) << "weather reader stopped";
    // The QNH is not written again: the 1013 from before comes back as soon as the lamp does.
    s.writeValue(&MainWindowState::weatherLamp, LampState::Receiving, bands::status);
    ui.pump();
    EXPECT_EQ(textColour("qnh: 1013"), palette::green);
    EXPECT_EQ(textItem("qnh: 1013")->at, (Point{642, 63}));
}

TEST_F(BandsTest, AnInvalidStatusTextLogsOneLinePerPaintAndTheRestIsPainted) {
    // The byte C3 opens a two-byte UTF-8 sequence and needs a byte from 80 to BF after it. The "("
    // is 28, so the conversion fails. It also ends the hex escape, which a letter from a to f or a
    // digit would extend.
    gf_windowState().writeText(&MainWindowState::simulatorText, "P3D \xC3(", bands::status);
    gf_windowState().writeValue(&MainWindowState::simConnected, true, bands::status);
    ui.pump();
    // No field changes between the two paints, so the band has to be invalidated by hand to be
    // painted a second time.
    gf_windowState().invalidate(bands::status);
    ui.pump();
    int lines = 0;
    // rfind with position 0 tests for a prefix, which leaves whatever follows the colon open. The
    // two spaces after "utf8" belong to the logged text and have to stay.
    for (const auto& l : logLines())
        lines += l.rfind("TextOut utf8  to wide failed for 'P3D \xC3(': ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(lines, 2) << "one per paint";
    // One text from the same band and one from the options band show that the failed text did not
    // end the paint.
    EXPECT_TRUE(textItem("# liveries: ..."));
    EXPECT_TRUE(textItem("PT only"));
}

// The colour of a label after the settings and the state are made so.
struct LabelCase {
    // Becomes part of the test's name through the lambda at the end of the table, so it has to be
    // unique and made of letters, digits and underscores.
    const char* name;
    // Runs inside the test body, after SetUp, and not while the table is built. It may therefore
    // use the settings, the window and the hooks of the running fixture.
    std::function<void()> arrange;
    std::vector<std::pair<std::string, std::optional<Rgb>>> labels;  // nullopt: not drawn
};
// GoogleTest finds this overload through the namespace of LabelCase, so the two have to stay
// together. Without it a failure would show the bytes of the struct instead of its name.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

// The fixture already is a testing::Test, so the parameter comes in through WithParamInterface.
// TestWithParam would add a second Test base.
class LabelColours : public BandsTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(LabelColours, FollowTheirRules) {
    GetParam().arrange();
    // Some cases assign state fields directly and name no band, so the test asks for the repaint
    // itself.
    repaint();
    // An absent label yields an empty optional, which equals the nullopt in the table. One
    // comparison thus covers both the colour and the absence of a label.
    for (const auto& [text, colour] : GetParam().labels) EXPECT_EQ(textColour(text), colour) << text;
}

const Rgb black = palette::black;
const Rgb grey = palette::grey;
const Rgb yellow = palette::yellow;
const Rgb red = palette::red;

// Each case changes the defaults and lists just the labels it is about. The first case changes
// nothing and is the baseline to compare the others with: a label that is yellow there and black
// in a later case has followed its switch.
INSTANTIATE_TEST_SUITE_P(
    Cases, LabelColours,
    ::testing::Values(
        LabelCase{"defaults",
                  [] {},
                  {{"Max park (static+live):", black}, {"Max live (park incl):", black}, {"Scan for liveries", yellow},
                   {"Scan for addon airports", yellow}, {"GUID changes", black}, {"Stay on top", black},
                   {"Airport parking", black}, {"Straight push backs only", grey}, {"Ah:", black},
                   {"days", black}, {"hours", black}, {"minutes", black}, {"Light aircraft", black}}},
        LabelCase{"both_maxima_zero",
                  [] {
                      // Two zeros turn both labels red. A single zero, as in the next two cases,
                      // turns its own label yellow and leaves the other black.
                      gf_settings().MAX_PARK_SEL.setValue(0);
                      gf_settings().MAX_LIVE_SEL.setValue(0);
                  },
                  {{"Max park (static+live):", red}, {"Max live (park incl):", red}}},
        LabelCase{"only_live_zero", [] { gf_settings().MAX_LIVE_SEL.setValue(0); },
                  {{"Max park (static+live):", black}, {"Max live (park incl):", yellow}}},
        LabelCase{"only_park_zero", [] { gf_settings().MAX_PARK_SEL.setValue(0); },
                  {{"Max park (static+live):", yellow}, {"Max live (park incl):", black}}},
        LabelCase{"park_traffic_only",
                  [] { gf_settings().RT_PARKTRAFFIC_ONLY.setValue(true); },
                  {{"Week", grey}, {"Soft", grey}, {"Target: ", grey}, {"%", grey}, {"Max fit:", grey},
                   {"hrs", black}, {"PT only", black}}},
        LabelCase{"switches_that_draw_attention",
                  [] {
                      auto& s = gf_settings();
                      // Yellow marks a different position from switch to switch. Both scans are
                      // yellow while on and go black here, whereas GUID changes goes yellow when
                      // switched off.
                      s.SCAN_LIVERIES.setValue(false);
                      s.SCAN_AIRPORTS.setValue(false);
                      s.GUID_CHANGES.setValue(false);
                      s.ALWAYS_ON_TOP.setValue(true);
                      s.AIRBORNE_ONLY.setValue(true);
                      s.INITIAL_LOAD_ONLY.setValue(true);
                      s.STRAIGHT_PBS_ONLY.setValue(true);
                      // Without the automatic range, "Ah:" and "ft" go grey.
                      s.AUTO_RANGE.setValue(false);
                      // The parking switch is a flag of its own outside the settings.
                      parkDisabled.store(true);
                  },
                  {{"Scan for liveries", black}, {"Scan for addon airports", black}, {"GUID changes", yellow},
                   {"Stay on top", yellow}, {"AirOnly", yellow}, {"ILO", yellow}, {"Straight push backs only", black},
                   {"Ah:", grey}, {"ft", grey}, {"Airport parking", yellow}}},
        LabelCase{"plurals_of_one",
                  [] {
                      // Days and hours are 1 and lose their plural, minutes are 2 and keep it. The
                      // nullopt for "days" makes sure that the singular replaces the plural.
                      gf_settings().TIME_SHIFT_DAYS.setValue(1);
                      gf_settings().TIME_SHIFT_HOURS.setValue(1);
                      gf_settings().TIME_SHIFT_MINS.setValue(2);
                  },
                  {{"day", black}, {"days", std::nullopt}, {"hour", black}, {"minutes", black}}},
        LabelCase{"time_shift_disabled",
                  [] { gf_windowState().timeShiftEnabled = false; },
                  {{"Time shift:", grey}, {"Keep", grey}, {"Sim Time", grey}, {"days", grey}, {"hours", grey},
                   {"minutes", grey}, {"Log", black}}},
        LabelCase{"category_without_liveries",
                  [] {
                      // The grey here comes from the disabled control; the setting's own value is
                      // not touched.
                      gf_mainWindow()->enable(gf_settings().HELICOPTERS.controlId, false);
                  },
                  {{"Helicopters", grey}, {"Light aircraft", black}, {"FighterJets", black}}},
        LabelCase{"renewal_note_counts_down",
                  [] {
                      parkAirportOpen = true;
                      // The note needs an open park airport and carries the minutes left, so 7
                      // gives "(next in 7 min)". At 20, in a later case, there is no note at all.
                      gf_windowState().minutesToParkUpdate = 7;
                  },
                  {{"(next in 7 min)", black}, {"(no next ... )", std::nullopt}}},
        LabelCase{"renewal_note_for_initial_load_only",
                  [] {
                      parkAirportOpen = true;
                      gf_settings().INITIAL_LOAD_ONLY.setValue(true);
                  },
                  {{"(no next ... )", black}}},
        LabelCase{"no_renewal_note_at_20",
                  [] {
                      parkAirportOpen = true;
                      gf_windowState().minutesToParkUpdate = 20;
                  },
                  {{"(next in 20 min)", std::nullopt}, {"(no next ... )", std::nullopt}}},
        LabelCase{"no_renewal_note_while_parking_is_suspended",
                  [] {
                      parkAirportOpen = true;
                      // The same airport and the same 7 minutes as in the countdown case, so the
                      // missing note is down to this flag.
                      parkDisabled = true;
                      gf_windowState().minutesToParkUpdate = 7;
                  },
                  {{"(next in 7 min)", std::nullopt}}},
        LabelCase{"collection_notice",
                  [] { gf_sessionHooks().collectedAirportCount = [] { return 2; }; },
                  {{"Mail 'tblo.zip' to airports@vlmr-p3d.example", red}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the counts band ---

class CountsBandTest : public BandsTest {
protected:
    // The hook is installed after the base class has set up, so that setup cannot replace it. It
    // returns the member as it is at the time of the call, which lets a test edit park first and
    // repaint afterwards.
    void SetUp() override {
        BandsTest::SetUp();
        gf_sessionHooks().parkAirportView = [this] { return park; };
    }
    // The 3 turns up in the upper row as "wk=3".
    ParkAirportView park{"EDDF", "EDDF (FRA)", 3, ""};
};

TEST_F(CountsBandTest, NothingWithoutAParkAirport) {
    park.code.clear();
    // Set so that the empty airport code is the one reason left for an empty band.
    gf_windowState().standFileLoaded = true;
    repaint();
    EXPECT_TRUE(textsIn(bands::counts).empty());
}

TEST_F(CountsBandTest, AStandFileThatFailedShowsOnlyTheLabelInYellow) {
    repaint();
    const auto texts = textsIn(bands::counts);
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_EQ(texts[0].text, "EDDF (FRA)");
    EXPECT_EQ(texts[0].at, (Point{5, 399}));
    EXPECT_EQ(texts[0].colour, palette::yellow);
}

TEST_F(CountsBandTest, ALoadedStandFileShowsBothRows) {
    auto& s = gf_windowState();
    s.standFileLoaded = true;
    s.writeText(&MainWindowState::parkAirportName, "Frankfurt", bands::counts);
    s.writeText(&MainWindowState::standFilePublisher, "Aerosoft", bands::counts);
    s.writeText(&MainWindowState::qualityFactorText, "0.9/0.8", bands::counts);
    s.handmadeStandFile = true;
    s.softSearch = true;
    s.standUpdates = 12;
    s.standCount = 250;
    s.parkedLiveCount = 4;
    s.avgLiveParkedHours = 2.5F;
    s.maxStaticCount = 80;
    // The percentage is shown as stored and not worked out from the other counts: 80 of 250 stands
    // would be 32 %, yet the text says 30.
    s.maxParkPercent = 30;
    s.staticCount = 60;
    s.waitingStatics = 5;
    // A whole number is printed without decimals, "3" next to the "2.5" of the parked live
    // traffic.
    s.avgStaticParkedHours = 3.0F;
    park.reservedStand = "A12";
    repaint();

    struct Expected {
        const char* text;
        Point at;
        Rgb colour;
    };
    for (const auto& e : std::vector<Expected>{{"EDDF (FRA)", {5, 399}, palette::green},
                                               {" Frankfurt, Aerosoft (h), wk=3", {85, 399}, palette::green},
                                               {"*S*", {370, 399}, palette::green},
                                               {"qf: 0.9/0.8", {430, 399}, palette::green},
                                               {"reserved stand: A12", {571, 399}, palette::red},
                                               {"# updates:   12", {748, 399}, palette::green},
                                               {"# stands: 250", {5, 427}, palette::green},
                                               {"parked live:   4", {111, 427}, palette::green},
                                               {"average fit: 2.5", {249, 427}, palette::green},
                                               {"static:  60", {430, 427}, palette::green},
                                               {" (5)", {500, 427}, palette::yellow},
                                               {"average fit: 3", {571, 427}, palette::green},
                                               {"max park:  80 (=30 %)", {708, 427}, palette::green}}) {
        const auto d = textItem(e.text);
        ASSERT_TRUE(d) << e.text;
        EXPECT_EQ(d->at, e.at) << e.text;
        EXPECT_EQ(d->colour, e.colour) << e.text;
    }
    // Six texts in the row at y 399 and seven in the row at y 427.
    EXPECT_EQ(textsIn(bands::counts).size(), 13U);

    // softSearch is still true here, and the marker expected is the one for the week search.
    s.weekSearch = true;
    s.reservedStandFound = true;
    // A maximum of 0 takes the static count away and calls for "no max park live". That text stays
    // hidden while park traffic only is on, so it appears after the setting is switched off below.
    s.maxStaticCount = 0;
    gf_settings().RT_PARKTRAFFIC_ONLY.setValue(true);
    repaint();
    EXPECT_TRUE(textItem("*WS*"));
    EXPECT_EQ(textColour("reserved stand: A12"), palette::green);
    EXPECT_FALSE(textItem("qf: 0.9/0.8")) << "park traffic only";
    EXPECT_FALSE(textItem("no max park live")) << "park traffic only";
    EXPECT_FALSE(textItem("static:  60")) << "no static maximum";
    gf_settings().RT_PARKTRAFFIC_ONLY.setValue(false);
    repaint();
    EXPECT_EQ(textColour("no max park live"), palette::green);
}

}  // namespace
}  // namespace qdx
