// A time shift chosen in the window while traffic of the present is in the simulator: the
// session clears that traffic, both readers ask for the shifted time from then on, and the
// traffic of that time comes into the simulator.
//
// The window is the program's headless one, driven as the user drives it, so the program runs
// in this test's process (its entry point, on a thread of its own) against the two stand-ins'
// processes; its single-instance lock, settings and working folder are the test's own.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "core/clock.h"
#include "core/data_folder.h"
#include "core/geodesy.h"
#include "core/parameters.h"
#include "core/timeutil.h"
#include "platform/shell.h"
#include "platform/ui/headless_ui.h"
#include "session_fixture.h"

namespace qdx::test::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr int lf_shiftHours = 2;
constexpr int lf_shiftMinutes = lf_shiftHours * 60;

// The simulator's AI objects: those added so far, those of them removed, and those the program
// took for its own aircraft (it asks for the static CG height of each it recognises).
struct Objects {
    std::set<std::uint32_t> added;
    std::set<std::uint32_t> removed;
    std::set<std::uint32_t> known;
    std::map<std::string, std::vector<std::uint32_t>> ofAtcId;  // in the order they were added
    // The program's aircraft in the simulator.
    std::set<std::uint32_t> present() const {
        std::set<std::uint32_t> out;
        for (const auto id : known)
            if (added.contains(id) && !removed.contains(id)) out.insert(id);
        return out;
    }
};

Objects lf_objects(const std::string& trace) {
    Objects o;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const bool world = line.find("\"dir\":\"world\"") != std::string::npos;
        const bool cg = line.find("\"call\":\"RequestDataOnSimObject\"") != std::string::npos;
        if (!world && !cg) continue;
        const json l = json::parse(line, nullptr, false);
        if (l.is_discarded()) continue;
        if (cg) {
            const auto id = l.at("args").at("object").get<std::uint32_t>();
            if (id != 0) o.known.insert(id);  // 0: the user aircraft
            continue;
        }
        if (l.value("event", "") == "objectAdded") {
            o.added.insert(l.at("object").get<std::uint32_t>());
            o.ofAtcId[l.value("atcId", "")].push_back(l.at("object").get<std::uint32_t>());
        }
        if (l.value("event", "") == "objectRemoved") o.removed.insert(l.at("object").get<std::uint32_t>());
    }
    return o;
}

// The toffset of each request line of one path ("(locationtraffic) -> ", "/v4/weather -> "), in order.
std::vector<int> lf_offsets(const std::string& rtLog, std::string_view path) {
    std::vector<int> out;
    std::istringstream in(rtLog);
    constexpr std::string_view tag = ", toffset ";
    for (std::string line; std::getline(in, line);) {
        if (line.find(path) == std::string::npos || line.find("status 200") == std::string::npos) continue;
        const auto at = line.find(tag);
        if (at != std::string::npos) out.push_back(std::stoi(line.substr(at + tag.size())));
    }
    return out;
}

// The objects of `ids` not yet removed, for a failure's message.
std::string lf_stillThere(const std::set<std::uint32_t>& ids, const Objects& now) {
    std::string out = "still in the simulator:";
    for (const auto id : ids)
        if (!now.removed.contains(id)) out += " " + std::to_string(id);
    return out + "\n";
}

class TimeShiftE2e : public SessionE2e {
protected:
    void TearDown() override {
        if (program_.joinable()) {
            ui_.requestClose();
            program_.join();
        }
        cwd_.reset();
        gf_setRoamingAppDataOverride(std::nullopt);
        gf_setRuntimeFolderOverride(std::nullopt);
        gf_setDataFolder({});
    }

    // The program on its own thread, as started from its folder with the test's settings.
    void runProgram() {
        gf_setRuntimeFolderOverride(dir / "runtime");
        gf_setRoamingAppDataOverride(config);
        cwd_.emplace(program);
        program_ = std::thread([this] {
            code_ = gf_appMain({UiBackend::Headless, &ui_});
            ended_.store(true);
        });
    }
    // The close button; true once the program has ended.
    bool closeProgram() {
        ui_.requestClose();
        if (!test::waitFor([&] { return ended_.load(); }, endLimit, 50ms)) return false;
        program_.join();
        return true;
    }

    HeadlessUi ui_;
    std::thread program_;
    std::atomic<bool> ended_{false};
    int code_ = -99;
    std::optional<ScopedCwd> cwd_;
};

