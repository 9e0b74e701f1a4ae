// The scan driver over writer-made add-on folders: errors 49 and 42, links and generated
// files, the scan log, and tblo.zip.
#include <gtest/gtest.h>

#include <filesystem>

#include "airports/airport_scan.h"
#include "airports/bgl_fixture.h"
#include "airports/bgl_scan_file.h"
#include "airports/bgl_writer.h"
#include "airports/tblo.h"
#include "core/errors.h"
#include "core/parameters.h"
#include "core/stop.h"
#include "core/throttle.h"
#include "core/text_file.h"
#include "core/zip.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;
using test::BglAirport;
using test::BglFile;
using test::BglParking;

BglAirport lf_airport(const std::string& icao, int stands) {
    BglAirport a;
    a.icao = icao;
    a.name = icao + " field";
    for (int i = 0; i < stands; ++i) {
        BglParking p;
        p.number = static_cast<std::uint32_t>(i + 1);
        p.lat = 50.0 + i * 0.001;
        a.parkings.push_back(p);
    }
    return a;
}

class AirportScan : public test::BglTest {
protected:
    std::int32_t savedLimit = taskLimit.load();
    int manual = 0;
    int parameters = 0;

    AirportScan() {
        gf_resetStopState();
        gf_resetAirportScanFoundForTests();
        taskLimit.store(2);
        activeTaskCount.store(0);
        auto& s = gf_settings();
        for (auto& f : s.afolder) f.setValue({});
        s.SIM_INSTALL_PATH.setValue((dir.path() / "p3d").string());
        gf_setStockAirportsPath(dir.path() / "p3d" / "Scenery");
        s.SCAN_AIRPORTS.setValue(true);
        gf_setAirportScanHooks({[this] { return ++manual > 0; }, [this] { return ++parameters > 0; }, {}, "maker@example"});
    }
    ~AirportScan() override {
        auto& s = gf_settings();
        for (auto& f : s.afolder) f.setValue({});
        s.SIM_INSTALL_PATH.setValue({});
        gf_setStockAirportsPath({});
        gf_setAirportScanHooks({});
        taskLimit.store(savedLimit);
        gf_resetStopState();
    }
    test::Texts scanLogFile() {
        test::Texts lines;
        gf_splitLines(test::readFile(gf_airportsScanLogPath()), lines);
        return lines;
    }
};

TEST_F(AirportScan, NoFolderOpensTheManualAndRaises49) {
    try {
        gf_scanAirports();
        FAIL() << "no error";
    } catch (const UserErrorException& e) {
        EXPECT_EQ(e.code(), 49);
    }
    EXPECT_EQ(manual, 1);
    EXPECT_EQ(parameters, 1);
}

TEST_F(AirportScan, StockFolderRaises42AndANeighbourIsScanned) {
    struct Case {
        std::string value;
        bool refused;
    };
    const std::string stock = (dir.path() / "p3d" / "Scenery").string();
    const Case cases[] = {{stock, true}, {stock + "/World", true}, {(dir.path() / "P3D" / "SCENERY").string(), true},
                          {stock + "2", false}};
    for (const auto& c : cases) {
        gf_settings().afolder[3].setValue(c.value);
        bool refused = false;
        try {
            (void)lf_collectAfolders();
        } catch (const UserErrorException& e) {
            refused = e.code() == 42;
            EXPECT_NE(std::string(e.what()).find("parameter afolder3 points"), std::string::npos);
        }
        EXPECT_EQ(refused, c.refused) << c.value;
    }
    gf_settings().SIM_INSTALL_PATH.setValue({});
    gf_settings().afolder[3].setValue(stock);
    EXPECT_EQ(lf_collectAfolders().size(), 1u);
}

