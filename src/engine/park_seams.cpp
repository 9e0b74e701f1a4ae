#include "engine/park_seams.h"

#include <mutex>
#include <utility>
#include <vector>

#include "engine/engine_state.h"

namespace qdx {
namespace {

std::mutex lf_hooksMutex;
ParkHostHooks lf_hooks;

}  // namespace

void gf_setParkHostHooks(ParkHostHooks hooks) {
    std::lock_guard lock(lf_hooksMutex);
    lf_hooks = std::move(hooks);
}

const ParkHostHooks& gf_parkHostHooks() {
    // Installed once before the session starts and read on the worker only.
    return lf_hooks;
}

}  // namespace qdx
