/*
 * Runs the service in its generated mode inside the test process and talks to it over HTTP. The
 * fixture logs in once and keeps the GUID, which the later requests carry. Replies are compared
 * with what the service's own generator gives for the same box and time, which works because both
 * read a clock that stands still between calls. Times are therefore exact: a test moves the clock
 * or asks for an offset, then knows which second the data belongs to.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "http_client.h"
#include "rtservice/rt_service.h"

namespace qdx::rtservice {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::int64_t lf_t0 = 1'700'000'000;

// The generated service on a manual clock: the data time moves only when the test moves it.
class GeneratedService : public ::testing::Test {
protected:
    // The pressure of 1021 is set here so that the weather test can recognise it in the reply.
    static ServiceConfig config() {
        ServiceConfig c;
        c.mode = ServiceMode::Generated;
        c.generator.qnh = 1021;
        return c;
    }
    // The order of these members matters: the clock is installed before the service is built, and
    // destruction runs backwards, so the service is gone before the clock it reads.
    ManualClock clock{lf_t0, false};
    ScopedClock scoped{clock};
    RtService service{config()};
    std::string guid;
    const QueryBox box{52.44, 52.17, 4.54, 4.98};

    // The GUID comes from the login reply, so the service has to be started and the login done
    // before traffic() can be used.
    void SetUp() override {
        service.start();
        const auto r = test::gf_post(service.baseUrl() + "/v4/auth", "license=K&software=VLMR_P3D_11.7.0");
        guid = json::parse(r.body).at("GUID").get<std::string>();
    }
    // Uses EXPECT rather than ASSERT, since a fatal assertion can only stand in a function that
    // returns void. A reply without status, rrl or data makes at() throw, which fails the test.
    json traffic(const std::string& query, const std::string& extra = "", int toffset = 0) {
        // Two decimals carry the corners of the box without loss, so the service filters with the
        // same box as the direct generator calls in the tests.
        const std::string body = fmt::format("GUID={}&top={:.2F}&bottom={:.2F}&left={:.2F}&right={:.2F}&querytype={}&toffset={}{}",
                                             guid, box.top, box.bottom, box.left, box.right, query, toffset, extra);
        const auto r = test::gf_post(service.baseUrl() + "/v4/traffic", body);
        EXPECT_EQ(r.code, CURLE_OK);
        const json j = json::parse(r.body);
        EXPECT_EQ(j.at("status"), 200);
        EXPECT_EQ(j.at("rrl"), 2000);
        return j.at("data");
    }
};

TEST_F(GeneratedService, LiveTrafficInTheBoxMovesOnWithTheClock) {
    const json first = traffic("locationtraffic");
    EXPECT_EQ(first, service.generator().liveData(static_cast<double>(lf_t0), box));
    ASSERT_GE(first.size(), 3U);
    for (const auto& [key, r] : first.items()) {
        ASSERT_EQ(r.size(), 48U);
        EXPECT_GT(std::stoul(key, nullptr, 16), 0x2710UL);
        EXPECT_TRUE(box.contains(r[1].get<double>(), r[2].get<double>()));
        EXPECT_LE(r[10].get<double>(), static_cast<double>(lf_t0));
        EXPECT_GT(r[10].get<double>(), static_cast<double>(lf_t0) - 2.0);
    }
    clock.advance(2s);
    const json second = traffic("locationtraffic");
    int moved = 0;
    for (const auto& [key, r] : second.items()) {
        // A flight can enter or leave the box within the two seconds, so only those in both
        // replies are compared.
        if (!first.contains(key)) continue;
        EXPECT_NEAR(r[10].get<double>() - first[key][10].get<double>(), 2.0, 1e-6) << key;
        // Element 5 is the ground speed; an aircraft that stands still keeps its position and
        // proves nothing here.
        if (r[5].get<double>() > 0) {
            EXPECT_NE(r[1], first[key][1]) << key;
            ++moved;
        }
    }
    // Without this the loop could pass with no moving aircraft compared.
    EXPECT_GT(moved, 0);
}

TEST_F(GeneratedService, TheBufferHoldsFiveEarlierSnapshots) {
    const json data = traffic("locationtraffic", "&buffercount=5&buffertime=6");
    ASSERT_EQ(data.size(), 5U);
    for (int k = 0; k < 5; ++k) {
        const json& b = data.at("buffer_" + std::to_string(k));
        EXPECT_EQ(b, service.generator().liveData(static_cast<double>(lf_t0 - 6 * (k + 1)), box)) << k;
        for (const auto& [key, r] : b.items()) {
            // A report may lag its snapshot by up to about 1.5 s: for buffer_0 the accepted age
            // runs from 5.99 to 7.51 s.
            EXPECT_NEAR(static_cast<double>(lf_t0) - r[10].get<double>(), 6.0 * (k + 1) + 0.75, 0.76) << key;
        }
    }
}

TEST_F(GeneratedService, ATimeOffsetAsksForOlderTraffic) {
    const json data = traffic("locationtraffic", "", 10);
    // The offset counts minutes: 10 of them are 600 s before the clock's time.
    EXPECT_EQ(data, service.generator().liveData(static_cast<double>(lf_t0 - 600), box));
    for (const auto& [key, r] : data.items()) EXPECT_LE(r[10].get<double>(), static_cast<double>(lf_t0 - 600));
}

TEST_F(GeneratedService, ParkedTrafficWeatherAndStation) {
    const json parked = traffic("parkedtraffic");
    ASSERT_FALSE(parked.empty());
    for (const auto& [key, r] : parked.items()) {
        ASSERT_EQ(r.size(), 7U);
        EXPECT_TRUE(r[0].is_number_float());
        EXPECT_TRUE(r[2].is_string());
    }
    const auto m = test::gf_post(service.baseUrl() + "/v4/nearestmetar", "GUID=" + guid + "&toffset=0&lat=52.3000&lon=4.7600");
    EXPECT_EQ(json::parse(m.body).at("data").at(0).at("ICAO"), "EHAM");
    const auto w = test::gf_post(service.baseUrl() + "/v4/weather",
                                 "GUID=" + guid + "&querytype=locwx&toffset=0&lat=52.3000&lon=4.7600&alt=0&airports=EHAM");
    const json wx = json::parse(w.body);
    EXPECT_EQ(wx.at("data").at("QNH"), 1021);
    EXPECT_EQ(wx.at("wrrl"), 2000);
}

TEST_F(GeneratedService, AQueuedFaultComesBeforeTheGeneratedReplies) {
    // The queued reply is used up by the first request, so the second one, made through traffic(),
    // gets status 200 and generated data again.
    service.queue("/v4/traffic", ScriptedReply::json(406, {{"message", "busy"}}));
    const auto r = test::gf_post(service.baseUrl() + "/v4/traffic",
                                 "GUID=" + guid + "&top=52.44&bottom=52.17&left=4.54&right=4.98&querytype=locationtraffic&toffset=0");
    EXPECT_EQ(json::parse(r.body).at("status"), 406);
    EXPECT_FALSE(traffic("locationtraffic").empty());
}

}  // namespace
}  // namespace qdx::rtservice
