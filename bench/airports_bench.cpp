// bench-libs: airports refdata core datafile
//
// Figures of the stand files on the session worker: gf_readApf of a generated base file with
// 20 options per stand plus a learned file of the same size, and gf_writeApf in the learned
// mode of the list read; for 500 stands (the target is under 50 ms each) and for 2,000.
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

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const auto work = fs::temp_directory_path() / fmt::format("vlmr-airports-bench-{}", ::getpid());
    fs::create_directories(work);
    fs::current_path(work);
    lf_run(500, rounds);
    lf_run(2000, std::max(1, rounds / 2));
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(work);
    return 0;
}
