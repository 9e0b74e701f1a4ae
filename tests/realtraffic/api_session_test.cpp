/*
 * Drives the login, logout and pauses of RtApiClient against a local HTTP service, with time taken
 * from a ManualClock. A test usually queues a reply, calls the client, and then compares the
 * client's fields, the window state, the log file and the requests the service recorded. When
 * nothing is queued, the service answers by itself and keeps its own session GUID. Licence key,
 * settings, stop state and window state are shared by all tests, so the fixture sets them up
 * before each test and cleans them afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/parameters.h"
#include "core/stop.h"
#include "core/window_state.h"
#include "realtraffic/licence.h"
#include "realtraffic/rt_api_client.h"
#include "rtservice/rt_service.h"
#include "support/test_support.h"

namespace qdx {
namespace {

using namespace std::chrono_literals;

// Seconds since 1970 at which the clock starts. Expiry times are given as offsets from it, so day
// counts do not depend on the day the tests run.
constexpr std::int64_t nowSeconds = 1'800'000'000;
// A text that occurs nowhere else, so searching the log for it shows whether the key was written
// there.
constexpr const char* secretKey = "Key-Of-The-User-8c1f2e";

// Member order matters. The working folder changes before the constructor body opens the log, so
// Log.txt lands in dir, and the clock is installed before the service and the clients are built.
class ApiSessionTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ScopedCwd cwd{dir.path()};
    ManualClock clock{nowSeconds};
    ScopedClock scopedClock{clock};
    rtservice::RtService api;
    RtApiClient weather;
    RtApiClient traffic;
    MainWindowState& window = gf_windowState();
    // Taken before the constructor body replaces the setting, so the destructor can put it back.
    const std::string savedUrl = gf_settings().RT_API_URL.value();

    ApiSessionTest() {
        gf_resetStopState();
        window.resetSessionState();
        rtProfessional = false;
        gf_openLog();
        api.start();
        // Both clients already exist at this point. That works because the address is read at
        // login and not when a client is built, which also lets tests change the setting later.
        gf_settings().RT_API_URL.setValue(api.baseUrl());
        rtLicenseKey = secretKey;
    }
    // The body runs before the members are destroyed, so the log is closed while its folder still
    // exists. The timeouts are reset for every test, though only one shortens them.
    ~ApiSessionTest() override {
        gf_settings().RT_API_URL.setValue(savedUrl);
        gf_setRtTimeoutsForTests(std::nullopt, std::nullopt);
        gf_closeLog();
        window.resetSessionState();
        gf_resetStopState();
        rtLicenseKey.clear();
        rtProfessional = false;
    }

    // Flushes first, so that lines still held in memory are found. The text runs from the start of
    // the test, so within a loop it also contains the lines of earlier passes.
    std::string logText() {
        gf_flushLog();
        return test::readFile(dir / "Log.txt");
    }
    std::string info() { return window.readText(&MainWindowState::infoText); }
    std::string licenceLine() { return window.readText(&MainWindowState::rtLicenceLine); }
    // Measures on the test clock and not in real time. Pauses move that clock themselves, so a
    // login with a pause of 3000 ms returns at once and its length can be compared exactly.
    std::chrono::milliseconds elapsedDuring(auto&& action) {
        const auto start = clock.steadyNow();
        action();
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.steadyNow() - start);
    }
    // The offset is in seconds from nowSeconds and may be negative for an expired licence. Type 1
    // gives a standard licence, type 2 a professional one. The wrrl of 3000 also sets the pause
    // that follows the login.
    static rtservice::ScriptedReply authReply(int status, std::int64_t expiryOffset, int type = 1) {
        return rtservice::ScriptedReply::json(status, {{"wrrl", 3000},
                                                       {"server", "rt-test-1"},
                                                       {"type", type},
                                                       {"GUID", "7b0e-guid"},
                                                       {"expiry", nowSeconds + expiryOffset}});
    }
    // A reply of exactly this JSON text.
    static rtservice::ScriptedReply text(std::string body) { return rtservice::ScriptedReply::textBody(std::move(body)); }
};

TEST_F(ApiSessionTest, ALoginSetsGuidLicenceLineAndProfessionalAndSendsTheExactForm) {
    // 36 hours are one and a half days, cut to 1. That yields both the singular "day" in the
    // licence line and the warning.
    api.queue("/v4/auth", authReply(200, 36 * 3600, 2));
    std::int32_t status = 0;
    const auto slept = elapsedDuring([&] { EXPECT_TRUE(weather.authenticate(status)); });

    EXPECT_EQ(status, 0);
    EXPECT_EQ(weather.guid, "7b0e-guid");
    EXPECT_EQ(weather.wrrl.load(), 3000);
    EXPECT_EQ(slept, 3000ms) << "the login is followed by the weather period";
    EXPECT_TRUE(rtProfessional.load());
    EXPECT_TRUE(window.authenticated.load());
    EXPECT_EQ(licenceLine(), "RT professional license, 1 day left");
    EXPECT_EQ(info(), "Warning: Your RT license will expire soon");

    const auto requests = api.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v4/auth");
    EXPECT_EQ(requests[0].body, fmt::format("license={}&software=VLMR_P3D_11.7.0", secretKey));
    EXPECT_EQ(requests[0].header("Accept-Encoding"), "deflate,gzip");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // Checked for absence, since the form and its headers must match exactly what the server
    // expects to see.
    EXPECT_FALSE(requests[0].hasHeader("User-Agent"));

    const auto log = logText();
    EXPECT_NE(log.find("\n\nAuthenticated at RT server 'rt-test-1'\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Warning: Your RT license will expire soon\n"), std::string::npos);
    EXPECT_EQ(log.find(secretKey), std::string::npos);
}

TEST_F(ApiSessionTest, OutsideFormValuesAreUrlEncoded) {
    // Unencoded, "&" would start a new field, "+" would be read as a blank and "%" would begin an
    // escape. The blank must go out as %20.
    rtLicenseKey = "a&b=c+d%e f";
    api.queue("/v4/auth", rtservice::ScriptedReply::json(200, {{"GUID", "g&x=1"}}));
    std::int32_t status = 0;
    ASSERT_TRUE(weather.authenticate(status));
    // No reply is queued for this request, so the service itself decides whether the GUID it
    // decodes is that of the session.
    deauthenticate(weather);
    const auto requests = api.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, "license=a%26b%3Dc%2Bd%25e%20f&software=VLMR_P3D_11.7.0");
    EXPECT_EQ(requests[1].body, "GUID=g%26x%3D1");
    // A server reading the form gets the values back unchanged.
    EXPECT_EQ(requests[0].field("license"), "a&b=c+d%e f");
    EXPECT_EQ(requests[1].field("GUID"), "g&x=1");
    EXPECT_TRUE(weather.guid.empty()) << "the service knew the session and closed it";
}

TEST_F(ApiSessionTest, ALoginAndLogoutAgainstTheServiceDefaults) {
    // The weather client does the login, and its GUID is copied to the traffic client, so both
    // work in one session.
    gf_authenticater(weather, traffic);
    EXPECT_FALSE(stopRequested());
    EXPECT_FALSE(weather.guid.empty());
    EXPECT_EQ(weather.guid, api.sessionGuid());
    EXPECT_EQ(traffic.guid, weather.guid);
    EXPECT_EQ(licenceLine(), "RT standard license, 30 days left");
    EXPECT_FALSE(rtProfessional.load());
    EXPECT_TRUE(window.authenticated.load());

    // Logging out through one client clears only that client's GUID. The weather client still
    // holds the old value, which the body check below relies on.
    deauthenticate(traffic);
    EXPECT_EQ(traffic.guid, "");
    EXPECT_EQ(api.sessionGuid(), "");
    EXPECT_FALSE(window.authenticated.load());
    const auto logout = api.requests("/v4/deauth");
    ASSERT_EQ(logout.size(), 1u);
    EXPECT_EQ(logout[0].body, "GUID=" + weather.guid);
    EXPECT_NE(logText().find("Session closed RT server 'vlmr-rtservice'\n"), std::string::npos);
}

// Without an expiry the count is 0 minus 1,800,000,000 seconds, divided by 86400 and cut to
// -20833. A negative count takes the singular "day".
TEST_F(ApiSessionTest, DefaultsOfAReplyWithoutMembers) {
    api.queue("/v4/auth", text(R"({"status":200})"));
    std::int32_t status = 0;
    const auto slept = elapsedDuring([&] { EXPECT_TRUE(weather.authenticate(status)); });
    EXPECT_EQ(weather.guid, "empty GUID?");
    EXPECT_EQ(weather.wrrl.load(), 2000);
    EXPECT_EQ(slept, 2000ms);
    EXPECT_FALSE(rtProfessional.load());
    // No expiry reads as 1970: a large negative count, and the warning.
    EXPECT_EQ(licenceLine(), fmt::format("RT standard license, {} day left", -(nowSeconds / 86400)));
    EXPECT_EQ(info(), "Warning: Your RT license will expire soon");
    EXPECT_NE(logText().find("Authenticated at RT server '?'"), std::string::npos);
}

TEST_F(ApiSessionTest, DaysLeftAreTruncatedTowardZero) {
    struct Case {
        std::int64_t offset;
        const char* line;
        bool warning;
    };
    // 3.5 days become 3, and minus half a day becomes 0, where rounding down would give -1. The
    // warning still shows at 2 days and no longer at 3. Exactly two days count as 2 only because
    // the count is taken before the login's pause, during which the clock moves on.
    const Case cases[] = {
        {36 * 3600, "RT standard license, 1 day left", true},
        {3 * 86400 + 12 * 3600, "RT standard license, 3 days left", false},
        {-12 * 3600, "RT standard license, 0 days left", true},
        {2 * 86400, "RT standard license, 2 days left", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A row without a warning expects an empty text and would otherwise find the warning of
        // the row before.
        gf_clearInfo();
        api.queue("/v4/auth", authReply(200, c.offset));
        std::int32_t status = 0;
        ASSERT_TRUE(weather.authenticate(status));
        EXPECT_EQ(licenceLine(), c.line);
        EXPECT_EQ(info(), c.warning ? "Warning: Your RT license will expire soon" : "");
        clock.setSystemSeconds(nowSeconds);  // the login's pause moved the clock
    }
}

TEST(DaysLeft, ExactBoundariesAndExtremesDoNotOverflow) {
    using std::chrono::system_clock;
    // Builds a system time from whole seconds and an optional fraction, because the fraction
    // decides on which side of a full day a moment lies.
    const auto at = [](std::int64_t s, std::chrono::milliseconds frac = 0ms) {
        return system_clock::time_point(std::chrono::seconds(s)) + frac;
    };
    EXPECT_EQ(gf_daysLeft(1000 + 86400, at(1000)), 1);
    EXPECT_EQ(gf_daysLeft(1000 + 86400, at(1000, 500ms)), 0) << "half a second short of a day";
    EXPECT_EQ(gf_daysLeft(1000 - 86400, at(1000)), -1);
    // The distance is -86399.999 seconds, just short of a full day, so it is cut to 0.
    EXPECT_EQ(gf_daysLeft(1000 - 86399, at(1000, 999ms)), 0);
    EXPECT_EQ(gf_daysLeft(0, at(nowSeconds)), -(nowSeconds / 86400));
    // Here the difference in seconds still fits 64 bits, but not once turned into milliseconds,
    // and the number of days is too large for 32 bits. The result stops at the largest int32.
    EXPECT_EQ(gf_daysLeft(std::numeric_limits<std::int64_t>::max(), at(nowSeconds)), std::numeric_limits<std::int32_t>::max());
    // Subtracting 1.8 billion from the smallest int64 would overflow. The next line uses a time
    // before 1970, where the subtraction fits and only the day count has to be clamped.
    EXPECT_EQ(gf_daysLeft(std::numeric_limits<std::int64_t>::min(), at(nowSeconds)), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(gf_daysLeft(std::numeric_limits<std::int64_t>::min(), at(-5)), std::numeric_limits<std::int32_t>::min());
}

TEST_F(ApiSessionTest, AHugeExpiryIsClampedNotOverflowed) {
    // This is the largest unsigned 64-bit number. Converted to a signed one it would become -1 and
    // the licence would look expired, so it has to be clamped to the top instead.
    api.queue("/v4/auth", text(R"({"status":200,"expiry":18446744073709551615})"));
    std::int32_t status = 0;
    ASSERT_TRUE(weather.authenticate(status));
    EXPECT_EQ(licenceLine(), fmt::format("RT standard license, {} days left", std::numeric_limits<std::int32_t>::max()));
}

TEST_F(ApiSessionTest, RequestPeriodsFromTheServiceAreClamped) {
    // Numbers are cut to whole milliseconds and held between 1000 and 30000, so 1500.7 gives 1500
    // and -5 gives 1000. A missing member, a text or a reply that is no object gives the default
    // of 2000 and must not throw.
    const std::pair<const char*, std::int32_t> cases[] = {
        {R"({"wrrl":0})", 1000},         {R"({"wrrl":-5})", 1000},       {R"({"wrrl":999999999999})", 30000},
        {R"({"wrrl":2500})", 2500},      {R"({"wrrl":"fast"})", 2000},   {R"({"wrrl":1500.7})", 1500},
        {R"({})", 2000},                 {R"([1,2])", 2000},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(gf_requestPeriodMs(nlohmann::json::parse(text), "wrrl"), expected) << text;
    }
    // The clamped value must also be the one that sets the pause. With the raw 0 the login would
    // not wait at all.
    api.queue("/v4/auth", text(R"({"status":200,"wrrl":0})"));
    std::int32_t status = 0;
    const auto slept = elapsedDuring([&] { EXPECT_TRUE(weather.authenticate(status)); });
    EXPECT_EQ(weather.wrrl.load(), 1000);
    EXPECT_EQ(slept, 1000ms);
}

TEST_F(ApiSessionTest, StatusesOfTheLogin) {
    struct Case {
        const char* reply;
        bool ok;
        std::int32_t status;
    };
    // The numbers 400, 402, 404, 405 and 500 refuse the login and are handed back in status. The
    // other replies here count as a login and leave status at 0, including one without a status
    // and one whose status is the text "400".
    const Case cases[] = {
        {R"({"status":401})", true, 0},   {R"({"status":403})", true, 0},
        {R"({"status":406,"message":"busy"})", true, 0}, {R"({"GUID":"g"})", true, 0},
        {R"({"status":"400"})", true, 0}, {R"({"status":100})", true, 0},
        {R"({"status":400})", false, 400}, {R"({"status":402})", false, 402},
        {R"({"status":404})", false, 404}, {R"({"status":405})", false, 405},
        {R"({"status":500})", false, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        api.queue("/v4/auth", text(c.reply));
        std::int32_t status = 0;
        EXPECT_EQ(weather.authenticate(status), c.ok);
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(ApiSessionTest, RefusedLoginsShowTheirTextThenEndTheSessionWithTheirCode) {
    struct Case {
        std::int32_t status;
        const char* text;
    };
    // These three statuses leave gf_authenticater as a UserErrorException carrying the status as
    // its code.
    const Case cases[] = {
        {402, "Your RT license is expired"},
        {404, "RT did not recognize your license"},
        {405, "More than one RealTraffic session is not possible, do not run the RealTraffic app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        api.queue("/v4/auth", rtservice::ScriptedReply::json(c.status));
        std::string error;
        // The exception is caught inside the action, so that the time up to the throw is still
        // measured.
        const auto waited = elapsedDuring([&] {
            try {
                gf_authenticater(weather, traffic);
            } catch (const UserErrorException& e) {
                error = e.what();
                EXPECT_EQ(e.code(), c.status);
            }
        });
        // The exception text has the number in front, while the window and the log show the bare
        // sentence.
        EXPECT_EQ(error, fmt::format("{}: {}", c.status, c.text));
        EXPECT_EQ(info(), c.text) << "shown while the session waits";
        EXPECT_EQ(waited, 10s);
        EXPECT_FALSE(stopRequested()) << "the session's own handler ends it";
        EXPECT_NE(logText().find(std::string(c.text) + "\n"), std::string::npos);
    }
}

TEST_F(ApiSessionTest, NoDatabaseConnectionIsARuntimeError) {
    api.queue("/v4/auth", text(R"({"status":500})"));
    // The handler for UserErrorException comes first, so such an error cannot pass for the plain
    // runtime_error that is expected. A caller tells the two kinds apart by type.
    try {
        gf_authenticater(weather, traffic);
        FAIL() << "no error";
    } catch (const UserErrorException&) {
        FAIL() << "not a user error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No RT database connection");
    }
}

// A base address typed with a trailing "/" or blanks still reaches the service's paths.
TEST_F(ApiSessionTest, ATrailingSlashOrBlanksInTheAddressStillReachTheLoginPath) {
    // The second value has blanks on both sides and two slashes, so trimming must deal with the
    // blanks before it can see the slashes.
    for (const auto& value : {api.baseUrl() + "/", "  " + api.baseUrl() + "// "}) {
        SCOPED_TRACE(value);
        // Requests add up over the whole test. Without this the count of one below would fail in
        // the second pass.
        api.clearRequests();
        gf_resetStopState();
        gf_settings().RT_API_URL.setValue(value);
        api.queue("/v4/auth", authReply(200, 30 * 86400));
        gf_authenticater(weather, traffic);
        EXPECT_FALSE(stopRequested());
        EXPECT_EQ(traffic.guid, "7b0e-guid");
        const auto requests = api.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, "/v4/auth");

        api.queue("/v4/deauth", rtservice::ScriptedReply::json(200));
        deauthenticate(traffic);
        // Asks the service again, because the list above was copied before the logout was sent.
        ASSERT_EQ(api.requests().size(), 2u);
        EXPECT_EQ(api.requests()[1].path, "/v4/deauth");
        EXPECT_TRUE(traffic.guid.empty());
    }
}

// A setting that is no web address ends the session as a system error with a text that
// names the setting, instead of a restart every 15 s that can never log in.
TEST_F(ApiSessionTest, AnAddressThatIsNoWebAddressIsRefused) {
    for (const std::string value : {"ftp://127.0.0.1", "", "   ", "garbage", "file:///etc/passwd"}) {
        SCOPED_TRACE(value);
        gf_resetStopState();
        gf_settings().RT_API_URL.setValue(value);
        // The value is quoted as it was typed, blanks included, so three blanks show up as such
        // between the quotes.
        const auto expected = fmt::format("RT_API_URL is not an http or https address: \"{}\"", value);
        try {
            gf_authenticater(weather, traffic);
            FAIL() << "no error";
        } catch (const UserErrorException&) {
            FAIL() << "not a user error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), expected);
        }
        EXPECT_FALSE(stopRequested()) << "no restart of its own: the session's error handling ends it";
        EXPECT_NE(logText().find("==> " + expected + "\n"), std::string::npos) << logText();
    }
    // Not one pass sent a request to the service, so a refused address does not fall back on the
    // one that was set before.
    EXPECT_EQ(api.requestCount(), 0u);
}

TEST_F(ApiSessionTest, AGoodLoginClearsTheWaitingTextAndCopiesTheGuid) {
    // 30 days keep the expiry warning away. It would fill the same info text that has to be empty
    // after a good login.
    api.queue("/v4/auth", authReply(200, 30 * 86400));
    gf_authenticater(weather, traffic);
    EXPECT_EQ(traffic.guid, "7b0e-guid");
    EXPECT_EQ(info(), "");
    EXPECT_FALSE(stopRequested());
    const auto log = logText();
    EXPECT_NE(log.find("Waiting for authentication at RT server ...\n\n"), std::string::npos) << log;
}

// Every way a login can fail without a status of its own: the session restarts in 15 s.
TEST_F(ApiSessionTest, FailedLoginsStopTheSessionForARestart) {
    // A null logged means that the row has no log line of its own to look for.
    struct Case {
        const char* name;
        rtservice::ScriptedReply reply;
        const char* logged;
    };
    // The rows go from a refusal with status 400, through bodies that cannot be used, to
    // connections that break off. The cut body must not be parsed as if it were complete.
    const Case cases[] = {
        {"status 400", rtservice::ScriptedReply::json(400), nullptr},
        {"not JSON", text("<html>busy</html>"), "==> authenticate: [json.exception.parse_error.101]"},
        {"JSON but no object", text("[200]"), "==> authenticate: the reply is a JSON array, not an object"},
        {"empty reply", rtservice::ScriptedReply::empty(), "Authentication: empty response"},
        {"closed connection", rtservice::ScriptedReply::closed(),
         " Authentication failed: Server returned nothing (no headers, no data)"},
        {"cut body", rtservice::ScriptedReply::cut(), " Authentication failed: Transferred a partial file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stop state and the info text of the previous pass would otherwise satisfy the checks
        // below even if this login did nothing.
        gf_resetStopState();
        gf_clearInfo();
        api.queue("/v4/auth", c.reply);
        // Gives the client a GUID from before, so that the copy to the traffic client can be
        // checked after a failed login as well.
        weather.guid = "old";
        gf_authenticater(weather, traffic);
        EXPECT_TRUE(stopRequested());
        // Unlike the refusals 402, 404 and 405, these failures do not throw. gf_authenticater
        // returns normally, and the caller learns of the failure from the stop state.
        EXPECT_EQ(exitReason(), ExitReason::ReaderError);
        EXPECT_EQ(restartDelaySeconds(), 15);
        EXPECT_EQ(info(), "") << "the waiting text is cleared";
        EXPECT_EQ(traffic.guid, weather.guid);
        const auto log = logText();
        if (c.logged != nullptr) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
    }
    const auto log = logText();
    EXPECT_NE(log.find("The Authenticater has stopped with an error\n"), std::string::npos);
    // Searched after all rows, because the error texts of each kind of failure have been logged by
    // then.
    EXPECT_EQ(log.find(secretKey), std::string::npos);
}

TEST_F(ApiSessionTest, ASlowServerRunsIntoTheTimeOut) {
    // Both limits lie far below the 5 s that the reply is held back. The status stays 0, since no
    // reply arrived that could carry one.
    gf_setRtTimeoutsForTests(200ms, 300ms);
    api.queue("/v4/auth", rtservice::ScriptedReply::json(200).after(5s));
    std::int32_t status = 0;
    EXPECT_FALSE(weather.authenticate(status));
    EXPECT_EQ(status, 0);
    EXPECT_NE(logText().find(" Authentication failed: Timeout was reached"), std::string::npos);
}

TEST_F(ApiSessionTest, AGzipReplyIsUnpacked) {
    // The client offers deflate and gzip in its Accept-Encoding header, so it must unpack the body
    // before parsing it. Otherwise the login would fail as invalid JSON.
    api.queue("/v4/auth", rtservice::ScriptedReply::json(200, {{"GUID", "zipped"}}).gzipped());
    std::int32_t status = 0;
    EXPECT_TRUE(weather.authenticate(status));
    EXPECT_EQ(weather.guid, "zipped");
}

TEST_F(ApiSessionTest, EveryRequestOpensAFreshConnection) {
    for (int i = 0; i < 3; ++i) api.queue("/v4/auth", text(R"({"status":200})"));
    std::int32_t status = 0;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(weather.authenticate(status));
    // The service records the client's port for each request. A connection that is used again
    // keeps its port, so three different ports show that three connections were opened.
    std::set<int> ports;
    for (const auto& r : api.requests()) ports.insert(r.remotePort);
    EXPECT_EQ(ports.size(), 3u);
}

TEST_F(ApiSessionTest, LogoutOutcomes) {
    struct Case {
        const char* name;
        std::string reply;
        bool loggedOut;
        const char* logged;
    };
    // A reply without a status reads as 100. For a logout that is a failure, and only the status
    // 200 in the first row closes the session.
    const Case cases[] = {
        {"ok", R"({"status":200,"message":"Goodbye","server":"rt-test-1"})", true, "Goodbye RT server 'rt-test-1'\n"},
        {"status 500", R"({"status":500})", false, "==> Deauthentication failed, status: 500\n"},
        {"no status", R"({"message":"?"})", false, "==> Deauthentication failed, status: 100\n"},
        {"not JSON", "{status", false, "Deauthentication: invalid JSON\n"},
        {"empty", "", false, "Deauthentication: empty response\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is set anew in each pass, because a successful logout clears the GUID and the
        // authenticated flag.
        traffic.guid = "7b0e-guid";
        window.authenticated = true;
        api.setSessionGuid("7b0e-guid");
        api.queue("/v4/deauth", c.reply.empty() ? rtservice::ScriptedReply::empty() : text(c.reply));
        deauthenticate(traffic);
        // After a failed logout the client keeps its GUID and the window stays authenticated,
        // since the session may still be open on the server.
        EXPECT_EQ(traffic.guid, c.loggedOut ? "" : "7b0e-guid");
        EXPECT_EQ(window.authenticated.load(), !c.loggedOut);
        EXPECT_NE(logText().find(c.logged), std::string::npos) << logText();
    }
    const auto requests = api.requests();
    // One request per row: a failed logout is not tried again.
    ASSERT_EQ(requests.size(), 5u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.path, "/v4/deauth");
        EXPECT_EQ(r.body, "GUID=7b0e-guid");
    }
}

TEST_F(ApiSessionTest, ALogoutThatCannotReachTheServiceOnlyLogs) {
    api.setSessionGuid("g");
    // The connection is closed without a reply. deauthenticate must neither throw nor forget the
    // GUID.
    api.queue("/v4/deauth", rtservice::ScriptedReply::closed());
    traffic.guid = "g";
    deauthenticate(traffic);
    EXPECT_EQ(traffic.guid, "g");
    EXPECT_NE(logText().find(" Deauthentication failed: Server returned nothing"), std::string::npos);
}

TEST_F(ApiSessionTest, APauseIsTwoHalvesThatAStopCutsShort) {
    RtApiClient client;
    // Each half is 2001 / 2 = 1000 ms in whole numbers, so the odd millisecond is lost. By the
    // same division a pause of 1 ms becomes two halves of 0.
    EXPECT_EQ(elapsedDuring([&] { client.pauseMs(2001); }), 2000ms);
    EXPECT_EQ(elapsedDuring([&] { client.pauseMs(1); }), 0ms);
    EXPECT_EQ(elapsedDuring([&] { client.pauseMs(-40); }), 0ms);
    // There are two ways to cut a pause short: this flag belongs to a single client, while the
    // stop request further down holds for the whole session. The flag is cleared in between, so
    // that the second is tested alone.
    client.quitRequested = true;
    EXPECT_EQ(elapsedDuring([&] { client.pauseMs(2000); }), 0ms);
    client.quitRequested = false;
    gf_requestStop(ExitReason::SystemError, 0);
    EXPECT_EQ(elapsedDuring([&] { client.pauseMs(2000); }), 0ms) << "the close button is not kept waiting";
}

TEST_F(ApiSessionTest, APauseEndsWithinASliceOfAQuitRequest) {
    // Time stands still until the test moves it; the quit comes from another thread.
    clock.setAutoAdvance(false);
    RtApiClient client;
    std::atomic<bool> done{false};
    std::thread pauser([&] {
        client.pauseMs(20000);
        done = true;
    });
    // Far less than the 20000 ms asked for, so the pause cannot have run out. From here on the
    // test clock stands still and only the quit request can end it.
    clock.advance(150ms);
    EXPECT_FALSE(done.load());
    client.quitRequested = true;
    // The deadline uses the real clock, as the test clock would never reach it.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(done.load()) << "the pause did not see the quit request";
    clock.setAutoAdvance(true);  // lets a stuck pause run out, so the thread can be joined
    pauser.join();
}

// What belongs to a session is cleared: GUID, flags, offset, response and record. The request
// periods rrl and wrrl keep their values and the curl handle must still be there, so the client
// can log in again.
TEST_F(ApiSessionTest, ResetReturnsToTheStateBeforeLogin) {
    RtApiClient client;
    client.guid = "g";
    client.quitRequested = true;
    client.stopped = true;
    client.toffset = 120;
    client.rrl = 4000;
    client.wrrl = 5000;
    client.response = "reply";
    // The record becomes the empty value of the type it had: an array stays an array, a text
    // becomes empty, true becomes false and 42 becomes 0.
    const std::pair<nlohmann::json, nlohmann::json> kinds[] = {
        {nlohmann::json::array({1, 2}), nlohmann::json::array()},
        {nlohmann::json{{"a", 1}}, nlohmann::json::object()},
        {"text", ""},
        {true, false},
        {42, 0},
        {nullptr, nullptr},
    };
    for (const auto& [before, after] : kinds) {
        client.record = before;
        client.reset();
        EXPECT_EQ(client.record, after) << before.dump();
        // The JSON library treats an integer and a floating-point number of equal value as equal,
        // so the type needs a check of its own.
        EXPECT_EQ(client.record.type(), after.type());
    }
    EXPECT_EQ(client.guid, "");
    EXPECT_FALSE(client.quitRequested.load());
    EXPECT_FALSE(client.stopped.load());
    EXPECT_EQ(client.toffset.load(), 0);
    EXPECT_EQ(client.response, "");
    EXPECT_EQ(client.rrl.load(), 4000);
    EXPECT_EQ(client.wrrl.load(), 5000);
    EXPECT_NE(client.aucurl_.get(), nullptr);
}

TEST_F(ApiSessionTest, AReaderEndingOnAnErrorStopsTheSession) {
    // The second argument chooses the outcome: false ends the session as a system error, true as a
    // reader error with a restart after 15 s.
    gf_readerStoppedWithError("Traffic Reader", false);
    EXPECT_EQ(exitReason(), ExitReason::SystemError);
    EXPECT_EQ(info(), "The Traffic Reader has stopped with an error");
    // Without this reset, the reason left by the first call could be mistaken for the result of
    // the second.
    gf_resetStopState();
    gf_readerStoppedWithError("Weather Reader", true);
    EXPECT_EQ(exitReason(), ExitReason::ReaderError);
    EXPECT_EQ(restartDelaySeconds(), 15);
}

TEST(ReaderEndLine, OneLinePerEndingStatus) {
    // An ending with stopStatus is intended and gives no line. 401 has a fixed sentence without
    // the reader's name, 400 and 403 put the name in front of theirs, and statuses without a
    // sentence, such as 100 and 0, show their number.
    EXPECT_EQ(gf_readerEndLine("Traffic", stopStatus), std::nullopt);
    EXPECT_EQ(gf_readerEndLine("Weather", 401), "re-authentication to RT API is needed, restart VLMR_P3D");
    EXPECT_EQ(gf_readerEndLine("Weather", 400), "Weather RT API: parameter fault");
    EXPECT_EQ(gf_readerEndLine("Traffic", 403), "Traffic RT API: No data for this license type");
    EXPECT_EQ(gf_readerEndLine("Traffic", 100), "Traffic RT API error: 100");
    EXPECT_EQ(gf_readerEndLine("Traffic", 0), "Traffic RT API error: 0");
}

TEST(CallbackWriter, AppendsOrRefusesWithoutATarget) {
    std::string target = "ab";
    char data[] = "cdef";
    // libcurl compares the return value with the size it passed, here 1 * 4, and aborts the
    // transfer if they differ. The text is appended because a body may arrive in several pieces.
    EXPECT_EQ(lf_callbackwriter(data, 1, 4, &target), 4u);
    EXPECT_EQ(target, "abcdef");
    // With no target nothing is stored, and the returned 0 makes libcurl end the transfer with a
    // write error instead of losing the data silently.
    EXPECT_EQ(lf_callbackwriter(data, 1, 4, nullptr), 0u);
}

}  // namespace
}  // namespace qdx
