/*
 * Reads the shared reply members without throwing on a wrong shape: each function checks the JSON
 * type first and falls back to a default.
 */
#include "realtraffic/rt_reply.h"

#include <algorithm>
#include <limits>

namespace qdx {

std::int32_t gf_replyStatus(const nlohmann::json& reply) {
    if (!reply.is_object()) return missingStatus;
    const auto it = reply.find("status");
    if (it == reply.end() || !it->is_number_integer()) return missingStatus;
    // The parser stores non-negative integers as unsigned, so a usual 200 takes this branch.
    // Reading as unsigned keeps huge values from turning negative: 3000000000 becomes 2147483647.
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        return static_cast<std::int32_t>(std::min<std::uint64_t>(u, std::numeric_limits<std::int32_t>::max()));
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(it->get<std::int64_t>(), std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::string gf_replyMessage(const nlohmann::json& reply) {
    if (!reply.is_object()) return {};
    const auto it = reply.find("message");
    return it != reply.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const nlohmann::json* gf_replyData(const nlohmann::json& reply) {
    if (!reply.is_object()) return nullptr;
    const auto it = reply.find("data");
    return it == reply.end() ? nullptr : &*it;
}

nlohmann::json* gf_replyData(nlohmann::json& reply) {
    if (!reply.is_object()) return nullptr;
    const auto it = reply.find("data");
    return it == reply.end() ? nullptr : &*it;
}

// Only null and empty containers count as empty; a number or a string, even an empty one, counts
// as data.
bool gf_isEmptyData(const nlohmann::json* data) {
    return data == nullptr || data->is_null() || ((data->is_object() || data->is_array()) && data->empty());
}

}  // namespace qdx
