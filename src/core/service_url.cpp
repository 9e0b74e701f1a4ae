/*
 * Tidies a typed service address and tests its form by looking at the characters alone; nothing is
 * resolved or contacted. The two functions are independent, and the test does not trim, so an
 * address with blanks around it passes only after cleaning.
 */
#include "core/service_url.h"

#include <algorithm>

#include "core/text.h"

namespace qdx {
namespace {

bool lf_startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

}  // namespace

std::string gf_cleanServiceUrl(std::string_view value) {
    std::string url = gf_trim(value);
    // "http://host/ /" is as much a slip as "http://host/".
    while (!url.empty() && (url.back() == '/' || trimCharacters.find(url.back()) != std::string_view::npos)) url.pop_back();
    return url;
}

bool gf_isHttpAddress(std::string_view url) {
    std::string_view rest;
    if (lf_startsWithNoCase(url, "http://")) {
        rest = url.substr(7);
    } else if (lf_startsWithNoCase(url, "https://")) {
        rest = url.substr(8);
    } else {
        return false;
    }
    if (rest.empty() || rest.front() == '/') return false;  // no host
    return std::none_of(url.begin(), url.end(), [](char c) {
        // Without the cast, UTF-8 bytes could be negative and count as control characters.
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
    });
}

}  // namespace qdx
