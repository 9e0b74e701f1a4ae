// The child-process helper the end-to-end tests start their programs with: the environment
// is built from scratch, so what the test's own caller has (a login session's runtime folder,
// a display) never reaches a program unless the test gives it.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/test_support.h"

namespace qdx::test {
namespace {

using namespace std::chrono_literals;

// The caller's variables for the scope of a test; the old ones are back afterwards.
class CallerEnvironment {
public:
    CallerEnvironment(std::initializer_list<std::pair<const char*, const char*>> vars) {
        for (const auto& [name, value] : vars) {
            const char* old = std::getenv(name);
            // The pointer getenv returns may not outlive a change of that variable, so the old
            // value is copied into saved_ before setenv overwrites it.
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name, value, 1);
        }
    }
    // A variable the caller did not have is removed again, not set to an empty text, since a
    // program can tell the two apart.
    ~CallerEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A final newline adds no empty last line, and an empty text gives an empty list.
std::vector<std::string> lf_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(ChildProcess, GetsOnlyTheBaseVariablesAndThoseTheTestGives) {
    TempDir dir;
    // Set before the child starts, so that anything inherited would show up in what /usr/bin/env
    // prints.
    const CallerEnvironment caller{{"XDG_RUNTIME_DIR", "/run/user/of-the-login-session"},
                                   {"XDG_CONFIG_HOME", "/home/someone/.config"},
                                   {"DISPLAY", ":77"},
                                   {"VLMR_SOMETHING_ELSE", "x"},
                                   {"LANG", "C.UTF-8"}};
    ChildProcess child(dir.path(), {"/usr/bin/env"}, {"XDG_RUNTIME_DIR=" + (dir / "runtime").string(), "LANG=C"},
                       dir / "env.txt");
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.exitsWith(0, 20s));
    const auto env = lf_lines(readFile(dir / "env.txt"));
    // rfind from position 0 can match at the very start only, so a name inside another variable's
    // value does not count.
    auto count = [&](const std::string& prefix) {
        return std::count_if(env.begin(), env.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    // This check and the next belong together: one entry has the test's value, and there is just
    // one entry of that name.
    EXPECT_EQ(count("XDG_RUNTIME_DIR=" + (dir / "runtime").string()), 1);
    EXPECT_EQ(count("XDG_RUNTIME_DIR="), 1) << "the caller's runtime folder came along";
    EXPECT_EQ(count("XDG_CONFIG_HOME="), 0);
    EXPECT_EQ(count("DISPLAY="), 0);
    EXPECT_EQ(count("VLMR_SOMETHING_ELSE="), 0);
    EXPECT_EQ(count("LANG=C"), 1) << "the test's value replaces the base one";
    EXPECT_EQ(count("LANG="), 1);
    // PATH is passed on from the caller, so it is expected only when the caller has it.
    EXPECT_EQ(count("PATH="), std::getenv("PATH") ? 1 : 0);
}

TEST(ChildProcess, RunsInItsFolderWithItsOutputAndErrorsWhereAsked) {
    TempDir dir;
    std::filesystem::create_directories(dir / "work");
    ChildProcess child({"/bin/sh", "-c", "pwd; echo problem >&2; exit 3"},
                       ChildSetup{.cwd = dir / "work", .output = dir / "out.txt", .errors = ErrorOutput::AsOutput});
    EXPECT_EQ(child.exitCode(20s), 3);
    EXPECT_EQ(readFile(dir / "out.txt"), (dir / "work").string() + "\nproblem\n");
    EXPECT_FALSE(child.exitsWith(0, 0ms));
}

TEST(ChildProcess, SignalsReachItAndTheEndKillsWhatItStartedInItsSession) {
    TempDir dir;
    const auto pidFile = dir / "grandchild.pid";
    pid_t grandchild = -1;
    {
        // The shell gets the path as $0, the first argument after the script, so it needs no
        // quoting inside the script. $! is the background sleep, and wait keeps the shell alive
        // beside it.
        ChildProcess child({"/bin/sh", "-c", "sleep 300 & echo $! > \"$0\"; wait", pidFile.string()},
                           ChildSetup{.ownSession = true});
        ASSERT_TRUE(child.started());
        // The shell creates the file before echo fills it; the newline shows that the number is
        // complete.
        ASSERT_TRUE(waitFor([&] { return readFile(pidFile).find('\n') != std::string::npos; }, 20s, 10ms));
        grandchild = std::stoi(readFile(pidFile));
        EXPECT_FALSE(child.wait(0ms));
        EXPECT_EQ(::getsid(child.pid()), child.pid()) << "not in a session of its own";
    }
    // Gone, or a zombie waiting for whoever adopted it.
    auto gone = [&] {
        // The first three fields are the process number, the name in brackets and the state; sleep
        // has no space in its name, so reading word by word works. A file that cannot be read
        // means the process is gone.
        std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
        std::string pid, name, state;
        return !(stat >> pid >> name >> state) || state == "Z";
    };
    EXPECT_TRUE(waitFor(gone, 20s, 10ms));

    ChildProcess child({"/bin/sleep", "300"});
    child.signal(SIGTERM);
    // An end by signal is reported the way shells do it: 128 + 15 = 143 for SIGTERM.
    EXPECT_EQ(child.exitCode(20s), 128 + SIGTERM);
}

}  // namespace
}  // namespace qdx::test
