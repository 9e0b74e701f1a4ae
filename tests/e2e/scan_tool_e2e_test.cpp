// vlmr-scan liveries over a package tree made by the test: one JSON line per livery kept and
// per report line, exit code 1 only for a folder that cannot be read.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/test_support.h"

namespace qdx::test {
namespace {

namespace fs = std::filesystem;

std::vector<nlohmann::json> lf_jsonLines(const std::string& text) {
    std::vector<nlohmann::json> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find('\n', at);
        out.push_back(nlohmann::json::parse(text.substr(at, end - at)));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

TEST(ScanToolE2e, ListsTheLiveriesAndTheRejectionsOfAPackageTree) {
    TempDir dir;
    const fs::path pkg = dir / "SimObjects" / "Airplanes" / "A320";
    fs::create_directories(pkg / "model");
    fs::create_directories(pkg / "texture.DLH");
    writeFile(pkg / "Jet.air", "air");
    writeFile(pkg / "aircraft.cfg",
              "[General]\natc_model=A320\n"
              "[fltsim.0]\ntitle=Lufthansa A320\natc_parking_codes=DLH\natc_id=D-AIZZ\nmodel=\ntexture=DLH\nsim=Jet\n"
              "[fltsim.1]\ntitle=Nobody A320\natc_parking_codes=QQQQ\nmodel=\ntexture=DLH\nsim=Jet\n");
    struct Case {
        std::vector<std::string> folders;
        int exitCode;
        std::size_t liveries;
        std::size_t unreadable;
    };
    const std::vector<Case> cases = {
        {{(dir / "SimObjects").string()}, 0, 2, 0},
        {{(dir / "SimObjects").string(), (dir / "gone").string()}, 1, 2, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {VLMR_SCAN_EXE, "liveries", "--program-folder", VLMR_DIST_DIR};
        args.insert(args.end(), c.folders.begin(), c.folders.end());
        const fs::path out = dir / "out.jsonl";
        ChildProcess tool(dir.path(), args, {}, out);
        ASSERT_EQ(tool.exitCode(std::chrono::seconds(60)), std::optional<int>(c.exitCode));
        std::map<std::string, std::vector<nlohmann::json>> byKind;
        for (const auto& line : lf_jsonLines(readFile(out))) byKind[line.at("kind")].push_back(line);
        ASSERT_EQ(byKind["livery"].size(), c.liveries);
        // The airline code that is no airline is reported, and the livery kept as private.
        std::map<std::string, nlohmann::json> byTitle;
        for (const auto& l : byKind["livery"]) byTitle[l.at("title")] = l;
        EXPECT_EQ(byTitle["Nobody A320"].at("airline"), "PVT");
        const auto& l = byTitle["Lufthansa A320"];
        EXPECT_EQ(l.at("title"), "Lufthansa A320");
        EXPECT_EQ(l.at("airline"), "DLH");
        EXPECT_EQ(l.at("type"), "A320");
        EXPECT_EQ(l.at("registration"), "D-AIZZ");
        EXPECT_EQ(l.at("cargo"), false);
        EXPECT_EQ(l.at("priority"), 1);
        EXPECT_EQ(l.at("file"), (pkg / "aircraft.cfg").string());
        bool airlineRejected = false;
        for (const auto& r : byKind["rejected"]) {
            if (r.at("list") == "invalidAirlineCodes" &&
                r.at("line").get<std::string>().find("QQQQ") != std::string::npos)
                airlineRejected = true;
        }
        EXPECT_TRUE(airlineRejected);
        EXPECT_EQ(byKind["unreadable"].size(), c.unreadable);
    }
}

}  // namespace
}  // namespace qdx::test
