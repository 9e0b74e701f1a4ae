// The reader of a park airport's base stand file on any file content: a clear refusal or a
// whole airport, never a crash or a partly read list taken as whole.
#include <filesystem>

#include "stand_file_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qdx::fuzz::InWorld inWorld;
    std::filesystem::remove_all("airports/learned");
    qdx::fuzz::lf_writeBytes("airports/my_thirdparty/EHAM.xml", data, size);
    qdx::fuzz::lf_readAndCheck("airports/my_thirdparty/EHAM.xml");
    return 0;
}
