// Locating an airport's stand file over fixture trees, fetching archived files from the
// download stand-in, and the nearest stand of an airport.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "airports/apf_fixture.h"
#include "airports/stand_data.h"
#include "airports/stand_location.h"
#include "core/parameters.h"
#include "refdata/downloads.h"
#include "rtservice/rt_service.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;
using test::AirportsTest;
using namespace rtservice;

TEST(StandFileNames, Helpers) {
    EXPECT_EQ(gf_xmlFileName("EHAM"), "EHAM.xml");
    EXPECT_EQ(gf_xmlFilePath("EHAM"), fs::path("EHAM.xml"));
    EXPECT_EQ(gf_txtFilePath("EHAM"), fs::path("EHAM.txt"));
}

// The count is written only when digits follow the prefix, so it starts at -1 to show whether it
// was touched. EHAM007 gives 7, while EHAMx still matches but leaves -1.
TEST(ArchivedAirports, StartsWithPrefix) {
    const struct {
        const char* entry;
        bool result;
        std::int32_t count;  // -1: unchanged
    } cases[] = {{"EHAM123", true, 123}, {"EHAM", true, -1}, {"EHAMx", true, -1},
                 {"EHA", false, -1},     {"LOWI12", false, -1}, {"EHAM007", true, 7}};
    for (const auto& c : cases) {
        std::int32_t count = -1;
        EXPECT_EQ(lt_startsWithPrefix("Pub", "EHAM", c.entry, count), c.result) << c.entry;
        EXPECT_EQ(count, c.count) << c.entry;
    }
}

class LocateTest : public AirportsTest {
protected:
    static void put(const fs::path& p, const std::string& text = "x") { test::writeFile(p, text); }
    const fs::path third = fs::path("airports") / "my_thirdparty";
    const fs::path orbx = fs::path("airports") / "my_ORBX";
};

// A link file in my_thirdparty goes before the xml beside it, a link line without .xml is passed
// over, and the stock archive answers for EHAM, which has stands in the table, but not for EDDF,
// which has none. The link line is cut after .xml, so trailing blanks and remarks are lost, but
// %20 stays encoded.
TEST_F(LocateTest, SourcesInOrder) {
    const struct {
        const char* name;
        std::vector<std::pair<fs::path, std::string>> files;
        const char* icao;
        std::string expected;
    } cases[] = {
        {"link beats the xml beside it",
         {{"airports/my_thirdparty/EDDF.txt", "archive/thirdparty/Some%20Pub/EDDF.xml\n"},
          {"airports/my_thirdparty/EDDF.xml", "x"}},
         "EDDF",
         "archive/thirdparty/Some%20Pub/EDDF.xml"},
        {"trailing blanks", {{"airports/my_thirdparty/EDDF.txt", "archive/stock/EDDF.xml  \t\r\n"}}, "EDDF",
         "archive/stock/EDDF.xml"},
        {"text after .xml", {{"airports/my_thirdparty/EDDF.txt", "archive/simaddon/EDDF.xml # more\n"}}, "EDDF",
         "archive/simaddon/EDDF.xml"},
        {"a link without .xml goes on to the next source",
         {{"airports/my_thirdparty/EDDF.txt", "archive/stock/EDDF\n"}, {"airports/my_ORBX/EDDF.xml", "x"}},
         "EDDF",
         "airports/my_ORBX/EDDF.xml"},
        {"local xml", {{"airports/my_thirdparty/EDDF.xml", "x"}}, "EDDF", "airports/my_thirdparty/EDDF.xml"},
        {"ORBX link", {{"airports/my_ORBX/EDDF.txt", "archive/simaddon/EDDF.xml"}}, "EDDF", "archive/simaddon/EDDF.xml"},
        {"a local link line", {{"airports/my_ORBX/EDDF.txt", "airports/my_ORBX/other/EDDF.xml"}}, "EDDF",
         "airports/my_ORBX/other/EDDF.xml"},
        {"stock archive: stands 1", {}, "EHAM", "archive/stock/EHAM.xml"},
        {"stands 0 and no files", {}, "EDDF", ""},
        {"not in the table", {}, "KJFK", ""},
        {"an unsafe code", {}, "../EHAM", ""},
    };
    for (const auto& c : cases) {
        // Both folders are emptied for each case; a file left by the previous one could win the
        // search.
        fs::remove_all("airports/my_thirdparty");
        fs::remove_all("airports/my_ORBX");
        fs::create_directories(third);
        fs::create_directories(orbx);
        for (const auto& [p, text] : c.files) {
            fs::create_directories(p.parent_path());
            put(p, text);
        }
        EXPECT_EQ(gf_locateApf(c.icao), c.expected) << c.name;
    }
}

