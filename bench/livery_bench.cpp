// bench-libs: livery refdata platform core datafile
// The livery catalogue's benchmarks, one group per section.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "core/log.h"
#include "core/parameters.h"
#include "core/throttle.h"
#include "core/version_update.h"
#include "datafile/datafile.h"
#include "livery/scan_driver.h"
#include "refdata/data_files.h"
#include "refdata/dbase.h"

// ---- scan group ----
namespace {

namespace fs = std::filesystem;

constexpr int scanFiles = 5000;
constexpr int scanSectionsPerFile = 4;
constexpr std::int32_t scanBenchTaskLimit = 8;

// A program folder with a small registration database and a livery tree of scanFiles
// packages, each with its model and texture folders and flight model, made once per run.
class ScanBenchTree {
public:
    ScanBenchTree() {
        root_ = fs::temp_directory_path() / fmt::format("vlmr-scan-bench-{}", ::getpid());
        fs::remove_all(root_);
        fs::create_directories(root_ / "program" / "input");
        fs::create_directories(root_ / "program" / "docs");
        const std::string dbase = R"(<?xml version="1.0"?>
<aircrafts><aircraft types="A320,B738,B744,C172"/><aircraft types="H160, F16 ,GLF6"/></aircrafts>
<high_performance><hpf types="F16"/></high_performance><heavy><hvy types="B744"/></heavy>
<large><lar types="A320"/></large><buzjet><bzj types="GLF6"/></buzjet><rotorcraft><rot types="H160"/></rotorcraft>
<cargo_types><cargo_type types="B744"/></cargo_types><ICAO_airlines><ICAO codes="DLH,KLM"/></ICAO_airlines>
<cargo_operators><ICAO codes="GEC"/></cargo_operators><simaddonsP3D><simaddonP3D arpts="EHAM"/></simaddonsP3D>
<dbase><db reg="D-AIBL" airl="DLH" type="A320" opr="CLH"/></dbase>
)";
        previous_ = fs::current_path();
        fs::current_path(root_ / "program");
        qdx::gf_encryptDataBytes(qdx::DataKey(), dbase, qdx::dbaseEncFile, qdx::dataFileMessageBytes);
        qdx::gf_openLog();
        qdx::lf_createFolders();
        ok_ = qdx::gf_readDbase();
        for (int f = 0; f < scanFiles; ++f) {
            const fs::path pkg = root_ / "liveries" / fmt::format("g{}", f / 100) / fmt::format("p{}", f);
            fs::create_directories(pkg / "model");
            fs::create_directories(pkg / "texture.A");
            std::ofstream(pkg / "Jet.air") << "air";
            std::string text = fmt::format("[General]\natc_model={}\n", f % 2 ? "A320" : "B738");
            for (int s = 0; s < scanSectionsPerFile; ++s) {
                text += fmt::format("[fltsim.{}]\ntitle=Livery {} {}\natc_parking_codes={}\nmodel=\ntexture=A\nsim=Jet\n"
                                    "ui_type=Some type\ndescription=A livery of the benchmark\n",
                                    s, f, s, f % 2 ? "DLH" : "KLM");
            }
            std::ofstream(pkg / "aircraft.cfg") << text;
            files_.push_back(pkg / "aircraft.cfg");
        }
    }
    ~ScanBenchTree() {
        qdx::gf_closeLog();
        fs::current_path(previous_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    bool ok() const { return ok_; }
    fs::path liveries() const { return root_ / "liveries"; }
    const std::vector<fs::path>& files() const { return files_; }

private:
    fs::path root_;
    fs::path previous_;
    std::vector<fs::path> files_;
    bool ok_ = false;
};

ScanBenchTree& scanTree() {
    static ScanBenchTree tree;
    return tree;
}

void BM_Scan_ScanLiveryFolders(benchmark::State& state) {
    auto& tree = scanTree();
    if (!tree.ok()) {
        state.SkipWithError("the registration database cannot be read");
        return;
    }
    qdx::taskLimit.store(scanBenchTaskLimit);
    qdx::gf_settings().LIG_PRIORITIZE.setValue(false);
    for (auto _ : state) {
        const auto outcome = qdx::lf_scanLiveryFolders({tree.liveries()});
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(scanFiles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Scan_ScanLiveryFolders)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same files read whole by scanBenchTaskLimit threads: what the disk cache and the file
// system give at most.
void BM_Scan_PlainParallelRead(benchmark::State& state) {
    auto& tree = scanTree();
    const auto& files = tree.files();
    for (auto _ : state) {
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> bytes{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < scanBenchTaskLimit; ++t) {
            threads.emplace_back([&] {
                for (std::size_t i = next++; i < files.size(); i = next++) {
                    std::ifstream in(files[i], std::ios::binary);
                    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                    bytes += text.size();
                }
            });
        }
        for (auto& t : threads) t.join();
        benchmark::DoNotOptimize(bytes.load());
    }
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(scanFiles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Scan_PlainParallelRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
// ---- scan group ----

BENCHMARK_MAIN();
