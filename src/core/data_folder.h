#pragma once
// The program's data folder ("VLMR_P3D" in the user's roaming AppData folder): it holds
// parameters.xml and the AI flight plans. The entry point sets it; tests point it elsewhere.
#include <filesystem>

namespace qdx {

std::filesystem::path dataFolder();
void gf_setDataFolder(const std::filesystem::path& folder);

}  // namespace qdx
