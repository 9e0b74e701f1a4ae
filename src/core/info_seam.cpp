/*
 * Passes a text to the installed handler, or logs it while none is installed; the handler pointer
 * is atomic, so one thread may install it while another shows a text.
 */
#include "core/info_seam.h"

#include <atomic>

#include "core/log.h"
#include "core/stop.h"

namespace qdx {
namespace {
std::atomic<ShowInfoHandler> lf_handler{nullptr};
}  // namespace

void gf_setShowInfoHandler(ShowInfoHandler handler) { lf_handler.store(handler, std::memory_order_release); }

void gf_showInfoFromCore(std::string_view text, bool log) {
    if (const auto handler = lf_handler.load(std::memory_order_acquire)) {
        handler(text, log);
        return;
    }
    if (log && !text.empty() && !gf_stopping()) gf_log(text);
}

}  // namespace qdx
