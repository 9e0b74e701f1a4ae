// The livery tables built from one catalogue: which table holds what, the log lines of the
// build, the category options and the lookups the matching makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "core/parameters.h"
#include "core/random.h"
#include "core/window_state.h"
#include "livery/livery_data.h"
#include "livery/livery_tables.h"
#include "tables_fixture.h"

namespace qdx {
namespace {

using Texts = std::vector<std::string>;

Texts texts(const TitleViews& views) { return {views.begin(), views.end()}; }

// The keys come in the map's iteration order, so an expected list pins the order as well as the
// content: ZZZ is the first row of the first catalogue and still has to come last in liveryTable.
template <typename Map>
Texts keys(const Map& map) {
    Texts k;
    for (const auto& entry : map) k.push_back(entry.first);
    return k;
}

// The stored value of a setting in parameters.xml, or "<none>".
std::string stored(const std::string& name) {
    pugi::xml_document doc;
    if (!doc.load_file((dataFolder() / "parameters.xml").c_str())) return "<none>";
    // The name goes into the XPath between single quotes, so it must not contain one itself. A
    // parameter that isn't found gives an empty node, which tests false on the next line.
    const auto node = doc.select_node(("/parameters/parameter[@name='" + name + "']").c_str()).node();
    return node ? node.attribute("value").value() : "<none>";
}

// Loads the small database before each test, after which a test writes a catalogue and calls
// gf_processScannedLiveries(). The category of a type depends on the sets of that database, so the
// expected categories have to change together with it.
class TablesBuildTest : public test::TablesTest {
protected:
    void SetUp() override { loadSmallDbase(); }
};

TEST_F(TablesBuildTest, EveryTableFromOneCatalogue) {
    // The rows stand out of order, ZZZ before DLH and "two" before "one", so the sorted results
    // below can't come from the row order. CRG has cargo rows only, and its freighter shares the
    // type A320 with pax rows of DLH and ZZZ.
    writeCatalogue(R"(
  <liv airl="ZZZ" type="A320" title="ZZZ A320" />
  <liv airl="DLH" type="A320" title="DLH A320 two" atcid="D-AIBL" />
  <liv airl="DLH" type="A320" title="DLH A320 one" />
  <liv airl="DLH" type="B738" title="DLH B738" />
  <liv airl="CRG" type="B744" cargo="true" title="CRG B744 a" />
  <liv airl="CRG" type="A320" cargo="true" title="CRG A320 freighter" />
)");
    gf_processScannedLiveries();

    EXPECT_TRUE(liveriesProcessed);
    EXPECT_TRUE(scannedLiveries.empty());
    EXPECT_EQ(gf_windowState().liveryCount.load(), 6u);
    EXPECT_EQ(keys(liveryTable), (Texts{"CRG", "DLH", "ZZZ"}));
    EXPECT_EQ(keys(liveryTable.at("DLH")), (Texts{"A320", "B738"}));
    // Catalogue order within a type, which the reader sorted by title.
    ASSERT_EQ(liveryTable.at("DLH").at("A320").size(), 2u);
    EXPECT_EQ(liveryTable.at("DLH").at("A320")[0].title, "DLH A320 one");
    EXPECT_EQ(liveryTable.at("DLH").at("A320")[1].title, "DLH A320 two");

    // The all-cargo airline only under [1].
    EXPECT_EQ(keys(airlineTypeTitles[0]), (Texts{"DLH", "ZZZ"}));
    EXPECT_EQ(keys(airlineTypeTitles[1]), Texts{"CRG"});
    EXPECT_EQ(texts(airlineTypeTitles[1].at("CRG").at("B744")), Texts{"CRG B744 a"});
    EXPECT_EQ(texts(airlineTypeTitles[0].at("DLH").at("A320")), (Texts{"DLH A320 one", "DLH A320 two"}));

    // One A320 entry holding the pax titles of both airlines; B744 is cargo only.
    EXPECT_EQ(keys(typeTitles[0]), (Texts{"A320", "B738"}));
    EXPECT_EQ(texts(typeTitles[0].at("A320")), (Texts{"DLH A320 one", "DLH A320 two", "ZZZ A320"}));
    EXPECT_EQ(keys(typeTitles[1]), (Texts{"A320", "B744"}));

    // Every view is a view of liveryTable's own text.
    EXPECT_EQ(typeTitles[0].at("A320")[2].data(), liveryTable.at("ZZZ").at("A320")[0].title.data());
    // Comparing data() compares addresses, so a table holding a copy of the same title would fail.
    // It also means that the strings in liveryTable must not move or be freed while these views
    // are in use.
    EXPECT_EQ(airlineTypeTitles[1].at("CRG").at("B744")[0].data(), liveryTable.at("CRG").at("B744")[0].title.data());
    EXPECT_EQ(gf_registrationTitle("D-AIBL").data(), liveryTable.at("DLH").at("A320")[1].title.data());
    EXPECT_EQ(lf_findStoredTitle("ZZZ A320").data(), liveryTable.at("ZZZ").at("A320")[0].title.data());
    // The lookup is case sensitive, and a miss is told by a null data() pointer, which a stored
    // title never has, even an empty one.
    EXPECT_EQ(lf_findStoredTitle("zzz a320").data(), nullptr);

    // The whole tail of the log is compared, so an added, dropped or moved line fails here. Large
    // counts four pax liveries: two DLH A320, the ZZZ A320 and the DLH B738; its one cargo livery
    // is CRG's A320. A registration file that can't be opened costs one log line and doesn't stop
    // the build.
    EXPECT_EQ(logLinesFrom("6 liveries read from output/LiveriesScanned.xml"),
              (Texts{"6 liveries read from output/LiveriesScanned.xml",
                     "gf_streamDecrypt exception: Could not open input file: input/AIG-regcodes.enc",
                     "1 registration codes",
                     "3 airlines, 2 pax aircraft models and 2 cargo aircraft models",
                     "2 similar model definitions",
                     "Category Light: No livery found",
                     "LIGHT_AIRCRAFT=false",
                     "LIGHT_AIRCRAFT temporarily switched off because you do not have light aircraft installed",
                     "Category Buzjets: No livery found",
                     "Category Large: 4 pax liveries and 1 cargo liverie",
                     "  A320,B738",
                     "Category Heavy: 0 pax liveries and 1 cargo liverie",
                     "  B744",
                     "Category HighPerf: No livery found",
                     "HIGH_PERF_AIRCRAFT=false",
                     "HIGH_PERF_AIRCRAFT temporarily switched off because you do not have High Perf aircraft installed",
                     "Category Rotorcraft: No livery found",
                     "HELICOPTERS=false",
                     "HELICOPTERS temporarily switched off because you do not have Helicopters installed"}));
    // Similar types: ZZZ flies A320 only and gets B738's similar A320 for a B738.
    EXPECT_EQ(gf_similarTypesOfAirline("ZZZ", "B738"), Texts{"A320"});
}

TEST_F(TablesBuildTest, OneAirlineWithTwoTypesIsOneEntry) {
    writeCatalogue(R"(<liv airl="DLH" type="A320" title="a" /><liv airl="DLH" type="B738" title="b" />)");
    gf_processScannedLiveries();
    EXPECT_EQ(liveryTable.size(), 1u);
    EXPECT_EQ(liveryTable.at("DLH").size(), 2u);
    EXPECT_TRUE(logHas("1 airlines, 2 pax aircraft models and 0 cargo aircraft models"));
}

TEST_F(TablesBuildTest, ASecondStartUpKeepsTheTables) {
    writeCatalogue(R"(<liv airl="DLH" type="A320" title="a" />)");
    gf_processScannedLiveries();
    // Keeps the address of the first title, so the last check shows that the string itself stayed
    // in place, which the views into the table depend on.
    const char* text = liveryTable.at("DLH").at("A320")[0].title.data();
    writeCatalogue(R"(<liv airl="ZZZ" type="B738" title="b" />)");
    gf_processScannedLiveries();
    EXPECT_EQ(logCount("Processing scanned liveries skipped; already done in previous start-up"), 1);
    // Both catalogues hold one livery and would log this same line, so a count of 1 shows that the
    // second was not read.
    EXPECT_EQ(logCount("1 liveries read from output/LiveriesScanned.xml"), 1);
    EXPECT_EQ(keys(liveryTable), Texts{"DLH"});
    EXPECT_EQ(liveryTable.at("DLH").at("A320")[0].title.data(), text);
}

// The airline list cuts a key to three characters, DLHX to DLH, and leaves a shorter one such as
// AB whole. gf_hasLivery goes by the full key instead, so DLH finds no livery here although DLHX
// does.
TEST_F(TablesBuildTest, AirlineCodesAreTheFirstThreeCharactersOfTheKeys) {
    writeCatalogue(R"(<liv airl="ZZZ" type="A320" title="a" /><liv airl="DLHX" type="A320" title="b" />
                      <liv airl="AB" type="A320" title="c" />)");
    gf_processScannedLiveries();
    EXPECT_EQ(gf_airlinesWithLiveries(), (Texts{"AB", "DLH", "ZZZ"}));
    EXPECT_TRUE(gf_hasLivery("DLHX", "A320"));
    EXPECT_FALSE(gf_hasLivery("DLH", "A320"));
}

// The category lines and options: catalogue rows x the option as stored before.
struct CategoryCase {
    const char* name;
    std::string rows;
    bool helicoptersBefore;
    Texts lines;               // from the first "Category" line on, up to HighPerf's last line excluded
    Texts rotorcraftLines;     // the Rotorcraft lines
    bool helicoptersAfter;
    std::string helicoptersStored;
    bool helicoptersBoxEnabled;
    Texts light, buzjets, rotorcraft;
};

// An option that is on while its category is empty is switched off, stored and logged with two
// more lines; one that is already off gets no such lines and nothing is stored for it. In the last
// case Large has two pax liveries, a B738 and an A320, and one cargo A320, yet names A320 once.
TEST_F(TablesBuildTest, CategorySummaries) {
    const std::string pax1 = R"(<liv airl="DLH" type="A320" title="a" />)";
    const CategoryCase cases[] = {
        {"no rotorcraft, HELICOPTERS on", pax1, true,
         {"Category Light: No livery found", "LIGHT_AIRCRAFT=false",
          "LIGHT_AIRCRAFT temporarily switched off because you do not have light aircraft installed",
          "Category Buzjets: No livery found", "Category Large: 1 pax liverie", "  A320",
          "Category Heavy: No livery found"},
         {"Category Rotorcraft: No livery found", "HELICOPTERS=false",
          "HELICOPTERS temporarily switched off because you do not have Helicopters installed"},
         false, "false", false, {}, {}, {}},
        {"no rotorcraft, HELICOPTERS already off", pax1, false,
         {"Category Light: No livery found", "LIGHT_AIRCRAFT=false",
          "LIGHT_AIRCRAFT temporarily switched off because you do not have light aircraft installed",
          "Category Buzjets: No livery found", "Category Large: 1 pax liverie", "  A320",
          "Category Heavy: No livery found"},
         {"Category Rotorcraft: No livery found"}, false, "<none>", false, {}, {}, {}},
        {"2 pax and 1 cargo, a rotorcraft, a buzjet and a type in no set",
         R"(<liv airl="DLH" type="B738" title="a" /><liv airl="DLH" type="A320" title="b" />
            <liv airl="DLH" type="A320" cargo="true" title="c" /><liv airl="PVT" type="R44" title="d" />
            <liv airl="PVT" type="C172" title="e" /><liv airl="PVT" type="GLF6" cargo="true" title="f" />)",
         true,
         {"Category Light: 1 pax liverie", "  C172", "Category Buzjets: 0 pax liveries and 1 cargo liverie", "  GLF6",
          "Category Large: 2 pax liveries and 1 cargo liverie", "  A320,B738", "Category Heavy: No livery found"},
         {"Category Rotorcraft: 1 pax liverie", "  R44"}, true, "<none>", true, {"C172"}, {"GLF6"}, {"R44"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetLiveryState();
        std::filesystem::remove(dataFolder() / "parameters.xml");
        controls.enabled.clear();
        gf_settings().HELICOPTERS.setValue(c.helicoptersBefore);
        writeCatalogue(c.rows);
        // The log keeps growing from case to case, so the lines of this build start at this count.
        const std::size_t before = logLines().size();
        gf_processScannedLiveries();
        const Texts all = logLines();
        Texts lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Category Light"); });
        const auto highPerf = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Category HighPerf"); });
        const auto rotor = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Category Rotorcraft"); });
        EXPECT_EQ(Texts(first, highPerf), c.lines);
        EXPECT_EQ(Texts(rotor, lines.end()), c.rotorcraftLines);
        auto& s = gf_settings();
        EXPECT_EQ(s.HELICOPTERS.value(), c.helicoptersAfter);
        EXPECT_EQ(stored("HELICOPTERS"), c.helicoptersStored);
        // Ends the test on failure, because at() in the next lines would throw for a missing key.
        ASSERT_TRUE(controls.enabled.contains(s.HELICOPTERS.controlId));
        EXPECT_EQ(controls.enabled.at(s.HELICOPTERS.controlId), c.helicoptersBoxEnabled);
        EXPECT_FALSE(controls.enabled.at(s.HIGH_PERF_AIRCRAFT.controlId));
        EXPECT_EQ(controls.enabled.at(s.LIGHT_AIRCRAFT.controlId), !c.light.empty());
        EXPECT_EQ(lightTypesWithLiveries, c.light);
        EXPECT_EQ(buzjetTypesWithLiveries, c.buzjets);
        EXPECT_EQ(rotorcraftTypesWithLiveries, c.rotorcraft);
    }
}

// Covers the edge of the line break: 20 types fill one line exactly with no empty line after it,
// and the 21st starts a second.
TEST_F(TablesBuildTest, TypesAreLoggedTwentyToALine) {
    struct Case {
        int types;
        Texts lines;
    };
    const Case cases[] = {
        {20, {"  T01,T02,T03,T04,T05,T06,T07,T08,T09,T10,T11,T12,T13,T14,T15,T16,T17,T18,T19,T20"}},
        {21, {"  T01,T02,T03,T04,T05,T06,T07,T08,T09,T10,T11,T12,T13,T14,T15,T16,T17,T18,T19,T20", "  T21"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.types);
        resetLiveryState();
        std::string rows;
        // Types in no set of the database: all Light.
        for (int i = c.types; i >= 1; --i) rows += fmt::format(R"(<liv airl="PVT" type="T{:02}" title="t{}" />)", i, i);
        writeCatalogue(rows);
        const std::size_t before = logLines().size();
        gf_processScannedLiveries();
        const Texts all = logLines();
        const auto light = std::find(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(),
                                     fmt::format("Category Light: {} pax liveries", c.types));
        ASSERT_NE(light, all.end());
        EXPECT_EQ(Texts(light + 1, light + 1 + static_cast<std::ptrdiff_t>(c.lines.size())), c.lines);
        // The next heading directly after the expected lines shows that no further line of types
        // was written.
        EXPECT_EQ(*(light + 1 + static_cast<std::ptrdiff_t>(c.lines.size())), "Category Buzjets: No livery found");
        EXPECT_EQ(lightTypesWithLiveries.size(), static_cast<std::size_t>(c.types));
        EXPECT_EQ(lightTypesWithLiveries.front(), "T01");
    }
}

class RandomTypeTest : public test::TablesTest {};

// A draw is detected by the state of the random engine, not by the result: with one type the
// answer is fixed, so the engine must be left untouched, and with none the answer is an empty
// text.
TEST_F(RandomTypeTest, ABuzjetTypeIsDrawnOnlyFromTwoOrMore) {
    struct Case {
        Texts types;
        bool draws;
    };
    const Case cases[] = {{{}, false}, {{"GLF6"}, false}, {{"GLF6", "LJ45"}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.types.size());
        buzjetTypesWithLiveries = c.types;
        // A copy, not a reference: mt19937 compares by state, so a difference later means that at
        // least one number was taken.
        const std::mt19937 before = gf_threadRandomEngine();
        const std::string type = lf_randomBuzjetType();
        EXPECT_EQ(gf_threadRandomEngine() != before, c.draws);
        if (c.types.empty()) {
            EXPECT_EQ(type, "");
        } else {
            EXPECT_NE(std::find(c.types.begin(), c.types.end(), type), c.types.end()) << type;
        }
    }
}

// reserve() may give more room than was asked for, so these are lower bounds.
TEST(ReserveLiveryContainers, RoomInTheGrowingLists) {
    gf_reserveLiveryContainers();
    EXPECT_GE(specialLiveries.capacity(), 4096u);
    EXPECT_GE(lightTypesWithLiveries.capacity(), 64u);
    EXPECT_GE(buzjetTypesWithLiveries.capacity(), 128u);
    EXPECT_GE(rotorcraftTypesWithLiveries.capacity(), 32u);
}

}  // namespace
}  // namespace qdx
