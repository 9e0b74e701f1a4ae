/*
 * Drives an RtService over real HTTP on a local port and checks both what a client receives and
 * what the service remembers of the requests. A login yields a GUID, and later form-encoded posts
 * must carry it to be accepted. Tests can queue a ScriptedReply for a path; it replaces the
 * default answer for one accepted request, after which the default returns. The fixtures start the
 * service before the test body and differ in configuration: defaults, a fixed license key with
 * compression, or a manually driven clock. The lifecycle tests at the end start and stop their own
 * instances.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "http_client.h"
#include "rtservice/gzip.h"
#include "rtservice/rt_service.h"

namespace qdx::rtservice {
namespace {

using nlohmann::json;
using test::gf_get;
using test::gf_post;
using test::HttpResult;
using test::PostOptions;
using namespace std::chrono_literals;

// Has no "&" at either end, so whoever joins it to other fields must add the separators.
const std::string lf_box = "top=52.44&bottom=52.17&left=4.54&right=4.98";

// GoogleTest builds a new fixture for each test, so the session, the reply queues and the recorded
// requests start fresh and no test depends on another.
class ScriptedService : public ::testing::Test {
protected:
    // Starting here rather than in SetUp means baseUrl() already holds the bound port when a test
    // body or a derived fixture uses it.
    explicit ScriptedService(ServiceConfig config = {}) : service(std::move(config)) { service.start(); }

    // Hands back the raw transfer result, curl code included, so tests of broken replies use this
    // and not postJson.
    HttpResult post(const std::string& path, const std::string& body, const PostOptions& o = {}) {
        return gf_post(service.baseUrl() + path, body, o);
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
    // transfer the code still goes on to parse, and json::parse throws on an empty or truncated
    // body, which ends the test.
    json postJson(const std::string& path, const std::string& body) {
        const HttpResult r = post(path, body);
        EXPECT_EQ(r.code, CURLE_OK) << path;
        return json::parse(r.body);
    }
    // Goes over the wire like any other request: it is recorded under /v4/auth, takes a reply
    // queued for that path, and replaces the current session. A reply without a GUID makes at()
    // throw.
    std::string login() {
        const json a = postJson("/v4/auth", "license=KEY-1&software=VLMR_P3D_11.7.0");
        return a.at("GUID").get<std::string>();
    }
    // The extra text is appended as it stands, so it must begin with "&", as in
    // "&buffercount=5&buffertime=6".
    std::string trafficBody(const std::string& guid, const std::string& extra = "") {
        return "GUID=" + guid + "&" + lf_box + "&querytype=locationtraffic&toffset=0" + extra;
    }

    RtService service;
};

TEST_F(ScriptedService, LoginOpensASessionAndRecordsTheRequestAsSent) {
    // The fields come in the opposite order to login(), and the recorded body is later compared as
    // one string, so a service that rebuilt the body from parsed fields could fail here.
    const HttpResult r = post("/v4/auth", "software=VLMR_P3D_11.7.0&license=KEY-1");
    ASSERT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(r.httpStatus, 200);
    const json a = json::parse(r.body);
    EXPECT_EQ(a.at("status"), 200);
    EXPECT_EQ(a.at("wrrl"), 2000);
    EXPECT_EQ(a.at("type"), 1);
    EXPECT_EQ(a.at("server"), "vlmr-rtservice");
    ASSERT_TRUE(a.at("GUID").is_string());
    // The textual GUID form is 32 hexadecimal digits plus four hyphens, 36 characters.
    EXPECT_EQ(a.at("GUID").get<std::string>().size(), 36U);
    EXPECT_EQ(a.at("GUID"), service.sessionGuid());
    const auto expiry = a.at("expiry").get<std::int64_t>();
    // Thirty days are 2,592,000 seconds. The tolerance of 5 covers the time between the service
    // computing the expiry and this line reading the clock.
    EXPECT_NEAR(static_cast<double>(expiry - gf_systemSeconds()), 30.0 * 86400, 5);

    const auto reqs = service.requests("/v4/auth");
    ASSERT_EQ(reqs.size(), 1U);
    const RecordedRequest& q = reqs[0];
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.body, "software=VLMR_P3D_11.7.0&license=KEY-1");
    EXPECT_EQ(q.field("license"), "KEY-1");
    EXPECT_EQ(q.field("software"), "VLMR_P3D_11.7.0");
    // The value is matched as a whole string, so the order of the encodings and the absence of a
    // space both count.
    EXPECT_EQ(q.header("accept-encoding"), "deflate,gzip");
    EXPECT_FALSE(q.hasHeader("User-Agent"));
    EXPECT_FALSE(q.hasHeader("REMOTE_ADDR"));
    EXPECT_GT(q.remotePort, 0);
}

TEST_F(ScriptedService, EveryPathAnswersWithItsMembers) {
    const std::string guid = login();
    struct Case {
        std::string path;
        std::string body;
        std::vector<std::string> members;
    };
    // The order matters: the deauth row ends the session, so it has to come last or the rows after
    // it would be answered 401.
    const Case cases[] = {
        {"/v4/traffic", trafficBody(guid), {"rrl", "data"}},
        {"/v4/traffic", trafficBody(guid, "&buffercount=5&buffertime=6"), {"rrl", "data"}},
        {"/v4/traffic", "GUID=" + guid + "&" + lf_box + "&querytype=parkedtraffic&toffset=0", {"rrl", "data"}},
        {"/v4/nearestmetar", "GUID=" + guid + "&toffset=0&lat=52.3086&lon=4.7639", {"data"}},
        {"/v4/weather", "GUID=" + guid + "&querytype=locwx&toffset=0&lat=52.3086&lon=4.7639&alt=0&airports=EHAM",
         {"wrrl", "data"}},
        {"/v4/deauth", "GUID=" + guid, {"message", "server"}},
    };
    for (const auto& c : cases) {
        const json j = postJson(c.path, c.body);
        // value() falls back to 0 when the status is missing, so the check fails with the path and
        // the whole reply in its message instead of throwing.
        EXPECT_EQ(j.value("status", 0), 200) << c.path << " " << j.dump();
        for (const auto& m : c.members) EXPECT_TRUE(j.contains(m)) << c.path << " lacks " << m;
    }
    // Scripted traffic is empty, in the shape the requests ask for.
    const auto traffic = service.requests("/v4/traffic");
    // Three of the rows above post to the traffic path, and each is recorded separately. The empty
    // session GUID below is the effect of the final deauth row.
    ASSERT_EQ(traffic.size(), 3U);
    EXPECT_EQ(service.sessionGuid(), "");
}

TEST_F(ScriptedService, DefaultShapesOfTheEmptyTrafficAndTheWeather) {
    const std::string guid = login();
    // An empty object and an empty array are different values to the JSON library, so this fixes
    // the shape as {} and not [].
    EXPECT_EQ(postJson("/v4/traffic", trafficBody(guid)).at("data"), json::object());
    const json buffer = postJson("/v4/traffic", trafficBody(guid, "&buffercount=5&buffertime=6"));
    // A buffercount of 5 gives five keys numbered from zero, buffer_0 to buffer_4, each with its
    // own empty object.
    const json expected = {{"buffer_0", json::object()}, {"buffer_1", json::object()}, {"buffer_2", json::object()},
                           {"buffer_3", json::object()}, {"buffer_4", json::object()}};
    EXPECT_EQ(buffer.at("data"), expected);
    const json metar = postJson("/v4/nearestmetar", "GUID=" + guid + "&toffset=0&lat=52.0&lon=4.7639");
    ASSERT_TRUE(metar.at("data").is_array());
    EXPECT_EQ(metar["data"][0].at("ICAO"), "EHAM");
    // The request lies on longitude 4.7639, the one used for EHAM in these tests, so only latitude
    // counts: 52.3086 - 52.0 = 0.3086 degrees, times 60 nautical miles per degree, is about 18.5.
    EXPECT_NEAR(metar["data"][0].at("Dist").get<double>(), 18.5, 0.2);
    const json wx = postJson("/v4/weather",
                             "GUID=" + guid + "&querytype=locwx&toffset=0&lat=52.0&lon=4.7&alt=1200&airports=EHAM");
    EXPECT_EQ(wx.at("data").at("QNH"), 1013);
    EXPECT_EQ(wx.at("wrrl"), 2000);
}

TEST_F(ScriptedService, FieldsAreReadByNameInAnyOrder) {
    const std::string guid = login();
    // The GUID sits in the middle of the body here, so a parser that expects it first would answer
    // 401.
    const json j = postJson("/v4/traffic", "toffset=0&right=4.98&querytype=parkedtraffic&left=4.54&GUID=" + guid +
                                               "&bottom=52.17&top=52.44");
    EXPECT_EQ(j.at("status"), 200);
}

// The session GUID contains the separators of form encoding. Encoded, it decodes back to "a&b=c+d"
// and matches; raw, the body splits at "&" and the GUID field is just "a", which gives 401.
TEST_F(ScriptedService, AnEncodedGuidMatchesAndARawOneDoesNot) {
    service.setSessionGuid("a&b=c+d");
    const std::string metar = "&toffset=0&lat=52.3&lon=4.7";
    EXPECT_EQ(postJson("/v4/nearestmetar", "GUID=a%26b%3Dc%2Bd" + metar).at("status"), 200);
    EXPECT_EQ(postJson("/v4/nearestmetar", "GUID=a&b=c+d" + metar).at("status"), 401);
}

TEST_F(ScriptedService, AWrongOrMissingGuidIsAnswered401OnEveryPathAndLeavesTheQueue) {
    const std::string guid = login();
    // This reply acts as a marker. If a refused request took it from the queue, the count after
    // the loop would be 0 and the last, valid request would not get its 406.
    service.queue("/v4/traffic", ScriptedReply::json(406));
    const std::string rest = "&" + lf_box + "&querytype=locationtraffic&toffset=0";
    // The rows cover a wrong GUID, no GUID field at all (substr(1) drops the leading "&"), an
    // empty one, the right one with a character too many, and the right one without its first
    // character. A prefix or suffix match is therefore not enough.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/v4/traffic", "GUID=wrong" + rest},
        {"/v4/traffic", rest.substr(1)},
        {"/v4/traffic", "GUID=" + rest},
        {"/v4/nearestmetar", "GUID=" + guid + "x&toffset=0&lat=52.3&lon=4.7"},
        {"/v4/weather", "GUID=x&querytype=locwx&toffset=0&lat=52.3&lon=4.7&alt=0&airports=EHAM"},
        {"/v4/deauth", "GUID=" + guid.substr(1)},
    };
    for (const auto& [path, body] : cases) {
        const json j = postJson(path, body);
        EXPECT_EQ(j.at("status"), 401) << path << " " << body;
        EXPECT_TRUE(j.at("message").is_string());
    }
    EXPECT_EQ(service.queuedCount("/v4/traffic"), 1U);
    EXPECT_EQ(service.sessionGuid(), guid);
    EXPECT_EQ(postJson("/v4/traffic", "GUID=" + guid + rest).at("status"), 406);
}

TEST_F(ScriptedService, NoSessionBeforeTheLoginNorAfterTheLogout) {
    const std::string metar = "&toffset=0&lat=52.3&lon=4.7";
    // With no login yet, an empty GUID must not pass as a match for a session that does not exist.
    EXPECT_EQ(postJson("/v4/nearestmetar", "GUID=" + metar).at("status"), 401);
    const std::string guid = login();
    EXPECT_EQ(postJson("/v4/nearestmetar", "GUID=" + guid + metar).at("status"), 200);
    // A second login replaces the session.
    const std::string second = login();
    EXPECT_NE(second, guid);
    // The first GUID is refused as soon as the second login succeeds: the service holds one
    // session at a time, not a list.
    EXPECT_EQ(postJson("/v4/nearestmetar", "GUID=" + guid + metar).at("status"), 401);
    EXPECT_EQ(postJson("/v4/deauth", "GUID=" + second).at("status"), 200);
    EXPECT_EQ(postJson("/v4/nearestmetar", "GUID=" + second + metar).at("status"), 401);
}

TEST_F(ScriptedService, ParameterFaultsAre400) {
    const std::string g = "GUID=" + login();
    // The GUID is valid in the traffic, metar and weather rows, so these requests get past the
    // session check and the 400 comes from the parameters. For example, toffset=1.5 is refused
    // where toffset=0 passes, and alt=high where alt=0 passes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/v4/auth", "software=VLMR_P3D_11.7.0"},
        {"/v4/auth", "license=&software=VLMR_P3D_11.7.0"},
        {"/v4/traffic", g + "&" + lf_box + "&toffset=0"},
        {"/v4/traffic", g + "&" + lf_box + "&querytype=everything&toffset=0"},
        {"/v4/traffic", g + "&top=52.44&bottom=52.17&left=4.54&querytype=locationtraffic&toffset=0"},
        {"/v4/traffic", g + "&top=52.44x&bottom=52.17&left=4.54&right=4.98&querytype=locationtraffic"},
        {"/v4/traffic", g + "&" + lf_box + "&querytype=locationtraffic&toffset=1.5"},
        {"/v4/traffic", g + "&" + lf_box + "&querytype=locationtraffic&toffset=0&buffercount=0"},
        {"/v4/nearestmetar", g + "&toffset=0&lat=52.3"},
        {"/v4/weather", g + "&toffset=0&lat=52.3&lon=4.7&alt=0&airports=EHAM"},
        {"/v4/weather", g + "&querytype=locwx&toffset=0&lat=52.3&lon=4.7&alt=high&airports=EHAM"},
    };
    for (const auto& [path, body] : cases) {
        const json j = postJson(path, body);
        EXPECT_EQ(j.at("status"), 400) << path << " " << body;
        EXPECT_NE(j.at("message").get<std::string>().find("Parameter fault"), std::string::npos);
    }
}

// Each path has its own queue, first in, first out. Three traffic requests against two queued
// replies show the order and then the fall back to the default.
TEST_F(ScriptedService, QueuedRepliesComeInOrderPerPathThenTheDefault) {
    const std::string guid = login();
    service.queue("/v4/traffic", ScriptedReply::json(406, {{"message", "slow down"}}));
    service.queue("/v4/traffic", ScriptedReply::json(200, {{"rrl", 3000}, {"data", json::array()}}));
    service.queue("/v4/weather", ScriptedReply::json(500));
    EXPECT_EQ(service.queuedCount("/v4/traffic"), 2U);

    const json first = postJson("/v4/traffic", trafficBody(guid));
    EXPECT_EQ(first.at("status"), 406);
    EXPECT_EQ(first.at("message"), "slow down");
    // A queued error status is not padded with the default traffic members, while the queued 200
    // below replaces both rrl and data with its own values.
    EXPECT_FALSE(first.contains("data"));
    const json second = postJson("/v4/traffic", trafficBody(guid));
    EXPECT_EQ(second.at("rrl"), 3000);
    EXPECT_EQ(second.at("data"), json::array());
    const json third = postJson("/v4/traffic", trafficBody(guid));
    EXPECT_EQ(third.at("status"), 200);
    EXPECT_EQ(third.at("rrl"), 2000);
    // The three traffic requests have left the weather queue alone.
    EXPECT_EQ(service.queuedCount("/v4/weather"), 1U);
    const json wx = postJson("/v4/weather", "GUID=" + guid + "&querytype=locwx&toffset=0&lat=52&lon=4&alt=0&airports=EHAM");
    EXPECT_EQ(wx.at("status"), 500);
    // The queued 500 had no message of its own, so the service supplies its text for that status.
    EXPECT_EQ(wx.at("message"), "No database connection");
}

TEST_F(ScriptedService, RepliesWithoutStatusOrWithOnlyTheQueuedMembers) {
    // Leaving out the status does not turn this into a failed login: the GUID is still filled in
    // and becomes the session.
    service.queue("/v4/auth", ScriptedReply::withoutStatus());
    const json a = postJson("/v4/auth", "license=K&software=VLMR_P3D_11.7.0");
    EXPECT_FALSE(a.contains("status"));
    EXPECT_TRUE(a.at("GUID").is_string());
    EXPECT_EQ(service.sessionGuid(), a.at("GUID"));

    service.queue("/v4/auth", ScriptedReply::json(200, {{"type", 2}}).onlyMembers());
    const json b = postJson("/v4/auth", "license=K&software=VLMR_P3D_11.7.0");
    // The whole object is compared, so any default member that slipped in would fail. The extra
    // parentheses are needed because the preprocessor would otherwise split the macro arguments at
    // the commas inside the braces.
    EXPECT_EQ(b, (json{{"status", 200}, {"type", 2}}));
    // A login reply without a GUID leaves the session as it was.
    EXPECT_EQ(service.sessionGuid(), a.at("GUID"));

    // Queued members override the generated ones, and the session follows the GUID actually sent,
    // which lets a test fix its value.
    service.queue("/v4/auth", ScriptedReply::json(200, {{"GUID", "fixed-guid"}, {"expiry", 0}}));
    EXPECT_EQ(postJson("/v4/auth", "license=K&software=VLMR_P3D_11.7.0").at("expiry"), 0);
    EXPECT_EQ(service.sessionGuid(), "fixed-guid");
}

// The session is dropped on a successful logout reply, not when the request arrives, so a client
// may retry with the same GUID.
TEST_F(ScriptedService, AFailedLogoutKeepsTheSession) {
    const std::string guid = login();
    service.queue("/v4/deauth", ScriptedReply::json(500));
    EXPECT_EQ(postJson("/v4/deauth", "GUID=" + guid).at("status"), 500);
    EXPECT_EQ(service.sessionGuid(), guid);
}

TEST_F(ScriptedService, FaultsOnTheWire) {
    const std::string guid = login();
    const std::string body = trafficBody(guid);

    service.queue("/v4/traffic", ScriptedReply::empty());
    HttpResult r = post("/v4/traffic", body);
    EXPECT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_EQ(r.body, "");

    // http() sets the status of the HTTP reply itself. Replies made with json() carry their status
    // inside the body, so the two can differ.
    service.queue("/v4/traffic", ScriptedReply::textBody("<html>Bad gateway</html>").http(502));
    r = post("/v4/traffic", body);
    EXPECT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(r.httpStatus, 502);
    EXPECT_EQ(r.body, "<html>Bad gateway</html>");
    EXPECT_FALSE(json::accept(r.body));

    service.queue("/v4/traffic", ScriptedReply::cut(10));
    r = post("/v4/traffic", body);
    // curl reports a partial file when the connection ends before the announced amount of body has
    // arrived; the bytes received so far are still in r.body.
    EXPECT_EQ(r.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(r.body.size(), 10U);
    // The library writes object keys in sorted order, so the text is
    // {"data":{},"rrl":2000,"status":200} and its first ten characters are {"data":{}.
    const std::string whole = json{{"data", json::object()}, {"rrl", 2000}, {"status", 200}}.dump();
    EXPECT_EQ(r.body, whole.substr(0, 10));

    service.queue("/v4/traffic", ScriptedReply::cut());
    r = post("/v4/traffic", body);
    EXPECT_EQ(r.code, CURLE_PARTIAL_FILE);
    EXPECT_FALSE(json::accept(r.body));

    service.queue("/v4/traffic", ScriptedReply::closed());
    r = post("/v4/traffic", body);
    // The connection closes before a single byte is sent, so unlike the cut replies there are not
    // even headers.
    EXPECT_EQ(r.code, CURLE_GOT_NOTHING);
    EXPECT_EQ(r.headers, "");

    // The server goes on answering after every fault.
    EXPECT_EQ(postJson("/v4/traffic", body).at("status"), 200);
    // Five faulty replies and the good one make six: a request is recorded even when its reply
    // never arrives.
    EXPECT_EQ(service.requestCount("/v4/traffic"), 6U);
}

TEST_F(ScriptedService, GzipRepliesAreEncodedOnTheWire) {
    const std::string guid = login();
    const std::string body = trafficBody(guid);
    // Two compressed replies are queued because the test looks at the wire twice, once with curl
    // decoding the body and once without.
    service.queue("/v4/traffic", ScriptedReply::json(200, {{"data", {{"4840d6", json::array()}}}}).gzipped());
    service.queue("/v4/traffic", ScriptedReply::json(200).gzipped());

    HttpResult r = post("/v4/traffic", body);
    ASSERT_EQ(r.code, CURLE_OK);
    EXPECT_NE(r.headers.find("Content-Encoding: gzip"), std::string::npos);
    EXPECT_EQ(json::parse(r.body).at("data").at("4840d6"), json::array());

    // Without decoding, the body holds the compressed bytes, which begin with the gzip signature
    // 0x1f 0x8b. The casts are needed where char is signed, since 0x8b would otherwise compare as
    // a negative number.
    r = post("/v4/traffic", body, {.decode = false});
    ASSERT_EQ(r.code, CURLE_OK);
    ASSERT_GE(r.body.size(), 2U);
    EXPECT_EQ(static_cast<unsigned char>(r.body[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(r.body[1]), 0x8b);
    EXPECT_EQ(json::parse(gf_gunzip(r.body)).at("status"), 200);

    // Unqueued replies are plain unless the service is told to compress.
    r = post("/v4/traffic", body);
    EXPECT_EQ(r.headers.find("Content-Encoding"), std::string::npos);
}

TEST_F(ScriptedService, UnknownPathsAndOtherMethods) {
    HttpResult r = post("/v4/unknown", "GUID=x");
    EXPECT_EQ(r.httpStatus, 404);
    r = gf_get(service.baseUrl() + "/v4/auth");
    EXPECT_EQ(r.httpStatus, 405);
    // Refused paths and methods are recorded too, in order of arrival, so index 1 is the GET.
    EXPECT_EQ(service.requestCount(), 2U);
    EXPECT_EQ(service.requests()[1].method, "GET");
}

TEST_F(ScriptedService, EveryRequestComesOnAConnectionOfItsOwn) {
    const std::string guid = login();
    for (int i = 0; i < 3; ++i) postJson("/v4/nearestmetar", "GUID=" + guid + "&toffset=0&lat=52.3&lon=4.7");
    std::set<int> ports;
    for (const auto& r : service.requests()) ports.insert(r.remotePort);
    // The set collapses equal client ports, so four distinct ports for one login and three metar
    // requests mean that no connection was reused.
    EXPECT_EQ(ports.size(), 4U);
    service.clearRequests();
    EXPECT_EQ(service.requestCount(), 0U);
}

class ServiceWithKey : public ScriptedService {
protected:
    // Static because it runs before the base class is constructed, when no member of this object
    // may be used yet.
    static ServiceConfig config() {
        ServiceConfig c;
        c.licenseKey = "GOOD-KEY";
        c.accountType = 2;
        c.licenseDays = 3;
        c.periodMs = 1500;
        c.compressWhenAccepted = true;
        return c;
    }
    ServiceWithKey() : ScriptedService(config()) {}
};

TEST_F(ServiceWithKey, AnotherKeyIsNotRecognised) {
    const json bad = postJson("/v4/auth", "license=BAD-KEY&software=VLMR_P3D_11.7.0");
    EXPECT_EQ(bad.at("status"), 404);
    // A refused key leaves no session behind. The 404 is the status inside the JSON body, read
    // from a parsed reply.
    EXPECT_EQ(service.sessionGuid(), "");
    const json good = postJson("/v4/auth", "license=GOOD-KEY&software=VLMR_P3D_11.7.0");
    EXPECT_EQ(good.at("status"), 200);
    EXPECT_EQ(good.at("type"), 2);
    EXPECT_EQ(good.at("wrrl"), 1500);
    // Three days from licenseDays are 259,200 seconds, again with 5 seconds of slack.
    EXPECT_NEAR(static_cast<double>(good.at("expiry").get<std::int64_t>() - gf_systemSeconds()), 3.0 * 86400, 5);
}

TEST_F(ServiceWithKey, RepliesAreCompressedWhenTheRequestAcceptsIt) {
    HttpResult r = post("/v4/auth", "license=GOOD-KEY&software=VLMR_P3D_11.7.0");
    EXPECT_NE(r.headers.find("Content-Encoding: gzip"), std::string::npos);
    EXPECT_EQ(json::parse(r.body).at("status"), 200);
    // The same service and the same request, but without the offer to accept compression, so the
    // reply must be plain.
    r = post("/v4/auth", "license=GOOD-KEY&software=VLMR_P3D_11.7.0", {.acceptEncoding = false});
    EXPECT_EQ(r.headers.find("Content-Encoding"), std::string::npos);
    EXPECT_EQ(json::parse(r.body).at("status"), 200);
}

// Reply delays run on the service's network clock; a manual one holds the reply until the test moves it.
class DelayedService : public ::testing::Test {
protected:
    static ServiceConfig config(Clock& c) {
        ServiceConfig cfg;
        // The service keeps a pointer, so the clock must outlive it.
        cfg.networkClock = &c;
        return cfg;
    }
    // Must stay declared before the service: members are built in declaration order and destroyed
    // in reverse, so the clock exists before the service uses it and until after the service is
    // gone.
    ManualClock net{1'700'000'000, false};
    RtService service{config(net)};
    void SetUp() override {
        service.start();
        // Sets the session directly, so the tests can use GUID=G without a login request.
        service.setSessionGuid("G");
    }
    std::string metarUrl() const { return service.baseUrl() + "/v4/nearestmetar"; }
};

TEST_F(DelayedService, TheReplyWaitsForTheDelay) {
    service.queue("/v4/nearestmetar", ScriptedReply::json(200).after(5000ms));
    // The post blocks until the held reply is sent, so it needs its own thread. launch::async
    // forces one; a deferred task would not start before get(), and the loop below would never
    // end.
    auto reply = std::async(std::launch::async, [&] { return gf_post(metarUrl(), "GUID=G&toffset=0&lat=52&lon=4"); });
    // The request is in; its reply is held until five seconds have passed on the clock.
    while (service.requestCount("/v4/nearestmetar") == 0) net.sleepFor(1ms);
    net.advance(4900ms);
    // At 4900 ms the 5000 ms delay is not over, and a wait of zero just polls. Another 200 ms
    // brings the clock to 5100 ms and releases the reply.
    EXPECT_EQ(reply.wait_for(0s), std::future_status::timeout);
    net.advance(200ms);
    const HttpResult r = reply.get();
    EXPECT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(json::parse(r.body).at("status"), 200);
}

TEST_F(DelayedService, APeerThatGivesUpTimesOutAndStopEndsTheDelay) {
    service.queue("/v4/nearestmetar", ScriptedReply::json(200).after(60000ms));
    // The client's 300 ms limit runs in real time while the manual clock stands still, so the
    // reply cannot become due first.
    const HttpResult r = gf_post(metarUrl(), "GUID=G&toffset=0&lat=52&lon=4", {.timeoutMs = 300});
    EXPECT_EQ(r.code, CURLE_OPERATION_TIMEDOUT);
    service.stop();  // returns although a reply is still held
    EXPECT_FALSE(service.running());
}

TEST(ServiceLifecycle, PortsStartAndStop) {
    RtService a;
    RtService b;
    const int pa = a.start();
    const int pb = b.start();
    EXPECT_GT(pa, 0);
    EXPECT_NE(pa, pb);
    EXPECT_EQ(a.port(), pa);
    EXPECT_EQ(a.baseUrl(), "http://127.0.0.1:" + std::to_string(pa));
    EXPECT_TRUE(a.running());
    // A second start on a running service throws, whereas the repeated stop below is harmless.
    EXPECT_THROW(a.start(), std::runtime_error);
    a.stop();
    a.stop();
    EXPECT_FALSE(a.running());
    // The address can still be asked for after a stop, but nothing answers there.
    EXPECT_NE(gf_post(a.baseUrl() + "/v4/auth", "license=K").code, CURLE_OK);

    ServiceConfig taken;
    // The other service is still listening on this port, so the bind fails and start() reports it
    // by throwing.
    taken.port = pb;
    RtService c(taken);
    EXPECT_THROW(c.start(), std::runtime_error);

    // A stopped service starts again.
    const int again = a.start();
    EXPECT_GT(again, 0);
    EXPECT_EQ(json::parse(gf_post(a.baseUrl() + "/v4/auth", "license=K").body).at("status"), 200);
}

TEST(ServiceLifecycle, RecordsAreBoundedAndLinesNeverCarryTheBody) {
    ServiceConfig c;
    c.maxRecorded = 3;
    std::vector<std::string> lines;
    std::mutex m;
    // The callback may run on a thread other than the test's, hence the lock. The vector and the
    // mutex are declared before the service, so they are still alive when it is destroyed.
    c.logLine = [&](const std::string& l) {
        std::lock_guard lock(m);
        lines.push_back(l);
    };
    RtService s(c);
    s.start();
    for (int i = 0; i < 5; ++i) gf_post(s.baseUrl() + "/v4/auth", "license=SECRET-" + std::to_string(i));
    const auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 3U);
    // With room for three records, the oldest go first: of SECRET-0 to SECRET-4 the first two are
    // dropped and SECRET-2 is at the front.
    EXPECT_EQ(reqs.front().field("license"), "SECRET-2");
    s.stop();
    // Read without the lock, which is why stop() comes first. All five requests were logged, so
    // the limit of three applies to records and not to log lines.
    ASSERT_EQ(lines.size(), 5U);
    EXPECT_EQ(lines[0], "POST /v4/auth -> status 200");
    for (const auto& l : lines) EXPECT_EQ(l.find("SECRET"), std::string::npos);
}

}  // namespace
}  // namespace qdx::rtservice