TEST_F(TimeShiftE2e, AListChoiceClearsTheTrafficAndTheReadersBringThatOfTheShiftedTime) {
    // Beside the generated traffic, which comes and goes, two aircraft taxi round circles 0.3 nm
    // from the user at any time asked for: the same hex ids in the present and in the past.
    const LatLon user{52.3086, 4.7639};
    json ground = json::array();
    for (const auto& [hex, callsign, registration, bearing] :
         {std::tuple{"4840e1", "KLM611", "PH-ZEA", 60.0}, std::tuple{"4840e2", "KLM612", "PH-ZEB", 150.0}}) {
        const LatLon p = gf_destinationPoint(user, bearing * degToRad, 0.3 * feetPerNm);
        ground.push_back({{"hex", hex}, {"callsign", callsign}, {"registration", registration}, {"type", "B738"},
                          {"lat", p.lat}, {"lon", p.lon}, {"circle", 15}, {"speed", 20}});
    }
    prepare(SessionSetup{.scanLiveries = true, .rtArgs = {"--professional"}, .groundAircraft = ground.dump()});
    ASSERT_FALSE(HasFatalFailure());
    runProgram();
    ASSERT_TRUE(waitForMainLoop()) << log();
    // The traffic of the present in the simulator, and in the program's hands.
    const auto waitTrace = [&](const std::function<bool(const Objects&)>& done) {
        return test::waitFor([&] { return done(lf_objects(trace())); }, sessionLimit, 250ms);
    };
    const auto taxiing = [](const Objects& o, std::size_t n) {
        for (const char* cs : {"KLM611", "KLM612"}) {
            const auto it = o.ofAtcId.find(cs);
            if (it == o.ofAtcId.end() || it->second.size() < n || !o.known.contains(it->second[n - 1])) return false;
        }
        return true;
    };
    ASSERT_TRUE(waitTrace([&](const Objects& o) { return taxiing(o, 1); })) << log();
    const double present = static_cast<double>(gf_systemSeconds());
    EXPECT_NEAR(dataTime.load(), present, 120.0) << "the data time follows the present";

    // The user picks 2 hours in the list.
    const auto& hours = gf_settings().TIME_SHIFT_HOURS;
    const auto item = std::find(hours.allowedValues.begin(), hours.allowedValues.end(), lf_shiftHours);
    ASSERT_NE(item, hours.allowedValues.end());
    const Objects before = lf_objects(trace());
    const std::size_t offsetsBefore = lf_offsets(rtLog(), "(locationtraffic) -> ").size();
    ASSERT_TRUE(ui_.userSelect(hours.controlId, static_cast<int>(item - hours.allowedValues.begin())))
        << "the list is enabled for a professional account";

    // Every aircraft of the present leaves.
    const std::set<std::uint32_t> ofThePresent = before.present();
    ASSERT_TRUE(waitTrace([&](const Objects& o) {
        return std::all_of(ofThePresent.begin(), ofThePresent.end(),
                           [&](std::uint32_t id) { return o.removed.contains(id); });
    })) << lf_stillThere(ofThePresent, lf_objects(trace())) << log();
    ASSERT_TRUE(waitFor([&] { return logHas("Time shifted 120 minutes"); }, sessionLimit)) << log();
    // Both readers ask for the shifted time, and never again for the present.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto traffic = lf_offsets(rtLog(), "(locationtraffic) -> ");
            const auto weather = lf_offsets(rtLog(), "/v4/weather -> ");
            return std::count(traffic.begin(), traffic.end(), lf_shiftMinutes) >= 3 &&
                   std::count(weather.begin(), weather.end(), lf_shiftMinutes) >= 2;
        },
        sessionLimit))
        << rtLog();
    // Aircraft of the shifted time come into the simulator, and the data time is theirs. The two
    // that taxi at any time come back too, although their records are older than those they
    // had before the shift.
    ASSERT_TRUE(waitTrace([&](const Objects& o) { return taxiing(o, 2); })) << log();
    ASSERT_TRUE(waitFor([&] { return dataTime.load() < present - 3600.0; }, sessionLimit)) << dataTime.load();
    const double shifted = static_cast<double>(gf_systemSeconds()) - 60.0 * lf_shiftMinutes;
    EXPECT_NEAR(dataTime.load(), shifted, 120.0);
    const std::string params = readFile(config / "VLMR_P3D" / "parameters.xml");
    EXPECT_NE(params.find("name=\"TIME_SHIFT_HOURS\" value=\"2\""), std::string::npos) << params;

    ASSERT_TRUE(closeProgram()) << log();
    EXPECT_EQ(code_, 0);

    for (const std::string_view path : {std::string_view("(locationtraffic) -> "), std::string_view("/v4/weather -> ")}) {
        const auto offsets = lf_offsets(rtLog(), path);
        const auto firstShifted = std::find(offsets.begin(), offsets.end(), lf_shiftMinutes);
        ASSERT_NE(firstShifted, offsets.end()) << path;
        EXPECT_TRUE(std::all_of(offsets.begin(), firstShifted, [](int v) { return v == 0; })) << path;
        EXPECT_TRUE(std::all_of(firstShifted, offsets.end(), [](int v) { return v == lf_shiftMinutes; }))
            << path << "\n" << rtLog();
    }
    // The requests up to the choice all asked for the present.
    const auto traffic = lf_offsets(rtLog(), "(locationtraffic) -> ");
    const auto firstShifted = std::find(traffic.begin(), traffic.end(), lf_shiftMinutes);
    EXPECT_GE(static_cast<std::size_t>(firstShifted - traffic.begin()), offsetsBefore);
    const std::string text = log();
    EXPECT_EQ(countOf(text, "Time shifted 120 minutes"), 1) << text;
    EXPECT_TRUE(inOrder(text, {"Traffic Reader connected", "Time shifted 120 minutes", "Exiting: USER CLOSED SIM"}));
}

}  // namespace
}  // namespace qdx::test::e2e
