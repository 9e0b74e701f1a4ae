/*
 * Finds the roaming AppData folder and opens folders in the file manager. gf_openParametersFolder
 * and gf_openManual each build a path and pass it to gf_openContainingFolder, which reports
 * failure only by its result and, for a shell error, the log. The warning to the user comes from
 * those two callers.
 */
#include "app/shell_helpers.h"

#include <cstdio>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "app/window_paint.h"
#include "core/data_folder.h"
#include "core/log.h"
#include "platform/shell.h"

namespace qdx {
namespace {

void lf_warningBox(const char* text) {
    if (UiPort* ui = gf_mainWindow()) {
        ui->messageBox(text, "VLMR", MessageIcon::Warning);
    } else {
        std::fprintf(stderr, "VLMR: %s\n", text);
    }
}

}  // namespace

std::filesystem::path gf_appDataPath() {
    auto folder = gf_roamingAppDataFolder();
    if (!folder) {
        gf_logError("Could not find the AppData path");
        return {};
    }
    return *folder;
}

bool gf_openContainingFolder(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return false;
    // A bare file name such as "Manual.pdf" has an empty parent, which leaves no folder to open.
    const auto parent = path.parent_path();
    if (parent.empty()) return false;
    std::string error;
    if (gf_shellOpenFolder(parent, &error)) return true;
    gf_log(fmt::format("gf_openContainingFolder: {}", error));
    return false;
}

bool gf_openParametersFolder() {
    if (gf_openContainingFolder(dataFolder() / "parameters.xml")) return true;
    lf_warningBox("Could not open folder with parameters.xml");
    return false;
}

bool gf_openManual() {
    std::error_code ec;
    const auto manual = std::filesystem::current_path(ec) / "docs" / "Manual.pdf";
    // If the current folder cannot be read, the path would be just docs/Manual.pdf, so ec is
    // tested first.
    if (!ec && gf_openContainingFolder(manual)) return true;
    lf_warningBox("Could not open local folder with Manual");
    return false;
}

}  // namespace qdx
