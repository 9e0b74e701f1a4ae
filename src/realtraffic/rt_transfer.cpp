/*
 * Runs one easy handle through a private multi handle, because that gives back control between
 * steps, where a stop request can be checked. Each round moves the transfer on, looks for its
 * result, asks `cancelled`, then waits for activity.
 */
#include "realtraffic/rt_transfer.h"

#include <memory>

namespace qdx {
namespace {

constexpr int lf_pollSliceMs = 100;

struct MultiCleanup {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;

// Keeps the easy handle in the multi handle for the scope, so that it can be reused after.
class Attached {
public:
    Attached(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy), ok_(curl_multi_add_handle(multi, easy) == CURLM_OK) {}
    ~Attached() {
        if (ok_) curl_multi_remove_handle(multi_, easy_);
    }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;
    bool ok() const { return ok_; }

private:
    CURLM* multi_;
    CURL* easy_;
    bool ok_;
};

}  // namespace

CURLcode gf_performCancellable(CURL* handle, const std::function<bool()>& cancelled) {
    // Declared before `attached`, so that on every return the easy handle is removed before the
    // multi handle is cleaned up.
    MultiHandle multi(curl_multi_init());
    if (!multi) return CURLE_OUT_OF_MEMORY;
    Attached attached(multi.get(), handle);
    if (!attached.ok()) return CURLE_FAILED_INIT;

    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) return CURLE_FAILED_INIT;
        int queued = 0;
        // Results are read before `cancelled` is asked, so a transfer that has just ended keeps
        // its own result even when a stop came meanwhile.
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == handle) return msg->data.result;
        }
        if (running == 0) return CURLE_RECV_ERROR;  // ended without a result: should not happen
        if (cancelled && cancelled()) return CURLE_ABORTED_BY_CALLBACK;
        if (curl_multi_poll(multi.get(), nullptr, 0, lf_pollSliceMs, nullptr) != CURLM_OK) return CURLE_FAILED_INIT;
    }
}

}  // namespace qdx
