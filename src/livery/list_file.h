#pragma once
// Plain list reports of the livery catalogue (output\errors, output\info).
#include <filesystem>
#include <string>
#include <vector>

namespace qdx {

// Each line followed by "\n", byte for byte, replacing the file through a temporary file
// renamed over it. False when it cannot be written.
bool lf_writeListToFile(const std::vector<std::string>& lines, const std::filesystem::path& path);

}  // namespace qdx
