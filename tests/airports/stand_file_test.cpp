// The stand file format: the writer's two modes and stand forms, the readers of stands,
// options and parameters, and when two options are the same.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "airports/apf_fixture.h"
#include "airports/stand.h"
#include "airports/stand_file.h"
#include "core/errors.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/version.h"

namespace qdx {
namespace {

using test::AirportsTest;

// Options get seq 1 because the learned writer leaves out an option whose seq is 0. Hours are a
// bit set in which bit n becomes the number n in the hh attribute, so (1 << 0) | (1 << 47) is
// written as "0,47". A real of 0 is written as soft="true".
StandOption lf_option(std::string reg, std::string airline, std::string type, std::int32_t day, HourSet hours,
                      std::uint32_t real = 1, std::string callsign = {}, std::string coupled = {}) {
    StandOption o;
    o.registration = std::move(reg);
    o.airline = std::move(airline);
    o.type = std::move(type);
    o.day = day;
    o.hours = hours;
    o.real = real;
    o.callsign = std::move(callsign);
    o.coupledCallsign = std::move(coupled);
    o.seq = 1;
    return o;
}

// Takes the units of the file. The heading is turned into radians here, while the radius goes on
// in metres and the Stand constructor divides it by 1852. A heading of 90 is thus held as pi/2 and
// a radius of 50 as about 0.027.
Stand lf_stand(std::string id, double lat, double lon, double headingDeg, double radiusMetres, bool cargo = false,
               bool ramp = false, bool heli = false) {
    return Stand(std::move(id), {}, {lat, lon}, headingDeg * std::numbers::pi / 180.0, radiusMetres, cargo, ramp,
                 heli);
}

// The file's text with the date row's value blanked.
std::string lf_withoutDate(const std::string& text) {
    // The pattern needs the writer's exact spacing and attribute order. A date row that differs is
    // left as it is and then fails the comparison.
    return std::regex_replace(text, std::regex(R"(<info name="date" value="[^"]*" />)"), R"(<info name="date" value="" />)");
}

std::string lf_expectedMeta() {
    return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<meta>
  <info name="author" value="VLMR_P3D" />
  <info name="version" value="{}" />
  <info name="date" value="" />
  <info name="copyright" value="{}" />
  <info name="P3D" value="v5/v6" />
</meta>
)",
                       programVersion.text(), gf_metaItems().copyright.value());
}

class StandFileTest : public AirportsTest {
protected:
    // The learned mode writes these settings into the file's parameters, so each is pinned to a
    // known value. Names can differ on the way: RANGE is written as LATERAL_RANGE and MAX_LIVE_SEL
    // as MAX_LIVE.
    void SetUp() override {
        auto& s = gf_settings();
        s.RANGE.setValue(40);
        s.AUTO_RANGE.setValue(true);
        s.WEEK.setValue(false);
        s.PARK_SOFT.setValue(true);
        s.parking_percentage.setValue(45);
        s.INITIAL_LOAD_ONLY.setValue(false);
        // Not written as it stands: the learned header expected below has MAX_FIT 41 for this
        // 21.0.
        s.MAX_FIT_FL.setValue(21.0F);
        s.RT_PARKTRAFFIC_ONLY.setValue(false);
        s.MAX_LIVE_SEL.setValue(75);
        s.LEARN_SOFT.setValue(true);
    }

