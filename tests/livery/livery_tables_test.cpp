/*
 * Checks the lookups over the livery tables with a small catalogue written straight into them,
 * without the scan or the builders. The similar-type test also reads a registration database and
 * connects the catalogue to it before building, since the result depends on both. The last test
 * checks that a title lookup hands out the table's own text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "livery/livery_tables.h"
#include "refdata/dbase_xml.h"
#include "refdata/refdata_fixture.h"
#include "refdata/registration.h"

namespace qdx {
namespace {

using Texts = std::vector<std::string>;

class LiveryTablesTest : public test::RefdataTest {
protected:
    // The two tables must agree by hand: a title flagged true in `liveryTable` stands in
    // `typeTitles[1]`, the others in `typeTitles[0]`.
    LiveryTablesTest() {
        liveryTable = {
            {"DLH", {{"A320", {{"Lufthansa A320", false}}}}},
            {"DLHX", {{"A19N", {{"Lufthansa A320neo", true}}}}},
            {"KLM", {{"B738", {{"KLM 737", false}, {"KLM 737 retro", false}}}}},
        };
        typeTitles[0] = {{"A320", {"Lufthansa A320"}}, {"B738", {"KLM 737", "KLM 737 retro"}}};
        typeTitles[1] = {{"A19N", {"Lufthansa A320neo"}}};
    }
    ~LiveryTablesTest() override {
        // The port and the tables are process-wide, so both are undone for the next test.
        gf_setLiveryCatalogPort(nullptr);
        gf_resetLiveryTables();
    }
};

TEST_F(LiveryTablesTest, HasLivery) {
    EXPECT_TRUE(gf_hasLivery("DLH", "A320"));
    EXPECT_FALSE(gf_hasLivery("DLH", "A19N"));  // the key is DLHX
    EXPECT_TRUE(gf_hasLivery("DLHX", "A19N"));
    EXPECT_FALSE(gf_hasLivery("KLM", "A320"));
    EXPECT_FALSE(gf_hasLivery("XXX", "A320"));
}

TEST_F(LiveryTablesTest, AirlinesInTableOrderCutToThreeCharacters) {
    // DLHX is cut to DLH and not merged with it, so DLH appears twice.
    EXPECT_EQ(gf_airlinesWithLiveries(), (Texts{"DLH", "DLH", "KLM"}));
}

TEST_F(LiveryTablesTest, TypeTables) {
    EXPECT_TRUE(gf_typeHasLivery("A320"));
    EXPECT_TRUE(gf_typeHasLivery("A19N"));
    EXPECT_FALSE(gf_typeHasLivery("A321"));
}

TEST_F(LiveryTablesTest, SimilarTypeTablesAskTheCatalog) {
    writeEncrypted(dbaseEncFile, test::dbaseXml({{"aircrafts", R"(<aircraft types="A19N,A320,A321,B738"/>)"},
                                                  {"similar_types", R"(<similar types="A320,A321,A19N"/>)"}}));
    ASSERT_TRUE(gf_readDbase());
    gf_connectLiveryCatalogToRefdata();
    gf_buildSimilarTypeTables();
    // A321 has no livery: it gets both other types of its group, but is missing from their lists.
    // A type is not listed as similar to itself.
    EXPECT_EQ(similarTypesWithLiveries.at("A321"), (Texts{"A19N", "A320"}));
    EXPECT_EQ(similarTypesWithLiveries.at("A320"), Texts{"A19N"});
    EXPECT_EQ(similarTypesWithLiveries.at("A19N"), Texts{"A320"});
    // DLH flies A320 only; DLHX (code DLH again) is not asked, the first occurrence wins.
    ASSERT_TRUE(airlineSimilarTypes.contains("DLH"));
    const auto& dlh = airlineSimilarTypes.at("DLH");
    EXPECT_EQ(dlh.size(), 2u);
    EXPECT_EQ(dlh.at("A321"), Texts{"A320"});
    EXPECT_EQ(dlh.at("A19N"), Texts{"A320"});
    EXPECT_FALSE(airlineSimilarTypes.contains("KLM"));
    EXPECT_EQ(gf_similarTypesOfAirline("DLH", "A321"), Texts{"A320"});
    EXPECT_TRUE(gf_similarTypesOfAirline("DLH", "A320").empty());
    EXPECT_TRUE(gf_similarTypesOfAirline("KLM", "A321").empty());
}

TEST_F(LiveryTablesTest, StoredTitleIsAViewIntoTheTable) {
    const TitleView view = lf_findStoredTitle("KLM 737 retro");
    EXPECT_EQ(view, "KLM 737 retro");
    // Equal text would also hold for a copy; equal addresses show that the view points at the
    // stored title.
    EXPECT_EQ(view.data(), liveryTable.at("KLM").at("B738")[1].title.data());
    EXPECT_TRUE(lf_findStoredTitle("KLM 737 RETRO").empty());
}

}  // namespace
}  // namespace qdx
