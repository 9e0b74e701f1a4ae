/*
 * Reads and saves single integer settings as parameter entries in parameters.xml. For reading, a
 * caller loads the document once and passes it to readXml of each setting. Saving does not use
 * that document: it loads the file afresh under the mutex, changes one entry and replaces the
 * file, so the other entries keep what is on disk.
 */
#include "app/settings_seam.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>

#include "core/data_folder.h"
#include "core/log.h"
#include "core/stop.h"

namespace qdx {
namespace {

std::mutex lf_parametersFileMutex;  // load-change-save of parameters.xml is one step

// Gives a null node when no entry matches, which callers test as false. The name goes into the
// XPath query unescaped, so it must not contain an apostrophe.
pugi::xml_node lf_findEntry(const pugi::xml_document& doc, const char* name) {
    const auto query = fmt::format("/parameters/parameter[@name='{}']", name);
    return doc.select_node(query.c_str()).node();
}

void lf_logValue(const SeamIntParameter& p) {
    if (!gf_stopping()) gf_log(fmt::format("{}={}", p.name, p.value));
}

// Saved as the program saves every XML file: declaration, two-blank indentation, UTF-8;
// written to a temporary file that then replaces the old one.
bool lf_saveXml(pugi::xml_document& doc, const std::filesystem::path& path) {
    auto decl = doc.first_child();
    // The default parse options drop the declaration, so a loaded document normally has none and
    // gets one here. It must be the first node.
    if (decl.type() != pugi::node_declaration) decl = doc.prepend_child(pugi::node_declaration);
    if (!decl.attribute("version")) decl.append_attribute("version");
    if (!decl.attribute("encoding")) decl.append_attribute("encoding");
    decl.attribute("version").set_value("1.0");
    decl.attribute("encoding").set_value("UTF-8");
    // The temporary file lies beside the target, for example parameters.xml.1234.tmp for process
    // 1234, so the rename stays within one file system.
    auto tmp = path;
    tmp += fmt::format(".{}.tmp", ::getpid());
    if (!doc.save_file(tmp.c_str(), "  ", pugi::format_default, pugi::encoding_utf8)) return false;
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    // If the rename fails, the old file is still in place and only the temporary one is removed.
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace

std::int32_t SeamIntParameter::clamp(std::int64_t v) const {
    // Compares in 64 bits before narrowing, so a large input cannot wrap: with limits 0 to 100,
    // 5000000000 gives 100. The minimum must not exceed the maximum.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, minimum, maximum));
}

bool SeamIntParameter::readXml(const pugi::xml_document& doc, bool logging) {
    const auto entry = lf_findEntry(doc, name);
    const bool found = static_cast<bool>(entry);
    // An entry whose value is missing or not a number reads as 0 and is then clamped, so limits 10
    // to 500 give 10 and not the default.
    value = found ? clamp(entry.attribute("value").as_int(0)) : defaultValue;
    if (logging) lf_logValue(*this);
    return found;
}

std::filesystem::path gf_seamParametersPath() { return dataFolder() / "parameters.xml"; }

bool gf_seamLoadParameters(pugi::xml_document& doc) {
    std::lock_guard lock(lf_parametersFileMutex);
    return static_cast<bool>(doc.load_file(gf_seamParametersPath().c_str()));
}

void gf_seamWriteIntParameter(const SeamIntParameter& p) {
    std::lock_guard lock(lf_parametersFileMutex);
    const auto path = gf_seamParametersPath();
    pugi::xml_document doc;
    const auto loaded = doc.load_file(path.c_str());
    if (loaded) {
        auto parameters = doc.child("parameters");
        if (!parameters) parameters = doc.append_child("parameters");
        auto entry = lf_findEntry(doc, p.name);
        if (entry) {
            if (auto value = entry.attribute("value")) value.set_value(p.value);
        } else {
            entry = parameters.append_child("parameter");
            entry.append_attribute("name").set_value(p.name);
            entry.append_attribute("value").set_value(p.value);
        }
    } else {
        std::error_code ec;
        // Returns before anything is logged or written. An empty file also counts as one that does
        // not parse.
        if (loaded.status != pugi::status_file_not_found && std::filesystem::exists(path, ec)) return;
        doc.reset();
        auto entry = doc.append_child("parameters").append_child("parameter");
        entry.append_attribute("name").set_value(p.name);
        entry.append_attribute("value").set_value(p.value);
    }
    lf_logValue(p);
    lf_saveXml(doc, path);
}

}  // namespace qdx
