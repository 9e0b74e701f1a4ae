// bench-libs: airports refdata platform core datafile
//
// Figures of the stand files on the session worker: gf_readApf of a generated base file with
// 20 options per stand plus a learned file of the same size, and gf_writeApf in the learned
// mode of the list read; for 500 stands (the target is under 50 ms each) and for 2,000.
// The scan group: the airports scan over trees of writer-made BGL files against a plain read
// of the same files, for add-on folders of mostly known publishers and for unknown ones only.
//
//   airports_bench [rounds]   (default 10; the median is printed)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "airports/stand_file.h"
#include "airports/stand_reader.h"
#include "core/clock.h"
#include "core/text_file.h"

// ---- scan group ----
#include <fstream>
#include <thread>

#include "airports/airport_scan.h"
#include "bglwriter/bgl_writer.h"
#include "core/parameters.h"
#include "core/throttle.h"
#include "datafile/datafile.h"
#include "platform/shell.h"
#include "refdata/airport_table.h"
#include "refdata/data_files.h"
#include "refdata/dbase.h"
#include "refdata/dbase_xml.h"
// ---- scan group end ----

namespace fs = std::filesystem;
using namespace qdx;

namespace {

double lf_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(gf_clock().steadyNow() - since).count();
}

// A stand file of `count` stands on a grid 60 m apart, each with 20 options; `hourShift`
// moves the options' half-hours so that a learned file adds its own options to the base.
std::string lf_standFile(int count, bool learned, int hourShift) {
    std::string text = R"(<meta><info name="author" value="bench"/><info name="version" value="1"/>)"
                       R"(<info name="date" value="d"/></meta><parameters>)";
    text += R"(<parameter name="airport_name" value="Bench"/><parameter name="publisher" value="Pub"/>)";
    if (!learned) text += R"(<parameter name="altitude" value="-11"/>)";
    text += "</parameters><parkpositions>";
    for (int i = 0; i < count; ++i) {
        const double lat = 52.3 + (i / 50) * 60.0 / 1852.0 / 60.0;
        const double lon = 4.7 + (i % 50) * 0.0009;
        if (learned) {
            text += fmt::format(R"(<parkpos id="S{}">)", i);
        } else {
            text += fmt::format(R"(<parkpos id="S{}" latitude="{:.6f}" longitude="{:.6f}" heading="90.0" radius="25.0" cargo="false" ramp="true">)",
                                i, lat, lon);
        }
        for (int k = 0; k < 20; ++k) {
            const int h = (k * 2 + hourShift) % 48;
            text += fmt::format(R"(<opt reg="X-{:04}{:02}" airl="ZZZ" type="A320" day="{}" hh="{},{}" cs="ZZZ{}"/>)", i, k,
                                k % 7 + 1, h, h + 1 < 48 ? h + 1 : 0, k);
        }
        text += "</parkpos>";
    }
    return text + "</parkpositions>\n";
}

