#pragma once
// Reading the members every reply of the RealTraffic data requests shares.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace qdx {

// The status a reply without one reads as.
inline constexpr std::int32_t missingStatus = 100;

// The integer "status" of a reply object; 100 when there is none (or no object, or a status
// that is not an integer). A status beyond 32 bits reads as the nearest 32-bit value.
std::int32_t gf_replyStatus(const nlohmann::json& reply);
// The "message" of a reply when it is a JSON string, else the empty text.
std::string gf_replyMessage(const nlohmann::json& reply);
// The "data" member of a reply object; nullptr when there is none.
const nlohmann::json* gf_replyData(const nlohmann::json& reply);
nlohmann::json* gf_replyData(nlohmann::json& reply);
// No data: null, an empty object or an empty array (and a missing member).
bool gf_isEmptyData(const nlohmann::json* data);

}  // namespace qdx
