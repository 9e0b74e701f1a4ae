/*
 * Removes old report files, corrects liveries from the registration database and writes the report
 * lists of one scan. The correction has to run before the writing, since it fills
 * dbaseConversions. Five lists go through a shared sort-and-write step whose line count decides
 * whether a summary is logged; the two lists kept in order are written directly. The removal and
 * the fixes log their failures, while creating the folder for another list can throw to the
 * caller.
 */
#include "livery/scan_reports.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "core/folders.h"
#include "core/log.h"
#include "core/text.h"
#include "core/text_file.h"
#include "livery/list_file.h"
#include "livery/regcodes.h"
#include "refdata/registration.h"

namespace qdx {
namespace fs = std::filesystem;

fs::path gf_invalidAirlineCodesPath() { return gf_errorReportFolder() / "InvalidAirlineCodes.txt"; }
fs::path gf_invalidAircraftCodesPath() { return gf_errorReportFolder() / "InvalidAircraftCodes.txt"; }
fs::path gf_fixesPath() { return gf_errorReportFolder() / "Fixes.txt"; }
fs::path gf_invalidCfgFilesPath() { return gf_errorReportFolder() / "InvalidAircraftCfgFiles.txt"; }
fs::path gf_incompleteSectionsPath() { return gf_errorReportFolder() / "IncompleFltsimSections.txt"; }
fs::path gf_noSectionFilesPath() { return gf_infoReportFolder() / "AircraftCfgWithNoFltsimSection.txt"; }
fs::path gf_dbaseConversionsPath() { return gf_infoReportFolder() / "AirlineModelConversions.txt"; }

namespace {

// A list's file: lines followed by a line feed, replaced through a temporary file.
bool lf_writeReportFile(const ReportLines& lines, const fs::path& path) { return lf_writeListToFile(lines, path); }

// Sorts the lines (dropping repeated ones when asked), writes them and returns how many lines
// there were before; 0 and nothing written for an empty list.
std::int64_t lf_writeSorted(ReportLines& lines, const fs::path& path, bool dropRepeats = false) {
    // Taken before repeats go, so the caller's number can exceed the lines in the file: a, a, b
    // with dropRepeats returns 3 but leaves 2 to write.
    const auto count = static_cast<std::int64_t>(lines.size());
    if (count == 0) return 0;
    // File tasks add lines from several threads, so the order of adding depends on timing; sorting
    // makes it repeatable, and unique needs repeats to be neighbours.
    std::sort(lines.begin(), lines.end());
    if (dropRepeats) lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    fs::create_directories(path.parent_path());
    (void)lf_writeReportFile(lines, path);
    return count;
}

}  // namespace

void lf_removePreviousReports() {
    // One try spans the whole removal, so a file that cannot be removed also leaves those after it
    // in place. A file that does not exist is no failure: remove just returns false.
    try {
        for (const fs::path& file : {gf_noSectionFilesPath(), gf_inlineRegcodesPath(), gf_invalidAirlineCodesPath(),
                                     gf_invalidAircraftCodesPath(), gf_fixesPath(), gf_invalidCfgFilesPath(),
                                     gf_incompleteSectionsPath()}) {
            fs::remove(file);
        }
        const fs::path& errors = gf_errorReportFolder();
        // is_empty throws for a path that does not exist, so is_directory is asked first. A folder
        // that holds anything else stays.
        if (fs::is_directory(errors) && fs::is_empty(errors)) fs::remove(errors);
    } catch (const std::exception& e) {
        gf_log(fmt::format("problems with removing previous files: {}", e.what()));
    }
}

void lf_applyDbaseToLiveries(LiveryList& liveries, ReportLines& dbaseConversions) {
    for (LiveryData& l : liveries) {
        if (l.atcid.empty()) continue;
        const auto record = gf_lookupRegistration(l.atcid);
        if (!record) continue;
        // Each of the three checks adds its line before the assignment, while the old value is
        // still there, so one livery can add up to three lines. The title is padded to 80 columns
        // and a longer one is not cut.
        if (record->cargo != l.cargo) {
            dbaseConversions.push_back(fmt::format("{:80} {} cargo {} => {}", l.title, l.atcid, l.cargo, record->cargo));
            l.cargo = record->cargo;
        }
        // With opr ABC and airl XYZ the livery gets ABC; with opr empty it gets XYZ.
        const std::string& airline = record->opr.empty() ? record->airl : record->opr;
        if (airline != l.airl) {
            dbaseConversions.push_back(fmt::format("{:80} {} airl {} => {}", l.title, l.atcid, l.airl, airline));
            l.airl = airline;
        }
        if (record->type != l.type) {
            dbaseConversions.push_back(fmt::format("{:80} {} model {} => {}", l.title, l.atcid, l.type, record->type));
            l.type = record->type;
        }
    }
}

bool lf_writeFixes(const ReportLines& codeFixes) {
    const fs::path path = gf_fixesPath();
    // Creating the folder can throw, and catching it here lets the caller go on to the reports
    // that follow.
    try {
        fs::create_directories(path.parent_path());
        if (!gf_writeLinesToFile(codeFixes, path)) {
            gf_log(fmt::format("Error writing file {}: {}", path.string(), "the file cannot be written"));
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        gf_log(fmt::format("Error writing file {}: {}", path.string(), e.what()));
        return false;
    }
}

void lf_writeScanReports(ScanReportLines& r) {
    // Files without a section and database conversions are information, so they do not count as
    // errors.
    const bool errors = !r.invalidAirlineCodes.empty() || !r.invalidAircraftCodes.empty() || !r.codeFixes.empty() ||
                        !r.invalidCfgFiles.empty() || !r.incompleteSections.empty();
    gf_log(errors ? "\nErrors:" : "\nNo errors");
    if (const auto n = lf_writeSorted(r.invalidAirlineCodes, gf_invalidAirlineCodesPath()))
        gf_log(fmt::format("{} invalid airline code{}, see {}", n, gf_pluralS(n), gf_invalidAirlineCodesPath().string()));
    if (const auto n = lf_writeSorted(r.invalidAircraftCodes, gf_invalidAircraftCodesPath()))
        gf_log(fmt::format("{} invalid model code{}, see {}", n, gf_pluralS(n), gf_invalidAircraftCodesPath().string()));
    if (!r.codeFixes.empty()) {
        (void)lf_writeFixes(r.codeFixes);
        gf_log(fmt::format("{} code fixes, see {}", r.codeFixes.size(), gf_fixesPath().string()));
    }
    if (const auto n = lf_writeSorted(r.invalidCfgFiles, gf_invalidCfgFilesPath()))
        gf_log(fmt::format("{} invalid aircraft.cfg files, see {}", n, gf_invalidCfgFilesPath().string()));
    if (const auto n = lf_writeSorted(r.incompleteSections, gf_incompleteSectionsPath(), true))
        gf_log(fmt::format("{} incomplete [fltsim.x] sections, see {}", n, gf_incompleteSectionsPath().string()));
    gf_log("\nInformation:");
    if (const auto n = lf_writeSorted(r.noSectionFiles, gf_noSectionFilesPath()))
        gf_log(fmt::format("{} empty aircraft.cfg files, see {}", n, gf_noSectionFilesPath().string()));
    // Left unsorted, so the cargo, airl and model lines of one livery stay together.
    if (!r.dbaseConversions.empty()) {
        const fs::path path = gf_dbaseConversionsPath();
        fs::create_directories(path.parent_path());
        (void)gf_writeLinesToFile(r.dbaseConversions, path);
        gf_log(fmt::format("{} liveries updated with real live data from dbase, see {}", r.dbaseConversions.size(),
                           path.string()));
    }
}

}  // namespace qdx
