/*
 * Fetches live and parked traffic on the reader's thread and passes it on. The thread first
 * requests the start-up history, then raises `receiving` and polls in a loop, where a waiting
 * parked request takes the place of one live poll. Live records collect in `liveRecords` and leave
 * through the sink batch by batch. Parked requests come from another thread, which posts a
 * numbered box and waits until an answer with that number is published. The live box, the parked
 * exchange and the sink each have their own mutex; the response text and record lists are shared
 * by the reader thread's requests without one.
 */
#include "realtraffic/stopped_on_exit.h"
#include "realtraffic/traffic_reader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/stop.h"
#include "core/timeutil.h"
#include "core/version.h"
#include "core/week_time.h"
#include "core/window_state.h"
#include "realtraffic/rt_reply.h"
#include "realtraffic/rt_transfer.h"

namespace qdx {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr std::size_t lf_liveReserve = 384;
constexpr std::size_t lf_responseReserve = 16384;
// The element count is what marks a live record; values of another size in the same reply are
// passed over without a log line.
constexpr std::size_t lf_liveRecordElements = 48;
constexpr int lf_bufferCount = 5;
constexpr int lf_bufferSpacingSeconds = 6;
constexpr std::int32_t lf_liveDelaySeconds = 30;
constexpr auto lf_parkedWaitSlice = 100ms;
constexpr auto lf_parkedTimeOut = 10s;
// Bearings here are in radians, so plus and minus this value point due east and due west.
constexpr double lf_halfPi = 1.5707963267948966;

struct HandleTexts {
    std::string_view init;
    std::string_view url;
    PostOptionTexts post;
};

constexpr HandleTexts lf_trcurlTexts{"trcurl_ curl_easy_init() failed",
                                     "trcurl_: failed to set URL",
                                     {"trcurl_ failed to set CURLOPT_ACCEPT_ENCODING", "trcurl_: failed to set POSTFIELDS",
                                      "trcurl_: failed to set POSTFIELDSIZE", "trcurl_ failed to set CURLOPT_WRITEFUNCTION",
                                      "trcurl_ failed to set CURLOPT_WRITEDATA"}};
constexpr HandleTexts lf_ptcurlTexts{"ptcurl_ curl_easy_init() failed",
                                     "ptcurl_: failed to set URL",
                                     {"ptcurl_ failed to set CURLOPT_ACCEPT_ENCODING", "ptcurl_: failed to set POSTFIELDS",
                                      "ptcurl_: failed to set POSTFIELDSIZE", "ptcurl_ failed to set CURLOPT_WRITEFUNCTION",
                                      "ptcurl_ failed to set CURLOPT_WRITEDATA"}};

std::string lf_utcNowText() { return gf_timeToString(gf_systemSeconds()); }

std::string lf_trafficUrl() { return gf_rtApiUrl("/v4/traffic"); }

// Two decimals make a grid of 0.01 degrees, about 0.6 nm in latitude: 51.4775 is sent as 51.48.
std::string lf_boxFields(const TrafficBox& b) {
    return fmt::format("top={:.2F}&bottom={:.2F}&left={:.2F}&right={:.2F}", b.top, b.bottom, b.left, b.right);
}

bool lf_isLiveRecord(const Json& value) {
    return (value.is_array() || value.is_object()) && value.size() == lf_liveRecordElements;
}

void lf_setTrafficLamp(LampState state) {
    auto& w = gf_windowState();
    w.trafficLamp.store(state);
    w.invalidate(bands::status);
}

}  // namespace

// The height is a fixed number of degrees, but the width is a distance, so left and right are
// found by going east and west from the centre. The box therefore spans more degrees of longitude
// at higher latitudes.
TrafficBox gf_parkedTrafficBox(const LatLon& p) {
    TrafficBox box;
    box.top = p.lat + parkedBoxHalfHeightDeg;
    box.bottom = p.lat - parkedBoxHalfHeightDeg;
    box.left = gf_destinationPoint(p, -lf_halfPi, parkedBoxHalfWidthFt).lon;
    box.right = gf_destinationPoint(p, lf_halfPi, parkedBoxHalfWidthFt).lon;
    return box;
}