    static pugi::xml_document load(const std::string& text) {
        pugi::xml_document doc;
        // EXPECT and not ASSERT, since gtest's fatal checks can only be used in functions that
        // return void. After a parse error the test goes on with the document as it is.
        EXPECT_TRUE(doc.load_string(text.c_str()));
        return doc;
    }
};

// Compares the whole text, so the order of rows, spacing and number formats are part of the check.
// Coordinates keep six decimals, 47.2601234 becoming 47.260123, and heading and radius keep one.
// No setting appears among the parameters in this mode.
TEST_F(StandFileTest, GeneratedFileInFull) {
    ApfAirport a{"LOWI", "Innsbruck", "C:/Scenery/LOWI.bgl", "unknown", 0, 0, 1906, {}};
    a.stands.push_back(lf_stand("GATE 1", 47.2601234, 11.3401234, 90.0, 50.0, true, false));
    // Cargo is set but is expected to be missing from the row, as a heli stand is written with
    // heli in its place. The heading of 360 stays 360.0 and is not folded to 0.
    a.stands.push_back(lf_stand("H1", 47.25, 11.35, 360.0, 12.5, true, true, true));
    a.stands.back().options.push_back(lf_option("D-AIBL", "DLH", "A320", 1, 1));  // no options in this mode
    ASSERT_TRUE(gf_writeApf(a, "LOWI.xml", ApfWriteMode::Generated, "P3D", true));  // never handmade here
    EXPECT_EQ(lf_withoutDate(test::readFile("LOWI.xml")), lf_expectedMeta() + R"(<parameters>
  <parameter name="airport_name" value="Innsbruck" />
  <parameter name="publisher" value="unknown" />
  <parameter name="altitude" value="1906" />
  <parameter name="num_parkpos" value="2" />
  <parameter name="BGLpath" value="C:/Scenery/LOWI.bgl" />
</parameters>
<parkpositions>
  <parkpos id="GATE 1" latitude="47.260123" longitude="11.340123" heading="90.0" radius="50.0" cargo="true" ramp="false" />
  <parkpos id="H1" latitude="47.250000" longitude="11.350000" heading="360.0" radius="12.5" heli="true" ramp="true" />
</parkpositions>
)");
}

// The stand has no change mark set, so its row holds only the id and the options. D-AIBL is a
// registration the database knows, which is why its airline and type are left out; X-TEST carries
// both.
TEST_F(StandFileTest, LearnedFileWithOverridesAndOptions) {
    ApfAirport a{"EHAM", "Schiphol", "", "stock", 0, 0, -11, {}};
    a.stands.push_back(lf_stand("B12", 52.31, 4.76, 90.0, 30.0));
    auto& opts = a.stands.back().options;
    // Callsign and coupled callsign share the cs attribute with a colon between them, DLH1:CLH9.
    // The next option has no coupled callsign, so its cs is ZZZ1 without a colon.
    opts.push_back(lf_option("D-AIBL", "CLH", "A320", 3, (1ULL << 0) | (1ULL << 47), 1, "DLH1", "CLH9"));
    opts.push_back(lf_option("X-TEST", "ZZZ", "B744", 7, 0, 0, "ZZZ1"));
    opts.push_back(lf_option("PH-BXB", "KLM", "B738", 2, 1ULL << 5));
    opts.back().seq = 0;  // dropped by the engine
    ASSERT_TRUE(gf_writeApf(a, "EHAM.xml", ApfWriteMode::Learned, "P3D", false));
    EXPECT_EQ(lf_withoutDate(test::readFile("EHAM.xml")), lf_expectedMeta() + R"(<parameters>
  <parameter name="airport_name" value="Schiphol" />
  <parameter name="publisher" value="stock" />
  <parameter name="LATERAL_RANGE" value="40" />
  <parameter name="AUTO_RANGE" value="true" />
  <parameter name="WEEK" value="false" />
  <parameter name="PARK_SOFT" value="true" />
  <parameter name="parking_percentage" value="45" />
  <parameter name="INITIAL_LOAD_ONLY" value="false" />
  <parameter name="MAX_FIT" value="41" />
  <parameter name="RT_PARKTRAFFIC_ONLY" value="false" />
  <parameter name="MAX_LIVE" value="75" />
  <parameter name="LEARN_SOFT" value="true" />
</parameters>
<parkpositions>
  <parkpos id="B12">
    <opt reg="D-AIBL" day="3" hh="0,47" cs="DLH1:CLH9" />
    <opt reg="X-TEST" airl="ZZZ" type="B744" soft="true" day="7" hh="" cs="ZZZ1" />
  </parkpos>
</parkpositions>
)");
}

// In this mode a manual stand or a handmade file gets the full row. Otherwise a row names just
// what was changed, each value after its change mark. The full form takes precedence: the manual
// case has radiusChange set and the first handmade case cargoChange, yet neither expects a change
// attribute.
TEST_F(StandFileTest, StandFormsOfTheLearnedMode) {
    const struct {
        const char* name;
        bool manual, handmade, radiusChange, cargoChange, heli;
        const char* attributes;  // in order, after "id"
    } cases[] = {
        {"unchanged", false, false, false, false, false, ""},
        {"radius changed", false, false, true, false, false, "radius_change=true radius=25.0"},
        {"cargo changed", false, false, false, true, false, "cargo_change=true cargo=true"},
        {"both changed", false, false, true, true, false, "radius_change=true radius=25.0 cargo_change=true cargo=true"},
        {"manual", true, false, true, false, false,
         "latitude=52.300000 longitude=4.700000 heading=180.0 radius=25.0 cargo=true ramp=true manual=true"},
        {"handmade", false, true, false, true, false,
         "latitude=52.300000 longitude=4.700000 heading=180.0 radius=25.0 cargo=true ramp=true"},
        {"handmade heli", false, true, false, false, true,
         "latitude=52.300000 longitude=4.700000 heading=180.0 radius=25.0 heli=true ramp=true"},
    };
    for (const auto& c : cases) {
        ApfAirport a{"EHAM", "Schiphol", "", "stock", 0, 0, -11, {}};
        a.stands.push_back(lf_stand("A1", 52.3, 4.7, 180.0, 25.0, true, true, c.heli));
        a.stands.back().manual = c.manual;
        a.stands.back().radiusChange = c.radiusChange;
        a.stands.back().cargoChange = c.cargoChange;
        ASSERT_TRUE(gf_writeApf(a, "form.xml", ApfWriteMode::Learned, "P3D", c.handmade)) << c.name;
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file("form.xml")) << c.name;
        std::string attributes;
        // Attributes are joined in document order, so a case fails when the writer changes their
        // order as well as when a value differs.
        for (const auto attr : doc.child("parkpositions").child("parkpos").attributes()) {
            if (std::string(attr.name()) == "id") continue;
            attributes += (attributes.empty() ? "" : " ") + std::string(attr.name()) + "=" + attr.value();
        }
        EXPECT_EQ(attributes, c.attributes) << c.name;
        // A handmade file carries its own header.
        EXPECT_EQ(static_cast<bool>(lf_readApfBool(doc, "handmade")), c.handmade) << c.name;
        // The cast asks whether the optional holds a value, not what the value is: a parameter
        // written as 0 or false would still count as present.
        EXPECT_EQ(static_cast<bool>(lf_readApfInt(doc, "Qf_real")), c.handmade) << c.name;
        EXPECT_EQ(static_cast<bool>(lf_readApfInt(doc, "altitude")), c.handmade) << c.name;
    }
}

// Covers the unit changes in both directions: 90 degrees return as pi/2, and 50 metres return as
// 50 / 1852 = 0.0269978. Small tolerances allow for rounding in the conversions.
TEST_F(StandFileTest, AStandReadsBackAsWritten) {
    ApfAirport a{"EHAM", "Schiphol", "", "stock", 0, 0, -11, {}};
    a.stands.push_back(lf_stand("A1", 52.3, 4.7, 90.0, 50.0));
    a.stands.push_back(lf_stand("H1", 52.31, 4.71, 45.0, 10.0, true, false, true));
    ASSERT_TRUE(gf_writeApf(a, "both.xml", ApfWriteMode::Generated, "P3D", false));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file("both.xml"));
    std::vector<Stand> stands;
    lf_readParkpositions(doc, stands);
    ASSERT_EQ(stands.size(), 2u);
    EXPECT_NEAR(stands[0].radius, 50.0 / 1852.0, 1e-12);
    EXPECT_NEAR(stands[0].radius, 0.0269978, 1e-7);
    EXPECT_NEAR(stands[0].heading, std::numbers::pi / 2, 1e-12);
    EXPECT_EQ(stands[0].number, 0u);
    EXPECT_TRUE(stands[1].heli);
    EXPECT_FALSE(stands[1].cargo);  // a heli stand is written without its cargo flag
    // The raw text is checked too, because matching errors in writer and reader would cancel out
    // in the values above.
    const std::string text = test::readFile("both.xml");
    EXPECT_NE(text.find(R"(heading="90.0" radius="50.0")"), std::string::npos);
}

