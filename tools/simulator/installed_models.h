#pragma once
// The AI models of an install, as the simulator learns them at its start: every
// [fltsim.N] section of the aircraft.cfg and sim.cfg files one folder below the kind folders
// (Airplanes, Rotorcraft) of a SimObjects folder gives one title. The kind folder says
// whether it is an aeroplane or a helicopter; [General] atc_model and the static height and
// pitch of [contact_points] apply to every title of the file.
#include <filesystem>
#include <string>
#include <vector>

#include "scenario.h"

namespace qdx::sim {

// The models under one SimObjects folder, in folder and file order, titles in `encoding`
// (as the scenario's texts). Files may be UTF-8 or in the narrow code page (Windows-1252).
// Throws std::runtime_error when the folder is not a directory.
std::vector<ModelSpec> gf_readInstalledModels(const std::filesystem::path& simObjects, const std::string& encoding);

// Adds the models of every folder to the scenario's own list (both are installed).
void gf_addInstalledModels(Scenario& scenario, const std::vector<std::filesystem::path>& simObjectsFolders);

}  // namespace qdx::sim
