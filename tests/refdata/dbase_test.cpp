/*
 * Tests reading the encrypted aircraft database into process-wide tables and the queries on them.
 * A test builds the XML with dbaseXml, replacing chosen sections of a valid default, then encrypts
 * it and calls gf_readDbase. Sections become sets, groups, maps and records, from which aircraft
 * categories and half wingspans are derived. A second theme is failure: tests load good data first
 * and then a bad file, to show that the tables survive and the decrypted file is removed. Unlike
 * the airport table, the database can be read again in the same process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/errors.h"
#include "dbase_xml.h"
#include "refdata/dbase.h"
#include "refdata_fixture.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;
using test::dbaseXml;

// Half a wingspan in nautical miles, the unit of the tables: 34 m give 17 / 1852, about 0.0092 nm.
constexpr double lf_nm(double metres) { return metres * 0.5 / 1852.0; }

class DbaseTest : public test::RefdataTest {
protected:
    // The assertion leaves this helper only, not the calling test, so after a failed load the test
    // goes on and its own checks fail too.
    void load(const std::string& xml) {
        writeEncrypted(dbaseEncFile, xml);
        ASSERT_TRUE(gf_readDbase());
        EXPECT_FALSE(fs::exists(dbaseXmlFile));
    }
    bool logged(const std::string& line) { return logText().find(line + "\n") != std::string::npos; }
};

TEST_F(DbaseTest, ReadsEverySection) {
    load(dbaseXml({
        {"similar_types", R"(<similar types="A321,A320,A19N"/><similar types=""/>)"},
        {"publishers", R"(<pub names="Zeta,zt"/><pub names="Alpha, al"/><pub names="Zeta,zt"/>)"},
        {"fixes", R"(<fx wro="A32O" cor="A320"/><fx wro="B74" cor="B999"/><fx wro="A32O" cor="B744"/>)"},
        {"thirdpartiesP3D", R"(<thirdpartieP3D pub="Pub1" arpts="EHAM120,LOWI30"/><thirdpartieP3D/>)"},
        {"dbase", R"(<db reg="D-AIBL" airl="DLH" type="A320" opr="CLH"/>
                     <db reg="PH-BFA" airl="KLM" type="B744" cargo="yes"/>
                     <db reg="D-AIBL" airl="XXX" type="B744"/>
                     <db airl="NONE"/>)"},
    }));
    // These types come from the default XML, as the test leaves the aircrafts section alone. The
    // fixes below are checked against them.
    EXPECT_EQ(aircraftTypes, (TextSet{"A320", "B744", "C172", "F16", "GLF6", "H160"}));
    EXPECT_EQ(cargoTypes, TextSet{"B744"});
    EXPECT_EQ(icaoAirlines, (TextSet{"DLH", "KLM"}));
    EXPECT_EQ(cargoOperators, TextSet{"GEC"});
    EXPECT_EQ(simaddonAirports, (TextSet{"EHAM", "LOWI"}));

    ASSERT_EQ(similarTypeGroups.size(), 2u);
    // The types of a group are sorted, whatever their order in the file. An empty attribute still
    // yields a group, with nothing in it.
    EXPECT_EQ(similarTypeGroups[0], (std::vector<std::string>{"A19N", "A320", "A321"}));
    EXPECT_TRUE(similarTypeGroups[1].empty());

    // Repeated names texts count once; groups in the byte order of their texts.
    ASSERT_EQ(publisherGroups.size(), 2u);
    // The blank after the comma in the file is trimmed, so the second name is al.
    EXPECT_EQ(publisherGroups[0], (std::vector<std::string>{"Alpha", "al"}));
    EXPECT_EQ(publisherGroups[1], (std::vector<std::string>{"Zeta", "zt"}));
    EXPECT_TRUE(logged("2 publishers read"));

    // Of three fixes one remains. B74 is refused because its target B999 is not a known type, and
    // the second A32O is refused although B744 is known, because the first entry for a wrong name
    // stays.
    EXPECT_EQ(modelFixes.size(), 1u);
    EXPECT_EQ(modelFixes.at("A32O"), "A320");
    EXPECT_TRUE(logged("==> wrong fix B74 -> B999, the latter is not valid"));
    EXPECT_TRUE(logged("==> wrong part of fix: 'A32O', already exists, skipped"));

    ASSERT_EQ(thirdParties.size(), 2u);
    EXPECT_EQ(thirdParties[0].pub, "Pub1");
    // Names and numbers stay together here as written in the file.
    EXPECT_EQ(thirdParties[0].arpts, (std::vector<std::string>{"EHAM120", "LOWI30"}));
    EXPECT_TRUE(thirdParties[1].pub.empty());
    EXPECT_TRUE(thirdParties[1].arpts.empty());

    // Four elements give three records: the second D-AIBL is logged and skipped, so DLH is not
    // overwritten by XXX.
    ASSERT_EQ(dbRecords.size(), 3u);
    EXPECT_EQ(dbRecords.at("D-AIBL"), (DbRecord{"DLH", "A320", "CLH", false}));
    // An absent opr attribute reads as empty text, and the last value is the cargo flag.
    EXPECT_EQ(dbRecords.at("PH-BFA"), (DbRecord{"KLM", "B744", "", true}));
    EXPECT_EQ(dbRecords.at("").airl, "NONE");  // a db without reg is kept under the empty text
    EXPECT_TRUE(logged("==> regcode D-AIBL already exists"));
    EXPECT_TRUE(logged("3 dbase records read"));
}

TEST_F(DbaseTest, CargoAttribute) {
    // Words and digits are both accepted as true or false, and a missing attribute means false.
    load(dbaseXml({{"dbase", R"(<db reg="A" cargo="true"/><db reg="B" cargo="yes"/><db reg="C" cargo="1"/>
                                <db reg="D" cargo="false"/><db reg="E" cargo="0"/><db reg="F" cargo="no"/><db reg="G"/>)"}}));
    for (const char* reg : {"A", "B", "C"}) EXPECT_TRUE(dbRecords.at(reg).cargo) << reg;
    for (const char* reg : {"D", "E", "F", "G"}) EXPECT_FALSE(dbRecords.at(reg).cargo) << reg;
}

TEST_F(DbaseTest, CategoryPrecedence) {
    // Types listed in two sections show which one wins. LH is large and heavy and counts as Large;
    // HR is heavy and a rotorcraft and counts as Heavy. The order that follows is Large, Heavy,
    // Buzjets, Rotorcraft, HighPerf, and Light for the rest, unknown types included.
    load(dbaseXml({
        {"aircrafts", R"(<aircraft types="LH,HR,BR,RP,P,N,L"/>)"},
        {"large", R"(<lar types="LH,L"/>)"},
        {"heavy", R"(<hvy types="LH,HR"/>)"},
        {"buzjet", R"(<bzj types="BR"/>)"},
        {"rotorcraft", R"(<rot types="HR,BR,RP"/>)"},
        {"high_performance", R"(<hpf types="RP,P"/>)"},
    }));
    const struct {
        const char* type;
        AircraftCategory expected;
    } cases[] = {
        {"LH", AircraftCategory::Large},      {"L", AircraftCategory::Large},
        {"HR", AircraftCategory::Heavy},      {"BR", AircraftCategory::Buzjets},
        {"RP", AircraftCategory::Rotorcraft}, {"P", AircraftCategory::HighPerf},
        {"N", AircraftCategory::Light},       {"UNKNOWN", AircraftCategory::Light},
    };
    for (const auto& c : cases) EXPECT_EQ(gf_aircraftCategory(c.type), c.expected) << c.type;
}

TEST_F(DbaseTest, WingspansFirstWinsLargestSetsTheMaximum) {
    // The repeated types test two rules at once: a map entry keeps its first value, while the
    // maximum looks at later ones too. XXXX and the element without a type are not valid, so their
    // 99 m must not reach the maximum.
    load(dbaseXml({{"wingspans", R"(<wingspan type="A320" meters="34"/>
                                    <wingspan type="A320" meters="80"/>
                                    <wingspan type="B744" meters="64"/>
                                    <wingspan type="F16" meters="0"/>
                                    <wingspan type="F16" meters="10"/>
                                    <wingspan type="C172" meters="11"/>
                                    <wingspan type="XXXX" meters="99"/>
                                    <wingspan meters="99"/>)"}}));
    EXPECT_DOUBLE_EQ(halfWingspans.at("A320"), lf_nm(34));
    EXPECT_DOUBLE_EQ(maxHalfWingspan, lf_nm(80));  // the repeated A320 still counts for the maximum
    // A first value of 0 counts as present, so the later 10 m do not replace it.
    EXPECT_DOUBLE_EQ(halfWingspans.at("F16"), 0.0);
    EXPECT_EQ(halfWingspans.size(), 4u);
    EXPECT_TRUE(logged("==> wingspan model XXXX is not valid, skipped"));
    // The two blanks are right: the empty type name stands between them.
    EXPECT_TRUE(logged("==> wingspan model  is not valid, skipped"));

    // The averages are stored in an array indexed by the numeric value of the category.
    const auto avg = [](AircraftCategory c) { return categoryHalfWingspans[static_cast<std::size_t>(c)]; };
    EXPECT_DOUBLE_EQ(avg(AircraftCategory::Large), lf_nm(34));
    EXPECT_DOUBLE_EQ(avg(AircraftCategory::Heavy), lf_nm(64));
    EXPECT_DOUBLE_EQ(avg(AircraftCategory::HighPerf), 0.0);  // its only span is 0 m
    EXPECT_DOUBLE_EQ(avg(AircraftCategory::Light), lf_nm(11));
    EXPECT_DOUBLE_EQ(avg(AircraftCategory::Rotorcraft), 0.0);  // no span at all

    // A type with its own span gets that value; otherwise the average of its category is used. An
    // unknown type falls in Light, where C172 with 11 m is the one span.
    EXPECT_DOUBLE_EQ(gf_halfWingspanNm("B744"), lf_nm(64));
    EXPECT_DOUBLE_EQ(gf_halfWingspanNm("GLF6"), 0.0);     // a buzjet without any span in its category
    EXPECT_DOUBLE_EQ(gf_halfWingspanNm("NOPE"), lf_nm(11));  // unknown: the Light average
}

TEST_F(DbaseTest, CategoryAverage) {
    load(dbaseXml({{"aircrafts", R"(<aircraft types="A320,A321,A19N"/>)"},
                   {"large", R"(<lar types="A320,A321,A19N"/>)"},
                   {"wingspans", R"(<wingspan type="A320" meters="30"/><wingspan type="A321" meters="40"/>)"}}));
    // A19N has no span of its own, so it gets the average of its category, (30 + 40) / 2 = 35 m.
    // It is not counted as 0, which would give 70 / 3.
    EXPECT_DOUBLE_EQ(gf_halfWingspanNm("A19N"), lf_nm(35));
}

TEST_F(DbaseTest, NoWingspansLeaveEveryAverageAtZero) {
    load(dbaseXml());
    EXPECT_TRUE(halfWingspans.empty());
    EXPECT_DOUBLE_EQ(maxHalfWingspan, 0.0);
    // A category without spans must give 0 and not the NaN of a division of zero by zero, which
    // would fail this comparison.
    for (double a : categoryHalfWingspans) EXPECT_DOUBLE_EQ(a, 0.0);
}

TEST_F(DbaseTest, EmptyItems) {
    // A types attribute of blanks is one empty item: enough for a required section.
    load(dbaseXml({{"cargo_types", R"(<cargo_type types="  "/>)"}, {"ICAO_airlines", R"(<ICAO codes="KLM,,DLH,"/>)"}}));
    // The blanks are trimmed to an empty item, which differs from an empty attribute: that one
    // yields no item and is an error in a required section.
    EXPECT_EQ(cargoTypes, TextSet{""});
    EXPECT_EQ(icaoAirlines, (TextSet{"", "DLH", "KLM"}));
    // The empty text is in the set, from the doubled and the trailing comma, yet the query refuses
    // it. Otherwise an aircraft without an airline would count as known.
    EXPECT_FALSE(gf_isIcaoAirline(""));
    EXPECT_TRUE(gf_isIcaoAirline("KLM"));
    EXPECT_FALSE(gf_isIcaoAirline("klm"));
    EXPECT_TRUE(gf_isKnownAircraftType("A320"));
    EXPECT_FALSE(gf_isKnownAircraftType(""));
    EXPECT_FALSE(gf_isKnownAircraftType("A32"));
}

// One way to leave a required section without values. The replacement becomes the content of the
// section, and element and attribute are the names expected in the message.
struct MissingSection {
    const char* section;
    std::string replacement;
    const char* element;
    const char* attribute;
    friend void PrintTo(const MissingSection& c, std::ostream* os) { *os << c.section; }
};

class RequiredSections : public DbaseTest, public ::testing::WithParamInterface<MissingSection> {};

TEST_P(RequiredSections, Code61AndNothingLost) {
    // Good data must be in place first, so that the checks at the end can tell kept tables from
    // emptied ones.
    load(dbaseXml());
    const auto& c = GetParam();
    writeEncrypted(dbaseEncFile, dbaseXml({{c.section, c.replacement}}));
    try {
        gf_readDbase();
        FAIL() << "no error";
    } catch (const UserErrorException& e) {
        EXPECT_EQ(e.code(), 61);
        EXPECT_EQ(std::string(e.what()), fmt::format("61: In XML file section [{}], element [{}], attribute [{}] is empty.",
                                                     c.section, c.element, c.attribute));
    }
    EXPECT_FALSE(fs::exists(dbaseXmlFile));
    EXPECT_EQ(dbRecords.size(), 1u);  // the earlier load is intact
    EXPECT_TRUE(gf_isKnownAircraftType("C172"));
}

// Besides empty sections there are near misses: the right attribute on the wrong element, an
// element without its attribute, and the right element with another attribute. All must count as
// empty.
INSTANTIATE_TEST_SUITE_P(
    Sections, RequiredSections,
    ::testing::Values(MissingSection{"aircrafts", "", "aircraft", "types"},
                      MissingSection{"aircrafts", R"(<aircraft types=""/>)", "aircraft", "types"},
                      MissingSection{"high_performance", R"(<other types="F16"/>)", "hpf", "types"},
                      MissingSection{"heavy", "", "hvy", "types"}, MissingSection{"large", "", "lar", "types"},
                      MissingSection{"buzjet", "", "bzj", "types"}, MissingSection{"rotorcraft", "", "rot", "types"},
                      MissingSection{"cargo_types", R"(<cargo_type/>)", "cargo_type", "types"},
                      MissingSection{"ICAO_airlines", "", "ICAO", "codes"},
                      MissingSection{"cargo_operators", R"(<ICAO names="GEC"/>)", "ICAO", "codes"},
                      MissingSection{"simaddonsP3D", "", "simaddonP3D", "arpts"}));

TEST_F(DbaseTest, SectionsUnderACommonRootAreNotFound) {
    // The XML declaration is cut off because it may stand only at the start of a document. The
    // sections are looked up at the top level, so under a root none is found, and the first one
    // required, aircrafts, is reported.
    writeEncrypted(dbaseEncFile, "<root>" + dbaseXml().substr(std::string("<?xml version=\"1.0\"?>\n").size()) + "</root>");
    try {
        gf_readDbase();
        FAIL() << "no error";
    } catch (const UserErrorException& e) {
        EXPECT_EQ(std::string(e.what()), "61: In XML file section [aircrafts], element [aircraft], attribute [types] is empty.");
    }
}

// Describes one unreadable file. The names damaged, truncated and missing choose special
// preparations, and wrongKey encrypts valid XML with another key; in the other cases plain is
// encrypted as it stands.
struct BadFile {
    const char* name;
    std::string plain;  // empty name of a case: no encrypted file at all
    bool wrongKey;
    std::string expected;
    friend void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }
};

class BadDbaseFiles : public DbaseTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadDbaseFiles, ErrorTextNoPlainFileNothingLost) {
    load(dbaseXml());
    const auto& c = GetParam();
    // The load above left a good file, which the missing case would otherwise read again.
    fs::remove(dbaseEncFile);
    if (std::string(c.name) == "damaged") {
        writeEncrypted(dbaseEncFile, dbaseXml());
        auto bytes = test::readFile(dbaseEncFile);
        // The header takes the first 24 bytes, so this byte lies in the first chunk and decryption
        // fails at once.
        bytes[30] ^= 0x40;
        test::writeFile(dbaseEncFile, bytes);
    } else if (std::string(c.name) == "truncated") {
        // The blanks push the XML beyond the first 4096 bytes, so the text needs several chunks.
        // The cut keeps the header and one intact chunk, which decrypts but is not marked as the
        // last.
        writeEncrypted(dbaseEncFile, std::string(10000, ' ') + dbaseXml());
        test::writeFile(dbaseEncFile, test::readFile(dbaseEncFile).substr(0, 24 + 4113));
    } else if (c.wrongKey) {
        const DataKey other(HexKey{std::string(64, 'b')});
        gf_encryptDataBytes(other, dbaseXml(), dbaseEncFile);
    } else if (std::string(c.name) != "missing") {
        writeEncrypted(dbaseEncFile, c.plain);
    }
    // It must be removed even when decryption never gets to write a new one.
    test::writeFile(dbaseXmlFile, "stale");  // a plain file left by an earlier aborted run
    try {
        gf_readDbase();
        // The handler takes the base class because the cases are told apart by their text alone.
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), c.expected);
    }
    EXPECT_FALSE(fs::exists(dbaseXmlFile));
    EXPECT_EQ(dbRecords.size(), 1u);
    // The category lists are kept along with the records, not just one table of them.
    EXPECT_EQ(gf_aircraftCategory("B744"), AircraftCategory::Heavy);
}

// The first four cases fail before any XML is parsed, and their texts have no leading code. The
// last three decrypt well and fail in the parser, which gives code 60 and the parser's own
// description.
INSTANTIATE_TEST_SUITE_P(
    Files, BadDbaseFiles,
    ::testing::Values(BadFile{"missing", "", false, "input/dbase.enc not available"},
                      BadFile{"damaged", "", false, "input/dbase.enc stream decrypt failed"},
                      BadFile{"truncated", "", false, "input/dbase.enc stream decrypt failed"},
                      BadFile{"wrongkey", "", true, "input/dbase.enc stream decrypt failed"},
                      BadFile{"empty", "", false, "60: 'input/dbase.xml' not read because of No document element found"},
                      BadFile{"notxml", "this is not XML <", false,
                              "60: 'input/dbase.xml' not read because of Could not determine tag type"},
                      BadFile{"unclosed", "<aircrafts><aircraft types=\"A\"/>", false,
                              "60: 'input/dbase.xml' not read because of Start-end tags mismatch"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qdx
