/*
 * Reads and writes the program's settings as name/value entries of parameters.xml. At session
 * start lf_readAllParameters lists the settings by type and gf_readParameters fills them from the
 * file or from their defaults, then saves it. Later changes go through lf_saveEntry or
 * gf_removeParameter, which load the file again, change one entry and save. One mutex spans each
 * such load-change-save, so that two threads cannot undo each other's change; gf_saveXml itself
 * takes no lock. The rest handles meta blocks and maps numbers to fixed steps.
 */
#include "core/replace_file.h"
#include "core/timeutil.h"
#include "core/utf.h"
#include "core/parameter_store.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/log.h"
#include "core/simulator_name.h"
#include "core/stop.h"
#include "core/timeutil.h"
#include "core/version.h"
#include "core/version_update.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;

// Serialises every load-change-save of parameters.xml.
std::mutex& lf_parametersFileMutex() {
    // Not recursive: code that holds it must not call lf_saveEntry, gf_readStoredParameter or
    // gf_removeParameter, which lock it themselves.
    static std::mutex m;
    return m;
}


const char* lf_boolText(bool v) { return v ? "true" : "false"; }

// The store logs nothing while the program stops.
void lf_log(std::string_view line) {
    if (!gf_stopping()) gf_log(line);
}

// The first entry of that name in document order. The key travels as an XPath variable,
// so no text can change what the query does.
pugi::xml_node lf_selectByName(const pugi::xml_node& root, const char* query, const std::string& name) {
    pugi::xpath_variable_set vars;
    vars.add("name", pugi::xpath_type_string);
    vars.set("name", name.c_str());
    const pugi::xpath_query q(query, &vars);
    // Without a match this is a null node, which tests false and whose attributes read as empty.
    return root.select_node(q).node();
}

pugi::xml_node lf_findEntry(const pugi::xml_document& doc, const std::string& name) {
    return lf_selectByName(doc, "/parameters/parameter[@name=$name]", name);
}

// Missing and Unreadable are kept apart because an unreadable file may still hold settings worth
// keeping.
enum class LoadState { Loaded, Missing, Unreadable };

LoadState lf_load(pugi::xml_document& doc, const fs::path& path, std::string& why) {
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    const auto result = doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto);
    if (result) return LoadState::Loaded;
    doc.reset();  // a failed parse leaves a partial tree behind
    // If the existence check itself failed, the file may well be there, so it counts as Unreadable
    // and lf_loadForChange tries to keep a copy.
    if (!exists && !ec) return LoadState::Missing;
    why = fmt::format("{} at offset {}", result.description(), result.offset);
    return LoadState::Unreadable;
}

// Loads parameters.xml for a change. A file that exists but does not load is first kept
// as parameters0.xml, so that the file written next loses none of the user's settings;
// mayWrite is cleared when it could not be kept.
LoadState lf_loadForChange(pugi::xml_document& doc, const fs::path& path, bool& mayWrite) {
    std::string why;
    const auto state = lf_load(doc, path, why);
    // Writing is also allowed for a missing file, since there is nothing to lose.
    mayWrite = true;
    if (state != LoadState::Unreadable) return state;
    const auto kept = gf_generationPath(path, 1);
    if (gf_save1GenerationOf(path)) {
        gf_logError(fmt::format("'{}' cannot be read ({}), kept as '{}'", gf_pathToUtf8(path), why, gf_pathToUtf8(kept)));
    } else {
        gf_logError(fmt::format("'{}' cannot be read ({}) nor kept as '{}', it is left as it is", gf_pathToUtf8(path),
                                why, gf_pathToUtf8(kept)));
        mayWrite = false;
    }
    return state;
}

bool lf_replaceFile(const fs::path& path, const std::string& bytes) {
    const auto error = gf_replaceFile(path, bytes);
    if (!error.empty()) gf_logError(fmt::format("Saving '{}' failed: {}", gf_pathToUtf8(path), error));
    return error.empty();
}

