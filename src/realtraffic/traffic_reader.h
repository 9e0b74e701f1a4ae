#pragma once
// The traffic reader: on a thread of its own it fetches the start-up history (five earlier
// snapshots), then live traffic around the user aircraft at the period the service asks for,
// and, between two polls, the parked traffic that the engine asked for. Every live batch goes
// to the engine's sink stamped with its delay.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/geodesy.h"
#include "realtraffic/rt_api_client.h"
#include "realtraffic/traffic_handover.h"
#include "realtraffic/traffic_records.h"

namespace qdx {

// The query box of a traffic request, degrees.
struct TrafficBox {
    double top = 52.44;
    double bottom = 52.17;
    double left = 4.54;
    double right = 4.98;
    bool operator==(const TrafficBox&) const = default;
};

// How far the parked-traffic box reaches around the park airport: 3 nm.
inline constexpr double parkedBoxHalfHeightDeg = 0.04996402877697842;  // 3 * 1.852 / 111.2
inline constexpr double parkedBoxHalfWidthFt = 18228.34647;             // 3 nm

// The box of the parked-traffic request around the park airport.
TrafficBox gf_parkedTrafficBox(const LatLon& parkAirport);

// Turns each record's half-hour slot into the age of the sighting in half-hours (0..47)
// as seen from `nowSlot`; unless `parkTrafficOnly`, drops the records older than `maxFit`;
// sorts them youngest first and keeps a record only when no younger one was kept with the
// same stand or the same (non-empty) callsign.
void gf_ageParkedRecords(std::vector<ParkedTrafficRecord>& records, std::int32_t nowSlot, std::int32_t maxFit,
                         bool parkTrafficOnly);

class TrafficReader : public RtApiClient, public TrafficRecordParser {
public:
    // Throws std::runtime_error("trcurl_ curl_easy_init() failed") or ("ptcurl_ ...").
    TrafficReader();

    // The thread body: logs the connection, runs receive and reports how it ended. Whatever
    // ends it, `stopped` is set as its last act.
    void run();
    // The start-up history: one buffer request, its five snapshots handed over oldest last.
    // True when the reply held data.
    bool buffer(std::int32_t& status);
    // The history, then the live loop until a stop or a status it cannot go on after.
    // Always false; `status` says why (9999: a stop request).
    bool receive(std::int32_t& status);
    // Serves the pending parked-traffic request and publishes its outcome.
    void parkedtraffic();

    // The other reader, whose quitRequested an error ending of this one sets.
    void setPeer(RtApiClient* other) { peer_.store(other); }
    // The engine's hand-over; an empty sink drops the batches. Not to be called while holding
    // the engine's hand-over lock: the reader calls the sink under its own lock, so that once
    // this returns no call to the old sink is under way.
    void setTrafficSink(TrafficSink sink);

    // Worker side. The live box around the user aircraft for the range; nothing without a
    // position, or when neither the position (by 0.00015 degrees) nor the range changed.
    void updateTrafficBox(const LatLon& user, double rangeNm);
    TrafficBox liveBox() const;

    // Worker side: asks the reader thread for the parked traffic around the park airport and
    // waits up to 10 seconds for its answer. True when `parked` holds the aged, filtered and
    // de-duplicated records. Throws std::runtime_error on the statuses 400 and 403, which end
    // the session.
    bool requestParkedTraffic(const LatLon& parkAirport, std::vector<ParkedTrafficRecord>& parked);
    // The two halves of requestParkedTraffic. Each request carries a number, so that the
    // answer to a request that timed out is never taken for the answer to a later one.
    std::uint64_t postParkedRequest(const TrafficBox& box);
    bool finishParkedRequest(std::uint64_t request, std::vector<ParkedTrafficRecord>& parked);

    // The engine's takeover of the seen callsigns and identifiers: both sets, leaving them
    // empty, and collecting switched off until someone raises collectSeen again.
    std::pair<std::unordered_set<std::string>, std::unordered_set<std::uint32_t>> takeSeenTraffic();

    // The traffic reader's part of the reset before a restart; no thread may run.
    void resetReader();

    std::atomic<std::int64_t> recordCount{0};  // records in the last batch handed over
    // Outcome of the last parked request served: -1 pending, 0 done, 1 failed, else the
    // refusing status.
    std::atomic<std::int32_t> parkedStatus{-1};
    std::atomic<bool> parkedRequested{false};
    std::atomic<bool> receiving{false};  // the live loop runs; the history has been handed over
    bool lampFlag = false;                // worker only: the traffic lamp was last set green

private:
    // A stop of this reader or of the session.
    bool quit() const;
    // Sets up and performs one request on the handle; the reply lands in trafficResponse.
    CURLcode post(CURL* handle, const std::string& body, bool parked);
    // Parses every 48-element record of one snapshot.
    void parseLive(const nlohmann::json& values);
    void handOver(std::int32_t delaySeconds, bool history, std::int32_t requestOffset);
    // One live request; false when its status ends the loop.
    bool livePoll(std::int32_t& status);
    void publishParked(std::uint64_t request, std::int32_t status);
    void pauseAfterRequest() { pauseMs(rrl.load()); }

    CurlHandle trcurl_;
    CurlHandle ptcurl_;
    std::string trafficResponse;  // reader thread only

    mutable std::mutex boxMutex_;  // the live box with what it was built for
    TrafficBox liveBox_;
    LatLon boxCentre_;
    double boxRange_ = -1.0;

    // The parked request and its published answer.
    std::mutex parkedMutex_;
    std::uint64_t parkedRequest_ = 0;  // number of the last request posted
    TrafficBox parkedBox_;
    std::uint64_t parkedAnswered_ = 0;  // number of the request the answer belongs to
    std::int32_t parkedAnswerStatus_ = -1;
    std::vector<ParkedTrafficRecord> parkedAnswer_;

    std::mutex sinkMutex_;
    TrafficSink sink_;

    std::atomic<RtApiClient*> peer_{nullptr};
};

}  // namespace qdx
