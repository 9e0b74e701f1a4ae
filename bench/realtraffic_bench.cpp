// bench-libs: realtraffic refdata core datafile
//
// Figures of the traffic record parsing: a live reply of 384 records and a parked reply of
// 2000 records, each from its JSON text into records as the traffic reader does it (time
// per reply, records per second), and the parsers alone on records already read as JSON.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/parameters.h"
#include "datafile/datafile.h"
#include "realtraffic/engine_link.h"
#include "realtraffic/traffic_records.h"
#include "refdata/data_files.h"
#include "refdata/dbase.h"

namespace fs = std::filesystem;
using namespace qdx;
using nlohmann::json;

namespace {

// Sets both the size of the live reply and the item count given to the benchmark, so the
// records-per-second figure follows when it is changed.
constexpr int lf_liveCount = 384;
constexpr int lf_parkedCount = 2000;
constexpr double lf_centreLat = 52.3086;
constexpr double lf_centreLon = 4.7639;

// The list is indexed with i % 8 in three places, so the modulus must change together with its
// length. The same names stand in the aircrafts element of lf_dbaseXml, which has to be kept in
// step by hand.
const char* const lf_types[] = {"A320", "A321", "B738", "B744", "E190", "A388", "B77W", "DH8D"};

// A registration database with the types above and a record for every tenth registration.
std::string lf_dbaseXml() {
    std::string xml = R"(<?xml version="1.0"?>
<aircrafts><aircraft types="A320,A321,B738,B744,E190,A388,B77W,DH8D"/></aircrafts>
<high_performance><hpf types="F16"/></high_performance>
<heavy><hvy types="B744,A388,B77W"/></heavy>
<large><lar types="A320,A321,B738"/></large>
<buzjet><bzj types="GLF6"/></buzjet>
<rotorcraft><rot types="H160"/></rotorcraft>
<cargo_types><cargo_type types="B744"/></cargo_types>
<ICAO_airlines><ICAO codes="KLM,DLH"/></ICAO_airlines>
<cargo_operators><ICAO codes="GEC"/></cargo_operators>
<simaddonsP3D><simaddonP3D arpts="EHAM"/></simaddonsP3D>
<dbase>
)";
    // Gives 200 records, PH-000, PH-010 and so on up to PH-1990. The type comes from the same i %
    // 8 as in both replies, so a registration found in the database agrees with the type in the
    // reply: i = 10 is PH-010 with B738 in all three.
    for (int i = 0; i < lf_parkedCount; i += 10)
        xml += fmt::format(R"(<db reg="PH-{:03}" airl="KLM" type="{}" opr=""/>)"
                           "\n",
                           i, lf_types[i % 8]);
    return xml + "</dbase>\n";
}

// A live reply as the service sends it: "data" keyed by identifier, 48 elements each, a mix
// of airborne aircraft around the centre and aircraft on the ground at the park airport.
std::string lf_liveReply() {
    // The fixed seed gives the same positions on each run, which keeps the figures of two runs
    // comparable.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> offset(-0.5, 0.5);
    json data = json::object();
    for (int i = 0; i < lf_liveCount; ++i) {
        json r = json::array();
        // Filling up to 48 elements first lets the record pass the size check in lf_parseLive; the
        // positions not assigned below stay JSON null.
        for (int k = 0; k < 48; ++k) r.push_back(nullptr);
        // One record in six is on the ground, 64 of the 384. Their offsets are divided by 100, so
        // they lie within 0.005 degrees of the centre instead of 0.5.
        const bool ground = i % 6 == 0;
        const auto hex = fmt::format("{:06x}", 0x480000 + i);
        r[0] = hex;
        r[1] = lf_centreLat + (ground ? offset(rng) / 100 : offset(rng));
        r[2] = lf_centreLon + (ground ? offset(rng) / 100 : offset(rng));
        r[3] = 10.0 + i % 340;
        // Runs from 1597 at i = 1 to 38651 at i = 383, and is 0 for the ground records.
        r[4] = ground ? 0 : 1500 + 97 * i;
        r[5] = ground ? 12.0 : 180.0 + i % 200;
        r[8] = lf_types[i % 8];
        r[9] = fmt::format("PH-{:03}", i);
        r[10] = 1800000000.0 + i * 0.01;
        r[11] = "EHAM";
        // Every third record carries the text "null", which is a JSON string and differs from the
        // JSON null of the unassigned elements.
        r[12] = i % 3 ? "EGLL" : "null";
        r[13] = fmt::format("KLM{}", 100 + i);
        // Cycles through -1280, -640, 0, 640 and 1280, so negative, zero and positive values all
        // occur.
        r[15] = (i % 5 - 2) * 640;
        r[17] = i % 4 ? "adsb_icao" : "mlat";
        r[20] = i % 7 ? 240.0 : -1.0;
        r[23] = i % 5 ? 0.0 : 8.5;
        r[25] = 12.0 + i % 300;
        r[28] = "A3";
        data[hex] = std::move(r);
    }
    // Each inner pair starts with a string, so the library builds an object from the list and not
    // an array of arrays.
    return json{{"status", 200}, {"rrl", 2000}, {"data", std::move(data)}}.dump();
}

