/*
 * Checks how a QNH value is extracted from a JSON answer, and how the weather reader's request
 * loop behaves against scripted server replies. The extraction tests call the function directly
 * and compare its result and the log lines it adds. The loop tests queue replies per path, run the
 * reader on the test's own thread, then inspect the requests sent, the elapsed clock time, the
 * published QNH, the lamp and the log. Each script has to close with a status that ends the loop,
 * such as 400, 401 or a weather 403, because the loop carries on after other faults. Window state,
 * stop state and the repaint hook are reached through free functions, so tests set or reset what
 * they depend on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/message_line.h"
#include "reader_fixture.h"

namespace qdx {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::metarPath;
using test::ScriptedReply;
using test::weatherPath;

// ---- extractQNH ----------------------------------------------------------------------------

class QnhTest : public ::testing::Test {
protected:
    // Member order matters: the directory has to exist before cwd enters it, and cwd is destroyed
    // first, so the working directory is left before the folder goes away.
    test::TempDir dir;
    test::ScopedCwd cwd{dir.path()};
    // The log is opened after both members are built, so Log.txt lands in the temporary directory.
    // The destructor body closes it before the members are torn down.
    QnhTest() { gf_openLog(); }
    ~QnhTest() override { gf_closeLog(); }
    // Flushes first, since lines still held in a buffer would be missing from the file that is
    // read back.
    std::string logText() {
        gf_flushLog();
        return test::readFile(dir / "Log.txt");
    }
};

// Strings and numbers follow different rules. A string is cut to its leading whole number, so
// "1013.6" gives 1013, while a number is rounded with halves going up: 1013.5 gives 1014 and
// 1012.5 gives 1013, which rounding to even would not. Text that does not start with digits or a
// minus, or that overflows, gives 1013 and logs the text; null, a boolean or an array gives 1013
// and logs that no QNH was found.
TEST_F(QnhTest, TheQnhTable) {
    struct Case {
        json qnh;           // the "QNH" member; discarded: none at all
        std::int32_t raw;   // extractQNH
        std::int32_t used;  // limited to 900..1100
        const char* line;   // the error line, nullptr when none
    };
    // Values above 1100 are scaled by about 0.3386: 2992 becomes 1013 and 1101 becomes 373, which
    // the limit then lifts to 900. 1100 itself is left alone, so the pair 1100 and 1101 pins the
    // boundary. 29.92 is not scaled either; it merely rounds to 30.
    const Case cases[] = {
        {"1013.6", 1013, 1013, nullptr},
        {" 1013", 1013, 1013, "==> extractQNH:  1013\n"},
        {"+1013", 1013, 1013, "==> extractQNH: +1013\n"},
        {"hPa", 1013, 1013, "==> extractQNH: hPa\n"},
        {"99999999999", 1013, 1013, "==> extractQNH: 99999999999\n"},
        {"-5", -5, 900, nullptr},
        {"2992", 1013, 1013, nullptr},
        {2992, 1013, 1013, nullptr},
        {1100, 1100, 1100, nullptr},
        {1101, 373, 900, nullptr},
        {1022, 1022, 1022, nullptr},
        {1013.5, 1014, 1014, nullptr},
        {1012.5, 1013, 1013, nullptr},
        {29.92, 30, 900, nullptr},
        {850, 850, 900, nullptr},
        {nullptr, 1013, 1013, "==> No QNH found in data\n"},
        {true, 1013, 1013, "==> No QNH found in data\n"},
        {json::array({1020}), 1013, 1013, "==> No QNH found in data\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qnh.dump());
        // Remembers the log length so that the substr below yields just what this call wrote.
        // Comparing that whole tail also catches an unexpected extra line, which a search would
        // miss.
        const auto before = logText().size();
        const auto q = extractQNH(json{{"QNH", c.qnh}});
        EXPECT_EQ(q, c.raw);
        // The extraction returns the raw value and leaves limiting to the caller, so "-5" comes
        // back as -5 and only the clamp makes it 900.
        EXPECT_EQ(std::clamp(q, minQnh, maxQnh), c.used);
        const auto lines = logText().substr(before);
        if (c.line != nullptr)
            EXPECT_EQ(lines, c.line);
        else
            EXPECT_EQ(lines, "");
    }
}

// An empty object, a null document and an array at the root all fall back to 1013, even when an
// object inside the array holds a QNH. Numbers that do not fit the result throw instead of falling
// back: 9'000'000'000'000 scaled down is still about 3.0e12, far over 2'147'483'647. The loop has
// to catch this, which the fault table further down checks.
TEST_F(QnhTest, DataWithoutAQnhAndNumbersBeyond32Bits) {
    EXPECT_EQ(extractQNH(json::object()), 1013);
    EXPECT_EQ(extractQNH(json()), 1013);
    EXPECT_EQ(extractQNH(json::array({json{{"QNH", 1020}}})), 1013);
    EXPECT_NE(logText().find("==> No QNH found in data\n"), std::string::npos);
    EXPECT_THROW(extractQNH(json{{"QNH", 1.0e20}}), std::range_error);
    EXPECT_THROW(extractQNH(json{{"QNH", 9'000'000'000'000LL}}), std::range_error);
    EXPECT_THROW(extractQNH(json{{"QNH", -9'000'000'000LL}}), std::range_error);
}

// ---- The weather loop ----------------------------------------------------------------------

class WeatherReaderTest : public test::ReaderTest {
protected:
    // The stations come as an array under "data", unlike the weather answer, where "data" is a
    // single object.
    static ScriptedReply station(const std::string& icao) {
        return ScriptedReply::json(200, {{"data", json::array({json{{"ICAO", icao}, {"Dist", 1.2}}})}});
    }
    // Takes the QNH as json so that a test can also send a value that does not fit 32 bits. wrrl
    // is the pause in milliseconds that the reader adopts from this answer; the default equals the
    // pause it starts with, so timings stay at 2000 ms unless a test passes another value.
    static ScriptedReply qnhReply(json qnh, int wrrl = 2000) {
        return ScriptedReply::json(200, {{"data", json{{"ICAO", "EHAM"}, {"QNH", std::move(qnh)}}}, {"wrrl", wrrl}});
    }
    // When the window first showed a QNH.
    static inline Clock* firstQnhClock = nullptr;
    // Static, like the clock pointer, because the hook is a plain function without access to the
    // fixture object. It outlives a test, so a test using it has to reset it first.
    static inline std::optional<std::chrono::steady_clock::time_point> firstQnhAt;
    // Keeps the first moment only: once firstQnhAt is set, later repaints are ignored. A window
    // QNH of 0 counts as nothing shown yet, so a status repaint before the first value is not
    // mistaken for it.
    static void noteFirstQnh(const Rect& band, bool) {
        if (band == bands::status && !firstQnhAt && gf_windowState().qnh.load() != 0) firstQnhAt = firstQnhClock->steadyNow();
    }
    // Counts the repaints of the status band.
    static inline std::atomic<int> statusRepaints{0};
    static void countRepaint(const Rect& band, bool) {
        if (band == bands::status) ++statusRepaints;
    }
};

// The first pause is 2000 ms because no weather answer has arrived yet; the 2500 from the first
// answer governs both later pauses. The closing 403 ends the loop but leaves the values published
// in the first round, and weatherOk, in place.
TEST_F(WeatherReaderTest, ARoundAsksForTheStationThenTheWeatherAndPublishesTheQnh) {
    gf_publishRtUserPosition({{52.3, 4.76}, 3500.9});
    weather.toffset = 20;
    window.weatherLamp = LampState::ConnectedNoData;
    api.queue(metarPath, station("EHAM"));
    api.queue(weatherPath, qnhReply(1021, 2500));
    api.queue(metarPath, station("EHAM"));
    api.queue(weatherPath, ScriptedReply::json(403));

    // The elapsed time is compared exactly, so only the reader's pauses may move this clock.
    const auto start = clock.steadyNow();
    std::int32_t status = 0;
    EXPECT_FALSE(weather.receive(status));
    EXPECT_EQ(status, 403);
    // Station, pause, weather, pause (the weather answer's period), station, pause, weather.
    EXPECT_EQ(clock.steadyNow() - start, 2000ms + 2500ms + 2500ms);

    EXPECT_EQ(paths(), (std::vector<std::string>{metarPath, weatherPath, metarPath, weatherPath}));
    EXPECT_EQ(bodies(metarPath)[0], fmt::format("GUID={}&toffset=20&lat=52.3000&lon=4.7600", test::readerGuid));
    // The altitude 3500.9 is cut to 3500, not rounded, and coordinates carry four decimals. The
    // airport is the code from the station answer, which is why that request has to come first.
    EXPECT_EQ(bodies(weatherPath)[0],
              fmt::format("GUID={}&querytype=locwx&toffset=20&lat=52.3000&lon=4.7600&alt=3500&airports=EHAM", test::readerGuid));
    EXPECT_EQ(weather.qnh.load(), 1021);
    EXPECT_EQ(traffic.qnh.load(), 1021);
    EXPECT_EQ(engineQnh.load(), 1021);
    EXPECT_EQ(window.qnh.load(), 1021);
    EXPECT_EQ(window.weatherLamp.load(), LampState::Receiving) << "a yellow weather lamp turns green";
    EXPECT_TRUE(weather.weatherOk.load());
    EXPECT_EQ(weather.wrrl.load(), 2500);
}

// An altitude of -40.0 is sent as 0, while negative coordinates keep their sign.
TEST_F(WeatherReaderTest, TheAltitudeIsSentInWholeFeetAndNeverBelowZero) {
    gf_publishRtUserPosition({{-33.9461, 151.1772}, -40.0});
    api.queue(metarPath, station("YSSY"));
    api.queue(weatherPath, ScriptedReply::json(403));
    std::int32_t status = 0;
    weather.receive(status);
    EXPECT_EQ(bodies(weatherPath).at(0),
              fmt::format("GUID={}&querytype=locwx&toffset=0&lat=-33.9461&lon=151.1772&alt=0&airports=YSSY", test::readerGuid));
}

TEST_F(WeatherReaderTest, A1013IsPublishedEveryRoundAnyOtherValueOnlyWhenItChanges) {
    // The counter is static and keeps its value between tests in one process, so it starts from
    // zero here.
    statusRepaints = 0;
    gf_setInvalidateHook(&countRepaint);
    // Traced through the loop: 1020 is new and repaints, the second 1020 does not, both 1013s do,
    // and the last 1020 differs from 1013 and repaints, which makes four.
    for (int q : {1020, 1020, 1013, 1013, 1020}) {
        api.queue(metarPath, station("EHAM"));
        api.queue(weatherPath, qnhReply(q));
    }
    api.queue(metarPath, ScriptedReply::json(400));
    std::int32_t status = 0;
    weather.receive(status);
    EXPECT_EQ(status, 400);
    EXPECT_EQ(statusRepaints.load(), 4) << "1020, 1013, 1013 and 1020 again";
    EXPECT_EQ(window.qnh.load(), 1020);
}

TEST_F(WeatherReaderTest, TheFirstQnhArrivesWithinTheSessionsWait) {
    // Clock and empty optional have to be in place before the hook is installed, since the hook
    // dereferences the pointer on the first status repaint that shows a QNH.
    firstQnhClock = &clock;
    firstQnhAt.reset();
    gf_setInvalidateHook(&noteFirstQnh);
    api.queue(metarPath, station("EHAM"));
    api.queue(weatherPath, qnhReply(1012));
    api.queue(metarPath, ScriptedReply::json(400));
    const auto start = clock.steadyNow();
    weather.run();
    gf_setInvalidateHook(nullptr);
    ASSERT_TRUE(firstQnhAt.has_value());
    // Station request, the default period, weather request: 2 seconds of the session's 3.
    EXPECT_EQ(*firstQnhAt - start, 2000ms);
    EXPECT_TRUE(logged("          Weather Reader connected\n"));
}

// A 406 clears weatherOk without ending the loop; the 400 queued after it does that. In the first
// part the closing 400 leaves weatherOk set, so the lamp still becomes Receiving. The lamp is
// compared after gf_updateRtLamps, which derives it from the state of both readers.
TEST_F(WeatherReaderTest, A406TurnsWeatherOkOffAndTheLampYellow) {
    window.authenticated = true;
    api.queue(metarPath, station("EHAM"));
    api.queue(weatherPath, qnhReply(1019));
    api.queue(metarPath, ScriptedReply::json(400));
    std::int32_t status = 0;
    weather.receive(status);
    gf_updateRtLamps(traffic, weather);
    EXPECT_EQ(window.weatherLamp.load(), LampState::Receiving);

    api.queue(metarPath, station("EHAM"));
    api.queue(weatherPath, ScriptedReply::json(406, {{"message", "Busy"}}));
    api.queue(metarPath, ScriptedReply::json(400));
    weather.receive(status);
    EXPECT_FALSE(weather.weatherOk.load());
    EXPECT_TRUE(logged("==> 406 json weather Busy\n"));
    gf_updateRtLamps(traffic, weather);
    EXPECT_EQ(window.weatherLamp.load(), LampState::ConnectedNoData);
}

// An empty station list and a station with an empty code both count as no station. The code from
// an earlier round is not reused: no weather request goes out until EDDF arrives.
TEST_F(WeatherReaderTest, AStationAnswerWithoutStationsSkipsTheWeatherRequest) {
    api.queue(metarPath, station("EHAM"));
    api.queue(weatherPath, qnhReply(1015));
    api.queue(metarPath, ScriptedReply::json(200, {{"data", json::array()}}));
    api.queue(metarPath, ScriptedReply::json(200, {{"data", json::array({json{{"ICAO", ""}}})}}));
    api.queue(metarPath, station("EDDF"));
    api.queue(weatherPath, ScriptedReply::json(403));
    const auto start = clock.steadyNow();
    std::int32_t status = 0;
    weather.receive(status);
    EXPECT_EQ(paths(), (std::vector<std::string>{metarPath, weatherPath, metarPath, metarPath, metarPath, weatherPath}));
    // Index 1 is the second weather request. The comparison runs to the end of the body, so it
    // also shows that airports is the last field.
    EXPECT_EQ(bodies(weatherPath).at(1).substr(bodies(weatherPath).at(1).find("airports=")), "airports=EDDF");
    // Every failed station lookup waits two pauses.
    EXPECT_EQ(clock.steadyNow() - start, 2000ms * (2 + 2 + 2 + 1));
}

// One reader serves all cases, so each fault also has to leave it able to finish a normal round. A
// station answer with 403 or without a status is survived here, whereas the same replies to the
// weather request end the reader in the next test.
TEST_F(WeatherReaderTest, FaultsOfEitherRequestAreLoggedAndTheLoopGoesOn) {
    struct Case {
        const char* name;
        const char* path;
        ScriptedReply reply;
        // Some entries stop short of the line end, because the text that follows comes from the
        // HTTP or JSON library.
        const char* line;  // nullptr: none
    };
    const Case cases[] = {
        {"station: empty body", metarPath, ScriptedReply::empty(), "==> nearest metar: empty content\n"},
        {"station: not JSON", metarPath, ScriptedReply::textBody("<html>"), "==> nearest metar: invalid JSON\n"},
        {"station: cut body", metarPath, ScriptedReply::cut(), " nearestmetar code: Transferred a partial file\n"},
        {"station: closed", metarPath, ScriptedReply::closed(), " nearestmetar code: Server returned nothing"},
        {"station: 406", metarPath, ScriptedReply::json(406, {{"message", "Busy"}}), "==> 406 json nearestmetar Busy\n"},
        {"station: 500", metarPath, ScriptedReply::json(500, {{"message", "db"}}), "==> 500 json nearestmetar db\n"},
        {"station: 403", metarPath, ScriptedReply::json(403), nullptr},
        {"station: no status", metarPath, ScriptedReply::withoutStatus(), nullptr},
        {"station: data of another kind", metarPath, ScriptedReply::json(200, {{"data", json{{"ICAO", "EHAM"}}}}),
         "==> nearestmetar: [json.exception.type_error"},
        {"station: a station that is no object", metarPath, ScriptedReply::json(200, {{"data", json::array({"EHAM"})}}),
         "==> nearestmetar: [json.exception.type_error"},
        {"station: slow server", metarPath, ScriptedReply::json(200).after(5s), " nearestmetar code: Timeout was reached\n"},
        {"weather: empty body", weatherPath, ScriptedReply::empty(), "==> Empty content?, no QNH to be found\n"},
        {"weather: not JSON", weatherPath, ScriptedReply::textBody("<html>busy</html>"), "==> Invalid JSON: <html>busy</html>\n"},
        {"weather: cut body", weatherPath, ScriptedReply::cut(), " weather code: Transferred a partial file\n"},
        {"weather: closed", weatherPath, ScriptedReply::closed(), " weather code: Server returned nothing"},
        {"weather: 406", weatherPath, ScriptedReply::json(406, {{"message", "Busy"}}), "==> 406 json weather Busy\n"},
        {"weather: 500", weatherPath, ScriptedReply::json(500, {{"message", "db"}}), "==> 500 json weather db\n"},
        {"weather: a QNH beyond 32 bits", weatherPath, qnhReply(1.0e20), "==> receive: QNH "},
        {"weather: slow server", weatherPath, ScriptedReply::json(200).after(5s), " weather code: Timeout was reached\n"},
    };
    // Far below the 5 s delay of the slow replies, so those cases run into the timeout instead of
    // waiting for the answer.
    gf_setRtTimeoutsForTests(200ms, 300ms);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Moves the start of the searched log to this case, so a line written by an earlier one
        // cannot satisfy the check.
        logStart = logText().size();
        api.clearQueues();
        api.clearRequests();
        const bool station = std::string(c.path) == metarPath;
        // A weather fault needs a station answer ahead of it, or the round would never reach the
        // weather request. The replies after the fault form one good round, and the 401 then ends
        // the loop.
        if (!station) api.queue(metarPath, WeatherReaderTest::station("EHAM"));
        api.queue(c.path, c.reply);
        // The class name is needed because the local bool station hides the fixture function of
        // that name.
        api.queue(metarPath, WeatherReaderTest::station("EHAM"));
        api.queue(weatherPath, qnhReply(1017));
        api.queue(metarPath, ScriptedReply::json(401));
        // Puts back another value, so the 1017 left by the previous case cannot pass for a fresh
        // result.
        weather.qnh = 1013;
        std::int32_t status = 0;
        weather.receive(status);
        EXPECT_EQ(status, 401) << "the loop went on to its scripted end";
        EXPECT_EQ(weather.qnh.load(), 1017);
        if (c.line != nullptr) {
            EXPECT_TRUE(logged(c.line)) << logBody();
        }
    }
}

// A 401 is the one status here that gives ReaderError with a restart delay of 15; the others give
// SystemError and no delay. Any status without a message of its own is logged by number, as 404
// shows.
TEST_F(WeatherReaderTest, TheStatusesThatEndTheReaderStopTheTrafficReaderAndTheSession) {
    struct Case {
        const char* name;
        const char* path;
        ScriptedReply reply;
        const char* line;
        ExitReason reason;
        int delay;
    };
    const Case cases[] = {
        {"station 400", metarPath, ScriptedReply::json(400), "==> Weather RT API: parameter fault\n",
         ExitReason::SystemError, 0},
        {"station 401", metarPath, ScriptedReply::json(401), "==> re-authentication to RT API is needed, restart VLMR_P3D\n",
         ExitReason::ReaderError, 15},
        {"weather 400", weatherPath, ScriptedReply::json(400), "==> Weather RT API: parameter fault\n",
         ExitReason::SystemError, 0},
        {"weather 401", weatherPath, ScriptedReply::json(401),
         "==> re-authentication to RT API is needed, restart VLMR_P3D\n", ExitReason::ReaderError, 15},
        {"weather 403", weatherPath, ScriptedReply::json(403), "==> Weather RT API: No data for this license type\n",
         ExitReason::SystemError, 0},
        {"weather 404", weatherPath, ScriptedReply::json(404), "==> Weather RT API error: 404\n", ExitReason::SystemError, 0},
        {"weather without status", weatherPath, ScriptedReply::withoutStatus(), "==> Weather RT API error: 100\n",
         ExitReason::SystemError, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Exit reason and restart delay are read through free functions, not from the reader, so
        // they are reset per case; a 401's delay of 15 could otherwise show up in the weather 400
        // case.
        gf_resetStopState();
        gf_clearMessageLine();
        logStart = logText().size();
        api.clearQueues();
        WeatherReader reader;
        TrafficReader peer;
        reader.guid = test::readerGuid;
        // Without this link the reader would not know which traffic reader to stop. run() returns
        // on this thread, so peer outlives its use there.
        reader.setTrafficReader(&peer);
        if (std::string(c.path) == weatherPath) api.queue(metarPath, WeatherReaderTest::station("EHAM"));
        api.queue(c.path, c.reply);
        reader.run();
        EXPECT_TRUE(reader.stopped.load());
        EXPECT_TRUE(peer.quitRequested.load()) << "the traffic reader is asked to stop";
        EXPECT_EQ(exitReason(), c.reason);
        EXPECT_EQ(restartDelaySeconds(), c.delay);
        EXPECT_EQ(window.weatherLamp.load(), LampState::Hidden);
        EXPECT_TRUE(logged(c.line)) << logBody();
        EXPECT_TRUE(logged("The Weather Reader has stopped with an error\n"));
    }
}

// No request is made, so the status stays 0 and is reported through the same error path as an
// unlisted status, including the request to stop the traffic reader.
TEST_F(WeatherReaderTest, WithoutAGuidTheReaderEndsAtOnce) {
    weather.guid.clear();
    weather.run();
    EXPECT_TRUE(weather.stopped.load());
    EXPECT_EQ(api.requestCount(), 0u);
    EXPECT_TRUE(logged("==> Weather RT API error: 0\n"));
    EXPECT_EQ(exitReason(), ExitReason::SystemError);
    EXPECT_TRUE(traffic.quitRequested.load());
}

// The code comes from a server answer and may hold form separators. Unescaped, "EH&AM=1" would
// arrive as airports=EH plus a separate field AM, so the test checks the decoded value and that no
// AM field exists.
TEST_F(WeatherReaderTest, TheStationCodeIsSentAsOneFormValue) {
    api.queue(metarPath, station("EH&AM=1"));
    api.queue(weatherPath, ScriptedReply::json(403));
    std::int32_t status = 0;
    weather.receive(status);
    const auto requests = api.requests(weatherPath);
    // An assertion that aborts the test, because requests[0] below would be out of range if
    // nothing had been sent.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].field("airports"), "EH&AM=1");
    EXPECT_EQ(requests[0].field("AM"), std::nullopt);
}

}  // namespace
}  // namespace qdx
