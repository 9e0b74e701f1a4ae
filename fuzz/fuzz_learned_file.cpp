// A learned stand file of any content read on top of a good base file: a clear refusal or a
// whole airport, never a crash.
#include <filesystem>
#include <string>

#include "stand_file_check.h"

namespace {
constexpr const char* lf_base = R"(<meta><info name="author" value="a"/><info name="version" value="1"/>)"
                                R"(<info name="date" value="d"/></meta><parameters>)"
                                R"(<parameter name="publisher" value="Pub"/><parameter name="altitude" value="-11"/>)"
                                R"(</parameters><parkpositions>)"
                                R"(<parkpos id="A1" latitude="52.3" longitude="4.7" radius="20"><opt reg="X" day="1" hh="1"/></parkpos>)"
                                R"(<parkpos id="A2" latitude="52.3002" longitude="4.7" radius="20"/>)"
                                R"(</parkpositions>)";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qdx::fuzz::InWorld inWorld;
    const std::string base = lf_base;
    qdx::fuzz::lf_writeBytes("airports/my_thirdparty/EHAM.xml", reinterpret_cast<const std::uint8_t*>(base.data()),
                             base.size());
    qdx::fuzz::lf_writeBytes("airports/learned/thirdparty/Pub/EHAM.xml", data, size);
    qdx::fuzz::lf_readAndCheck("airports/my_thirdparty/EHAM.xml");
    return 0;
}
