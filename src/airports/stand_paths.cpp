/*
 * Turns path texts into checked components: gf_localStandPath leaves splitting and refusing to
 * gf_splitPathText and adds the test for the airports folder, while gf_isSafeComponent judges a
 * single name by similar rules.
 */
#include "airports/stand_paths.h"

#include "airports/learned_file.h"

namespace qdx {
namespace {

bool lf_hasControl(std::string_view text) {
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as below
        // 0x20 without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return true;
    }
    return false;
}

bool lf_isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool gf_isSafeComponent(std::string_view text) {
    if (text.empty() || text == "." || text == "..") return false;
    for (const char c : text) {
        if (lf_isSeparator(c) || c == ':') return false;
    }
    return !lf_hasControl(text);
}

std::optional<std::vector<std::string>> gf_splitPathText(std::string_view text) {
    if (text.empty() || lf_isSeparator(text.front()) || lf_hasControl(text)) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // With "<=" a trailing separator yields one last empty part, which is dropped:
    // "airports//a/./b.xml/" gives airports, a, b.xml.
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !lf_isSeparator(text[end])) ++end;
        const std::string_view part = text.substr(start, end - start);
        if (part == ".." || part.find(':') != std::string_view::npos) return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

std::optional<std::filesystem::path> gf_localStandPath(std::string_view text) {
    const auto parts = gf_splitPathText(text);
    // A lone "airports" names the folder, not a file in it; the comparison is case-sensitive.
    if (!parts || parts->size() < 2 || parts->front() != "airports") return std::nullopt;
    std::filesystem::path p;
    for (const auto& part : *parts) p /= part;
    return p;
}

}  // namespace qdx
