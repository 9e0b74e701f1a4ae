/*
 * Starts a private X server, runs helper programs and turns a dump of the screen into pixels a
 * test can compare. The server is spawned with the write end of a pipe and reports its display
 * number there; only then is the display usable and ok() true. Its name then goes to
 * takeScreenshot, which runs two programs in turn and parses the file they leave, and to
 * ScopedDisplayEnv, which changes DISPLAY for the whole process. The process id is kept until the
 * destructor ends and reaps the server.
 */
#include "xvfb_display.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

// Fontconfig and Xft keep their font caches until the process ends; that is theirs, not a leak
// of the window's. Read by LeakSanitizer in the sanitizer builds of the tests that draw.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libXft.so\nleak:libX11.so\n";
}

namespace qdx::test {
namespace {

// The pointers refer to the strings in `args`, which must outlive the result and stay unchanged
// while it is used. The closing null is how the spawned program's argument list ends.
std::vector<char*> lf_argv(std::vector<std::string>& args) {
    std::vector<char*> out;
    for (auto& a : args) out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

// Case does not matter: "TRUE" counts as "true". An unset variable or another value, such as "0",
// means no.
bool gf_underCi() {
    const char* ci = std::getenv("CI");
    if (ci == nullptr) return false;
    std::string v(ci);
    for (auto& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v == "true" || v == "1" || v == "yes";
}

XvfbDisplay::XvfbDisplay(int width, int height) {
    start(width, height);
    // A developer's machine may lack an X server and skip the window's tests; CI must not
    // pass with the real window untested, so there the test that asked for one fails.
    if (!ok() && gf_underCi()) ADD_FAILURE() << "CI=" << std::getenv("CI") << " and Xvfb could not start: " << error_;
}

void XvfbDisplay::start(int width, int height) {
    int fds[2];
    // Both ends start as close-on-exec, and the flag is then cleared on the write end alone, so
    // the server inherits just the end it writes to.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    // Xvfb writes its display number to this descriptor once it accepts clients.
    ::fcntl(fds[1], F_SETFD, 0);
    std::vector<std::string> args{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                  std::to_string(width) + "x" + std::to_string(height) + "x24",
                                  "-nolisten", "tcp", "-noreset"};
    auto argv = lf_argv(args);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // The spawn call returns the error number itself instead of setting errno, which is why rc
    // goes to strerror below.
    const int rc = ::posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        pid_ = -1;
        error_ = std::string("Xvfb: ") + std::strerror(rc);
        return;
    }
    std::string digits;
    pollfd p{fds[0], POLLIN, 0};
    // The parent has closed its own write end by now. Otherwise a server that died early would not
    // show as end of file, and the loop would wait for the timeout.
    for (;;) {
        // The 15 s apply to each wait for a byte, not to the whole number.
        if (::poll(&p, 1, 15000) <= 0) {
            error_ = "Xvfb did not report a display within 15 s";
            break;
        }
        char c = 0;
        const auto n = ::read(fds[0], &c, 1);
        if (n <= 0) {
            error_ = "Xvfb ended before it reported a display";
            break;
        }
        // The newline proves the number complete: '9', '9', newline gives 99. Digits cut off by an
        // early end are dropped and number_ stays -1.
        if (c == '\n') {
            if (!digits.empty()) number_ = std::stoi(digits);
            break;
        }
        if (c >= '0' && c <= '9') digits += c;
    }
    ::close(fds[0]);
    // A server that started but gave no number is ended and reaped here; the reset pid_ keeps the
    // destructor from signalling it again.
    if (number_ < 0 && pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

XvfbDisplay::~XvfbDisplay() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

Pixel Screenshot::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    // Rows from the top, three bytes per pixel: at width 1600, x = 2 and y = 1 start at (1600 + 2)
    // * 3 = 4806. Points outside the image have returned a black pixel above.
    const auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

int runProgram(const std::vector<std::string>& argvIn, const std::filesystem::path* stdoutFile) {
    // A copy, because the argument array needs writable strings. It must hold at least the
    // program's name, as args[0] is read.
    auto args = argvIn;
    auto argv = lf_argv(args);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (stdoutFile) posix_spawn_file_actions_addopen(&fa, 1, stdoutFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    // A signal to the test can interrupt the wait; it is then repeated, so the child is still
    // reaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A program ended by a signal has no exit code and gives -1, like one that did not start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<Screenshot> takeScreenshot(const std::string& display, const std::filesystem::path& workDir,
                                         std::string* error) {
    const auto xwdFile = workDir / "screen.xwd";
    const auto ppmFile = workDir / "screen.ppm";
    if (runProgram({"xwd", "-root", "-silent", "-display", display, "-out", xwdFile.string()}) != 0) {
        if (error) *error = "xwd failed";
        return std::nullopt;
    }
    if (runProgram({"xwdtopnm", "-quiet", xwdFile.string()}, &ppmFile) != 0) {
        if (error) *error = "xwdtopnm failed";
        return std::nullopt;
    }
    std::ifstream in(ppmFile, std::ios::binary);
    std::string magic;
    in >> magic;
    // Header fields may be separated by whitespace and '#' comment lines; both are passed over
    // before each number.
    auto skip = [&in] {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
    };
    Screenshot s;
    int maxval = 0;
    skip();
    in >> s.width;
    skip();
    in >> s.height;
    skip();
    in >> maxval;
    // Exactly one separator byte follows the maximum value. Skipping whitespace freely here would
    // swallow first pixels whose values happen to equal a space or newline.
    in.get();
    if (magic != "P6" || maxval != 255 || s.width <= 0 || s.height <= 0) {
        if (error) *error = "unexpected image format " + magic;
        return std::nullopt;
    }
    s.rgb.resize(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height) * 3);
    in.read(reinterpret_cast<char*>(s.rgb.data()), static_cast<std::streamsize>(s.rgb.size()));
    // Reading fewer bytes than asked sets the stream's fail state, so a truncated file is caught
    // here.
    if (!in) {
        if (error) *error = "short image";
        return std::nullopt;
    }
    return s;
}

ScopedDisplayEnv::ScopedDisplayEnv(const std::string& name) {
    // An unset DISPLAY leaves saved_ empty, so the destructor removes the variable again instead
    // of leaving an empty one.
    if (const char* d = std::getenv("DISPLAY")) saved_ = d;
    ::setenv("DISPLAY", name.c_str(), 1);
}

ScopedDisplayEnv::~ScopedDisplayEnv() {
    if (saved_) {
        ::setenv("DISPLAY", saved_->c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
}

}  // namespace qdx::test
