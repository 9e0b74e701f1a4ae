#pragma once
#include <compare>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qdx {

inline constexpr const char* appName = "VLMR_P3D";
inline constexpr const char* simulatorFamily = "Prepar3D v5/v6";

// A version as major.minor.patch, compared in that order.
struct VersionData {
    int major = 0;
    int minor = 0;
    int patch = 0;

    constexpr VersionData() = default;
    constexpr VersionData(int major, int minor, int patch) : major(major), minor(minor), patch(patch) {}
    // "11.7.0" (any single character between the numbers), else a JSON object with
    // "major", "minor" and "patch"; whatever cannot be read stays 0 and the reason is
    // logged as "VersionData exception: {}". Never throws.
    explicit VersionData(std::string_view text);

    auto operator<=>(const VersionData&) const = default;
    std::string toString() const { return fmt::format("{}.{}.{}", major, minor, patch); }
    std::string text() const { return toString(); }
};

inline constexpr VersionData programVersion{11, 7, 0};

}  // namespace qdx
