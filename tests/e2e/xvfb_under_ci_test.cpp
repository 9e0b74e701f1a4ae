// The private X server of the window tests when it cannot start: on a developer's machine the
// test that asked for it may skip; under CI that test fails, so CI never passes with the real
// window untested.
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/xvfb_display.h"

namespace qdx::test {
namespace {

// One variable for the scope of a test (empty value: unset).
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Xvfb is looked up on PATH: without one it cannot start.
TEST(XvfbUnderCi, AnXServerThatCannotStartFailsTheTestUnderCi) {
    const ScopedVariable ci("CI", "true");
    const ScopedVariable path("PATH", "/nonexistent");
    EXPECT_TRUE(gf_underCi());
    EXPECT_NONFATAL_FAILURE({ const XvfbDisplay display; }, "Xvfb could not start");
}

TEST(XvfbUnderCi, OutsideCiItOnlyReportsWhyItDidNotStart) {
    for (const char* value : {static_cast<const char*>(nullptr), "false", ""}) {
        const ScopedVariable ci("CI", value);
        const ScopedVariable path("PATH", "/nonexistent");
        EXPECT_FALSE(gf_underCi());
        const XvfbDisplay display;
        EXPECT_FALSE(display.ok());
        EXPECT_NE(display.error().find("Xvfb"), std::string::npos) << display.error();
    }
}

}  // namespace
}  // namespace qdx::test
