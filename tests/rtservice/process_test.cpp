/*
 * Starts the real service program as a child process and checks it from outside: its arguments,
 * port file, HTTP answers, log and exit status. A test waits for the port file, logs in, sends
 * requests with the GUID it got, and ends the child with a signal. The log is read after the exit,
 * when the child has written all of it. Each test works in its own temporary directory, so files
 * of different runs do not mix.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "http_client.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace qdx::rtservice {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs vlmr-rtservice with its output (and errors) in a file; killed if a test leaves it running.
class Child {
public:
    Child(std::vector<std::string> args, const fs::path& output)
        : process_(lf_withExe(std::move(args)),
                   ::qdx::test::ChildSetup{.output = output, .errors = ::qdx::test::ErrorOutput::AsOutput}) {}

    pid_t pid() const { return process_.pid(); }
    // The exit status once the process has ended within the time limit.
    std::optional<int> waitExit(std::chrono::milliseconds limit) { return process_.wait(limit); }

private:
    static std::vector<std::string> lf_withExe(std::vector<std::string> args) {
        // The program's path goes in front, where a process expects its own name; the tests list
        // only the options.
        args.insert(args.begin(), VLMR_RTSERVICE_EXE);
        return args;
    }
    ::qdx::test::ChildProcess process_;
};

// Polls every 10 ms until the file ends in a newline, which marks the number as completely
// written. A missing, empty or half-written file means another round, and after the limit the
// result is nullopt.
std::optional<int> lf_waitForPortFile(const fs::path& file, std::chrono::milliseconds limit) {
    const auto until = gf_clock().steadyNow() + limit;
    while (gf_clock().steadyNow() < until) {
        std::error_code ec;
        if (fs::exists(file, ec)) {
            const std::string text = ::qdx::test::readFile(file);
            // stoi stops at the newline.
            if (!text.empty() && text.back() == '\n') return std::stoi(text);
        }
        gf_sleepMs(10);
    }
    return std::nullopt;
}

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    // The search resumes behind each hit, so hits do not overlap: "aa" is found twice in "aaaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The parameter is the number of the signal that ends the service.
class ProcessTest : public ::testing::TestWithParam<int> {};

TEST_P(ProcessTest, StartsWritesItsPortAnswersAndStopsOnTheSignal) {
    ::qdx::test::TempDir dir;
    const fs::path portFile = dir / "rt.port";
    const fs::path output = dir / "out.txt";
    // Port 0 lets the system pick a free port, so test runs side by side do not collide. The port
    // file is the way to learn which one it was.
    Child child({"--port", "0", "--port-file", portFile.string(), "--generated"}, output);
    ASSERT_GT(child.pid(), 0);
    const auto port = lf_waitForPortFile(portFile, std::chrono::seconds(10));
    ASSERT_TRUE(port.has_value());
    EXPECT_GT(*port, 0);
    // No temporary file may remain once the port file is complete.
    EXPECT_FALSE(fs::exists(portFile.string() + ".tmp"));

    const std::string base = "http://127.0.0.1:" + std::to_string(*port);
    const auto auth = test::gf_post(base + "/v4/auth", "license=K&software=VLMR_P3D_11.7.0");
    ASSERT_EQ(auth.code, CURLE_OK);
    const json a = json::parse(auth.body);
    EXPECT_EQ(a.at("status"), 200);
    const auto traffic = test::gf_post(base + "/v4/traffic", "GUID=" + a.at("GUID").get<std::string>() +
                                                                 "&top=52.44&bottom=52.17&left=4.54&right=4.98"
                                                                 "&querytype=locationtraffic&toffset=0");
    // The client offers gzip and libcurl unpacks the body, so the compression can be seen only in
    // the headers.
    EXPECT_NE(traffic.headers.find("Content-Encoding: gzip"), std::string::npos);
    EXPECT_FALSE(json::parse(traffic.body).at("data").empty());

    // kill only sends the signal; it returns before the service has stopped.
    ASSERT_EQ(kill(child.pid(), GetParam()), 0);
    const auto status = child.waitExit(std::chrono::seconds(10));
    ASSERT_TRUE(status.has_value());
    // Tells a regular exit from a death by the signal itself. The service has to catch the signal
    // and return 0.
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    // The service removes its port file when it stops, so a later reader does not find a port that
    // is no longer served.
    EXPECT_FALSE(fs::exists(portFile));
    const std::string out = ::qdx::test::readFile(output);
    EXPECT_NE(out.find("listening on " + base), std::string::npos) << out;
    EXPECT_NE(out.find("POST /v4/auth -> status 200"), std::string::npos) << out;
    // The licence key sent at login must not show up in the log.
    EXPECT_EQ(out.find("license=K"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProcessTest, ::testing::Values(SIGTERM, SIGINT));

TEST(ProcessAnswers, AStandingAnswerTakesThePlaceOfThePathsRepliesAfterTheLogin) {
    ::qdx::test::TempDir dir;
    const fs::path portFile = dir / "rt.port";
    const fs::path output = dir / "out.txt";
    Child child({"--port-file", portFile.string(), "--generated", "--answer", "/v4/traffic=503"}, output);
    const auto port = lf_waitForPortFile(portFile, std::chrono::seconds(10));
    ASSERT_TRUE(port.has_value());
    const std::string base = "http://127.0.0.1:" + std::to_string(*port);
    const auto auth = test::gf_post(base + "/v4/auth", "license=K&software=VLMR_P3D_11.7.0");
    ASSERT_EQ(auth.code, CURLE_OK);
    const json a = json::parse(auth.body);
    ASSERT_EQ(a.at("status"), 200);
    const std::string query = "&top=52.44&bottom=52.17&left=4.54&right=4.98&querytype=locationtraffic&toffset=0";
    // Asks twice, because a standing answer is not used up by the first request as a queued one
    // is.
    for (int i = 0; i < 2; ++i) {
        const auto traffic = test::gf_post(base + "/v4/traffic", "GUID=" + a.at("GUID").get<std::string>() + query);
        ASSERT_EQ(traffic.code, CURLE_OK);
        EXPECT_EQ(json::parse(traffic.body), json({{"status", 503}})) << traffic.body;
    }
    // The GUID check still comes first.
    const auto stranger = test::gf_post(base + "/v4/traffic", "GUID=other" + query);
    // An unknown GUID gets 401, not the standing 503, so this request does not count among the
    // standing answers in the log.
    EXPECT_EQ(json::parse(stranger.body).at("status"), 401);
    // Other paths keep their replies.
    const auto metar = test::gf_post(base + "/v4/nearestmetar",
                                     "GUID=" + a.at("GUID").get<std::string>() + "&lat=52.3&lon=4.76&toffset=0");
    EXPECT_EQ(json::parse(metar.body).at("status"), 200) << metar.body;

    ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
    ASSERT_TRUE(child.waitExit(std::chrono::seconds(10)).has_value());
    const std::string out = ::qdx::test::readFile(output);
    // Two requests with a valid GUID got the standing answer, and each left one line.
    EXPECT_EQ(countOf(out, "status 503 (standing)"), 2) << out;
}

// The scene of a test: ground aircraft of a file beside the generated traffic; each request's
// line tells the offset it asked for.
TEST(ProcessAnswers, GroundAircraftOfAFileAndTheOffsetOfEachRequestInItsLine) {
    ::qdx::test::TempDir dir;
    const fs::path portFile = dir / "rt.port";
    const fs::path output = dir / "out.txt";
    ::qdx::test::writeFile(dir / "ground.json",
                           R"([{"hex": "4840d6", "callsign": "KLM601", "registration": "PH-BXB", "type": "B738",
                                "lat": 52.30, "lon": 4.75, "track": 150}])");
    // The file with the aircraft has to exist before this point, as the child gets its path as an
    // argument.
    Child child({"--port-file", portFile.string(), "--generated", "--ground", (dir / "ground.json").string()},
                output);
    const auto port = lf_waitForPortFile(portFile, std::chrono::seconds(10));
    ASSERT_TRUE(port.has_value());
    const std::string base = "http://127.0.0.1:" + std::to_string(*port);
    const auto auth = test::gf_post(base + "/v4/auth", "license=K&software=VLMR_P3D_11.7.0");
    ASSERT_EQ(auth.code, CURLE_OK);
    const std::string guid = json::parse(auth.body).at("GUID").get<std::string>();
    const std::string box = "&top=52.44&bottom=52.17&left=4.54&right=4.98";
    // Here the child runs on the real time, so the expected times start from the system clock,
    // read once before the requests.
    const double now = static_cast<double>(gf_systemSeconds());
    // The offset is in minutes: with 90 the report has to lie about 5400 s before now.
    for (const int offset : {0, 90}) {
        const auto traffic = test::gf_post(base + "/v4/traffic", "GUID=" + guid + box +
                                                                     "&querytype=locationtraffic&toffset=" +
                                                                     std::to_string(offset));
        ASSERT_EQ(traffic.code, CURLE_OK);
        const json r = json::parse(traffic.body).at("data").at("4840d6");
        EXPECT_EQ(r[13], "KLM601");
        EXPECT_DOUBLE_EQ(r[1].get<double>(), 52.30);
        // Reported at the time asked for; generous bounds for a slow machine.
        EXPECT_NEAR(r[10].get<double>(), now - 60.0 * offset, 30.0) << offset;
    }
    // Sent for the sake of its log line; the contents of the reply are not looked at.
    const auto parked = test::gf_post(base + "/v4/traffic", "GUID=" + guid + box + "&querytype=parkedtraffic&toffset=7");
    ASSERT_EQ(parked.code, CURLE_OK);

    ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
    ASSERT_TRUE(child.waitExit(std::chrono::seconds(10)).has_value());
    const std::string out = ::qdx::test::readFile(output);
    // The newline in the searched text matters: it shows that nothing follows the status when the
    // request had no offset.
    EXPECT_NE(out.find("POST /v4/auth -> status 200\n"), std::string::npos) << "no offset, nothing added: " << out;
    EXPECT_NE(out.find("POST /v4/traffic (locationtraffic) -> status 200, toffset 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("POST /v4/traffic (locationtraffic) -> status 200, toffset 90\n"), std::string::npos) << out;
    EXPECT_NE(out.find("POST /v4/traffic (parkedtraffic) -> status 200, toffset 7\n"), std::string::npos) << out;
}

TEST(ProcessArguments, BadArgumentsEndWithExitCode2) {
    ::qdx::test::TempDir dir;
    // The cases cover text where a number belongs, a port above 65535, options without their
    // value, a period of 0, an unknown option, malformed answers and unusable ground files.
    // missing.json is never written; the other files are, before the first child starts.
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "x"}, {"--port", "70000"}, {"--lat"}, {"--period-ms", "0"}, {"--unknown"},
        {"--answer", "/v4/traffic"}, {"--answer", "v4/traffic=500"}, {"--answer", "/v4/traffic=x"},
        {"--ground"}, {"--ground", (dir / "missing.json").string()}, {"--ground", (dir / "bad.json").string()},
        {"--ground", (dir / "nohex.json").string()}, {"--ground", (dir / "backwards.json").string()}};
    ::qdx::test::writeFile(dir / "bad.json", "[{\"hex\": ");
    ::qdx::test::writeFile(dir / "nohex.json", R"([{"hex": "xyz", "type": "B738", "lat": 1, "lon": 2}])");
    ::qdx::test::writeFile(dir / "backwards.json",
                           R"([{"hex": "4840d6", "type": "B738", "lat": 1, "lon": 2, "circle": 10, "speed": -5}])");
    for (const auto& args : cases) {
        Child child(args, dir / "out.txt");
        // A child that accepted its arguments would go on serving and run into this limit, which
        // leaves the status empty.
        const auto status = child.waitExit(std::chrono::seconds(10));
        ASSERT_TRUE(status.has_value()) << args[0];
        EXPECT_TRUE(WIFEXITED(*status));
        // The code 2 sets a refused argument apart from the 0 of a normal stop.
        EXPECT_EQ(WEXITSTATUS(*status), 2) << args[0];
    }
}

}  // namespace
}  // namespace qdx::rtservice
