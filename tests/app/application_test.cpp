/*
 * Runs the whole program through gf_appMain on a headless window and checks what it leaves behind:
 * exit code, stop state, log and parameters.xml. gf_appMain returns only when the program ends, so
 * tests that act on an open window put it on a second thread, wait for the window, press close and
 * join before they look at the results. Tests of an early end, or with the close requested
 * beforehand, call it directly. The restart test replaces the livery scan to decide how each
 * session ends. The shell helper tests do without gf_appMain and open the log and the window
 * themselves.
 */
#include <atomic>
#include <chrono>
#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "app/application.h"
#include "app/session.h"
#include "app/session_seams.h"
#include "core/errors.h"
#include "core/message_line.h"
#include "core/parameters.h"
#include "app/window_paint.h"
#include "app/shell_helpers.h"
#include "app_fixture.h"
#include "core/clock.h"
#include "core/timeutil.h"
#include "platform/shell.h"
#include "platform/ui/headless_ui.h"

namespace qdx {
namespace {

using test::readFile;
using test::writeFile;

// Gives nullopt when the file does not load or has no such entry. A value that is no number reads
// as 0, so "left" and "0" look the same here.
std::optional<int> lf_savedValue(const std::filesystem::path& file, const char* name) {
    pugi::xml_document doc;
    if (!doc.load_file(file.c_str())) return std::nullopt;
    // The name is put between single quotes in the XPath text, so it must not contain one itself.
    const auto node = doc.select_node(fmt::format("/parameters/parameter[@name='{}']", name).c_str()).node();
    if (!node) return std::nullopt;
    return node.attribute("value").as_int();
}

// "Sun Dec 20 01:28:13 2026"
bool lf_looksLikeTimeText(const std::string& s) {
    // A stands for a capital, a for a small letter and 9 for a digit; blanks and colons must match
    // themselves. A one-digit day with a blank in front would fail, but the fixture's clock starts
    // in the middle of a month.
    const std::string shape = "Aaa Aaa 99 99:99:99 9999";
    if (s.size() != shape.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const char want = shape[i];
        const bool ok = want == 'A'   ? (c >= 'A' && c <= 'Z')
                        : want == 'a' ? (c >= 'a' && c <= 'z')
                        : want == '9' ? (c >= '0' && c <= '9')
                                      : c == want;
        if (!ok) return false;
    }
    return true;
}

class ApplicationTest : public test::AppFixture {
protected:
    // The base comes first because it creates the folders and enters the program folder. The clock
    // must exist before the scoped clock, which is built on it.
    void SetUp() override {
        AppFixture::SetUp();
        clock.emplace(1'700'000'000, true);
        scopedClock.emplace(*clock);
    }
    // The reverse of SetUp: the scoped clock goes while the clock it was built on still exists,
    // and the folders go last.
    void TearDown() override {
        scopedClock.reset();
        AppFixture::TearDown();
    }

    // Runs the program on the headless window on its own thread; `whileOpen` runs once the
    // window exists, then the close button is pressed. Returns the exit code.
    int runUntilClosed(const std::function<void()>& whileOpen = {}) {
        // Atomic because the test thread polls it while the program runs. `code` can be a plain
        // int because it is read only after the join; 99 is none of the exit codes the tests
        // expect.
        std::atomic<bool> ended{false};
        int code = 99;
        std::thread app([&] {
            code = gf_appMain({UiBackend::Headless, &ui});
            ended = true;
        });
        // A program that ends before it makes a window also stops the wait, so `open` is false
        // only after a timeout. The callback is then skipped, as it is when the program has
        // already ended.
        const bool open = test::waitFor([&] { return ui.windowExists() || ended.load(); });
        if (open && !ended && whileOpen) whileOpen();
        // Requested in all cases, even after a timeout, because the join would otherwise wait for
        // a program that nobody closes.
        ui.requestClose();
        app.join();
        EXPECT_TRUE(open);
        return code;
    }

    std::filesystem::path parametersFile() const { return appData / "VLMR_P3D" / "parameters.xml"; }

    // Declared before the scoped clock, so that it is destroyed after it.
    std::optional<ManualClock> clock;
    std::optional<ScopedClock> scopedClock;
    HeadlessUi ui;
};

// The lock in `first` is held to the end of the test, which makes the program the second instance.
// It returns before any window exists, so no second thread is needed. The log's old text shows
// that the file was neither opened nor replaced.
TEST_F(ApplicationTest, ASecondInstanceEndsWithMinusOneAndTouchesNothing) {
    auto first = SingleInstanceLock::acquire(singleInstanceName);
    ASSERT_EQ(first.result(), SingleInstanceLock::Result::Acquired);
    writeFile(program / "Log.txt", "the first instance's log\n");

    EXPECT_EQ(gf_appMain({UiBackend::Headless, &ui}), -1);

    EXPECT_EQ(readFile(program / "Log.txt"), "the first instance's log\n");
    EXPECT_FALSE(std::filesystem::exists(program / "Log0.txt"));
    EXPECT_FALSE(std::filesystem::exists(appData / "VLMR_P3D"));
    EXPECT_FALSE(ui.windowExists());
    EXPECT_TRUE(ui.messageBoxes().empty());
}

// Started outside a program folder (no "docs"), the session shows its error and keeps the
// window open until the close button, which then ends the program.
TEST_F(ApplicationTest, CloseButtonStopsTheSessionWhichEndsTheProgramWithZero) {
    const std::string workerLine = "Error 41: VLMR_P3D must be run from the VLMR_P3D folder!";
    // Waiting for the log line makes sure that the session failed by itself before close is
    // pressed. The ASSERT leaves only the lambda, so runUntilClosed still closes the window and
    // joins the thread when the line never comes.
    const int code = runUntilClosed([&] { ASSERT_TRUE(test::waitFor([&] { return logHas(workerLine); })); });

    // The exit code is 0 although the exit reason is a system error: the reason goes to the log,
    // not to the caller.
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(stopRequested());
    EXPECT_TRUE(userClosed());
    // The error came first and stays the reason, although the user closed the window afterwards.
    EXPECT_EQ(exitReason(), ExitReason::SystemError);
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::errorText),
              "41: VLMR_P3D must be run from the VLMR_P3D folder!");
    EXPECT_EQ(ui.title(), "VLMR_P3D");

