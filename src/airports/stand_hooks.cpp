/*
 * Keeps the installed hook table behind a mutex and hands out copies, so a caller can run a hook
 * without holding the lock.
 */
#include "airports/stand_hooks.h"

#include <mutex>
#include <utility>

namespace qdx {
namespace {
std::mutex lf_hooksMutex;
StandFileHooks lf_hooks;  // guarded by lf_hooksMutex
}  // namespace

void gf_setStandFileHooks(StandFileHooks hooks) {
    std::lock_guard lock(lf_hooksMutex);
    lf_hooks = std::move(hooks);
}

StandFileHooks gf_standFileHooks() {
    std::lock_guard lock(lf_hooksMutex);
    return lf_hooks;
}

}  // namespace qdx