// A link line must be a relative path of a known shape below archive or airports. Absolute paths,
// URLs, parent steps, also in percent-encoded form, an extra folder level and odd characters are
// refused. The airportsX line shows that the first folder has to match as a whole. A refused line
// leaves the out parameter as it was.
TEST_F(LocateTest, RefusedLinkLines) {
    const char* lines[] = {
        "/etc/passwd.xml",
        "C:/Windows/EHAM.xml",
        "http://evil.example/EHAM.xml",
        "archive/../../EHAM.xml",
        "archive/thirdparty/../EHAM.xml",
        "archive/thirdparty/a/b/EHAM.xml",
        "archive/stock/EH-AM.xml",
        "archive/thirdparty/P%2e%2e/EHAM.xml",
        "airports/../EHAM.xml",
        "airportsX/EHAM.xml",
        "archive/stock/EH\x01M.xml",
    };
    for (const char* line : lines) {
        put(third / "EDDF.txt", std::string(line) + "\n");
        std::string out = "unchanged";
        EXPECT_FALSE(lf_readLinkFile(third / "EDDF.txt", out)) << line;
        EXPECT_EQ(out, "unchanged") << line;
        EXPECT_EQ(gf_locateApf("EDDF"), "") << line;
    }
    EXPECT_TRUE(logged("Link file airports/my_thirdparty/EDDF.txt refused: '/etc/passwd.xml'"));
}

// The steps build on each other, as each file put down stays for the checks after it. A true
// result says that a source exists, not that it can be read.
TEST_F(LocateTest, Available) {
    EXPECT_TRUE(gf_apfAvailable("EHAM"));   // stock archive
    EXPECT_FALSE(gf_apfAvailable("EDDF"));  // stands 0
    put(orbx / "EDDF.txt", "unusable");     // a link file counts anyway
    EXPECT_TRUE(gf_apfAvailable("EDDF"));
    EXPECT_FALSE(gf_apfAvailable("KJFK"));
    put(third / "KJFK.xml");
    EXPECT_TRUE(gf_apfAvailable("KJFK"));
}

// Serves files from a temporary folder through an RtService and points the download setting at it,
// so the fetch code runs with real requests and scripted failures.
class FetchTest : public LocateTest {
protected:
    test::TempDir served;
    // The folder has to be declared first: members are built in order of declaration, and this
    // initialiser reads its path. It also outlives the service, as destruction runs the other way
    // round.
    RtService service{[this] {
        ServiceConfig c;
        c.downloadFolder = served.path();
        return c;
    }()};

    // Server address and timeouts are global, so TearDown must put them back for later tests. The
    // address is read only after start().
    void SetUp() override {
        service.start();
        gf_settings().DOWNLOAD_SERVER_URL.setValue(service.baseUrl());
        gf_setDownloadTimeouts(std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::seconds(5));
        serve("archive/stock/EHAM.xml",
              test::standFile(test::parameter("altitude", "-11"),
                              test::parkpos("B1", 52.31, 4.76) + test::parkpos("B2", 52.30, 4.75)));
    }
    void TearDown() override {
        service.stop();
        gf_settings().DOWNLOAD_SERVER_URL.setValue("");
        gf_setDownloadTimeouts(downloadConnectTimeout, downloadTotalTimeout);
    }
    // Files sit below a P3D folder, matching the request path: archive/stock/EHAM.xml is asked for
    // as /downloads/P3D/archive/stock/EHAM.xml.
    void serve(const std::string& archivePath, const std::string& text) {
        const auto p = served.path() / "P3D" / archivePath;
        fs::create_directories(p.parent_path());
        test::writeFile(p, text);
    }
};