// A null parent is refused, so callers may pass the result of a look-up without testing it.
bool lf_appendEntry(pugi::xml_node element, const std::string& name, const char* value) {
    if (!element) return false;
    auto e = element.append_child("parameter");
    if (!e) return false;
    auto n = e.append_attribute("name");
    auto v = e.append_attribute("value");
    return n && v && n.set_value(name.c_str()) && v.set_value(value);
}

// Sets the entry's value, giving it a `value` attribute when it has none, or appends the
// entry; then saves. Under the file mutex.
void lf_saveEntry(const std::string& name, const std::string& valueText, const std::string& logLine) {
    std::lock_guard lock(lf_parametersFileMutex());
    const auto path = parametersPath();
    pugi::xml_document doc;
    bool mayWrite = true;
    if (lf_loadForChange(doc, path, mayWrite) == LoadState::Loaded) {
        auto top = doc.child("parameters");
        if (!top) top = doc.append_child("parameters");
        // With several entries of one name only the first changes, which is also the one that
        // readXml takes.
        if (auto e = lf_findEntry(doc, name)) {
            auto v = e.attribute("value");
            if (!v) v = e.append_attribute("value");
            v.set_value(valueText.c_str());
        } else {
            lf_appendEntry(top, name, valueText.c_str());
        }
    } else {
        // lf_load has reset doc after the failed load, so this builds a new document with this one
        // entry.
        lf_appendEntry(doc.append_child("parameters"), name, valueText.c_str());
    }
    // Logged before the save and even when mayWrite is false: the line tells the setting's value,
    // not that it reached the disk.
    lf_log(logLine);
    if (mayWrite) gf_saveXml(doc, path);
}

std::string lf_boolLine(const std::string& name, bool v) { return fmt::format("{}={}", name, lf_boolText(v)); }
std::string lf_intLine(const std::string& name, std::int32_t v) { return fmt::format("{}={}", name, v); }
std::string lf_textLine(const std::string& name, const std::string& v) { return fmt::format("{}=\"{}\"", name, v); }

void lf_logAddFailed(const std::string& name, const std::string& value) {
    lf_log(fmt::format("{}Adding Init XML parameter '{}' with value '{}' failed!", "===> ", name, value));
}

void lf_removeEntryLogged(pugi::xml_node entry, const std::string& name) {
    // The node is gone after this, so callers must not use their handle again.
    entry.parent().remove_child(entry);
    lf_log(fmt::format("Parameter '{}' removed", name));
}

// The names of the entries that parameters.xml held when the settings were last read, so
// that a setting taken from its default can be told from one the user stored.
std::mutex lf_storedAtReadMutex;
// Replaced as a whole at each session read and not touched by single saves: a setting saved later
// still counts as not stored until the next read.
std::set<std::string, std::less<>> lf_storedAtRead;

void lf_setStoredAtRead(std::set<std::string, std::less<>> names) {
    std::lock_guard lock(lf_storedAtReadMutex);
    lf_storedAtRead = std::move(names);
}

void lf_selectIndex(ControlId id, int index) {
    // A negative index leaves the control's selection as it is.
    if (index < 0) return;
    if (auto* port = gf_controlPort()) port->comboSelectIndex(id, index);
}


bool lf_appendMetaInfo(pugi::xml_node meta, const std::string& name, const std::string& value) {
    auto row = meta.append_child("info");
    if (!row) return false;
    auto n = row.append_attribute("name");
    auto v = row.append_attribute("value");
    return n && v && n.set_value(name.c_str()) && v.set_value(value.c_str());
}

}  // namespace

// ---- one setting and a loaded document ----

bool BoolParameter::readXml(const pugi::xml_document& doc) {
    const auto e = lf_findEntry(doc, name);
    // The default is for a missing entry only; an entry without a value attribute reads as false.
    setValue(e ? e.attribute("value").as_bool(false) : defaultValue);
    logValue();
    return static_cast<bool>(e);
}