// Turns each `halfHour` from a slot of the day into an age in half hours, then keeps the youngest
// record per stand and per callsign. With `nowSlot` 2 and a record of slot 46, 2 - 46 = -44 wraps
// to 4, two hours old. Running it twice on one list would age the ages, so it belongs once after
// each answer.
void gf_ageParkedRecords(std::vector<ParkedTrafficRecord>& records, std::int32_t nowSlot, std::int32_t maxFit,
                         bool parkTrafficOnly) {
    for (auto& r : records) {
        std::int32_t age = nowSlot - r.halfHour;
        if (age < 0) age += 48;
        r.halfHour = age;
    }
    // Must follow the ageing, as `maxFit` is compared with an age and not with a slot. With parked
    // traffic only, old records stay and can still fill a stand.
    if (!parkTrafficOnly) std::erase_if(records, [maxFit](const ParkedTrafficRecord& r) { return r.halfHour > maxFit; });
    // Youngest first lets the loop below keep the first record it meets; the stable sort leaves
    // records of equal age in the order of the reply.
    std::stable_sort(records.begin(), records.end(),
                     [](const ParkedTrafficRecord& a, const ParkedTrafficRecord& b) { return a.halfHour < b.halfHour; });
    std::unordered_set<std::string> stands;
    std::unordered_set<std::string> callsigns;
    std::vector<ParkedTrafficRecord> kept;
    kept.reserve(records.size());
    for (auto& r : records) {
        if (stands.contains(r.stand)) continue;
        // Records without a callsign are not taken for duplicates of each other; the stand alone
        // decides for them.
        if (!r.ident.callsign.empty() && callsigns.contains(r.ident.callsign)) continue;
        // Both keys are stored before the move, which may leave the record's texts empty.
        stands.insert(r.stand);
        if (!r.ident.callsign.empty()) callsigns.insert(r.ident.callsign);
        kept.push_back(std::move(r));
    }
    records = std::move(kept);
}

TrafficReader::TrafficReader()
    : trcurl_(gf_newCurlHandle(lf_trcurlTexts.init)), ptcurl_(gf_newCurlHandle(lf_ptcurlTexts.init)) {
    trafficResponse.reserve(lf_responseReserve);
}

// Either this reader's own flag or the program-wide stop ends the work; transfers ask this too,
// through the callback given in `post`.
bool TrafficReader::quit() const { return quitRequested.load() || gf_stopping(); }

void TrafficReader::setTrafficSink(TrafficSink sink) {
    // `handOver` holds the same mutex during the sink call, so this waits for a running call, and
    // the old sink is not called after the return. A sink must not install another one from within
    // its call, or it would lock the mutex twice.
    std::lock_guard lock(sinkMutex_);
    sink_ = std::move(sink);
}

CURLcode TrafficReader::post(CURL* handle, const std::string& body, bool parked) {
    const auto& texts = parked ? lf_ptcurlTexts : lf_trcurlTexts;
    // Live and parked requests share this text, which works because both run on the reader's
    // thread. The callers' checks for an empty answer rely on it being cleared before each
    // transfer.
    trafficResponse.clear();
    if (handle == nullptr) throw std::runtime_error(std::string(texts.init));
    gf_setRequestUrl(handle, lf_trafficUrl(), texts.url);
    gf_setPostOptions(handle, body, trafficResponse, texts.post);
    return gf_performCancellable(handle, [this] { return quit(); });
}

void TrafficReader::parseLive(const Json& values) {
    for (const auto& value : values) {
        if (lf_isLiveRecord(value)) processLine(value);
    }
}

