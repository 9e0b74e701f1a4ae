#pragma once
// What the link's tests share: a program folder of the test's own with its log and
// reference data, the stand-in simulator on a temporary socket, fakes for the hooks the
// link calls and for the window's controls, and the link stepped on the test's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/control_port.h"
#include "core/data_folder.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/parameters.h"
#include "core/stop.h"
#include "core/timeutil.h"
#include "core/window_state.h"
#include "datafile/datafile.h"
#include "refdata/dbase.h"
#include "simconnect/socket_path.h"
#include "simlink/sim_commands.h"
#include "simlink/sim_events.h"
#include "simlink/sim_link.h"
#include "simlink/user_aircraft.h"
#include "simulator.h"
#include "support/test_support.h"

namespace qdx::test {

using nlohmann::json;

inline std::filesystem::path fixturePath(const std::string& name) {
    return std::filesystem::path(VLMR_SIMLINK_FIXTURES) / name;
}

inline std::string fixtureText(const std::string& name) { return readFile(fixturePath(name)); }

inline json fixtureJson(const std::string& name) { return json::parse(fixtureText(name)); }

// A scenario of the fixtures with the installed model catalogue.
inline json scenarioWithModels(const std::string& name) {
    json s = fixtureJson(name);
    s["models"] = fixtureJson("models.json");
    return s;
}

// Records what the link asked of the areas above it.
struct FakeHooks {
    std::mutex mutex;
    std::string standName;                  // what nearestStandName answers
    std::vector<LatLon> standQueries;       // positions asked for
    std::vector<std::string> reservedStands;
    std::atomic<int> noLongerConnected{0};

    SimLinkHooks hooks() {
        SimLinkHooks h;
        h.nearestStandName = [this](const LatLon& p) {
            std::lock_guard lock(mutex);
            standQueries.push_back(p);
            return standName;
        };
        h.reserveUserStand = [this](std::string_view name) {
            std::lock_guard lock(mutex);
            reservedStands.emplace_back(name);
        };
        h.simNoLongerConnected = [this] { ++noLongerConnected; };
        return h;
    }
    void answerStand(std::string name) {
        std::lock_guard lock(mutex);
        standName = std::move(name);
    }
    std::vector<std::string> reserved() {
        std::lock_guard lock(mutex);
        return reservedStands;
    }
};

// The window's controls as far as the link uses them.
class FakeControlPort : public ControlPort {
public:
    bool hasControl(ControlId) override { return true; }
    void setCheck(ControlId, bool) override {}
    void setText(ControlId, std::string_view) override {}
    std::optional<std::string> getText(ControlId) override { return std::string{}; }
    void enable(ControlId id, bool on) override {
        std::lock_guard lock(mutex_);
        enabled_.emplace_back(id, on);
    }
    void comboReset(ControlId) override {}
    void comboAdd(ControlId, std::string_view) override {}
    bool comboSelectIndex(ControlId, int) override { return true; }
    bool comboSelectExact(ControlId, std::string_view) override { return true; }
    bool comboSelectPrefix(ControlId, std::string_view) override { return true; }
    int comboSelection(ControlId) override { return -1; }

    std::vector<std::pair<ControlId, bool>> enabled() {
        std::lock_guard lock(mutex_);
        return enabled_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<ControlId, bool>> enabled_;
};

// Whether Log.txt in the working folder holds the line.
inline bool logTextHas(const std::string& line) {
    gf_flushLog();
    return readFile("Log.txt").find(line + "\n") != std::string::npos;
}

inline std::vector<SimEvent> takeSimEvents() {
    std::lock_guard lock(simEventMutex);
    std::vector<SimEvent> out;
    out.swap(gf_simEventsLocked());
    return out;
}

inline std::vector<SimEvent> ofKind(const std::vector<SimEvent>& all, SimEventKind kind) {
    std::vector<SimEvent> out;
    for (const auto& e : all)
        if (e.kind == kind) out.push_back(e);
    return out;
}

inline void resetLinkGlobals() {
    gf_resetSimLinkState();
    gf_clearSimEvents();
    gf_resetStopState();
    gf_windowState().resetSessionState();
    gf_clearMessageLine();
    gf_settings().SIM_INSTALL_PATH.setValue("");
    gf_settings().P3D_VERSION.setValue(5);
    rtProfessional = false;
}

class LinkTest : public ::testing::Test {
protected:
    LinkTest() : socket_(dir_.path() / "sim" / "simconnect.sock") {
        std::filesystem::create_directories("input");
        gf_openLog();
        gf_encryptDataBytes(DataKey{}, fixtureText("dbase.xml"), dbaseEncFile);
        gf_readDbase();
        gf_setSimConnectSocketPath(socket_);
        resetLinkGlobals();
        gf_reserveSimQueues(5);
        gf_setSimLinkHooks(hooks_.hooks());
        gf_setControlPort(&controls_);
    }
    ~LinkTest() override {
        gf_stopSimClient();
        gf_simClientLeave();
        resetLinkGlobals();
        gf_setSimLinkHooks({});
        gf_setControlPort(nullptr);
        gf_setInvalidateHook(nullptr);
        sim_.reset();
        gf_setSimConnectSocketPath({});
        gf_setDataFolder({});
        gf_closeLog();
    }