void BoolParameter::writeDefault(pugi::xml_node parameters) {
    // A failed append is only logged; the setting takes its default all the same.
    if (!gf_appendBoolParameterNode(parameters, name, defaultValue)) lf_logAddFailed(name, lf_boolText(defaultValue));
    setValue(defaultValue);
    logValue();
}

void BoolParameter::logValue() const { lf_log(lf_boolLine(name, value())); }

bool IntParameter::readXml(const pugi::xml_document& doc, bool log) {
    const auto e = lf_findEntry(doc, name);
    // A stored number passes through clamp, while the default is taken as it is. Text that is no
    // number reads as 0 and is then clamped. Only the value in memory is adjusted; the entry in
    // the document stays as found.
    setValue(e ? clamp(e.attribute("value").as_int(0)) : defaultValue);
    if (log) logValue();
    return static_cast<bool>(e);
}

void IntParameter::writeDefault(pugi::xml_node parameters) {
    if (!gf_appendIntParameterNode(parameters, name, defaultValue))
        lf_logAddFailed(name, fmt::format("{}", defaultValue));
    setValue(defaultValue);
    logValue();
}

void IntParameter::logValue() const { lf_log(lf_intLine(name, value())); }

bool StringParameter::readXml(const pugi::xml_document& doc) {
    const auto e = lf_findEntry(doc, name);
    // For a missing value attribute pugixml gives an empty string, not null, so such an entry
    // yields an empty text and not the default.
    setValue(e ? e.attribute("value").value() : defaultValue);
    gf_logParameter(*this);
    return static_cast<bool>(e);
}

bool StringParameter::readFolderXml(const pugi::xml_document& doc) {
    const auto e = lf_findEntry(doc, name);
    setValue(e ? e.attribute("value").value() : defaultValue);
    // Folder slots without a path would otherwise add an empty line each to the log.
    if (!value().empty()) gf_logParameter(*this);
    return static_cast<bool>(e);
}

void StringParameter::writeDefault(pugi::xml_node parameters) {
    if (!gf_appendParameterNode(parameters, name, defaultValue)) lf_logAddFailed(name, defaultValue);
    setValue(defaultValue);
    gf_logParameter(*this);
}

void gf_logParameter(const StringParameter& p) { lf_log(lf_textLine(p.name, p.value())); }

// ---- session start ----

