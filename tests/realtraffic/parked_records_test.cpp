/*
 * Feeds single parked-traffic records to processParkedTrafficLine and checks which are kept and
 * what each kept record holds. A record is a JSON array with latitude, longitude, stand, type,
 * registration, time and callsign at indexes 0 to 6. Tests start from a good record, change a few
 * elements through an edit callback and read the result from parser.parkedRecords, so a failure
 * points at the changed element. Some bad values drop the record without a log line, while a time
 * or a shape that cannot be read is logged.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "records_fixture.h"

namespace qdx {
namespace {

using nlohmann::json;
using Edit = std::function<void(json&)>;

// 2027-01-15 00:00:00 UTC
constexpr std::int64_t midnight = 1800000000 - 8 * 3600;

class ParkedRecordsTest : public test::RecordsTest {
protected:
    // Parses a fresh good record, after the edit, under a member name that carries the hex
    // identifier. The list is cleared first, so what it holds afterwards comes from this call
    // alone. An empty optional says only that nothing was kept; a test that needs the reason must
    // look at the log.
    std::optional<ParkedTrafficRecord> parse(const Edit& edit = {}, std::string_view name = "4ca7b1") {
        auto r = test::gf_parkedRecord();
        if (edit) edit(r);
        parser.parkedRecords.clear();
        parser.processParkedTrafficLine(name, r);
        if (parser.parkedRecords.empty()) return std::nullopt;
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and does not
        // compile in a function that returns one.
        EXPECT_EQ(parser.parkedRecords.size(), 1u);
        return parser.parkedRecords.front();
    }
};

// The baseline for the other tests: KLM42 in a later expectation means that the callsign of the
// unedited record was left alone.
TEST_F(ParkedRecordsTest, AGoodRecordFillsEveryField) {
    const auto r = parse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hexId, 0x4CA7B1u);
    EXPECT_EQ(r->lat, 52.308);
    EXPECT_EQ(r->lon, 4.7632);
    EXPECT_EQ(r->stand, "B12");
    EXPECT_EQ(r->halfHour, 16);  // 08:00 UTC
    EXPECT_EQ(r->ident.type, "A320");
    EXPECT_EQ(r->ident.registration, "PH-AAA");
    EXPECT_EQ(r->ident.callsign, "KLM42");
    // The array has no element for these three. The airline appears once the database knows the
    // aircraft, as in RegistrationLookups.
    EXPECT_EQ(r->ident.airline, "");
    EXPECT_EQ(r->ident.origin, "");
    EXPECT_EQ(r->ident.destination, "");
    EXPECT_FALSE(r->ident.coupledLookedUp);
}

// The name is read as hexadecimal and has to exceed 10000: 2710 is 10000 and is refused, 2711 is
// 10001 and passes.
TEST_F(ParkedRecordsTest, MemberName) {
    EXPECT_FALSE(parse({}, "2710"));
    EXPECT_TRUE(parse({}, "2711"));
    // Text after the hex digits is ignored, but a 0x prefix is not skipped and makes the name
    // unusable.
    EXPECT_TRUE(parse({}, "2711-x"));
    EXPECT_FALSE(parse({}, "0x4ca7b1"));
    // Nine hex digits do not fit into 32 bits.
    EXPECT_FALSE(parse({}, "123456789"));
    EXPECT_FALSE(parse({}, ""));
}

TEST_F(ParkedRecordsTest, CallsignRules) {
    const struct {
        json callsign;
        const char* expected;
    } cases[] = {
        {"KLM42", "KLM42"},      {".ABCDE", "ABCDE"},   {"ABCDEFGHI", ""},   {"ABCDEFGH", "ABCDEFGH"},
        {"AB00000C", ""},        {"AB0000C", "AB0000C"}, {"null", ""},       {"KL@42", ""},
        {".", ""},               {"..AB", ".AB"},        {42, ""},           {nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callsign.dump());
        const auto r = parse([&](json& j) { j[6] = c.callsign; });
        ASSERT_TRUE(r);
        EXPECT_EQ(r->ident.callsign, c.expected);
    }
}

// A generic code is replaced by one variant before it is accepted, such as B747 by B744. Unlike a
// bad callsign, an unusable type drops the whole record, because the base registration PH-AAA
// brings no type from the database.
TEST_F(ParkedRecordsTest, TypeSubstitutionAndAcceptance) {
    const struct {
        json type;
        const char* expected;  // nullptr: not accepted
    } cases[] = {
        {"A320", "A320"}, {"A380", "A388"}, {"B767", "B763"}, {"B747", "B744"}, {"B757", "B752"},
        {"B744", "B744"}, {"0", nullptr},   {"ZZZZ", nullptr}, {"", nullptr},   {"XYZ9", nullptr},
        {7, nullptr},     {"GLF6", nullptr},  // a category type that dbase does not know
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type.dump());
        const auto r = parse([&](json& j) { j[3] = c.type; });
        ASSERT_EQ(r.has_value(), c.expected != nullptr);
        if (r) {
            EXPECT_EQ(r->ident.type, c.expected);
        }
    }
}

TEST_F(ParkedRecordsTest, CategoriesSwitchedOff) {
    const struct {
        const char* type;
        // A pointer to member lets one loop reach a different option of the same settings object
        // in each case.
        BoolControlParameter Settings::* option;
    } cases[] = {
        {"C172", &Settings::LIGHT_AIRCRAFT},
        {"F16", &Settings::HIGH_PERF_AIRCRAFT},
        {"H160", &Settings::HELICOPTERS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const Edit edit = [&](json& j) { j[3] = c.type; };
        // The same edit must pass before the option is switched off, so the refusal that follows
        // can only come from the option.
        EXPECT_TRUE(parse(edit));
        (settings.*c.option).setValue(false);
        EXPECT_FALSE(parse(edit));
        (settings.*c.option).setValue(true);
    }
    // Large and heavy types cannot be switched off.
    settings.LIGHT_AIRCRAFT.setValue(false);
    settings.HIGH_PERF_AIRCRAFT.setValue(false);
    settings.HELICOPTERS.setValue(false);
    EXPECT_TRUE(parse([](json& j) { j[3] = "B744"; }));
    EXPECT_TRUE(gf_categoryEnabled(AircraftCategory::Buzjets));
    EXPECT_FALSE(gf_categoryEnabled(static_cast<AircraftCategory>(9)));
}

TEST_F(ParkedRecordsTest, RegistrationLookups) {
    // Found by registration: type and airline from the database, the operator wins, the
    // registration becomes the callsign.
    auto r = parse([](json& j) {
        // B747 by itself would become B744, so the expected A320 proves that the type found by
        // registration overrides the one in the record.
        j[4] = "DAIBL";
        j[3] = "B747";
        j[6] = "null";
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ident.registration, "DAIBL");
    EXPECT_EQ(r->ident.type, "A320");
    EXPECT_EQ(r->ident.airline, "CLH");
    EXPECT_EQ(r->ident.callsign, "DAIBL");

    // A callsign of its own stays; no operator leaves the airline.
    r = parse([](json& j) {
        // Type 0 is refused when nothing is found, so this record survives only because the lookup
        // supplies B744.
        j[4] = "PH-BFA";
        j[3] = "0";
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ident.type, "B744");
    EXPECT_EQ(r->ident.airline, "KLM");
    EXPECT_EQ(r->ident.callsign, "KLM42");

    // No registration: the callsign is looked up and becomes the registration.
    r = parse([](json& j) {
        // The word null counts as no registration. PHBFA without the hyphen leads to the same B744
        // and KLM as PH-BFA above, and the unusable ZZZZ is replaced.
        j[4] = "null";
        j[6] = "PHBFA";
        j[3] = "ZZZZ";
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ident.registration, "PHBFA");
    EXPECT_EQ(r->ident.type, "B744");
    EXPECT_EQ(r->ident.airline, "KLM");

    // A 13-byte registration is only emptied.
    r = parse([](json& j) { j[4] = "ABCDEFGHIJKLM"; });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ident.registration, "");
    EXPECT_EQ(r->ident.callsign, "KLM42");
}

// A day has 48 half-hour slots from 0 to 47. The time is rounded to the minute before the
// division: 12:29:30 counts as minute 750, and 750 / 30 is 25, while 12:29:29 counts as minute 749
// and gives 24. Rounding 23:59:59 up would reach slot 48, so 47 is the ceiling. The two extreme
// numbers give -1, and their records are still kept.
TEST_F(ParkedRecordsTest, SlotOfTheSighting) {
    const struct {
        json time;
        std::int32_t slot;
    } cases[] = {
        {midnight + 12 * 3600 + 29 * 60 + 30, 25},
        {midnight + 12 * 3600 + 29 * 60 + 29, 24},
        {midnight + 23 * 3600 + 45 * 60, 47},
        {midnight + 23 * 3600 + 59 * 60 + 59, 47},
        {midnight + 10 * 60, 0},
        {static_cast<double>(midnight + 12 * 3600 + 29 * 60 + 29) + 0.5, 25},  // rounds to :30
        {static_cast<double>(midnight + 12 * 3600 + 29 * 60 + 29) + 0.4, 24},
        {18446744073709551615u, -1},
        {std::int64_t{-9000000000000000000}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time.dump());
        const auto r = parse([&](json& j) { j[5] = c.time; });
        ASSERT_TRUE(r);
        EXPECT_EQ(r->halfHour, c.slot);
    }
}

// Text and a boolean fail by their JSON type. 1e300 is a number but too large for the type it is
// narrowed to, so it fails with a different error. The parser catches both kinds: the call returns
// normally and nothing is appended.
TEST_F(ParkedRecordsTest, ATimeThatIsNoNumberIsLogged) {
    EXPECT_FALSE(parse([](json& j) { j[5] = "12:00"; }));
    EXPECT_FALSE(parse([](json& j) { j[5] = true; }));
    EXPECT_FALSE(parse([](json& j) { j[5] = 1e300; }));
    const auto log = logBody();
    // These searches ask for at least one line of each kind, not for one line per call.
    EXPECT_NE(log.find("==> processParkedTrafficLine: [json.exception.type_error.303]"), std::string::npos) << log;
    EXPECT_NE(log.find("==> processParkedTrafficLine: narrowing_error"), std::string::npos) << log;
}

TEST_F(ParkedRecordsTest, PositionsAndTheirNumbers) {
    // Whole numbers are read as numbers.
    auto r = parse([](json& j) {
        j[0] = 52;
        j[1] = -4;
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lat, 52.0);
    EXPECT_EQ(r->lon, -4.0);
    // Both coordinates lie within a ten-thousandth of zero, and such a pair counts as no position.
    EXPECT_FALSE(parse([](json& j) {
        j[0] = 0.00005;
        j[1] = 0.00009;
    }));
    // Each of these two is just outside its range, which ends at 90 for latitude and at -180 for
    // longitude.
    EXPECT_FALSE(parse([](json& j) { j[0] = 90.01; }));
    EXPECT_FALSE(parse([](json& j) { j[1] = -180.01; }));
    // Numbers written as text are not converted.
    EXPECT_FALSE(parse([](json& j) {
        j[0] = "52.3";
        j[1] = "4.7";
    }));
    EXPECT_EQ(logBody(), "") << "unusable positions are dropped silently";
}

TEST_F(ParkedRecordsTest, Stands) {
    EXPECT_FALSE(parse([](json& j) { j[2] = 12; })) << "a stand that is no text";
    EXPECT_FALSE(parse([](json& j) { j[2] = nullptr; }));
    EXPECT_FALSE(parse([](json& j) { j[2] = ""; })) << "an empty stand equals the empty reserved stand";
    gf_publishReservedStandName("B12");
    EXPECT_FALSE(parse());
    EXPECT_TRUE(parse([](json& j) { j[2] = "B13"; }));
    // With the reservation withdrawn, the user's stand is the sole reason to refuse B13, and B12,
    // refused a moment ago, passes again.
    gf_publishReservedStandName("");
    engine.userStand = "B13";
    EXPECT_FALSE(parse([](json& j) { j[2] = "B13"; }));
    EXPECT_TRUE(parse());
    EXPECT_TRUE(parse([](json& j) { j[2] = "b13"; })) << "stands compare exactly";
}

// The parser is called directly because it takes the JSON by reference and can change its shape,
// which parse would hide.
TEST_F(ParkedRecordsTest, RecordsOfTheWrongShape) {
    // Short arrays are extended with nulls; the missing time is a type error.
    json shortRecord = json::array({52.3, 4.7, "B12", "A320"});
    parser.processParkedTrafficLine("4ca7b1", shortRecord);
    // Indexing a JSON array past its end fills it with nulls up to that index. Six elements show
    // that the time at index 5 was reached and that the failure came before the callsign at index
    // 6 was touched.
    EXPECT_EQ(shortRecord.size(), 6u);
    json object = {{"lat", 52.3}};
    parser.processParkedTrafficLine("4ca7b1", object);
    json text = "parked";
    parser.processParkedTrafficLine("4ca7b1", text);
    EXPECT_TRUE(parser.parkedRecords.empty());
    const auto log = logBody();
    EXPECT_NE(log.find("==> processParkedTrafficLine: [json.exception.type_error.303]"), std::string::npos) << log;
    EXPECT_NE(log.find("==> processParkedTrafficLine: [json.exception.type_error.305] cannot use operator[] with a "
                       "numeric argument with object"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("with string"), std::string::npos) << log;

    // A null value becomes an array of nulls and fails on its time, as a short record does.
    json nothing;
    parser.processParkedTrafficLine("4ca7b1", nothing);
    EXPECT_TRUE(nothing.is_array());
    EXPECT_TRUE(parser.parkedRecords.empty());
}

// parse clears the list, so this test calls the parser itself to let records pile up. The name
// 2000 is 8192 in decimal, below the limit, which leaves three of the four in call order. They
// share stand and callsign, yet none replaces another.
TEST_F(ParkedRecordsTest, AppendsOneRecordPerAcceptedLine) {
    parser.parkedRecords.clear();
    for (const char* name : {"4ca7b1", "4ca7b2", "2000", "4ca7b3"}) {
        auto r = test::gf_parkedRecord();
        parser.processParkedTrafficLine(name, r);
    }
    ASSERT_EQ(parser.parkedRecords.size(), 3u);
    EXPECT_EQ(parser.parkedRecords[2].hexId, 0x4CA7B3u);
}

}  // namespace
}  // namespace qdx
