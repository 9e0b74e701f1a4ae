/*
 * Checks which live traffic records the parser keeps and what values it makes of them. parse()
 * takes a standard JSON array record, lets an edit change elements by index and hands it to
 * processLine; a kept record shows up in parser.liveRecords, a dropped one leaves it empty. The
 * rest of the parser's state, the settings, the published park airport, rangeNm and dataTime carry
 * over from one parse() to the next, so the order of calls within a test often matters. A record
 * judged to be on the ground is kept only near a published park airport, which is why many tests
 * publish one first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/geodesy.h"
#include "records_fixture.h"

namespace qdx {
namespace {

using nlohmann::json;
using Edit = std::function<void(json&)>;

// Adds two helpers to the shared fixture. Edits address the record by position, for instance 0 for
// the identifier, 1 and 2 for latitude and longitude, 4 for the reported altitude, 5 for ground
// speed and 10 for the time.
class LiveRecordsTest : public test::RecordsTest {
protected:
    // Parses the standard record after the edit; the record appended, if any.
    std::optional<LiveTrafficRecord> parse(const Edit& edit = {}) {
        auto r = test::gf_liveRecord();
        // Calling an empty std::function throws, so the default argument has to be skipped here.
        if (edit) edit(r);
        // Clearing first makes the vector describe this call alone; a record kept earlier would
        // otherwise look like the result of a dropped one.
        parser.liveRecords.clear();
        parser.processLine(r);
        if (parser.liveRecords.empty()) return std::nullopt;
        EXPECT_EQ(parser.liveRecords.size(), 1u);
        return parser.liveRecords.front();
    }
    // Reported altitude that the correction with the QNH in force turns into `feet`.
    double reportedFor(double feet) const { return feet - (parser.qnh.load() - 1013.25) * 27.0; }
};

TEST_F(LiveRecordsTest, AGoodRecordFillsEveryField) {
    // The QNH is set because the altitude depends on it: the expected 3263.25 is 3000 + (1023 -
    // 1013.25) * 27, that is 3000 + 263.25.
    parser.qnh = 1023;
    const auto r = parse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hexId, 0x4CA7B1u);
    EXPECT_EQ(r->timestamp, 1800000000.25);
    EXPECT_EQ(r->ident.airline, "");
    EXPECT_EQ(r->ident.type, "A320");
    EXPECT_EQ(r->ident.registration, "PH-EXA");
    EXPECT_EQ(r->ident.callsign, "KLM1234");
    EXPECT_EQ(r->ident.origin, "EHAM");
    EXPECT_EQ(r->ident.destination, "LOWI");
    EXPECT_EQ(r->ident.coupledCallsign1, "");
    EXPECT_EQ(r->ident.coupledCallsign2, "");
    EXPECT_FALSE(r->ident.coupledLookedUp);
    const auto& s = r->sample;
    EXPECT_EQ(s.lat, 52.31);
    EXPECT_EQ(s.lon, 4.75);
    EXPECT_DOUBLE_EQ(s.altitude, 3263.25);
    EXPECT_EQ(s.groundSpeed, 210.0);
    EXPECT_EQ(s.track, 92.5);
    EXPECT_EQ(s.verticalRate, -704.0);
    EXPECT_EQ(s.speed, 250.0);
    EXPECT_EQ(s.ticks, 0);
    EXPECT_TRUE(s.airborne);
    EXPECT_FALSE(s.stationary);
    EXPECT_TRUE(s.headingValid);
    ASSERT_TRUE(s.heading);
    // Heading is stored in radians, while track stays in degrees, as the 92.5 above shows.
    EXPECT_DOUBLE_EQ(*s.heading, 93.0 * degToRad);
    EXPECT_FALSE(s.bank);
    EXPECT_EQ(dataTime.load(), 1800000000.25);
}

// The text is read as hexadecimal and the smallest value kept is 2711. Reading stops at the first
// character that is no hex digit, so "2711z" passes, while "0x2711" yields just 0 and is dropped.
// Leading zeros are harmless, but a value beyond 32 bits, a sign or a JSON number drops the
// record.
TEST_F(LiveRecordsTest, IdentifierText) {
    const struct {
        json text;
        std::uint32_t expected;  // 0: dropped
    } cases[] = {
        {"2710", 0},         {"2711", 0x2711},       {"2711z", 0x2711},     {"2711 ", 0x2711},
        {"0x2711", 0},       {"ffffffff", 0xFFFFFFFF}, {"1ffffffff", 0},    {"000004ca7b1", 0x4CA7B1},
        {"AbCdEf", 0xABCDEF}, {"", 0},               {"-2711", 0},          {"+2711", 0},
        {12345678, 0},       {nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.dump());
        const auto r = parse([&](json& j) { j[0] = c.text; });
        if (c.expected == 0) {
            EXPECT_FALSE(r);
        } else {
            ASSERT_TRUE(r);
            EXPECT_EQ(r->hexId, c.expected);
        }
    }
    EXPECT_EQ(logBody(), "") << "an unusable identifier drops the record silently";
}

// A registration may have 12 bytes; a 13th drops the whole record. The text "null" counts as
// empty, and a record with neither registration nor callsign is dropped. An unusable callsign,
// such as one with @ or a number, is only emptied when a registration remains, whereas the pseudo
// callsigns drop the record despite a good registration.
TEST_F(LiveRecordsTest, RegistrationAndCallsign) {
    const struct {
        const char* name;
        json registration;
        json callsign;
        bool kept;
        const char* reg;
        const char* cs;
    } cases[] = {
        {"12 bytes", "ABCDEFGHIJKL", "KLM1", true, "ABCDEFGHIJKL", "KLM1"},
        {"13 bytes", "ABCDEFGHIJKLM", "KLM1", false, "", ""},
        {"null registration", "null", "KLM1", true, "", "KLM1"},
        {"null registration, null callsign", "null", "null", false, "", ""},
        {"no registration, no callsign", nullptr, "", false, "", ""},
        {"callsign with @", "PH-EXA", "KL@1", true, "PH-EXA", ""},
        {"callsign null", "PH-EXA", "null", true, "PH-EXA", ""},
        {"pseudo ERARMTR0", "PH-EXA", "ERARMTR0", false, "", ""},
        {"pseudo AIRPORT1", "PH-EXA", "AIRPORT1", false, "", ""},
        {"pseudo 00000000", "PH-EXA", "00000000", false, "", ""},
        {"callsign a number", "PH-EXA", 1234, true, "PH-EXA", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = parse([&](json& j) {
            j[9] = c.registration;
            j[13] = c.callsign;
        });
        // Must be an ASSERT: if a record expected to be dropped were kept, or the reverse, the
        // field checks below would have no meaning.
        ASSERT_EQ(r.has_value(), c.kept);
        if (r) {
            EXPECT_EQ(r->ident.registration, c.reg);
            EXPECT_EQ(r->ident.callsign, c.cs);
        }
    }
}

// Type and category are judged together. GLID passes with the category "null" but not with A1, and
// A320X passes with an empty category but not with A3. The match is case-sensitive, since "glid"
// with A1 is kept. B1, B2, B4, C1 and C2 drop even an ordinary A320, while B3 does not.
TEST_F(LiveRecordsTest, TypeAndEmitterCategory) {
    const struct {
        json type;
        json category;
        bool kept;
    } cases[] = {
        {"A320", "A3", true},   {"A320", "", true},     {"A320", nullptr, true}, {"A320", "null", true},
        {"0", "A3", false},     {"ZZZZ", "", false},    {"", "A3", false},       {"GLID", "null", true},
        {"GLID", "A1", false},  {"GND", "A1", false},   {"A320X", "", true},     {"A320X", "A3", false},
        {"A320", "B1", false},  {"A320", "B2", false},  {"A320", "B4", false},   {"A320", "C1", false},
        {"A320", "C2", false},  {"A320", "B3", true},   {"glid", "A1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type.dump() + " " + c.category.dump());
        EXPECT_EQ(parse([&](json& j) {
                      j[8] = c.type;
                      j[28] = c.category;
                  }).has_value(),
                  c.kept);
    }
}

TEST_F(LiveRecordsTest, PositionTests) {
    // The centre lies on the equator so that positions with latitude 0 are in range, and so that
    // one minute of longitude is about one nautical mile in the range checks below.
    parser.setQueryCentre({0.0, 12.5});
    // A position within a tiny distance of 0,0 counts as no position. Both coordinates have to be
    // near zero: the next record has latitude 0 with longitude 12.5 and is kept.
    EXPECT_FALSE(parse([](json& j) {
        j[1] = 0.00005;
        j[2] = -0.00009;
    }));
    const auto kept = parse([](json& j) {
        j[1] = 0;
        j[2] = 12.5;
    });
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->sample.lon, 12.5);
    for (const auto& [lat, lon] : {std::pair{90.5, 12.5}, {-90.5, 12.5}, {0.0, 180.5}, {0.0, -180.5}}) {
        EXPECT_FALSE(parse([&](json& j) {
            j[1] = lat;
            j[2] = lon;
        })) << lat << "," << lon;
    }
    // Beyond the range of the query centre.
    rangeNm = 10.0;
    // With a range of 10 nm, 10.5 / 60 degrees puts the record about 10.5 nm from the centre and
    // drops it; 9.5 nm is kept.
    EXPECT_FALSE(parse([](json& j) {
        j[1] = 0.0;
        j[2] = 12.5 + 10.5 / 60.0;
    }));
    EXPECT_TRUE(parse([](json& j) {
        j[1] = 0.0;
        j[2] = 12.5 + 9.5 / 60.0;
    }));
    EXPECT_EQ(logBody(), "") << "unusable positions are dropped silently";
}

// Corrected altitude is reported + (qnh - 1013.25) * 27. For 1003 that is 3000 - 10.25 * 27 =
// 2723.25. In the last row 6 - 6.75 gives -0.75, which becomes 0 and makes the record a ground
// record.
TEST_F(LiveRecordsTest, AltitudeCorrectionFollowsTheFormula) {
    const struct {
        std::int32_t qnh;
        double reported;
        double expected;
    } cases[] = {
        {1023, 3000, 3263.25},
        {1013, 3000, 2993.25},  // 1013.25 hPa is the standard, not 1013
        {1003, 3000, 2723.25},
        {950, 3000, 1292.25},
        {1013, 900, 893.25},
        {1013, 6.0, 0.0},  // corrected below zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qnh);
        parser.qnh = c.qnh;
        // A ground record is only kept near a park airport; put one at the record.
        gf_publishParkAirport(ParkAirportPlace{{52.31, 4.75}, 0.0});
        const auto r = parse([&](json& j) {
            j[4] = c.reported;
            // 40 kt is just fast enough to stay airborne without a reference elevation, where 35
            // kt already counts as ground, so only the altitude decides here.
            j[5] = 40.0;
        });
        ASSERT_TRUE(r);
        EXPECT_DOUBLE_EQ(r->sample.altitude, c.expected);
        EXPECT_EQ(r->sample.airborne, c.expected > 0);
    }
}

// Without a reference elevation speed alone decides: 35 kt is ground at 900 ft, and 30 kt even at
// 20000 ft. With one, the allowed speed falls as the height above it grows: 120 kt at 42 ft, 80 kt
// at 84 ft, 43 kt at 108 ft. The last row lies below its reference of 20000 ft and still counts as
// airborne, so the reference does not apply at 14000 ft.
TEST_F(LiveRecordsTest, GroundTests) {
    gf_publishParkAirport(ParkAirportPlace{{52.31, 4.75}, 100.0});
    const struct {
        const char* name;
        std::optional<double> reference;
        double corrected;
        double groundSpeed;
        bool onGround;
    } cases[] = {
        {"no reference, slow", std::nullopt, 900, 40, false},
        {"no reference, 35 kt", std::nullopt, 900, 35, true},
        {"no reference, high and slow", std::nullopt, 20000, 30, true},
        {"at the reference", 100.0, 100, 200, true},
        {"below the reference", 100.0, 60, 200, true},
        {"42 ft above at 120 kt", 100.0, 142, 120, true},
        {"42 ft above at 121 kt", 100.0, 142, 121, false},
        {"84 ft above at 80 kt", 100.0, 184, 80, true},
        {"84 ft above at 81 kt", 100.0, 184, 81, false},
        {"108 ft above at 43 kt", 100.0, 208, 43, true},
        {"108 ft above at 44 kt", 100.0, 208, 44, false},
        {"109 ft above at 36 kt", 100.0, 209, 36, false},
        {"over 14000 ft", 20000.0, 14000, 200, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        parser.setReferenceElevation(c.reference);
        const auto r = parse([&](json& j) {
            // Working back from the corrected altitude lets the table state heights directly. The
            // correction is a multiple of a quarter foot, which a double holds exactly, so limits
            // such as 108 ft are hit without rounding.
            j[4] = reportedFor(c.corrected);
            j[5] = c.groundSpeed;
        });
        ASSERT_TRUE(r);
        // A ground record loses its altitude: it is stored as 0, not as the corrected value or the
        // elevation.
        if (c.onGround) {
            EXPECT_EQ(r->sample.altitude, 0.0);
        } else {
            EXPECT_DOUBLE_EQ(r->sample.altitude, c.corrected);
        }
        EXPECT_EQ(r->sample.airborne, !c.onGround);
    }
}

TEST_F(LiveRecordsTest, GroundRecordsOnlyNearTheParkAirport) {
    // One minute of latitude is one nautical mile, so latOffsetNm / 60 moves the record north or
    // south by that distance. The speed of 10 kt makes it a ground record.
    const auto onGround = [](double latOffsetNm) {
        return [latOffsetNm](json& j) {
            j[1] = 52.31 + latOffsetNm / 60.0;
            j[5] = 10.0;
        };
    };
    // Has to run before an airport is published, since the place stays in force for the rest of
    // the test.
    EXPECT_FALSE(parse(onGround(0.0))) << "no park airport";
    gf_publishParkAirport(ParkAirportPlace{{52.31, 4.75}, 0.0});
    // The limit is about 5 nm in either direction: 4.999 is kept and 5.01 dropped.
    EXPECT_TRUE(parse(onGround(4.999)));
    EXPECT_FALSE(parse(onGround(5.01)));
    EXPECT_TRUE(parse(onGround(-4.999)));
    // Airborne records do not care where the park airport is.
    EXPECT_TRUE(parse([](json& j) { j[1] = 52.31 + 20.0 / 60.0; }));
}

// With the setting on, records within 300 ft of the park airport's elevation are dropped, both
// ends included: for 5000 ft that is 4700 to 5300. Without an airport the elevation counts as 0.
TEST_F(LiveRecordsTest, AirborneOnly) {
    settings.AIRBORNE_ONLY.setValue(true);
    const auto at = [this](double corrected, double gs = 200.0) {
        return [this, corrected, gs](json& j) {
            j[4] = reportedFor(corrected);
            j[5] = gs;
        };
    };
    // No park airport: the band is 0 to 300 ft, ground records included.
    EXPECT_FALSE(parse(at(300)));
    EXPECT_TRUE(parse(at(301)));
    EXPECT_FALSE(parse(at(0, 10)));
    // A park airport at 5000 ft: ground records pass, 4700 to 5300 ft does not.
    gf_publishParkAirport(ParkAirportPlace{{52.31, 4.75}, 5000.0});
    // Ground altitude is stored as 0, which lies outside the band of 4700 to 5300 ft, so this
    // record now passes where it was dropped before.
    EXPECT_TRUE(parse(at(0, 10)));
    EXPECT_FALSE(parse(at(4700)));
    EXPECT_FALSE(parse(at(5300)));
    EXPECT_TRUE(parse(at(4699)));
    EXPECT_TRUE(parse(at(5301)));
    // The same 5000 ft in the middle of the band is kept once the setting is off, which shows that
    // the setting and not the position dropped it.
    settings.AIRBORNE_ONLY.setValue(false);
    EXPECT_TRUE(parse(at(5000)));
}

// A speed of -1, a text or null is replaced by a default that rises with altitude: 180 at 2000 ft,
// 220 from 2001 ft, 250 at 10000, 350 at 20000 and 430 at 25000. Only -1 marks a missing value; 0
// and even -2.5 are kept as they stand.
TEST_F(LiveRecordsTest, SpeedDefaults) {
    // Needed for the row at 0 ft and 10 kt, which is a ground record and would be dropped without
    // an airport nearby.
    gf_publishParkAirport(ParkAirportPlace{{52.31, 4.75}, 0.0});
    const struct {
        json speed;
        double corrected;
        double groundSpeed;
        double expected;
    } cases[] = {
        {-1, 3000, 200, 220},  {-1.0, 2000, 200, 180}, {-1, 2001, 200, 220}, {-1, 5000, 200, 220},
        {-1, 10000, 200, 250}, {-1, 20000, 200, 350},  {-1, 25000, 200, 430}, {"fast", 3000, 200, 220},
        {nullptr, 3000, 200, 220}, {-1, 0, 10, 180},   {275, 3000, 200, 275},  {0, 3000, 200, 0},
        {-2.5, 3000, 200, -2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed.dump() + " at " + std::to_string(c.corrected));
        const auto r = parse([&](json& j) {
            j[20] = c.speed;
            j[4] = reportedFor(c.corrected);
            j[5] = c.groundSpeed;
        });
        ASSERT_TRUE(r);
        EXPECT_EQ(r->sample.speed, c.expected);
    }
}

// Heading is used only for the source "adsb_icao". There 0 is stored as a full turn, a text reads
// as 0 and so also becomes a full turn, a negative value gives no heading, and one above 360 drops
// the record. Under "adsb" a heading of 400 is ignored and the record stays. A track of 0 is
// replaced by a valid heading: heading 90 with track 0 gives track 90.
TEST_F(LiveRecordsTest, HeadingTrackAndBank) {
    const struct {
        const char* name;
        json source;
        json heading;
        json track;
        bool kept;
        std::optional<double> expectedHeading;
        double expectedTrack;
    } cases[] = {
        {"heading 0, track 0", "adsb_icao", 0, 0, true, twoPi, 360.0},
        {"heading 90, track 0", "adsb_icao", 90.0, 0.0, true, 90 * degToRad, 90.0},
        {"heading 360", "adsb_icao", 360, 15, true, 360 * degToRad, 15.0},
        {"heading above 360", "adsb_icao", 360.5, 15, false, std::nullopt, 0},
        {"heading negative", "adsb_icao", -1, 0, true, std::nullopt, 0.0},
        {"heading no number", "adsb_icao", "n", 12, true, twoPi, 12.0},
        {"other source", "mlat", 90, 0, true, std::nullopt, 0.0},
        {"source not text", 7, 90, 0, true, std::nullopt, 0.0},
        {"heading ignored above 360", "adsb", 400, 0, true, std::nullopt, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = parse([&](json& j) {
            j[17] = c.source;
            j[25] = c.heading;
            j[3] = c.track;
        });
        ASSERT_EQ(r.has_value(), c.kept);
        // Dropped rows end here, because the optional is empty and must not be dereferenced.
        if (!r) continue;
        EXPECT_EQ(r->sample.headingValid, c.expectedHeading.has_value());
        ASSERT_EQ(r->sample.heading.has_value(), c.expectedHeading.has_value());
        if (c.expectedHeading) {
            EXPECT_DOUBLE_EQ(*r->sample.heading, *c.expectedHeading);
        }
        EXPECT_DOUBLE_EQ(r->sample.track, c.expectedTrack);
    }
    EXPECT_EQ(logBody(), "") << "a heading above 360 drops the record silently";

    // Bank is the roll in radians with the sign reversed: 10 degrees becomes -0.1745. A roll of 0
    // or -1 gives no bank, as does a text, null or a record on the ground.
    const struct {
        json roll;
        bool airborne;
        std::optional<double> bank;
    } banks[] = {
        {10, true, -0.17453292519943295}, {-20.5, true, 20.5 * degToRad}, {0, true, std::nullopt},
        {-1, true, std::nullopt},        {-1.0, true, std::nullopt},     {"10", true, std::nullopt},
        {nullptr, true, std::nullopt},   {10, false, std::nullopt},
    };
    // Published for the last row, whose 10 kt turns it into a ground record that must be kept for
    // its bank to be checked.
    gf_publishParkAirport(ParkAirportPlace{{52.31, 4.75}, 0.0});
    for (const auto& b : banks) {
        SCOPED_TRACE(b.roll.dump());
        const auto r = parse([&](json& j) {
            j[23] = b.roll;
            if (!b.airborne) j[5] = 10.0;
        });
        ASSERT_TRUE(r);
        ASSERT_EQ(r->sample.bank.has_value(), b.bank.has_value());
        if (b.bank) {
            EXPECT_DOUBLE_EQ(*r->sample.bank, *b.bank);
        }
    }
}

// The text "null" and a value that is not text both become an empty name, and the record is still
// kept.
TEST_F(LiveRecordsTest, OriginAndDestinationNull) {
    const auto r = parse([](json& j) {
        j[11] = "null";
        j[12] = 5;
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ident.origin, "");
    EXPECT_EQ(r->ident.destination, "");
}

// The calls form one sequence and cannot be reordered. Every record of the blocked callsign is
// dropped, but the event, meaning the call to the engine, the log line and the info text, is
// raised once per callsign. Each call uses its own identifier so that engine.blocked shows which
// record raised it.
TEST_F(LiveRecordsTest, BlockingACallsignThenAnother) {
    const auto withCallsign = [](const char* cs, const char* hex) {
        return [cs, hex](json& j) {
            j[13] = cs;
            j[0] = hex;
        };
    };
    settings.BLOCK_CALLSIGN.setValue("KLM1");
    EXPECT_FALSE(parse(withCallsign("KLM1", "4ca7b1")));
    EXPECT_EQ(engine.blocked, std::vector<std::uint32_t>{0x4CA7B1});
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::infoText), "Live aircraft 'KLM1' blocked");
    EXPECT_FALSE(parse(withCallsign("KLM1", "4ca7b2")));
    EXPECT_EQ(engine.blocked.size(), 1u) << "later records of the callsign are dropped silently";
    EXPECT_TRUE(parse(withCallsign("KLM2", "4ca7b3")));

    // Changing the setting does not raise the event at once: 3c0001 is dropped and rearms it,
    // 3c0002 raises it, 3c0003 is dropped silently.
    settings.BLOCK_CALLSIGN.setValue("DLH7");
    EXPECT_FALSE(parse(withCallsign("DLH7", "3c0001")));
    EXPECT_EQ(engine.blocked.size(), 1u) << "the first record after a change only rearms the event";
    EXPECT_FALSE(parse(withCallsign("DLH7", "3c0002")));
    EXPECT_EQ(engine.blocked, (std::vector<std::uint32_t>{0x4CA7B1, 0x3C0002}));
    EXPECT_FALSE(parse(withCallsign("DLH7", "3c0003")));
    EXPECT_EQ(engine.blocked.size(), 2u);

    // Taken before the reset, which leads to another event and so would add to the expected text.
    const auto log = logBody();
    EXPECT_EQ(log, "Live aircraft 'KLM1' blocked\nLive aircraft 'DLH7' blocked\n");

    // After a reset the first blocked record raises the event again.
    parser.resetParserState();
    EXPECT_FALSE(parse(withCallsign("DLH7", "3c0004")));
    EXPECT_EQ(engine.blocked.size(), 3u);
}

// The time is stored before the filters run, so a record with an unusable identifier still
// advances it. A time given as text reads as 0 and overwrites the good value.
TEST_F(LiveRecordsTest, DataTimeIsSetAlsoForDroppedRecords) {
    EXPECT_FALSE(parse([](json& j) {
        j[10] = 1800000123;
        j[0] = "2710";
    }));
    EXPECT_EQ(dataTime.load(), 1800000123.0);
    EXPECT_FALSE(parse([](json& j) {
        j[10] = "late";
        j[8] = "0";
    }));
    EXPECT_EQ(dataTime.load(), 0.0);
}

TEST_F(LiveRecordsTest, SeenCallsignsAndIdentifiersWhileCollecting) {
    EXPECT_TRUE(parse());
    // While collectSeen is off a kept record leaves no trace in the sets, so the identifiers found
    // later come from the records after the switch.
    EXPECT_FALSE(parser.seen.containsId(0x4CA7B1));
    parser.collectSeen = true;
    EXPECT_TRUE(parse());
    // A callsign of "null" adds nothing to the callsigns, yet the identifier is still collected.
    EXPECT_TRUE(parse([](json& j) {
        j[0] = "3c0001";
        j[13] = "null";
    }));
    // Seen before the ground filter drops it.
    EXPECT_FALSE(parse([](json& j) {
        j[0] = "3c0002";
        j[13] = "GND1";
        j[5] = 5.0;
    }));
    // take() hands over both sets and leaves the parser's own empty, which the last check relies
    // on.
    auto [callsigns, ids] = parser.seen.take();
    EXPECT_EQ(callsigns, (std::unordered_set<std::string>{"KLM1234", "GND1"}));
    EXPECT_EQ(ids, (std::unordered_set<std::uint32_t>{0x4CA7B1, 0x3C0001, 0x3C0002}));
    EXPECT_FALSE(parser.seen.containsCallsign("KLM1234")) << "taking empties the sets";
}

TEST_F(LiveRecordsTest, RecordsOfTheWrongShape) {
    // An object of 48 members in place of the array: a type error, logged.
    json object = json::object();
    for (int i = 0; i < 48; ++i) object[std::to_string(i)] = i;
    // Having enough members does not help: access by index throws on an object. processLine
    // catches the exception and logs it, so the calls below can go on.
    parser.processLine(object);
    // Too short.
    parser.processLine(json::array({"4ca7b1", 52.3, 4.7}));
    // Strings for numbers read as 0: this one lands at 0,0 and is dropped silently.
    auto strings = test::gf_liveRecord();
    strings[1] = "52.31";
    strings[2] = "4.75";
    parser.processLine(strings);
    // Text and null fail in the same way as the object, each with its own kind named in the
    // message.
    parser.processLine(json("text"));
    parser.processLine(json());
    EXPECT_TRUE(parser.liveRecords.empty());
    const auto log = logBody();
    EXPECT_NE(log.find("processLine: [json.exception.type_error.304] cannot use at() with object\n"), std::string::npos)
        << log;
    // Index 10 is the time, so the record of three elements already fails there, before its
    // identifier or position is used.
    EXPECT_NE(log.find("processLine: [json.exception.out_of_range.401] array index 10 is out of range\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("processLine: [json.exception.type_error.304] cannot use at() with string\n"), std::string::npos);
    EXPECT_NE(log.find("processLine: [json.exception.type_error.304] cannot use at() with null\n"), std::string::npos);
}

// The parser gets the caller's own object, not a copy made here, so comparing with the earlier
// copy proves that reading leaves the record unchanged.
TEST_F(LiveRecordsTest, TheRecordIsReadInPlace) {
    auto r = test::gf_liveRecord();
    const auto before = r;
    parser.processLine(r);
    EXPECT_EQ(r, before);
    EXPECT_EQ(parser.liveRecords.size(), 1u);
}

}  // namespace
}  // namespace qdx
