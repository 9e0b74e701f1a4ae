// The data files that the build put into the program folder load with the build's key.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <pugixml.hpp>

#include "refdata/airport_table.h"
#include "refdata/dbase.h"
#include "refdata/registration.h"
#include "refdata_fixture.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;

// Gives each test its own copies of the three encrypted files, so the readers work on the real
// data while what they write stays in the temporary folder. The tests pin exact record counts and
// single entries, so a change of the data files has to bring its new numbers here.
class DefaultDataTest : public test::RefdataTest {
protected:
    DefaultDataTest() {
        // copy_file throws when the source is absent or the target exists, so a data file that the
        // build did not place fails the test before its body runs.
        for (const auto* name : {"dbase.enc", "airports.enc", "AIG-regcodes.enc"}) {
            fs::copy_file(fs::path(VLMR_DIST_DIR) / "input" / name, inputFolder / name);
        }
        // The table outlives the test object, so it is dropped here and again in the destructor;
        // otherwise a test could see what another one loaded.
        gf_forgetAirportTableForTests();
    }
    ~DefaultDataTest() override { gf_forgetAirportTableForTests(); }
};

TEST_F(DefaultDataTest, Dbase) {
    ASSERT_TRUE(gf_readDbase());
    // The decrypted text must not stay behind in the folder after the read.
    EXPECT_FALSE(fs::exists(dbaseXmlFile));
    EXPECT_EQ(aircraftTypes.size(), 2855u);
    EXPECT_EQ(icaoAirlines.size(), 5905u);
    EXPECT_TRUE(icaoAirlines.contains("ZZZ")) << "generic liveries";
    EXPECT_EQ(dbRecords.size(), 6762u);
    EXPECT_EQ(halfWingspans.size(), 431u);
    EXPECT_EQ(gf_aircraftCategory("A320"), AircraftCategory::Large);
    EXPECT_EQ(gf_aircraftCategory("AT76"), AircraftCategory::Large);
    EXPECT_EQ(gf_aircraftCategory("B744"), AircraftCategory::Heavy);
    EXPECT_EQ(gf_aircraftCategory("A388"), AircraftCategory::Heavy);
    EXPECT_EQ(gf_aircraftCategory("GLF6"), AircraftCategory::Buzjets);
    EXPECT_EQ(gf_aircraftCategory("EC35"), AircraftCategory::Rotorcraft);
    EXPECT_EQ(gf_aircraftCategory("F16"), AircraftCategory::HighPerf);
    EXPECT_EQ(gf_aircraftCategory("C172"), AircraftCategory::Light);
    EXPECT_EQ(gf_aircraftCategory("B350"), AircraftCategory::Light);
    EXPECT_TRUE(gf_isIcaoAirline("KLM"));
    EXPECT_TRUE(cargoOperators.contains("FDX"));
    EXPECT_GT(gf_halfWingspanNm("B744"), gf_halfWingspanNm("A320"));
    EXPECT_GT(gf_halfWingspanNm("F70"), 0.0);  // no span of its own: the Large average
    for (std::size_t c = 0; c < aircraftCategoryCount; ++c) EXPECT_GT(categoryHalfWingspans[c], 0.0) << c;
    // Asked for without the hyphen: the lookup goes through the spellings PH-BGK, P-HBGK and
    // PHBGK.
    const auto record = gf_lookupRegistration("PHBGK");
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, (DbRecord{"KLM", "B737", "", false}));
    EXPECT_NE(logText().find("6762 dbase records read\n"), std::string::npos);
}

TEST_F(DefaultDataTest, Airports) {
    ASSERT_TRUE(gf_readAirports());
    EXPECT_FALSE(fs::exists(airportsXmlFile));
    EXPECT_EQ(rtAirports.size(), 4965u);
    EXPECT_TRUE(std::is_sorted(rtAirports.begin(), rtAirports.end(),
                               [](const Airport& a, const Airport& b) { return a.code < b.code; }));
    const auto* eham = gf_findRtAirport("EHAM");
    ASSERT_NE(eham, nullptr);
    EXPECT_EQ(eham->label(), "EHAM (AMS)");
    // Compares pointers: the nearest airport must be the very entry of the table, not an equal
    // copy.
    EXPECT_EQ(gf_closestRtAirport(eham->latLon()), eham);
    EXPECT_NE(logText().find("4965 airports read\n"), std::string::npos);
}

TEST_F(DefaultDataTest, AigRegcodes) {
    // Here the decrypted XML does land on disk, and the caller removes it after parsing.
    ASSERT_TRUE(gf_streamDecrypt(aigRegcodesEncFile, aigRegcodesXmlFile));
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(aigRegcodesXmlFile.c_str()));
    EXPECT_TRUE(doc.child("AIG-regcodes"));
    gf_removeFileIfExists(aigRegcodesXmlFile);
    EXPECT_FALSE(fs::exists(aigRegcodesXmlFile));
}

}  // namespace
}  // namespace qdx
