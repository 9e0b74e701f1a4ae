/*
 * Tests the log through the files it leaves behind: line prefixes, the generations of older logs,
 * failures, concurrent writers and what survives a killed process. Opening the log first copies
 * the existing Log.txt to the older generations, and then starts a new file with a header line.
 * The log is one shared object of the process, so a test opens it, writes, and closes or flushes
 * it before reading the file. The star banner table at the end needs no log.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/log.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qdx {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// The log uses file names relative to the working folder, so each test gets a folder of its own.
// On destruction the body closes the log first; then cwd goes before dir, the reverse of their
// declaration.
class LogTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ScopedCwd cwd{dir.path()};
    ~LogTest() override { gf_closeLog(); }

    // One complete session. Opening is what shifts the generations, so calling this repeatedly
    // stands for repeated program starts.
    void run(const std::string& line) {
        gf_openLog();
        gf_log(line);
        gf_closeLog();
    }
};

TEST_F(LogTest, HeaderLineAndLinePrefixes) {
    // A fixed clock makes the date in the header line predictable.
    ManualClock clock(1'797'733'693);  // Sun Dec 20 02:28:13 2026
    ScopedClock scoped(clock);
    gf_openLog();
    gf_log("plain");
    gf_logError("bad");
    gf_logContinuation("more");
    gf_log("");
    gf_logError("");
    gf_closeLog();
    // An error gets "==> " in front and a continuation ten blanks. Empty text still produces a
    // line: a bare newline for a plain one, and the prefix alone for an error.
    EXPECT_EQ(readFile("Log.txt"),
              "Sun Dec 20 02:28:13 2026 (utc) VLMR_P3D version 11.7.0 for Prepar3D v5/v6\n"
              "plain\n==> bad\n          more\n\n==> \n");
    EXPECT_FALSE(fs::exists("Log0.txt"));
}

TEST_F(LogTest, FourRunsKeepThreeGenerations) {
    for (int i = 1; i <= 4; ++i) run("run " + std::to_string(i));
    auto lastLine = [](const std::string& f) {
        auto s = readFile(f);
        // The final newline has to go first, or rfind would find that one and the result would be
        // empty. The file must therefore not be empty.
        s.pop_back();
        return s.substr(s.rfind('\n') + 1);
    };
    EXPECT_EQ(lastLine("Log.txt"), "run 4");
    EXPECT_EQ(lastLine("Log0.txt"), "run 3");
    EXPECT_EQ(lastLine("Log00.txt"), "run 2");
    EXPECT_EQ(lastLine("Log000.txt"), "run 1");
    // The fifth start pushes "run 1" out of the last generation, so Log000.txt now holds "run 2".
    run("run 5");
    EXPECT_EQ(lastLine("Log000.txt"), "run 2");
}

TEST_F(LogTest, MissingMiddleGenerationLeavesTheNextAsItWas) {
    writeFile("Log.txt", "current\n");
    writeFile("Log00.txt", "second\n");
    // Generations are copied and not moved, oldest first. Log00 goes to Log000, there is no Log0
    // to overwrite Log00 with, and Log.txt goes to Log0 while staying in place.
    EXPECT_TRUE(gf_saveUpto3GenerationsOf("Log.txt"));
    EXPECT_EQ(readFile("Log000.txt"), "second\n");
    EXPECT_EQ(readFile("Log00.txt"), "second\n");
    EXPECT_EQ(readFile("Log0.txt"), "current\n");
    EXPECT_EQ(readFile("Log.txt"), "current\n");
}

TEST_F(LogTest, FailingCopyIsReportedAndTheOthersStillHappen) {
#ifndef _WIN32
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores file permissions";
#endif
    writeFile("Log.txt", "current\n");
    writeFile("Log0.txt", "first\n");
    writeFile("Log00.txt", "second\n");
    // Log00.txt can still be read as a source but not overwritten, so the copy from Log0.txt
    // fails. The later copy of Log.txt must be made all the same.
    fs::permissions("Log00.txt", fs::perms::owner_read, fs::perm_options::replace);
    EXPECT_FALSE(gf_saveUpto3GenerationsOf("Log.txt"));
    EXPECT_EQ(readFile("Log0.txt"), "current\n");
}

TEST_F(LogTest, FailingCopyIntoAFolderIsReported) {
    // A folder in place of the generation makes the copy fail even for root.
    writeFile("Log.txt", "current\n");
    writeFile("Log0.txt", "first\n");
    fs::create_directory("Log00.txt");
    EXPECT_FALSE(gf_saveUpto3GenerationsOf("Log.txt"));
    EXPECT_EQ(readFile("Log0.txt"), "current\n");
}

TEST_F(LogTest, GenerationNamesUseTheFileExtension) {
    // The zeros go before the last dot of the file name, as many as the generation number:
    // c.tar.gz in generation 2 becomes c.tar00.gz. A dot in a folder name does not count, and
    // without one in the file name the result is an empty path.
    EXPECT_EQ(gf_generationPath("airports/learned/EGLL.xml", 1), fs::path("airports/learned/EGLL0.xml"));
    EXPECT_EQ(gf_generationPath("Log.txt", 3), fs::path("Log000.txt"));
    EXPECT_EQ(gf_generationPath("some.dir/file", 1), fs::path());
    EXPECT_EQ(gf_generationPath("a.b/c.tar.gz", 2), fs::path("a.b/c.tar00.gz"));

    fs::create_directory("some.dir");
    writeFile("some.dir/file", "x");
    gf_openLog();
    EXPECT_FALSE(gf_save1GenerationOf("some.dir/file"));
    // A file that does not exist needs no copy, which counts as success; a name without a dot is a
    // logged failure.
    EXPECT_TRUE(gf_save1GenerationOf("missing.xml"));
    writeFile("EGLL.xml", "<a/>");
    EXPECT_TRUE(gf_save1GenerationOf("EGLL.xml"));
    EXPECT_EQ(readFile("EGLL0.xml"), "<a/>");
    gf_closeLog();
    EXPECT_NE(readFile("Log.txt").find("==> gf_save1GenerationOf: no dot in filename: some.dir/file\n"),
              std::string::npos);
}

TEST_F(LogTest, OpenFailsWhenTheFileCannotBeWritten) {
    // A folder of that name cannot be opened for writing, not even by root.
    fs::create_directory("Log.txt");
    try {
        gf_openLog();
        FAIL() << "expected an error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to write file Log.txt");
    }
    gf_log("nothing happens");  // closed: silently nothing
    EXPECT_FALSE(gf_logIsOpen());
}

TEST_F(LogTest, ConcurrentWritersLeaveWholeLines) {
    gf_openLog();
    constexpr int threads = 8, lines = 2000;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            // The line ends in 40 copies of a letter belonging to the thread, so text of two
            // threads mixed within a line would show up in the check below.
            for (int i = 0; i < lines; ++i) gf_log("thread " + std::to_string(t) + " line " + std::to_string(i) +
                                                   " " + std::string(40, char('a' + t)));
        });
    // The threads must have finished before the log is closed, as a line logged after closing is
    // dropped.
    for (auto& th : pool) th.join();
    gf_closeLog();
    std::istringstream in(readFile("Log.txt"));
    std::string line;
    std::getline(in, line);  // header
    int count = 0;
    std::set<std::string> seen;
    while (std::getline(in, line)) {
        int t = -1, i = -1;
        // The width of 63 in the format leaves room for the terminating null in these 64
        // characters.
        char tail[64] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %63s", &t, &i, tail), 3) << line;
        EXPECT_EQ(std::string(tail), std::string(40, char('a' + t))) << line;
        seen.insert(line);
        ++count;
    }
    EXPECT_EQ(count, threads * lines);
    // The count finds lost lines; the set finds a line written twice, because thread and line
    // number make each text unique.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * lines));
}

#ifndef _WIN32
// A process that logs, passes a flush point and is then killed outright: the lines written
// up to the flush point are in Log.txt, as a crash would leave it. (Made with fork, which
// Windows lacks.)
TEST_F(LogTest, LinesUpToTheFlushPointSurviveASigkill) {
    struct Case {
        const char* name;
        std::function<void()> logUpToTheFlushPoint;
        std::string expected;
    };
    // An error line reaches the disk by itself, while plain lines and continuations need the
    // explicit flush.
    const Case cases[] = {
        {"an error line",
         [] {
             gf_log("before the error");
             gf_logError("the error");
         },
         "before the error\n==> the error\n"},
        {"the flush of a reader round",
         [] {
             gf_log("a plain line");
             gf_logContinuation("and its continuation");
             gf_flushLog();
         },
         "a plain line\n          and its continuation\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("Log.txt");
        // The child reports through this pipe that it has passed its flush point, so the parent
        // does not kill it too early.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit or the signal alone, so that it never returns into the
        // test runner or runs the fixture's destructor in its copy of the process.
        if (child == 0) {
            ::close(ready[0]);
            try {
                gf_openLog();
                c.logUpToTheFlushPoint();
            } catch (...) {
                ::_exit(3);
            }
            const char byte = 'r';
            if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
            for (;;) ::pause();  // killed here, with the stream still open
        }
        ::close(ready[1]);
        char byte = 0;
        // The read ends with the byte, or with 0 when the child died before sending it. The latter
        // works because the parent has closed its own copy of the write end; otherwise it would
        // wait forever.
        const auto got = ::read(ready[0], &byte, 1);
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Checked after the kill and the wait, so a failing case leaves no child process behind.
        ASSERT_EQ(got, 1) << "the child did not reach its flush point, status " << status;
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        const auto text = readFile("Log.txt");
        const auto header = text.find('\n');
        ASSERT_NE(header, std::string::npos) << text;
        EXPECT_EQ(text.substr(header + 1), c.expected);
    }
}
#endif

TEST(StarBanner, Table) {
    // The parameters row is 34 + 1 + 10 + 1 + 34 = 80 characters wide, as long as the unbroken run
    // of 70 + 10 stars for an empty text. A text longer than n, 7 characters against 5, is written
    // without stars or blanks.
    struct Case {
        int n, m;
        bool before, after;
        std::string text, expected;
    } cases[] = {
        {70, 0, true, false, "parameters", "\n" + std::string(34, '*') + " parameters " + std::string(34, '*')},
        {70, 10, false, true, "", std::string(80, '*') + "\n"},
        {65, 0, false, false, "x", std::string(32, '*') + " x " + std::string(32, '*')},
        {5, 0, true, true, "toolong", "\ntoolong\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(gf_starBanner(c.n, c.m, c.before, c.after, c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace qdx
