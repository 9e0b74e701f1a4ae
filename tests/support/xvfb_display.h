#pragma once
// A private X server (Xvfb) for one test, on a display number it picks itself, and
// screenshots of it taken with xwd and converted by xwdtopnm.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qdx::test {

// Whether the tests run under CI (CI=true, as CI services set it).
bool gf_underCi();

// Under CI a display that cannot start is a failure of the test that made it (which then
// skips the rest as it would on a developer's machine).
class XvfbDisplay {
public:
    XvfbDisplay(int width = 1600, int height = 1200);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool ok() const { return number_ >= 0; }
    const std::string& error() const { return error_; }
    // ":N"
    std::string name() const { return ":" + std::to_string(number_); }

private:
    void start(int width, int height);

    pid_t pid_ = -1;
    int number_ = -1;
    std::string error_;
};

struct Pixel {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Pixel&) const = default;
};

// DISPLAY for the scope of a test.
class ScopedDisplayEnv {
public:
    explicit ScopedDisplayEnv(const std::string& name);
    ~ScopedDisplayEnv();
    ScopedDisplayEnv(const ScopedDisplayEnv&) = delete;
    ScopedDisplayEnv& operator=(const ScopedDisplayEnv&) = delete;

private:
    std::optional<std::string> saved_;
};

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    Pixel at(int x, int y) const;
};

// The whole screen of the display; nullopt with the reason in `error` when it fails.
std::optional<Screenshot> takeScreenshot(const std::string& display, const std::filesystem::path& workDir,
                                         std::string* error);

// Runs a program (no shell) and waits for it; its standard output goes to `stdoutFile`
// when given. Returns its exit code, or -1 when it could not run.
int runProgram(const std::vector<std::string>& argv, const std::filesystem::path* stdoutFile = nullptr);

}  // namespace qdx::test