TEST_F(AirportScan, LinksGeneratesAndCollects) {
    const fs::path addon = dir.path() / "addon";
    // Zeta's archive has EHAM with 40 stands and EDDF without a number; Alpha Works has KJFK 12.
    BglFile zeta;
    zeta.airports = {lf_airport("EHAM", 52), lf_airport("EDDF", 3)};
    test::gf_writeBgl(addon / "zt" / "scenery" / "zt_airports.bgl", zeta);
    BglFile alpha;
    alpha.airports = {lf_airport("KJFK", 5)};
    test::gf_writeBgl(addon / "Alpha Works" / "kjfk.bgl", alpha);
    BglFile unknown;
    unknown.airports = {lf_airport("EGLL", 2)};
    test::gf_writeBgl(addon / "other" / "egll.bgl", unknown);
    test::gf_writeBgl(addon / "other" / "statics" / "egll.bgl", unknown);
    test::gf_writeBgl(addon / "other" / "x_heliports.bgl", unknown);
    test::gf_writeBgl(addon / "other" / "mixed.Bgl", unknown);
    gf_settings().afolder[0].setValue(addon.string());

    gf_scanAirports();

    const auto lines = scanLogFile();
    EXPECT_TRUE(has(lines, "Scanning for addon  airports in " + addon.string()));
    EXPECT_TRUE(has(lines, "thirdparty airport EHAM linked to archive/thirdparty/Zeta/EHAM.xml"));
    EXPECT_TRUE(has(lines, "===> EHAM has 52 parkpos while archived one has 40"));
    EXPECT_TRUE(has(lines, "thirdparty airport KJFK linked to archive/thirdparty/Alpha%20Works/KJFK.xml"));
    EXPECT_FALSE(has(lines, "===> KJFK has 5 parkpos while archived one has 12"));
    EXPECT_TRUE(has(lines, "===> EGLL has 2 parkpos while archived one has 0"));
    EXPECT_TRUE(has(lines, "Generated EGLL.xml: 2 positions"));
    EXPECT_EQ(test::readFile("airports/my_thirdparty/EHAM.txt"), "archive/thirdparty/Zeta/EHAM.xml\n");
    EXPECT_FALSE(fs::exists("airports/my_thirdparty/KJFK.xml"));
    EXPECT_TRUE(fs::exists("airports/my_thirdparty/EGLL.xml"));
    EXPECT_TRUE(fs::exists("airports/my_thirdparty/EDDF.txt"));
    // The statics, heliports and mixed-case files were never opened: EGLL once only.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "===> EGLL has 2 parkpos while archived one has 0"), 1);

    // tblo.zip holds the generated files by name; the copies and linked originals are gone.
    EXPECT_EQ(collectedAirportCount.load(), 3);  // EHAM, EDDF (3 > 0 archived) and EGLL
    ZipArchive zip(gf_tbloZipPath().string());
    ASSERT_TRUE(zip.open());
    std::vector<std::string> names;
    for (const auto& e : zip.getEntries()) names.push_back(e.getName());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"EDDF.xml", "EGLL.xml", "EHAM.xml"}));
    EXPECT_FALSE(fs::exists("tblo/EHAM.xml"));
    EXPECT_FALSE(fs::exists("airports/my_thirdparty/EHAM.xml"));
    EXPECT_TRUE(fs::exists("airports/my_thirdparty/EGLL.xml"));
    EXPECT_TRUE(has(logLines(), "! Mail " + gf_tbloZipPath().string() + " to maker@example"));
    EXPECT_FALSE(gf_settings().SCAN_AIRPORTS.value());
}

TEST_F(AirportScan, BrokenFilesDoNotStall) {
    const fs::path addon = dir.path() / "broken";
    for (int i = 0; i < 50; ++i) {
        BglFile f;
        BglAirport a = lf_airport("EHAM", 3);
        a.recordSize = 0x7FFFFFF0u;
        f.airports = {a};
        f.truncateTo = 120 + i;
        test::gf_writeBgl(addon / fmt::format("b{}.bgl", i), f);
    }
    gf_settings().afolder[0].setValue(addon.string());
    gf_scanAirports();
    EXPECT_EQ(activeTaskCount.load(), 0);
    EXPECT_TRUE(has(logLines(), "Warning: Scan has not found any add-on airports"));
    EXPECT_FALSE(fs::exists("tblo"));
}

}  // namespace
}  // namespace qdx
