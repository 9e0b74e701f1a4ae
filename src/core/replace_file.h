#pragma once
// Files the program owns are written to a temporary file beside the target and renamed
// over it, so neither a crash nor two writers leave a truncated file.
#include <filesystem>
#include <string>
#include <string_view>

namespace qdx {

// Empty on success, else what failed.
std::string gf_replaceFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qdx
