/*
 * Starts a program with posix_spawn in a chosen environment, directory and signal state, then
 * signals it, waits for it with a time limit and tells how it ended. The constructor leaves the
 * process id in pid_, or -1 when the start fails, and the other methods do nothing for an id that
 * is not positive. Only wait() fills status_. A filled status_ means the child has been reaped, so
 * neither signal() nor the destructor touches an id that the system may have given to another
 * process.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qdx::test {
namespace fs = std::filesystem;

namespace {

// Other variables of the test runner do not reach the child, so its behaviour does not depend on
// who runs the tests. The sanitizer options are kept so that they apply to an instrumented child
// too.
constexpr std::string_view lf_passedOn[] = {"PATH",         "HOME",         "LANG",          "LC_ALL",
                                            "TMPDIR",       "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                                            "TSAN_OPTIONS", "MSAN_OPTIONS"};

// "HOME=/tmp" gives "HOME". Without an equals sign find returns npos and the whole text is the
// name.
std::string lf_nameOf(const std::string& assignment) { return assignment.substr(0, assignment.find('=')); }

}  // namespace

std::vector<std::string> gf_childBaseEnvironment() {
    std::vector<std::string> env;
    for (const auto name : lf_passedOn) {
        // getenv needs a terminated string, which a string_view does not promise.
        const std::string n(name);
        // A variable that is not set is left out, while one set to an empty value is passed on as
        // "NAME=".
        if (const char* v = std::getenv(n.c_str())) env.push_back(n + "=" + v);
    }
    return env;
}

ChildProcess::ChildProcess(std::vector<std::string> args, ChildSetup setup) : ownSession_(setup.ownSession) {
    if (args.empty()) return;
    // The test's variables replace base ones of the same name.
    std::vector<std::string> env;
    for (auto& v : gf_childBaseEnvironment()) {
        bool replaced = false;
        for (const auto& mine : setup.env) replaced = replaced || lf_nameOf(mine) == lf_nameOf(v);
        if (!replaced) env.push_back(std::move(v));
    }
    env.insert(env.end(), setup.env.begin(), setup.env.end());
    // The pointers lead into the strings of env and args, so both must stay unchanged until the
    // spawn. They are collected only after env is complete, since growing it could move the
    // strings.
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child carries out these actions in the order they are added, so a relative output path
    // is taken from the new directory.
    if (!setup.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, setup.cwd.c_str());
    const std::string out = setup.output.empty() ? std::string("/dev/null") : setup.output.string();
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Copied after descriptor 1 was opened, so errors go to the same file and share its write
    // position. With neither setting the child keeps the descriptor 2 of the test.
    if (setup.errors == ErrorOutput::AsOutput) posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (setup.errors == ErrorOutput::Nowhere) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);

    // A clean start whatever the test runner left: no blocked signals, the usual dispositions
    // (a shell's background job has SIGINT ignored).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Handlers are dropped when a new program starts, but ignored signals stay ignored unless they
    // are listed here.
    for (const int s : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE, SIGUSR1, SIGUSR2, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // The child becomes leader of a new session and of a process group with its own id, which the
    // negative id in the destructor relies on.
    if (setup.ownSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);

    const bool search = args[0].find('/') == std::string::npos;
    const int rc = search ? ::posix_spawnp(&pid_, argv[0], &fa, &attr, argv.data(), envp.data())
                          : ::posix_spawn(&pid_, argv[0], &fa, &attr, argv.data(), envp.data());
    // After a failed spawn the id has no defined value, so it is set to one that the later checks
    // turn away.
    if (rc != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
}

ChildProcess::ChildProcess(const fs::path& cwd, std::vector<std::string> args, const std::vector<std::string>& env,
                           const fs::path& output)
    : ChildProcess(std::move(args), ChildSetup{.cwd = cwd, .env = env, .output = output}) {}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0 || status_) return;
    // In a session of its own, what it started goes with it.
    ::kill(ownSession_ ? -pid_ : pid_, SIGKILL);
    // Reaps the child so that no zombie is left, and tries again when a signal interrupts the
    // wait.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void ChildProcess::signal(int sig) const {
    // Goes to the child alone, even when it has a session of its own. The check also matters
    // because kill with -1 would reach every process the user may signal.
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

// Looks every 5 ms and returns the raw wait status, or nothing if the child still runs at the
// limit. A limit of zero still looks once, and a later call can go on waiting.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && !status_) {
        int st = 0;
        const pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = st;
        } else {
            if (std::chrono::steady_clock::now() >= end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return status_;
}

bool ChildProcess::exitsWith(int code, std::chrono::milliseconds limit) {
    const auto st = wait(limit);
    // A child ended by a signal does not match any code, not even 137.
    return st && WIFEXITED(*st) && WEXITSTATUS(*st) == code;
}

std::optional<int> ChildProcess::exitCode(std::chrono::milliseconds limit) {
    const auto st = wait(limit);
    if (!st) return std::nullopt;
    // Death by a signal is given as 128 plus its number, as shells do: SIGKILL is 9, so the result
    // is 137.
    return WIFEXITED(*st) ? WEXITSTATUS(*st) : 128 + WTERMSIG(*st);
}

}  // namespace qdx::test
