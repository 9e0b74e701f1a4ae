#pragma once
// The engine against the link and the stand-in simulator, all stepped on the test's thread: one
// simulator frame (with the link's dispatch) after every engine tick. What reached the simulator
// is read from its trace.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine_fixture.h"
#include "simconnect/socket_path.h"
#include "simlink/sim_link.h"
#include "simulator.h"

namespace qdx::test {

// A simulator at 30 frames per second, the user's 737 parked at Amsterdam, and one installed
// model of that title.
inline nlohmann::json gf_standInScenario(const std::string& modelTitle) {
    nlohmann::json s = nlohmann::json::parse(R"({
      "textEncoding": "utf8",
      "simulator": {"fps": 30, "reportedFrameRate": 30},
      "user": {
        "title": "Stand-in 737", "atcModel": "B738", "atcId": "PH-USR",
        "zulu": {"time": 43200, "dayOfYear": 152, "year": 2024},
        "trajectory": [{"t": 0, "lat": 52.3086, "lon": 4.7639, "altFt": 0, "aglFt": 6, "headingDeg": 90,
                        "groundSpeedKt": 0, "onGround": true}]
      },
      "terrain": {"elevationFt": 0},
      "ai": {"idBase": 100},
      "models": [{"type": "aircraft", "staticCgFt": 7.0, "staticPitchDeg": 0.5, "atcModel": "B738"}]
    })");
    s["models"][0]["title"] = modelTitle;
    return s;
}

class StandInTest : public EngineTest {
protected:
    explicit StandInTest(const nlohmann::json& scenario) : socket_(dir.path() / "sim" / "simconnect.sock") {
        gf_setSimConnectSocketPath(socket_);
        sim::SimulatorOptions o;
        o.socketPath = socket_;
        sim_ = std::make_unique<sim::Simulator>(sim::gf_parseScenario(scenario), o);
        EXPECT_TRUE(gf_simClientTryOpen());
        sim_->step();
        EXPECT_TRUE(gf_simClientDispatch());
    }
    ~StandInTest() override {
        gf_simClientLeave();
        sim_.reset();
        gf_setSimConnectSocketPath({});
    }

    // One engine tick, then one simulator frame with the link's dispatch.
    void tickAndFrame(int n = 1) {
        for (int i = 0; i < n; ++i) {
            tick();
            sim_->step();
            ASSERT_TRUE(gf_simClientDispatch());
        }
    }

    // The calls of that name the simulator received, with the frame each arrived in.
    std::vector<nlohmann::json> calls(const std::string& name) {
        sim_->pump();
        std::vector<nlohmann::json> out;
        for (const auto& e : sim_->traceEntries()) {
            if (e.value("dir", "") == "in" && e.value("call", "") == name) out.push_back(e);
        }
        return out;
    }

    std::filesystem::path socket_;
    std::unique_ptr<sim::Simulator> sim_;
};

}  // namespace qdx::test
