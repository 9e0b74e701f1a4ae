#pragma once
// Small shell services that any thread may call.
#include <filesystem>

namespace qdx {

// The roaming AppData folder, or an empty path after logging "Could not find the AppData path".
std::filesystem::path gf_appDataPath();
// Opens in the file manager the folder that holds an existing file or folder.
bool gf_openContainingFolder(const std::filesystem::path& path);
// Opens the folder of parameters.xml; a message box tells the user when it cannot.
bool gf_openParametersFolder();
// Opens the folder that holds docs/Manual.pdf; a message box tells the user when it cannot.
bool gf_openManual();

}  // namespace qdx
