// The program itself, started as a process without a display.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

extern char** environ;

namespace qdx {
namespace {

using test::readFile;
using test::TempDir;

class Program {
public:
    Program(const std::filesystem::path& cwd, const std::vector<std::string>& env) {
        std::vector<std::string> envs;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("XDG_RUNTIME_DIR=", 0) == 0 ||
                v.rfind("XDG_CONFIG_HOME=", 0) == 0) {
                continue;
            }
            envs.push_back(v);
        }
        envs.insert(envs.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (auto& v : envs) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string exe = VLMR_EXE;
        std::vector<char*> argv{exe.data(), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        if (::posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Program() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    void signal(int sig) const { ::kill(pid_, sig); }
    // The exit status once the program has ended within 30 s.
    std::optional<int> wait() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!status_ && std::chrono::steady_clock::now() < end) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                status_ = st;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

bool lf_waitForFile(const std::filesystem::path& file) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(Program, RunsHeadlessWithoutADisplayAndEndsCleanlyOnSigterm) {
    TempDir dir;
    const auto cwd = dir / "program";
    const auto runtime = dir / "runtime";
    const auto config = dir / "config";
    for (const auto& p : {cwd, runtime, config}) std::filesystem::create_directories(p);
    const std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtime.string(), "XDG_CONFIG_HOME=" + config.string()};

    Program first(cwd, env);
    ASSERT_TRUE(first.started());
    // The lock file appears once the program listens for the close signals.
    ASSERT_TRUE(lf_waitForFile(runtime / "_VLMR_P3D_.lock"));

    Program second(cwd, env);
    ASSERT_TRUE(second.started());
    const auto secondStatus = second.wait();
    ASSERT_TRUE(secondStatus);
    ASSERT_TRUE(WIFEXITED(*secondStatus));
    EXPECT_EQ(WEXITSTATUS(*secondStatus), 255) << "exit code -1";

    first.signal(SIGTERM);
    const auto status = first.wait();
    ASSERT_TRUE(status) << "the program did not end after SIGTERM";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by a signal instead of closing";
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const auto log = readFile(cwd / "Log.txt");
    // Not started from a program folder: the error stays until the close, then the end.
    EXPECT_NE(log.find("Error 41: VLMR_P3D must be run from the VLMR_P3D folder!\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Exiting: SYSTEM ERROR\n"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(cwd / "Log0.txt")) << "the second start did not touch the log";
    EXPECT_TRUE(std::filesystem::exists(config / "VLMR_P3D" / "parameters.xml"));
}

}  // namespace
}  // namespace qdx
