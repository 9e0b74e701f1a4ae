/*
 * Runs the traffic and the weather reader on their own threads against a scripted web service and
 * checks how they pause, fail and stop. Queued replies are used in order, so each must be queued
 * before the request meant to receive it. Control passes through shared flags: quitRequested asks
 * a reader to end, stopped reports that it has, and the process-wide stop state ends both and
 * holds the exit reason. With automatic advance off, a pause lasts until advanceUntil moves the
 * clock. Before a reader is started again, its thread must be joined and its flags reset.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/message_line.h"
#include "reader_fixture.h"

namespace qdx {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::metarPath;
using test::ScriptedReply;
using test::trafficPath;
using test::weatherPath;

// Both readers on their own threads, as a session runs them.
class ReaderThreadsTest : public test::ReaderTest {
protected:
    // Waits in real time, so it works while the test clock stands still. It looks at the flags
    // only; the threads still have to be joined before they are dropped or started again.
    bool bothStopped(std::chrono::milliseconds limit = 10s) {
        return test::gf_waitReal([&] { return traffic.stopped.load() && weather.stopped.load(); }, limit);
    }
    // No error line of either reader's ending, and no stop request of theirs.
    void expectNothingReported() {
        // The text RT API occurs in the error lines of both readers, so one search covers them.
        const auto log = logBody();
        EXPECT_EQ(log.find("RT API"), std::string::npos) << log;
        EXPECT_EQ(log.find("has stopped with an error"), std::string::npos) << log;
        EXPECT_EQ(log.find("re-authentication"), std::string::npos) << log;
    }
};

TEST_F(ReaderThreadsTest, AStopDuringAPauseGives9999AndTheAcknowledgement) {
    // The clock is frozen before the threads start, so that no pause can run out by itself and
    // pass for one that was cut short.
    clock.setAutoAdvance(false);
    startTraffic();
    startWeather();
    // The traffic reader polls once after its history, the weather reader asks for its station;
    // then both pause, and the test clock stands still.
    ASSERT_TRUE(api.waitForRequests(trafficPath, 1, 5s));
    ASSERT_TRUE(test::gf_waitReal([&] { return traffic.receiving.load(); }));
    // The second request lies behind the pause after the history, which ends only when the clock
    // moves.
    advanceUntil([&] { return api.requestCount(trafficPath) >= 2; });
    ASSERT_TRUE(api.waitForRequests(metarPath, 1, 5s));
    // Taken after the last advance, so an unchanged time at the end proves that no pause ran its
    // full length.
    const auto before = clock.steadyNow();

    traffic.quitRequested = true;
    weather.quitRequested = true;
    ASSERT_TRUE(bothStopped());
    EXPECT_EQ(clock.steadyNow(), before) << "the pauses were cut short";
    EXPECT_FALSE(traffic.receiving.load());
    EXPECT_FALSE(stopRequested()) << "a stop on request is not an error";
    expectNothingReported();
    EXPECT_EQ(window.trafficLamp.load(), LampState::Hidden);
    EXPECT_EQ(window.weatherLamp.load(), LampState::Hidden);
}

// The window closes while the readers wait in each of the places where they can wait. None
// of the waits would end by itself while the test waits: the test clock stands still in the
// pauses, and the transfers are held far longer than the test waits.
TEST_F(ReaderThreadsTest, ACloseDuringAnyWaitEndsBothThreads) {
    enum class Where { HistoryPause, LivePause, Transfers };
    const std::pair<const char*, Where> cases[] = {
        {"the pause after the history", Where::HistoryPause},
        {"the pause between two polls", Where::LivePause},
        {"requests the service holds for 30 s", Where::Transfers},
    };
    for (const auto& [name, where] : cases) {
        SCOPED_TRACE(name);
        // Join before clearing: destroying a std::thread that is still joinable terminates the
        // program. In the first case the list is empty.
        for (auto& t : threads) t.join();
        threads.clear();
        // The close requested in the previous case would end the new threads at once, so it is
        // withdrawn first. Emptying the request list makes the waits for a first request below
        // count this case alone.
        gf_resetStopState();
        api.clearQueues();
        api.clearRequests();
        logStart = logText().size();
        // If these stayed set from the previous case, bothStopped would succeed before the new
        // threads had ended.
        traffic.stopped = false;
        weather.stopped = false;
        clock.setAutoAdvance(false);
        // The replies are held for 10 minutes and the limit is raised to the same length, while
        // the test waits 60 s at most, so neither an answer nor a timeout can be what ends the
        // threads.
        if (where == Where::Transfers) {
            gf_setRtTimeoutsForTests(std::nullopt, 10min);
            api.queue(trafficPath, ScriptedReply::json(200).after(10min));
            api.queue(metarPath, ScriptedReply::json(200).after(10min));
        }
        startTraffic();
        startWeather();
        ASSERT_TRUE(api.waitForRequests(trafficPath, 1, 30s));
        ASSERT_TRUE(api.waitForRequests(metarPath, 1, 30s));
        if (where == Where::LivePause) advanceUntil([&] { return api.requestCount(trafficPath) >= 2; });

        gf_requestUserClose();
        ASSERT_TRUE(bothStopped(60s));
        expectNothingReported();
        // The reason set by the close has to survive; a reader that took its interrupted wait for
        // an error could replace it.
        EXPECT_EQ(exitReason(), ExitReason::UserClosedSim);
    }
}

// Each round of either reader puts what was logged so far into Log.txt, so that a crash
// loses at most about a round of lines.
TEST_F(ReaderThreadsTest, EveryRoundOfAReaderPutsTheLogIntoTheFile) {
    struct Case {
        const char* name;
        const char* path;  // asked once a round
        bool traffic;
    };
    const Case cases[] = {{"traffic reader", trafficPath, true}, {"weather reader", metarPath, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One reader runs at a time, so the other cannot be the one that wrote the marker to the
        // file.
        c.traffic ? startTraffic() : startWeather();
        ASSERT_TRUE(api.waitForRequests(c.path, 2, 30s));
        const std::string marker = fmt::format("a line before a round of the {}", c.name);
        gf_log(marker);
        // Two more requests of the round's path: a new round has begun since the line.
        ASSERT_TRUE(api.waitForRequests(c.path, api.requestCount(c.path) + 2, 30s));
        // The file is read directly because logText flushes the log first and would hide a reader
        // that does not.
        EXPECT_NE(test::readFile(dir / "Log.txt").find(marker + "\n"), std::string::npos) << "read without a flush";
        traffic.quitRequested = true;
        weather.quitRequested = true;
        // The flags are reset only after the join. Reset earlier, a thread still running could
        // miss the request to quit, or set stopped again for the next case.
        for (auto& t : threads) t.join();
        threads.clear();
        traffic.quitRequested = false;
        weather.quitRequested = false;
        traffic.stopped = false;
        weather.stopped = false;
    }
    expectNothingReported();
}

// The sink gets one batch for each of the five empty snapshots and one for the live answer, 5 + 1
// = 6, so the record is in calls[5]. The 406 is logged and passed over, the 401 ends the reader,
// and neither hands over a batch.
TEST_F(ReaderThreadsTest, A406ContinuesA401RestartsAndStopsBothReaders) {
    api.queue(trafficPath, emptyHistory());
    api.queue(trafficPath, ScriptedReply::json(406, {{"message", "Slow down"}}));
    api.queue(trafficPath, live({test::gf_liveRecordNo(1)}));
    api.queue(trafficPath, ScriptedReply::json(401));
    startWeather();
    startTraffic();
    ASSERT_TRUE(bothStopped());
    EXPECT_TRUE(weather.quitRequested.load()) << "the traffic reader asked the weather reader to stop";
    EXPECT_EQ(exitReason(), ExitReason::ReaderError);
    EXPECT_EQ(restartDelaySeconds(), 15);
    EXPECT_TRUE(logged(" curl traffic msg: Slow down\n"));
    EXPECT_TRUE(logged("==> re-authentication to RT API is needed, restart VLMR_P3D\n"));
    EXPECT_TRUE(logged("The Traffic Reader has stopped with an error\n"));
    EXPECT_FALSE(logged("Weather RT API")) << "the weather reader ended on the request, silently";
    const auto calls = sink.calls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[5].records.size(), 1u) << "the poll after the 406 was handed over";
}

TEST_F(ReaderThreadsTest, AWeather401StopsTheTrafficReaderAndRestarts) {
    api.queue(weatherPath, ScriptedReply::json(401));
    startTraffic();
    // The traffic reader is brought to receiving first, so that the weather reader's failure has
    // to stop a reader in full run.
    ASSERT_TRUE(test::gf_waitReal([&] { return traffic.receiving.load(); }));
    startWeather();
    ASSERT_TRUE(bothStopped());
    EXPECT_TRUE(traffic.quitRequested.load());
    EXPECT_EQ(exitReason(), ExitReason::ReaderError);
    EXPECT_EQ(restartDelaySeconds(), 15);
    EXPECT_TRUE(logged("The Weather Reader has stopped with an error\n"));
    EXPECT_FALSE(logged("Traffic RT API"));
}

// An answer without a status ends both readers as a 401 does, but with SystemError instead of
// ReaderError as the exit reason.
TEST_F(ReaderThreadsTest, AMissingStatusEndsWithSystemErrorAndStopsBoth) {
    api.queue(trafficPath, emptyHistory());
    api.queue(trafficPath, ScriptedReply::withoutStatus({{"data", json::object()}}));
    startWeather();
    startTraffic();
    ASSERT_TRUE(bothStopped());
    EXPECT_EQ(exitReason(), ExitReason::SystemError);
    EXPECT_TRUE(logged("==> Traffic RT API error: 100\n"));
}

// Neither reader gives up when the service goes away: they log each failed request and go on
// until they are stopped.
TEST_F(ReaderThreadsTest, AServiceThatStopsAnsweringIsRetriedUntilTheStop) {
    // Short limits keep each failed attempt brief. The wait below gives up after 120 s of clock
    // time, which is 6000 steps of 20 ms with at least 2 ms of real time each, so both failures
    // have about 12 s to show up.
    gf_setRtTimeoutsForTests(200ms, 300ms);
    clock.setAutoAdvance(false);
    startTraffic();
    startWeather();
    ASSERT_TRUE(test::gf_waitReal([&] { return traffic.receiving.load(); }));
    ASSERT_TRUE(api.waitForRequests(metarPath, 1, 5s));
    // Both readers have reached the service by now, so the failures come from losing it in the
    // middle of a run.
    api.stop();
    advanceUntil([&] {
        return logged("curl traffic code:7 = Couldn't connect to server") &&
               logged(" nearestmetar code: Couldn't connect to server");
    });
    EXPECT_TRUE(logged("==> curl traffic code:7 = Couldn't connect to server\n")) << logBody();
    EXPECT_TRUE(logged(" nearestmetar code: Couldn't connect to server\n")) << logBody();
    EXPECT_FALSE(traffic.stopped.load());
    EXPECT_FALSE(weather.stopped.load());
    EXPECT_FALSE(stopRequested());
    traffic.quitRequested = true;
    weather.quitRequested = true;
    ASSERT_TRUE(bothStopped());
    EXPECT_FALSE(stopRequested());
}

TEST_F(ReaderThreadsTest, TheLiveLoopFollowsTheQueryCentreAndTheBox) {
    // A record 30 nm from the first centre and 5 nm from the second.
    auto distant = test::gf_liveRecordNo(7);
    // Half a degree of latitude north of 52.3 is 30 nm, beyond the 20 nm range set below.
    distant[1] = 52.8;
    distant[2] = 4.76;
    // The four replies are the history, two polls with the same record and a 403 that ends the
    // reader. That gives five snapshot batches and two live ones, seven in all.
    api.queue(trafficPath, emptyHistory());
    api.queue(trafficPath, live({distant}));
    api.queue(trafficPath, live({distant}));
    api.queue(trafficPath, ScriptedReply::json(403));
    rangeNm = 20.0;
    clock.setAutoAdvance(false);
    startTraffic();
    // Six batches are the five snapshots and the first live one, so the centre moves only after
    // that poll was filtered with the old centre.
    advanceUntil([&] { return sink.count() >= 6; });
    traffic.setQueryCentre({52.75, 4.76});
    traffic.updateTrafficBox({52.75, 4.76}, 20.0);
    advanceUntil([&] { return traffic.stopped.load(); });
    ASSERT_TRUE(traffic.stopped.load());
    const auto calls = sink.calls();
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_TRUE(calls[5].records.empty()) << "out of range of the first centre";
    EXPECT_EQ(calls[6].records.size(), 1u) << "in range of the new centre";
    const auto requests = api.requests(trafficPath);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].field("top"), "52.44") << "the default box before the first position";
    // 20 nm is 37.04 km, and at 111.2 km a degree that is 0.333 degrees, so the top edge is 53.08.
    EXPECT_EQ(requests[2].field("top"), fmt::format("{:.2F}", 52.75 + 20 * 1.852 / 111.2));
}

TEST_F(ReaderThreadsTest, AParkedRequestIsServedByTheRunningReader) {
    auto data = json::object();
    data["4ca0dd"] = json::array({52.308, 4.7632, "D4", "A320", "null", test::readerNowSeconds, "KLM7"});
    clock.setAutoAdvance(false);
    startTraffic();
    ASSERT_TRUE(test::gf_waitReal([&] { return traffic.receiving.load(); }));
    // Queued once the reader is receiving, while the frozen clock holds it in its pause. Queued
    // before the start, this reply would have gone to the history request.
    api.queue(trafficPath, ScriptedReply::json(200, {{"data", data}}));
    // The call blocks until the reader has served it, so it runs on another thread while this one
    // moves the clock.
    auto request = std::async(std::launch::async, [this] {
        std::vector<ParkedTrafficRecord> out;
        const bool ok = traffic.requestParkedTraffic({52.3086, 4.7639}, out);
        return std::make_pair(ok, out);
    });
    advanceUntil([&] { return request.wait_for(0s) == std::future_status::ready; }, 5ms, 9s);
    ASSERT_EQ(request.wait_for(5s), std::future_status::ready);
    const auto [ok, out] = request.get();
    EXPECT_TRUE(ok);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].stand, "D4");
    // The sighting carries the clock's start time, 08:00, which is slot 16 when a line is parsed.
    // The request hands back 0, so its result is not the plain slot of the day.
    EXPECT_EQ(out[0].halfHour, 0);
    // Request 0 was the history, so the parked query went out ahead of the next live poll.
    EXPECT_EQ(api.requests(trafficPath).at(1).field("querytype"), "parkedtraffic");
}

TEST_F(ReaderThreadsTest, AParkedRequestWaitingWhenTheWindowClosesReturnsAtOnce) {
    // No reader is started and the clock stands still, so neither an answer nor the passing of
    // clock time can end the wait, only the close.
    clock.setAutoAdvance(false);
    auto request = std::async(std::launch::async, [this] {
        std::vector<ParkedTrafficRecord> out;
        return traffic.requestParkedTraffic({52.3086, 4.7639}, out);
    });
    // Gives the other thread a moment of real time to enter its wait before the window closes.
    std::this_thread::sleep_for(20ms);
    gf_requestUserClose();
    // A failure here still waits for the call to return, because the destructor of a future from
    // std::async blocks until its task is done.
    ASSERT_EQ(request.wait_for(1s), std::future_status::ready);
    EXPECT_FALSE(request.get());
    // A result of false would fit a timeout as well; the log tells the two apart.
    EXPECT_FALSE(logged("timed out"));
}

}  // namespace
}  // namespace qdx
