// vlmr-scan over trees made by the test: liveries (one JSON line per livery kept and per report
// line) and airports (one per airport, stand, rejected file and scan-log line, writer-made BGL
// files); exit code 1 only for a folder that cannot be read.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bglwriter/bgl_writer.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace qdx::test {
namespace {

namespace fs = std::filesystem;

// Each line is parsed by itself, and a line that is not JSON throws and so fails the test. A last
// line without a newline counts too: end is then npos, and substr stops at the end of the text.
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

// The same tree is scanned twice, the second time with a missing folder beside it: that changes
// the exit code and adds a report, but must not cost a livery.
TEST(ScanToolE2e, ListsTheLiveriesAndTheRejectionsOfAPackageTree) {
    TempDir dir;
    const fs::path pkg = dir / "SimObjects" / "Airplanes" / "A320";
    // The folders answer the cfg entries: an empty model= stands for model, texture=DLH for
    // texture.DLH, and sim=Jet for Jet.air.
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
        // Both cases use this file, and the exact counts below hold only if a run replaces what
        // the earlier one wrote.
        const fs::path out = dir / "out.jsonl";
        ChildProcess tool(dir.path(), args, {}, out);
        ASSERT_EQ(tool.exitCode(std::chrono::seconds(60)), std::optional<int>(c.exitCode));
        // A kind that does not occur gives an empty list through operator[], so a count of 0 can
        // be checked like any other.
        std::map<std::string, std::vector<nlohmann::json>> byKind;
        for (const auto& line : lf_jsonLines(readFile(out))) byKind[line.at("kind")].push_back(line);
        // An ASSERT, since a missing livery would leave a null value in byTitle below, and at() on
        // that throws.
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
            // Only the list and the code are looked for, which leaves the wording of the report
            // line free.
            if (r.at("list") == "invalidAirlineCodes" &&
                r.at("line").get<std::string>().find("QQQQ") != std::string::npos)
                airlineRejected = true;
        }
        EXPECT_TRUE(airlineRejected);
        EXPECT_EQ(byKind["unreadable"].size(), c.unreadable);
    }
}


