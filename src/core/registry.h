#pragma once
// The Windows registry, read only: the program asks it which simulator versions are
// installed and where. This system has no registry; the reader answers from an optional
// JSON file that lists the keys of HKEY_LOCAL_MACHINE (64-bit view) which exist and their
// values:
//
//   {"HKEY_LOCAL_MACHINE": {
//       "SOFTWARE\\Lockheed Martin\\Prepar3D v6": {"SetupPath": "D:\\P3D v6\\"},
//       "SOFTWARE\\Lockheed Martin\\Prepar3D v5": {"SetupPath": {"type": "REG_EXPAND_SZ", "data": "%P3D%"}}
//   }}
//
// A value written as a plain string is a REG_SZ string; any other type is written as an
// object with "type" and "data". Key and value names compare without regard to ASCII
// case, as in the registry. Without the file, or with a file that cannot be read as that
// shape, no key exists. Nothing here ever writes.
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qdx {

// Where the file lies on this machine (the registry is the machine's, not the user's).
inline constexpr const char* registryFilePath = "/etc/vlmr/registry.json";
// Tests: another file (nullopt: registryFilePath again).
void gf_setRegistryFileOverride(std::optional<std::filesystem::path> file);
std::filesystem::path gf_registryFile();

// A failed registry call: the system's error code and what failed.
class RegistryError : public std::runtime_error {
public:
    RegistryError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

// An open key of HKEY_LOCAL_MACHINE, opened for reading in the 64-bit view; closed when
// the object goes.
class RegistryKey {
public:
    // Throws RegistryError "RegOpenKeyExW failed." when the key does not exist.
    static RegistryKey openLocalMachine(std::u16string_view subKey);

    // A REG_SZ value, without a terminating null. Throws RegistryError when the value is
    // missing, of another type or cannot be read.
    std::u16string getStringValue(std::u16string_view valueName) const;

private:
    struct Value {
        std::string type;  // "REG_SZ", "REG_EXPAND_SZ", ...
        std::string data;  // UTF-8
    };
    // Value names in lower case.
    std::map<std::string, Value> values_;
};

}  // namespace qdx
