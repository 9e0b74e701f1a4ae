// vlmr-scan liveries [--program-folder DIR] FOLDER...
//
// Runs the livery scan's walk and readers over the given SimObjects folders (priority 1 for the
// first) and prints one JSON line per livery the readers keep and one per report line, as the
// scan's report files would hold them. A user checks an add-on package with it without a
// simulator. The reference data (input/dbase.enc) come from the program folder: the one given,
// else the current folder when it has them, else the build's. Exit code 0, 1 when a folder
// cannot be read, 2 for a wrong command line.
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/throttle.h"
#include "livery/scan_driver.h"
#include "livery/scan_state.h"
#include "platform/windows_path.h"
#include "refdata/data_files.h"
#include "refdata/dbase.h"

namespace fs = std::filesystem;
using namespace qdx;

namespace {

int lf_usage() {
    std::fprintf(stderr, "usage: vlmr-scan liveries [--program-folder DIR] FOLDER...\n");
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

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // SEAM: "airports FOLDER..." runs the airports scan's file reader over scenery folders, one JSON line per airport, stand and rejected file.
    if (args.empty() || args[0] != "liveries") return lf_usage();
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
    if (ec || !gf_readDbase()) {
        std::fprintf(stderr, "vlmr-scan: the reference data of %s cannot be read\n", programFolder.string().c_str());
        return 1;
    }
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
