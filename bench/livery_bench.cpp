// bench-libs: livery refdata platform core datafile
//
// Figures of the livery catalogue, one group per part of it (each between its markers).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "datafile/datafile.h"
#include "livery/cfg_file.h"
#include "livery/key_match.h"
#include "livery/scan_state.h"
#include "refdata/data_files.h"
#include "refdata/dbase.h"

// ---- parse group ----
// 20 000 [fltsim.N] sections, their lines in memory, their model and texture folders on a
// prepared tree (warm after the first round), through the section reader on one core; and
// the hand-written line matchers against std::regex on the same lines.
namespace {

namespace fs = std::filesystem;
using namespace qdx;

constexpr int lf_parseSections = 20'000;
constexpr int lf_parseTextures = 50;

struct ParseWorld {
    fs::path root;
    fs::path file;
    CfgLines lines;

    ParseWorld() {
        root = fs::temp_directory_path() / fmt::format("vlmr-livery-bench-{}", ::getpid());
        fs::create_directories(root / "input");
        const fs::path previous = fs::current_path();
        fs::current_path(root);
        gf_encryptDataBytes(DataKey{}, R"(<?xml version="1.0"?>
<aircrafts><aircraft types="A320,B738,B744,C172,H160,F16,GLF6"/></aircrafts>
<high_performance><hpf types="F16"/></high_performance>
<heavy><hvy types="B744"/></heavy>
<large><lar types="A320"/></large>
<buzjet><bzj types="GLF6"/></buzjet>
<rotorcraft><rot types="H160"/></rotorcraft>
<cargo_types><cargo_type types="B744"/></cargo_types>
<ICAO_airlines><ICAO codes="DLH,KLM"/></ICAO_airlines>
<cargo_operators><ICAO codes="GEC"/></cargo_operators>
<simaddonsP3D><simaddonP3D arpts="EHAM"/></simaddonsP3D>
<dbase><db reg="D-AIPA" airl="DLH" type="A320"/></dbase>
)",
                            dbaseEncFile);
        gf_readDbase();
        fs::current_path(previous);

        const fs::path pkg = root / "liveries" / "pkg";
        fs::create_directories(pkg / "model");
        for (int t = 0; t < lf_parseTextures; ++t) fs::create_directories(pkg / fmt::format("texture.T{}", t));
        std::ofstream(pkg / "Jet.air") << "air";
        file = pkg / "aircraft.cfg";
        lines = {"[General]", "atc_model=A320"};
        for (int i = 0; i < lf_parseSections; ++i) {
            lines.push_back(fmt::format("[fltsim.{}]", i % 10000));
            lines.push_back(fmt::format("title=Airbus A320 Livery {}", i));
            lines.push_back("sim=Jet");
            lines.push_back("model=");
            lines.push_back(fmt::format("texture=t{}", i % lf_parseTextures));
            lines.push_back(i % 2 ? "atc_parking_codes=DLH,KLM" : "atc_parking_codes=KLMX");
            lines.push_back("atc_parking_types=GATE");
            lines.push_back(fmt::format("atc_id=D-A{:03}", i % 1000));
            lines.push_back("ui_manufacturer=Airbus");
            lines.push_back(fmt::format("description=Livery number {} of the bench", i));
            lines.push_back("");
        }
    }
    ~ParseWorld() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

ParseWorld& lf_parseWorld() {
    static ParseWorld world;
    return world;
}

void BM_Parse_Sections20000(benchmark::State& state) {
    auto& world = lf_parseWorld();
    const std::atomic<bool> cancel{false};
    std::size_t records = 0;
    for (auto _ : state) {
        ScanState scan;  // a fresh scan: every title is new again
        CfgFile file(scan, 1, world.file, cancel);
        file.type = "A320";
        const LiveryList result = lf_procesFltSimSections(file, world.lines);
        records = result.size();
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["sections"] = lf_parseSections;
}
BENCHMARK(BM_Parse_Sections20000)->Unit(benchmark::kMillisecond);

const std::vector<std::string> lf_matchKeys{"title", "atc_parking_codes", "atc_id", "model", "texture", "sim"};

void BM_Parse_KeyMatchersHandWritten(benchmark::State& state) {
    const auto& lines = lf_parseWorld().lines;
    std::size_t found = 0;
    for (auto _ : state) {
        for (const auto& line : lines) {
            for (const auto& key : lf_matchKeys) found += gf_matchKeyLine(line, key).has_value();
            found += gf_matchFltsimHeader(line).has_value();
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_Parse_KeyMatchersHandWritten)->Unit(benchmark::kMillisecond);

void BM_Parse_KeyMatchersStdRegex(benchmark::State& state) {
    const auto& lines = lf_parseWorld().lines;
    std::vector<std::regex> patterns;
    for (const auto& key : lf_matchKeys)
        patterns.emplace_back(fmt::format(fmt::runtime(std::string(keyPatternFormat)), key),
                              std::regex::ECMAScript | std::regex::icase);
    const std::regex header(std::string(fltsimHeaderPattern), std::regex::ECMAScript | std::regex::icase);
    std::size_t found = 0;
    std::smatch m;
    for (auto _ : state) {
        for (const auto& line : lines) {
            for (const auto& p : patterns) found += std::regex_match(line, m, p);
            found += std::regex_match(line, m, header);
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_Parse_KeyMatchersStdRegex)->Unit(benchmark::kMillisecond);

}  // namespace
// ---- parse group end ----

BENCHMARK_MAIN();