// DAIBL is found in the database despite the missing hyphen and gets CLH and A320 in place of the
// file's XXX and B744. The cs value is split at its first colon, so A:B:C gives callsign A and
// coupled callsign B:C. Soft="true" makes real 0, while a missing or false soft gives 1. A missing
// day reads as 0.
TEST_F(StandFileTest, OptionsReadBack) {
    const auto doc = load(test::standFile(
        "", test::parkpos("A1", 52.3, 4.7, "",
                          R"(<opt reg="DAIBL" airl="XXX" type="B744" day="3" hh="0,47" cs="A:B:C"/>)"
                          R"(<opt reg="PH-BXA" day="1" hh="5"/>)"
                          R"(<opt reg="Q-QQQ" airl="ZZZ" type="C172" soft="true" hh="" cs="SOLO"/>)"
                          R"(<opt day="2" soft="false"/>)")));
    std::vector<Stand> stands;
    lf_readParkpositions(doc, stands);
    ASSERT_EQ(stands.size(), 1u);
    const auto& o = stands[0].options;
    ASSERT_EQ(o.size(), 4u);
    EXPECT_EQ(o.capacity(), 4u);
    const struct {
        const char *airline, *type, *callsign, *coupled;
        std::uint32_t real;
        std::int32_t day;
        HourSet hours;
    } expected[] = {
        {"CLH", "A320", "A", "B:C", 1, 3, (1ULL << 0) | (1ULL << 47)},  // the database wins, operator first
        {"KLM", "B738", "", "", 1, 1, 1ULL << 5},                      // known, without operator
        {"ZZZ", "C172", "SOLO", "", 0, 0, 0},
        {"", "", "", "", 1, 2, 0},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(o[i].airline, expected[i].airline) << i;
        EXPECT_EQ(o[i].type, expected[i].type) << i;
        EXPECT_EQ(o[i].callsign, expected[i].callsign) << i;
        EXPECT_EQ(o[i].coupledCallsign, expected[i].coupled) << i;
        EXPECT_EQ(o[i].real, expected[i].real) << i;
        EXPECT_EQ(o[i].day, expected[i].day) << i;
        EXPECT_EQ(o[i].hours, expected[i].hours) << i;
        // Seq counts from 1 in file order, so no option that was read carries the 0 that makes the
        // writer drop it.
        EXPECT_EQ(o[i].seq, static_cast<std::int32_t>(i + 1)) << i;
        EXPECT_EQ(o[i].fromBaseFile, 1u) << i;
    }
}

