/*
 * Writes the bytes to a uniquely named sibling file, then renames that over the target; staying in
 * one directory keeps the rename within one file system.
 */
#include "core/replace_file.h"

#include <atomic>
#include <fstream>

#include <fmt/format.h>
#include <unistd.h>

#include "core/utf.h"

namespace qdx {

std::string gf_replaceFile(const std::filesystem::path& path, std::string_view bytes) {
    static std::atomic<unsigned> counter{0};
    auto tmp = path;
    // The process id separates programs, the counter separates calls within one.
    tmp += fmt::format(".tmp{}-{}", static_cast<long>(::getpid()), counter.fetch_add(1));
    std::error_code ec;
    {
        std::ofstream out(tmp, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!out.is_open()) return fmt::format("cannot write '{}'", tmp.string());
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushing brings a write error to light before the rename can replace the target.
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(tmp, ec);
            return fmt::format("cannot write '{}'", tmp.string());
        }
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        // A second error code keeps the rename's message intact.
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        return ec.message();
    }
    return {};
}

}  // namespace qdx
