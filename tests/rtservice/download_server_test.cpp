/*
 * Tests the local download server by itself, through real HTTP requests, so that the tests of the
 * update check can rely on its behaviour. The fixture fills a temporary folder, starts the service
 * on it and hands it a manually driven clock. Replies queued for a path are used up first, in
 * order, and then the file is served again. Delays and trickles run on the manual clock, so a test
 * sends its request from a second thread, waits until the server has recorded it and then advances
 * the time itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "core/clock.h"
#include "http_client.h"
#include "rtservice/rt_service.h"
#include "support/test_support.h"

namespace qdx::rtservice {
namespace {

using test::gf_get;
using test::gf_post;
using test::HttpResult;
using namespace std::chrono_literals;

// The download folder as the server lays it out.
class DownloadServer : public ::testing::Test {
protected:
    qdx::test::TempDir folder;
    ManualClock net{1'700'000'000, false};
    // Declared after folder and net because config() uses both while the service is being built,
    // and destroyed before them because it keeps a pointer to the clock.
    RtService service{config()};

    ServiceConfig config() {
        ServiceConfig c;
        c.downloadFolder = folder.path();
        c.networkClock = &net;
        return c;
    }
    void SetUp() override {
        std::filesystem::create_directories(folder / "11");
        std::filesystem::create_directories(folder / "release");
        std::filesystem::create_directories(folder / "docs");
        qdx::test::writeFile(folder / "versions.json", R"({"p3d":{"major":11,"minor":7,"patch":0}})");
        qdx::test::writeFile(folder / "11" / "dbase.enc", std::string(10000, 'd'));
        qdx::test::writeFile(folder / "release" / "setup.zip", "PK-archive");
        qdx::test::writeFile(folder / "docs" / "ReleaseNotes.pdf", "%PDF-notes");
        // Lies in the download folder itself but on none of the published paths, so a 404 for it
        // shows that the server does not simply hand out whatever the folder holds.
        qdx::test::writeFile(folder / "secret.txt", "not served");
        service.start();
    }
    HttpResult get(const std::string& path) { return gf_get(service.baseUrl() + path); }
};

TEST_F(DownloadServer, ServesTheFilesOfTheFolderOnTheirPaths) {
    struct Case {
        const char* path;
        long status;
        std::string body;
    };
    // The 404 cases cover files that do not exist, an existing file under unpublished paths, a
    // parent folder step both plain and percent-encoded, and a path without a file name.
    const Case cases[] = {
        {"/downloads/versions.json", 200, R"({"p3d":{"major":11,"minor":7,"patch":0}})"},
        {"/downloads/11/dbase.enc", 200, std::string(10000, 'd')},
        {"/downloads/release/setup.zip", 200, "PK-archive"},
        {"/downloads/docs/ReleaseNotes.pdf", 200, "%PDF-notes"},
        {"/downloads/11/airports.enc", 404, "Not Found"},  // not in the folder
        {"/downloads/docs/other.pdf", 404, "Not Found"},
        {"/downloads/secret.txt", 404, "Not Found"},
        {"/downloads/11/../secret.txt", 404, "Not Found"},
        {"/downloads/11/%2e%2e%2fsecret.txt", 404, "Not Found"},
        {"/downloads/x/secret.txt", 404, "Not Found"},
        {"/downloads/11/", 404, "Not Found"},
    };
    for (const auto& c : cases) {
        const HttpResult r = get(c.path);
        EXPECT_EQ(r.code, CURLE_OK) << c.path;
        EXPECT_EQ(r.httpStatus, c.status) << c.path;
        EXPECT_EQ(r.body, c.body) << c.path;
    }
    // Requests are recorded under their path, so the other cases of the loop do not count here.
    const auto recorded = service.requests("/downloads/11/dbase.enc");
    ASSERT_EQ(recorded.size(), 1U);
    EXPECT_EQ(recorded[0].method, "GET");
    // The path exists, but downloads answer only to GET; the status is therefore 405 and not 404.
    EXPECT_EQ(gf_post(service.baseUrl() + "/downloads/versions.json", "x=1").httpStatus, 405);
}

TEST_F(DownloadServer, ScriptedFaultsComeFirstThenTheFileAgain) {
    const std::string path = "/downloads/11/dbase.enc";
    // Five replies for one path, taken in the order they are queued. The sixth request below finds
    // the queue empty and gets the file.
    service.queue(path, ScriptedReply::notFound());
    service.queue(path, ScriptedReply::redirect("http://127.0.0.1:1/elsewhere"));
    service.queue(path, ScriptedReply::htmlPage("<html><body>Maintenance</body></html>"));
    service.queue(path, ScriptedReply::htmlPage("<html>Server error</html>", 503));
    service.queue(path, ScriptedReply::cut(1000));

    HttpResult r = get(path);
    EXPECT_EQ(r.httpStatus, 404);
    r = get(path);
    // The client reports the redirect and does not follow it; nothing needs to listen at the
    // target.
    EXPECT_EQ(r.httpStatus, 302);
    EXPECT_NE(r.headers.find("Location: http://127.0.0.1:1/elsewhere"), std::string::npos) << r.headers;
    r = get(path);
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_EQ(r.body, "<html><body>Maintenance</body></html>");
    EXPECT_NE(r.headers.find("Content-Type: text/html"), std::string::npos) << r.headers;
    r = get(path);
    EXPECT_EQ(r.httpStatus, 503);
    r = get(path);
    EXPECT_EQ(r.code, CURLE_PARTIAL_FILE);  // the length says 10000, 1000 bytes came
    EXPECT_EQ(r.body, std::string(1000, 'd'));
    r = get(path);
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_EQ(r.body, std::string(10000, 'd'));
    EXPECT_EQ(service.queuedCount(path), 0U);
}

TEST_F(DownloadServer, ASlowAnswerWaitsForItsDelay) {
    const std::string path = "/downloads/versions.json";
    service.queue(path, ScriptedReply::file().after(3000ms));
    auto reply = std::async(std::launch::async, [&] { return get(path); });
    while (service.requestCount(path) == 0) net.sleepFor(1ms);
    // The request is known to be at the server before the time moves. 2900 ms fall short of the
    // 3000 ms delay, and the 200 ms after that bring the total to 3100 and release the reply.
    net.advance(2900ms);
    EXPECT_EQ(reply.wait_for(0s), std::future_status::timeout);
    net.advance(200ms);
    const HttpResult r = reply.get();
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_EQ(r.body, R"({"p3d":{"major":11,"minor":7,"patch":0}})");
}

TEST_F(DownloadServer, ATrickledAnswerComesInPiecesAtItsPace) {
    const std::string path = "/downloads/11/dbase.enc";
    service.queue(path, ScriptedReply::file().trickled(1000, 100ms));
    auto reply = std::async(std::launch::async, [&] { return get(path); });
    while (service.requestCount(path) == 0) net.sleepFor(1ms);
    // Each of the ten pieces but the last waits for 100 ms of the network clock after it.
    int steps = 0;
    // The 5 ms of real time let the server thread send its next piece before the clock moves on.
    // The limit on steps ends the loop if the reply does not arrive.
    while (reply.wait_for(5ms) != std::future_status::ready && steps < 2000) {
        net.advance(100ms);
        ++steps;
    }
    const HttpResult r = reply.get();
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_EQ(r.body, std::string(10000, 'd'));
    // 10000 bytes in pieces of 1000 make ten pieces with nine waits between them. More steps are
    // fine, since the clock may be advanced while the server is still busy sending.
    EXPECT_GE(steps, 9);
}

TEST(DownloadServerWithoutFolder, AnswersEveryDownloadPathWith404AndKeepsTheApi) {
    // Built without a configuration, so no download folder is set. The login call shows that the
    // rest of the service does not depend on one.
    RtService service;
    service.start();
    EXPECT_EQ(gf_get(service.baseUrl() + "/downloads/versions.json").httpStatus, 404);
    const HttpResult login = gf_post(service.baseUrl() + "/v4/auth", "license=K&software=VLMR_P3D_11.7.0");
    EXPECT_EQ(login.httpStatus, 200);
    EXPECT_NE(login.body.find("\"GUID\""), std::string::npos);
}

}  // namespace
}  // namespace qdx::rtservice
