// bench-libs: refdata core datafile
//
// Figures of the reference data: decryption and loading of a dbase.xml with 300 000
// registrations (time and peak memory), the registration look-up per call, and the closest
// airport over the default airport table of the program folder.
//
//   refdata_bench [path of airports.enc]   (default: the build's program folder)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/clock.h"
#include "datafile/datafile.h"
#include "refdata/airport_table.h"
#include "refdata/data_files.h"
#include "refdata/dbase.h"
#include "refdata/registration.h"

namespace fs = std::filesystem;
using namespace qdx;

namespace {

constexpr int lf_registrationCount = 300'000;

// The start must come from the same gf_clock().steadyNow(), since points of different clocks
// cannot be subtracted.
double lf_seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(gf_clock().steadyNow() - since).count();
}

// kB from a line of /proc/self/status ("VmRSS", "VmHWM").
long lf_statusKb(const char* field) {
    // The line must begin with the field name; the name and its colon are skipped, and strtol
    // passes over the blanks and stops at the unit. "VmRSS:   5120 kB" gives 5120. A file that
    // cannot be opened or a field that is absent gives -1.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::string(field).size() + 1, nullptr, 10);
    }
    return -1;
}

// Starts a new peak-memory measurement (Linux: resets VmHWM to the current size).
bool lf_resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    // The flush forces the write now, so that a refusal by the system shows in the stream state
    // returned below. On false, main labels its peak figure differently.
    out.flush();
    return static_cast<bool>(out);
}

// Writes n in base 26 with A as zero, lowest digit last, padded with A to the given width: n = 27
// with 4 letters gives AABB. Four letters hold 456976 values before they repeat, more than the
// callers here use.
std::string lf_letters(int n, int count) {
    std::string s(static_cast<std::size_t>(count), 'A');
    for (int i = count - 1; i >= 0; --i) {
        s[static_cast<std::size_t>(i)] = static_cast<char>('A' + n % 26);
        n /= 26;
    }
    return s;
}

// Countries and airlines are both indexed with i % 10 and so run in pairs, D with DLH and PH with
// KLM. All three lists must keep ten entries.
const char* const lf_countries[] = {"D", "G", "F", "PH", "EC", "OE", "HB", "SE", "EI", "OO"};
const char* const lf_airlines[] = {"DLH", "BAW", "AFR", "KLM", "IBE", "AUA", "SWR", "SAS", "EIN", "BEL"};
const char* const lf_types[] = {"A320", "A321", "B738", "B77W", "E190", "A20N", "B789", "CRJ9", "AT76", "DH8D"};

// Registrations in two spellings: "D-ABCD" style, and N-numbers.
std::string lf_registration(int i) {
    // Each i gives a different registration, so the database holds no duplicates. i = 2 gives
    // N10002; i = 123 gives PH-AAAM, from country 3 and the letters of 12.
    if (i % 3 == 2) return fmt::format("N{}", 10000 + i);
    return fmt::format("{}-{}", lf_countries[i % 10], lf_letters(i / 10, 4));
}

void lf_writeLargeDbase(const fs::path& plain) {
    std::string xml;
    // The longest record line is 68 characters, so 70 per record plus room for the header avoids
    // regrowing the string.
    xml.reserve(static_cast<std::size_t>(lf_registrationCount) * 70 + 4096);
    xml += "<?xml version=\"1.0\"?>\n";
    xml += "<aircrafts><aircraft types=\"A320,A321,B738,B77W,E190,A20N,B789,CRJ9,AT76,DH8D,C172\"/></aircrafts>\n";
    xml += "<high_performance><hpf types=\"F16\"/></high_performance>\n<heavy><hvy types=\"B77W,B789\"/></heavy>\n";
    xml += "<large><lar types=\"A320,A321,B738,E190,A20N,CRJ9,AT76,DH8D\"/></large>\n<buzjet><bzj types=\"GLF6\"/></buzjet>\n";
    xml += "<rotorcraft><rot types=\"EC35\"/></rotorcraft>\n<cargo_types><cargo_type types=\"A124\"/></cargo_types>\n";
    xml += "<ICAO_airlines><ICAO codes=\"DLH,BAW,AFR,KLM,IBE,AUA,SWR,SAS,EIN,BEL\"/></ICAO_airlines>\n";
    xml += "<cargo_operators><ICAO codes=\"GEC\"/></cargo_operators>\n<simaddonsP3D><simaddonP3D arpts=\"EHAM\"/></simaddonsP3D>\n";
    xml += "<dbase>\n";
    for (int i = 0; i < lf_registrationCount; ++i) {
        // The type changes every ten records while the airline changes with each, so airlines and
        // types mix. Every 17th record also gets an operator and the cargo mark: i = 34 is
        // EC-AAAD, IBE, B77W with both.
        xml += fmt::format("  <db reg=\"{}\" airl=\"{}\" type=\"{}\"{}/>\n", lf_registration(i), lf_airlines[i % 10],
                           lf_types[(i / 10) % 10], i % 17 == 0 ? " opr=\"CLH\" cargo=\"true\"" : "");
    }
    xml += "</dbase>\n";
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // main encrypts it.
    std::ofstream(plain, std::ios::binary) << xml;
}

