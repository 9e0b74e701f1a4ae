// The registration database reader on any decrypted file content, as a new dbase file is
// checked before it replaces the old one: it loads or raises one of its own errors.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>

#include "core/errors.h"
#include "fuzz_setup.h"
#include "refdata/dbase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = qdx::fuzz::gf_fuzzWorld() / "dbase.xml";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        qdx::gf_checkDbaseXml(file);
    } catch (const qdx::UserErrorException&) {
    } catch (const std::runtime_error&) {
    }
    return 0;
}
