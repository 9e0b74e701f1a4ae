// The demo run's scenery, as the build made it from the demo airport's layout: the BGL file
// reads back as the layout's stands, the archived stand file holds the same stands, and with
// the default reference data the scan links the airport to that archive and collects nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "airports/bgl_fixture.h"
#include "airports/bgl_scan_file.h"
#include "airports/stand_file.h"
#include "airports/stand_location.h"
#include "core/throttle.h"
#include "demo/demo_layout.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;
constexpr double lf_pi = 3.14159265358979323846;

const fs::path lf_demoDir{VLMR_DEMO_DIR};
const fs::path lf_sourceDir{VLMR_SOURCE_DIR};

// The layout's stands, by id.
std::map<std::string, demo::DemoStand> lf_layoutById() {
    std::map<std::string, demo::DemoStand> out;
    for (const auto& s : demo::gf_demoAirport().stands) out[s.id] = s;
    return out;
}

void lf_expectLayoutStands(const std::vector<Stand>& stands) {
    const auto layout = lf_layoutById();
    ASSERT_EQ(stands.size(), layout.size());
    for (const Stand& s : stands) {
        const auto it = layout.find(s.id);
        ASSERT_NE(it, layout.end()) << s.id;
        const demo::DemoStand& d = it->second;
        // The packed positions are exact to a few centimetres; the file keeps 6 decimals.
        EXPECT_NEAR(s.position.lat, d.lat, 1e-6) << s.id;
        EXPECT_NEAR(s.position.lon, d.lon, 1e-6) << s.id;
        EXPECT_NEAR(s.heading, d.headingDeg * lf_pi / 180.0, 1e-4) << s.id;
        EXPECT_NEAR(s.radius * 1852.0, d.radiusMetres, 1e-3) << s.id;
        EXPECT_EQ(s.cargo, d.kind == demo::DemoStandKind::Cargo) << s.id;
        EXPECT_EQ(s.heli, d.kind == demo::DemoStandKind::Helipad) << s.id;
    }
}

class DemoScenery : public test::BglTest {};

TEST_F(DemoScenery, TheBglFileReadsBackAsTheLayout) {
    std::vector<ApfAirport> found;
    const BglAirportSink sink{{}, [&](ApfAirport& a, bool linked, std::int32_t) {
                                  EXPECT_FALSE(linked);
                                  found.push_back(a);
                              }};
    ASSERT_EQ(gf_readBglAirports(lf_demoDir / "EHAM_demo.bgl", sink), BglFileResult::read);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].icao, demo::gf_demoAirport().icao);
    EXPECT_EQ(found[0].airportName, demo::gf_demoAirport().name);
    EXPECT_EQ(found[0].altitude, static_cast<std::int32_t>(std::lround(demo::gf_demoAirport().elevationFt)));
    lf_expectLayoutStands(found[0].stands);
    // Nothing the scan would log about the file.
    EXPECT_TRUE(scanLog().empty());
}

TEST_F(DemoScenery, TheArchivedStandFileHoldsTheLayout) {
    pugi::xml_document doc;
    ASSERT_TRUE(gf_loadStandFile(doc, lf_demoDir / "EHAM.xml"));
    EXPECT_TRUE(gf_hasMetaRows(doc));
    std::vector<Stand> stands;
    lf_readParkpositions(doc, stands);
    lf_expectLayoutStands(stands);
    EXPECT_EQ(lf_readApfInt(doc, "num_parkpos"), std::optional<std::int32_t>(static_cast<std::int32_t>(stands.size())));
}

TEST_F(DemoScenery, WithTheDefaultDataTheScanLinksTheAirportAndGeneratesNothing) {
    writeEncrypted(dbaseEncFile, test::readFile(lf_sourceDir / "data" / "dbase.xml"));
    ASSERT_TRUE(gf_readDbase());
    // Laid out as scripts/run lays it out: the publisher is known by its folder's name.
    const fs::path bgl = dir.path() / "addon_scenery" / "DemoApronWorks" / "scenery" / "EHAM_demo.bgl";
    fs::create_directories(bgl.parent_path());
    fs::copy_file(lf_demoDir / "EHAM_demo.bgl", bgl);
    const std::int32_t savedLimit = taskLimit.load();
    taskLimit.store(2);
    activeTaskCount.store(0);
    lf_processBGLfile(bgl, TaskSlot::claim());
    taskLimit.store(savedLimit);
    EXPECT_EQ(activeTaskCount.load(), 0);

    const std::string archive = "archive/thirdparty/Demo%20Apron%20Works/EHAM.xml";
    ASSERT_TRUE(fs::exists(gf_myThirdpartyFolder() / "EHAM.txt"));
    EXPECT_EQ(test::readFile(gf_myThirdpartyFolder() / "EHAM.txt").substr(0, archive.size()), archive);
    // The archive holds every stand of the scenery: no generated file, nothing to collect.
    EXPECT_FALSE(fs::exists(gf_myThirdpartyFolder() / "EHAM.xml"));
    EXPECT_EQ(gf_locateApf("EHAM"), archive);
    const auto log = scanLog();
    EXPECT_TRUE(has(log, "thirdparty airport EHAM linked to " + archive)) << testing::PrintToString(log);
}

}  // namespace
}  // namespace qdx