std::string lf_parkedReply() {
    json data = json::object();
    for (int i = 0; i < lf_parkedCount; ++i) {
        // Lays the aircraft out as a grid: i % 50 steps the latitude and the integer division i /
        // 50 steps the longitude. For i = 123 that is 23 steps north and 2 steps east, so no two
        // records share a position.
        data[fmt::format("{:06x}", 0x400000 + i)] =
            json::array({lf_centreLat + (i % 50) * 0.0004, lf_centreLon + (i / 50) * 0.0004, fmt::format("S{}", i),
                         lf_types[i % 8], fmt::format("PH-{:03}", i), 1800000000 - i * 60, i % 4 ? "KLM12" : ".XYZ"});
    }
    return json{{"status", 200}, {"rrl", 2000}, {"data", std::move(data)}}.dump();
}

// A folder of its own with the registration database loaded, the park airport set and the
// query centre on it.
class BenchWorld {
public:
    // The order matters: the folder must exist before it becomes the working folder, and the
    // encrypted database must be written before gf_readDbase, which takes no argument, can load
    // it. The process id in the name keeps simultaneous runs apart.
    BenchWorld() {
        folder_ = fs::temp_directory_path() / fmt::format("vlmr-rt-bench-{}", ::getpid());
        fs::create_directories(folder_ / inputFolder);
        previous_ = fs::current_path();
        fs::current_path(folder_);
        gf_encryptDataBytes(DataKey{}, lf_dbaseXml(), dbaseEncFile);
        gf_readDbase();
        gf_publishParkAirport(ParkAirportPlace{{lf_centreLat, lf_centreLon}, -11.0});
        rangeNm = 80.0;
        live = lf_liveReply();
        parked = lf_parkedReply();
    }
    ~BenchWorld() {
        // The error_code overloads keep a failed clean-up from throwing out of the destructor. The
        // old working folder is restored first, so the process is not left in a folder that has
        // been removed.
        std::error_code ec;
        fs::current_path(previous_, ec);
        fs::remove_all(folder_, ec);
    }

    std::string live;
    std::string parked;

private:
    fs::path folder_;
    fs::path previous_;
};

// Built once, at the first call, and shared by the benchmarks. Each of them calls this before its
// timing loop, so the set-up is not part of the figures, and whichever benchmark runs first has
// the world ready.
BenchWorld& lf_world() {
    static BenchWorld world;
    return world;
}

// What the traffic reader does with a live reply: every 48-element value is moved into the
// parse slot and parsed.
std::size_t lf_parseLive(TrafficRecordParser& parser, json& reply, json& slot) {
    // Emptying the list first makes the returned count that of this reply alone. The values are
    // moved out of the reply, so a reply can be used for one pass and has to be parsed from text
    // again for the next.
    parser.liveRecords.clear();
    auto& data = reply["data"];
    for (auto& value : data) {
        if ((value.is_array() || value.is_object()) && value.size() == 48) {
            slot = std::move(value);
            parser.processLine(slot);
        }
    }
    return parser.liveRecords.size();
}

