// The update check's reading of versions.json on any text. Whatever the server sent, the
// reading gives the published versions or nothing, and nothing exactly when it is no JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_setup.h"
#include "refdata/update_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)qdx::fuzz::gf_fuzzWorld();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto published = qdx::gf_readPublishedVersions(text);
    if (published.has_value() != nlohmann::json::accept(text)) __builtin_trap();
    if (published && !published->p3d && !published->p3dDigest.empty()) __builtin_trap();
    return 0;
}