// The airports of a BGL file made by the writer: its stands as the scan keeps them.
TEST(ScanToolE2e, ListsTheAirportsStandsAndRejectionsOfASceneryTree) {
    TempDir dir;
    // A program folder of its own with the build's reference data: nothing may be written there.
    const fs::path program = dir / "program";
    fs::create_directories(program / "input");
    for (const char* name : {"dbase.enc", "airports.enc", "AIG-regcodes.enc"}) {
        fs::copy_file(fs::path(VLMR_DIST_DIR) / "input" / name, program / "input" / name);
    }
    BglAirport eham;
    eham.icao = "EHAM";
    eham.name = "Test Field";
    // In millimetres: -3352 / 304.8 is -10.997 ft, which the scan has to report as -11.
    eham.elevationMm = -3352;
    BglParking gate;
    // Name code and number make up the id by which the stand is looked up later: 15 and 2 give D2.
    gate.nameCode = 15;  // "D"
    gate.number = 2;
    gate.type = 9;
    gate.lat = 52.3232;
    gate.lon = 4.7753;
    gate.radius = 24.0f;
    gate.heading = 330.0f;
    // The copy keeps the longitude and heading of the gate. With type 5 the scan has to report the
    // stand as cargo and ramp, with type 9 as neither.
    BglParking cargo = gate;
    cargo.nameCode = 22;  // "K"
    cargo.number = 1;
    cargo.type = 5;
    cargo.lat = 52.3250;
    cargo.radius = 38.0f;
    eham.parkings = {gate, cargo};
    // The scan is expected to report a radius of 12, half of the 24 given here.
    eham.helipads = {BglHelipad{52.3260, 4.7671, 24.0f, 90.0f}};
    BglAirport unknown;
    // An ident the scan does not support: its stand must not appear, and the scan log has to name
    // the airport.
    unknown.icao = "ZZZQ";
    unknown.parkings = {gate};
    BglFile file;
    file.airports = {eham, unknown};
    const fs::path scenery = dir / "addon" / "scenery";
    // The test creates neither scenery nor statics itself, so it relies on the writer to make
    // them.
    gf_writeBgl(scenery / "fields.bgl", file);
    // The scan's rules: no "statics" path, no ".Bgl" extension; a file without an airport section.
    gf_writeBgl(dir / "addon" / "statics" / "parked.bgl", file);
    gf_writeBgl(scenery / "other.Bgl", file);
    writeFile(scenery / "broken.bgl", "not a scenery file at all");

    struct Case {
        std::vector<std::string> folders;
        int exitCode;
        std::size_t unreadable;
    };
    const std::vector<Case> cases = {
        {{(dir / "addon").string()}, 0, 0},
        {{(dir / "addon").string(), (dir / "gone").string()}, 1, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {VLMR_SCAN_EXE, "airports", "--program-folder", program.string()};
        args.insert(args.end(), c.folders.begin(), c.folders.end());
        const fs::path out = dir / "out.jsonl";
        ChildProcess tool(dir.path(), args, {}, out);
        ASSERT_EQ(tool.exitCode(std::chrono::seconds(60)), std::optional<int>(c.exitCode));
        std::map<std::string, std::vector<nlohmann::json>> byKind;
        for (const auto& line : lf_jsonLines(readFile(out))) byKind[line.at("kind")].push_back(line);

        // The unsupported airport gives no line, and the copies under statics and in other.Bgl add
        // none.
        ASSERT_EQ(byKind["airport"].size(), 1U);
        const auto& a = byKind["airport"][0];
        EXPECT_EQ(a.at("ident"), "EHAM");
        EXPECT_EQ(a.at("name"), "Test Field");
        EXPECT_EQ(a.at("altitudeFt"), -11);
        // Two parkings and one helipad.
        EXPECT_EQ(a.at("stands"), 3);
        EXPECT_EQ(a.at("file"), (scenery / "fields.bgl").string());
        // The position is the airport table's.
        EXPECT_NEAR(a.at("lat").get<double>(), 52.31, 0.02);
        EXPECT_NEAR(a.at("lon").get<double>(), 4.76, 0.02);

        std::map<std::string, nlohmann::json> stands;
        for (const auto& st : byKind["stand"]) {
            EXPECT_EQ(st.at("airport"), "EHAM");
            stands[st.at("id")] = st;
        }
        ASSERT_EQ(stands.size(), 3U);
        const auto& d2 = stands["D2"];
        // A difference of 1e-6 degrees of latitude is about 0.1 m on the ground.
        EXPECT_NEAR(d2.at("lat").get<double>(), 52.3232, 1e-6);
        EXPECT_NEAR(d2.at("lon").get<double>(), 4.7753, 1e-6);
        EXPECT_NEAR(d2.at("headingDeg").get<double>(), 330.0, 1e-3);
        EXPECT_NEAR(d2.at("radiusM").get<double>(), 24.0, 1e-3);
        EXPECT_EQ(d2.at("cargo"), false);
        EXPECT_EQ(d2.at("ramp"), false);
        EXPECT_EQ(d2.at("heli"), false);
        const auto& k1 = stands["K1"];
        EXPECT_NEAR(k1.at("lat").get<double>(), 52.3250, 1e-6);
        EXPECT_NEAR(k1.at("radiusM").get<double>(), 38.0, 1e-3);
        EXPECT_EQ(k1.at("cargo"), true);
        EXPECT_EQ(k1.at("ramp"), true);
        const auto& pad = stands["helipad1"];
        EXPECT_EQ(pad.at("heli"), true);
        EXPECT_NEAR(pad.at("radiusM").get<double>(), 12.0, 1e-3);
        EXPECT_NEAR(pad.at("lon").get<double>(), 4.7671, 1e-6);
        // The numbers must be 1 to 3 without a gap or a repeat, whichever stand gets which.
        std::set<std::uint64_t> numbers;
        for (const auto& [id, st] : stands) numbers.insert(st.at("number").get<std::uint64_t>());
        EXPECT_EQ(numbers, (std::set<std::uint64_t>{1, 2, 3}));

        // The files skipped by path or extension leave no rejection; broken.bgl is the one
        // reported.
        ASSERT_EQ(byKind["rejected"].size(), 1U);
        EXPECT_EQ(byKind["rejected"][0].at("file"), (scenery / "broken.bgl").string());
        EXPECT_EQ(byKind["rejected"][0].at("reason"), "no airport section");
        bool unknownLogged = false;
        for (const auto& l : byKind["scanlog"]) {
            // The space at the end belongs to the text; the comparison is exact.
            unknownLogged = unknownLogged || l.at("line") == "ZZZQ is not an airport supported by RealTraffic ";
        }
        EXPECT_TRUE(unknownLogged);
        EXPECT_EQ(byKind["unreadable"].size(), c.unreadable);
        // No link, stand file or scan log written: the program folder holds its input only.
        std::vector<fs::path> written;
        for (const auto& e : fs::recursive_directory_iterator(program)) {
            // The input folder and what lies directly in it were put there by the test; anything
            // else counts as written, even a file in a folder further down in input.
            if (e.path().parent_path() != program / "input" && e.path() != program / "input") written.push_back(e.path());
        }
        EXPECT_TRUE(written.empty()) << testing::PrintToString(written);
    }
}

}  // namespace
}  // namespace qdx::test
