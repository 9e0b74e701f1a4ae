/*
 * Keeps the data folder path behind a mutex; readers get a copy that later changes do not touch.
 */
#include "core/data_folder.h"

#include <mutex>

namespace qdx {
namespace {
std::mutex lf_mutex;
std::filesystem::path lf_folder;
}  // namespace

std::filesystem::path dataFolder() {
    std::lock_guard lock(lf_mutex);
    return lf_folder;
}

void gf_setDataFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(lf_mutex);
    lf_folder = folder;
}

}  // namespace qdx