void TrafficReader::handOver(std::int32_t delaySeconds, bool history, std::int32_t requestOffset) {
    recordCount = static_cast<std::int64_t>(liveRecords.size());
    if (liveRecords.empty()) dataTime = 0.0;
    // The exchange leaves an empty list behind for the next parse. The moved-out list takes its
    // capacity along, hence the new reserve.
    LiveBatch batch{std::exchange(liveRecords, {}), delaySeconds, history, requestOffset};
    liveRecords.reserve(lf_liveReserve);
    std::lock_guard lock(sinkMutex_);
    if (sink_) sink_(std::move(batch));
}

void TrafficReader::run() {
    // Declared first and so destroyed last: whoever waits for `stopped` sees it after the error
    // handling below has run too.
    StoppedOnExit acknowledge(stopped);
    std::int32_t status = 0;
    try {
        lf_logConnected("Traffic Reader");
        lf_setTrafficLamp(LampState::Receiving);
        receive(status);
        lf_setTrafficLamp(LampState::Hidden);
        if (const auto line = gf_readerEndLine("Traffic", status)) gf_logError(*line);
        // A status other than `stopStatus` means that the reader ended by itself. The peer is then
        // asked to quit as well, and 401 is reported apart from other errors.
        if (status != stopStatus) {
            if (auto* other = peer_.load()) other->quitRequested = true;
            gf_readerStoppedWithError("Traffic Reader", status == 401);
        }
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: {}", "gf_trafficReader", e.what()));
        lf_setTrafficLamp(LampState::Hidden);
        if (status != stopStatus) {
            if (auto* other = peer_.load()) other->quitRequested = true;
        }
        gf_readerStoppedWithError("Traffic Reader", false);
    }
}

// Returns true once the reply has brought data. `status` is set only by a reply that is not 200,
// so a failed transfer, an empty answer or empty data leaves it as it was.
bool TrafficReader::buffer(std::int32_t& status) {
    if (guid.empty()) return false;
    bool found = false;
    try {
        // Read once, so that the request and its batches carry the same offset even if `toffset`
        // changes during the transfer.
        const std::int32_t offset = toffset.load();
        const auto body = fmt::format("GUID={}&{}&querytype=locationtraffic&toffset={}&buffercount={}&buffertime={}",
                                      gf_formValue(guid), lf_boxFields(liveBox()), offset, lf_bufferCount,
                                      lf_bufferSpacingSeconds);
        const auto rc = post(trcurl_.get(), body, false);
        if (rc != CURLE_OK) {
            // A transfer ended by a stop request is expected and is not logged; other failures
            // are.
            if (!(rc == CURLE_ABORTED_BY_CALLBACK && quit()))
                gf_logError(fmt::format("{} buffer traffic code: {}", lf_utcNowText(), curl_easy_strerror(rc)));
            return false;
        }
        if (trafficResponse.empty()) {
            gf_logError("buffer traffic: empty content");
            return false;
        }
        const auto reply = Json::parse(trafficResponse);
        const auto replyStatus = gf_replyStatus(reply);
        if (replyStatus == 200) {
            rrl = gf_requestPeriodMs(reply, "rrl");
            // Collecting starts with an accepted reply, even one without data, and before the
            // snapshots are parsed; `takeSeenTraffic` ends it.
            collectSeen = true;
            const Json* data = gf_replyData(reply);
            if (gf_isEmptyData(data)) return false;
            // From here on an exception still counts as success, because some snapshots may
            // already be with the engine.
            found = true;
            // The oldest snapshot is buffer_4: it is due at once, buffer_0 24 seconds later.
            for (int j = 0; j < lf_bufferCount; ++j) {
                if (data->is_object()) {
                    const auto it = data->find(fmt::format("buffer_{}", lf_bufferCount - 1 - j));
                    if (it != data->end() && !gf_isEmptyData(&*it)) parseLive(*it);
                }
                // Runs for a missing or empty snapshot too, so that five batches go out with
                // delays 0, 6, 12, 18 and 24. Each call empties `liveRecords`, which keeps the
                // snapshots apart.
                handOver(j * lf_bufferSpacingSeconds, true, offset);
            }
            return true;
        }
        status = replyStatus;
        if (replyStatus == 406) gf_logError(fmt::format(" buffer traffic msg {}", gf_replyMessage(reply)));
        return false;
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: {}", "buffer", e.what()));
        return found;
    }
}

