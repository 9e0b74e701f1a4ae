#pragma once
// The reports of a livery scan: the previous scan's files removed at the start, the liveries
// corrected from the registration database, and at the end every report list written to its
// file under output\errors or output\info with a summary in Log.txt. Session worker only, after
// every file task has ended.
#include <filesystem>
#include <string>
#include <vector>

#include "livery/livery_data.h"

namespace qdx {

using ReportLines = std::vector<std::string>;

// The report lists of one scan, taken out of the scan state once its tasks have ended.
struct ScanReportLines {
    ReportLines invalidAirlineCodes;
    ReportLines invalidAircraftCodes;
    ReportLines codeFixes;  // kept in order
    ReportLines invalidCfgFiles;
    ReportLines incompleteSections;
    ReportLines noSectionFiles;
    ReportLines dbaseConversions;  // kept in order
};

// The report files, relative to the program folder.
std::filesystem::path gf_invalidAirlineCodesPath();
std::filesystem::path gf_invalidAircraftCodesPath();
std::filesystem::path gf_fixesPath();
std::filesystem::path gf_invalidCfgFilesPath();
std::filesystem::path gf_incompleteSectionsPath();
std::filesystem::path gf_noSectionFilesPath();
std::filesystem::path gf_dbaseConversionsPath();

// Removes the previous scan's report files, and output\errors when it is then empty. The
// catalogue stays: a new one replaces it only once it is written. The first failure is logged
// and ends the removal.
void lf_removePreviousReports();

// For every livery with a registration that the database knows: its cargo flag, its airline
// (the operator when there is one) and its type taken from the record, each change a line of
// dbaseConversions.
void lf_applyDbaseToLiveries(LiveryList& liveries, ReportLines& dbaseConversions);

// Logs the summary and writes the non-empty lists (sorting those not kept in order). A failure
// to create output\errors passes out; a file that cannot be written is skipped.
void lf_writeScanReports(ScanReportLines& reports);

// Writes the code fixes to Fixes.txt, creating its folder; a failure is logged.
bool lf_writeFixes(const ReportLines& codeFixes);

}  // namespace qdx