    const auto lines = logLines();
    // Guards the uses of the first and last line below.
    ASSERT_GE(lines.size(), 4U);
    EXPECT_NE(lines[0].find("(utc) VLMR_P3D version 11.7.0 for Prepar3D v5/v6"), std::string::npos);
    const auto worker = std::find(lines.begin(), lines.end(), workerLine);
    const auto exiting = std::find(lines.begin(), lines.end(), "Exiting: SYSTEM ERROR");
    ASSERT_NE(worker, lines.end());
    ASSERT_NE(exiting, lines.end());
    // Iterators into the same vector, so this compares positions: the error is logged before the
    // exit reason.
    EXPECT_LT(worker, exiting);
    EXPECT_TRUE(lf_looksLikeTimeText(lines.back())) << "the last line is the time of the end: " << lines.back();
    EXPECT_LT(exiting, lines.end() - 1);
    EXPECT_FALSE(logHas("Close window button clicked, closing VLMR_P3D ...")) << "shown, not logged";
    // There was no parameters.xml at the start, so these are the default position, written when
    // the program ended.
    EXPECT_EQ(lf_savedValue(parametersFile(), "MAIN_WINDOW_X"), 400);
    EXPECT_EQ(lf_savedValue(parametersFile(), "MAIN_WINDOW_Y"), 20);
}

// The close request is made before the window exists and must not be lost. Because it is already
// waiting, the call returns by itself and can run on the test's thread.
TEST_F(ApplicationTest, CloseBeforeTheFirstSessionRunsStillEndsTheProgram) {
    ui.requestClose();
    EXPECT_EQ(gf_appMain({UiBackend::Headless, &ui}), 0);
    EXPECT_TRUE(userClosed());
    EXPECT_TRUE(logHas("Exiting: SYSTEM ERROR")) << "the session that started was joined and ended";
}

TEST_F(ApplicationTest, ALogThatCannotBeOpenedEndsTheProgramBeforeAnyWindow) {
    std::filesystem::create_directories(program / "Log.txt");  // a folder where the log belongs
    // Code 1 is for a log that cannot be opened. The data folder failure further down ends with 0,
    // because there the log is open and can name the cause.
    EXPECT_EQ(gf_appMain({UiBackend::Headless, &ui}), 1);
    EXPECT_FALSE(ui.windowExists());
    EXPECT_FALSE(std::filesystem::exists(appData / "VLMR_P3D"));
}

TEST_F(ApplicationTest, AMissingDataFolderIsCreated) {
    ui.requestClose();
    // Shows that the fixture did not create the folder, so its presence afterwards is the
    // program's work.
    ASSERT_FALSE(std::filesystem::exists(appData / "VLMR_P3D"));
    EXPECT_EQ(gf_appMain({UiBackend::Headless, &ui}), 0);
    EXPECT_TRUE(std::filesystem::is_directory(appData / "VLMR_P3D"));
    EXPECT_EQ(dataFolder(), appData / "VLMR_P3D");
}

TEST_F(ApplicationTest, ADataFolderThatCannotBeCreatedEndsTheProgramWithALogLine) {
    writeFile(appData / "VLMR_P3D", "a file where the folder belongs");
    EXPECT_EQ(gf_appMain({UiBackend::Headless, &ui}), 0);
    EXPECT_FALSE(ui.windowExists());
    bool found = false;
    // Only the start of the line is compared, since the rest depends on the test's folder and the
    // system.
    for (const auto& l : logLines()) found = found || l.rfind("Failed to create directory: ", 0) == 0;
    EXPECT_TRUE(found);
}

// One run of the program: what parameters.xml holds before, where the window opens, where it is
// dragged and what is saved at the end.
struct PositionCase {
    const char* name;
    std::optional<std::string> parameters;  // parameters.xml before the start
    std::optional<Point> moveTo;            // where the user drags the window
    Point opened;
    std::optional<Point> saved;  // nullopt: parameters.xml is left as it was
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PositionCase. Without it a failure would print the raw bytes of the case.
void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

// A null argument leaves that entry out. LOG is written in each case as a bystander, to show that
// saving the position keeps other entries.
std::string lf_parameters(const char* x, const char* y) {
    std::string s = "<?xml version=\"1.0\"?>\n<parameters>\n";
    if (x) s += fmt::format("  <parameter name=\"MAIN_WINDOW_X\" value=\"{}\" />\n", x);
    if (y) s += fmt::format("  <parameter name=\"MAIN_WINDOW_Y\" value=\"{}\" />\n", y);
    s += "  <parameter name=\"LOG\" value=\"true\" />\n</parameters>\n";
    return s;
}

class WindowPosition : public ApplicationTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(WindowPosition, IsReadClampedAndSaved) {
    const auto& c = GetParam();
    if (c.parameters) writeFile(parametersFile(), *c.parameters);
    // Stays empty when the window never opened, so the comparison below fails instead of matching
    // a position of 0/0.
    std::optional<Point> opened;
    EXPECT_EQ(runUntilClosed([&] {
                  opened = ui.windowPosition();
                  // The opening position is taken before the drag, which then changes only what is
                  // saved.
                  if (c.moveTo) ui.setWindowPosition(c.moveTo->x, c.moveTo->y);
              }),
              0);
    EXPECT_EQ(opened, c.opened);
    if (c.saved) {
        EXPECT_EQ(lf_savedValue(parametersFile(), "MAIN_WINDOW_X"), c.saved->x);
        EXPECT_EQ(lf_savedValue(parametersFile(), "MAIN_WINDOW_Y"), c.saved->y);
        // The older copy appears when the original could not be parsed. It must hold the original
        // text to the byte, and the check that LOG survived is left out because nothing could be
        // read from such a file.
        const auto kept = parametersFile().parent_path() / "parameters0.xml";
        if (std::filesystem::exists(kept)) {
            EXPECT_EQ(readFile(kept), *c.parameters) << "an unreadable file is kept before it is replaced";
        } else if (c.parameters) {
            EXPECT_NE(readFile(parametersFile()).find("name=\"LOG\" value=\"true\""), std::string::npos)
                << "other entries stay";
        }
    } else {
        EXPECT_EQ(readFile(parametersFile()), *c.parameters);
    }
}

// The limits themselves do not count as inside: -30000 and 30000 are both replaced by the defaults
// 400 and 20. "left" reads as 0, which is inside, and is kept. A drag is judged for each axis
// alone: from 123/45 to -31000/500 the x is refused and stays 123 while the y is taken, so 123/500
// is saved. A drag to 30000/-30000 is refused on both axes and leaves 123/45.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowPosition,
    ::testing::Values(
        PositionCase{"no_file", std::nullopt, std::nullopt, {400, 20}, Point{400, 20}},
        PositionCase{"x_beyond_limit", lf_parameters("50000", nullptr), std::nullopt, {400, 20}, Point{400, 20}},
        PositionCase{"on_the_limits", lf_parameters("-30000", "30000"), std::nullopt, {400, 20}, Point{400, 20}},
        PositionCase{"inside", lf_parameters("123", "-45"), std::nullopt, {123, -45}, Point{123, -45}},
        PositionCase{"not_a_number", lf_parameters("left", "12"), std::nullopt, {0, 12}, Point{0, 12}},
        PositionCase{"moved_inside", lf_parameters("123", "45"), Point{10, 700}, {123, 45}, Point{10, 700}},
        PositionCase{"moved_beyond_left", lf_parameters("123", "45"), Point{-31000, 500}, {123, 45},
                     Point{123, 500}},
        PositionCase{"moved_onto_limits", lf_parameters("123", "45"), Point{30000, -30000}, {123, 45},
                     Point{123, 45}},
        PositionCase{"unreadable_file_kept_as_generation", std::string("<parameters><parameter name="), std::nullopt, {400, 20},
                     Point{400, 20}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplicationTest, APositionOnALimitIsReplacedAndLoggedOnceAtStart) {
    writeFile(parametersFile(), lf_parameters("50000", "20"));
    EXPECT_EQ(runUntilClosed(), 0);
    // The session's listing of every setting (between the star banners) is not the window's.
    int count = 0;
    // Each line that begins with a star flips the flag, so the lines between an opening and a
    // closing banner are skipped. The listing also prints the position and would spoil the count.
    bool inListing = false, sawY = false;
    for (const auto& l : logLines()) {
        if (!l.empty() && l.front() == '*') {
            inListing = !inListing;
            continue;
        }
        if (inListing) continue;
        count += l == "MAIN_WINDOW_X=400" ? 1 : 0;
        sawY = sawY || l == "MAIN_WINDOW_Y=20";
    }
    EXPECT_EQ(count, 1) << "the start writes and logs it; the end writes while stopping, unlogged";
    EXPECT_FALSE(sawY) << "a value inside the limits is not rewritten at start";
}

// A program folder that lets a session's start-up run to its livery scan, where the test's
// scan decides how the session ends.
class RestartLoopTest : public ApplicationTest {
protected:
    void SetUp() override {
        ApplicationTest::SetUp();
        std::filesystem::create_directories(program / "docs");
        std::filesystem::create_directories(dir / "p3d" / "Scenery");
        writeFile(program / "RealTraffic.lic", "{\"License\":\"restart-loop\"}\n");
        std::filesystem::permissions(program / "RealTraffic.lic",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace);
        // The version is the one the program logs at its start, and the simulator path points to
        // the folder with Scenery made above, so the session has what it needs to reach the scan.
        writeFile(parametersFile(), "<?xml version=\"1.0\"?>\n<parameters>\n"
                                    "  <parameter name=\"PROGRAM_VERSION\" value=\"11.7.0\" />\n"
                                    "  <parameter name=\"SIM_INSTALL_PATH\" value=\"" +
                                        (dir / "p3d").string() + "\" />\n</parameters>\n");
        // Starts from the default seams; the test then replaces only the livery scan.
        gf_resetSessionSeams();
        restartPending = false;
    }
    // The hook and the scan hold references to locals of the test body, which are gone by now, so
    // both are cleared before anything else is taken down.
    void TearDown() override {
        gf_setSessionWorkerEndForTests({});
        gf_resetSessionSeams();
        restartPending = false;
        ApplicationTest::TearDown();
    }
    // Counts whole lines that match exactly, not lines that merely contain the text.
    int count(const std::string& line) {
        const auto lines = logLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
};

// Each session asks for NEW SETTINGS while it starts; the last one is closed by the user.
// Every restart must start the next session, however the window thread and the ending
// worker interleave: a worker that is slow to end after its restart message must not make
// the window drop that message.
TEST_F(RestartLoopTest, ManyRestartsInARowStartEveryNextSession) {
    constexpr int restarts = 40;
    std::atomic<int> ends{0};
    gf_setSessionWorkerEndForTests([&] {
        // Every other worker ends slowly, so that the message is handled while it ends
        // (a deliberate widening of the gap, not a wait for an event).
        if (ends.fetch_add(1) % 2 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    std::atomic<int> sessions{0};
    // Installed before the program's thread starts. The counter returns the old value, hence the +
    // 1: sessions 1 to 40 ask for new settings, and session 41 gives 41 <= 40, which is false, and
    // closes.
    gf_sessionSeams().scanLiveries = [&] {
        if (sessions.fetch_add(1) + 1 <= restarts) {
            gf_requestStop(ExitReason::NewSettings, 1);
        } else {
            gf_requestUserClose();
        }
    };
    std::atomic<bool> ended{false};
    int code = 99;
    std::thread app([&] {
        code = gf_appMain({UiBackend::Headless, &ui});
        ended = true;
    });
    // The last session ends the program by itself, so no close button is pressed on the good path.
    // The limit covers all 41 sessions together.
    const bool allRan = test::waitFor([&] { return ended.load(); }, std::chrono::seconds(60));
    // A lost restart leaves the window without a session: its close ends the program.
    if (!allRan) ui.requestClose();
    app.join();

    EXPECT_TRUE(allRan) << "stalled after " << sessions.load() << " sessions";
    EXPECT_EQ(code, 0);
    // One session more than restarts, and as many worker ends as sessions: none was lost and none
    // started twice.
    EXPECT_EQ(sessions.load(), restarts + 1);
    EXPECT_EQ(ends.load(), restarts + 1);
    EXPECT_EQ(count("Exiting: NEW SETTINGS"), restarts);
    EXPECT_EQ(count("Exiting: USER CLOSED SIM"), 1);
    EXPECT_FALSE(restartPending.load());
}

// --- shell helpers ---

class ShellHelpersTest : public test::AppFixture {
protected:
    // gf_appMain is not running here, so the log and the window that the helpers report to are
    // opened by hand.
    void SetUp() override {
        AppFixture::SetUp();
        gf_openLog();
        ASSERT_TRUE(ui.createWindow("VLMR_P3D", 400, 20, window));
    }
    // The opener script writes one argument per line, so a path with blanks stays one entry, and a
    // second argument would show as a second entry.
    std::vector<std::string> openerArguments() { return lines(readFile(openerArgs())); }
    static std::vector<std::string> lines(const std::string& s) {
        std::vector<std::string> out;
        std::istringstream in(s);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    // Declared before the window, which is built on it and must be destroyed first.
    HeadlessUi ui;
    MainWindow window{ui};
};

TEST_F(ShellHelpersTest, AppDataPathIsTheRoamingFolderOrEmptyWithAnErrorLine) {
    EXPECT_EQ(gf_appDataPath(), appData);
    EXPECT_FALSE(logHas("==> Could not find the AppData path"));
    // An empty path stands for a system that cannot name the folder. Passing nullopt would instead
    // lift the override, as TearDown does.
    gf_setRoamingAppDataOverride(std::filesystem::path());
    EXPECT_EQ(gf_appDataPath(), std::filesystem::path());
    EXPECT_TRUE(logHas("==> Could not find the AppData path"));
}

TEST_F(ShellHelpersTest, TheManualsFolderOpensOnlyWhenTheManualIsThere) {
    useFolderOpener(0);
    std::filesystem::create_directories(program / "docs");
    // The docs folder exists but is empty, so the check is for the manual itself and not for its
    // folder.
    EXPECT_FALSE(gf_openManual());
    ASSERT_EQ(ui.messageBoxes().size(), 1U);
    EXPECT_EQ(ui.messageBoxes()[0].text, "Could not open local folder with Manual");
    EXPECT_EQ(ui.messageBoxes()[0].caption, "VLMR");
    EXPECT_EQ(ui.messageBoxes()[0].icon, MessageIcon::Warning);
    // Only the opener script writes this file, so its absence shows that the script was never
    // started.
    EXPECT_FALSE(std::filesystem::exists(openerArgs())) << "nothing was opened";

    writeFile(program / "docs" / "Manual.pdf", "%PDF");
    EXPECT_TRUE(gf_openManual());
    EXPECT_EQ(openerArguments(), (std::vector<std::string>{(program / "docs").string()}));
    // Still the one box from the first attempt; success shows none.
    EXPECT_EQ(ui.messageBoxes().size(), 1U);
}

TEST_F(ShellHelpersTest, TheParametersFolderOpensWhenParametersXmlExists) {
    useFolderOpener(0);
    // Neither the file nor its folder exists yet; the same call succeeds once the file is written.
    EXPECT_FALSE(gf_openParametersFolder());
    ASSERT_EQ(ui.messageBoxes().size(), 1U);
    EXPECT_EQ(ui.messageBoxes()[0].text, "Could not open folder with parameters.xml");

    writeFile(appData / "VLMR_P3D" / "parameters.xml", "<parameters/>");
    EXPECT_TRUE(gf_openParametersFolder());
    EXPECT_EQ(openerArguments(), (std::vector<std::string>{(appData / "VLMR_P3D").string()}));
}

TEST_F(ShellHelpersTest, TheAirportsScanWithoutAddonFoldersOpensTheManualAndTheParametersFolder) {
    // The session's scan entry hands the shell to the scan: the manual is tried (no Manual.pdf,
    // so its message box) and then the parameters folder opens, before error 49.
    useFolderOpener(0);
    // With no add-on folder set, the scan has nowhere to look and takes the path to error 49.
    for (auto& f : gf_settings().afolder) f.setValue({});
    writeFile(appData / "VLMR_P3D" / "parameters.xml", "<parameters/>");
    // Stays 0 when nothing is thrown, which the check for 49 then reports.
    int code = 0;
    try {
        gf_sessionSeams().scanAirports();
    } catch (const UserErrorException& e) {
        code = e.code();
    }
    EXPECT_EQ(code, 49);
    ASSERT_EQ(ui.messageBoxes().size(), 1U);
    EXPECT_EQ(ui.messageBoxes()[0].text, "Could not open local folder with Manual");
    // The script overwrites its file on each start, so this is the folder opened last. The message
    // box checked above belongs to the manual, which was tried first.
    EXPECT_EQ(openerArguments(), (std::vector<std::string>{(appData / "VLMR_P3D").string()}));
}

// Three failures that all give false: the opener ends with code 4, the file is missing, and a bare
// relative name has no parent folder.
TEST_F(ShellHelpersTest, AFolderThatTheShellCannotOpenIsReported) {
    useFolderOpener(4);
    writeFile(program / "some file.txt", "x");
    EXPECT_FALSE(gf_openContainingFolder(program / "some file.txt"));
    EXPECT_FALSE(gf_openContainingFolder(program / "missing.txt"));
    writeFile(program / "relative.txt", "x");
    EXPECT_FALSE(gf_openContainingFolder("relative.txt")) << "no parent folder to open";
    bool logged = false;
    // Compares only the prefix, and one such line is enough; the test does not fix which of the
    // three failures wrote it.
    for (const auto& l : logLines()) logged = logged || l.rfind("gf_openContainingFolder: ", 0) == 0;
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace qdx
