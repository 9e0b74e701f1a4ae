/*
 * Runs the livery part of a session start: a scan of the folders if one is requested, then the
 * load of the catalogue into the tables. The scan and the load are separate stages, so a start
 * without a scan uses the catalogue of an earlier one. Errors leave as exceptions, and a stopped
 * scan returns before the load.
 */
#include "livery/livery_scan.h"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/errors.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/simulator_name.h"
#include "core/window_state.h"
#include "livery/livery_tables.h"
#include "livery/scan_driver.h"

namespace qdx {

namespace {
std::mutex lf_hooksMutex;
LiveryScanHooks lf_hooks;  // under lf_hooksMutex

// Returns a copy, so that the hooks run without the mutex held; a hook that installs new hooks
// would otherwise block on it.
LiveryScanHooks lf_currentHooks() {
    std::lock_guard lock(lf_hooksMutex);
    return lf_hooks;
}
}  // namespace

std::filesystem::path gf_liveriesScannedPath() { return std::filesystem::path("output") / "LiveriesScanned.xml"; }

void gf_setLiveryScanHooks(LiveryScanHooks hooks) {
    std::lock_guard lock(lf_hooksMutex);
    lf_hooks = std::move(hooks);
}

void gf_scanLiveries() {
    auto& s = gf_settings();
    if (s.SCAN_LIVERIES.value()) {
        gf_setSimulatorName("P3D");
        gf_showInfo(fmt::format("Scanning {} for liveries ...", s.LIG_PRIORITIZE.value() ? "prioritized " : ""));
        gf_log(fmt::format("\n++++++++++++++++++++++++ liveries scan {} starts ++++++++++++++++++++++++++++++++",
                           "manual"));
        const auto folders = lf_collectLiveryFolders();
        if (folders.empty()) {
            // Helps the user before the error is raised: the manual and the parameters folder are
            // opened where a hook is installed.
            const LiveryScanHooks hooks = lf_currentHooks();
            if (hooks.openManual) (void)hooks.openManual();
            if (hooks.openParametersFolder) (void)hooks.openParametersFolder();
            throw UserErrorException(
                48, fmt::format("Exit {} first!   Then set one or more lfolder parameters to your liveries, see Manual 5.3",
                                "VLMR_P3D"));
        }
        switch (lf_scanLiveryFolders(folders)) {
            case ScanOutcome::noneFound:
                throw UserErrorException(53, "no liveries found");
            case ScanOutcome::stopped:
                // Nothing was written: the request stays, and the catalogue of an earlier scan
                // is not taken for this one.
                gf_flushLog();
                return;
            case ScanOutcome::found:
                break;
        }
        // Reached only after a successful scan. The exceptions and the stop above leave the option
        // on, so the next start scans again.
        s.SCAN_LIVERIES.setValue(false);
        gf_saveBoolParameter(s.SCAN_LIVERIES);
        s.SCAN_LIVERIES.setCheckMark();
        gf_windowState().invalidate(bands::options);
        gf_windowState().invalidate(bands::status);
        gf_log("\n++++++++++++++++++++++++ liveries scan ends ++++++++++++++++++++++++++++++++\n");
    }
    // Also runs when no scan was requested.
    gf_processScannedLiveries();
    gf_flushLog();
}

}  // namespace qdx
