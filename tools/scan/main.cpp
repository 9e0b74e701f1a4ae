// vlmr-scan liveries [--program-folder DIR] FOLDER...
// vlmr-scan airports [--program-folder DIR] FOLDER...
//
// liveries: runs the livery scan's walk and readers over the given SimObjects folders (priority
// 1 for the first) and prints one JSON line per livery the readers keep and one per report line,
// as the scan's report files would hold them. A user checks an add-on package with it without a
// simulator.
// airports: reads the BGL files of the given scenery folders with the airports scan's reader and
// its folder rules, and prints one JSON line per airport found (ident, the airport table's
// position, file, stand count), one per stand (its fields as the scan keeps them), one per
// rejected file with its reason and one per scan-log line. It writes no link or stand file and
// empties no folder.
// The reference data (input/*.enc) come from the program folder: the one given, else the
// current folder when it has them, else the build's. Exit code 0, 1 when a folder cannot be
// read, 2 for a wrong command line.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "airports/airport_scan.h"
#include "airports/bgl_file.h"
#include "airports/bgl_scan_file.h"
#include "airports/stand_data.h"
#include "core/throttle.h"
#include "livery/scan_driver.h"
#include "livery/scan_state.h"
#include "platform/windows_path.h"
#include "refdata/airport_table.h"
#include "refdata/data_files.h"
#include "refdata/dbase.h"

namespace fs = std::filesystem;
using namespace qdx;

namespace {

int lf_usage() {
    std::fprintf(stderr, "usage: vlmr-scan liveries [--program-folder DIR] FOLDER...\n"
                         "       vlmr-scan airports [--program-folder DIR] FOLDER...\n");
    return 2;
}

bool lf_readable(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec) || ec) return false;
    fs::directory_iterator it(folder, ec);
    return !ec;
}