// A round trip does not keep the airline given here. DLH goes in, the writer leaves airline and
// type out because the registration is known, and the reader fills in the database's operator,
// CLH.
TEST_F(StandFileTest, AKnownRegistrationIsWrittenWithoutAirlineAndReadsBackWithItsOperator) {
    ApfAirport a{"EHAM", "Schiphol", "", "stock", 0, 0, -11, {}};
    a.stands.push_back(lf_stand("A1", 52.3, 4.7, 90.0, 30.0));
    a.stands.back().options.push_back(lf_option("D-AIBL", "DLH", "A320", 1, 2));
    // Makes the writer put out the position. Without it the row would hold only the id and its
    // options, the missing coordinates would read as 0/0 and the reader would drop the stand.
    a.stands.back().manual = true;
    ASSERT_TRUE(gf_writeApf(a, "known.xml", ApfWriteMode::Learned, "P3D", false));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file("known.xml"));
    const auto opt = doc.child("parkpositions").child("parkpos").child("opt");
    EXPECT_FALSE(opt.attribute("airl"));
    EXPECT_FALSE(opt.attribute("type"));
    EXPECT_FALSE(opt.attribute("cs"));
    std::vector<Stand> stands;
    lf_readParkpositions(doc, stands);
    ASSERT_EQ(stands.size(), 1u);
    ASSERT_EQ(stands[0].options.size(), 1u);
    EXPECT_EQ(stands[0].options[0].airline, "CLH");
    EXPECT_EQ(stands[0].options[0].type, "A320");
}

