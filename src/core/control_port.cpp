/*
 * Holds the installed control port in an atomic pointer; installing nullptr removes it again.
 */
#include "core/control_port.h"

#include <atomic>

namespace qdx {
namespace {
std::atomic<ControlPort*> lf_port{nullptr};
}
ControlPort* gf_controlPort() { return lf_port.load(std::memory_order_acquire); }
void gf_setControlPort(ControlPort* port) { lf_port.store(port, std::memory_order_release); }
}  // namespace qdx
