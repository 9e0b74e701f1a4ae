#pragma once
// A libcurl client for the stand-in's tests, set up as the program's RealTraffic client
// sets up its requests: a form POST, "Accept-Encoding: deflate,gzip", a new connection
// per request, no user agent.
#include <curl/curl.h>

#include <string>

namespace qdx::rtservice::test {

struct HttpResult {
    CURLcode code = CURLE_OK;
    long httpStatus = 0;
    std::string body;     // decoded unless decode was off
    std::string headers;  // the reply's head as received
};

struct PostOptions {
    bool acceptEncoding = true;  // send "Accept-Encoding: deflate,gzip"
    bool decode = true;          // let libcurl undo the content encoding
    long timeoutMs = 5000;
};

HttpResult gf_post(const std::string& url, const std::string& body, const PostOptions& options = {});
HttpResult gf_get(const std::string& url);

}  // namespace qdx::rtservice::test