double lf_median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void lf_run(int count, int rounds) {
    fs::create_directories("airports/my_thirdparty");
    fs::create_directories("airports/learned/thirdparty/Pub");
    gf_writeStringToFile(lf_standFile(count, false, 0), "airports/my_thirdparty/BNCH.xml", false);
    gf_writeStringToFile(lf_standFile(count, true, 24), "airports/learned/thirdparty/Pub/BNCH.xml", false);
    std::vector<double> reads;
    std::vector<double> writes;
    std::size_t options = 0;
    for (int r = 0; r < rounds; ++r) {
        Airport park{"BNCH", "", 52.3, 4.7, 0, 0};
        ApfHeader header;
        QualityFactors quality;
        std::vector<Stand> stands;
        stands.reserve(512);
        auto start = gf_clock().steadyNow();
        const std::string result = gf_readApf("airports/my_thirdparty/BNCH.xml", park, header, quality, stands);
        reads.push_back(lf_ms(start));
        if (!result.empty()) {
            std::fprintf(stderr, "gf_readApf: %s\n", result.c_str());
            std::exit(1);
        }
        options = 0;
        for (const auto& s : stands) options += s.options.size();
        const ApfAirport airport{"BNCH", header.airportName, "", header.publisher, 0, 0, header.altitude, std::move(stands)};
        start = gf_clock().steadyNow();
        if (!gf_writeApf(airport, "written.xml", ApfWriteMode::Learned, "P3D", false)) {
            std::fprintf(stderr, "gf_writeApf failed\n");
            std::exit(1);
        }
        writes.push_back(lf_ms(start));
    }
    fmt::print("{:5} stands, {:6} options after the merge\n", count, options);
    fmt::print("  gf_readApf (base + learned):  {:8.2f} ms (median of {})\n", lf_median(reads), rounds);
    fmt::print("  gf_writeApf, learned mode:    {:8.2f} ms (median of {})\n", lf_median(writes), rounds);
}

}  // namespace

// ---- scan group ----
//
// gf_scanAirports at the machine's thread count over 1,000 BGL files in a temporary tree
// (one to three airports of 200 to 600 parkings each, up to a few hundred kB a file), against
// one plain read of the same files; both after a first read that puts the files in the page
// cache. Two trees: one like a user's add-on folders, where nine files in ten lie in the
// folders of publishers whose archives hold their airports (linked only) and the tenth in an
// unknown publisher's (generated and collected into tblo.zip); and one where every airport is
// unknown. Target on an 8-core machine: at least 50 % of the plain read's throughput.
namespace {

constexpr int scanFiles = 1000;
constexpr int scanPublishers = 9;

std::string lf_scanIcao(int n) {
    std::string code = "Q";
    for (int k = 0; k < 3; ++k) {
        code.insert(code.begin() + 1, static_cast<char>('A' + n % 26));
        n /= 26;
    }
    return code;
}

std::string lf_publisherName(int p) { return fmt::format("Bench Works {}", p); }
std::string lf_publisherFolder(int p) { return fmt::format("BenchWorks{}", p); }

std::uintmax_t lf_readAll(const std::vector<fs::path>& files) {
    std::uintmax_t bytes = 0;
    std::vector<char> buffer;
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        buffer.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        bytes += buffer.size();
    }
    return bytes;
}

// The files of one tree, each file's airports numbered as in every other tree. With
// `publishers`, file i lies in the folder of publisher i % 10 (the tenth is unknown).
std::vector<fs::path> lf_writeScanTree(const fs::path& root, bool publishers) {
    std::vector<fs::path> files;
    int airportNo = 0;
    for (int i = 0; i < scanFiles; ++i) {
        test::BglFile f;
        const int airports = 1 + i % 3;
        for (int a = 0; a < airports; ++a, ++airportNo) {
            test::BglAirport ap;
            ap.icao = lf_scanIcao(airportNo);
            ap.name = "Bench " + ap.icao;
            const int parkings = 200 + (i * 37 + a * 101) % 401;
            for (int k = 0; k < parkings; ++k) {
                test::BglParking p;
                p.nameCode = 10 + k % 3;
                p.number = static_cast<std::uint32_t>(k);
                p.type = 1 + k % 11;
                p.lat = 50.0 + (k / 40) * 0.0006;
                p.lon = 8.0 + (k % 40) * 0.0009;
                p.airlineCodes.assign(k % 4, 0x4D4C4Bu);
                ap.parkings.push_back(p);
            }
            f.airports.push_back(std::move(ap));
        }
        const int p = i % (scanPublishers + 1);
        const fs::path folder = !publishers ? root : p < scanPublishers ? root / lf_publisherFolder(p) : root / "Unnamed Scenery";
        files.push_back(folder / fmt::format("f{:03}", i / 100) / fmt::format("b{:04}.bgl", i));
        test::gf_writeBgl(files.back(), f);
    }
    return files;
}

