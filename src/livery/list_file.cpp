/*
 * Passes the lines to the shared text writer and returns its result.
 */
#include "livery/list_file.h"

#include "core/text_file.h"

namespace qdx {

bool lf_writeListToFile(const std::vector<std::string>& lines, const std::filesystem::path& path) {
    return gf_writeLinesToFile(lines, path);
}

}  // namespace qdx
