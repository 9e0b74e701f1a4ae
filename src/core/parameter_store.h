#pragma once
// parameters.xml: reading every stored setting at session start, saving single settings
// the moment they change, and the program's one way of saving XML documents.
//
// One mutex serialises every load-change-save of parameters.xml, and every save writes a
// temporary file beside the target and renames it over, so two threads saving at once
// lose neither change and a crash leaves no truncated file. The window's controls are
// touched only after that mutex is released.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "core/parameters.h"

namespace qdx {

// Reads every stored setting (session start): adds missing entries with their defaults,
// clamps numbers, removes empty folder entries, sets check marks and list selections,
// rewrites the file, runs the version update, derives MAX_FIT_FL and sets the range.
void lf_readAllParameters();

// Reads the six load groups in order and rewrites parameters.xml.
void gf_readParameters(const std::vector<BoolParameter*>& bools,
                       const std::vector<BoolControlParameter*>& checkBoxes,
                       const std::vector<IntParameter*>& numbers,
                       const std::vector<IntControlParameter*>& listNumbers,
                       const std::vector<StringParameter*>& texts,
                       const std::vector<StringControlParameter*>& editTexts);

// Store the setting's current value in parameters.xml and log it. Callers set the value first.
void gf_saveBoolParameter(const BoolParameter& p);
void lf_writeIntParameter(const IntParameter& p);
void gf_writeParameter(const StringParameter& p);
void gf_setParameter(StringParameter& p, std::string text);
// Reads one number from parameters.xml (clamped, not logged); false when the file or the
// entry is missing (a missing entry gives the default).
bool gf_readStoredParameter(IntParameter& p);
// True when parameters.xml held the setting's entry when the settings were last read
// (gf_readParameters), false when it was missing and took its default.
bool gf_wasStoredAtRead(const Parameter& p);
// Removes the setting's entry; true when one was removed and the file saved.
bool gf_removeParameter(const Parameter& p);

// Append one `parameter` element (name, value) under the element; false when it cannot be added.
bool gf_appendBoolParameterNode(pugi::xml_node element, const std::string& name, bool value);
bool gf_appendIntParameterNode(pugi::xml_node element, const std::string& name, std::int32_t value);
bool gf_appendParameterNode(pugi::xml_node element, const std::string& name, const std::string& value);

// Saves any of the program's XML documents: declaration version "1.0", encoding "UTF-8",
// two-blank indent, written to a temporary file and renamed over the target. A failure is
// logged and gives false.
bool gf_saveXml(pugi::xml_document& doc, const std::filesystem::path& path);

// Appends the meta block (author, version, date, copyright, simulator row) to the node;
// true when all five rows were appended.
bool gf_writeMeta(pugi::xml_node node);
// Copies the value of the top-level meta row named like the item into the item; an absent
// row clears it and gives false.
bool gf_readMetaInfo(const pugi::xml_document& doc, StringParameter& item);

float gf_halfHoursToHours(std::int32_t halfHours);
// Onto the allowed values of RANGE.
std::int32_t gf_snapRange(std::int32_t nm);
// Onto the allowed values of AIRP_HEIGHT.
std::int32_t lf_snapHeight(std::int32_t feet);
// Sets MAX_FIT (clamped) and MAX_FIT_FL together; logs the value unless quiet.
void gf_setMaxFit(std::int32_t halfHours, bool quiet);
// Sets RANGE (clamped), selects it in its list, and sets rangeNm and rangeMetres from it.
void gf_setRange(std::int32_t nm);

bool isFolderParameter(std::string_view name);
std::string gf_xmlAttributeString(pugi::xml_node element, const char* attributeName);
void gf_logUnlessStopping(std::string_view text);
// name="value"
void gf_logParameter(const StringParameter& p);

}  // namespace qdx
