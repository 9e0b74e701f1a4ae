#pragma once
// A transfer of a reader that a stop request can end at any moment: the reader threads
// must leave a request under way within a fraction of a second when the session closes,
// not only when the transfer's time-out runs out.
#include <functional>

#include <curl/curl.h>

namespace qdx {

// Performs the transfer prepared on `handle`, looking at `cancelled` at least every 100 ms.
// The result is libcurl's result of the transfer, or CURLE_ABORTED_BY_CALLBACK when
// `cancelled` returned true before the transfer ended (the transfer is then abandoned and
// its connection closed).
CURLcode gf_performCancellable(CURL* handle, const std::function<bool()>& cancelled);

}  // namespace qdx