void gf_readParameters(const std::vector<BoolParameter*>& bools,
                       const std::vector<BoolControlParameter*>& checkBoxes,
                       const std::vector<IntParameter*>& numbers,
                       const std::vector<IntControlParameter*>& listNumbers,
                       const std::vector<StringParameter*>& texts,
                       const std::vector<StringControlParameter*>& editTexts) {
    lf_log(gf_starBanner(70, 0, true, false, "parameters"));
    {
        std::lock_guard lock(lf_parametersFileMutex());
        const auto path = parametersPath();
        pugi::xml_document doc;
        bool mayWrite = true;
        if (lf_loadForChange(doc, path, mayWrite) == LoadState::Loaded) {
            lf_log(fmt::format("from '{}'", gf_pathToUtf8(path)));
            const auto top = doc.child("parameters");
            std::set<std::string, std::less<>> stored;
            // Records the entry as stored; false when it was missing.
            auto found = [&stored](const Parameter& p, bool inFile) {
                if (inFile) stored.insert(p.name);
                return inFile;
            };
            // readXml has already given a missing setting its default, so value() here is the
            // default that goes into the document. The same holds for the loops below, folders
            // excepted.
            for (auto* p : bools)
                if (!found(*p, p->readXml(doc))) gf_appendBoolParameterNode(top, p->name, p->value());
            for (auto* p : checkBoxes)
                if (!found(*p, p->readXml(doc))) gf_appendBoolParameterNode(top, p->name, p->value());
            for (auto* p : numbers)
                if (!found(*p, p->readXml(doc, true))) gf_appendIntParameterNode(top, p->name, p->value());
            for (auto* p : listNumbers)
                if (!found(*p, p->readXml(doc, true))) gf_appendIntParameterNode(top, p->name, p->value());
            for (auto* p : texts) {
                if (isFolderParameter(p->name)) {
                    // Folders go the other way: a missing one is not added, and an empty one is
                    // taken out, so unused slots do not fill the file. found() runs before the
                    // removal, so an empty entry still counts as stored.
                    found(*p, p->readFolderXml(doc));
                    if (p->value().empty())
                        if (auto e = lf_findEntry(doc, p->name)) lf_removeEntryLogged(e, p->name);
                } else if (!found(*p, p->readXml(doc))) {
                    gf_appendParameterNode(top, p->name, p->value());
                }
            }
            for (auto* p : editTexts)
                if (!found(*p, p->readXml(doc))) gf_appendParameterNode(top, p->name, p->value());
            lf_setStoredAtRead(std::move(stored));
            if (mayWrite) gf_saveXml(doc, path);
        } else {
            // Reached for a missing and for an unreadable file. In the second case
            // lf_loadForChange has logged the reason, and mayWrite tells whether the old content
            // was kept and may be replaced.
            lf_log(fmt::format("{} not found, default values taken:", gf_pathToUtf8(path)));
            lf_setStoredAtRead({});
            pugi::xml_document fresh;
            if (const auto top = fresh.append_child("parameters")) {
                for (auto* p : bools) p->writeDefault(top);
                for (auto* p : checkBoxes) p->writeDefault(top);
                for (auto* p : numbers) p->writeDefault(top);
                for (auto* p : listNumbers) p->writeDefault(top);
                // Folder settings get no entry in a new file either, and their values are not
                // touched here.
                for (auto* p : texts)
                    if (!isFolderParameter(p->name)) p->writeDefault(top);
                for (auto* p : editTexts) p->writeDefault(top);
                if (mayWrite) gf_saveXml(fresh, path);
            }
        }
    }
    // The controls only now: the window thread may be waiting for the file mutex.
    for (auto* p : checkBoxes) p->setCheckMark();
    for (auto* p : listNumbers) p->setControlText();
    for (auto* p : editTexts) p->setControlText();
    lf_log(gf_starBanner(70, 10, false, true, ""));
}

void lf_readAllParameters() {
    auto& s = gf_settings();
    const std::vector<BoolParameter*> bools;
    // A setting must stand in one of these lists to be read at session start; MAX_FIT_FL is left
    // out because gf_setMaxFit derives it from MAX_FIT. The order of the lists is the order of the
    // log lines and of the entries in a new file.
    const std::vector<BoolControlParameter*> checkBoxes{
        &s.SIM_TIME,          &s.KEEP_SIM_TIME_PAR,  &s.RT_PARKTRAFFIC_ONLY,     &s.COLLISION_USER_AIR,
        &s.COLLISION_USER_GND, &s.COLLISION_LIVE_PARKED_GND, &s.SUPPRESS_STUB,  &s.LOG,
        &s.ALWAYS_ON_TOP,     &s.SCAN_LIVERIES,      &s.LIG_PRIORITIZE,          &s.AIRBORNE_ONLY,
        &s.SCAN_AIRPORTS,     &s.LIGHT_AIRCRAFT,     &s.HELICOPTERS,             &s.HIGH_PERF_AIRCRAFT,
        &s.NAV_LIGHTS_WHILE_PARKED, &s.AUTO_RANGE,   &s.LEARN_SOFT,              &s.STRAIGHT_PBS_ONLY,
        &s.PARK_SOFT,         &s.WEEK,               &s.INITIAL_LOAD_ONLY,       &s.GUID_CHANGES};
    const std::vector<IntParameter*> numbers{
        &s.CUSTOM_PARKING_PERCENTAGE, &s.MAIN_WINDOW_X,   &s.MAIN_WINDOW_Y,       &s.LATERAL_RANGE,
        &s.AIRPORT_RANGE,             &s.AUTO_RANGE_ABOVE_HEIGHT, &s.AIRPORT_HEIGHT, &s.LAST_EPOCH_TIME,
        &s.HOLDING_THRESHOLD_METERS,  &s.MAX_HOLDING_MINUTES, &s.CUSTOM_MAX_PARK, &s.MAX_LIVE,
        &s.MAX_FIT,                   &s.P3D_VERSION};
    const std::vector<IntControlParameter*> listNumbers{
        &s.MATCHING_DEPTH, &s.RANGE,      &s.AR_ABOVE_HEIGHT, &s.MAX_PARK_SEL,     &s.MAX_LIVE_SEL,
        &s.AIRP_RANGE,     &s.AIRP_HEIGHT, &s.TIME_SHIFT_DAYS, &s.TIME_SHIFT_HOURS, &s.TIME_SHIFT_MINS};
    std::vector<StringParameter*> texts{&s.PROGRAM_VERSION, &s.SIM_INSTALL_PATH};
    for (auto& p : s.lfolder) texts.push_back(&p);
    for (auto& p : s.afolder) texts.push_back(&p);
    texts.insert(texts.end(), {&s.AIG_VERSION, &s.DBASE_VERSION, &s.AIRPORTS_VERSION, &s.DESTINATION,
                               &s.RT_API_URL, &s.DOWNLOAD_SERVER_URL});
    const std::vector<StringControlParameter*> editTexts{&s.BLOCK_CALLSIGN};

    gf_readParameters(bools, checkBoxes, numbers, listNumbers, texts, editTexts);
    lf_checkVersionUpdate();
    // The values are set once more through these two because they also update what depends on
    // them: MAX_FIT_FL, rangeNm, rangeMetres and the selected list rows. Quiet, as reading has
    // already logged MAX_FIT.
    gf_setMaxFit(s.MAX_FIT.value(), true);
    gf_setRange(s.RANGE.value());
}