// The result says whether to go on polling. Transfer errors, empty answers, exceptions and status
// 406 are logged and return true, so the next round tries again; any other status than 200 is
// stored and ends the loop.
bool TrafficReader::livePoll(std::int32_t& status) {
    try {
        const std::int32_t offset = toffset.load();
        const auto body = fmt::format("GUID={}&{}&querytype=locationtraffic&toffset={}", gf_formValue(guid),
                                      lf_boxFields(liveBox()), offset);
        const auto rc = post(trcurl_.get(), body, false);
        if (rc != CURLE_OK) {
            if (!(rc == CURLE_ABORTED_BY_CALLBACK && quit()))
                gf_logError(fmt::format("curl traffic code:{} = {}", static_cast<int>(rc), curl_easy_strerror(rc)));
            return true;
        }
        if (trafficResponse.empty()) {
            gf_logError("traffic receive: empty content");
            return true;
        }
        const auto reply = Json::parse(trafficResponse);
        const auto replyStatus = gf_replyStatus(reply);
        if (replyStatus == 200) {
            rrl = gf_requestPeriodMs(reply, "rrl");
            const Json* data = gf_replyData(reply);
            if (!gf_isEmptyData(data)) parseLive(*data);
            // Also called without data: `recordCount` then drops to 0, which turns the lamp to
            // connected without data at its next update.
            handOver(lf_liveDelaySeconds, false, offset);
            return true;
        }
        if (replyStatus == 406) {
            gf_logError(fmt::format("{} curl traffic msg: {}", lf_utcNowText(), gf_replyMessage(reply)));
            return true;
        }
        status = replyStatus;
        return false;
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: {}", "receive", e.what()));
        return true;
    }
}

// Returns false on every path; what the caller learns is in `status`. An empty `guid` leaves the
// status untouched.
bool TrafficReader::receive(std::int32_t& status) {
    if (guid.empty()) return false;
    if (!buffer(status)) {
        if (quit()) {
            status = stopStatus;
            return false;
        }
        // A failed history does not end the reader. The status it left is replaced before the loop
        // below can end, by `livePoll` or by `stopStatus`.
        gf_logError(fmt::format("buffer failed {}", status));
    }
    if (quit()) {
        status = stopStatus;
        return false;
    }
    // The history is with the engine: the session may start the engine's tick now. The
    // pause that spaces the history request from the first poll comes after this, so that
    // it does not count against the session's wait for the reader.
    receiving = true;
    pauseAfterRequest();
    for (;;) {
        // Once a round, so that a crash loses at most a round of log lines.
        gf_flushLog();
        if (quit()) break;
        // The flag is taken down before the request is served, so one posted meanwhile raises it
        // again and gets its own round.
        if (parkedRequested.exchange(false)) {
            parkedtraffic();
            pauseAfterRequest();
            continue;
        }
        if (!livePoll(status)) break;
        pauseAfterRequest();
    }
    receiving = false;
    // Set last, so that a stop wins over an error status that the final poll may have brought.
    if (quit()) status = stopStatus;
    return false;
}

