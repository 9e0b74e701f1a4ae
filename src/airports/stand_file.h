#pragma once
// The airport stand file: meta, parameters and parkpositions as top-level elements with no
// single root. One format for archived, generated, add-on, handmade and learned files: the
// writer in its two modes, the readers of the stand list and of single parameters.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "airports/stand.h"

namespace qdx {

// The airport of one stand file as the writer takes it.
struct ApfAirport {
    std::string icao;
    std::string airportName;
    std::string bglPath;     // the scenery file it came from (UTF-8)
    std::string publisher;   // "simaddon", a publisher of the database, or "unknown"
    std::int32_t qfReal = 0;
    std::int32_t qfSoft = 0;
    std::int32_t altitude = 0;  // feet
    std::vector<Stand> stands;
};

enum class ApfWriteMode : std::int32_t {
    Learned = 0,    // what was learned at the park airport: overrides, changes, options
    Generated = 1,  // made by the scenery scan: every stand in full, no options
};

// Writes the stand file. `simulatorName` names the simulator in the meta block; `handmade`
// says whether the current park airport's file is handmade (only the learned mode reads it).
// The result is the save's: the file is written to a temporary file renamed over the old one.
bool gf_writeApf(const ApfAirport& airport, const std::filesystem::path& path, ApfWriteMode mode,
                 const std::string& simulatorName, bool handmade);
// Appends the `parameters` element; false when it cannot be appended.
bool lf_writeApfParameters(pugi::xml_document& doc, const ApfAirport& airport, ApfWriteMode mode, bool handmade);

// Appends every parkpos of the document's parkpositions to the list, each with fromBaseFile 1.
// A repeated id throws UserErrorException 94 "Parking position {} appears more than once?".
void lf_readParkpositions(const pugi::xml_document& doc, std::vector<Stand>& stands);
// Builds one stand from its parkpos element and appends it. Nothing is appended for a stand at
// exactly 0/0, nor for one with a non-finite latitude, longitude, heading or radius (logged).
// True when a stand was appended.
bool lf_readParkpos(const pugi::xml_node& parkpos, const std::string& id, std::uint32_t fromBaseFile,
                    std::vector<Stand>& stands);

struct OptionIdentity {
    std::string airline;
    std::string type;
    std::string callsign;
    std::string coupledCallsign;
};
// The registration database wins over the file's "airl"/"type" (operator over airline);
// "cs" is split at its first ":".
OptionIdentity lf_readParkposOpt(const pugi::xml_node& opt);
// One `opt` element as a stand option with the given seq and origin; "day" is read unsigned
// by the stand file reader and signed by the learned file reader.
StandOption gf_readStandOption(const pugi::xml_node& opt, std::int32_t seq, std::uint32_t fromBaseFile,
                               bool signedDay);

// Loads a stand file with pugixml's default parsing; anything but a regular file (a folder
// where the file should be) fails as a read error without being opened.
pugi::xml_parse_result gf_loadStandFile(pugi::xml_document& doc, const std::filesystem::path& path);

// The meta rows "author", "date" and "version" are all present; each row read is copied into
// the meta settings of its name.
bool gf_hasMetaRows(const pugi::xml_document& doc);

// "/parameters/parameter[@name='{}']": nothing when absent; false, 0 or "" without a value.
std::optional<bool> lf_readApfBool(const pugi::xml_document& doc, const std::string& name);
std::optional<std::int32_t> lf_readApfInt(const pugi::xml_document& doc, const std::string& name);
std::optional<std::string> lf_readApfString(const pugi::xml_document& doc, const std::string& name);

}  // namespace qdx
