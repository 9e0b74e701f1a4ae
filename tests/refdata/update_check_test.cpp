/*
 * Runs gf_checkForUpdates against the fixture's local server and judges it by what it leaves
 * behind: log lines, files in input/, version settings and recorded requests. A test puts files
 * and a version list in the served folder, may queue scripted replies that are used up before
 * those files, then starts the check. The check works once per process, so a test that runs it
 * again for real must call gf_resetUpdateCheckForTests first. Each call here has to return true,
 * even when a download fails, because an update problem must not stop the program's start. The
 * last test passes text straight to gf_readPublishedVersions, without the server.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <limits>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "core/stop.h"
#include "core/window_state.h"
#include "dbase_xml.h"
#include "refdata/dbase.h"
#include "support/test_support.h"
#include "update_fixture.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rtservice::ScriptedReply;
using test::readFile;
using test::writeFile;

const std::string airportsXml =
    R"(<airports><airport code="EHAM" iata="AMS" lat="52.3" lon="4.76" alt="-11" stands="1"/></airports>)";
const std::string aigXml = "<AIG-regcodes></AIG-regcodes>";

// Puts the braces around members that the caller has already joined with commas. The text is not
// checked, so tests can also pass entries that are malformed on purpose.
std::string versionsJson(const std::string& members) { return "{" + members + "}"; }
std::string member(const char* name, int major, int minor, int patch) {
    // Doubled braces are fmt's escape for literal ones: member("p3d", 11, 7, 0) gives
    // "p3d":{"major":11,"minor":7,"patch":0}.
    return fmt::format(R"("{}":{{"major":{},"minor":{},"patch":{}}})", name, major, minor, patch);
}

class UpdateCheckTest : public test::UpdateTest {
protected:
    // The URL as the log lines name it. The same file lies on disk at served/11/, so this path and
    // the one given to serve() have to agree.
    std::string dataUrl(const char* file) { return service.baseUrl() + "/downloads/11/" + file; }
};

TEST_F(UpdateCheckTest, WithoutADownloadServerTheCheckIsSkipped) {
    // The fixture's constructor has pointed this setting at the running service. Emptying it
    // leaves a server that could answer, so the request count of 0 below proves that nobody asked.
    gf_settings().DOWNLOAD_SERVER_URL.setValue("");
    EXPECT_TRUE(gf_checkForUpdates());
    EXPECT_TRUE(logHas("No download server set (DOWNLOAD_SERVER_URL is empty), no update check"));
    EXPECT_EQ(service.requestCount(), 0U);
}

TEST_F(UpdateCheckTest, OnlyTheProgramVersionPublished) {
    serveVersions(versionsJson(member("p3d", 11, 7, 0)));
    EXPECT_TRUE(gf_checkForUpdates());
    const auto lines = logLines();
    // std::search wants these five lines next to each other and in this order, so an extra line
    // between them fails the test as well as a missing one.
    const std::vector<std::string> expected{"p3d program version at web = 11.7.0", "p3d version up-to-date",
                                            "==> airports version not found", "==> aig version not found",
                                            "==> dbase version not found"};
    auto it = std::search(lines.begin(), lines.end(), expected.begin(), expected.end());
    EXPECT_NE(it, lines.end()) << logText();
    // The downloaded list is a working file in the program folder and has to be gone when the
    // check returns.
    EXPECT_FALSE(fs::exists("versions.json"));
    const auto requests = service.requests("/downloads/versions.json");
    // ASSERT rather than EXPECT, because the next line indexes the first element.
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].header("User-Agent"), "VLMR");
    EXPECT_EQ(service.requestCount(), 1U);

    // Once per process: a second session start asks nothing.
    EXPECT_TRUE(gf_checkForUpdates());
    EXPECT_EQ(service.requestCount(), 1U);
}

TEST_F(UpdateCheckTest, NewerOrMissingDataFilesAreDownloadedAndTheirVersionsStored) {
    // Three reasons to download, one per file: dbase has the published version but no file,
    // airports has a file but 1.2.2 is below 1.2.3, and aig has neither a stored version nor a
    // file.
    auto& s = gf_settings();
    serve("11/dbase.enc", encrypted(test::dbaseXml()));
    serve("11/airports.enc", encrypted(airportsXml));
    serve("11/AIG-regcodes.enc", encrypted(aigXml));
    serveVersions(versionsJson(member("p3d", 11, 7, 0) + "," + member("airports", 1, 2, 3) + "," +
                               member("aig", 0, 0, 1) + "," + member("dbase", 2, 0, 0)));
    // dbase: the same version, but its file is missing; airports: the file is older.
    s.DBASE_VERSION.setValue("2.0.0");
    s.AIRPORTS_VERSION.setValue("1.2.2");
    writeFile(airportsEncFile, "old airports");

    EXPECT_TRUE(gf_checkForUpdates());

    // The download is kept encrypted, byte for byte as served; decrypting is left to the readers,
    // which gf_readDbase exercises further down.
    EXPECT_EQ(readFile(dbaseEncFile), readFile(served / "11" / "dbase.enc"));
    EXPECT_EQ(readFile(airportsEncFile), readFile(served / "11" / "airports.enc"));
    EXPECT_EQ(readFile(aigRegcodesEncFile), readFile(served / "11" / "AIG-regcodes.enc"));
    EXPECT_EQ(s.AIG_VERSION.value(), "0.0.1");
    // value() is the setting in memory, stored() the text in parameters.xml. Both must change,
    // otherwise the next program start would compare with the old version.
    EXPECT_EQ(stored("AIG_VERSION"), "0.0.1");
    EXPECT_EQ(stored("AIRPORTS_VERSION"), "1.2.3");
    EXPECT_EQ(stored("DBASE_VERSION"), "2.0.0");
    EXPECT_TRUE(logHas("aig updated to 0.0.1"));
    EXPECT_TRUE(logHas(fmt::format("Downloaded '{}' to 'input/dbase.enc'", dataUrl("dbase.enc"))));
    // The exact folder content also rules out leftover temporary files. Upper case sorts before
    // lower case here, which is why AIG-regcodes.enc comes first.
    EXPECT_EQ(folderNames("input"), (std::vector<std::string>{"AIG-regcodes.enc", "airports.enc", "dbase.enc"}));
    // The new files are what the readers get.
    EXPECT_TRUE(gf_readDbase());

    // Equal versions with the files present: nothing is fetched.
    gf_resetUpdateCheckForTests();
    s.AIRPORTS_VERSION.setValue("1.2.3");
    // Forgets the downloads of the first run, so that the count of 1 below can only be the request
    // for versions.json.
    service.clearRequests();
    EXPECT_TRUE(gf_checkForUpdates());
    EXPECT_EQ(service.requestCount(), 1U);
    EXPECT_TRUE(logHas("dbase version up-to-date"));
    EXPECT_TRUE(logHas("airports version up-to-date"));
}

// Runs one failing download of dbase.enc per case and expects the old file, the old version in
// memory and the old version on disk. Most cases serve a good newer database behind the fault, so
// a client that retried or followed a redirect would replace the file and be noticed.
TEST_F(UpdateCheckTest, NoFaultOfTheServerReplacesGoodData) {
    auto& s = gf_settings();
    const std::string good = encrypted(test::dbaseXml());
    const std::string newer = encrypted(test::dbaseXml({{"large", R"(<lar types="A320,B738"/>)"}}));
    // The plain text is over 9000 bytes, so its encrypted form is longer than the 24 + 2 * 4113 =
    // 8250 bytes the case below keeps. The cut therefore always loses the end of the stream, while
    // the HTTP transfer itself is complete.
    const std::string twoChunks = encrypted(test::dbaseXml() + std::string(9000, ' '));
    // A valid key, but not the one the program reads with: the file is well formed and can still
    // not be decrypted.
    const DataKey otherKey(HexKey{std::string(64, 'b')});
    std::string foreign;
    {
        test::TempDir scratch;
        gf_encryptDataBytes(otherKey, test::dbaseXml(), scratch / "x.enc");
        foreign = readFile(scratch / "x.enc");
    }
    struct Case {
        const char* name;
        std::optional<ScriptedReply> reply;  // queued before the served file
        std::string servedBytes;
    };
    const std::string path = "/downloads/11/dbase.enc";
    // The first five cases and the last fail in the transfer or its answer. The others arrive
    // whole with status 200, so they are caught only if the content is decrypted and loaded before
    // it replaces the old file.
    const Case cases[] = {
        {"404", ScriptedReply::notFound(), newer},
        {"a redirect to the good file", ScriptedReply::redirect(service.baseUrl() + path), newer},
        {"an HTML page with 200", ScriptedReply::htmlPage("<html><body>Down for maintenance</body></html>"), newer},
        {"an HTML page with 503", ScriptedReply::htmlPage("<html>busy</html>", 503), newer},
        {"a cut body", ScriptedReply::cut(3000), newer},
        {"a stream without its final chunk", std::nullopt, twoChunks.substr(0, 24 + 2 * 4113)},
        {"another key", std::nullopt, foreign},
        {"a database that does not load", std::nullopt, encrypted(test::dbaseXml({{"aircrafts", ""}}))},
        {"no XML", std::nullopt, encrypted("dbase, but not XML")},
        {"a slow answer", ScriptedReply::file().after(60000ms), newer},
    };
    // The second value limits the whole data download. At 300 ms the slow answer, held for 60 s,
    // is given up quickly.
    gf_setDownloadTimeouts(2000ms, 300ms);
    serveVersions(versionsJson(member("dbase", 3, 0, 0)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset the second case would return at once and pass without having asked the
        // server.
        gf_resetUpdateCheckForTests();
        writeFile(dbaseEncFile, good);
        s.DBASE_VERSION.setValue("2.0.0");
        // Writes 2.0.0 to parameters.xml too, so that the stored version has a known value to
        // compare with after the failure.
        gf_writeParameter(s.DBASE_VERSION);
        serve("11/dbase.enc", c.servedBytes);
        if (c.reply) service.queue(path, *c.reply);

        EXPECT_TRUE(gf_checkForUpdates());

        EXPECT_EQ(readFile(dbaseEncFile), good);
        EXPECT_EQ(s.DBASE_VERSION.value(), "2.0.0");
        EXPECT_EQ(stored("DBASE_VERSION"), "2.0.0");
        EXPECT_EQ(folderNames("input"), std::vector<std::string>{"dbase.enc"});  // no temporary file left
        EXPECT_TRUE(logHas(fmt::format("==> Downloading '{}' failed !", dataUrl("dbase.enc"))));
        // An empty queue proves that the scripted fault was really delivered, and that the case
        // did not pass for want of a request.
        EXPECT_EQ(service.queuedCount(path), 0U);
    }
}

// versions.json is small: a server that stalls on it holds the start-up only for the short
// time-out, not for the long one of the data files.
TEST_F(UpdateCheckTest, AStalledVersionListEndsAfterItsOwnTimeOut) {
    // The third value is the limit for the version list. The data file limit stays at its normal
    // length, so the check ends early only if it uses the right one of the two.
    gf_setDownloadTimeouts(2000ms, downloadTotalTimeout, 300ms);
    serveVersions(versionsJson(member("p3d", 11, 7, 0)));
    service.queue("/downloads/versions.json", ScriptedReply::file().after(60000ms));
    // Runs on a second thread so that a check that hangs shows up as a failed wait_for below
    // instead of blocking the test at the call.
    auto check = std::async(std::launch::async, [] { return gf_checkForUpdates(); });
    // Well before the 60 s the stand-in holds the reply.
    ASSERT_EQ(check.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(check.get());
    EXPECT_TRUE(logHas("==> Downloading version info from my web site failed!")) << logText();
    EXPECT_NE(logText().find("==> Download of '" + service.baseUrl() + "/downloads/versions.json' failed: "),
              std::string::npos);
    EXPECT_FALSE(fs::exists("versions.json"));
}

// Sets up a dbase update from 2.0.0 to 3.0.0 that is big enough to be watched while it runs.
// startCheck puts the check on a second thread and leaves its future in check, and the test thread
// meanwhile polls info() or asks for a close.
class DataDownloadTest : public UpdateCheckTest {
protected:
    // A database large enough to take seconds at the stand-in's trickle.
    const std::string large = encrypted(test::dbaseXml() + std::string(40000, ' '));
    const std::string good = encrypted(test::dbaseXml());
    std::future<bool> check;

    DataDownloadTest() {
        writeFile(dbaseEncFile, good);
        gf_settings().DBASE_VERSION.setValue("2.0.0");
        serve("11/dbase.enc", large);
        serveVersions(versionsJson(member("dbase", 3, 0, 0)));
    }
    // A test that fails halfway leaves the check running. The close request cuts its download
    // short, and the wait makes sure the thread has ended before the base destructor stops the
    // service and resets the settings it uses. After check.get() the future is no longer valid and
    // nothing is left to do.
    ~DataDownloadTest() override {
        if (check.valid()) {
            gf_requestUserClose();
            check.wait();
        }
    }
    void startCheck() {
        check = std::async(std::launch::async, [] { return gf_checkForUpdates(); });
    }
    static std::string info() { return gf_windowState().readText(&MainWindowState::infoText); }
};

TEST_F(DataDownloadTest, ALargeDownloadShowsItsProgressOnTheMessageLine) {
    // More than 40000 bytes at 2048 per 100 ms make at least 20 pieces, so about two seconds in
    // which a progress text can be seen.
    service.queue("/downloads/11/dbase.enc", ScriptedReply::file().trickled(2048, 100ms));
    startCheck();
    std::set<std::string> shown;
    // Does two jobs per poll: it collects the text now on the message line, then tells whether the
    // check is done. The set drops repeats, since polling may see the same text many times.
    const auto finished = [&] {
        if (auto text = info(); !text.empty()) shown.insert(text);
        return check.wait_for(0s) == std::future_status::ready;
    };
    ASSERT_TRUE(test::waitFor(finished, 60s));
    EXPECT_TRUE(check.get());
    EXPECT_EQ(readFile(dbaseEncFile), large) << "the download itself went through";

    const std::regex progress(R"(Downloading dbase\.enc: (\d+) of (\d+) kB)");
    // Rounds up to whole kB, as the program's text must: 40001 bytes give (40001 + 1023) / 1024 =
    // 40, where plain division would give 39.
    const auto totalKb = (large.size() + 1023) / 1024;
    std::size_t progressTexts = 0;
    for (const auto& text : shown) {
        std::smatch m;
        // Every text seen has to be a progress text, so any other message shown during the
        // download fails here.
        ASSERT_TRUE(std::regex_match(text, m, progress)) << text;
        EXPECT_EQ(std::stoul(m[2].str()), totalKb) << text;
        EXPECT_LE(std::stoul(m[1].str()), totalKb) << text;
        ++progressTexts;
    }
    EXPECT_GE(progressTexts, 1u) << "a download of seconds shows how far it has got";
    EXPECT_EQ(info(), "") << "the progress text goes with the download";
    EXPECT_EQ(logText().find("Downloading dbase.enc:"), std::string::npos) << "shown, never logged";
}

TEST_F(DataDownloadTest, ACloseCutsATricklingDownloadShortAndItCountsAsFailed) {
    // A trickle that would last a minute.
    service.queue("/downloads/11/dbase.enc", ScriptedReply::file().trickled(100, 150ms));
    startCheck();
    // Waits for the first progress text so that the close falls into the middle of the transfer.
    // Asked for earlier, it could end the check before the download had begun.
    ASSERT_TRUE(test::waitFor([&] { return info().starts_with("Downloading dbase.enc: "); }, 30s)) << info();
    gf_requestUserClose();
    // 20 s is far less than the trickle needs, so being ready in time means that the transfer was
    // broken off and did not simply finish.
    ASSERT_EQ(check.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(check.get());
    EXPECT_EQ(readFile(dbaseEncFile), good);
    EXPECT_EQ(gf_settings().DBASE_VERSION.value(), "2.0.0");
    EXPECT_EQ(folderNames("input"), std::vector<std::string>{"dbase.enc"});
    EXPECT_TRUE(logHas(fmt::format("==> Downloading '{}' failed !", dataUrl("dbase.enc")))) << logText();
    EXPECT_FALSE(logHas("dbase updated to 3.0.0"));
}

TEST_F(UpdateCheckTest, ABrokenVersionListIsLoggedAndTheStartGoesOn) {
    struct Case {
        const char* name;
        // A reply is queued ahead of the served list; without one, the served text itself is the
        // broken part.
        std::optional<ScriptedReply> reply;
        std::string versions;
        const char* logged;
    };
    // The redirect leads back to the same path, where the good list waits once the queue is empty:
    // a client that followed it would succeed and not log the failure. The array is valid JSON, so
    // it is reported as missing entries and not as unreadable JSON.
    const Case cases[] = {
        {"not JSON", ScriptedReply::htmlPage("<html><body>Oops</body></html>"), "", "==> versions.json is no JSON"},
        {"cut JSON", std::nullopt, R"({"p3d":{"major":11,"min)", "==> versions.json is no JSON"},
        {"404", ScriptedReply::notFound(), "", "==> Downloading version info from my web site failed!"},
        {"a redirect", ScriptedReply::redirect("/downloads/versions.json"), "",
         "==> Downloading version info from my web site failed!"},
        {"a cut body", ScriptedReply::cut(10), "", "==> Downloading version info from my web site failed!"},
        {"a JSON array", std::nullopt, "[1,2]", "==> p3d version not found"},
        {"an entry of the wrong type", std::nullopt,
         versionsJson(R"("p3d":{"major":"11","minor":7,"patch":0},"dbase":[2,0,0])"),
         "==> p3d version in versions.json not readable: {\"major\":\"11\",\"minor\":7,\"patch\":0}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gf_resetUpdateCheckForTests();
        // An empty text stands for a case whose fault lies in the reply, and a good list is served
        // behind it.
        serveVersions(c.versions.empty() ? versionsJson(member("p3d", 11, 7, 0)) : c.versions);
        if (c.reply) service.queue("/downloads/versions.json", *c.reply);
        // Starts as false so that a call that throws fails the check of the result too.
        bool result = false;
        EXPECT_NO_THROW(result = gf_checkForUpdates());
        EXPECT_TRUE(result);
        EXPECT_FALSE(fs::exists("versions.json"));
        EXPECT_NE(logText().find(c.logged), std::string::npos) << logText();
        EXPECT_FALSE(stopRequested());
    }
    // Comes from the last case: its p3d entry is unreadable as well, yet dbase is still looked at
    // and reported on its own.
    EXPECT_TRUE(logHas("==> dbase version in versions.json not readable: [2,0,0]"));
}

// The same reading from memory, as the fuzz target drives it: what each member publishes.
TEST_F(UpdateCheckTest, ThePublishedVersionsAreReadMemberByMember) {
    struct Case {
        const char* name;
        std::string text;
        bool json;
        // Fields left out of a case below stay empty, which is the expected result for an entry
        // that is absent or unreadable.
        std::optional<VersionData> p3d, airports, aig, dbase;
        std::string digest;
    };
    // Versions have to be whole numbers that fit an int. 2147483647 and -2147483648 are still
    // taken, while 2147483648, 18446744073709551615 and 1.5 make their entry unreadable. The
    // digest goes with the p3d entry: it stays empty when that version is refused, but a digest of
    // the wrong type does not spoil a good version.
    const Case cases[] = {
        {"all four", versionsJson(R"("p3d":{"major":11,"minor":8,"patch":1,"sha256":"ab12"},)" + member("airports", 1, 2, 3) +
                                  "," + member("aig", 0, 0, 0) + "," + member("dbase", 2147483647, -1, 0)),
         true, VersionData(11, 8, 1), VersionData(1, 2, 3), VersionData(0, 0, 0), VersionData(2147483647, -1, 0), "ab12"},
        {"no JSON", R"({"p3d":{"major":11,"min)", false},
        {"no object", "[1,2]", true},
        {"numbers out of range or of the wrong kind",
         versionsJson(R"("p3d":{"major":11,"minor":7,"patch":18446744073709551615,"sha256":"ab"},)"
                      R"("airports":{"major":2147483648,"minor":0,"patch":0},"aig":{"major":1.5,"minor":0,"patch":0},)"
                      R"("dbase":{"major":-2147483648,"minor":0,"patch":0})"),
         true, std::nullopt, std::nullopt, std::nullopt, VersionData(std::numeric_limits<int>::min(), 0, 0)},
        {"a digest that is no text", versionsJson(R"("p3d":{"major":1,"minor":0,"patch":0,"sha256":5})"), true,
         VersionData(1, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = gf_readPublishedVersions(c.text);
        ASSERT_EQ(read.has_value(), c.json);
        // The assertion above has already confirmed that this case expects no result, so there are
        // no members to compare.
        if (!read) continue;
        EXPECT_EQ(read->p3d, c.p3d);
        EXPECT_EQ(read->airports, c.airports);
        EXPECT_EQ(read->aig, c.aig);
        EXPECT_EQ(read->dbase, c.dbase);
        EXPECT_EQ(read->p3dDigest, c.digest);
    }
    EXPECT_NE(logText().find("==> versions.json is no JSON"), std::string::npos) << logText();
    EXPECT_TRUE(logHas("==> airports version not found"));
}

}  // namespace
}  // namespace qdx
