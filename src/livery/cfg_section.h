#pragma once
// One [fltsim.N] section of an aircraft.cfg or sim.cfg file into at most one LiveryData:
// its keys, the model, texture and flight-model files it names, the titles not to be used,
// its airline from its parking codes, its registration or the registration database, and
// whether it is a cargo livery. Every problem becomes one line of the scan's report lists.
#include <string>
#include <string_view>
#include <vector>

#include "livery/cfg_file.h"

namespace qdx {

// The section's lines, header first. A list of no or one record. An exception is logged
// ("Exception in lf_procesFltSimSection: {}, file: {}") and raised again.
LiveryList lf_procesFltSimSection(CfgFile& file, const CfgLines& section);

// An atc_id value as both readers check it: split at commas and trimmed, valid when every
// part is non-empty, at most 12 characters long and holds no "*". The registration is the
// single part, or empty for several.
bool lf_checkAtcIdParts(std::string_view value, std::string& registration);

// The number of characters of a UTF-8 text.
std::size_t lf_characterCount(std::string_view text);

}  // namespace qdx