    sim::Simulator& startSim(const json& scenario) {
        sim::SimulatorOptions o;
        o.socketPath = socket_;
        sim_ = std::make_unique<sim::Simulator>(sim::gf_parseScenario(scenario), o);
        return *sim_;
    }

    // Opens the link and lets the first frame through (the open record, the Sim event).
    void connect() {
        ASSERT_TRUE(gf_simClientTryOpen());
        sim_->step();
        ASSERT_TRUE(gf_simClientDispatch());
    }

    // Frames of the simulator, each followed by the link's dispatch; false once the link ended.
    bool frames(int n = 1) {
        for (int i = 0; i < n; ++i) {
            sim_->step();
            if (!gf_simClientDispatch()) return false;
        }
        return true;
    }

    // The user position known (userObjectId becomes the user's id).
    void knowUser() {
        gf_requestUserPosition();
        ASSERT_TRUE(frames());
        ASSERT_FALSE(gf_simUserPosition().position().isNoPosition());
    }

    std::string logText() {
        gf_flushLog();
        return readFile("Log.txt");
    }
    bool logged(const std::string& line) { return logText().find(line + "\n") != std::string::npos; }
    std::size_t loggedCount(const std::string& line) {
        const std::string text = logText();
        std::size_t n = 0;
        for (std::size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1)) ++n;
        return n;
    }

    // The calls the simulator received, by name (what the link sent is read in first).
    std::vector<json> calls(const std::string& name) const {
        sim_->pump();
        std::vector<json> out;
        for (const auto& e : sim_->traceEntries())
            if (e.value("dir", "") == "in" && e.value("call", "") == name) out.push_back(e["args"]);
        return out;
    }
    std::vector<json> callsIn(const std::vector<std::string>& names) const {
        sim_->pump();
        std::vector<json> out;
        for (const auto& e : sim_->traceEntries()) {
            if (e.value("dir", "") != "in") continue;
            for (const auto& n : names)
                if (e.value("call", "") == n) out.push_back(e);
        }
        return out;
    }

    // How many calls the simulator received, and those after the first `from`.
    std::size_t inCalls() const {
        sim_->pump();
        std::size_t n = 0;
        for (const auto& e : sim_->traceEntries()) n += e.value("dir", "") == "in";
        return n;
    }
    std::vector<json> callsSince(std::size_t from) const {
        sim_->pump();
        std::vector<json> out;
        std::size_t n = 0;
        for (const auto& e : sim_->traceEntries()) {
            if (e.value("dir", "") != "in") continue;
            if (n++ >= from) out.push_back(e);
        }
        return out;
    }

    json objectInWorld(DWORD id) const {
        sim_->pump();
        const json world = sim_->world();
        for (const auto& o : world["objects"])
            if (o["id"] == id) return o;
        return nullptr;
    }

    std::string errorText() { return gf_windowState().readText(&MainWindowState::errorText); }
    std::string infoText() { return gf_windowState().readText(&MainWindowState::infoText); }

    TempDir dir_;
    ScopedCwd cwd_{dir_.path()};
    std::filesystem::path socket_;
    FakeHooks hooks_;
    FakeControlPort controls_;
    std::unique_ptr<sim::Simulator> sim_;
};

}  // namespace qdx::test