// Only the exact pair 0/0 counts as no position, so a longitude of 0.000001 is enough to keep a
// stand. A latitude, radius or heading that is not finite drops the stand with a log line, whereas
// a radius of abc becomes 0 and the stand stays.
TEST_F(StandFileTest, StandsThatAreDropped) {
    const auto doc = load(test::standFile("",
                                          test::parkpos("zero", 0.0, 0.0) +                        // exactly 0/0
                                              R"(<parkpos id="nolat"/>)" +                         // absent is 0
                                              test::parkpos("near0", 0.0, 0.000001) +              // kept
                                              R"(<parkpos id="nan" latitude="nan" longitude="4"/>)"
                                              R"(<parkpos id="inf" latitude="52" longitude="4" radius="inf"/>)"
                                              R"(<parkpos id="hdg" latitude="52" longitude="4" heading="-inf"/>)"
                                              R"(<parkpos id="junk" latitude="52" longitude="4" radius="abc"/>)"));
    std::vector<Stand> stands;
    lf_readParkpositions(doc, stands);
    std::vector<std::string> ids;
    for (const auto& s : stands) ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"near0", "junk"}));
    EXPECT_EQ(stands[1].radius, 0.0);  // a malformed number reads as 0
    EXPECT_TRUE(logged("Parking position nan ignored"));
    EXPECT_TRUE(logged("Parking position inf ignored"));
    EXPECT_TRUE(logged("Parking position hdg ignored"));
}

// Ids must be unique within a file, even when the positions differ. The reader throws at the
// second A1, and what() starts with the same number that code() returns.
TEST_F(StandFileTest, ADuplicateIdIsAUserError) {
    const auto doc = load(test::standFile("", test::parkpos("A1", 52.3, 4.7) + test::parkpos("A2", 52.3, 4.71) +
                                                  test::parkpos("A1", 52.3, 4.72)));
    std::vector<Stand> stands;
    try {
        lf_readParkpositions(doc, stands);
        FAIL() << "no exception";
    } catch (const UserErrorException& e) {
        EXPECT_EQ(e.code(), 94);
        EXPECT_STREQ(e.what(), "94: Parking position A1 appears more than once?");
    }
    // Stands read before the error stay in the vector: the first A1 and A2 are there, the second
    // A1 is not. A caller that catches the exception must not take the list as complete.
    EXPECT_EQ(stands.size(), 2u);
}