TEST_F(FetchTest, DownloadsGoodAndBad) {
    const struct {
        const char* name;
        std::optional<ScriptedReply> fault;
        bool ok;
    } cases[] = {
        {"good", std::nullopt, true},
        {"404", ScriptedReply::notFound(), false},
        {"html page", ScriptedReply::htmlPage("<html><body>Not here</body></html>"), false},
        {"cut body", ScriptedReply::cut(), false},
        {"redirect", ScriptedReply::redirect("http://127.0.0.1:1/x"), false},
    };
    const std::string path = "/downloads/P3D/archive/stock/EHAM.xml";
    for (const auto& c : cases) {
        // A queued reply takes the place of the file for this path; the good case queues nothing
        // and gets what SetUp served.
        if (c.fault) service.queue(path, *c.fault);
        const auto local = fs::path("airports") / "park_airport.xml";
        const std::string error = lf_downloadApf("archive/stock/EHAM.xml", local);
        if (c.ok) {
            EXPECT_EQ(error, "") << c.name;
            EXPECT_NE(test::readFile(local).find(R"(id="B2")"), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(error, "failed to download: '" + service.baseUrl() + path + "'") << c.name;
            // The good case ran first and left a file at this same path, so this also shows that a
            // failed download does not leave an older copy to be taken for the new one.
            EXPECT_FALSE(fs::exists(local)) << c.name;
        }
    }
    // A file the server does not have, and an archive path that is none.
    EXPECT_NE(lf_downloadApf("archive/stock/LOWI.xml", "x.xml"), "");
    EXPECT_FALSE(fs::exists("x.xml"));
    EXPECT_NE(lf_downloadApf("../../etc/passwd", "x.xml"), "");
    EXPECT_EQ(service.requestCount("/downloads/P3D/../../etc/passwd"), 0u);
}

// The distance is 0 because the point is B2's own position. The second call fails although the
// first one got the file, so nothing is reused between calls. Either way no airport.xml may be
// left in the current directory.
TEST_F(FetchTest, NearestStandOfAnArchivedFile) {
    std::string id = "before";
    EXPECT_NEAR(gf_readDestApfForClosestStand("EHAM", {52.30, 4.75}, id), 0.0, 1e-9);
    EXPECT_EQ(id, "B2");
    EXPECT_FALSE(fs::exists("airport.xml"));

    service.queue("/downloads/P3D/archive/stock/EHAM.xml", ScriptedReply::notFound());
    id = "unchanged";
    EXPECT_EQ(gf_readDestApfForClosestStand("EHAM", {52.30, 4.75}, id), 100.0);
    EXPECT_EQ(id, "unchanged");
    EXPECT_FALSE(fs::exists("airport.xml"));
}

// At 60 nm to a degree, latitudes 60 and 40 lie about 600 nm from 50.03 and are out of reach,
// while 50.04 is 0.01 degree or 0.6 nm away. Xml that does not parse gives the same 100 as no
// stand, without an exception.
TEST_F(FetchTest, NearestStandOfALocalFile) {
    put(third / "EDDF.xml", test::standFile("", test::parkpos("far1", 60.0, 8.56) + test::parkpos("far2", 40.0, 8.56)));
    std::string id = "unchanged";
    EXPECT_EQ(gf_readDestApfForClosestStand("EDDF", {50.03, 8.56}, id), 100.0);  // all 100 nm or more away
    EXPECT_EQ(id, "unchanged");
    put(third / "EDDF.xml", "<not xml");
    EXPECT_EQ(gf_readDestApfForClosestStand("EDDF", {50.03, 8.56}, id), 100.0);
    put(third / "EDDF.xml", test::standFile("", test::parkpos("near", 50.04, 8.56)));
    EXPECT_NEAR(gf_readDestApfForClosestStand("EDDF", {50.03, 8.56}, id), 0.6, 1e-3);
    EXPECT_EQ(id, "near");
    EXPECT_TRUE(fs::exists(third / "EDDF.xml"));  // a local file stays
}

// The port gives the same answer as a direct call, here with a file to find. It is global, so it
// is cleared at the end for later tests.
TEST_F(FetchTest, TheAirportTableAsksThroughItsPort) {
    gf_connectStandDataToAirportTable();
    std::string id;
    ASSERT_NE(gf_standDataPort(), nullptr);
    EXPECT_NEAR(gf_standDataPort()->closestStandDistanceNm(Airport{"EHAM"}, {52.31, 4.76}, id), 0.0, 1e-9);
    EXPECT_EQ(id, "B1");
    gf_setStandDataPort(nullptr);
}

}  // namespace
}  // namespace qdx
