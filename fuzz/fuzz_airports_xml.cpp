// The airport table reader on any decrypted file content, as a new airports file is checked
// before it replaces the old one: it loads or raises its error.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>

#include "fuzz_setup.h"
#include "refdata/airport_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = qdx::fuzz::gf_fuzzWorld() / "airports.xml";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        qdx::gf_checkAirportsXml(file);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
