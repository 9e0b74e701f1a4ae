#pragma once
// One aircraft.cfg or sim.cfg file of a livery folder: its lines, its [fltsim.N] section
// numbers, its aircraft type, and its sections cut out and read into LiveryData
// (cfg_section.h reads one section; ivao_file.h reads the files of IVAO model sets).
//
// The scan driver runs each file as one task on a thread of its own:
//     LiveryList lf_searchLiveriesinFile(ScanState&, priority, path, taskCancel, TaskSlot)
// The slot is moved in and given back exactly once on every way out, an exception included.
// Problems go to the scan state's report lists; an exception is logged
// ("Exception in lf_searchLiveriesinFile {}: {}") and raised again, and the driver drops the
// file. When the scan's or the task's cancel flag is set, the task stops before its next
// section and returns an empty list.
//
// Lines are UTF-8: UTF-16 files are converted, and a line of an 8-bit file that is not valid
// UTF-8 is read as Windows-1252 (the simulator's code page), so byte E9 becomes "é"; the
// simulator link turns it back into the same byte.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_file.h"
#include "core/throttle.h"
#include "livery/livery_data.h"
#include "livery/scan_state.h"
#include "platform/windows_path.h"

namespace qdx {

using CfgLines = std::vector<std::string>;

inline constexpr std::size_t cfgFileLineReserve = 4048;
inline constexpr std::size_t cfgSectionLineReserve = 48;
// A header number above this skips the file; "[fltsim." without a number counts as it.
inline constexpr std::int32_t maxFltsimNumber = 10000;

// What the sections of one file share while they are read.
struct CfgFile {
    ScanState& scan;
    std::int32_t priority = 0;
    std::filesystem::path path;
    std::filesystem::path folder;     // the file's native parent; model, texture and sim are found from it
    std::string type;                 // the file's aircraft type
    const std::atomic<bool>& cancel;  // the task's own flag
    FolderListings listings{};        // the folder is listed once for all sections

    CfgFile(ScanState& s, std::int32_t prio, std::filesystem::path p, const std::atomic<bool>& taskCancel);
    bool stopRequested() const { return scan.cancelled.load() || cancel.load(); }
};

// The task bodies (see above).
LiveryList lf_searchLiveriesinFile(ScanState& scan, std::int32_t priority, const std::filesystem::path& path,
                                   const std::atomic<bool>& taskCancel, TaskSlot slot);

// The key parsers: the value when the whole line is a setting of the key (case-blind, value
// trimmed, never empty), else nothing. The view points into the line.
std::optional<std::string_view> lf_keyValue(std::string_view line, std::string_view key);
std::optional<std::string_view> lf_titleKey(std::string_view line);
std::optional<std::string_view> lf_simKey(std::string_view line);
std::optional<std::string_view> lf_modelKey(std::string_view line);
std::optional<std::string_view> lf_textureKey(std::string_view line);
std::optional<std::string_view> lf_atcModelKey(std::string_view line);
std::optional<std::string_view> lf_atcIdKey(std::string_view line);
std::optional<std::string_view> lf_parkingTypesKey(std::string_view line);
std::optional<std::string_view> lf_parkingCodesKey(std::string_view line);
// The line contains "atc_id=" / "atc_parking_types", exact case, anywhere.
bool lf_hasAtcIdKey(std::string_view line);
bool lf_hasParkingTypesKey(std::string_view line);

// The number text of a header line; "10000" for a line holding "[fltsim." or "[FLTSIM."
// that is no well-formed header; empty for every other line and for lines starting "//".
std::string lf_fltsimHeaderNumber(std::string_view line);

// Reads the file's lines in its encoding, as UTF-8 (see above). False when it cannot be read.
bool lf_readCfgLines(Charset charset, const std::filesystem::path& path, CfgLines& lines);

// False when the file must be skipped: a header number that does not fit 32 bits (logged
// "fltsim num {} incorrect"), or one outside 0..10000 (reported in invalidCfgFiles). A file
// without any header is listed in noSectionFiles and passes.
bool lf_checkFltsimNumbers(ScanState& scan, const CfgLines& lines, const std::filesystem::path& path);

// The type of the first atc_model line of the file, corrected by the database's fixes; empty
// (and reported) when there is none or it is unknown.
std::string lf_modelFromAtcModel(ScanState& scan, const std::filesystem::path& path, const CfgLines& lines);

// A known type as it is; a type of the database's fixes table corrected (listed in
// codeFixes); any other type listed in invalidAircraftCodes, giving an empty text.
std::string lf_knownOrFixedType(ScanState& scan, const std::filesystem::path& path, std::string type);

// Cuts the lines into sections and reads each (lf_procesFltSimSection); the records in
// LiveryData order. An empty list when a cancel flag is seen between sections.
LiveryList lf_procesFltSimSections(CfgFile& file, const CfgLines& lines);

// The cutting rule of both readers: a header opens a section; a line with "[" among its
// first six bytes (any "[" when anyBracketEnds) closes it and is dropped; other lines belong
// to an open section. Each section is handed over with its header first. False when a cancel
// flag stopped the cutting.
bool lf_forEachFltSimSection(CfgFile& file, const CfgLines& lines, bool anyBracketEnds,
                             const std::function<void(const CfgLines&)>& onSection);

// Test hooks; an empty function removes the hook. The first runs in each file task after the
// file's checks and before its first section (a test can hold a task there); the second at
// the start of every section, inside the section reader's handling (a test can throw there).
void gf_setBeforeFirstSectionHookForTests(std::function<void(const std::filesystem::path&)> hook);
void gf_setSectionHookForTests(std::function<void(const std::filesystem::path&, std::string_view header)> hook);
void lf_runBeforeFirstSectionHook(const std::filesystem::path& path);
void lf_runSectionHook(const std::filesystem::path& path, std::string_view header);

}  // namespace qdx