// The link leads to the running program whatever the working folder is, so the result is an
// absolute path.
fs::path lf_defaultAirportsEnc() {
    // The bench lives in <build>/bench; the program folder is <build>/dist/VLMR_P3D.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "dist" / "VLMR_P3D" / "input" / "airports.enc";
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path airportsSource = argc > 1 ? fs::path(argv[1]) : lf_defaultAirportsEnc();
    const auto work = fs::temp_directory_path() / fmt::format("vlmr-refdata-bench-{}", ::getpid());
    fs::create_directories(work / "input");
    // The relative file names used from here on resolve inside this folder, which is removed as a
    // whole at the end.
    fs::current_path(work);
    int status = 0;
    try {
        // 1. Decrypt and load 300 000 registrations.
        lf_writeLargeDbase("dbase-large.xml");
        {
            const DataKey key;
            gf_encryptDataFile(key, "dbase-large.xml", dbaseEncFile);
        }
        // The size has to be taken before the plain file is deleted in the next step.
        const auto xmlBytes = fs::file_size("dbase-large.xml");
        fs::remove("dbase-large.xml");
        // Done after the generation and encryption, so that their memory does not count towards
        // the peak of the load.
        const bool peakReset = lf_resetPeak();
        const long rssBefore = lf_statusKb("VmRSS");
        auto start = gf_clock().steadyNow();
        gf_readDbase();
        const double loadSeconds = lf_seconds(start);
        // Read directly after the load, before later work can raise the peak, and after the time
        // is taken, so that reading it is not timed.
        const long peak = lf_statusKb("VmHWM");
        fmt::print("dbase.xml of {} registrations ({:.1f} MB plain, {:.1f} MB encrypted)\n", dbRecords.size(),
                   static_cast<double>(xmlBytes) / 1e6, static_cast<double>(fs::file_size(dbaseEncFile)) / 1e6);
        fmt::print("  decrypt + load:       {:8.3f} s\n", loadSeconds);
        if (peakReset) {
            // The system reports kB, so dividing by 1024 gives units of 1024 kB, while the file
            // sizes above are in millions of bytes.
            fmt::print("  peak memory:          {:8.1f} MB (process peak while loading; {:.1f} MB before)\n",
                       static_cast<double>(peak) / 1024.0, static_cast<double>(rssBefore) / 1024.0);
        } else {
            fmt::print("  peak memory:          {:8.1f} MB (process peak so far, including the file generation)\n",
                       static_cast<double>(peak) / 1024.0);
        }
        fmt::print("  memory after loading: {:8.1f} MB\n", static_cast<double>(lf_statusKb("VmRSS")) / 1024.0);

        // 2. Registration look-ups: found at the first spelling, found at the second
        //    (written without dash), and not found after three spellings.
        struct LookupCase {
            const char* name;
            std::vector<std::string> registrations;
        } cases[] = {{"with dash (1st spelling)", {}}, {"without dash (2nd spelling)", {}}, {"unknown (3 spellings)", {}}};
        for (int i = 0; i < 100'000; ++i) {
            // The multiplication scatters the look-ups over the database, and / 3 * 3 rounds down
            // to a multiple of 3, which lf_registration does not turn into an N-number. i = 1
            // gives 7919, then 7917, which is SE-ABEL. The largest product, about 792 million,
            // fits an int.
            const int r = (i * 7919) % lf_registrationCount / 3 * 3;  // a "D-ABCD" style registration
            auto reg = lf_registration(r);
            cases[0].registrations.push_back(reg);
            // Relies on the dash being there: without one, find would return npos and erase would
            // throw.
            reg.erase(reg.find('-'), 1);
            cases[1].registrations.push_back(reg);
            // ZZ is not among the country prefixes, so none of these can be in the database.
            cases[2].registrations.push_back(fmt::format("ZZ{}", lf_letters(i, 4)));
        }
        for (const auto& c : cases) {
            std::size_t found = 0;
            start = gf_clock().steadyNow();
            // Adding up the results keeps the calls from being optimised away, and the printed
            // count shows whether each case hit or missed as intended.
            for (const auto& reg : c.registrations) found += gf_lookupRegistration(reg).has_value() ? 1 : 0;
            const double s = lf_seconds(start);
            fmt::print("gf_lookupRegistration, {:28} {:8.1f} ns per call ({} of {} found)\n", c.name,
                       s * 1e9 / static_cast<double>(c.registrations.size()), found, c.registrations.size());
        }

        // 3. The closest airport over the default airport table.
        fs::copy_file(airportsSource, airportsEncFile);
        gf_readAirports();
        std::vector<LatLon> positions;
        for (std::size_t i = 0; i < 2000; ++i) {
            // Multiplying by a large odd constant spreads the 2000 picks over the table without a
            // random generator, so each run with the same table measures the same positions.
            const auto& a = rtAirports[(i * 2654435761u) % rtAirports.size()];
            // Shifts the point by up to 0.06 degrees north and 0.04 degrees west, so most
            // positions lie beside an airport; i = 0 and i = 35 lie exactly on one.
            positions.push_back({a.lat + 0.01 * static_cast<double>(i % 7), a.lon - 0.01 * static_cast<double>(i % 5)});
        }
        std::size_t hits = 0;
        start = gf_clock().steadyNow();
        // A null result means that no airport was found for the position; it is left out of the
        // hits but its time still counts in the average.
        for (const auto& p : positions) hits += gf_closestRtAirport(p) != nullptr ? 1 : 0;
        const double s = lf_seconds(start);
        fmt::print("gf_closestRtAirport over {} airports: {:8.1f} us per call ({} of {} positions near an airport)\n",
                   rtAirports.size(), s * 1e6 / static_cast<double>(positions.size()), hits, positions.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "refdata_bench: %s\n", e.what());
        status = 1;
    }
    // Reached after a failure as well, so the work folder is cleared in both cases. The process
    // leaves the folder before deleting it, and errors go into ec without changing the exit
    // status.
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(work, ec);
    return status;
}
