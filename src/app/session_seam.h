#pragma once
// SEAM until the session (start-up, run, closing down) lands: the body of the session worker
// thread. This stand-in logs, waits for the stop flags, logs the exit reason, flushes the log
// and asks the window to save its position and quit.
namespace qdx {

void gf_sessionWorkerBody();

}  // namespace qdx