// ---- single settings ----

void gf_saveBoolParameter(const BoolParameter& p) {
    // Read once, so that the stored text and the log line agree even if another thread changes the
    // setting in between.
    const bool v = p.value();
    lf_saveEntry(p.name, lf_boolText(v), lf_boolLine(p.name, v));
}

void lf_writeIntParameter(const IntParameter& p) {
    const auto v = p.value();
    lf_saveEntry(p.name, fmt::format("{}", v), lf_intLine(p.name, v));
}

// Refreshes one setting from the file without logging it. If the file does not load, p keeps its
// value; if only the entry is missing, p takes its default. Both return false, so the result alone
// does not tell which happened.
bool gf_readStoredParameter(IntParameter& p) {
    std::lock_guard lock(lf_parametersFileMutex());
    pugi::xml_document doc;
    std::string why;
    if (lf_load(doc, parametersPath(), why) != LoadState::Loaded) return false;
    return p.readXml(doc, false);
}

void gf_writeParameter(const StringParameter& p) {
    const auto v = p.value();
    lf_saveEntry(p.name, v, lf_textLine(p.name, v));
}

void gf_setParameter(StringParameter& p, std::string text) {
    p.setValue(std::move(text));
    gf_writeParameter(p);
}

bool gf_wasStoredAtRead(const Parameter& p) {
    // Has its own mutex, so the question need not wait for a save in progress. gf_readParameters
    // takes it while holding the file mutex; never lock the two the other way round.
    std::lock_guard lock(lf_storedAtReadMutex);
    return lf_storedAtRead.contains(p.name);
}

// Changes the file only: the value in memory and the answer of gf_wasStoredAtRead stay. It uses
// the plain lf_load, as nothing is written when the file cannot be read and so no copy is needed.
bool gf_removeParameter(const Parameter& p) {
    std::lock_guard lock(lf_parametersFileMutex());
    const auto path = parametersPath();
    pugi::xml_document doc;
    std::string why;
    if (lf_load(doc, path, why) != LoadState::Loaded || !doc.child("parameters")) return false;
    const auto e = lf_findEntry(doc, p.name);
    if (!e) return false;
    lf_removeEntryLogged(e, p.name);
    return gf_saveXml(doc, path);
}

