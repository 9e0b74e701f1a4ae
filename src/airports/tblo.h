#pragma once
// The unrecognised airports: the generated stand files of add-on airports whose publisher's
// archive lacks them (or has fewer stands) are copied into the tblo folder and packed into
// tblo\tblo.zip for the maker, and Log.txt asks the user to mail it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qdx {

class ZipArchive;

// Files collected into tblo.zip in this run; 0 when none (or the zip failed).
extern std::atomic<std::int64_t> collectedAirportCount;
// The last collection made copies but no zip that passed: the tblo folder stays for a look.
extern std::atomic<bool> tbloZipFailed;

// tblo\tblo.zip, relative to the program folder.
std::filesystem::path gf_tbloZipPath();

// The 4-character stems of the .xml files (any case) directly in airports\my_thirdparty.
std::vector<std::string> lf_listThirdpartyXmlStems();
void lf_prepareTblo(const std::vector<std::string>& stems);
bool lf_zipFolder(const std::filesystem::path& zipPath);
// Closes the archive (which writes it): true when files were added, the close succeeded and
// the zip file exists with a size above 0.
bool lf_closeZipAndCheck(ZipArchive& archive, const std::filesystem::path& zipPath, std::int64_t files);
std::optional<std::vector<std::uint8_t>> lf_readWholeFile(const std::filesystem::path& path);

}  // namespace qdx
