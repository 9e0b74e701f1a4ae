// processLine on whatever JSON the input holds: as it is, and cut or padded to the 48
// elements that the traffic reader hands over.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "fuzz_setup.h"
#include "realtraffic/traffic_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using nlohmann::json;
    qdx::fuzz::gf_fuzzWorld();
    static qdx::TrafficRecordParser parser;
    parser.setQueryCentre({52.3, 4.76});
    parser.collectSeen = true;
    parser.setReferenceElevation(size % 2 ? std::optional<double>(-11.0) : std::nullopt);

    auto record = json::parse(data, data + size, nullptr, false);
    if (record.is_discarded()) return 0;
    parser.liveRecords.clear();
    parser.processLine(record);
    if (record.is_array()) {
        while (record.size() < 48) record.push_back(nullptr);
        while (record.size() > 48) record.erase(record.size() - 1);
        parser.processLine(record);
    }
    for (const auto& r : parser.liveRecords) {
        // What every kept record must be.
        if (r.hexId <= qdx::minHexId || r.ident.registration.size() > 12) __builtin_trap();
        if (r.sample.altitude < 0.0 || r.sample.airborne != (r.sample.altitude > 0.0)) __builtin_trap();
        if (r.ident.registration.empty() && r.ident.callsign.empty()) __builtin_trap();
    }
    parser.seen.take();
    return 0;
}
