#pragma once
// Learned stand files under airports/learned (stock, simaddon, thirdparty/<publisher>): what
// was learned and set at one park airport, read on top of its base stand file.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "airports/stand.h"

namespace qdx {

struct ApfHeader;

// airports/learned and its three class folders.
const std::filesystem::path& gf_learnedFolder();
const std::filesystem::path& gf_learnedStockFolder();
const std::filesystem::path& gf_learnedSimaddonFolder();
const std::filesystem::path& gf_learnedThirdpartyFolder();

// One folder name taken from outside text (a publisher): not empty, no separator, colon or
// control character, not "." or "..".
bool gf_isSafeComponent(std::string_view text);

// The learned file of a stand file's location (an archive path or a local path under
// airports) and its publisher. Empty for an empty location, and for a location or publisher
// that would lead outside the learned folder (logged once).
std::filesystem::path lf_learnedApfPath(std::string_view location, std::string_view publisher);

// Reads the learned file and merges it into the stand list and the settings; `header` is the
// description the base file gave (airport name; handmade, keepLearnedFile are set here).
void lf_readLearned(const std::filesystem::path& learnedPath, ApfHeader& header, std::vector<Stand>& stands);

// When the stand has the element's id: applies the radius and cargo changes and adds the
// options it does not hold yet; true. False for another id.
bool lf_applyLearnedChanges(const pugi::xml_node& parkpos, const std::string& id, Stand& stand);

}  // namespace qdx
