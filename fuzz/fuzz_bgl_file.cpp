// One scenery BGL file as a scan task reads it, on any file content: the header and section
// table, the subsection entry, the record walk, the airport records with their names,
// helipads and parking lists, and the linking and generating of what was found. Every size
// and offset comes from the input, so none may lead outside the data.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "airports/bgl_file.h"
#include "airports/bgl_scan_file.h"
#include "airports/stand_data.h"
#include "core/throttle.h"
#include "datafile/datafile.h"
#include "fuzz_setup.h"
#include "refdata/airport_table.h"
#include "refdata/data_files.h"

namespace {

namespace fs = std::filesystem;

// The scan's world: an airport table that knows the seeds' airports, and the folders that
// linked and generated files go to, under the fuzz world (the working folder while a file runs).
const fs::path& lf_world() {
    static const fs::path world = [] {
        const fs::path dir = qdx::fuzz::gf_fuzzWorld();
        const auto previous = fs::current_path();
        fs::current_path(dir);
        qdx::gf_encryptDataBytes(qdx::DataKey{}, R"(<?xml version="1.0"?>
<airports>
<airport code="EHAM" iata="AMS" lat="52.31" lon="4.76" alt="-11" stands="0"/>
<airport code="EGLL" iata="LHR" lat="51.47" lon="-0.45" alt="83" stands="0"/>
<airport code="AKAK" iata="" lat="60.0" lon="-150.0" alt="0" stands="0"/>
</airports>
)",
                                 qdx::airportsEncFile);
        qdx::gf_readAirports();
        qdx::gf_connectStandDataToAirportTable();
        fs::current_path(previous);
        return dir;
    }();
    return world;
}

struct Cwd {
    fs::path previous = fs::current_path();
    explicit Cwd(const fs::path& to) { fs::current_path(to); }
    ~Cwd() { fs::current_path(previous); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& world = lf_world();
    const Cwd cwd(world);
    // An unknown publisher's file and a simulator add-on's (linked, or generated in my_ORBX).
    for (const fs::path file : {fs::path("scenery") / "x.bgl", fs::path("ORBX") / "x.bgl"}) {
        fs::create_directories(file.parent_path());
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        }
        (void)qdx::lf_bglHasAirportSection(file);
        try {
            qdx::lf_processBGLfile(file, qdx::TaskSlot::claim());
        } catch (const std::exception&) {
            // Reads past the data end the file with an out-of-range error, as the scan expects.
        }
    }
    (void)qdx::gf_takeScanLogLines();
    return 0;
}
