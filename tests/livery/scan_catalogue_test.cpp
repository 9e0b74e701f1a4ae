// The catalogue a scan of two livery folders writes, compared whole with the file kept beside
// the tests: the order of the liveries, their fields after the database's corrections, and the
// title found in both folders kept once, from the first.
#include <filesystem>
#include <regex>
#include <string>

#include "livery/livery_catalogue.h"
#include "scan_fixture.h"

namespace qdx::test {
namespace {

namespace fs = std::filesystem;

// The rows of the meta block that change with the day and the release.
std::string lf_normaliseMeta(const std::string& text) {
    static const std::regex row(R"re(<info name="(date|version)" value="[^"]*" />)re");
    return std::regex_replace(text, row, R"(<info name="$1" value="*" />)");
}

class ScanCatalogueTest : public ScanTest {
protected:
    fs::path lib = dir.path() / "liveries";
};

TEST_F(ScanCatalogueTest, TwoFoldersGiveTheExpectedCatalogue) {
    // Folder 1: a registration the database flies for another operator, a cargo type, a
    // section with an invalid airline code and the title that folder 2 has too.
    package(lib / "first" / "A320", "A320",
            {{"DLH A320 reg", "DLH", "D-AIPA"}, {"Shared title", "DLH", ""}, {"Bad code", "QQQQ", ""}});
    package(lib / "first" / "B744", "B744", {{"KLM 744 freighter", "KLM", ""}});
    // Folder 2: a type the database corrects, a registration with its own operator, and the
    // shared title again.
    package(lib / "second" / "B738", "B738W", {{"KLM 738", "KLM", "PH-BXA"}, {"Shared title", "KLM", ""}});
    package(lib / "second" / "C172", "C172", {{"Private C172", "", ""}});
    setFolder(0, lib / "first");
    setFolder(1, lib / "second");
    gf_scanLiveries();

    ASSERT_TRUE(exists(gf_liveriesScannedPath())) << logText();
    const std::string catalogue = lf_normaliseMeta(fileText(gf_liveriesScannedPath()));
    const fs::path goldenPath = fs::path(VLMR_LIVERY_GOLDEN) / "LiveriesScanned.xml";
    ASSERT_TRUE(exists(goldenPath)) << goldenPath;
    EXPECT_EQ(catalogue, fileText(goldenPath)) << "written catalogue, meta rows replaced:\n" << catalogue;
}

}  // namespace
}  // namespace qdx::test
