/*
 * Answers registry lookups from a JSON file instead of a system call. Opening a key reads and
 * parses the file afresh and copies the values of the matching entry into the returned object;
 * value lookups then use that copy, so an open key does not follow later edits of the file. The
 * state shared between threads is the override path, which the mutex guards.
 */
#include "core/registry.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/utf.h"

namespace qdx {
namespace {

constexpr int lf_errorFileNotFound = 2;
constexpr int lf_errorUnsupportedType = 1630;
constexpr const char* lf_localMachine = "HKEY_LOCAL_MACHINE";

std::mutex lf_registryMutex;
std::optional<std::filesystem::path> lf_fileOverride;

std::string lf_lower(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold with UTF-8 bytes.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The keys of HKEY_LOCAL_MACHINE as the file lists them; an empty object when there is
// no usable file.
nlohmann::json lf_localMachineKeys() {
    // The lock is taken and released inside gf_registryFile, so it is not held while the file is
    // read.
    const auto file = gf_registryFile();
    std::ifstream in(file, std::ios::binary);
    if (!in) return nlohmann::json::object();
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // With exceptions off, broken JSON comes back as a discarded value, which the object test
    // below turns into "no keys".
    auto doc = nlohmann::json::parse(bytes.str(), nullptr, false);
    if (!doc.is_object()) return nlohmann::json::object();
    for (auto& [root, keys] : doc.items()) {
        if (lf_lower(root) == lf_lower(lf_localMachine) && keys.is_object()) return keys;
    }
    return nlohmann::json::object();
}

}  // namespace

void gf_setRegistryFileOverride(std::optional<std::filesystem::path> file) {
    std::lock_guard lock(lf_registryMutex);
    lf_fileOverride = std::move(file);
}

std::filesystem::path gf_registryFile() {
    std::lock_guard lock(lf_registryMutex);
    return lf_fileOverride ? *lf_fileOverride : std::filesystem::path(registryFilePath);
}

RegistryKey RegistryKey::openLocalMachine(std::u16string_view subKey) {
    std::string wanted;
    try {
        wanted = lf_lower(wide_to_utf8(subKey));
    } catch (const std::exception&) {
        throw RegistryError(lf_errorFileNotFound, "RegOpenKeyExW failed.");
    }
    const auto keys = lf_localMachineKeys();
    for (const auto& [name, values] : keys.items()) {
        // A matching name whose entry is not an object is passed over and the search goes on, so
        // it ends as a missing key.
        if (lf_lower(name) != wanted || !values.is_object()) continue;
        RegistryKey key;
        for (const auto& [valueName, value] : values.items()) {
            Value v;
            if (value.is_string()) {
                v = Value{"REG_SZ", value.get<std::string>()};
            } else if (value.is_object()) {
                v.type = value.value("type", std::string());
                const auto data = value.find("data");
                v.data = data != value.end() && data->is_string() ? data->get<std::string>() : std::string();
            } else {
                // A number, boolean, array or null still counts as present, so getStringValue
                // fails with 1630 for it and not with 2.
                v.type = "REG_NONE";
            }
            // Names that differ only in case fall onto one entry, and the one iterated last stays.
            key.values_[lf_lower(valueName)] = std::move(v);
        }
        return key;
    }
    throw RegistryError(lf_errorFileNotFound, "RegOpenKeyExW failed.");
}

std::u16string RegistryKey::getStringValue(std::u16string_view valueName) const {
    std::string name;
    try {
        name = lf_lower(wide_to_utf8(valueName));
    } catch (const std::exception&) {
        throw RegistryError(lf_errorFileNotFound, "Cannot get the size of the string value: RegGetValueW failed.");
    }
    const auto it = values_.find(name);
    if (it == values_.end()) {
        throw RegistryError(lf_errorFileNotFound, "Cannot get the size of the string value: RegGetValueW failed.");
    }
    // REG_EXPAND_SZ is refused here too; its text is not expanded.
    if (it->second.type != "REG_SZ") {
        throw RegistryError(lf_errorUnsupportedType, "Cannot get the size of the string value: RegGetValueW failed.");
    }
    try {
        return utf8_to_wide(it->second.data);
    } catch (const std::exception&) {
        throw RegistryError(lf_errorUnsupportedType, "Cannot get the string value: RegGetValueW failed.");
    }
}

}  // namespace qdx
