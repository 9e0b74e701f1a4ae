#pragma once
// AI flight plans: one small AceXML plan per created live aircraft, in the folder
// orig_dest of the data folder, which lives for one session.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "refdata/dbase.h"

namespace qdx {

// The plan folder (empty until gf_createFlightPlanFolder ran).
std::filesystem::path gf_flightPlanFolder();

// "{}.pln" of the object id, relative: callers put it after the plan folder.
std::filesystem::path gf_flightPlanPath(std::uint32_t objectId);

// The plan file's bytes: IFR for Buzjets, Large and Heavy, VFR for the others.
std::string gf_flightPlanText(AircraftCategory category, std::string_view origin, std::string_view destination);
// Writes the plan (a temporary file renamed over the old one); false when it cannot be written.
bool gf_writeFlightPlan(const std::filesystem::path& path, AircraftCategory category, std::string_view origin,
                        std::string_view destination);

// Session start: sets the plan folder, creates the data folder and the plan folder when
// missing; true when the plan folder exists afterwards. A failing status query throws the
// file-system error.
bool gf_createFlightPlanFolder();
// Close-down: removes the plan folder with every plan, retrying a few times when the
// simulator still holds a file; a failure is logged "gf_removeFlightPlanFolder: {}" and
// never thrown. True when the folder no longer exists.
bool gf_removeFlightPlanFolder();
// The plan of one object when it leaves the simulator; a failure is logged
// "gf_removeFlightPlanFile: {}" and never thrown. True when no such file remains.
bool gf_removeFlightPlanFile(std::uint32_t objectId);

}  // namespace qdx
