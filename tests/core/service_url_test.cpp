/*
 * Runs a table of addresses through gf_cleanServiceUrl and passes the cleaned text, not the raw
 * one, on to gf_isHttpAddress. Cleaning strips the outer whitespace and trailing slashes without
 * judging the address, and the second call then says whether it counts as a web address.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/service_url.h"

namespace qdx {
namespace {

TEST(ServiceUrl, CleanedUpAndRefused) {
    struct Case {
        const char* value;
        const char* cleaned;
        bool web;
    };
    const Case cases[] = {
        {"https://rtw.flyrealtraffic.com", "https://rtw.flyrealtraffic.com", true},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080", true},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080", true},
        {"https://host///", "https://host", true},
        {"  https://host/ ", "https://host", true},
        {"\thttps://host/ / \r\n", "https://host", true},
        {"HTTPS://Host", "HTTPS://Host", true},
        {"https://host/base/", "https://host/base", true},
        {"ftp://host", "ftp://host", false},
        {"ftp:", "ftp:", false},
        {"file:///etc/passwd", "file:///etc/passwd", false},
        {"", "", false},
        {"   ", "", false},
        {"/", "", false},
        {"garbage", "garbage", false},
        {"rtw.flyrealtraffic.com", "rtw.flyrealtraffic.com", false},
        {"https://", "https:", false},
        {"http:///path", "http:///path", false},
        {"https:/host", "https:/host", false},
        {"https://my host", "https://my host", false},
        {"httpx://host", "httpx://host", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto cleaned = gf_cleanServiceUrl(c.value);
        EXPECT_EQ(cleaned, c.cleaned);
        EXPECT_EQ(gf_isHttpAddress(cleaned), c.web);
    }
}

}  // namespace
}  // namespace qdx
