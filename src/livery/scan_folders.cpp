/*
 * Turns the given folders into one list of liveries, then into the catalogue and the reports. Each
 * usable folder gets a priority and is walked by readers that share one ScanState. A walk returns
 * with its tasks ended, so the steps after the loop have the lists to themselves. The liveries are
 * then corrected, narrowed to the best folder if the setting asks for it, sorted and rid of
 * repeats, in that order. The catalogue is written before the reports.
 */
#include "livery/scan_driver.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/errors.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/parameters.h"
#include "core/stop.h"
#include "core/text.h"
#include "core/window_state.h"
#include "livery/cfg_file.h"
#include "livery/ivao_file.h"
#include "livery/livery_catalogue.h"
#include "livery/regcodes.h"
#include "livery/livery_scan.h"
#include "livery/scan_reports.h"
#include "livery/scan_state.h"
#include "platform/windows_path.h"

namespace qdx {

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t maxFolderPriority = 10;

std::mutex lf_hookMutex;
std::function<void(const LiveryList&)> lf_walkedHook;  // under lf_hookMutex

// Keeps, for each airline and type, only the liveries of the best folder that has the pair.
void lf_keepBestFolderPerAirlineType(LiveryList& liveries) {
    // Two passes, because a better folder may come later in the list: the first finds the lowest
    // prio of each pair, the second drops what lies above it. With prios 2, 1 and 1 for one pair,
    // best becomes 1 and both liveries with prio 1 stay.
    std::map<std::pair<std::string, std::string>, std::int32_t> best;
    for (const LiveryData& l : liveries) {
        auto [it, added] = best.try_emplace({l.airl, l.type}, l.prio);
        if (!added && l.prio < it->second) it->second = l.prio;
    }
    liveries.remove_if([&](const LiveryData& l) { return l.prio > best.at({l.airl, l.type}); });
}

ScanReportLines lf_takeReports(ScanState& scan) {
    // lines() copies, so lines added to this result later do not reach the lists in scan.
    ScanReportLines r;
    r.invalidAirlineCodes = scan.invalidAirlineCodes.lines();
    r.invalidAircraftCodes = scan.invalidAircraftCodes.lines();
    r.codeFixes = scan.codeFixes.lines();
    r.invalidCfgFiles = scan.invalidCfgFiles.lines();
    r.incompleteSections = scan.incompleteSections.lines();
    r.noSectionFiles = scan.noSectionFiles.lines();
    r.dbaseConversions = scan.dbaseConversions.lines();
    return r;
}

// Empties the report lists, the claimed titles and the titles not to use.
void lf_clearScanReports(ScanState& scan) {
    scan.clearReports();
    scan.dontUseTitles.clear();
}

}  // namespace

void gf_setFoldersWalkedHookForTests(std::function<void(const LiveryList&)> hook) {
    std::lock_guard lock(lf_hookMutex);
    lf_walkedHook = std::move(hook);
}

LiveryFileReaders gf_liveryFileReaders(ScanState& scan) {
    // Both readers hold scan by reference, so they must not be called after it is gone.
    return {[&scan](std::int32_t prio, const fs::path& file, const std::atomic<bool>& cancel, TaskSlot slot) {
                return lf_searchLiveriesinFile(scan, prio, file, cancel, std::move(slot));
            },
            [&scan](std::int32_t prio, const fs::path& file, const std::atomic<bool>& cancel, TaskSlot slot) {
                return lf_searchIvaoLiveriesinFile(scan, prio, file, cancel, std::move(slot));
            }};
}

ScanOutcome lf_scanLiveryFolders(const std::vector<fs::path>& folders) {
    auto& s = gf_settings();
    scannedLiveries.clear();
    lf_removePreviousReports();
    // Every scan starts afresh: nothing claimed or reported by an earlier one counts.
    ScanState scan;
    lf_readDontUseTitles(scan.dontUseTitles);
    const LiveryFileReaders readers = gf_liveryFileReaders(scan);

    std::int32_t prio = 0;
    std::int64_t total = 0;
    for (const fs::path& folder : folders) {
        if (folder.empty()) continue;
        const std::string text = gf_pathText(folder);
        if (!fs::exists(folder)) {
            gf_log(text + " does not exist, skipped!");
            continue;
        }
        if (!fs::is_directory(folder)) {
            gf_log(text + " is not a folder name, skipped!");
            continue;
        }
        // Only existing directories use up a number: with a missing first folder, the second gets
        // 1 and the third 2. An eleventh directory gets min(10 + 1, 10) = 10 and so ties with the
        // tenth.
        prio = std::min(prio + 1, maxFolderPriority);
        if (gf_stopping()) continue;
        const std::size_t before = scannedLiveries.size();
        lf_searchLiveriesInFolder(readers, prio, folder, scannedLiveries);
        const auto count = static_cast<std::int64_t>(scannedLiveries.size() - before);
        const std::string where = fmt::format("found in {}", text);
        if (count == 0) {
            gf_log(fmt::format("No liveries {}", where));
        } else {
            gf_log(fmt::format("{} liverie{} {}", count, gf_pluralS(count), where));
        }
        total += count;
    }
    {
        // The hook runs with the mutex held, so it must not set or remove the hook itself.
        std::lock_guard lock(lf_hookMutex);
        if (lf_walkedHook) lf_walkedHook(scannedLiveries);
    }
    // A stop may have cut a walk short, so the partial list is dropped before it can replace the
    // catalogue.
    if (gf_stopping()) {
        scan.cancelled.store(true);
        scannedLiveries.clear();
        return ScanOutcome::stopped;
    }
    if (scannedLiveries.empty()) {
        gf_windowState().liveryCount.store(0);
        gf_windowState().invalidate(bands::status);
        return ScanOutcome::noneFound;
    }
    if (folders.size() >= 2) gf_log(fmt::format("{} in total", total));

    ScanReportLines reports = lf_takeReports(scan);
    // The correction can change airline and type, which the filter uses as its key, so it comes
    // first. Its lines go into the copied reports.
    lf_applyDbaseToLiveries(scannedLiveries, reports.dbaseConversions);
    if (s.LIG_PRIORITIZE.value()) lf_keepBestFolderPerAirlineType(scannedLiveries);
    scannedLiveries.sort();  // a stable merge sort
    // unique compares neighbours only, hence the sort before it; of a run of equals the first
    // stays.
    scannedLiveries.unique(sameLivery);

    if (!lf_writeLiveriesScanned()) {
        scannedLiveries.clear();
        throw UserErrorException(catalogueNotWrittenError,
                                 fmt::format("the livery catalogue {} cannot be written",
                                             gf_pathText(gf_liveriesScannedPath())));
    }
    scannedLiveries.clear();
    lf_writeScanReports(reports);
    lf_clearScanReports(scan);
    gf_clearInfo();
    return ScanOutcome::found;
}

}  // namespace qdx