bool gf_appendBoolParameterNode(pugi::xml_node element, const std::string& name, bool value) {
    return lf_appendEntry(element, name, lf_boolText(value));
}

bool gf_appendIntParameterNode(pugi::xml_node element, const std::string& name, std::int32_t value) {
    // The temporary text lives until the call returns, and pugixml copies it into the document.
    return lf_appendEntry(element, name, fmt::format("{}", value).c_str());
}

bool gf_appendParameterNode(pugi::xml_node element, const std::string& name, const std::string& value) {
    return lf_appendEntry(element, name, value.c_str());
}

// ---- documents ----

bool gf_saveXml(pugi::xml_document& doc, const std::filesystem::path& path) {
    pugi::xml_node decl;
    for (auto n : doc.children())
        if (n.type() == pugi::node_declaration) {
            decl = n;
            break;
        }
    // XML allows the declaration only at the very start, hence prepend and not append.
    if (!decl) decl = doc.prepend_child(pugi::node_declaration);
    auto version = decl.attribute("version");
    if (!version) version = decl.prepend_attribute("version");
    auto encoding = decl.attribute("encoding");
    // XML also fixes the order inside the declaration: version comes before encoding.
    if (!encoding) encoding = decl.insert_attribute_after("encoding", version);
    version.set_value("1.0");
    encoding.set_value("UTF-8");

    std::ostringstream out;
    // The output encoding must match the attribute set above, or a reader would misread non-ASCII
    // text. Saving to memory first hands gf_replaceFile the complete bytes in one call.
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return lf_replaceFile(path, out.str());
}

bool gf_writeMeta(pugi::xml_node node) {
    const auto sim = simulatorName();
    auto meta = node.append_child("meta");
    if (!meta) return false;
    auto& m = gf_metaItems();
    // The rows are added in this order and the first failure ends the chain, leaving a partly
    // filled meta element and the result false. gf_readMetaInfo finds rows only in a meta element
    // at the top of a document.
    if (!(lf_appendMetaInfo(meta, m.author.name, appName) &&
          lf_appendMetaInfo(meta, m.version.name, programVersion.text()) &&
          lf_appendMetaInfo(meta, m.date.name, gf_nowDate()) &&
          lf_appendMetaInfo(meta, m.copyright.name, m.copyright.value())))
        return false;
    if (sim == "P3D") return lf_appendMetaInfo(meta, m.P3D.name, "v5/v6");
    // Every name other than "P3D" and "MSFS" is written as 2024.
    return lf_appendMetaInfo(meta, m.MSFS.name, sim == "MSFS" ? "2020" : "2024");
}

bool gf_readMetaInfo(const pugi::xml_document& doc, StringParameter& item) {
    try {
        if (const auto row = lf_selectByName(doc, "/meta/info[@name=$name]", item.name)) {
            item.setValue(row.attribute("value").value());
            return true;
        }
    } catch (const pugi::xpath_exception& e) {
        gf_log(e.result().description());
    }
    // Reached when the row is missing or the query failed; emptying the item keeps a value from an
    // earlier document from passing as this one's.
    item.setValue("");
    return false;
}

// ---- conversions and range ----

float gf_halfHoursToHours(std::int32_t n) {
    // The tests run from the top, so the first match is the highest step reached. Up to 9 the
    // steps are half an hour: 1 gives 1.0 and 9 gives 5.0. From 10 on several counts share a step:
    // 10 and 11 give 6.0, 22 to 25 give 12.0, and above that the steps are three hours, so 26
    // gives 15.0.
    if (n >= 44) return 24.0F;
    if (n >= 38) return 21.0F;
    if (n >= 32) return 18.0F;
    if (n >= 26) return 15.0F;
    if (n >= 22) return 12.0F;
    if (n >= 20) return 11.0F;
    if (n >= 18) return 10.0F;
    if (n >= 16) return 9.0F;
    if (n >= 14) return 8.0F;
    if (n >= 12) return 7.0F;
    if (n >= 10) return 6.0F;
    if (n >= 1) return static_cast<float>(n + 1) / 2.0F;
    return 0.5F;
}

