// The program itself, started as a process without a display.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/test_support.h"

namespace qdx {
namespace {

using test::readFile;
using test::TempDir;

// The program from the test's folder, with the test's runtime and configuration folders only.
class Program {
public:
    Program(const std::filesystem::path& cwd, const std::vector<std::string>& env)
        : process_(cwd, std::vector<std::string>{VLMR_EXE}, env) {}
    bool started() const { return process_.started(); }
    void signal(int sig) const { process_.signal(sig); }
    // The exit status once the program has ended within 30 s.
    std::optional<int> wait() { return process_.wait(std::chrono::seconds(30)); }

private:
    test::ChildProcess process_;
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
