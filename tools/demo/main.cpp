// vlmr-demo-scenery --bgl FILE --stand-file FILE [--publisher NAME]
//
// Makes the demo run's scenery from the demo airport's made-up stand layout (data/demo, built
// into the layout library): one BGL file holding that airport with its parking list and
// helipad, for the add-on scenery folder the airports scan reads, and the same stands as an
// archived stand file of the publisher named, which the download stand-in serves. Run by the
// build; exit code 0, 1 when a file cannot be written, 2 for a wrong command line.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "airports/stand_file.h"
#include "bglwriter/bgl_writer.h"
#include "demo/demo_layout.h"

namespace fs = std::filesystem;
using namespace qdx;

namespace {

constexpr double lf_pi = 3.14159265358979323846;

int lf_usage() {
    std::fprintf(stderr, "usage: vlmr-demo-scenery --bgl FILE --stand-file FILE [--publisher NAME]\n");
    return 2;
}

// The name code and number the scan turns back into the stand's id: one letter, then digits.
bool lf_splitId(const std::string& id, std::uint32_t& nameCode, std::uint32_t& number) {
    if (id.size() < 2 || id[0] < 'A' || id[0] > 'Z') return false;
    number = 0;
    for (std::size_t i = 1; i < id.size(); ++i) {
        if (id[i] < '0' || id[i] > '9') return false;
        number = number * 10 + static_cast<std::uint32_t>(id[i] - '0');
    }
    // Letters follow the named prefixes: code + 53 is the letter ('A' is 12).
    nameCode = static_cast<std::uint32_t>(id[0]) - 53;
    return number > 0 && number < 4096;
}

test::BglFile lf_bgl(const demo::DemoAirport& a) {
    test::BglAirport airport;
    airport.icao = a.icao;
    airport.elevationMm = static_cast<std::int32_t>(std::lround(a.elevationFt * 304.8));
    airport.name = a.name;
    for (const auto& s : a.stands) {
        if (s.kind == demo::DemoStandKind::Helipad) {
            test::BglHelipad h;
            h.lat = s.lat;
            h.lon = s.lon;
            h.width = static_cast<float>(2.0 * s.radiusMetres);
            h.heading = static_cast<float>(s.headingDeg);
            airport.helipads.push_back(h);
            continue;
        }
        test::BglParking p;
        if (!lf_splitId(s.id, p.nameCode, p.number)) {
            throw std::runtime_error("stand id " + s.id + " is no letter and number");
        }
        p.type = s.kind == demo::DemoStandKind::Cargo ? 5 : 9;
        p.lat = s.lat;
        p.lon = s.lon;
        p.radius = static_cast<float>(s.radiusMetres);
        p.heading = static_cast<float>(s.headingDeg);
        airport.parkings.push_back(p);
    }
    test::BglFile file;
    file.airports.push_back(std::move(airport));
    // The bytes the reader skips are zero in the demo file.
    file.filler = 0;
    return file;
}

ApfAirport lf_standFile(const demo::DemoAirport& a, const std::string& publisher) {
    ApfAirport airport;
    airport.publisher = publisher;
    airport.icao = a.icao;
    airport.airportName = a.name;
    airport.altitude = static_cast<std::int32_t>(std::lround(a.elevationFt));
    for (const auto& s : a.stands) {
        const bool cargo = s.kind == demo::DemoStandKind::Cargo;
        const bool heli = s.kind == demo::DemoStandKind::Helipad;
        // As the scan reads them: a cargo stand is a ramp, gates are not.
        airport.stands.emplace_back(s.id, std::vector<StandOption>{}, LatLon{s.lat, s.lon}, s.headingDeg * lf_pi / 180.0,
                                    s.radiusMetres, cargo, cargo, heli);
    }
    return airport;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path bgl;
    fs::path standFile;
    std::string publisher;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--bgl" || a == "--stand-file") && i + 1 < argc) {
            (a == "--bgl" ? bgl : standFile) = argv[++i];
        } else if (a == "--publisher" && i + 1 < argc) {
            publisher = argv[++i];
        } else {
            return lf_usage();
        }
    }
    if (bgl.empty() || standFile.empty()) return lf_usage();
    try {
        const demo::DemoAirport& airport = demo::gf_demoAirport();
        for (const fs::path& p : {bgl, standFile}) {
            if (p.has_parent_path()) fs::create_directories(p.parent_path());
        }
        test::gf_writeBgl(bgl, lf_bgl(airport));
        if (!gf_writeApf(lf_standFile(airport, publisher), standFile, ApfWriteMode::Generated, "P3D", false)) {
            std::fprintf(stderr, "vlmr-demo-scenery: %s cannot be written\n", standFile.string().c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vlmr-demo-scenery: %s\n", e.what());
        return 1;
    }
    return 0;
}
