#pragma once
// What the tasks of one livery scan share: the titles claimed so far, the titles that must
// not be used, the report lists that collect every problem and correction, and the cancel
// flag of the whole scan.
//
// One object per scan: the scan driver (or a test) makes it, fills dontUseTitles, hands a
// reference to every file task (cfg_file.h, ivao_file.h), and after the last task has ended
// reads the report lists to write the report files. Nothing in it is process-wide, so a
// second scan starts from an empty object.
//
// Threads: the file tasks run on threads of their own, many at once.
// - scannedTitles is changed only through claimTitle / makeLivery, under scannedTitlesMutex.
// - dontUseTitles is filled before the first task starts and only read while tasks run
//   (no lock); it must not change until the last task has ended.
// - Each report list has its own mutex; any thread may add to it. The driver reads them
//   once every task has ended (lines() copies under the lock, so reading earlier is safe too).
// - cancelled is set by the driver (a stop, a time-out) and read by the tasks between
//   sections; a task that sees it (or its own flag) stops and returns nothing.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "livery/livery_data.h"

namespace qdx {

// One report list: text lines in the order they were added, under their own mutex.
class ReportList {
public:
    void add(std::string line);
    // A copy, in the order of adding.
    std::vector<std::string> lines() const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class ScanState {
public:
    ScanState() = default;
    ScanState(const ScanState&) = delete;
    ScanState& operator=(const ScanState&) = delete;

    // Every title given to makeLivery in this scan.
    std::mutex scannedTitlesMutex;
    std::set<std::string, std::less<>> scannedTitles;  // guarded by scannedTitlesMutex

    // Filled before the scan (lf_readDontUseTitles); read-only while tasks run.
    DontUseTitles dontUseTitles;

    // The report lists, each with its own mutex. The files they become:
    ReportList invalidAirlineCodes;   // errors/InvalidAirlineCodes.txt     (lf_addInvalidAirlineCode)
    ReportList invalidAircraftCodes;  // errors/InvalidAircraftCodes.txt    (lf_addInvalidAircraftCode)
    ReportList codeFixes;             // errors/Fixes.txt                   (lf_addCodeFix), kept in order
    ReportList invalidCfgFiles;       // errors/InvalidAircraftCfgFiles.txt (lf_addInvalidCfgFile)
    ReportList incompleteSections;    // errors/IncompleFltsimSections.txt  (lf_addIncompleteSection)
    ReportList noSectionFiles;        // info/AircraftCfgWithNoFltsimSection.txt: one path text per file
    ReportList dbaseConversions;      // info/AirlineModelConversions.txt: filled by the driver after the tasks

    // The whole scan is to end: tasks stop at their next section and return nothing.
    std::atomic<bool> cancelled{false};

    // Enters the title; true when it was not there yet.
    bool claimTitle(std::string_view title);

    // The record of one livery (the argument order of the scan's record constructor):
    // cargo is the negation of `passenger`. When the title was claimed before in this scan,
    // the record is empty (all texts empty, prio 0, cargo false) and the caller reports it.
    LiveryData makeLivery(std::int32_t prio, std::string airl, std::string type, bool passenger, std::string title,
                          std::string atcid);

    // Empties the seven lists and scannedTitles (dontUseTitles stays: its owner clears it).
    void clearReports();
};

// The line formats of the lists; every function takes the list's mutex for the one line.
// "{:12} in {} " of the code and the path's text, followed by the text.
void lf_addInvalidAirlineCode(ScanState& scan, std::string_view code, const std::filesystem::path& file,
                              std::string_view text);
// "{:16} in {}" of the code and the path's text.
void lf_addInvalidAircraftCode(ScanState& scan, std::string_view code, const std::filesystem::path& file);
// The caller's line as it is.
void lf_addCodeFix(ScanState& scan, std::string line);
void lf_addInvalidCfgFile(ScanState& scan, std::string line);
void lf_addIncompleteSection(ScanState& scan, std::string line);
void lf_addNoSectionFile(ScanState& scan, const std::filesystem::path& file);

// Exact text; read without a lock (see dontUseTitles).
bool lf_isDontUseTitle(const ScanState& scan, std::string_view title);

}  // namespace qdx
