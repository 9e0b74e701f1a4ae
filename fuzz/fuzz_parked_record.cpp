// processParkedTrafficLine on every member of the JSON object the input holds (or on the
// value itself under a fixed identifier), as the traffic reader does with a parked reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_setup.h"
#include "realtraffic/traffic_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using nlohmann::json;
    qdx::fuzz::gf_fuzzWorld();
    static qdx::TrafficRecordParser parser;

    auto reply = json::parse(data, data + size, nullptr, false);
    if (reply.is_discarded()) return 0;
    parser.parkedRecords.clear();
    if (reply.is_object()) {
        for (auto& [name, value] : reply.items()) parser.processParkedTrafficLine(name, value);
    } else {
        parser.processParkedTrafficLine("4ca7b1", reply);
    }
    for (const auto& r : parser.parkedRecords) {
        if (r.hexId <= qdx::minHexId || r.ident.type.empty() || r.ident.registration.size() > 12) __builtin_trap();
        if (r.halfHour < -1 || r.halfHour > 47 || r.ident.callsign.size() > 8) __builtin_trap();
        if (r.stand == "B12" || r.stand == "B13") __builtin_trap();
    }
    return 0;
}
