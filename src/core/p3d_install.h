#pragma once
// Which Prepar3D versions are installed (their registry keys), where the one in use lies,
// and its major version.
#include <string>

namespace qdx {

// Whether the keys of Prepar3D v5 and v6 exist; set once before the entry point runs and
// only read afterwards.
extern bool p3dV5Detected;
extern bool p3dV6Detected;
// Looks at the registry again and sets both flags. The program's static start does it;
// tests call it after pointing the registry reader at their own file.
void gf_detectP3dInstalls();

// True when the version's key (5 or 6) can be opened for reading. Never throws.
bool gf_p3dInstalled(int version);
// The version's "SetupPath" (REG_SZ); empty when the key or the value is missing, of
// another type or unreadable. Never throws.
std::u16string gf_p3dSetupPath(int version);

// Session start-up, when no install folder is known: takes it from the one installed
// version and stores it in SIM_INSTALL_PATH. Throws UserErrorException 153 when both
// versions are installed, 151 when the folder cannot be found and no add-on folder is set.
void lf_checkP3dInstall();

// "5" or "6": from the last component of SIM_INSTALL_PATH, else from P3D_VERSION. Throws
// UserErrorException 77 only when P3D_VERSION is below 5. Any thread may call it.
std::string gf_p3dVersionFromInstallPath();

}  // namespace qdx
