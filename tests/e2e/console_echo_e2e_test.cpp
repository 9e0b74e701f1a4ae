// Without a display the program writes what its window shows to standard output: a
// newcomer sees the session connect, log in and receive.
#include <chrono>
#include <csignal>
#include <map>
#include <sstream>
#include <string>

#include "session_fixture.h"

namespace qdx::test::e2e {
namespace {

TEST_F(SessionE2e, HeadlessTheSessionCanBeFollowedOnStandardOutput) {
    start("[]");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForMainLoop()) << log();
    const auto out = [&] { return readFile(dir / "app.out"); };
    ASSERT_TRUE(waitFor([&] { return out().find("Traffic: receiving\n") != std::string::npos; }, sessionLimit))
        << out();
    app->signal(SIGTERM);
    ASSERT_TRUE(app->exitsWith(0, endLimit)) << log();

    const std::string text = out();
    EXPECT_TRUE(inOrder(text, {"Sim lamp: red\n", "Sim lamp: yellow\n",
                               "Info: Waiting for authentication at RT server ...\n", "RT lamp: green\n",
                               "Traffic: receiving\n", "Info: Close window button clicked, closing VLMR_P3D ...\n"}));
    EXPECT_TRUE(inOrder(text, {"RT lamp: black\n", "RT lamp: red\n", "RT lamp: green\n", "Weather: receiving\n"}));
    EXPECT_TRUE(inOrder(text, {"Sim lamp: yellow\n", "Sim lamp: green\n"}));
    EXPECT_NE(text.find("\nqnh: "), std::string::npos) << text;

    // A line only for a change: a lamp, always shown, never repeats its colour.
    std::map<std::string, std::string> last;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(": ");
        ASSERT_NE(colon, std::string::npos) << line;
        const std::string item = line.substr(0, colon);
        if (item != "Sim lamp" && item != "RT lamp") continue;
        EXPECT_NE(last[item], line.substr(colon + 2)) << "repeated: " << line << "\n" << text;
        last[item] = line.substr(colon + 2);
    }
}

}  // namespace
}  // namespace qdx::test::e2e