// The readers keep two cases apart: a missing parameter gives nullopt, while one without a value
// gives 0, false or an empty string. Where a name occurs twice the first counts, so n is 17 and
// not 99.
TEST_F(StandFileTest, ParameterReaders) {
    const auto doc = load(test::standFile(test::parameter("n", "17") + test::parameter("b", "true") +
                                              test::parameter("t", "text") + R"(<parameter name="bare"/>)" +
                                              test::parameter("n", "99"),
                                          ""));
    EXPECT_EQ(lf_readApfInt(doc, "n"), 17);  // the first of its name
    EXPECT_EQ(lf_readApfBool(doc, "b"), true);
    EXPECT_EQ(lf_readApfString(doc, "t"), "text");
    EXPECT_EQ(lf_readApfInt(doc, "bare"), 0);
    EXPECT_EQ(lf_readApfBool(doc, "bare"), false);
    EXPECT_EQ(lf_readApfString(doc, "bare"), "");
    EXPECT_EQ(lf_readApfInt(doc, "absent"), std::nullopt);
    EXPECT_EQ(lf_readApfBool(doc, "absent"), std::nullopt);
    EXPECT_EQ(lf_readApfString(doc, "absent"), std::nullopt);
    EXPECT_EQ(lf_readApfInt(doc, "t"), 0);  // malformed numbers read as pugixml reads them
}

// Hours need only overlap, not be equal: 0b0110 and 0b0100 share bit 2, while 0b0110 and 0b1001
// share nothing. Registration and airline must match with their case, and type, day and real must
// be equal too. Callsigns play no part.
TEST(SameOption, WhatMakesTwoOptionsTheSame) {
    const StandOption base = lf_option("D-AIBL", "DLH", "A320", 3, 0b0110, 1, "DLH1");
    const struct {
        const char* name;
        StandOption other;
        bool same;
    } cases[] = {
        {"only the callsign differs", lf_option("D-AIBL", "DLH", "A320", 3, 0b0100, 1, "DLH9", "X"), true},
        {"disjoint hours", lf_option("D-AIBL", "DLH", "A320", 3, 0b1001, 1, "DLH1"), false},
        {"soft against real", lf_option("D-AIBL", "DLH", "A320", 3, 0b0110, 0, "DLH1"), false},
        {"registration case", lf_option("d-aibl", "DLH", "A320", 3, 0b0110, 1, "DLH1"), false},
        {"airline case", lf_option("D-AIBL", "dlh", "A320", 3, 0b0110, 1, "DLH1"), false},
        {"type", lf_option("D-AIBL", "DLH", "A321", 3, 0b0110, 1, "DLH1"), false},
        {"day", lf_option("D-AIBL", "DLH", "A320", 4, 0b0110, 1, "DLH1"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sameOption(base, c.other), c.same) << c.name;
        // Both orders are tried, as the answer must not depend on which option comes first.
        EXPECT_EQ(sameOption(c.other, base), c.same) << c.name;
    }
    StandOption renumbered = base;
    renumbered.seq = 9;
    renumbered.fromBaseFile = 1;
    EXPECT_TRUE(sameOption(base, renumbered));
}

// A radius of 1852 metres is exactly 1.0 nautical mile, which allows an exact comparison. The
// heading is already in radians and is stored unchanged, unlike in lf_stand, which converts
// degrees first.
TEST(StandRecord, ConstructorKeepsRadiusInNauticalMilesAndMarksClear) {
    std::vector<StandOption> options(2);
    const Stand s("A1", std::move(options), {52.3, 4.7}, 1.5, 1852.0, true, false, true);
    EXPECT_EQ(s.radius, 1.0);
    EXPECT_EQ(s.heading, 1.5);
    EXPECT_EQ(s.options.size(), 2u);
    EXPECT_TRUE(s.cargo);
    EXPECT_FALSE(s.ramp);
    EXPECT_TRUE(s.heli);
    EXPECT_EQ(s.number, 0u);
    EXPECT_FALSE(s.manual || s.radiusChange || s.cargoChange || s.staticTaken || s.liveTaken || s.reserved ||
                 s.neighbourTaken);
    EXPECT_TRUE(s.neighbours.empty() && s.learnedReal.empty() && s.learnedSoft.empty());
}

}  // namespace
}  // namespace qdx
