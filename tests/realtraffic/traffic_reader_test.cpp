/*
 * Drives TrafficReader with queued replies and a simulated clock, so elapsed times can be checked
 * exactly; extra threads appear only where a race is the subject. receive() or run() consumes the
 * replies in order, and the recording sink shows what was handed over. A full run is one history
 * request, then live polls until a status the reader cannot go on after, and a queued 403 is the
 * usual way to end it. Parked requests pass through a post, a serve and a finish step, joined by a
 * flag, a status and a ticket.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/geodesy.h"
#include "core/message_line.h"
#include "reader_fixture.h"

namespace qdx {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::ScriptedReply;
using test::trafficPath;

// Bearings are in radians clockwise from north: halfPi is due east and -halfPi due west.
constexpr double halfPi = 1.5707963267948966;

// ---- The query boxes ----------------------------------------------------------------------

TEST(TrafficBoxTest, TheLiveBoxForRange40At52) {
    TrafficReader reader;
    EXPECT_EQ(reader.liveBox(), TrafficBox{}) << "the default box until a user position is known";
    const LatLon p{52.0, 4.5};
    reader.updateTrafficBox(p, 40.0);
    const auto box = reader.liveBox();
    // Latitude is worked out in kilometres: 40 nm × 1.852 = 74.08 km, divided by 111.2 km per
    // degree gives 0.66619 degrees, added to and taken from 52.
    EXPECT_DOUBLE_EQ(box.top, 52.66618705035971);
    EXPECT_DOUBLE_EQ(box.bottom, 51.33381294964029);
    // Longitude comes from a destination point instead, because a degree of it shrinks towards the
    // poles. The distance goes in as feet: 40 × 6076.11549 is about 243045.
    EXPECT_DOUBLE_EQ(box.left, gf_destinationPoint(p, -halfPi, 40 * 6076.11549).lon);
    EXPECT_DOUBLE_EQ(box.right, gf_destinationPoint(p, halfPi, 40 * 6076.11549).lon);
    // 40 nm at 52 degrees north is about 1.08 degrees of longitude each way.
    EXPECT_NEAR(box.right - p.lon, 40.0 / 60.0 / std::cos(52.0 * degToRad), 0.01);
    EXPECT_NEAR(p.lon - box.left, box.right - p.lon, 1e-9);
}

TEST(TrafficBoxTest, TheBoxIsRebuiltOnlyForAMoveOrANewRange) {
    TrafficReader reader;
    // A position this close to 0/0 stands for none at all, so the default box stays.
    reader.updateTrafficBox({0.00005, -0.0001}, 40.0);
    EXPECT_EQ(reader.liveBox(), TrafficBox{}) << "no position yet";

    reader.updateTrafficBox({52.0, 4.5}, 40.0);
    const auto first = reader.liveBox();
    reader.updateTrafficBox({52.0001, 4.5001}, 40.0);
    EXPECT_EQ(reader.liveBox(), first) << "a move below 0.00015 degrees keeps the box";
    // The move is measured from 52.0, the place the box was built for, and 0.0002 is above the
    // limit. Measured from the 52.0001 passed just before, it would be only 0.0001 and the box
    // would stay, so a slow drift in small steps would never rebuild it.
    reader.updateTrafficBox({52.0002, 4.5}, 40.0);
    EXPECT_NE(reader.liveBox(), first);
    EXPECT_DOUBLE_EQ(reader.liveBox().top, 52.0002 + 40 * 1.852 / 111.2);
    reader.updateTrafficBox({52.0002, 4.5}, 20.0);
    EXPECT_DOUBLE_EQ(reader.liveBox().top, 52.0002 + 20 * 1.852 / 111.2) << "a new range rebuilds it";
}

TEST(TrafficBoxTest, TheParkedBoxReachesThreeMilesAroundTheAirport) {
    const LatLon p{52.3086, 4.7639};
    const auto box = gf_parkedTrafficBox(p);
    EXPECT_DOUBLE_EQ(box.top, p.lat + 0.04996402877697842);
    EXPECT_DOUBLE_EQ(box.bottom, p.lat - 0.04996402877697842);
    EXPECT_NEAR(gf_distanceNm(p, {p.lat, box.left}), 3.0, 1e-3);
    EXPECT_NEAR(gf_distanceNm(p, {p.lat, box.right}), 3.0, 1e-3);
    EXPECT_LT(box.left, p.lon);
    EXPECT_GT(box.right, p.lon);
}

// ---- Ageing and de-duplication of parked records -------------------------------------------

ParkedTrafficRecord parked(std::string stand, std::string callsign, std::int32_t slot, std::uint32_t id) {
    // halfHour is given here as the slot of the day, 0 to 47; gf_ageParkedRecords replaces it with
    // an age.
    ParkedTrafficRecord r;
    r.stand = std::move(stand);
    r.ident.callsign = std::move(callsign);
    r.halfHour = slot;
    r.hexId = id;
    return r;
}

std::vector<std::uint32_t> ids(const std::vector<ParkedTrafficRecord>& records) {
    std::vector<std::uint32_t> out;
    for (const auto& r : records) out.push_back(r.hexId);
    return out;
}

// When gf_ageParkedRecords returns, each slot has become an age, records older than maxFit are
// gone unless parkTrafficOnly is set, the rest run from youngest to oldest, and of two records
// that share a stand or a non-empty callsign the younger is left.
TEST(ParkedAgeingTest, AgesFiltersSortsAndRemovesDuplicates) {
    struct Case {
        const char* name;
        std::vector<ParkedTrafficRecord> records;
        std::int32_t nowSlot;
        std::int32_t maxFit;
        // When set, age removes no record, but sorting and the removal of duplicates still apply.
        bool parkTrafficOnly;
        std::vector<std::uint32_t> kept;
        std::vector<std::int32_t> ages;
    };
    // An age is the distance back from nowSlot around the 48 slots: slot 47 seen from slot 2 gives
    // 2 − 47 + 48 = 3, and slot 3 seen from slot 2 gives 47, the highest age there is. That is why
    // a maxFit of 47 keeps everything.
    const Case cases[] = {
        {"ages wrap around midnight", {parked("A1", "X1", 47, 20001), parked("A2", "X2", 2, 20002)}, 2, 47, false,
         {20002, 20001}, {0, 3}},
        {"MAX_FIT 47 keeps every record", {parked("A1", "", 3, 20001), parked("A2", "", 4, 20002)}, 2, 47, false,
         {20002, 20001}, {46, 47}},
        {"MAX_FIT 0 keeps only this half-hour", {parked("A1", "", 10, 20001), parked("A2", "", 9, 20002)}, 10, 0, false,
         {20001}, {0}},
        {"RT_PARKTRAFFIC_ONLY removes nothing for its age", {parked("A1", "", 10, 20001), parked("A2", "", 9, 20002)}, 10,
         0, true, {20001, 20002}, {0, 1}},
        {"one stand: the younger stays", {parked("B7", "KLM1", 7, 20001), parked("B7", "KLM2", 9, 20002)}, 10, 47, false,
         {20002}, {1}},
        {"one callsign at two stands: the younger stays", {parked("B7", "KLM1", 7, 20001), parked("B8", "KLM1", 9, 20002)},
         10, 47, false, {20002}, {1}},
        {"empty callsigns match nothing", {parked("B7", "", 7, 20001), parked("B8", "", 9, 20002)}, 10, 47, false,
         {20002, 20001}, {1, 3}},
        {"two empty stands are one stand", {parked("", "A", 7, 20001), parked("", "B", 9, 20002)}, 10, 47, false,
         {20002}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the call changes, reorders and shortens the list it is given.
        auto records = c.records;
        gf_ageParkedRecords(records, c.nowSlot, c.maxFit, c.parkTrafficOnly);
        EXPECT_EQ(ids(records), c.kept);
        std::vector<std::int32_t> ages;
        for (const auto& r : records) ages.push_back(r.halfHour);
        EXPECT_EQ(ages, c.ages);
    }
}

// ---- The history, the live loop and the hand-over ------------------------------------------

class TrafficReaderTest : public test::ReaderTest {};

TEST_F(TrafficReaderTest, TheHistoryIsHandedOverOldestFirstWithItsDelaysBeforeReceiving) {
    auto data = json::object();
    // Each snapshot carries a record whose number is that of its buffer, so the identifier in a
    // batch tells which snapshot it came from.
    for (int k = 0; k < 5; ++k) data[fmt::format("buffer_{}", k)] = test::gf_liveData({test::gf_liveRecordNo(k)});
    api.queue(trafficPath, ScriptedReply::json(200, {{"data", data}, {"rrl", 3000}}));
    api.queue(trafficPath, live({test::gf_liveRecordNo(10), test::gf_liveRecordNo(11)}, 2500));
    api.queue(trafficPath, ScriptedReply::json(403));

    const auto start = clock.steadyNow();
    std::int32_t status = 0;
    EXPECT_FALSE(traffic.receive(status));
    EXPECT_EQ(status, 403);
    EXPECT_FALSE(traffic.receiving.load());
    // The history request's period, then the live answer's: each request is followed by the
    // period its answer asked for.
    EXPECT_EQ(clock.steadyNow() - start, 5500ms);

    const auto calls = sink.calls();
    ASSERT_EQ(calls.size(), 6u);
    for (int j = 0; j < 5; ++j) {
        SCOPED_TRACE(j);
        EXPECT_TRUE(calls[j].history);
        EXPECT_EQ(calls[j].delaySeconds, j * 6);
        EXPECT_FALSE(calls[j].receivingAtCall) << "the history is with the engine before the reader says it receives";
        ASSERT_EQ(calls[j].records.size(), 1u);
        EXPECT_EQ(calls[j].records[0].hexId, 0x4ca000u + static_cast<std::uint32_t>(4 - j)) << "buffer_4 first";
        // The count is stored before the sink is called, so the receiver already sees the number
        // of this batch.
        EXPECT_EQ(calls[j].recordCountAtCall, 1);
    }
    EXPECT_FALSE(calls[5].history);
    EXPECT_EQ(calls[5].delaySeconds, 30);
    EXPECT_TRUE(calls[5].receivingAtCall);
    ASSERT_EQ(calls[5].records.size(), 2u);
    EXPECT_EQ(traffic.recordCount.load(), 2);
    // The batch took the records with it; the reader's own list is empty for the next answer.
    EXPECT_TRUE(traffic.liveRecords.empty());
    EXPECT_TRUE(traffic.collectSeen.load()) << "a history answer starts the collection of seen traffic";
    // KLM104 was in buffer_4, the first snapshot handed over, so collecting was on before that one
    // was parsed; 0x4ca00b is record 11 of the live batch.
    EXPECT_TRUE(traffic.seen.containsCallsign("KLM104"));
    EXPECT_TRUE(traffic.seen.containsId(0x4ca00b));
    EXPECT_FALSE(logged("buffer failed"));
}

TEST_F(TrafficReaderTest, AHistoryWithoutOneSnapshotStillHandsOverFiveTimes) {
    auto data = json::object();
    for (int k : {0, 1, 3, 4}) data[fmt::format("buffer_{}", k)] = test::gf_liveData({test::gf_liveRecordNo(k)});
    api.queue(trafficPath, ScriptedReply::json(200, {{"data", data}}));
    api.queue(trafficPath, ScriptedReply::json(403));
    std::int32_t status = 0;
    traffic.receive(status);

    const auto calls = sink.calls();
    ASSERT_EQ(calls.size(), 5u);
    std::vector<std::int32_t> delays;
    for (const auto& c : calls) delays.push_back(c.delaySeconds);
    // Position 2 is buffer_2 from either end (4 − 2 = 2). Its turn is kept with an empty batch, so
    // the delays of the later snapshots do not shift.
    EXPECT_EQ(delays, (std::vector<std::int32_t>{0, 6, 12, 18, 24}));
    EXPECT_TRUE(calls[2].records.empty()) << "buffer_2 is missing";
    EXPECT_EQ(calls[2].dataTimeAtCall, 0.0) << "an empty batch has no data time";
    EXPECT_EQ(calls[2].recordCountAtCall, 0);
    EXPECT_EQ(calls[3].records.size(), 1u);
    EXPECT_EQ(calls[3].dataTimeAtCall, 1800000000.0);
}

TEST_F(TrafficReaderTest, TheRequestsCarryTheBoxTheOffsetAndTheGuid) {
    traffic.toffset = 15;
    traffic.updateTrafficBox({52.0, 4.5}, 40.0);
    api.queue(trafficPath, emptyHistory());
    api.queue(trafficPath, live({}));
    api.queue(trafficPath, ScriptedReply::json(403));
    std::int32_t status = 0;
    traffic.receive(status);

    // Box edges are sent with two decimals: 52.66619 becomes 52.67 and 51.33381 becomes 51.33, so
    // what the service is asked for can differ from liveBox() by up to 0.005 degrees.
    const auto box = fmt::format("top=52.67&bottom=51.33&left={:.2F}&right={:.2F}", traffic.liveBox().left,
                                 traffic.liveBox().right);
    const auto requests = api.requests(trafficPath);
    ASSERT_EQ(requests.size(), 3u);
    // The first request alone asks for the history: five snapshots with a spacing of six, the
    // source of the delays 0 to 24.
    EXPECT_EQ(requests[0].body,
              fmt::format("GUID={}&{}&querytype=locationtraffic&toffset=15&buffercount=5&buffertime=6", test::readerGuid, box));
    EXPECT_EQ(requests[1].body, fmt::format("GUID={}&{}&querytype=locationtraffic&toffset=15", test::readerGuid, box));
    // Connections that are open or just closed have different client ports, so a repeated port
    // would point to a reused connection.
    std::set<int> ports;
    for (const auto& r : requests) {
        EXPECT_EQ(r.header("Accept-Encoding"), "deflate,gzip");
        ports.insert(r.remotePort);
    }
    EXPECT_EQ(ports.size(), 3u) << "a fresh connection for every request";
}

TEST_F(TrafficReaderTest, EveryBatchCarriesTheOffsetItsRequestWasSentWith) {
    for (const std::int32_t offset : {15, 40}) {
        sink.clear();
        traffic.toffset = offset;
        api.queue(trafficPath, emptyHistory());
        api.queue(trafficPath, live({test::gf_liveRecordNo(1)}));
        api.queue(trafficPath, ScriptedReply::json(403));
        std::int32_t status = 0;
        traffic.receive(status);
        const auto calls = sink.calls();
        ASSERT_EQ(calls.size(), 6u);
        // The offset travels inside the batch, history and live alike, so a batch keeps the right
        // one when toffset changes afterwards.
        for (const auto& c : calls) EXPECT_EQ(c.toffset, offset) << c.delaySeconds;
    }
}

TEST_F(TrafficReaderTest, ALiveAnswerWithoutDataHandsOverAnEmptyBatchAndTheLampTurnsYellow) {
    window.authenticated = true;
    api.queue(trafficPath, emptyHistory());
    api.queue(trafficPath, live({test::gf_liveRecordNo(1)}));
    api.queue(trafficPath, ScriptedReply::json(403));
    std::int32_t status = 0;
    traffic.receive(status);
    // receive() has ended and receiving is down again, yet the lamp says Receiving. What differs
    // from the second round is the last batch: one record here, none there.
    gf_updateRtLamps(traffic, weather);
    EXPECT_EQ(window.trafficLamp.load(), LampState::Receiving);
    EXPECT_TRUE(traffic.lampFlag);

    sink.clear();
    api.queue(trafficPath, emptyHistory());
    // An answer with an rrl but no data is not treated as an error in the live loop: it becomes an
    // empty batch with the usual 30 s delay. In the history the same answer counts as a failure.
    api.queue(trafficPath, ScriptedReply::json(200, {{"rrl", 2000}}).onlyMembers());
    api.queue(trafficPath, ScriptedReply::json(403));
    traffic.receive(status);
    const auto calls = sink.calls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[5].delaySeconds, 30);
    EXPECT_TRUE(calls[5].records.empty());
    EXPECT_EQ(traffic.recordCount.load(), 0);
    EXPECT_EQ(dataTime.load(), 0.0);
    gf_updateRtLamps(traffic, weather);
    EXPECT_EQ(window.trafficLamp.load(), LampState::ConnectedNoData);
    EXPECT_FALSE(traffic.lampFlag);
}

TEST_F(TrafficReaderTest, EveryHistoryFaultIsLoggedAndTheLiveLoopStartsAllTheSame) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        const char* line;  // nullptr: no line of its own
        // The number in the "buffer failed" line: 0 when the transfer or the parsing failed and
        // also for a 200 without data, 100 when the JSON has no status, otherwise the status in
        // the answer.
        std::int32_t status;
    };
    const Case cases[] = {
        {"empty body", ScriptedReply::empty(), "==> buffer traffic: empty content\n", 0},
        {"not JSON", ScriptedReply::textBody("<html>busy</html>"), "==> buffer: [json.exception.parse_error.101]", 0},
        {"cut body", ScriptedReply::cut(), " buffer traffic code: Transferred a partial file\n", 0},
        {"closed", ScriptedReply::closed(), " buffer traffic code: Server returned nothing (no headers, no data)\n", 0},
        {"406", ScriptedReply::json(406, {{"message", "Busy"}}), "==>  buffer traffic msg Busy\n", 406},
        {"400", ScriptedReply::json(400), nullptr, 400},
        {"401", ScriptedReply::json(401), nullptr, 401},
        {"403", ScriptedReply::json(403), nullptr, 403},
        {"500", ScriptedReply::json(500), nullptr, 500},
        {"no status", ScriptedReply::withoutStatus(), nullptr, 100},
        {"200 without data", ScriptedReply::json(200, {{"rrl", 2000}}).onlyMembers(), nullptr, 0},
        {"slow server", ScriptedReply::json(200).after(5s), " buffer traffic code: Timeout was reached\n", 0},
    };
    // The limits are cut to fractions of a second so that the reply held back for 5 s times out
    // quickly.
    gf_setRtTimeoutsForTests(200ms, 300ms);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logStart = logText().size();
        sink.clear();
        api.clearQueues();
        api.queue(trafficPath, c.reply);
        api.queue(trafficPath, live({test::gf_liveRecordNo(1)}));
        api.queue(trafficPath, ScriptedReply::json(403));
        std::int32_t status = 0;
        traffic.receive(status);
        // Even a history status of 400, 401, 403 or 500, which would end the live loop, lets the
        // live polls begin. This 403 is the one queued last.
        EXPECT_EQ(status, 403) << "the live loop ran to its own end";
        if (c.line != nullptr) {
            EXPECT_TRUE(logged(c.line)) << logBody();
        }
        EXPECT_TRUE(logged(fmt::format("==> buffer failed {}\n", c.status))) << logBody();
        const auto calls = sink.calls();
        ASSERT_EQ(calls.size(), 1u) << "no history, one live batch";
        EXPECT_FALSE(calls[0].history);
        EXPECT_EQ(calls[0].records.size(), 1u);
    }
}

TEST_F(TrafficReaderTest, LiveFaultsAreLoggedAndTheNextPollFollows) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        const char* line;
    };
    // None of these ends the loop: the log line is written, no batch is handed over and the next
    // poll goes out. A message that is not a string, as in the 406 with a number, is logged as
    // empty text instead of raising a JSON type error.
    const Case cases[] = {
        {"empty body", ScriptedReply::empty(), "==> traffic receive: empty content\n"},
        {"not JSON", ScriptedReply::textBody("{\"status\":"), "==> receive: [json.exception.parse_error.101]"},
        {"cut body", ScriptedReply::cut(), "==> curl traffic code:18 = Transferred a partial file\n"},
        {"closed", ScriptedReply::closed(), "==> curl traffic code:52 = Server returned nothing (no headers, no data)\n"},
        {"406 with a message", ScriptedReply::json(406, {{"message", "Busy"}}), " curl traffic msg: Busy\n"},
        {"406 with a number", ScriptedReply::json(406, {{"message", 7}}), " curl traffic msg: \n"},
        {"slow server", ScriptedReply::json(200).after(5s), "==> curl traffic code:28 = Timeout was reached\n"},
    };
    gf_setRtTimeoutsForTests(200ms, 300ms);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logStart = logText().size();
        sink.clear();
        api.clearQueues();
        api.queue(trafficPath, emptyHistory());
        api.queue(trafficPath, c.reply);
        api.queue(trafficPath, live({test::gf_liveRecordNo(1)}));
        api.queue(trafficPath, ScriptedReply::json(403));
        std::int32_t status = 0;
        traffic.receive(status);
        EXPECT_EQ(status, 403);
        EXPECT_TRUE(logged(c.line)) << logBody();
        const auto calls = sink.calls();
        ASSERT_EQ(calls.size(), 6u) << "five history batches and the poll after the fault";
        EXPECT_EQ(calls[5].records.size(), 1u);
    }
}

// How the thread body ends for each status it cannot go on after, on the live poll.
TEST_F(TrafficReaderTest, ALiveStatusEndsTheReaderStopsTheWeatherReaderAndTheSession) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        const char* line;
        ExitReason reason;
        // Restart delay in seconds. Of these cases only 401 sets one, together with ReaderError,
        // since it calls for a new login; the others end the session as SystemError.
        int delay;
    };
    const Case cases[] = {
        {"400", ScriptedReply::json(400), "==> Traffic RT API: parameter fault\n", ExitReason::SystemError, 0},
        {"401", ScriptedReply::json(401), "==> re-authentication to RT API is needed, restart VLMR_P3D\n",
         ExitReason::ReaderError, 15},
        {"403", ScriptedReply::json(403), "==> Traffic RT API: No data for this license type\n", ExitReason::SystemError, 0},
        {"500", ScriptedReply::json(500), "==> Traffic RT API error: 500\n", ExitReason::SystemError, 0},
        {"no status", ScriptedReply::withoutStatus(), "==> Traffic RT API error: 100\n", ExitReason::SystemError, 0},
        {"JSON that is no object", ScriptedReply::textBody("[200]"), "==> Traffic RT API error: 100\n",
         ExitReason::SystemError, 0},
        {"302", ScriptedReply::json(302), "==> Traffic RT API error: 302\n", ExitReason::SystemError, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stop state is process-wide and the case before raised it, so without the reset the
        // checks on it below could pass on the old values.
        gf_resetStopState();
        gf_clearMessageLine();
        logStart = logText().size();
        api.clearQueues();
        // A new reader and peer for each case, because run() leaves stopped raised on the one and
        // quitRequested on the other. The peer takes the weather reader's place, and the reader
        // knows it only through setPeer.
        TrafficReader reader;
        RtApiClient peer;
        reader.guid = test::readerGuid;
        reader.setPeer(&peer);
        api.queue(trafficPath, emptyHistory());
        api.queue(trafficPath, ScriptedReply::json(406, {{"message", "later"}}));
        api.queue(trafficPath, c.reply);
        reader.run();
        EXPECT_TRUE(reader.stopped.load());
        EXPECT_TRUE(peer.quitRequested.load()) << "the weather reader is asked to stop";
        EXPECT_TRUE(stopRequested());
        EXPECT_EQ(exitReason(), c.reason);
        EXPECT_EQ(restartDelaySeconds(), c.delay);
        EXPECT_EQ(window.trafficLamp.load(), LampState::Hidden);
        EXPECT_TRUE(logged(c.line)) << logBody();
        EXPECT_TRUE(logged("          Traffic Reader connected\n"));
        EXPECT_TRUE(logged(" curl traffic msg: later\n")) << "406 went on to the next poll";
        EXPECT_TRUE(logged("The Traffic Reader has stopped with an error\n"));
    }
}

TEST_F(TrafficReaderTest, AStopDuringThePauseEndsTheLoopWith9999) {
    api.queue(trafficPath, emptyHistory());
    api.queue(trafficPath, live({test::gf_liveRecordNo(1)}));
    // The stop is asked for while the live batch is handed over, just before the pause.
    traffic.setTrafficSink([this](LiveBatch&& batch) {
        // The history batches must pass, otherwise the stop would fall before the first live poll.
        if (!batch.history) traffic.quitRequested = true;
    });
    const auto start = clock.steadyNow();
    std::int32_t status = 0;
    EXPECT_FALSE(traffic.receive(status));
    // 9999 marks an end by request rather than by an answer from the service.
    EXPECT_EQ(status, 9999);
    EXPECT_EQ(clock.steadyNow() - start, 2000ms) << "only the pause after the history; the next one is skipped";
    EXPECT_EQ(api.requestCount(trafficPath), 2u);
    EXPECT_FALSE(traffic.receiving.load());
}

TEST_F(TrafficReaderTest, WithoutAGuidTheReaderEndsAtOnceWithStatus0) {
    // An empty GUID is caught before anything is sent. The status stays 0, which run() handles
    // like other unexpected statuses: it asks the weather reader to stop and ends the session.
    traffic.guid.clear();
    traffic.run();
    EXPECT_TRUE(traffic.stopped.load());
    EXPECT_EQ(api.requestCount(), 0u);
    EXPECT_TRUE(logged("==> Traffic RT API error: 0\n"));
    EXPECT_EQ(exitReason(), ExitReason::SystemError);
    EXPECT_TRUE(weather.quitRequested.load());
}

TEST_F(TrafficReaderTest, ATrafficGuidTheServiceDoesNotKnowIsA401) {
    // The stand-in answers 401 to any GUID but that of its session, as a restarted server does.
    api.setSessionGuid("another-session");
    traffic.run();
    EXPECT_EQ(exitReason(), ExitReason::ReaderError);
    // Both requests are refused: the 401 to the history is only logged, the one to the first live
    // poll ends the run.
    EXPECT_TRUE(logged("==> buffer failed 401\n"));
    EXPECT_TRUE(logged("==> re-authentication to RT API is needed, restart VLMR_P3D\n"));
}

// ---- Parked traffic ------------------------------------------------------------------------

class ParkedTrafficTest : public test::ReaderTest {
protected:
    const LatLon eham{52.3086, 4.7639};

    // One parked request served on this thread, as the reader thread would between two polls.
    bool round(ScriptedReply reply, std::vector<ParkedTrafficRecord>& out) {
        // The steps of a parked request on one thread: the post raises parkedRequested and sets
        // the status to -1, parkedtraffic() serves it and the finish collects the list. The flag
        // is lowered by hand because the live loop, which otherwise takes the request up, is not
        // running.
        api.queue(trafficPath, std::move(reply));
        // The returned ticket ties the answer to this request; finishParkedRequest accepts no
        // answer that belongs to another one.
        const auto request = traffic.postParkedRequest(gf_parkedTrafficBox(eham));
        EXPECT_TRUE(traffic.parkedRequested.load());
        EXPECT_EQ(traffic.parkedStatus.load(), -1);
        traffic.parkedRequested = false;
        traffic.parkedtraffic();
        return traffic.finishParkedRequest(request, out);
    }
    static json record(const std::string& stand, const std::string& type, std::int64_t time, const std::string& callsign) {
        return json::array({52.308, 4.7632, stand, type, "null", time, callsign});
    }
};

TEST_F(ParkedTrafficTest, TheRequestAsksForTheBoxAroundTheParkAirport) {
    traffic.toffset = 60;
    std::vector<ParkedTrafficRecord> out;
    EXPECT_TRUE(round(ScriptedReply::json(200, {{"data", json::object()}}), out));
    EXPECT_TRUE(out.empty());
    const auto requests = api.requests(trafficPath);
    ASSERT_EQ(requests.size(), 1u);
    const auto box = gf_parkedTrafficBox(eham);
    EXPECT_EQ(requests[0].body,
              fmt::format("GUID={}&top=52.36&bottom=52.26&left={:.2F}&right={:.2F}&querytype=parkedtraffic&toffset=60",
                          test::readerGuid, box.left, box.right));
    EXPECT_EQ(traffic.parkedStatus.load(), 0);
}

TEST_F(ParkedTrafficTest, RecordsAreAgedByTheClockFilteredAndDeduplicated) {
    // 08:00 UTC is slot 16; a sighting at 06:30 is three half-hours old.
    constexpr std::int64_t now = test::readerNowSeconds;
    clock.setSystemSeconds(now);
    auto data = json::object();
    data["4ca001"] = record("B1", "A320", now - 3 * 1800, "KLM1");   // age 3: B1 goes to the younger 4ca002
    data["4ca002"] = record("B1", "B744", now - 1800, "KLM2");       // age 1
    data["4ca003"] = record("B2", "A320", now, "KLM3");              // age 0
    data["4ca006"] = record("B6", "A320", now - 2 * 1800, "KLM3");   // age 2: KLM3 is the younger 4ca003
    data["4ca004"] = record("B3", "A320", now - 20 * 1800, "KLM4");  // age 20
    data["4ca005"] = record("B4", "ZZZZ", now, "KLM5");              // no type: dropped by the parser
    data["2710"] = record("B5", "A320", now, "KLM6");                // identifier 10000: dropped
    settings.MAX_FIT.setValue(10);
    std::vector<ParkedTrafficRecord> out;
    ASSERT_TRUE(round(ScriptedReply::json(200, {{"data", data}}), out));
    // Seven records leave two: the parser drops two, 4ca004 is past MAX_FIT 10, and 4ca001 and
    // 4ca006 lose to younger ones. The result runs from the youngest, not in key order.
    ASSERT_EQ(ids(out), (std::vector<std::uint32_t>{0x4ca003, 0x4ca002}));
    EXPECT_EQ(out[0].halfHour, 0);
    EXPECT_EQ(out[1].halfHour, 1);
    EXPECT_EQ(out[1].stand, "B1");

    // Only the age limit is lifted: 4ca004 comes back at the end with its 20 half-hours, while the
    // duplicates stay out.
    settings.RT_PARKTRAFFIC_ONLY.setValue(true);
    ASSERT_TRUE(round(ScriptedReply::json(200, {{"data", data}}), out));
    EXPECT_EQ(ids(out), (std::vector<std::uint32_t>{0x4ca003, 0x4ca002, 0x4ca004})) << "no record removed for its age";

    // Half an hour later every sighting is one half-hour older.
    settings.RT_PARKTRAFFIC_ONLY.setValue(false);
    // Ages are worked out anew from the clock for each request, so 4ca003 moves from 0 to 1 and
    // stays within MAX_FIT 1, while 4ca002 moves from 1 to 2 and drops out.
    clock.setSystemSeconds(now + 1800);
    settings.MAX_FIT.setValue(1);
    ASSERT_TRUE(round(ScriptedReply::json(200, {{"data", data}}), out));
    ASSERT_EQ(ids(out), (std::vector<std::uint32_t>{0x4ca003}));
    EXPECT_EQ(out[0].halfHour, 1);
}

TEST_F(ParkedTrafficTest, EveryOutcomeOfTheRequest) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool result;
        // 0 for an answer that was accepted, 1 for a failed transfer or an unreadable body,
        // otherwise the status the service sent, or 100 when it sent none.
        std::int32_t parkedStatus;
        const char* line;     // nullptr: none
        const char* throws;   // nullptr: does not throw
    };
    // 406 is the exception among the error statuses: it counts as success with an empty list. 400
    // and 403 come out as std::runtime_error, not as a false result. A service status of -1 equals
    // the mark of a pending request, yet it is reported as an error and not taken for one still
    // waiting.
    const Case cases[] = {
        {"406", ScriptedReply::json(406, {{"message", "Busy"}}), true, 0, "==> parkedtraffic msg: Busy\n", nullptr},
        {"empty body", ScriptedReply::empty(), false, 1, "==> parkedtraffic: empty content\n", nullptr},
        {"not JSON", ScriptedReply::textBody("<html>"), false, 1, "==> parkedtraffic: invalid JSON\n", nullptr},
        {"cut body", ScriptedReply::cut(), false, 1, " curl parkedtraffic code: Transferred a partial file\n", nullptr},
        {"closed", ScriptedReply::closed(), false, 1, " curl parkedtraffic code: Server returned nothing", nullptr},
        {"401", ScriptedReply::json(401), false, 401,
         "==> RT Parkedtraffic: re-authentication to RT API is needed VLMR_P3D\n", nullptr},
        {"500", ScriptedReply::json(500), false, 500, "==> RT Parkedtraffic error status: 500\n", nullptr},
        {"no status", ScriptedReply::withoutStatus(), false, 100, "==> RT Parkedtraffic error status: 100\n", nullptr},
        {"a status of -1 is no pending request", ScriptedReply::json(-1), false, -1,
         "==> RT Parkedtraffic error status: -1\n", nullptr},
        {"400", ScriptedReply::json(400), false, 400, nullptr, "RT API parameter fault"},
        {"403", ScriptedReply::json(403), false, 403, nullptr, "No data for this license type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logStart = logText().size();
        api.clearQueues();
        // Starts with a record in it, to show that the list is emptied on each of these outcomes,
        // failures and exceptions included.
        std::vector<ParkedTrafficRecord> out{parked("X", "Y", 1, 99999)};
        if (c.throws != nullptr) {
            try {
                round(c.reply, out);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.throws);
            }
        } else {
            EXPECT_EQ(round(c.reply, out), c.result);
        }
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(traffic.parkedStatus.load(), c.parkedStatus);
        if (c.line != nullptr) {
            EXPECT_TRUE(logged(c.line)) << logBody();
        }
    }
}

TEST_F(ParkedTrafficTest, WithoutAReaderTheRequestTimesOutAfterTenSeconds) {
    std::vector<ParkedTrafficRecord> out;
    // The wait runs on the simulated clock; it must pass the full ten seconds and may overrun them
    // by no more than 200 ms.
    const auto start = clock.steadyNow();
    EXPECT_FALSE(traffic.requestParkedTraffic(eham, out));
    const auto waited = clock.steadyNow() - start;
    EXPECT_GT(waited, 10s);
    EXPECT_LE(waited, 10s + 200ms);
    EXPECT_TRUE(logged("ParkedTraffic receiving timed out after 10 seconds\n")) << logBody();
    EXPECT_FALSE(logged("==> ParkedTraffic")) << "a plain line, no error prefix";
    EXPECT_TRUE(traffic.parkedRequested.load()) << "the request stays for the reader to serve";
}

// An answer that comes after its request timed out must not pass for the answer to the next.
TEST_F(ParkedTrafficTest, ALateAnswerNeverFillsTheListOfTheNextRequest) {
    const auto now = test::readerNowSeconds;
    auto lateData = json::object();
    lateData["4ca0aa"] = record("LATE", "A320", now, "OLD1");
    auto nextData = json::object();
    nextData["4ca0bb"] = record("NEXT", "A320", now, "NEW1");
    // The delay keeps the first request in flight long enough for the second to be posted.
    api.queue(trafficPath, ScriptedReply::json(200, {{"data", lateData}}).after(100ms));
    api.queue(trafficPath, ScriptedReply::json(200, {{"data", nextData}}));

    std::vector<ParkedTrafficRecord> out;
    const auto first = traffic.postParkedRequest(gf_parkedTrafficBox(eham));
    traffic.parkedRequested = false;
    // The reader takes up the first request; before its answer is in, the requester has given
    // up on it and asks again.
    std::thread reader([this] { traffic.parkedtraffic(); });
    // Without this wait the second post could come before the reader took up the first request,
    // and the order this test is about would not arise.
    ASSERT_TRUE(api.waitForRequests(trafficPath, 1, 5s));
    const auto second = traffic.postParkedRequest(gf_parkedTrafficBox(eham));
    reader.join();  // the answer to the first request is published now

    // Only an answer to the second ticket may end this wait, so it runs its full ten seconds
    // although an answer is already there.
    EXPECT_FALSE(traffic.finishParkedRequest(second, out)) << "the late answer is not the second request's";
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(logged("ParkedTraffic receiving timed out after 10 seconds\n"));
    ASSERT_TRUE(traffic.finishParkedRequest(first, out)) << "it was the first request's";
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].stand, "LATE");

    // Posting the second request raised the flag again, and serving the first left it up. exchange
    // reads and lowers it in one step, so a request is taken up once.
    ASSERT_TRUE(traffic.parkedRequested.exchange(false)) << "the second request waits for the reader";
    traffic.parkedtraffic();
    ASSERT_TRUE(traffic.finishParkedRequest(second, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].stand, "NEXT");
}

TEST_F(ParkedTrafficTest, TheLiveLoopServesARequestBetweenTwoPolls) {
    api.queue(trafficPath, emptyHistory());
    auto data = json::object();
    data["4ca0cc"] = record("C3", "A320", test::readerNowSeconds, "KLM9");
    // Posted before the loop starts, so it is pending when the history is done and is served ahead
    // of the first live poll.
    traffic.postParkedRequest(gf_parkedTrafficBox(eham));
    // The rrl of a parked answer sets the pause that follows it, just as that of a live answer
    // does.
    api.queue(trafficPath, ScriptedReply::json(200, {{"data", data}, {"rrl", 4000}}));
    api.queue(trafficPath, ScriptedReply::json(403));
    const auto start = clock.steadyNow();
    std::int32_t status = 0;
    traffic.receive(status);
    EXPECT_EQ(status, 403);
    const auto requests = api.requests(trafficPath);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].field("querytype"), "parkedtraffic");
    EXPECT_EQ(requests[2].field("querytype"), "locationtraffic");
    EXPECT_EQ(clock.steadyNow() - start, 2000ms + 4000ms) << "the parked request takes the place of a poll, with its pause";
    EXPECT_EQ(traffic.parkedStatus.load(), 0);
    EXPECT_FALSE(traffic.parkedRequested.load());
}

TEST_F(ParkedTrafficTest, WithoutAGuidTheRequestFails) {
    traffic.guid.clear();
    std::vector<ParkedTrafficRecord> out;
    const auto request = traffic.postParkedRequest(gf_parkedTrafficBox(eham));
    // The reader answers the request itself, with status 1 and without a call to the service, so
    // the finish step has a result and need not time out.
    traffic.parkedtraffic();
    EXPECT_FALSE(traffic.finishParkedRequest(request, out));
    EXPECT_EQ(traffic.parkedStatus.load(), 1);
    EXPECT_EQ(api.requestCount(), 0u);
}

// ---- The seen traffic ----------------------------------------------------------------------

TEST_F(TrafficReaderTest, TheEngineTakesTheSeenTrafficAndEndsTheCollection) {
    traffic.collectSeen = true;
    traffic.processLine(test::gf_liveRecordNo(3));
    // takeSeenTraffic does two things: it hands over both sets, leaving them empty, and it lowers
    // collectSeen.
    auto [callsigns, hexIds] = traffic.takeSeenTraffic();
    EXPECT_EQ(callsigns, (std::unordered_set<std::string>{"KLM103"}));
    EXPECT_EQ(hexIds, (std::unordered_set<std::uint32_t>{0x4ca003}));
    EXPECT_FALSE(traffic.collectSeen.load());
    traffic.processLine(test::gf_liveRecordNo(4));
    EXPECT_FALSE(traffic.seen.containsId(0x4ca004)) << "nothing is collected until collecting is raised again";
    auto [none, noIds] = traffic.takeSeenTraffic();
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(noIds.empty());
}

// The parser fills the seen sets on the reader thread while the engine takes them.
TEST_F(TrafficReaderTest, TakingTheSeenTrafficWhileTheReaderParsesLosesNothing) {
    std::atomic<bool> done{false};
    traffic.collectSeen = true;
    std::thread reader([&] {
        // 2000 lines over 500 different records: each identifier comes four times, so it can be
        // taken, seen anew and taken again.
        for (int i = 0; i < 2000; ++i) {
            traffic.processLine(test::gf_liveRecordNo(i % 500));
            traffic.liveRecords.clear();
        }
        done = true;
    });
    std::unordered_set<std::uint32_t> all;
    while (!done.load()) {
        // seen.take() and not takeSeenTraffic(), which would end the collection after the first
        // round.
        auto [c, i] = traffic.seen.take();
        all.insert(i.begin(), i.end());
    }
    reader.join();
    // Picks up what was parsed between the last take in the loop and the end of the thread.
    auto [c, i] = traffic.seen.take();
    all.insert(i.begin(), i.end());
    EXPECT_EQ(all.size(), 500u);
}

// ---- The reset -----------------------------------------------------------------------------

TEST_F(TrafficReaderTest, TheResetPutsTheReaderBackBeforeTheLogin) {
    // The reader's fields are first moved away from their initial values, so one that the reset
    // passed over would show in the checks below.
    traffic.updateTrafficBox({50.0, 8.0}, 20.0);
    traffic.toffset = 30;
    traffic.quitRequested = true;
    traffic.stopped = true;
    traffic.qnh = 1030;
    traffic.recordCount = 12;
    traffic.collectSeen = true;
    traffic.blockToggle = false;
    traffic.setReferenceElevation(120.0);
    traffic.processLine(test::gf_liveRecordNo(1));
    dataTime = 1800000000.0;
    traffic.lampFlag = false;
    weather.qnh = 1020;
    weather.weatherOk = true;
    weather.lampFlag = false;
    weather.quitRequested = true;

    gf_resetRtReaders(traffic, weather);
    EXPECT_TRUE(traffic.guid.empty());
    EXPECT_EQ(traffic.toffset.load(), 0);
    EXPECT_FALSE(traffic.quitRequested.load());
    EXPECT_FALSE(traffic.stopped.load());
    EXPECT_EQ(traffic.qnh.load(), 1013);
    EXPECT_EQ(traffic.recordCount.load(), 0);
    EXPECT_FALSE(traffic.collectSeen.load());
    EXPECT_TRUE(traffic.blockToggle);
    EXPECT_FALSE(traffic.referenceElevation().has_value());
    EXPECT_TRUE(traffic.liveRecords.empty());
    EXPECT_EQ(dataTime.load(), 0.0);
    EXPECT_TRUE(traffic.lampFlag);
    EXPECT_EQ(traffic.liveBox(), TrafficBox{});
    EXPECT_EQ(traffic.queryCentre().lat, 52.3) << "the query centre is left as it is";
    // The same place and range as before the reset. A reset that cleared only the box would leave
    // this call looking like no move, and the default box would stay.
    traffic.updateTrafficBox({50.0, 8.0}, 20.0);
    EXPECT_NE(traffic.liveBox(), TrafficBox{}) << "the box is built again for the same place";

    EXPECT_TRUE(weather.guid.empty());
    EXPECT_EQ(weather.qnh.load(), 1013);
    EXPECT_FALSE(weather.weatherOk.load());
    EXPECT_TRUE(weather.lampFlag);
    EXPECT_FALSE(weather.quitRequested.load());
}

}  // namespace
}  // namespace qdx