std::int32_t gf_snapRange(std::int32_t nm) {
    // Results lie between 2 and 100, and 2 to 6 pass unchanged. Above that each cut lies about
    // halfway between two steps, and a value on the halfway mark goes up: 44 gives 40, 45 gives
    // 50, 89 gives 80 and 90 gives 100. The tests must stay in falling order.
    if (nm <= 2) return 2;
    if (nm >= 100) return 100;
    if (nm <= 6) return nm;
    if (nm >= 90) return 100;
    if (nm >= 73) return 80;
    if (nm >= 57) return 65;
    if (nm >= 45) return 50;
    if (nm >= 38) return 40;
    if (nm >= 33) return 35;
    if (nm >= 28) return 30;
    if (nm >= 23) return 25;
    if (nm >= 19) return 20;
    if (nm >= 17) return 18;
    if (nm >= 15) return 16;
    if (nm >= 13) return 14;
    if (nm >= 11) return 12;
    if (nm >= 9) return 10;
    // Only 7 and 8 get here.
    return 8;
}

// The cuts up to 27000 lie halfway between steps, so 4999 gives 4000 and 5000 gives 6000. The
// highest does not: 46999 still gives 36000. Anything below 3000, negative values included, gives
// 2000.
std::int32_t lf_snapHeight(std::int32_t feet) {
    if (feet >= 47000) return 48000;
    if (feet >= 27000) return 36000;
    if (feet >= 17000) return 18000;
    if (feet >= 15000) return 16000;
    if (feet >= 13000) return 14000;
    if (feet >= 11000) return 12000;
    if (feet >= 9000) return 10000;
    if (feet >= 7000) return 8000;
    if (feet >= 5000) return 6000;
    if (feet >= 3000) return 4000;
    return 2000;
}

// Keeps MAX_FIT and the hours derived from it in step, so change MAX_FIT through here. The count
// 12, for example, sets MAX_FIT_FL to 7.0. Nothing is written to parameters.xml.
void gf_setMaxFit(std::int32_t halfHours, bool quiet) {
    auto& s = gf_settings();
    const auto n = s.MAX_FIT.clamp(halfHours);
    s.MAX_FIT.setValue(n);
    const float hours = gf_halfHoursToHours(n);
    s.MAX_FIT_FL.setValue(hours);
    lf_selectIndex(s.MAX_FIT_FL.controlId, s.MAX_FIT_FL.indexOf(hours));
    if (!quiet && !gf_stopping())
        gf_logContinuation(fmt::format("{:24}: {} (max number of half hours, is {:.1F} hrs decimal)", s.MAX_FIT.name,
                                       n, hours));
}

void gf_setRange(std::int32_t nm) {
    auto& s = gf_settings();
    // Clamped to the limits but not snapped to the steps of gf_snapRange.
    const auto v = s.RANGE.clamp(nm);
    s.RANGE.setValue(v);
    lf_selectIndex(s.RANGE.controlId, s.RANGE.indexOf(v));
    rangeNm.store(static_cast<double>(v));
    // A nautical mile is 1852 metres, and 10000 metres are added: 40 gives 74080 + 10000 = 84080.
    rangeMetres.store(v * 1852 + 10000);
}

// ---- small utilities ----

bool isFolderParameter(std::string_view name) {
    // Matches anywhere in the name and is case-sensitive, so "lfolder3" counts. A new setting
    // whose name contains either word would lose its entry whenever it is empty.
    return name.find("lfolder") != std::string_view::npos || name.find("afolder") != std::string_view::npos;
}

std::string gf_xmlAttributeString(pugi::xml_node element, const char* attributeName) {
    // A null element or a missing attribute gives an empty string.
    return element.attribute(attributeName).value();
}

void gf_logUnlessStopping(std::string_view text) { lf_log(text); }

}  // namespace qdx
