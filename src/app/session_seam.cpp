#include "app/session_seam.h"

#include <fmt/format.h>

#include "app/window_paint.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/stop.h"

namespace qdx {

void gf_sessionWorkerBody() {
    gf_log("Session worker waiting for the stop request");
    while (!gf_stopping()) gf_sleepMs(100);
    gf_log(fmt::format("Exiting: {}", gf_exitReasonText(exitReason())));
    // The log is complete on disk before the window may end the process.
    gf_flushLog();
    if (UiPort* ui = gf_mainWindow()) ui->postMessage(wmApp + 2);
}

}  // namespace qdx
