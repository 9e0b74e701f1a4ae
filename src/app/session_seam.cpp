#include "app/session_seam.h"

#include <fmt/format.h>

#include "app/window_paint.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/parameter_store.h"
#include "core/stop.h"
#include "core/version_update.h"
#include "refdata/update_check.h"
#include "refdata/airport_table.h"
#include "refdata/dbase.h"

namespace qdx {

namespace {

void lf_endSession() {
    gf_log(fmt::format("Exiting: {}", gf_exitReasonText(exitReason())));
    // The log is complete on disk before the window may end the process.
    gf_flushLog();
    if (UiPort* ui = gf_mainWindow()) ui->postMessage(wmApp + 2);
}

}  // namespace

void gf_sessionWorkerBody() {
    // The first steps of a session start-up: every setting, then the reference data
    // (the database once per process, the airport table every session).
    try {
        lf_readAllParameters();
        gf_flushLog();
        lf_createFolders();
        gf_checkForUpdates();  // once per process
        if (gf_stopping()) return lf_endSession();
        static const bool dbaseRead = gf_readDbase();
        (void)dbaseRead;
        gf_readAirports();
    } catch (const std::exception& e) {
        gf_showError(e.what());
    }
    gf_log("Session worker waiting for the stop request");
    while (!gf_stopping()) gf_sleepMs(100);
    lf_endSession();
}

}  // namespace qdx
