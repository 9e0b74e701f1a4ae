#pragma once
// The world the fuzz targets parse in: a folder of their own with a small registration
// database, a park airport, a blocked callsign and a traffic engine that takes what it gets.
#include <filesystem>

namespace qdx::fuzz {

// Once per process; returns the world's folder (the working folder stays as it was).
const std::filesystem::path& gf_fuzzWorld();

}  // namespace qdx::fuzz
