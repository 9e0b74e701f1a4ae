/*
 * Keeps one process-wide name behind a mutex; readers get a copy, which a later set cannot change.
 */
#include "core/simulator_name.h"

#include <mutex>

namespace qdx {
namespace {
std::mutex lf_mutex;
std::string lf_name = "MSFS";
}  // namespace

std::string simulatorName() {
    std::lock_guard lock(lf_mutex);
    return lf_name;
}

void gf_setSimulatorName(const std::string& name) {
    std::lock_guard lock(lf_mutex);
    lf_name = name;
}

}  // namespace qdx