void lf_print(const nlohmann::json& line) {
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

const char* lf_rejection(BglFileResult r) {
    switch (r) {
        case BglFileResult::unopened: return "cannot be opened";
        case BglFileResult::tooShort: return "shorter than a BGL header";
        case BglFileResult::notBgl: return "no BGL header";
        case BglFileResult::read: break;
    }
    return "";
}

// The scan's rules for the files of a folder tree: the stock scenery, folders and files that
// are no BGL files, "statics" and "_heliports" paths, files without an airport section.
enum class FileVerdict { read, skipped, noAirportSection };
FileVerdict lf_fileVerdict(const fs::directory_entry& entry) {
    const std::string text = gf_pathText(entry.path());
    std::error_code ec;
    if (!entry.is_regular_file(ec) || lf_insideStockAirports(text)) return FileVerdict::skipped;
    if (!lf_isBglExtension(entry.path().extension().string())) return FileVerdict::skipped;
    if (text.find("statics") != std::string::npos || text.find("_heliports") != std::string::npos) return FileVerdict::skipped;
    return lf_bglHasAirportSection(entry.path()) ? FileVerdict::read : FileVerdict::noAirportSection;
}

void lf_printScanLog() {
    for (const auto& line : gf_takeScanLogLines()) lf_print({{"kind", "scanlog"}, {"line", line}});
}

void lf_printAirport(const ApfAirport& airport) {
    nlohmann::json line{{"kind", "airport"}, {"ident", airport.icao}, {"name", airport.airportName},
                        {"altitudeFt", airport.altitude}, {"file", airport.bglPath}, {"stands", airport.stands.size()}};
    if (const Airport* known = gf_findRtAirport(airport.icao)) {
        line["lat"] = known->lat;
        line["lon"] = known->lon;
    }
    lf_print(line);
    std::uint32_t number = 0;
    for (const Stand& s : airport.stands) {
        lf_print({{"kind", "stand"},
                  {"airport", airport.icao},
                  {"id", s.id},
                  {"number", ++number},
                  {"lat", s.position.lat},
                  {"lon", s.position.lon},
                  {"headingDeg", s.heading * 180.0 / 3.14159265358979323846},
                  {"radiusM", s.radius * 1852.0},
                  {"cargo", s.cargo},
                  {"ramp", s.ramp},
                  {"heli", s.heli}});
    }
}

int lf_scanAirportFolders(const std::vector<fs::path>& folders) {
    int exitCode = 0;
    // Nothing is linked: the sink only hands the airports back.
    const BglAirportSink sink{{}, [](ApfAirport& airport, bool, std::int32_t) { lf_printAirport(airport); }};
    for (const fs::path& folder : folders) {
        if (!lf_readable(folder)) {
            lf_print({{"kind", "unreadable"}, {"folder", gf_pathText(folder)}});
            exitCode = 1;
            continue;
        }
        std::vector<fs::directory_entry> entries;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            entries.push_back(*it);
        }
        if (ec) {
            lf_print({{"kind", "unreadable"}, {"folder", gf_pathText(folder)}, {"reason", ec.message()}});
            exitCode = 1;
        }
        std::sort(entries.begin(), entries.end(),
                  [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
        for (const auto& entry : entries) {
            const std::string file = gf_pathText(entry.path());
            const FileVerdict verdict = lf_fileVerdict(entry);
            if (verdict == FileVerdict::skipped) continue;
            if (verdict == FileVerdict::noAirportSection) {
                lf_print({{"kind", "rejected"}, {"file", file}, {"reason", "no airport section"}});
                continue;
            }
            try {
                const BglFileResult r = gf_readBglAirports(entry.path(), sink);
                if (r != BglFileResult::read) lf_print({{"kind", "rejected"}, {"file", file}, {"reason", lf_rejection(r)}});
            } catch (const std::exception& e) {
                lf_print({{"kind", "rejected"}, {"file", file}, {"reason", std::string("damaged: ") + e.what()}});
            }
            lf_printScanLog();
        }
    }
    std::fflush(stdout);
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || (args[0] != "liveries" && args[0] != "airports")) return lf_usage();
    const bool airports = args[0] == "airports";
    fs::path programFolder;
    std::vector<fs::path> folders;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--program-folder") {
            if (++i == args.size()) return lf_usage();
            programFolder = args[i];
        } else {
            folders.push_back(fs::absolute(args[i]));
        }
    }
    if (folders.empty()) return lf_usage();
    if (programFolder.empty()) programFolder = fs::exists(dbaseEncFile) ? fs::current_path() : fs::path(VLMR_DIST_DIR);

    std::error_code ec;
    fs::current_path(programFolder, ec);
    bool tablesRead = false;
    try {
        tablesRead = !ec && gf_readDbase() && (!airports || gf_readAirports());
    } catch (const std::exception&) {
        tablesRead = false;
    }
    if (!tablesRead) {
        std::fprintf(stderr, "vlmr-scan: the reference data of %s cannot be read\n", programFolder.string().c_str());
        return 1;
    }
    if (airports) return lf_scanAirportFolders(folders);
    taskLimit.store(gf_hardwareThreadCount());
    activeTaskCount.store(0);

    ScanState scan;
    const LiveryFileReaders readers = gf_liveryFileReaders(scan);
    // Which file each livery came from: the readers are wrapped to note it.
    std::mutex filesMutex;
    std::map<std::string, std::string> fileOfTitle;
    const auto noting = [&](const LiveryFileReader& reader) {
        return [&, reader](std::int32_t prio, const fs::path& file, const std::atomic<bool>& cancel, TaskSlot slot) {
            LiveryList list = reader(prio, file, cancel, std::move(slot));
            std::lock_guard lock(filesMutex);
            for (const auto& l : list) fileOfTitle[l.title] = gf_pathText(file);
            return list;
        };
    };
    const LiveryFileReaders noted{noting(readers.cfg), noting(readers.ivao)};

    int exitCode = 0;
    std::int32_t prio = 0;
    for (const fs::path& folder : folders) {
        if (!lf_readable(folder)) {
            lf_print({{"kind", "unreadable"}, {"folder", gf_pathText(folder)}});
            exitCode = 1;
            continue;
        }
        prio = std::min(prio + 1, 10);
        LiveryList found;
        lf_searchLiveriesInFolder(noted, prio, folder, found);
        for (const auto& l : found) {
            lf_print({{"kind", "livery"},
                      {"folder", gf_pathText(folder)},
                      {"file", fileOfTitle[l.title]},
                      {"title", l.title},
                      {"airline", l.airl},
                      {"type", l.type},
                      {"registration", l.atcid},
                      {"cargo", l.cargo},
                      {"priority", l.prio}});
        }
    }
    const std::pair<const char*, const ReportList*> lists[] = {
        {"invalidAirlineCodes", &scan.invalidAirlineCodes}, {"invalidAircraftCodes", &scan.invalidAircraftCodes},
        {"codeFixes", &scan.codeFixes},                     {"invalidCfgFiles", &scan.invalidCfgFiles},
        {"incompleteSections", &scan.incompleteSections},   {"noSectionFiles", &scan.noSectionFiles},
    };
    for (const auto& [name, list] : lists) {
        for (const auto& line : list->lines()) lf_print({{"kind", "rejected"}, {"list", name}, {"line", line}});
    }
    std::fflush(stdout);
    return exitCode;
}
