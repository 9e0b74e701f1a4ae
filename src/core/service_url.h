#pragma once
// The base addresses of the web services are settings, typed or pasted by hand: the forms
// that would break every request built from them are cleaned up or refused here.
#include <string>
#include <string_view>

namespace qdx {

// The value without blanks around it and without trailing "/" (a path put after it must
// not begin "//"); "  http://host:8080/ " gives "http://host:8080".
std::string gf_cleanServiceUrl(std::string_view value);

// True for an address that begins "http://" or "https://" (the scheme in any case) and
// names a host, and holds no blank or control character.
bool gf_isHttpAddress(std::string_view url);

}  // namespace qdx
