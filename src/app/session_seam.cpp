#include "app/session_seam.h"

#include <fmt/format.h>

#include "app/window_paint.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/parameter_store.h"
#include "core/stop.h"
#include "refdata/airport_table.h"
#include "refdata/dbase.h"

namespace qdx {

void gf_sessionWorkerBody() {
    // The first steps of a session start-up: every setting, then the reference data
    // (the database once per process, the airport table every session).
    try {
        lf_readAllParameters();
        gf_flushLog();
        static const bool dbaseRead = gf_readDbase();
        (void)dbaseRead;
        gf_readAirports();
    } catch (const std::exception& e) {
        gf_showError(e.what());
    }
    gf_log("Session worker waiting for the stop request");
    while (!gf_stopping()) gf_sleepMs(100);
    gf_log(fmt::format("Exiting: {}", gf_exitReasonText(exitReason())));
    // The log is complete on disk before the window may end the process.
    gf_flushLog();
    if (UiPort* ui = gf_mainWindow()) ui->postMessage(wmApp + 2);
}

}  // namespace qdx
