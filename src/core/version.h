#pragma once
#include <compare>
#include <string>

#include <fmt/format.h>

namespace qdx {

inline constexpr const char* appName = "VLMR_P3D";
inline constexpr const char* simulatorFamily = "Prepar3D v5/v6";

// A version as major.minor.patch, compared in that order.
struct VersionData {
    int major = 0;
    int minor = 0;
    int patch = 0;
    auto operator<=>(const VersionData&) const = default;
    std::string text() const { return fmt::format("{}.{}.{}", major, minor, patch); }
};

inline constexpr VersionData programVersion{11, 7, 0};

}  // namespace qdx
