// The demo airport's made-up stand layout: its reader, the layout itself, and the generated
// traffic that parks on it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "demo/demo_layout.h"
#include "rtservice/traffic_generator.h"

namespace qdx::demo {
namespace {

constexpr double lf_pi = 3.14159265358979323846;
constexpr double lf_t0 = 1'700'000'000.0;

double lf_metres(double lat1, double lon1, double lat2, double lon2) {
    const double dy = (lat2 - lat1) * 60.0;
    const double dx = (lon2 - lon1) * 60.0 * std::cos((lat1 + lat2) / 2 * lf_pi / 180.0);
    return std::hypot(dx, dy) * 1852.0;
}

const std::string lf_airportLine = "airport,EHAM,52.3086,4.7639,-11,240,Demo Field\n";

TEST(DemoLayout, ReadsTheAirportAndItsStandsInFileOrder) {
    // Mixes what the reader has to tolerate: a comment, an empty line, a Windows line end and
    // blanks around the fields. The stands must still come out in the order of the text.
    const DemoAirport a = gf_parseDemoLayout("# a comment\n\n" + lf_airportLine +
                                             "stand,D2,gate,52.32,4.77,330,24\r\n"
                                             " stand , K1 , cargo , 52.33 , 4.78 , 0 , 38.5 \n"
                                             "stand,helipad1,helipad,52.34,4.79,359.5,12\n");
    EXPECT_EQ(a.icao, "EHAM");
    EXPECT_EQ(a.name, "Demo Field");
    EXPECT_DOUBLE_EQ(a.lat, 52.3086);
    EXPECT_DOUBLE_EQ(a.lon, 4.7639);
    EXPECT_DOUBLE_EQ(a.elevationFt, -11.0);
    EXPECT_DOUBLE_EQ(a.runwayHeadingDeg, 240.0);
    ASSERT_EQ(a.stands.size(), 3U);
    EXPECT_EQ(a.stands[0].id, "D2");
    EXPECT_EQ(a.stands[0].kind, DemoStandKind::Gate);
    EXPECT_DOUBLE_EQ(a.stands[0].headingDeg, 330.0);
    EXPECT_EQ(a.stands[1].id, "K1");
    EXPECT_EQ(a.stands[1].kind, DemoStandKind::Cargo);
    EXPECT_DOUBLE_EQ(a.stands[1].lat, 52.33);
    EXPECT_DOUBLE_EQ(a.stands[1].radiusMetres, 38.5);
    EXPECT_EQ(a.stands[2].kind, DemoStandKind::Helipad);
    EXPECT_DOUBLE_EQ(a.stands[2].headingDeg, 359.5);
}

TEST(DemoLayout, RefusesWhatItCannotTakeNamingTheLine) {
    struct Case {
        std::string text;
        std::string line;  // expected in the message
    };
    // Each text breaks one rule: a missing, repeated or late airport line, a wrong number of
    // fields, an empty or repeated id, an unknown kind, or a number that is out of range or not
    // fully numeric. "nan" is listed because common number parsers accept it and simple range
    // comparisons may let it through.
    const Case cases[] = {
        {"", "no airport line"},
        {"stand,D2,gate,52.3,4.7,330,24\n", "line 1"},
        {lf_airportLine + lf_airportLine, "line 2"},
        {"airport,EHAM,52.3,4.7,-11,240\n", "line 1"},
        {"airport,EHA,52.3,4.7,-11,240,x\n", "line 1"},
        {lf_airportLine + "stand,D2,gate,52.3,4.7,330\n", "line 2"},
        {lf_airportLine + "stand,,gate,52.3,4.7,330,24\n", "line 2"},
        {lf_airportLine + "stand,D2,apron,52.3,4.7,330,24\n", "line 2"},
        {lf_airportLine + "stand,D2,gate,91,4.7,330,24\n", "line 2"},
        {lf_airportLine + "stand,D2,gate,52.3,180.5,330,24\n", "line 2"},
        {lf_airportLine + "stand,D2,gate,52.3,4.7,361,24\n", "line 2"},
        {lf_airportLine + "stand,D2,gate,52.3,4.7,330,0.5\n", "line 2"},
        {lf_airportLine + "stand,D2,gate,52.3,4.7,330,201\n", "line 2"},
        {lf_airportLine + "stand,D2,gate,52.3x,4.7,330,24\n", "line 2"},
        {lf_airportLine + "stand,D2,gate,nan,4.7,330,24\n", "line 2"},
        {lf_airportLine + "stand,D2,gate,52.3,4.7,330,24\nstand,D2,gate,52.4,4.7,330,24\n", "line 3"},
        {lf_airportLine + "apron,D2\n", "line 2"},
    };
    for (const auto& c : cases) {
        try {
            (void)gf_parseDemoLayout(c.text);
            // Reached only if the reader took the text. An exception of another type is not caught
            // below and fails the test too.
            ADD_FAILURE() << "taken: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.line), std::string::npos) << e.what() << " for " << c.text;
        }
    }
}

TEST(DemoLayout, TheBuiltInApronIsASmallAirportOfGatesCargoStandsAndOneHelipad) {
    const DemoAirport& a = gf_demoAirport();
    EXPECT_EQ(a.icao, "EHAM");
    EXPECT_GE(a.stands.size(), 20U);
    EXPECT_LE(a.stands.size(), 40U);
    std::map<DemoStandKind, int> kinds;
    for (const auto& s : a.stands) {
        // The map starts a new kind at 0, so a kind without a stand reads as 0 in the checks below
        // and fails them instead of throwing.
        ++kinds[s.kind];
        EXPECT_LT(lf_metres(a.lat, a.lon, s.lat, s.lon), 3000.0) << s.id;
    }
    EXPECT_GE(kinds[DemoStandKind::Gate], 20);
    EXPECT_GE(kinds[DemoStandKind::Cargo], 2);
    EXPECT_EQ(kinds[DemoStandKind::Helipad], 1);
    // No two stands overlap: each is a place of its own.
    for (std::size_t i = 0; i < a.stands.size(); ++i) {
        for (std::size_t j = i + 1; j < a.stands.size(); ++j) {
            const auto& s = a.stands[i];
            const auto& t = a.stands[j];
            // Stands are treated as circles: two with a radius of 24 m need more than 48 m between
            // their centres. Starting j at i + 1 tests each pair once and no stand against itself.
            EXPECT_GT(lf_metres(s.lat, s.lon, t.lat, t.lon), s.radiusMetres + t.radiusMetres) << s.id << " " << t.id;
        }
    }
    // The text built in is the one read.
    EXPECT_EQ(gf_parseDemoLayout(gf_demoLayoutText()).stands.size(), a.stands.size());
}

// The nearest gate of the layout and its distance in metres.
std::pair<std::string, double> lf_nearestGate(double lat, double lon) {
    // Without any gate this start value comes back, an empty name at a huge distance, which fails
    // the callers' 5 m limit.
    std::pair<std::string, double> best{"", 1e12};
    for (const auto& s : gf_demoAirport().stands) {
        // Cargo stands and the helipad do not count, so an aircraft parked on one of them is
        // measured to the nearest gate and shows up as too far away.
        if (s.kind != DemoStandKind::Gate) continue;
        const double d = lf_metres(lat, lon, s.lat, s.lon);
        if (d < best.second) best = {s.id, d};
    }
    return best;
}

TEST(DemoLayout, GeneratedParkedTrafficStandsOnTheGateItNames) {
    const rtservice::TrafficGenerator gen;
    std::set<std::string> used;
    // Six hours in steps of 15 minutes give 24 samples, enough for the parked aircraft to change.
    for (double t = lf_t0; t < lf_t0 + 6 * 3600; t += 900) {
        const auto parked = gen.parked(t);
        // With no parked traffic the inner loop would check nothing and the test would pass for no
        // reason.
        ASSERT_FALSE(parked.empty());
        for (const auto& p : parked) {
            const auto [id, metres] = lf_nearestGate(p.lat, p.lon);
            EXPECT_EQ(id, p.stand);
            // Well inside the 110 m in which the program takes a sighting for a stand's.
            EXPECT_LT(metres, 5.0) << p.stand;
            used.insert(p.stand);
        }
    }
    EXPECT_GE(used.size(), 10U);
}

TEST(DemoLayout, ArrivalsStopAndDeparturesStartAtGatesOfTheLayout) {
    const rtservice::TrafficGenerator gen;
    const auto& ap = gen.config().airport;
    // Departures also stand where they line up, 1 nm before the reference point on the runway.
    const double h = ap.runwayHeadingDeg * lf_pi / 180.0;
    // One nautical mile is 1/60 degree of latitude, taken against the runway heading. For 240
    // degrees the cosine is -0.5, so the point lies 0.5 / 60 = 0.0083 degrees north of the
    // reference point; the longitude is also divided by the cosine of the latitude.
    const double lineUpLat = ap.lat - std::cos(h) / 60.0;
    const double lineUpLon = ap.lon - std::sin(h) / (60.0 * std::cos(ap.lat * lf_pi / 180.0));
    int standing = 0;
    for (double t = lf_t0; t < lf_t0 + 2 * 3600; t += 20) {
        for (const auto& f : gen.flights(t)) {
            // Leaves only arrivals and departures standing still on the ground; a taxiing aircraft
            // may be anywhere between gate and runway.
            if (!f.onGround || f.groundSpeedKt > 0 || f.kind == rtservice::FlightKind::Overflight) continue;
            if (lf_metres(f.lat, f.lon, lineUpLat, lineUpLon) < 50.0) continue;
            EXPECT_LT(lf_nearestGate(f.lat, f.lon).second, 5.0) << f.callsign;
            ++standing;
        }
    }
    // Guards against filters that let nothing through, which would leave the distance check above
    // without a single case.
    EXPECT_GT(standing, 20);
}

}  // namespace
}  // namespace qdx::demo
