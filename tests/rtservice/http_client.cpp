/*
 * Sends one HTTP request per call through libcurl and returns the transfer code, status, headers
 * and body. gf_post and gf_get each make a handle that is freed on return, and lf_perform sets the
 * shared options and runs the transfer. No state passes from one request to the next.
 */
#include "http_client.h"

#include <memory>

namespace qdx::rtservice::test {

namespace {

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};
// Being a static object, it initialises libcurl before main starts and cleans up at exit.
const CurlGlobal lf_curlGlobal;

std::size_t lf_append(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    // Any other count would make libcurl abort the transfer.
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

HttpResult lf_perform(CURL* c, const std::string& url, long timeoutMs) {
    HttpResult r;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, lf_append);
    // libcurl keeps this address, so r has to stay in place until the transfer has ended.
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, lf_append);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 2000L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    r.code = curl_easy_perform(c);
    // The status stays 0 when no reply arrived; r.code then tells why.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.httpStatus);
    return r;
}

}  // namespace

HttpResult gf_post(const std::string& url, const std::string& body, const PostOptions& options) {
    std::unique_ptr<CURL, CurlDeleter> c(curl_easy_init());
    if (options.acceptEncoding) curl_easy_setopt(c.get(), CURLOPT_ACCEPT_ENCODING, "deflate,gzip");
    // The header still goes out, but the body stays compressed.
    if (!options.decode) curl_easy_setopt(c.get(), CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // libcurl does not copy the body; the caller's string outlives the transfer.
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    return lf_perform(c.get(), url, options.timeoutMs);
}

HttpResult gf_get(const std::string& url) {
    std::unique_ptr<CURL, CurlDeleter> c(curl_easy_init());
    return lf_perform(c.get(), url, 5000);
}

}  // namespace qdx::rtservice::test
