/*
 * Reduces a lock name to one plain file name that cannot name a subfolder or a parent folder.
 */
#include "platform/shell.h"

namespace qdx {

std::string gf_lockFileName(std::string_view name) {
    for (std::string_view prefix : {"Local\\", "Global\\"}) {
        if (name.substr(0, prefix.size()) == prefix) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    std::string out;
    for (char c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_';
        out += keep ? c : '_';
    }
    // "Global\" alone leaves nothing and gives "_.lock"; ".." gives "_...lock".
    if (out.empty() || out.front() == '.') out.insert(out.begin(), '_');
    return out + ".lock";
}

}  // namespace qdx
