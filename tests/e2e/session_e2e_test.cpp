// Whole sessions against the simulator and RealTraffic stand-ins, each a process started by
// the test in a folder of its own, with the program laid out as a program folder there.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "support/test_support.h"

extern char** environ;

namespace {

using qdx::test::readFile;
using qdx::test::TempDir;
using qdx::test::writeFile;
namespace fs = std::filesystem;

class Process {
public:
    Process(const fs::path& cwd, std::vector<std::string> args, const std::vector<std::string>& env) {
        std::vector<std::string> envs;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("XDG_CONFIG_HOME=", 0) == 0) continue;
            envs.push_back(v);
        }
        envs.insert(envs.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (auto& v : envs) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        if (::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Process() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    void signal(int sig) const { ::kill(pid_, sig); }
    std::optional<int> wait(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!status_ && std::chrono::steady_clock::now() < end) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
            else std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

template <class F>
bool lf_waitFor(F&& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A program folder, the settings, the licence and the SimConnect.cfg; the stand-ins started.
class SessionE2e : public ::testing::Test {
protected:
    void start(const std::string& events) {
        program = dir / "program";
        config = dir / "config";
        sim = dir / "sim";
        fs::create_directories(program / "docs");
        fs::create_directories(config / "VLMR_P3D");
        fs::create_directories(dir / "p3d" / "Scenery");
        fs::create_directory(sim);
        fs::permissions(sim, fs::perms::owner_all, fs::perm_options::replace);
        fs::copy(fs::path(VLMR_DIST_DIR) / "input", program / "input", fs::copy_options::recursive);
        writeFile(dir / "scenario.json",
                  R"({"running": true, "user": {"title": "Boeing 737-800 Demo", "atcModel": "B738",
                      "trajectory": [{"t": 0, "lat": 52.3086, "lon": 4.7639, "altFt": -11, "aglFt": 0,
                                      "headingDeg": 240, "onGround": true}]},
                      "events": )" + events + "}");
        simulator.emplace(dir.path(), std::vector<std::string>{VLMR_SIMULATOR_EXE, "--scenario", (dir / "scenario.json").string(),
                                                        "--socket", (sim / "s.sock").string(), "--trace",
                                                        (dir / "trace.jsonl").string()},
                          std::vector<std::string>{});
        rtservice.emplace(dir.path(), std::vector<std::string>{VLMR_RTSERVICE_EXE, "--generated", "--quiet", "--port-file",
                                                        (dir / "rt.port").string()},
                          std::vector<std::string>{});
        ASSERT_TRUE(lf_waitFor([&] { return fs::exists(dir / "rt.port") && fs::exists(sim / "s.sock"); },
                               std::chrono::seconds(10)));
        std::string port = readFile(dir / "rt.port");
        while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();
        writeFile(config / "VLMR_P3D" / "parameters.xml",
                  "<?xml version=\"1.0\"?>\n<parameters>\n"
                  "  <parameter name=\"PROGRAM_VERSION\" value=\"11.7.0\" />\n"
                  "  <parameter name=\"RT_API_URL\" value=\"http://127.0.0.1:" + port + "\" />\n"
                  "  <parameter name=\"SIM_INSTALL_PATH\" value=\"" + (dir / "p3d").string() + "\" />\n"
                  "</parameters>\n");
        writeFile(program / "SimConnect.cfg", "[SimConnect]\nProtocol=Unix\nAddress=" + (sim / "s.sock").string() + "\n");
        writeFile(program / "RealTraffic.lic", "{\"License\":\"e2e-licence\"}\n");
        fs::permissions(program / "RealTraffic.lic", fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace);
        app.emplace(program, std::vector<std::string>{VLMR_EXE},
                    std::vector<std::string>{"XDG_CONFIG_HOME=" + config.string(),
                                             "XDG_RUNTIME_DIR=" + (dir / "runtime").string()});
        fs::create_directories(dir / "runtime");
        ASSERT_TRUE(app->started());
    }
    std::string log() { return fs::exists(program / "Log.txt") ? readFile(program / "Log.txt") : std::string(); }
    bool logHas(const std::string& text) { return log().find(text) != std::string::npos; }
    // The log is flushed by the session's own steps; the simulator's trace is written at once.
    bool traceHas(const std::string& text) {
        return fs::exists(dir / "trace.jsonl") && readFile(dir / "trace.jsonl").find(text) != std::string::npos;
    }

    TempDir dir;
    fs::path program, config, sim;
    std::optional<Process> simulator, rtservice, app;
};

TEST_F(SessionE2e, StartsUpReachesTheMainLoopAndEndsWhenTheSimulatorQuits) {
    start(R"([{"at": 12, "action": "quit"}])");
    const auto status = app->wait(std::chrono::seconds(60));
    ASSERT_TRUE(status) << log();
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const auto text = log();
    for (const char* line : {"Authenticated at RT server", "Weather Reader connected", "Traffic Reader connected",
                             "Flight Simulator no longer connected, VLMR_P3D will stop ...", "Exiting: SIM WAS CLOSED"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_LT(text.find("Traffic Reader connected"), text.find("Exiting: SIM WAS CLOSED"));
    const auto trace = readFile(dir / "trace.jsonl");
    EXPECT_NE(trace.find("\"call\":\"RequestDataOnSimObject\""), std::string::npos) << "the heartbeat request";
    EXPECT_NE(trace.find("\"call\":\"AddToDataDefinition\""), std::string::npos);
    // The per-session settings are cleared after the session.
    const auto params = readFile(config / "VLMR_P3D" / "parameters.xml");
    EXPECT_NE(params.find("name=\"DESTINATION\" value=\"\""), std::string::npos);
}

TEST_F(SessionE2e, ACloseSignalWhileTheSessionRunsEndsTheProgram) {
    start("[]");
    ASSERT_TRUE(lf_waitFor([&] { return traceHas("\"call\":\"RequestDataOnSimObject\""); }, std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    app->signal(SIGTERM);
    const auto status = app->wait(std::chrono::seconds(30));
    ASSERT_TRUE(status) << log();
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(logHas("Exiting: USER CLOSED SIM")) << log();
}

TEST_F(SessionE2e, ACloseSignalWhileWaitingForTheSimulatorEndsTheWait) {
    start(R"([{"at": 0, "action": "sim", "running": false}])");
    ASSERT_TRUE(lf_waitFor([&] { return traceHas("\"event\":\"connected\""); }, std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    app->signal(SIGTERM);
    const auto status = app->wait(std::chrono::seconds(10));
    ASSERT_TRUE(status) << log();
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_TRUE(logHas("Exiting: USER CLOSED SIM")) << log();
    EXPECT_FALSE(logHas("Authenticated at RT server")) << "the flight never ran";
}

}  // namespace
