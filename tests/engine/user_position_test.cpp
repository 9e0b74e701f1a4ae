// The user aircraft as the RealTraffic readers see it: the engine's 100-tick refresh against the
// stand-in simulator, with a user who flies out of the box of the session's start, and the
// requests that the readers then make to the web-service stand-in.
#include <cmath>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "realtraffic/rt_readers.h"
#include "realtraffic/rt_user_position.h"
#include "realtraffic/traffic_reader.h"
#include "realtraffic/weather_reader.h"
#include "rtservice/rt_service.h"
#include "simlink/user_aircraft.h"
#include "stand_in_fixture.h"

namespace qdx::test {
namespace {

using nlohmann::json;

constexpr double kStartLat = 52.3086, kStartLon = 4.7639;
constexpr double kEndLat = 52.7086, kEndLon = 4.9639;  // about 25 nm north-north-east, climbing
constexpr double kEndAltFt = 9000.0;

// A user who stands at the start for two seconds and then flies north, never faster than the
// teleport test allows between two refreshes (100 ticks, 100 frames: 3.3 s of flight time).
json lf_scenario() {
    return json::parse(fmt::format(R"({{
      "simulator": {{"fps": 30, "reportedFrameRate": 30}},
      "user": {{
        "title": "Stand-in 737", "atcModel": "B738", "atcId": "PH-USR",
        "trajectory": [
          {{"t": 0, "lat": {0}, "lon": {1}, "altFt": 0, "aglFt": 6, "groundSpeedKt": 0, "onGround": true}},
          {{"t": 2, "lat": {0}, "lon": {1}, "altFt": 0, "aglFt": 6, "groundSpeedKt": 0, "onGround": true}},
          {{"t": 22, "lat": {2}, "lon": {3}, "altFt": {4}, "aglFt": {4}, "groundSpeedKt": 250, "onGround": false}}
        ]
      }},
      "terrain": {{"elevationFt": 0}}
    }})",
                                   kStartLat, kStartLon, kEndLat, kEndLon, kEndAltFt));
}

bool lf_inBox(const TrafficBox& b, const LatLon& p) {
    return p.lat <= b.top && p.lat >= b.bottom && p.lon >= b.left && p.lon <= b.right;
}

class UserPositionTest : public StandInTest {
protected:
    UserPositionTest() : StandInTest(lf_scenario()) {
        gf_publishRtUserPosition({});
        gf_resetRtReaders();
        rangeNm = 10.0;

        api_.start();
        gf_settings().RT_API_URL.setValue(api_.baseUrl());
        api_.setSessionGuid(kGuid);
        weather_.guid = kGuid;
    }
    ~UserPositionTest() override {
        api_.stop();
        gf_settings().RT_API_URL.setValue(savedUrl_);
        rangeNm = savedRange_;
        gf_publishRtUserPosition({});
        gf_resetRtReaders();
    }

    // One station request of the weather reader; the body the service received.
    std::string stationRequestBody() {
        api_.queue("/v4/nearestmetar",
                   rtservice::ScriptedReply::json(200, {{"data", json::array({json{{"ICAO", "EHAM"}}})}}));
        const std::size_t before = api_.requests("/v4/nearestmetar").size();
        std::int32_t status = 0;
        EXPECT_TRUE(weather_.nearestmetar(status));
        const auto requests = api_.requests("/v4/nearestmetar");
        if (requests.size() != before + 1) return {};
        return requests.back().body;
    }

    static constexpr const char* kGuid = "user-position-guid";
    ManualClock clock_{1'800'000'000};  // the reader's pause after its request passes at once
    ScopedClock scopedClock_{clock_};
    rtservice::RtService api_;
    WeatherReader weather_;
    const std::string savedUrl_ = gf_settings().RT_API_URL.value();
    const double savedRange_ = rangeNm.load();
};

TEST_F(UserPositionTest, TheReadersFollowTheUserOutOfTheStartBox) {
    tickToMultipleOf(100);
    // The first refresh asks; the answer is in the link after the frame, and the next refresh
    // hands it on.
    tickAndFrame(101);
    const LatLon start{kStartLat, kStartLon};
    EXPECT_NEAR(gf_rtUserPosition().position.lat, kStartLat, 1e-9);
    gf_updateTrafficBox();
    const TrafficBox startBox = gf_trafficReaderObject().liveBox();
    ASSERT_TRUE(lf_inBox(startBox, start));
    EXPECT_EQ(stationRequestBody(), fmt::format("GUID={}&toffset=0&lat={:.4F}&lon={:.4F}", kGuid, kStartLat, kStartLon));

    // 24 s of flight time: the user is past the end of the trajectory and far outside the box.
    tickAndFrame(720);
    tickToMultipleOf(100);
    tickAndFrame(1);
    ASSERT_FALSE(stopRequested()) << "no teleport on the way";
    const RtUserPosition seen = gf_rtUserPosition();
    EXPECT_NEAR(seen.position.lat, kEndLat, 1e-9);
    EXPECT_NEAR(seen.position.lon, kEndLon, 1e-9);
    EXPECT_NEAR(seen.altitudeFt, kEndAltFt, 1e-6);
    // One snapshot: the readers' copy is the engine's, position and altitude of one reply.
    EXPECT_EQ(seen.position.lat, userPosition.latitude);
    EXPECT_EQ(seen.position.lon, userPosition.longitude);
    EXPECT_EQ(seen.altitudeFt, userPosition.altitude);

    gf_updateTrafficBox();
    const TrafficBox box = gf_trafficReaderObject().liveBox();
    EXPECT_TRUE(lf_inBox(box, seen.position));
    EXPECT_FALSE(lf_inBox(box, start)) << "the box left the start with the user";
    EXPECT_DOUBLE_EQ(box.top, kEndLat + 10.0 * 1.852 / 111.2);
    EXPECT_DOUBLE_EQ(box.bottom, kEndLat - 10.0 * 1.852 / 111.2);
    EXPECT_EQ(stationRequestBody(), fmt::format("GUID={}&toffset=0&lat={:.4F}&lon={:.4F}", kGuid, kEndLat, kEndLon))
        << "the nearest station is asked for where the user is now";
}

}  // namespace
}  // namespace qdx::test
