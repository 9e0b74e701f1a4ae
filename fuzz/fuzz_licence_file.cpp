// The licence reader on any file content. Whatever the file holds, the reader gives a key or
// error 901, and the error never repeats what the file says.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "fuzz_setup.h"
#include "realtraffic/licence.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = qdx::fuzz::gf_fuzzWorld() / "RealTraffic.lic";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        qdx::lf_readLicenseFile(file);
    } catch (const qdx::UserErrorException& e) {
        const std::string_view text = e.what();
        const std::string prefix = "901: No license found in '" + file.string() + "'. Problem: ";
        if (e.code() != 901 || !text.starts_with(prefix)) __builtin_trap();
        const auto problem = text.substr(prefix.size());
        const bool fixedText = problem.starts_with("JSON syntax error at byte ") ||
                               problem.starts_with("the first line is a JSON ") ||
                               problem.starts_with("member \"License\" is a JSON ") ||
                               problem == "the first line cannot be read as JSON";
        if (!fixedText) __builtin_trap();
    }
    return 0;
}
