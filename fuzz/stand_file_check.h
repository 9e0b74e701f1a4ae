#pragma once
// What the stand-file fuzz targets share: a program folder to read in, and the check that a
// read either refused the file or gave a whole, numbered stand list.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "airports/stand_reader.h"
#include "core/errors.h"
#include "fuzz_setup.h"

namespace qdx::fuzz {

inline void lf_writeBytes(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The stand files lie relative to the working folder: the world's folder is the working folder
// while one input is read, and the fuzzer's own folder again for what it writes (crash inputs).
class InWorld {
public:
    InWorld() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(gf_fuzzWorld()); }
    ~InWorld() { std::filesystem::current_path(previous_); }
    InWorld(const InWorld&) = delete;
    InWorld& operator=(const InWorld&) = delete;

private:
    std::filesystem::path previous_;
};

inline void lf_readAndCheck(const std::string& location) {
    Airport park{"EHAM", "AMS", 52.31, 4.76, 0, 1};
    ApfHeader header;
    QualityFactors quality;
    std::vector<Stand> stands;
    std::string result;
    try {
        result = gf_readApf(location, park, header, quality, stands);
    } catch (const UserErrorException& e) {
        if (e.code() != 65 && e.code() != 94) __builtin_trap();
        return;
    }
    if (!result.empty()) return;
    // Taken as whole: stands numbered 1..n, neighbours among them and never the stand itself.
    if (stands.empty()) __builtin_trap();
    for (std::size_t i = 0; i < stands.size(); ++i) {
        if (stands[i].number != i + 1) __builtin_trap();
        for (const auto n : stands[i].neighbours) {
            if (n == 0 || n > stands.size() || n == stands[i].number) __builtin_trap();
        }
        for (const auto& o : stands[i].options) {
            if ((o.hours >> 48) != 0) __builtin_trap();
        }
    }
    if (quality.real < -1 || quality.real > 100 || quality.soft < -1 || quality.soft > 100) __builtin_trap();
}

}  // namespace qdx::fuzz
