/*
 * Finds the simulator's install folder through the registry and works out its major version. Two
 * flags are filled during static initialisation; lf_checkP3dInstall reads them and, when exactly
 * one is set, stores that version's SetupPath in the settings. gf_p3dVersionFromInstallPath uses
 * the stored path and not the flags. The registry look-ups turn exceptions into false or an empty
 * text, while the other two throw UserErrorException with a text for the user.
 */
#include "core/p3d_install.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "core/errors.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/registry.h"
#include "core/utf.h"

namespace qdx {
namespace {

// Any version other than 5 selects the v6 key.
std::u16string_view lf_p3dKey(int version) {
    return version == 5 ? std::u16string_view(u"SOFTWARE\\Lockheed Martin\\Prepar3D v5")
                        : std::u16string_view(u"SOFTWARE\\Lockheed Martin\\Prepar3D v6");
}

constexpr const char* lf_noPathText = "No P3D install path detected, type full Install Path above, and press Enter";

// The setting is emptied before the throw, so that no earlier path outlives the failure.
[[noreturn]] void lf_throwNoInstallPath() {
    auto& s = gf_settings();
    s.ALL_INSTALL_PATH.setValue("");
    s.ALL_INSTALL_PATH.setControlText();
    throw UserErrorException(151, lf_noPathText);
}

bool lf_anyFolderSet() {
    auto& s = gf_settings();
    for (const auto& p : s.lfolder)
        if (!p.value().empty()) return true;
    for (const auto& p : s.afolder)
        if (!p.value().empty()) return true;
    return false;
}

// The last component of a Windows or POSIX path, trailing separators ignored.
std::string_view lf_lastComponent(std::string_view path) {
    // Cutting the trailing separators first makes "D:\Prepar3D v5\" give "Prepar3D v5" instead of
    // an empty name. The result points into the caller's text, which must outlive it.
    const auto end = path.find_last_not_of("\\/");
    if (end == std::string_view::npos) return {};
    const auto trimmed = path.substr(0, end + 1);
    const auto slash = trimmed.find_last_of("\\/");
    return slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
}

}  // namespace

// These initialisers run in no fixed order relative to other source files, so gf_p3dInstalled must
// not come to depend on their globals.
bool p3dV5Detected = gf_p3dInstalled(5);
bool p3dV6Detected = gf_p3dInstalled(6);

void gf_detectP3dInstalls() {
    p3dV5Detected = gf_p3dInstalled(5);
    p3dV6Detected = gf_p3dInstalled(6);
}

bool gf_p3dInstalled(int version) {
    try {
        // Opening the key is the whole test; the object itself is not used.
        const auto key = RegistryKey::openLocalMachine(lf_p3dKey(version));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::u16string gf_p3dSetupPath(int version) {
    try {
        const auto key = RegistryKey::openLocalMachine(lf_p3dKey(version));
        return key.getStringValue(u"SetupPath");
    } catch (const std::exception&) {
        return {};
    }
}

void lf_checkP3dInstall() {
    if (p3dV5Detected && p3dV6Detected) {
        throw UserErrorException(
            153, "More than one P3D version detected, type full Install Path to wanted version above and press Enter");
    }
    if (p3dV5Detected || p3dV6Detected) {
        // Exactly one flag is set here, because the case of both has thrown above.
        const int version = p3dV5Detected ? 5 : 6;
        gf_log(fmt::format("P3Dv{}detected", version));
        const auto setupPath = gf_p3dSetupPath(version);
        if (setupPath.empty()) lf_throwNoInstallPath();
        const auto path = wide_to_utf8(setupPath);
        auto& s = gf_settings();
        s.ALL_INSTALL_PATH.setValue(path);
        s.ALL_INSTALL_PATH.setControlText();
        s.SIM_INSTALL_PATH.setValue(path);
        gf_writeParameter(s.SIM_INSTALL_PATH);
        return;
    }
    gf_showInfo("P3D not detected?", true);
    // One add-on folder is enough to go on without an install path.
    if (lf_anyFolderSet()) return;
    lf_throwNoInstallPath();
}

std::string gf_p3dVersionFromInstallPath() {
    auto& s = gf_settings();
    const std::string path = s.SIM_INSTALL_PATH.value();  // a copy: the window may change it
    // A marker has two characters, so a shorter path goes straight to P3D_VERSION.
    if (path.size() >= 2) {
        // Only the install folder's own name counts: "D:\Dev5\Prepar3D v6" is version 6.
        const auto name = lf_lastComponent(path);
        constexpr std::array<std::pair<std::string_view, const char*>, 4> markers{
            {{"v5", "5"}, {"V5", "5"}, {"v6", "6"}, {"V6", "6"}}};
        // The array order decides when a name holds both: "v6 and v5" gives 5.
        for (const auto& [marker, version] : markers)
            if (name.find(marker) != std::string_view::npos) return version;
    }
    const auto fallback = s.P3D_VERSION.value();
    if (fallback >= 5) return fmt::format("{}", fallback);
    throw UserErrorException(
        77, fmt::format("P3D install path does not contain v5 or v6. Use hidden parameter {}, set it to 5 or 6.",
                        s.P3D_VERSION.name));
}

}  // namespace qdx