// Serves the newest posted request and publishes an answer on each path, so that the waiting
// thread need not run into its time-out. The outcome is 0 for a usable reply, 1 for a failure on
// this side, and otherwise the status of the service.
void TrafficReader::parkedtraffic() {
    std::uint64_t request = 0;
    TrafficBox box;
    {
        std::lock_guard lock(parkedMutex_);
        // Number and box are copied together, so the answer bears the number of the box it was
        // asked for, even if a new request comes during the transfer.
        request = parkedRequest_;
        box = parkedBox_;
    }
    parkedRecords.clear();
    if (guid.empty()) {
        publishParked(request, 1);
        return;
    }
    std::int32_t outcome = 1;
    try {
        const auto body = fmt::format("GUID={}&{}&querytype=parkedtraffic&toffset={}", gf_formValue(guid), lf_boxFields(box),
                                      toffset.load());
        const auto rc = post(ptcurl_.get(), body, true);
        if (rc != CURLE_OK) {
            if (!(rc == CURLE_ABORTED_BY_CALLBACK && quit()))
                gf_logError(fmt::format("{} curl parkedtraffic code: {}", lf_utcNowText(), curl_easy_strerror(rc)));
        } else if (trafficResponse.empty()) {
            gf_logError("parkedtraffic: empty content");
        } else {
            // Parsed without exceptions; a broken text gives a discarded value, which gets its own
            // log line.
            auto reply = Json::parse(trafficResponse, nullptr, false);
            if (reply.is_discarded()) {
                gf_logError("parkedtraffic: invalid JSON");
            } else {
                const auto replyStatus = gf_replyStatus(reply);
                if (replyStatus == 200) {
                    rrl = gf_requestPeriodMs(reply, "rrl");
                    Json* data = gf_replyData(reply);
                    if (!gf_isEmptyData(data) && (data->is_object() || data->is_array())) {
                        // `items()` walks arrays as well and then gives the index as the name.
                        for (auto& [name, value] : data->items()) {
                            if (!gf_isEmptyData(&value)) processParkedTrafficLine(name, value);
                        }
                    }
                    outcome = 0;
                } else if (replyStatus == 406) {
                    gf_logError(fmt::format("parkedtraffic msg: {}", gf_replyMessage(reply)));
                    // Status 406 counts as an answer without records: the caller gets success and
                    // an empty list.
                    outcome = 0;
                } else {
                    outcome = replyStatus;
                }
            }
        }
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: {}", "parkedtraffic", e.what()));
        // Records parsed before the exception are dropped, so that a failure is not published with
        // half a list.
        parkedRecords.clear();
        outcome = 1;
    }
    publishParked(request, outcome);
}

void TrafficReader::publishParked(std::uint64_t request, std::int32_t status) {
    {
        std::lock_guard lock(parkedMutex_);
        // Number, status and records change under one lock, so the waiting thread cannot pair a
        // new number with old records.
        parkedAnswered_ = request;
        parkedAnswerStatus_ = status;
        parkedAnswer_ = std::exchange(parkedRecords, {});
    }
    parkedStatus.exchange(status);
}

std::uint64_t TrafficReader::postParkedRequest(const TrafficBox& box) {
    std::uint64_t request = 0;
    {
        std::lock_guard lock(parkedMutex_);
        // The number and box are stored before the flag goes up, so a reader that sees the flag
        // finds them. If requests 7 and 8 are both posted before the reader looks, it answers 8,
        // and a caller waiting for 7 times out.
        request = ++parkedRequest_;
        parkedBox_ = box;
    }
    parkedStatus.exchange(-1);
    parkedRequested.exchange(true);
    return request;
}

