#pragma once
// Path texts from stand files, link files and locations, where "/" and "\" both separate:
// turned into components, refused when they could lead out of the program folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qdx {

// The components of a relative path text; empty and "." components are left out. Nothing for
// an absolute text, a ".." component, a URL ("://"), a drive or any other ":", or a control
// character.
std::optional<std::vector<std::string>> gf_splitPathText(std::string_view text);

// A location under airports as a path of the program folder; nothing when it is refused or
// does not begin with the airports folder.
std::optional<std::filesystem::path> gf_localStandPath(std::string_view text);

}  // namespace qdx
