#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "http_client.h"
#include "support/test_support.h"

extern char** environ;

namespace qdx::rtservice {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs vlmr-rtservice with its output in a file; kills it if a test leaves it running.
class Child {
public:
    Child(std::vector<std::string> args, const fs::path& output) {
        args.insert(args.begin(), VLMR_RTSERVICE_EXE);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid_ > 0 && !exitStatus_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status once the process has ended within the time limit.
    std::optional<int> waitExit(std::chrono::milliseconds limit) {
        const auto until = gf_clock().steadyNow() + limit;
        while (!exitStatus_ && gf_clock().steadyNow() < until) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exitStatus_ = status;
                break;
            }
            gf_sleepMs(10);
        }
        return exitStatus_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
};

std::optional<int> lf_waitForPortFile(const fs::path& file, std::chrono::milliseconds limit) {
    const auto until = gf_clock().steadyNow() + limit;
    while (gf_clock().steadyNow() < until) {
        std::error_code ec;
        if (fs::exists(file, ec)) {
            const std::string text = ::qdx::test::readFile(file);
            if (!text.empty() && text.back() == '\n') return std::stoi(text);
        }
        gf_sleepMs(10);
    }
    return std::nullopt;
}

class ProcessTest : public ::testing::TestWithParam<int> {};

TEST_P(ProcessTest, StartsWritesItsPortAnswersAndStopsOnTheSignal) {
    ::qdx::test::TempDir dir;
    const fs::path portFile = dir / "rt.port";
    const fs::path output = dir / "out.txt";
    Child child({"--port", "0", "--port-file", portFile.string(), "--generated"}, output);
    ASSERT_GT(child.pid(), 0);
    const auto port = lf_waitForPortFile(portFile, std::chrono::seconds(10));
    ASSERT_TRUE(port.has_value());
    EXPECT_GT(*port, 0);
    EXPECT_FALSE(fs::exists(portFile.string() + ".tmp"));

    const std::string base = "http://127.0.0.1:" + std::to_string(*port);
    const auto auth = test::gf_post(base + "/v4/auth", "license=K&software=VLMR_P3D_11.7.0");
    ASSERT_EQ(auth.code, CURLE_OK);
    const json a = json::parse(auth.body);
    EXPECT_EQ(a.at("status"), 200);
    const auto traffic = test::gf_post(base + "/v4/traffic", "GUID=" + a.at("GUID").get<std::string>() +
                                                                 "&top=52.44&bottom=52.17&left=4.54&right=4.98"
                                                                 "&querytype=locationtraffic&toffset=0");
    EXPECT_NE(traffic.headers.find("Content-Encoding: gzip"), std::string::npos);
    EXPECT_FALSE(json::parse(traffic.body).at("data").empty());

    ASSERT_EQ(kill(child.pid(), GetParam()), 0);
    const auto status = child.waitExit(std::chrono::seconds(10));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_FALSE(fs::exists(portFile));
    const std::string out = ::qdx::test::readFile(output);
    EXPECT_NE(out.find("listening on " + base), std::string::npos) << out;
    EXPECT_NE(out.find("POST /v4/auth -> status 200"), std::string::npos) << out;
    EXPECT_EQ(out.find("license=K"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProcessTest, ::testing::Values(SIGTERM, SIGINT));

TEST(ProcessArguments, BadArgumentsEndWithExitCode2) {
    ::qdx::test::TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "x"}, {"--port", "70000"}, {"--lat"}, {"--period-ms", "0"}, {"--unknown"}};
    for (const auto& args : cases) {
        Child child(args, dir / "out.txt");
        const auto status = child.waitExit(std::chrono::seconds(10));
        ASSERT_TRUE(status.has_value()) << args[0];
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 2) << args[0];
    }
}

}  // namespace
}  // namespace qdx::rtservice