// Blocks the calling thread, looking every 100 ms, until the answer, a program stop or the
// time-out; the 10 seconds count from after the first sleep. Status 400 and 403 throw, other
// failures return false, and in each case the list is empty.
bool TrafficReader::finishParkedRequest(std::uint64_t request, std::vector<ParkedTrafficRecord>& parked) {
    parked.clear();
    auto& clock = gf_clock();
    if (gf_stopping()) return false;
    clock.sleepFor(lf_parkedWaitSlice);
    const auto start = clock.steadyNow();
    std::optional<std::int32_t> status;
    for (;;) {
        {
            std::lock_guard lock(parkedMutex_);
            // Comparing numbers keeps a late answer to a timed-out request from being taken for
            // this one.
            if (parkedAnswered_ == request) {
                status = parkedAnswerStatus_;
                parked = std::exchange(parkedAnswer_, {});
            }
        }
        if (status) break;
        if (gf_stopping()) return false;
        clock.sleepFor(lf_parkedWaitSlice);
        if (clock.steadyNow() - start > lf_parkedTimeOut) {
            gf_log("ParkedTraffic receiving timed out after 10 seconds");
            return false;
        }
    }

    switch (*status) {
        case 0: break;
        case 400: parked.clear(); throw std::runtime_error("RT API parameter fault");
        case 403: parked.clear(); throw std::runtime_error("No data for this license type");
        case 401:
            gf_logError(fmt::format("RT Parkedtraffic: re-authentication to RT API is needed {}", appName));
            parked.clear();
            return false;
        case 1: parked.clear(); return false;
        default:
            gf_logError(fmt::format("RT Parkedtraffic error status: {}", *status));
            parked.clear();
            return false;
    }
    const auto& s = gf_settings();
    // Ageing happens here on the caller's thread, against the slot at the time of receipt.
    gf_ageParkedRecords(parked, gf_halfHourSlot(), s.MAX_FIT.value(), s.RT_PARKTRAFFIC_ONLY.value());
    return true;
}

bool TrafficReader::requestParkedTraffic(const LatLon& parkAirport, std::vector<ParkedTrafficRecord>& parked) {
    return finishParkedRequest(postParkedRequest(gf_parkedTrafficBox(parkAirport)), parked);
}

void TrafficReader::updateTrafficBox(const LatLon& p, double range) {
    // A position at (0, 0) is what is read before the first publication, so it must not move the
    // box.
    if (std::fabs(p.lat) <= 0.0001 && std::fabs(p.lon) <= 0.0001) return;
    std::lock_guard lock(boxMutex_);
    // Moves below 0.00015 degrees, about 17 m in latitude, keep the box as long as the range is
    // exactly the same.
    if (std::fabs(p.lat - boxCentre_.lat) < 0.00015 && std::fabs(p.lon - boxCentre_.lon) < 0.00015 && range == boxRange_)
        return;
    boxRange_ = range;
    boxCentre_ = p;
    // Nautical miles to kilometres, then to degrees of latitude at 111.2 km each: a range of 50
    // gives 92.6 / 111.2, about 0.83 degrees.
    const double d = range * 1.852 / 111.2;
    liveBox_.top = p.lat + d;
    liveBox_.bottom = p.lat - d;
    liveBox_.left = gf_destinationPoint(p, -lf_halfPi, range * feetPerNm).lon;
    liveBox_.right = gf_destinationPoint(p, lf_halfPi, range * feetPerNm).lon;
}

TrafficBox TrafficReader::liveBox() const {
    // The box is renewed from outside the reader's thread; a copy under the lock keeps its four
    // edges from one update.
    std::lock_guard lock(boxMutex_);
    return liveBox_;
}

std::pair<std::unordered_set<std::string>, std::unordered_set<std::uint32_t>> TrafficReader::takeSeenTraffic() {
    // Collecting is switched off before the sets are taken.
    collectSeen.exchange(false);
    return seen.take();
}

// Needs the reader's thread to have ended, since the curl handles and the unlocked response text
// are replaced here.
void TrafficReader::resetReader() {
    reset();
    trcurl_ = gf_newCurlHandle(lf_trcurlTexts.init);
    ptcurl_ = gf_newCurlHandle(lf_ptcurlTexts.init);
    trafficResponse.clear();
    dataTime = 0.0;
    resetParserState();
    recordCount = 0;
    {
        std::lock_guard lock(boxMutex_);
        // No real range is negative, so the next update with a valid position passes the unchanged
        // check and computes a new box.
        boxRange_ = -1.0;
        boxCentre_ = {};
        liveBox_ = TrafficBox{};
    }
    // Starting as lit makes the first lamp update without records write the connected state
    // instead of seeing no change.
    lampFlag = true;
}

}  // namespace qdx
