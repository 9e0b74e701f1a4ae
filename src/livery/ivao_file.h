#pragma once
// aircraft.cfg files of IVAO model sets (paths holding "ivao_x-csl" or "IVAO_MTL"): the type
// comes from the folder name IVAO_<type>, the airline from the first three characters of
// the title; every livery is a passenger livery. Cutting and keys as in cfg_file.h.
//
// Task body, with the same contract as lf_searchLiveriesinFile:
//     LiveryList lf_searchIvaoLiveriesinFile(ScanState&, priority, path, taskCancel, TaskSlot)
// The records come in file order. An exception is raised again without a log line of its own.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "livery/cfg_file.h"

namespace qdx {

LiveryList lf_searchIvaoLiveriesinFile(ScanState& scan, std::int32_t priority, const std::filesystem::path& path,
                                       const std::atomic<bool>& taskCancel, TaskSlot slot);

// The type from ...\IVAO_MTL\IVAO_<type>\aircraft.cfg, trimmed and corrected; empty (and
// reported) when the path is of another form or the type is unknown.
std::string lf_ivaoModelFromPath(ScanState& scan, const std::filesystem::path& path);

// The records of the sections whose airline is set, in file order; any "[" ends a section.
LiveryList lf_procesIvaoFltSimSections(CfgFile& file, const CfgLines& lines);

// The record of one section, or an empty one.
LiveryData lf_procesIvaoFltSimSection(CfgFile& file, const CfgLines& section);

// Not cut at ";"; otherwise as the other reader's atc_id check.
bool lf_checkAtcId(std::string_view value, std::string& registration);

}  // namespace qdx
