#pragma once
// Where the simulator's socket lives. The library and the stand-in agree on one fixed
// default in the user's runtime folder; a "SimConnect.cfg" file in the working folder can
// name another, and code (tests, the stand-in's --socket) can set one explicitly. No
// environment variable is read.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qdx {

// /run/user/<uid>/vlmr-simconnect/simconnect.sock when /run/user/<uid> exists, else
// /tmp/vlmr-simconnect-<uid>/simconnect.sock.
std::filesystem::path gf_defaultSimConnectSocketPath();

// An explicit socket path for every later open (empty: back to the config file and the default).
void gf_setSimConnectSocketPath(const std::filesystem::path& socket);

// The socket that SimConnect_Open uses for a configuration index: the explicit path, else
// the Address of that index's section of SimConnect.cfg in the working folder, else the default.
std::filesystem::path gf_simConnectSocketPath(std::uint32_t configIndex);

// The Address of section [SimConnect] (index 0) or [SimConnect.N] of a SimConnect.cfg text.
// A section that names a Protocol other than "Unix" gives nothing.
std::optional<std::filesystem::path> gf_socketPathFromConfig(std::string_view cfgText, std::uint32_t configIndex);

// True when the folder exists, is a real folder owned by this user and gives no rights to
// group or others; otherwise false with the reason in *why.
bool gf_isPrivateFolder(const std::filesystem::path& folder, std::string* why = nullptr);

// Creates the socket's folder with rights 0700 (parents as needed) or checks the one that is
// there; throws std::runtime_error when it is not private to this user.
void gf_preparePrivateFolder(const std::filesystem::path& folder);

}  // namespace qdx
