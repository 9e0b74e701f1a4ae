// The user aircraft taxis among live aircraft on the ground at Amsterdam: those its path comes
// near leave the simulator, at most one a second; the one it passes at a distance stays.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/geodesy.h"
#include "session_fixture.h"

namespace qdx::test::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr double lf_runwayDeg = 240.0;

constexpr double lf_feet(double metres) { return metres / 0.3048; }

LatLon lf_move(const LatLon& from, double bearingDeg, double feet) {
    return gf_destinationPoint(from, bearingDeg * degToRad, feet);
}

// The scene lies on the side of the runway away from the generated traffic's stands and
// taxiways (up to 0.55 nm to its right), so that only the test's aircraft are near the user.
// The user starts at `start`, taxis parallel to the runway to `cluster` (0.1 nm in 15 s, 24 kt),
// waits there 10 s and taxis on to `last` (0.1 nm, 15 s). All are B738: radii of 17.9 m each,
// so that an aircraft closer than 1.15 x 35.8 m = 41 m to the user leaves.
struct Scene {
    LatLon start = lf_move(LatLon{52.3086, 4.7639}, lf_runwayDeg - 90.0, 0.4 * feetPerNm);
    LatLon cluster = lf_move(start, lf_runwayDeg, 0.1 * feetPerNm);
    LatLon last = lf_move(cluster, lf_runwayDeg, 0.1 * feetPerNm);
};

// Each taxis round a circle of 15 m about its point at 20 kt: near its point all the time, and
// never standing still, which a ground aircraft must not be when it is created.
struct Ground {
    const char* hex;
    const char* callsign;
    LatLon at;
};

std::string lf_point(double t, const LatLon& p) {
    return fmt::format(R"({{"t": {}, "lat": {:.7f}, "lon": {:.7f}, "altFt": -11, "aglFt": 0, "headingDeg": {},
                          "groundSpeedKt": 24, "onGround": true}})",
                       t, p.lat, p.lon, lf_runwayDeg);
}

// The simulator's world as its trace tells it.
struct World {
    std::map<std::string, std::uint32_t> firstObject;  // ATC id -> its first object
    std::map<std::uint32_t, double> removedAt;         // object -> simulator time of its removal
    std::optional<double> taxiFrom;                    // when the cued taxi began
};

World lf_world(const std::string& trace) {
    World w;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"dir\":\"world\"") == std::string::npos) continue;
        const json l = json::parse(line, nullptr, false);
        if (l.is_discarded()) continue;
        const std::string event = l.value("event", "");
        if (event == "objectAdded") {
            w.firstObject.emplace(l.value("atcId", ""), l.at("object").get<std::uint32_t>());
        } else if (event == "objectRemoved") {
            w.removedAt.emplace(l.at("object").get<std::uint32_t>(), l.at("t").get<double>());
        } else if (event == "scripted" && l.value("action", "") == "trajectory") {
            w.taxiFrom = l.at("t").get<double>();
        }
    }
    return w;
}

// When the first object of that ATC id left the simulator; nothing while it is there.
std::optional<double> lf_removal(const World& w, const std::string& atcId) {
    const auto object = w.firstObject.find(atcId);
    if (object == w.firstObject.end()) return std::nullopt;
    const auto removed = w.removedAt.find(object->second);
    if (removed == w.removedAt.end()) return std::nullopt;
    return removed->second;
}

TEST_F(SessionE2e, ATaxiingUserRemovesTheLiveAircraftInItsWayOneASecond) {
    const Scene scene;
    const std::vector<Ground> ground{
        // 8 m either side of the path where the user waits: both inside 41 m at once.
        {"4840d1", "KLM601", lf_move(scene.cluster, lf_runwayDeg + 90.0, lf_feet(8.0))},
        {"4840d2", "KLM602", lf_move(scene.cluster, lf_runwayDeg - 90.0, lf_feet(8.0))},
        // 0.25 nm off the path: never near.
        {"4840d3", "KLM603", lf_move(scene.cluster, lf_runwayDeg - 90.0, 0.25 * feetPerNm)},
        // On the path where the taxi ends.
        {"4840d4", "KLM604", lf_move(scene.last, lf_runwayDeg + 90.0, lf_feet(5.0))},
    };
    json list = json::array();
    for (std::size_t i = 0; i < ground.size(); ++i)
        list.push_back({{"hex", ground[i].hex}, {"callsign", ground[i].callsign},
                        {"registration", fmt::format("PH-BX{}", static_cast<char>('A' + i))}, {"type", "B738"},
                        {"lat", ground[i].at.lat}, {"lon", ground[i].at.lon}, {"circle", 15}, {"speed", 20}});

    const std::string taxi = "[" + lf_point(0, scene.start) + "," + lf_point(15, scene.cluster) + "," +
                             lf_point(25, scene.cluster) + "," + lf_point(40, scene.last) + "]";
    start(SessionSetup{
        .events = R"([{"onCue": true, "action": "trajectory", "points": )" + taxi + "}]",
        .scanLiveries = true,
        .user = R"({"title": "Boeing 737-800 Demo", "atcModel": "B738", "trajectory": [)" + lf_point(0, scene.start) +
                "]}",
        .groundAircraft = list.dump()});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForMainLoop()) << log();

    // The trace grows by megabytes: looked at twice a second.
    const auto waitUntil = [&](const std::function<bool(const World&)>& done) {
        return test::waitFor([&] { return done(lf_world(trace())); }, sessionLimit, 500ms);
    };
    // All four in the simulator while the user stands 0.1 nm and more away from them.
    ASSERT_TRUE(waitUntil([&](const World& w) {
        for (const Ground& g : ground)
            if (!w.firstObject.contains(g.callsign)) return false;
        return true;
    })) << log();
    cue();
    World w;
    ASSERT_TRUE(waitUntil([&](const World& now) {
        w = now;
        return lf_removal(now, "KLM604").has_value();
    })) << log();
    app->signal(SIGTERM);
    ASSERT_TRUE(app->exitsWith(0, endLimit)) << log();

    ASSERT_TRUE(w.taxiFrom);
    const double taxi0 = *w.taxiFrom;
    const auto first = lf_removal(w, "KLM601");
    const auto second = lf_removal(w, "KLM602");
    const auto last = lf_removal(w, "KLM604");
    ASSERT_TRUE(first && second && last);
    // Not before the user came near: 5 s into the taxi it was still 120 m from the pair's
    // points, 28 s into it 150 m from the last's. A slow session only delays these.
    EXPECT_GT(*first, taxi0 + 5.0);
    EXPECT_GT(*second, taxi0 + 5.0);
    EXPECT_GT(*last, taxi0 + 28.0);
    // Both of the pair while the user stood among them, one in each second.
    EXPECT_GE(std::abs(*first - *second), 0.5) << "two removals in one second";
    EXPECT_LT(std::max(*first, *second), *last);
    EXPECT_FALSE(lf_removal(w, "KLM603")) << "0.25 nm off the path, it stays";
}

}  // namespace
}  // namespace qdx::test::e2e