// The airport table of every tree, and a database whose publishers archive the airports of
// their files with 600 stands (more than any file has).
void lf_writeScanReferenceData() {
    std::string table = "<?xml version=\"1.0\"?>\n<airports>\n";
    std::vector<std::string> archived(scanPublishers);
    int airportNo = 0;
    for (int i = 0; i < scanFiles; ++i) {
        const int p = i % (scanPublishers + 1);
        for (int a = 0; a < 1 + i % 3; ++a, ++airportNo) {
            const std::string icao = lf_scanIcao(airportNo);
            table += fmt::format("<airport code=\"{}\" iata=\"\" lat=\"50\" lon=\"8\" alt=\"0\" stands=\"0\"/>\n", icao);
            if (p < scanPublishers) archived[static_cast<std::size_t>(p)] += (archived[static_cast<std::size_t>(p)].empty() ? "" : ",") + icao + "600";
        }
    }
    gf_encryptDataBytes(DataKey{}, table + "</airports>\n", airportsEncFile);
    std::string pubs;
    std::string parties;
    for (int p = 0; p < scanPublishers; ++p) {
        pubs += fmt::format(R"(<pub names="{},{}"/>)", lf_publisherName(p), lf_publisherFolder(p));
        parties += fmt::format(R"(<thirdpartieP3D pub="{}" arpts="{}"/>)", lf_publisherName(p), archived[static_cast<std::size_t>(p)]);
    }
    gf_encryptDataBytes(DataKey{}, test::dbaseXml({{"publishers", pubs}, {"thirdpartiesP3D", parties}}), dbaseEncFile);
    if (!gf_readAirports() || !gf_readDbase()) {
        std::fprintf(stderr, "the bench's reference data could not be read\n");
        std::exit(1);
    }
}

void lf_scanCase(const char* title, const fs::path& root, bool publishers) {
    const std::vector<fs::path> files = lf_writeScanTree(root, publishers);
    auto& s = gf_settings();
    s.afolder[0].setValue(root.string());
    const std::uintmax_t bytes = lf_readAll(files);  // into the page cache
    auto start = gf_clock().steadyNow();
    (void)lf_readAll(files);
    const double readMs = lf_ms(start);
    s.SCAN_AIRPORTS.setValue(true);
    start = gf_clock().steadyNow();
    gf_scanAirports();
    const double scanMs = lf_ms(start);
    const double mb = static_cast<double>(bytes) / 1e6;
    fmt::print("scan of {} BGL files, {}, {:.1f} MB, {} threads\n", scanFiles, title, mb, taskLimit.load());
    fmt::print("  plain read:        {:8.1f} ms  {:8.1f} MB/s\n", readMs, mb / (readMs / 1000.0));
    fmt::print("  gf_scanAirports:   {:8.1f} ms  {:8.1f} MB/s  ({:.0f} % of the plain read)\n", scanMs,
               mb / (scanMs / 1000.0), 100.0 * readMs / scanMs);
}

void lf_scanGroup() {
    gf_setRoamingAppDataOverride(fs::current_path() / "appdata");
    fs::create_directories("input");
    lf_writeScanReferenceData();
    taskLimit.store(gf_hardwareThreadCount());
    lf_scanCase("add-on folders: 9 in 10 of archived publishers (linked), 1 in 10 unknown", fs::current_path() / "addons", true);
    lf_scanCase("every airport unknown (all generated and collected)", fs::current_path() / "unknown", false);
}

}  // namespace
// ---- scan group end ----

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const auto work = fs::temp_directory_path() / fmt::format("vlmr-airports-bench-{}", ::getpid());
    fs::create_directories(work);
    fs::current_path(work);
    lf_run(500, rounds);
    lf_run(2000, std::max(1, rounds / 2));
    lf_scanGroup();  // ---- scan group ----
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(work);
    return 0;
}
