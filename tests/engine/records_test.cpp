// The aircraft records: construction from an identity, the category constants, the text forms
// and the small helpers.
#include <cmath>
#include <stdexcept>

#include "engine/aircraft.h"
#include "engine_fixture.h"

namespace qdx::test {
namespace {

// All parameters are strings, so a swapped pair still compiles; the order is airline, type,
// callsign, registration. Without a route, origin and destination stay empty.
TrafficIdent lf_ident(std::string airline, std::string type, std::string callsign, std::string registration,
                      std::string origin = "", std::string destination = "") {
    TrafficIdent id;
    id.airline = std::move(airline);
    id.type = std::move(type);
    id.callsign = std::move(callsign);
    id.registration = std::move(registration);
    id.origin = std::move(origin);
    id.destination = std::move(destination);
    return id;
}

// The records hold radians and the tables degrees. Converting back costs a few last digits, which
// this absolute tolerance absorbs.
bool lf_near(double a, double b) { return std::fabs(a - b) < 1e-12; }

using RecordsTest = EngineTest;

// Angles are nominal values in degrees, before the random variation of the two pitches. The last
// four fields are counted in ticks.
struct CategoryCase {
    const char* type;
    AircraftCategory category;
    double rotationDeg;
    double climbDeg;
    double turnDeg;
    std::int32_t flare, touchdown, rotation, climb;
};

TEST_F(RecordsTest, TypeGivesCategoryAndItsConstants) {
    const CategoryCase cases[] = {
        {"ZZZZ", AircraftCategory::Light, -9.0, -15.0, 0.15, 250, 250, 100, 200},  // in no set
        {"C172", AircraftCategory::Light, -9.0, -15.0, 0.15, 250, 250, 100, 200},
        {"GLF6", AircraftCategory::Buzjets, -8.0, -18.0, 0.1, 300, 300, 200, 250},
        {"A320", AircraftCategory::Large, -6.0, -16.5, 0.07, 400, 350, 200, 300},
        {"B744", AircraftCategory::Heavy, -5.0, -12.5, 0.05, 450, 450, 250, 400},
        {"F16", AircraftCategory::HighPerf, -6.0, -20.0, 0.1, 150, 150, 100, 200},
        {"H160", AircraftCategory::Rotorcraft, -20.0, -30.0, 0.2, 100, 100, 100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const AircraftData d(lf_ident("KLM", c.type, "KLM1", "PH-A"));
        EXPECT_EQ(d.category, c.category);
        EXPECT_EQ(d.flareTicks, c.flare);
        EXPECT_EQ(d.touchdownTicks, c.touchdown);
        EXPECT_EQ(d.rotationTicks, c.rotation);
        EXPECT_EQ(d.climbTicks, c.climb);
        // The turn rate has no random part, so one value is enough here, unlike the two pitches.
        EXPECT_TRUE(lf_near(d.turnRate, c.turnDeg * degToRad));
        // Either 2.5 % more or 2.5 % less, never anything in between.
        const double r = d.rotationPitch / degToRad;
        EXPECT_TRUE(lf_near(r, c.rotationDeg * 1.025) || lf_near(r, c.rotationDeg * 0.975)) << r;
        // The climb pitch varies by 5 %, twice as much as the rotation pitch: -16.5 degrees for
        // the A320 becomes -17.325 or -15.675.
        const double p = d.climbPitch / degToRad;
        EXPECT_TRUE(lf_near(p, c.climbDeg * 1.05) || lf_near(p, c.climbDeg * 0.95)) << p;
        EXPECT_DOUBLE_EQ(d.radius, gf_halfWingspanNm(c.type));
        EXPECT_EQ(d.hexId, 0u);
        EXPECT_EQ(d.maxClimbPerTick, 0.0);
        EXPECT_EQ(d.taxiSpeed, 0.0);
        EXPECT_TRUE(d.liveryTitle.empty());
    }
    // Written as a plain number in radians, 0.15 degrees, so that this check doesn't depend on
    // degToRad.
    EXPECT_DOUBLE_EQ(AircraftData(lf_ident("", "C172", "", "")).turnRate, 0.002617993877991494);
}

TEST_F(RecordsTest, BothSignsOfTheRandomisationOccur) {
    bool more = false;
    bool less = false;
    // Every construction draws anew, and the loop ends as soon as both values of the A320's -6
    // degrees have come up. With even odds, 200 draws that miss one side are practically
    // impossible.
    for (int i = 0; i < 200 && !(more && less); ++i) {
        const double r = AircraftData(lf_ident("KLM", "A320", "", "")).rotationPitch / degToRad;
        more = more || lf_near(r, -6.15);
        less = less || lf_near(r, -5.85);
    }
    EXPECT_TRUE(more);
    EXPECT_TRUE(less);
}

TEST_F(RecordsTest, TextForms) {
    const AircraftData d(lf_ident("KLM", "B738", "KLM1234", "PH-BXA", "AMS", "LHR"));
    EXPECT_EQ(d.airlineTypeText(), "KLM B738");
    EXPECT_EQ(d.routeText(), "AMS->LHR");
    EXPECT_EQ(d.callsignText(), "KLM1234 ");
    // Callsign and registration are each filled up to eight characters and followed by a space,
    // which gives the gaps of two and three. The short tag leaves the registration unpadded.
    EXPECT_EQ(d.logTag(), "KLM1234  PH-BXA   AMS->LHR KLM B738");
    EXPECT_EQ(d.shortTag(), "KLM1234  PH-BXA KLM B738");
    EXPECT_EQ(d.noMatchKey(), "KLM B738 PH-BXA");

    const AircraftData short_(lf_ident("U2", "A20N", "EZY1", "G-E", "AMS", ""));
    // The airline is filled up to three characters so that the types line up in a column.
    EXPECT_EQ(short_.airlineTypeText(), "U2  A20N");
    EXPECT_EQ(short_.routeText(), "AMS->   ");
    // With both ends empty the arrow goes too, but the width stays at eight characters. With one
    // end missing, as above, the arrow remains and three spaces stand in for the airport.
    EXPECT_EQ(AircraftData(lf_ident("", "", "", "")).routeText(), "        ");
    EXPECT_EQ(AircraftData(lf_ident("", "", "", "")).airlineTypeText(), "        ");
}

TEST_F(RecordsTest, SameAirlineAndTypeComparesBytes) {
    // Callsign and registration differ in the first comparison and must not matter, while upper
    // and lower case do. A database record can be compared in the same way.
    const AircraftData a(lf_ident("KLM", "B738", "A", "R1"));
    EXPECT_TRUE(a.sameAirlineAndType(AircraftData(lf_ident("KLM", "B738", "B", "R2"))));
    EXPECT_FALSE(a.sameAirlineAndType(AircraftData(lf_ident("klm", "B738", "A", "R1"))));
    EXPECT_FALSE(a.sameAirlineAndType(AircraftData(lf_ident("KLM", "B739", "A", "R1"))));
    EXPECT_TRUE(a.sameAirlineAndType(DbRecord{"KLM", "B738", "", false}));
}

TEST_F(RecordsTest, AirlinePrefixFromCallsign) {
    // A prefix is three letters directly followed by a digit, returned in upper case. Two letters,
    // four letters or a missing digit give none. In the last case the accented letter is two bytes
    // that don't count as letters, and the literal is split so that the 1 isn't read as part of
    // the hex escape.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"klm1234", "KLM"}, {"KLM1", "KLM"}, {"KLM", std::nullopt}, {"KL1234", std::nullopt},
        {"KLMX123", std::nullopt}, {"", std::nullopt}, {"K\xc3\xa9" "1", std::nullopt},
    };
    for (const auto& [callsign, expected] : cases) {
        EXPECT_EQ(airlinePrefixFromCallsign(callsign), expected) << callsign;
    }
}

TEST_F(RecordsTest, HalfHoursBackStepOverMidnight) {
    // The 99 shows that slots are appended and nothing is cleared. The count includes the starting
    // slot: four from slot 1 are 1, 0, 47 and 46.
    std::vector<std::int32_t> slots{99};
    gf_appendHalfHoursBack(slots, 4, WeekTime{1, 1});
    EXPECT_EQ(slots, (std::vector<std::int32_t>{99, 1, 0, 47, 46}));
    std::vector<std::int32_t> none;
    gf_appendHalfHoursBack(none, 0, WeekTime{3, 20});
    EXPECT_TRUE(none.empty());
}

TEST_F(RecordsTest, NamesOfTheEnumerations) {
    EXPECT_EQ(weightClassName(AircraftCategory::Rotorcraft), "Rotorcraft");
    EXPECT_EQ(weightClassName(AircraftCategory::Buzjets), "Buzjets");
    EXPECT_EQ(phaseName(FlightPhase::pushing_back), "pushing_back");
    EXPECT_EQ(phaseName(FlightPhase::birth), "birth");
    EXPECT_EQ(simStateName(LiveState::removingfromsim), "removingfromsim");
    // Values just past the last enumerator, and a negative one below, must throw rather than yield
    // a name or constants.
    EXPECT_THROW(weightClassName(static_cast<AircraftCategory>(6)), std::out_of_range);
    EXPECT_THROW(phaseName(static_cast<FlightPhase>(8)), std::out_of_range);
    EXPECT_THROW(simStateName(static_cast<LiveState>(-1)), std::out_of_range);
    EXPECT_THROW(gf_categoryConstants(static_cast<AircraftCategory>(6)), std::out_of_range);
}

TEST_F(RecordsTest, NewLiveAndStaticRecords) {
    PosSample first;
    first.lat = 52.0;
    first.lon = 4.0;
    AircraftData d(lf_ident("KLM", "B738", "KLM1", "PH-BXA"));
    d.hexId = 0x4840D6;
    // A new live record starts in the buffer state with its first position as the only sample. The
    // hexId is set beforehand because the identity doesn't carry one.
    const LiveAircraft a(first, std::move(d), 1800000000.5);
    EXPECT_TRUE(a.isLive());
    EXPECT_EQ(a.phase, FlightPhase::birth);
    EXPECT_EQ(a.previousPhase, FlightPhase::birth);
    EXPECT_EQ(a.state, LiveState::buffer);
    EXPECT_EQ(a.earlyTicks, 1000);
    EXPECT_EQ(a.lateTicks, 1000);
    EXPECT_EQ(a.phaseCountdown, 1);
    EXPECT_EQ(a.agl, 2500.0);
    // NaN is unequal even to itself, so EXPECT_EQ could not check these two.
    EXPECT_TRUE(std::isnan(a.curveDx));
    EXPECT_TRUE(std::isnan(a.curveDy));
    ASSERT_EQ(a.samples.size(), 1u);
    EXPECT_EQ(a.samples.front(), first);
    EXPECT_EQ(a.lastTimestamp, 1800000000.5);
    EXPECT_EQ(a.throttleIndex, 5);
    EXPECT_EQ(a.flapsIndex, 4);
    EXPECT_EQ(a.source, 1);
    EXPECT_EQ(a.standNumber, 0u);
    EXPECT_EQ(a.objectId, 0u);
    EXPECT_EQ(a.ident.callsign, "KLM1");

    const SimAircraft s(AircraftData(lf_ident("DLH", "A320", "DLH42*", "D-AIBL")), 7, LatLon{50.0, 8.5}, 1.5, true);
    EXPECT_FALSE(s.isLive());
    EXPECT_EQ(s.standNumber, 7u);
    EXPECT_EQ(s.position.lat, 50.0);
    EXPECT_EQ(s.heading, 1.5);
    EXPECT_TRUE(s.standIsCargo);
    EXPECT_EQ(s.state, LiveState::buffer);
    EXPECT_EQ(s.parkedAt, (WeekTime{0, 0}));
}

TEST_F(RecordsTest, PhaseChangeKeepsThePreviousPhase) {
    LiveAircraft a(PosSample{}, AircraftData(lf_ident("KLM", "B738", "", "")), 0.0);
    a.setPhase(FlightPhase::taxi);
    EXPECT_EQ(a.phase, FlightPhase::taxi);
    EXPECT_EQ(a.previousPhase, FlightPhase::birth);
    // Setting the same phase again must not count as a change, or the previous phase would become
    // taxi and birth would be lost.
    a.setPhase(FlightPhase::taxi);
    EXPECT_EQ(a.previousPhase, FlightPhase::birth);
    a.setPhase(FlightPhase::take_off);
    EXPECT_EQ(a.previousPhase, FlightPhase::taxi);
}

TEST_F(RecordsTest, RecordsMoveWithTheirStream) {
    std::vector<LiveAircraft> v;
    v.reserve(2);
    for (std::uint32_t i = 0; i < 2; ++i) {
        AircraftData d(lf_ident("KLM", "B738", "KLM" + std::to_string(i), ""));
        d.hexId = 0x100000 + i;
        v.emplace_back(PosSample{}, std::move(d), 0.0);
        v.back().samples.resize(5);
    }
    // Erasing the first element moves the second into its place. Its hexId and all five samples
    // must arrive together.
    v.erase(v.begin());
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].hexId, 0x100001u);
    EXPECT_EQ(v[0].samples.size(), 5u);
}

}  // namespace
}  // namespace qdx::test
