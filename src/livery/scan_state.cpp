/*
 * Collects what the file tasks report and decides which task may use a title. Tasks call in from
 * their own threads; adding a line or claiming a title locks just the mutex of that data, and no
 * two of these mutexes are held at once. A livery record is filled only after its title is
 * claimed, so the first task to claim a title wins.
 */
#include "livery/scan_state.h"

#include <fmt/format.h>

#include "platform/windows_path.h"

namespace qdx {

void ReportList::add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

std::vector<std::string> ReportList::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t ReportList::size() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

void ReportList::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

bool ScanState::claimTitle(std::string_view title) {
    std::lock_guard lock(scannedTitlesMutex);
    // Testing and entering are one step under the lock: of two tasks with the same new title,
    // exactly one gets true.
    return scannedTitles.emplace(title).second;
}

LiveryData ScanState::makeLivery(std::int32_t prio, std::string airl, std::string type, bool passenger,
                                 std::string title, std::string atcid) {
    // The claim has to read title before it is moved into the record below.
    if (!claimTitle(title)) return {};
    LiveryData d;
    d.airl = std::move(airl);
    d.type = std::move(type);
    d.title = std::move(title);
    d.atcid = std::move(atcid);
    d.prio = prio;
    d.cargo = !passenger;
    return d;
}

void ScanState::clearReports() {
    for (ReportList* list : {&invalidAirlineCodes, &invalidAircraftCodes, &codeFixes, &invalidCfgFiles,
                             &incompleteSections, &noSectionFiles, &dbaseConversions})
        list->clear();
    std::lock_guard lock(scannedTitlesMutex);
    scannedTitles.clear();
}

void lf_addInvalidAirlineCode(ScanState& scan, std::string_view code, const std::filesystem::path& file,
                              std::string_view text) {
    // A code of three letters gets nine spaces after it, so the paths line up; one longer than 12
    // is not cut.
    scan.invalidAirlineCodes.add(fmt::format("{:12} in {} ", code, gf_pathText(file)) + std::string(text));
}

void lf_addInvalidAircraftCode(ScanState& scan, std::string_view code, const std::filesystem::path& file) {
    scan.invalidAircraftCodes.add(fmt::format("{:16} in {}", code, gf_pathText(file)));
}

void lf_addCodeFix(ScanState& scan, std::string line) { scan.codeFixes.add(std::move(line)); }
void lf_addInvalidCfgFile(ScanState& scan, std::string line) { scan.invalidCfgFiles.add(std::move(line)); }
void lf_addIncompleteSection(ScanState& scan, std::string line) { scan.incompleteSections.add(std::move(line)); }
void lf_addNoSectionFile(ScanState& scan, const std::filesystem::path& file) { scan.noSectionFiles.add(gf_pathText(file)); }

bool lf_isDontUseTitle(const ScanState& scan, std::string_view title) { return scan.dontUseTitles.contains(title); }

}  // namespace qdx
