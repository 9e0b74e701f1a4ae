#pragma once
// The user's RealTraffic licence key: found in RealTraffic.lic, either in the RealTraffic
// application's folder under the roaming AppData folder or in the program folder.
// The key is a secret of the user's: it is never logged, shown or put into an error text.
#include <filesystem>
#include <string>
#include <string_view>

namespace qdx {

// A key equal to this text, byte for byte, counts as no key.
inline constexpr std::string_view licensePlaceholder = "fill in your license here";

// Set by gf_readRTLicense, read only by the login.
extern std::string rtLicenseKey;

// The key in one licence file (the "License" member of the JSON object on its first line),
// or an empty text for no key. Throws UserErrorException 901 when the first line is no
// usable JSON; the text names the path and what is wrong, never the file's content.
std::string lf_readLicenseFile(const std::filesystem::path& path);

// Empties and re-reads rtLicenseKey: the RealTraffic application's file
// (appDataFolder/InsideSystems/RealTraffic.lic) first, then RealTraffic.lic in the working
// folder. Throws UserErrorException 899 (no file, or no usable key in the chosen one),
// 900 (two different keys) or 901; a file-system error when a file cannot be looked at.
void gf_readRTLicense(const std::filesystem::path& appDataFolder);

// Writes the template RealTraffic.lic into the working folder, readable by the user only,
// and logs it.
void lf_createLicenseTemplate();

}  // namespace qdx
