/*
 * Tests the traffic generator directly, without HTTP. The world is a function of configuration and
 * time: flights(), parked(), liveData(), parkedData() and bufferData() are asked for arbitrary
 * times on const objects, and no call has to precede another. Most checks sample the world at
 * steps over minutes or hours, and compare either neighbouring samples or the plain flight states
 * with the JSON records made from them. Counters gathered in the loops are checked at the end, so
 * that a world without the wanted situation fails instead of passing unnoticed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "rtservice/traffic_generator.h"

namespace qdx::rtservice {
namespace {

using nlohmann::json;

constexpr double lf_t0 = 1'700'000'000.0;
constexpr double lf_pi = 3.14159265358979323846;

// The whole text has to be hex digits: stoul stops at the first other character, which would leave
// used short of the length.
std::uint32_t lf_hex(const std::string& s) {
    std::size_t used = 0;
    const unsigned long v = std::stoul(s, &used, 16);
    EXPECT_EQ(used, s.size()) << s;
    return static_cast<std::uint32_t>(v);
}

// Flat-earth distances around a reference latitude (the airport's), as the world is laid out.
double lf_distanceNm(double lat1, double lon1, double lat2, double lon2, double refLat = 52.3086) {
    // One minute of latitude is one nautical mile. Meridians draw together away from the equator,
    // so a degree of longitude at 52.3086 is 60 * 0.611, about 36.7 nm.
    const double dy = (lat2 - lat1) * 60.0;
    const double dx = (lon2 - lon1) * 60.0 * std::cos(refLat * lf_pi / 180.0);
    return std::hypot(dx, dy);
}

double lf_bearing(double lat1, double lon1, double lat2, double lon2, double refLat = 52.3086) {
    const double dy = (lat2 - lat1) * 60.0;
    const double dx = (lon2 - lon1) * 60.0 * std::cos(refLat * lf_pi / 180.0);
    // East goes first into atan2, which gives an angle clockwise from north. Due west comes out as
    // -90 and is returned as 270.
    double b = std::atan2(dx, dy) * 180.0 / lf_pi;
    return b < 0 ? b + 360.0 : b;
}

double lf_angleDiff(double a, double b) {
    // Takes the short way round: 359 and 1 differ by 358, which becomes 2.
    double d = std::fmod(std::abs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

// The record layout: the elements the client reads, in their types; every other one null.
void lf_checkLiveRecord(const json& r, const std::string& key) {
    // An ASSERT that fails here leaves only this function; the calling test goes on with its next
    // record.
    ASSERT_TRUE(r.is_array());
    ASSERT_EQ(r.size(), 48U);
    ASSERT_TRUE(r[0].is_string());
    EXPECT_EQ(r[0], key);
    EXPECT_GT(lf_hex(r[0]), 0x2710U);
    for (int i : {1, 2, 3, 4, 5, 10, 15, 20, 23, 25}) EXPECT_TRUE(r[i].is_number()) << "element " << i;
    for (int i : {8, 9, 11, 12, 13, 17, 28}) EXPECT_TRUE(r[i].is_string()) << "element " << i;
    // Joins the numeric and text elements checked above with element 0, so that the loop can
    // demand null in the remaining places.
    const std::set<int> used{0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 15, 17, 20, 23, 25, 28};
    for (int i = 0; i < 48; ++i) {
        if (!used.count(i)) {
            EXPECT_TRUE(r[i].is_null()) << "element " << i;
        }
    }
    EXPECT_LE(std::abs(r[1].get<double>()), 90.0);
    EXPECT_LE(std::abs(r[2].get<double>()), 180.0);
    EXPECT_GE(r[3].get<double>(), 0.0);
    EXPECT_LT(r[3].get<double>(), 360.0);
    EXPECT_GE(r[5].get<double>(), 0.0);
    EXPECT_LE(r[9].get<std::string>().size(), 12U);
    EXPECT_FALSE(r[9].get<std::string>().empty());
    EXPECT_LE(r[13].get<std::string>().size(), 8U);
    EXPECT_FALSE(r[13].get<std::string>().empty());
    EXPECT_EQ(r[13].get<std::string>().find('@'), std::string::npos);
    EXPECT_EQ(r[8].get<std::string>().size(), 4U);
    EXPECT_EQ(r[17], "adsb_icao");
    EXPECT_TRUE(r[28] == "A3" || r[28] == "A5");
    EXPECT_LE(r[25].get<double>(), 360.0);
}

TEST(Generator, LiveRecordsHaveTheLayoutAtEveryStageOfTheirFlights) {
    const TrafficGenerator gen;
    std::size_t seen = 0;
    for (double t = lf_t0; t < lf_t0 + 4 * 3600; t += 97) {
        // Kept in a named variable because items() refers to the object; the loop would otherwise
        // walk over a temporary that is already destroyed.
        const json data = gen.liveData(t, std::nullopt);
        ASSERT_TRUE(data.is_object());
        for (const auto& [key, rec] : data.items()) {
            lf_checkLiveRecord(rec, key);
            ++seen;
        }
        // No hex id twice at one time (an object would hide it).
        std::set<std::uint32_t> ids;
        for (const auto& f : gen.flights(t)) EXPECT_TRUE(ids.insert(f.hexId).second) << t;
        // Two flights with one id would leave the object smaller than the list of flights.
        EXPECT_EQ(ids.size(), data.size());
    }
    EXPECT_GT(seen, 1000U);
}

TEST(Generator, PlaysArrivalsDeparturesTaxiingOverflightsAndTurns) {
    const TrafficGenerator gen;
    const auto& ap = gen.config().airport;
    // These count samples, not flights: an aircraft that descends for ten minutes is counted 60
    // times at steps of 10 s.
    int descending = 0, climbing = 0, taxiing = 0, standing = 0, overflying = 0, turning = 0;
    for (double t = lf_t0; t < lf_t0 + 3600; t += 10) {
        for (const auto& f : gen.flights(t)) {
            EXPECT_LT(lf_distanceNm(ap.lat, ap.lon, f.lat, f.lon), 50.0);
            switch (f.kind) {
                case FlightKind::Arrival:
                    EXPECT_EQ(f.destination, "EHAM");
                    EXPECT_NE(f.origin, "EHAM");
                    if (!f.onGround) {
                        EXPECT_LT(f.verticalRateFpm, 0);
                        ++descending;
                    }
                    break;
                case FlightKind::Departure:
                    EXPECT_EQ(f.origin, "EHAM");
                    EXPECT_NE(f.destination, "EHAM");
                    if (!f.onGround) {
                        EXPECT_GT(f.verticalRateFpm, 0);
                        ++climbing;
                    }
                    break;
                case FlightKind::Overflight:
                    EXPECT_GT(f.altitudeFt, 30000);
                    ++overflying;
                    break;
            }
            if (f.onGround) {
                EXPECT_DOUBLE_EQ(f.altitudeFt, ap.elevationFt);
                EXPECT_EQ(f.rollDeg, 0.0);
                // Faster movement on the ground, above 20 kt, belongs to neither counter.
                if (f.groundSpeedKt > 5 && f.groundSpeedKt <= 20) ++taxiing;
                if (f.groundSpeedKt == 0) ++standing;
            }
            // More than 10 degrees of bank counts as a turn, to either side, and the bank has to
            // stay below 35.
            if (std::abs(f.rollDeg) > 10) {
                EXPECT_LT(std::abs(f.rollDeg), 35);
                ++turning;
            }
        }
    }
    EXPECT_GT(descending, 50);
    EXPECT_GT(climbing, 50);
    EXPECT_GT(taxiing, 50);
    EXPECT_GT(standing, 20);
    EXPECT_GT(overflying, 50);
    EXPECT_GT(turning, 5);
}

TEST(Generator, FlightsMoveOnWithTheirSpeedAndTrack) {
    const TrafficGenerator gen;
    int compared = 0;
    for (double t = lf_t0; t < lf_t0 + 2 * 3600; t += 61) {
        std::map<std::uint32_t, FlightState> before;
        // Indexed by hex id, since the two lists need not hold the same flights in the same order.
        for (const auto& f : gen.flights(t)) before[f.hexId] = f;
        for (const auto& b : gen.flights(t + 2.0)) {
            const auto it = before.find(b.hexId);
            // The flight was not there two seconds earlier, so there is nothing to compare it
            // with.
            if (it == before.end()) continue;
            const FlightState& a = it->second;
            if (a.callsign != b.callsign) continue;  // a new flight of the same airframe
            ++compared;
            EXPECT_NEAR(b.reportTime - a.reportTime, 2.0, 1e-6);
            const double moved = lf_distanceNm(a.lat, a.lon, b.lat, b.lon);
            // Knots are nautical miles per hour: at a steady 180 kt the two seconds cover 180 * 2
            // / 3600 = 0.1 nm.
            const double expected = (a.groundSpeedKt + b.groundSpeedKt) / 2 * 2.0 / 3600.0;
            // The mean of the two speeds is exact within a phase and a little off where the
            // acceleration changes; a right-angled corner of a taxi path shortens the straight
            // line to 1/sqrt(2). The margin of 5e-4 nm is under a metre.
            EXPECT_LE(moved, expected * 1.02 + 5e-4) << b.callsign;
            // The factor 0.7 lies just under 1/sqrt(2), about 0.707, the shortest straight line
            // that one right-angled corner can leave.
            EXPECT_GE(moved, expected * 0.7 - 5e-4) << b.callsign;
            // A bearing between nearly equal points means nothing, and in a turn the chord does
            // not follow the first track. The plain difference also skips pairs on both sides of
            // north, such as 359.8 and 0.2.
            if (moved > 0.001 && std::abs(a.trackDeg - b.trackDeg) < 1.0) {
                EXPECT_LT(lf_angleDiff(lf_bearing(a.lat, a.lon, b.lat, b.lon), a.trackDeg), 1.0) << b.callsign;
            }
            // At -700 ft/min the expected change is -700 * 2 / 60, about -23 ft. Pairs with one
            // state on the ground are left out, as the rate does not describe touchdown or
            // lift-off.
            if (!a.onGround && !b.onGround) {
                // Exact within a phase; the rate steps where one phase ends and the next begins.
                EXPECT_NEAR(b.altitudeFt - a.altitudeFt, a.verticalRateFpm * 2.0 / 60.0, 15.0) << b.callsign;
            }
        }
    }
    EXPECT_GT(compared, 500);
}

TEST(Generator, TheSameSeedAndTimeGiveTheSameWorld) {
    const TrafficGenerator a;
    const TrafficGenerator b;
    // Only the seed differs from the default, so a difference between the worlds of a and c comes
    // from it alone.
    GeneratorConfig other;
    other.seed = 7;
    const TrafficGenerator c(other);
    for (double t : {lf_t0, lf_t0 + 1234.5}) {
        EXPECT_EQ(a.liveData(t, std::nullopt), b.liveData(t, std::nullopt));
        EXPECT_EQ(a.parkedData(t, std::nullopt), b.parkedData(t, std::nullopt));
        EXPECT_NE(a.liveData(t, std::nullopt), c.liveData(t, std::nullopt));
    }
    // Guards against a world that is repeatable merely because it never changes.
    EXPECT_NE(a.liveData(lf_t0, std::nullopt), a.liveData(lf_t0 + 2, std::nullopt));
}

TEST(Generator, OnlyAircraftInsideTheBox) {
    const TrafficGenerator gen;
    // The corners are given as top, bottom, left and right.
    const QueryBox boxes[] = {
        {52.44, 52.17, 4.54, 4.98},
        {52.33, 52.30, 4.74, 4.79},  // the apron and the runway
        {53.10, 52.31, 4.76, 5.80},  // north-east only
    };
    for (const auto& box : boxes) {
        std::size_t inside = 0;
        for (double t = lf_t0; t < lf_t0 + 3600; t += 60) {
            const json data = gen.liveData(t, box);
            std::size_t expected = 0;
            // Counted from the unfiltered flights, so that a record wrongly dropped is noticed as
            // well as one wrongly kept.
            for (const auto& f : gen.flights(t)) expected += box.contains(f.lat, f.lon) ? 1 : 0;
            EXPECT_EQ(data.size(), expected);
            for (const auto& [key, r] : data.items()) {
                EXPECT_TRUE(box.contains(r[1].get<double>(), r[2].get<double>())) << key;
            }
            inside += data.size();
            const json parked = gen.parkedData(t, box);
            for (const auto& [key, r] : parked.items()) {
                EXPECT_TRUE(box.contains(r[0].get<double>(), r[1].get<double>())) << key;
            }
        }
        // An empty answer throughout would satisfy the loops above; each box has to have shown
        // some aircraft in the hour.
        EXPECT_GT(inside, 0U);
    }
    // A box far from the airport gives an empty object.
    EXPECT_TRUE(gen.liveData(lf_t0, QueryBox{10, 9, 10, 11}).empty());
}

TEST(Generator, BoxesAcrossTheAntimeridian) {
    // A left edge greater than the right one means that the box runs east from 170 over 180 to
    // -170. Longitude 0 is then outside, and latitude 11 lies above the top of 10.
    const QueryBox b{10, -10, 170, -170};
    EXPECT_TRUE(b.contains(0, 175));
    EXPECT_TRUE(b.contains(0, -175));
    EXPECT_FALSE(b.contains(0, 0));
    EXPECT_FALSE(b.contains(11, 175));
}

TEST(Generator, BufferKHoldsTheWorldSixTimesKPlusOneSecondsEarlier) {
    const TrafficGenerator gen;
    const double t = lf_t0 + 500;
    const json data = gen.bufferData(t, std::nullopt, 5, 6);
    ASSERT_EQ(data.size(), 5U);
    for (int k = 0; k < 5; ++k) {
        const json& b = data.at("buffer_" + std::to_string(k));
        EXPECT_EQ(b, gen.liveData(t - 6.0 * (k + 1), std::nullopt)) << k;
        ASSERT_FALSE(b.empty());
        for (const auto& [key, r] : b.items()) {
            // A report is up to two seconds older than its snapshot: buffer_0 holds ages from 6 to
            // just under 8 s, buffer_4 from 30 to just under 32 s.
            const double age = t - r[10].get<double>();
            EXPECT_GE(age, 6.0 * (k + 1)) << key;
            EXPECT_LT(age, 6.0 * (k + 1) + 2.0) << key;
        }
    }
}

TEST(Generator, GroundAircraftOfTheConfigStandOnTheGroundAtEveryTime) {
    GeneratorConfig cfg;
    // 1023 is 9.75 hPa above the standard 1013.25, which at 27 ft per hPa makes 263.25 ft. A field
    // at -11 ft thus has a pressure altitude of -274.25 ft, and the margin of 12.5 below is half
    // of a 25 ft step.
    cfg.qnh = 1023;
    cfg.ground = {{0x4840d6, "KLM601", "PH-BXB", "B738", 52.30, 4.75, 150.0},
                  {0x3c6601, "DLH7", "D-AIBA", "A320", 52.31, 4.76, 0.0}};
    const TrafficGenerator gen(cfg);
    // The same generator without the extra aircraft and with the default pressure; it tells how
    // many flights there would be anyway.
    const TrafficGenerator plain;
    for (const double t : {lf_t0 + 0.37, lf_t0 + 3600.0}) {
        const json live = gen.liveData(t, std::nullopt);
        EXPECT_EQ(live.size(), plain.liveData(t, std::nullopt).size() + 2) << "beside the generated flights";
        for (const auto& a : cfg.ground) {
            const std::string key = gf_hexIdText(a.hexId);
            ASSERT_TRUE(live.contains(key)) << key;
            const json& r = live.at(key);
            lf_checkLiveRecord(r, key);
            EXPECT_DOUBLE_EQ(r[1].get<double>(), a.lat);
            EXPECT_DOUBLE_EQ(r[2].get<double>(), a.lon);
            EXPECT_DOUBLE_EQ(r[3].get<double>(), a.trackDeg);
            EXPECT_EQ(r[13], a.callsign);
            EXPECT_EQ(r[9], a.registration);
            EXPECT_EQ(r[8], a.type);
            EXPECT_EQ(r[5].get<double>(), 0.0);
            // The airport's elevation as the transponder reports it for the QNH.
            EXPECT_NEAR(r[4].get<double>() + (1023 - 1013.25) * 27.0, -11.0, 12.5 + 1e-6);
            // The report time is the time asked for, to a tenth of a second: a fraction of .37 may
            // come back as .4.
            EXPECT_NEAR(r[10].get<double>(), t, 0.1);
        }
        // Outside the box: not reported.
        EXPECT_FALSE(gen.liveData(t, QueryBox{52.305, 52.29, 4.74, 4.755}).contains("3c6601"));
        // The box ends at latitude 52.305, between the two aircraft at 52.30 and 52.31.
        EXPECT_TRUE(gen.liveData(t, QueryBox{52.305, 52.29, 4.74, 4.755}).contains("4840d6"));
    }
    // The buffer's earlier worlds hold them too, at their earlier times.
    const json buffer = gen.bufferData(lf_t0 + 100, std::nullopt, 3, 6);
    for (int k = 0; k < 3; ++k) {
        const json& r = buffer.at("buffer_" + std::to_string(k)).at("4840d6");
        EXPECT_NEAR(r[10].get<double>(), lf_t0 + 100 - 6.0 * (k + 1), 0.1) << k;
    }
}

TEST(Generator, AGroundAircraftWithACircleTaxisRoundItsPoint) {
    GeneratorConfig cfg;
    // The last two values are the circle's radius in metres and the speed in knots; the aircraft
    // of the test before leave them out and stand still.
    cfg.ground = {{0x4840d6, "KLM601", "PH-BXB", "B738", 52.30, 4.75, 0.0, 15.0, 20.0}};
    const TrafficGenerator gen(cfg);
    // 1852 m per nautical mile and 60 of them per degree make 111120 m.
    const double metresPerDegLat = 1852.0 * 60.0;
    const double metresPerDegLon = metresPerDegLat * std::cos(52.3086 * lf_pi / 180.0);
    std::optional<std::pair<double, double>> before;
    double travelled = 0.0;
    for (double t = lf_t0; t < lf_t0 + 60.0; t += 2.0) {
        const json r = gen.liveData(t, std::nullopt).at("4840d6");
        const double north = (r[1].get<double>() - 52.30) * metresPerDegLat;
        const double east = (r[2].get<double>() - 4.75) * metresPerDegLon;
        // On the circle, within the records' rounding to 1e-6 degrees.
        EXPECT_NEAR(std::hypot(north, east), 15.0, 0.2) << t;
        EXPECT_DOUBLE_EQ(r[5].get<double>(), 20.0);
        // Clockwise: the track is the bearing from the point plus 90 degrees.
        const double bearing = std::atan2(east, north) * 180.0 / lf_pi;
        EXPECT_NEAR(lf_angleDiff(r[3].get<double>(), bearing + 90.0), 0.0, 1.0) << t;
        // Sums the straight lines between samples, so the first sample adds nothing.
        if (before) travelled += std::hypot(north - before->first, east - before->second);
        before = {north, east};
    }
    // 20 kt is about 10.3 m/s: each 2 s a chord of a 15 m circle, about 19 m.
    EXPECT_GT(travelled, 29 * 17.0);
    // The 60 s give 30 samples and 29 chords. At about 19 m each they add up to some 551 m,
    // between the bounds of 493 and 609.
    EXPECT_LT(travelled, 29 * 21.0);
}

TEST(Generator, ParkedRecordsHaveSevenElements) {
    const TrafficGenerator gen;
    const double t = lf_t0 + 100;
    const json data = gen.parkedData(t, std::nullopt);
    ASSERT_GE(data.size(), 10U);
    std::set<std::string> stands;
    int floatTimes = 0, nullCallsigns = 0;
    for (const auto& [key, r] : data.items()) {
        EXPECT_GT(lf_hex(key), 0x2710U);
        ASSERT_TRUE(r.is_array());
        ASSERT_EQ(r.size(), 7U);
        EXPECT_TRUE(r[0].is_number_float()) << key;
        EXPECT_TRUE(r[1].is_number_float()) << key;
        EXPECT_TRUE(r[2].is_string()) << key;
        // insert reports false for a stand that is already in the set.
        EXPECT_TRUE(stands.insert(r[2].get<std::string>()).second) << "two aircraft at " << r[2];
        EXPECT_TRUE(r[3].is_string());
        EXPECT_TRUE(r[4].is_string());
        EXPECT_LE(r[4].get<std::string>().size(), 12U);
        ASSERT_TRUE(r[5].is_number());
        // The time may be written as an integer or as a float; the count makes sure that the float
        // form occurs.
        floatTimes += r[5].is_number_float() ? 1 : 0;
        EXPECT_LE(r[5].get<double>(), t);
        EXPECT_GT(r[5].get<double>(), t - 8 * 3600.0);
        ASSERT_TRUE(r[6].is_string());
        // An aircraft without a callsign carries the text "null", not a JSON null.
        nullCallsigns += r[6] == "null" ? 1 : 0;
        EXPECT_LT(lf_distanceNm(r[0].get<double>(), r[1].get<double>(), 52.3086, 4.7639), 1.5);
    }
    EXPECT_GT(floatTimes, 0);
    EXPECT_GT(nullCallsigns, 0);
    // Live aircraft at their stands never share a stand with a parked one.
    for (double s = lf_t0; s < lf_t0 + 3600; s += 30) {
        for (const auto& f : gen.flights(s)) {
            // Only aircraft that have come to rest are of interest; one taxiing past may be close
            // to a parked one.
            if (!f.onGround || f.groundSpeedKt > 0) continue;
            // 0.02 nm is about 37 m.
            for (const auto& p : gen.parked(s)) EXPECT_GT(lf_distanceNm(f.lat, f.lon, p.lat, p.lon), 0.02);
        }
    }
}

TEST(Generator, ParkedSightingsStayUntilTheAircraftIsSeenAgain) {
    const TrafficGenerator gen;
    int changed = 0;
    for (double t = lf_t0; t < lf_t0 + 3 * 3600; t += 60) {
        const auto a = gen.parked(t);
        const auto b = gen.parked(t + 60);
        // The list keeps its length and order over time, which is why the entries can be compared
        // by index.
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].hexId, b[i].hexId);
            EXPECT_EQ(a[i].stand, b[i].stand);
            // Each step starts where the last one ended, so a renewed sighting shows up in the
            // step during which it happens.
            if (a[i].sightingTime != b[i].sightingTime) {
                ++changed;
                EXPECT_GE(b[i].sightingTime, t - 1);  // a new sighting is recent
            }
        }
    }
    EXPECT_GT(changed, 0);
    // Over 180 steps so few changes mean that a sighting stays put and is not made anew for each
    // query.
    EXPECT_LT(changed, 60);
}

TEST(Generator, AltitudesArePressureAltitudesForTheQnh) {
    GeneratorConfig cfg;
    cfg.qnh = 1023;
    const TrafficGenerator gen(cfg);
    int airborne = 0;
    for (double t = lf_t0; t < lf_t0 + 1800; t += 45) {
        for (const auto& f : gen.flights(t)) {
            // The unrounded state matches exactly: at 3000 ft the pressure altitude is 3000 -
            // 263.25 = 2736.75. The record below may be off by half a 25 ft step, for example
            // 2725, which is 11.75 away.
            EXPECT_NEAR(f.pressureAltitudeFt + (1023 - 1013.25) * 27.0, f.altitudeFt, 1e-6);
            if (f.onGround) continue;
            ++airborne;
            const json r = gf_liveRecord(f);
            EXPECT_NEAR(r[4].get<double>() + (1023 - 1013.25) * 27.0, f.altitudeFt, 12.5 + 1e-6);
        }
    }
    EXPECT_GT(airborne, 20);
}

TEST(Generator, AnotherAirport) {
    GeneratorConfig cfg;
    // The name is followed by latitude, longitude and elevation; the longitude is west of
    // Greenwich and thus negative.
    cfg.airport = {"EGLL", 51.4707, -0.4599, 83, 270};
    const TrafficGenerator gen(cfg);
    int near = 0;
    for (double t = lf_t0; t < lf_t0 + 1800; t += 60) {
        for (const auto& f : gen.flights(t)) {
            // The reference latitude has to be passed, since the default belongs to the other
            // airport and would shrink the east-west distances too much.
            EXPECT_LT(lf_distanceNm(51.4707, -0.4599, f.lat, f.lon, 51.4707), 50.0);
            if (f.kind == FlightKind::Arrival) {
                EXPECT_EQ(f.destination, "EGLL");
            }
            if (f.onGround) {
                EXPECT_DOUBLE_EQ(f.altitudeFt, 83.0);
                ++near;
            }
        }
    }
    EXPECT_GT(near, 0);
    EXPECT_EQ(gen.metarStation(), "EGLL");
    // The time lf_t0 is 22:13:20 UTC on a 14th, and the report carries 21:55, a time before it.
    // Q1013 appears because this configuration leaves the pressure at its default.
    EXPECT_EQ(gen.metarText(lf_t0), "EGLL 142155Z 24012KT 9999 FEW030 12/07 Q1013 NOSIG");
}

TEST(Generator, RecordElementsAsTheFormatWantsThem) {
    FlightState f;
    f.hexId = 0x4840d6;
    f.callsign = "KLM1234";
    f.registration = "PH-AXA";
    f.type = "A21N";
    f.category = "A3";
    f.origin = "EGLL";
    f.destination = "EHAM";
    f.reportTime = 1700000000.25;
    f.lat = 52.1234567;
    f.lon = 4.5;
    f.pressureAltitudeFt = 3012;
    f.groundSpeedKt = 180.04;
    f.trackDeg = 359.97;
    f.verticalRateFpm = -700;
    f.speedKt = 170.4;
    f.rollDeg = -12.34;
    const json r = gf_liveRecord(f);
    EXPECT_EQ(r[0], "4840d6");
    EXPECT_DOUBLE_EQ(r[1].get<double>(), 52.123457);
    EXPECT_TRUE(r[2].is_number_float());
    // 359.97 rounds to 360.0 at one decimal and has to be reported as 0, as tracks stay below 360.
    EXPECT_DOUBLE_EQ(r[3].get<double>(), 0.0);
    EXPECT_EQ(r[4], 3000);
    EXPECT_TRUE(r[4].is_number_integer());
    EXPECT_DOUBLE_EQ(r[5].get<double>(), 180.0);
    EXPECT_DOUBLE_EQ(r[10].get<double>(), 1700000000.3);
    // The rate goes in steps of 64 ft/min: -700 / 64 is about -10.9, rounded to -11, which gives
    // -704.
    EXPECT_EQ(r[15], -704);
    // This speed is rounded to whole knots, while the ground speed and the roll keep one decimal.
    EXPECT_DOUBLE_EQ(r[20].get<double>(), 170.0);
    EXPECT_DOUBLE_EQ(r[23].get<double>(), -12.3);

    ParkedAircraft p{0x4840d6, 52.0, 4.0, "E18", "A21N", "PH-AXA", 1700000000, false, "null"};
    // The dump shows the types as well: 52.0 keeps its decimal point and the time has none.
    EXPECT_EQ(gf_parkedRecord(p).dump(), R"([52.0,4.0,"E18","A21N","PH-AXA",1700000000,"null"])");
    p.timeAsFloat = true;
    EXPECT_TRUE(gf_parkedRecord(p)[5].is_number_float());
    // A short id is not padded with zeros.
    EXPECT_EQ(gf_hexIdText(0x2711), "2711");
}

}  // namespace
}  // namespace qdx::rtservice
