#pragma once
// gzip bodies for replies sent with "Content-Encoding: gzip".
#include <string>
#include <string_view>

namespace qdx::rtservice {

// The whole text as one gzip member. Throws std::runtime_error when zlib fails.
std::string gf_gzip(std::string_view data);
// The inverse, for tests that look at the bytes on the wire. Throws on bad input.
std::string gf_gunzip(std::string_view data);

}  // namespace qdx::rtservice
