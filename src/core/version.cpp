#include "core/version.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <regex>
#include <stdexcept>
#include <string>

#include <gsl/narrow>
#include <nlohmann/json.hpp>

#include "core/log.h"

namespace qdx {
namespace {

constexpr std::size_t lf_longestVersionText = 256;

[[noreturn]] void lf_parseError() { throw std::runtime_error("parse error in version string"); }

// A run of decimal digits as a 32-bit number; above 2147483647 is a parse error.
int lf_toInt(const std::string& digits) {
    int value = 0;
    const auto* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    if (ec != std::errc() || ptr != end) lf_parseError();
    return value;
}

// An absent member leaves the field as it is; a member that is no whole 32-bit number throws.
void lf_readMember(const nlohmann::json& object, const char* name, int& field) {
    const auto it = object.find(name);
    if (it == object.end()) return;
    if (!it->is_number_integer()) {
        throw std::runtime_error(fmt::format("member \"{}\" is a JSON {}, not an integer", name, it->type_name()));
    }
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) lf_parseError();
        field = gsl::narrow<int>(u);
        return;
    }
    const auto w = it->get<std::int64_t>();
    if (w < std::numeric_limits<int>::min() || w > std::numeric_limits<int>::max()) lf_parseError();
    field = gsl::narrow<int>(w);
}

}  // namespace

VersionData::VersionData(std::string_view text) {
    if (text.empty()) return;
    try {
        // Each "." matches any one character, so 11.7.0 and 11_7_0 read alike.
        static const std::regex pattern(R"((\d+).(\d+).(\d+))", std::regex::ECMAScript);
        const std::string s(text);
        std::smatch m;
        // The regex engine recurses per character: a very long text is no version text anyway.
        if (s.size() <= lf_longestVersionText && std::regex_match(s, m, pattern)) {
            major = lf_toInt(m[1].str());
            minor = lf_toInt(m[2].str());
            patch = lf_toInt(m[3].str());
            return;
        }
        const auto json = nlohmann::json::parse(s);
        if (!json.is_object()) return;
        lf_readMember(json, "major", major);
        lf_readMember(json, "minor", minor);
        lf_readMember(json, "patch", patch);
    } catch (const std::exception& e) {
        gf_log(fmt::format("{} exception: {}", "VersionData", e.what()));
    }
}

}  // namespace qdx
