#pragma once
// Folder helpers: the report folders, clearing a folder, counting its files.
#include <cstdint>
#include <filesystem>

namespace qdx {

// "output" in the working folder, and in it "info" and "errors" for the scan reports.
const std::filesystem::path& gf_outputFolder();
const std::filesystem::path& gf_infoReportFolder();
const std::filesystem::path& gf_errorReportFolder();
// "tblo": airports that were not recognised, collected for the maker.
const std::filesystem::path& gf_tbloFolder();

// Removes every entry directly in the folder (files, empty subfolders; links themselves,
// never their targets). The first file-system error ends the clean-up and is logged as
// "gf_removeFilesFromDirectory exception: {}"; nothing is thrown.
void gf_removeFilesFromDirectory(const std::filesystem::path& folder);
// The same for the entries of "tblo" whose extension is .xml in any case.
void gf_removeXMLFilesFromDirectory();
// Regular files directly in the folder (links followed); 0 when it does not exist.
// File-system errors throw std::filesystem::filesystem_error.
std::int64_t gf_countFilesInDirectory(const std::filesystem::path& folder);

}  // namespace qdx
