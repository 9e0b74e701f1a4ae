/*
 * Checks how the airport table is loaded from an encrypted XML file and how the airport closest to
 * a position is picked from it. The table and the stand data port are process-wide state, so the
 * fixture resets both around a test. A test encrypts its own rows, lets gf_readAirports decrypt,
 * parse and sort them, and then queries the table through the lookup and closest functions. The
 * fake port answers with distances set by the test and notes the order of the questions, which
 * shows whether a neighbour was considered.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/errors.h"
#include "refdata/airport_table.h"
#include "refdata_fixture.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;

// Stand data as a test wants it: per airport code a stand distance and id; records the questions.
class FakeStandData final : public StandDataPort {
public:
    std::map<std::string, std::pair<double, std::string>> stands;
    std::vector<std::string> asked;
    std::vector<std::string> scanLog;

    // Notes the question before looking up the answer, so airports without stands show up in asked
    // as well. For an unlisted code it returns 100 nm and leaves standId as the caller passed it,
    // so such an airport loses to one with a stand at 99 nm.
    double closestStandDistanceNm(const Airport& airport, const LatLon&, std::string& standId) override {
        asked.push_back(airport.code);
        const auto it = stands.find(airport.code);
        if (it == stands.end()) return 100.0;
        standId = it->second.second;
        return it->second.first;
    }
    void addScanLogLine(const std::string& line) override { scanLog.push_back(line); }
};

struct Row {
    std::string code;
    double lat;  // on the meridian through the origin
};

// The latitude that lies the distance north of the origin.
double lf_north(double nm) { return nm / 60.0; }

class AirportTableTest : public test::RefdataTest {
protected:
    FakeStandData standData;

    // Drops rows left by an earlier test, since gf_readAirports does not read again once a table
    // is loaded. The port gets the address of a member, which stays alive until the destructor
    // body has finished.
    AirportTableTest() {
        gf_forgetAirportTableForTests();
        gf_setStandDataPort(&standData);
    }
    // Unregisters the port while standData still exists. Members are destroyed after this body, so
    // the global pointer would otherwise dangle.
    ~AirportTableTest() override {
        gf_setStandDataPort(nullptr);
        gf_forgetAirportTableForTests();
    }

    // Wraps the rows in the root element, encrypts them and reads them back as the program would.
    // The result of gf_readAirports is not checked here, but the decrypted file must be gone
    // afterwards.
    void load(const std::string& body) {
        writeEncrypted(airportsEncFile, "<?xml version=\"1.0\"?>\n<airports>\n" + body + "</airports>\n");
        gf_readAirports();
        EXPECT_FALSE(fs::exists(airportsXmlFile));
    }
    // Airports on the meridian through the origin, at the given distances.
    void loadRows(const std::vector<Row>& rows) {
        std::string body;
        for (const auto& r : rows) {
            body += fmt::format("<airport code=\"{}\" iata=\"\" lat=\"{:.17g}\" lon=\"0\" alt=\"10\" stands=\"1\"/>\n",
                                r.code, r.lat);
        }
        load(body);
    }
    // The appended line break pins the end of the line: a longer line that merely begins with the
    // text does not match, while a prefix in front of it is allowed.
    bool logged(const std::string& line) { return logText().find(line + "\n") != std::string::npos; }
};

TEST_F(AirportTableTest, Label) {
    EXPECT_EQ((Airport{"EDDF", "FRA"}.label()), "EDDF (FRA)");
    EXPECT_EQ((Airport{"EDDF", ""}.label()), "EDDF");
    EXPECT_EQ((Airport{"", "FRA"}.label()), "? (FRA)");
}

TEST_F(AirportTableTest, ReadsSortsAndSkips) {
    // Of the eight airport elements, three are dropped: EHRD has no lat, EHEH no alt and EHGG no
    // iata attribute. EDDF stays, because an empty iata is still present and a missing stands only
    // logs a line and counts as 0. The element named other is ignored.
    load(R"(<airport code="LOWI" iata="INN" lat="47.26" lon="11.34" alt="1906" stands="2"/>
            <airport code="EHAM" iata="AMS" lat="52.31" lon="4.76" alt="-11" stands="1"/>
            <airport code="EDDF" iata="" lat="50.03" lon="8.56" alt="364"/>
            <airport code="EHRD" iata="RTM" lon="4.43" alt="-15" stands="1"/>
            <airport code="EHEH" iata="EIN" lat="51.45" lon="5.37" stands="1"/>
            <airport code="EHGG" lat="53.11" lon="6.57" alt="17" stands="1"/>
            <airport code="EHAM" iata="SPL" lat="1" lon="1" alt="1" stands="3"/>
            <airport iata="XXX" lat="1" lon="1" alt="1" stands="0"/>
            <other code="EHBK"/>)");
    ASSERT_EQ(rtAirports.size(), 5u);
    std::vector<std::string> codes;
    for (const auto& a : rtAirports) codes.push_back(a.code);
    // The row without a code is kept under the empty text and sorts first. Equal codes keep their
    // file order, so AMS stands before SPL.
    EXPECT_EQ(codes, (std::vector<std::string>{"", "EDDF", "EHAM", "EHAM", "LOWI"}));
    const auto* lowi = gf_findRtAirport("LOWI");
    ASSERT_NE(lowi, nullptr);
    EXPECT_EQ(lowi->iata, "INN");
    EXPECT_DOUBLE_EQ(lowi->lat, 47.26);
    EXPECT_DOUBLE_EQ(lowi->lon, 11.34);
    EXPECT_DOUBLE_EQ(lowi->alt, 1906);
    EXPECT_EQ(lowi->stands, 2);
    EXPECT_EQ(gf_findRtAirport("EDDF")->stands, 0);
    EXPECT_EQ(gf_findRtAirport("EHAM")->iata, "AMS");  // the first of two equal codes
    EXPECT_EQ(gf_findRtAirport("EHAM"), &rtAirports[2]);
    // EHAM is the next code in sort order, so a search that stops at the first code not less than
    // EHA must still compare for equality.
    EXPECT_EQ(gf_findRtAirport("EHA"), nullptr);
    EXPECT_TRUE(gf_isRtAirport("EDDF"));
    EXPECT_FALSE(gf_isRtAirport("EHRD"));
    EXPECT_FALSE(gf_isRtAirport("eddf"));

    EXPECT_TRUE(logged("==> Missing stands for airport 'EDDF'"));
    EXPECT_TRUE(logged("==> Missing latLons for airport 'EHRD'"));
    EXPECT_TRUE(logged("==> Missing alt for airport 'EHEH'"));
    EXPECT_TRUE(logged("==> Missing IATA for airport 'EHGG'"));
    EXPECT_TRUE(logged("5 airports read"));
}

TEST_F(AirportTableTest, ReadOncePerProcess) {
    loadRows({{"EHAM", 1}});
    // The file now holds no airports, so a second read would empty the table and return false.
    writeEncrypted(airportsEncFile, "<airports/>");
    EXPECT_TRUE(gf_readAirports());  // nothing is decrypted or read again
    EXPECT_FALSE(fs::exists(airportsXmlFile));
    EXPECT_EQ(rtAirports.size(), 1u);
}

// The result tells whether the table holds airports, not whether the file could be read: a valid
// file with no rows gives false without an exception.
TEST_F(AirportTableTest, EmptyTableReadsAsFalse) {
    writeEncrypted(airportsEncFile, "<airports/>");
    EXPECT_FALSE(gf_readAirports());
    EXPECT_FALSE(gf_readAirports());
}

// The name selects how the test prepares the encrypted file; plain is used for names other than
// missing and damaged.
struct BadAirports {
    const char* name;
    std::string plain;
    std::string expected;
    friend void PrintTo(const BadAirports& c, std::ostream* os) { *os << c.name; }
};

class BadAirportFiles : public AirportTableTest, public ::testing::WithParamInterface<BadAirports> {};

TEST_P(BadAirportFiles, Code88NoPlainFileTableUnread) {
    const auto& c = GetParam();
    if (std::string(c.name) == "damaged") {
        writeEncrypted(airportsEncFile, "<airports><airport code=\"EHAM\"/></airports>");
        auto bytes = test::readFile(airportsEncFile);
        // Flipping one bit in the last byte is enough for authentication to fail, so no plain file
        // remains to be parsed. That is why this case expects the same text as the missing file.
        bytes.back() ^= 0x10;
        test::writeFile(airportsEncFile, bytes);
    } else if (std::string(c.name) != "missing") {
        writeEncrypted(airportsEncFile, c.plain);
    }
    try {
        gf_readAirports();
        FAIL() << "no error";
    } catch (const UserErrorException& e) {
        EXPECT_EQ(e.code(), 88);
        EXPECT_EQ(std::string(e.what()), c.expected);
    }
    // A failure must leave neither decrypted data on disk nor a partly filled table, also when
    // decryption worked and the parser or the root check failed.
    EXPECT_FALSE(fs::exists(airportsXmlFile));
    EXPECT_TRUE(rtAirports.empty());
    // The flag stays unset: a good file is read by the next call.
    fs::remove(airportsEncFile);
    writeEncrypted(airportsEncFile, R"(<airports><airport code="EHAM" iata="" lat="1" lon="1" alt="1" stands="1"/></airports>)");
    EXPECT_TRUE(gf_readAirports());
    EXPECT_EQ(rtAirports.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadAirportFiles,
    ::testing::Values(BadAirports{"missing", "", "88: input/airports.xml not loaded: File was not found"},
                      BadAirports{"damaged", "", "88: input/airports.xml not loaded: File was not found"},
                      BadAirports{"empty", "", "88: input/airports.xml not loaded: No document element found"},
                      BadAirports{"noroot", "<airport code=\"EHAM\"/>", "88: Missing <airports> root in: input/airports.xml"},
                      BadAirports{"unclosed", "<airports><airport code=\"EHAM\">", "88: input/airports.xml not loaded: Start-end tags mismatch"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AirportTableTest, ClosestWithNeighbourOfTableOrder) {
    // In table order A (3 nm), B (1 nm), C (2 nm): B replaces A, so A is the neighbour, not C.
    loadRows({{"AAAA", lf_north(3)}, {"BBBB", lf_north(1)}, {"CCCC", lf_north(2)}});
    const auto* closest = gf_closestRtAirport({0, 0});
    ASSERT_NE(closest, nullptr);
    EXPECT_EQ(closest->code, "BBBB");
    // The current closest is asked first, then its neighbour. CCCC is not asked, although at 2 nm
    // it is nearer than AAAA at 3 nm.
    EXPECT_EQ(standData.asked, (std::vector<std::string>{"BBBB", "AAAA"}));
    EXPECT_TRUE(logged("Airport BBBB is closest, neighbour is AAAA"));
}

TEST_F(AirportTableTest, ClosestWithoutNeighbour) {
    // The same distances in the order B (1 nm), A (3 nm), C (2 nm): nothing replaces B.
    loadRows({{"AAAA", lf_north(1)}, {"BBBB", lf_north(3)}, {"CCCC", lf_north(2)}});
    const auto* closest = gf_closestRtAirport({0, 0});
    ASSERT_NE(closest, nullptr);
    EXPECT_EQ(closest->code, "AAAA");
    // With no neighbour there is nothing to compare, so the stand data is not consulted and no
    // line is logged.
    EXPECT_TRUE(standData.asked.empty());
    EXPECT_EQ(logText().find("is closest"), std::string::npos);
}

TEST_F(AirportTableTest, NeighbourWithANearerStandWins) {
    loadRows({{"AAAA", lf_north(3)}, {"BBBB", lf_north(1)}});
    // BBBB is the closer airport at 1 nm, but its stand is 0.6 nm away against 0.5 nm for AAAA, so
    // the neighbour is chosen. The log gives the distance in metres: 0.5 * 1852 = 926.
    standData.stands["AAAA"] = {0.5, "A12"};
    standData.stands["BBBB"] = {0.6, "B1"};
    const auto* chosen = gf_closestRtAirport({0, 0});
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->code, "AAAA");
    EXPECT_TRUE(logged("Airport BBBB is closest, but stand A12 at neighbouring airport AAAA is closer at 926 meters ..."));

    standData.stands["BBBB"] = {0.5, "B1"};  // equal: the closest airport stays
    EXPECT_EQ(gf_closestRtAirport({0, 0})->code, "BBBB");
    standData.stands.clear();  // neither has stand data: both 100
    EXPECT_EQ(gf_closestRtAirport({0, 0})->code, "BBBB");
    // 99 beats the 100 returned for BBBB, so a very distant stand still wins over no stand data.
    standData.stands["AAAA"] = {99.0, "far"};  // only the neighbour has stands
    EXPECT_EQ(gf_closestRtAirport({0, 0})->code, "AAAA");
}

TEST_F(AirportTableTest, WithoutStandDataTheClosestStays) {
    // Replaces the port set by the fixture. AAAA is a neighbour here as well, so the choice must
    // cope with a null port and fall back to the airport distance.
    gf_setStandDataPort(nullptr);
    loadRows({{"AAAA", lf_north(3)}, {"BBBB", lf_north(1)}});
    EXPECT_EQ(gf_closestRtAirport({0, 0})->code, "BBBB");
}

TEST_F(AirportTableTest, FiveMileLimit) {
    // A latitude whose distance from the origin is exactly 5.0 nm in double arithmetic.
    double lat = 5.0 / 60.0;
    // The distance formula may round 5/60 degree to slightly more or less than 5.0, so the
    // latitude moves by one representable double at a time, up when too short and down otherwise.
    // The count bounds the loop, and the assertion below catches a search that found nothing.
    for (int i = 0; i < 1000 && gf_distanceNm({0, 0}, {lat, 0}) != 5.0; ++i) {
        lat = std::nextafter(lat, gf_distanceNm({0, 0}, {lat, 0}) < 5.0 ? 1.0 : 0.0);
    }
    ASSERT_EQ(gf_distanceNm({0, 0}, {lat, 0}), 5.0);
    loadRows({{"AT50", lat}, {"OVER", lf_north(5.0001)}});
    // Rows are written with 17 digits, so the row's latitude is the one searched for.
    ASSERT_EQ(gf_distanceNm({0, 0}, gf_findRtAirport("AT50")->latLon()), 5.0);
    const auto* closest = gf_closestRtAirport({0, 0});
    ASSERT_NE(closest, nullptr);
    EXPECT_EQ(closest->code, "AT50");

    // Without this the next load would keep the old rows, and AT50 would still be found.
    gf_forgetAirportTableForTests();
    loadRows({{"OVER", lf_north(5.0001)}, {"FAR", lf_north(30)}});
    EXPECT_EQ(gf_closestRtAirport({0, 0}), nullptr);
    // From the position of OVER itself the distance is zero, which shows that the null above came
    // from the limit and not from an empty table.
    EXPECT_NE(gf_closestRtAirport({lf_north(5.0001), 0}), nullptr);
}

}  // namespace
}  // namespace qdx
