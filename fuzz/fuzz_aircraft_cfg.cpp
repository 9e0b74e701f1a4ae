// The aircraft.cfg reader on any file content: the charset detection, the line reading, the
// key parsing and the [fltsim.N] sections, as a scan task runs them. The file lies in a small
// package with the model, texture and flight-model files a section may name.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "core/throttle.h"
#include "fuzz_setup.h"
#include "livery/cfg_file.h"
#include "livery/ivao_file.h"
#include "livery/scan_state.h"

namespace {

std::filesystem::path lf_package(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "model");
    std::filesystem::create_directories(folder / "texture.A");
    std::ofstream(folder / "Jet.air") << "air";
    return folder / "aircraft.cfg";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto plain = lf_package(qdx::fuzz::gf_fuzzWorld() / "liveries" / "pkg");
    static const auto ivao = lf_package(qdx::fuzz::gf_fuzzWorld() / "liveries" / "IVAO_MTL" / "IVAO_A320");
    for (const auto& file : {plain, ivao}) {
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        }
        // A fresh scan per input, so that titles claimed by one input do not hide the next.
        qdx::ScanState scan;
        const std::atomic<bool> cancel{false};
        if (file == plain)
            qdx::lf_searchLiveriesinFile(scan, 1, file, cancel, qdx::TaskSlot::claim());
        else
            qdx::lf_searchIvaoLiveriesinFile(scan, 1, file, cancel, qdx::TaskSlot::claim());
    }
    return 0;
}
