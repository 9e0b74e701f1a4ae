#pragma once
// A program a test starts as a child process: its own working folder, an environment built
// from scratch (the few variables any program needs, then only what the test gives), its
// output in a file or nowhere. Killed at the end unless it was seen to end.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qdx::test {

enum class ErrorOutput {
    Inherit,   // the test's own standard error: sanitizer reports show in the test's output
    Nowhere,   // /dev/null
    AsOutput,  // the same file as standard output
};

struct ChildSetup {
    std::filesystem::path cwd;     // empty: the test's working folder
    std::vector<std::string> env;  // "NAME=value", added to the base environment
    std::filesystem::path output;  // standard output; empty: nowhere
    ErrorOutput errors = ErrorOutput::Inherit;
    // In a session (and process group) of its own: a signal to the test's group does not
    // reach it, and the kill at the end reaches everything it started.
    bool ownSession = false;
};

// The variables every child gets from the test's own environment when set: PATH, HOME,
// LANG, LC_ALL, TMPDIR and the sanitizers' options. Nothing else: no DISPLAY, no
// XDG_RUNTIME_DIR, no XDG_CONFIG_HOME unless the test gives its own.
std::vector<std::string> gf_childBaseEnvironment();

class ChildProcess {
public:
    ChildProcess(std::vector<std::string> args, ChildSetup setup = {});
    // The short form most tests use.
    ChildProcess(const std::filesystem::path& cwd, std::vector<std::string> args, const std::vector<std::string>& env,
                 const std::filesystem::path& output = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Nothing once it was seen to end.
    void signal(int sig) const;
    // The wait status once it ended within `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // Whether it ended within `limit` with exit code `code`.
    bool exitsWith(int code, std::chrono::milliseconds limit);
    // Its exit code, 128 + the signal that ended it, or nullopt when it is still running after `limit`.
    std::optional<int> exitCode(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    bool ownSession_ = false;
    std::optional<int> status_;
};

}  // namespace qdx::test