std::size_t lf_parseParked(TrafficRecordParser& parser, json& reply, json& slot) {
    parser.parkedRecords.clear();
    for (auto& [name, value] : reply["data"].items()) {
        // Null values and empty containers are passed over before the parser sees them. The others
        // go on together with their key, since the parked array itself does not hold the
        // identifier.
        if (value.is_null() || ((value.is_array() || value.is_object()) && value.empty())) continue;
        slot = std::move(value);
        parser.processParkedTrafficLine(name, slot);
    }
    return parser.parkedRecords.size();
}

void BM_LiveReplyFromText(benchmark::State& state) {
    auto& world = lf_world();
    TrafficRecordParser parser;
    parser.setQueryCentre({lf_centreLat, lf_centreLon});
    json slot;
    std::size_t kept = 0;
    for (auto _ : state) {
        // Parsing the text again belongs to the measured work, and is also needed because
        // lf_parseLive empties the reply.
        auto reply = json::parse(world.live);
        kept = lf_parseLive(parser, reply, slot);
        benchmark::DoNotOptimize(parser.liveRecords.data());
    }
    // Counts the records offered, not those the parser kept; the "kept" counter shows the latter,
    // so a drop there reveals that records are being rejected.
    state.SetItemsProcessed(state.iterations() * lf_liveCount);
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_LiveReplyFromText)->Unit(benchmark::kMicrosecond);

void BM_LiveRecordsOnly(benchmark::State& state) {
    auto& world = lf_world();
    TrafficRecordParser parser;
    parser.setQueryCentre({lf_centreLat, lf_centreLon});
    auto reply = json::parse(world.live);
    std::vector<json> records;
    // Taking the records out before the loop leaves the JSON parsing out of the time. They are
    // passed on as const references below, so the same set serves each iteration.
    for (auto& value : reply["data"]) records.push_back(std::move(value));
    for (auto _ : state) {
        // Without this the list would grow with each iteration, and both the time and the "kept"
        // counter would be wrong.
        parser.liveRecords.clear();
        for (const auto& record : records) parser.processLine(record);
        benchmark::DoNotOptimize(parser.liveRecords.data());
    }
    state.SetItemsProcessed(state.iterations() * lf_liveCount);
    state.counters["kept"] = static_cast<double>(parser.liveRecords.size());
}
BENCHMARK(BM_LiveRecordsOnly)->Unit(benchmark::kMicrosecond);

void BM_ParkedReplyFromText(benchmark::State& state) {
    auto& world = lf_world();
    TrafficRecordParser parser;
    json slot;
    std::size_t kept = 0;
    for (auto _ : state) {
        auto reply = json::parse(world.parked);
        kept = lf_parseParked(parser, reply, slot);
        benchmark::DoNotOptimize(parser.parkedRecords.data());
    }
    state.SetItemsProcessed(state.iterations() * lf_parkedCount);
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_ParkedReplyFromText)->Unit(benchmark::kMicrosecond);

void BM_ParkedRecordsOnly(benchmark::State& state) {
    auto& world = lf_world();
    TrafficRecordParser parser;
    auto reply = json::parse(world.parked);
    std::vector<std::pair<std::string, json>> records;
    // The key is copied beside its value because processParkedTrafficLine needs both.
    for (auto& [name, value] : reply["data"].items()) records.emplace_back(name, std::move(value));
    for (auto _ : state) {
        parser.parkedRecords.clear();
        for (auto& [name, record] : records) parser.processParkedTrafficLine(name, record);
        benchmark::DoNotOptimize(parser.parkedRecords.data());
    }
    state.SetItemsProcessed(state.iterations() * lf_parkedCount);
    // Read after the loop, this is the count of the last iteration, as the list is cleared at the
    // start of a pass and not at its end.
    state.counters["kept"] = static_cast<double>(parser.parkedRecords.size());
}
BENCHMARK(BM_ParkedRecordsOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main, which runs the four benchmarks registered above. The shared world is a static
// object, so its folder is removed after main has returned.
BENCHMARK_MAIN();
