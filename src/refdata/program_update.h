#pragma once
// A newer program version is never run by the program: its installer is fetched, checked
// against the SHA-256 digest that versions.json publishes for it, unpacked into the folder
// new_version below the program folder and handed to the user, who runs it.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/version.h"

namespace qdx {

// Names in the working folder (the program folder).
inline const std::filesystem::path newVersionFolder{"new_version"};
inline const std::filesystem::path extractedInstaller{"install_new_version.exe"};

// "setup_VLMR_P3D_d_v11.8.0.zip"
std::string gf_installerArchiveName(const VersionData& version);

// Downloads the installer archive of the version, refuses it unless its SHA-256 digest is
// the one given (64 hex digits), and moves its installer into new_version. True when
// new_version/install_new_version.exe is that installer. File-system errors in preparing
// new_version leave it as std::filesystem::filesystem_error.
bool gf_downloadNewProgramVersion(const VersionData& version, std::string_view sha256Hex);

// After a successful gf_downloadNewProgramVersion: fetches the release notes, writes
// README.txt with the installer hint, opens the folder for the user and requests the stop
// with NEW VERSION.
void gf_handOverNewVersion();

// How the user should run the installer from this program folder.
std::string gf_installerHint(const std::filesystem::path& programFolder);

// Shows a warning box without owner window and waits until the user closes it. The entry
// point installs the window's; without one the text goes to the log.
void gf_setUpdateWarningBox(std::function<void(std::string_view text, std::string_view caption)> box);

}  // namespace qdx
