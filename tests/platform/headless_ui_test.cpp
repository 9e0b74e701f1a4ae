/*
 * Drives the headless window through its public calls and checks what reaches the handler. Control
 * state can be read back at once, while user actions, posted messages, repaints and close requests
 * wait until pump() or run() delivers them. One fixture pumps by hand on the test thread, a second
 * runs the loop on a thread of its own to test sleeping and waking, and a last test uses a window
 * that was never created. createWindow() has to come before show(), which does the first paint.
 */
#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/signals.h"
#include "platform/ui/headless_ui.h"
#include "support/test_support.h"

namespace qdx {
namespace {

constexpr ControlId kButton = 32804;
constexpr ControlId kCheck = 32778;
constexpr ControlId kEdit = 32829;
constexpr ControlId kList = 32815;

// Records what the window tells its procedure, and paints a fixed picture.
class RecordingHandler : public UiHandler {
public:
    struct Command {
        ControlId id;
        ControlEvent event;
        bool operator==(const Command&) const = default;
    };
    void onCreate(UiPort& ui) override {
        ++creates;
        // The last value creates the button disabled, which DisabledControlsReportNothing starts
        // from. The check box below is created enabled and marked.
        ui.createControl({ControlKind::PushButton, kButton, 596, 175, 40, 20, "tblo", false});
        ui.createControl({ControlKind::CheckBox, kCheck, 652, 149, 12, 12, "", true, true});
        ui.createControl({ControlKind::EditBox, kEdit, 107, 259, 100, 16, "", true});
        ui.createControl({ControlKind::DropDownList, kList, 217, 226, 50, 200, "", true});
    }
    void onPaint(Painter& p) override {
        p.fillRect({0, 0, 880, 28}, {0, 0, 0});
        p.line({0, 28}, {880, 28}, {255, 255, 255});
        p.text(3, 7, "Version 11.7.0", {50, 205, 50});
        // text() returns false for a text that isn't well-formed UTF-8. The result is kept for
        // this call alone, because paintText is what a test changes.
        validTextDrawn = p.text(3, 455, paintText, {255, 255, 0});
    }
    void onClose() override {
        ++closes;
        if (quitOnClose) ui->quit(7);
    }
    void onCommand(ControlId id, ControlEvent event) override { commands.push_back({id, event}); }
    void onMessage(std::uint32_t message) override {
        messages.push_back(message);
        // Raises the signal from inside a callback, so it arrives while the loop is at work. The
        // default 0 switches this off as long as no test posts message 0.
        if (message == raiseOnMessage) std::raise(SIGTERM);
    }

    UiPort* ui = nullptr;
    int creates = 0;
    int closes = 0;
    bool quitOnClose = false;
    std::uint32_t raiseOnMessage = 0;
    std::string paintText = "hello";
    bool validTextDrawn = false;
    std::vector<Command> commands;
    std::vector<std::uint32_t> messages;
};

class HeadlessUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before createWindow(), since the callbacks use this pointer to quit. A failed
        // assertion in SetUp() keeps the test body from running.
        handler.ui = &ui;
        ASSERT_TRUE(ui.createWindow("VLMR_P3D", 400, 20, handler));
        ASSERT_TRUE(ui.show());
    }
    HeadlessUi ui;
    RecordingHandler handler;
};

TEST_F(HeadlessUiTest, WindowIsCreatedOnceWithItsControlsAndPaintedByShow) {
    EXPECT_EQ(handler.creates, 1);
    // The second call is refused and changes nothing: the title and position checked next are
    // those of the first.
    EXPECT_FALSE(ui.createWindow("again", 0, 0, handler));
    EXPECT_EQ(ui.title(), "VLMR_P3D");
    EXPECT_EQ(ui.windowPosition(), (Point{400, 20}));
    EXPECT_EQ(ui.paintCount(), 1);
    EXPECT_TRUE(ui.hasControl(kButton));
    EXPECT_FALSE(ui.hasControl(1));
    EXPECT_FALSE(ui.createControl({ControlKind::PushButton, kButton, 0, 0, 1, 1, "dup"}));
    EXPECT_EQ(ui.isEnabled(kButton), false);
    EXPECT_EQ(ui.isChecked(kCheck), true);
    EXPECT_EQ(ui.getText(kButton), "tblo");
}

TEST_F(HeadlessUiTest, CheckBoxClickReportsTheCommandAndKeepsItsMark) {
    ASSERT_TRUE(ui.click(kCheck));
    // pump() returns the number of events it delivered, here the one click.
    EXPECT_EQ(ui.pump(), 1);
    ASSERT_EQ(handler.commands.size(), 1U);
    EXPECT_EQ(handler.commands[0], (RecordingHandler::Command{kCheck, ControlEvent::Clicked}));
    EXPECT_EQ(ui.isChecked(kCheck), true);
    ui.setCheck(kCheck, false);
    EXPECT_EQ(ui.isChecked(kCheck), false);
    ui.setCheck(kEdit, true);  // not a check box: no mark to set
    EXPECT_EQ(ui.isChecked(kEdit), std::nullopt);
}

// Three actions on disabled controls are refused at the call itself and never queued, so the pump
// delivers only the click made after the button was enabled. Enabling and disabling raise no
// command of their own.
TEST_F(HeadlessUiTest, DisabledControlsReportNothing) {
    EXPECT_FALSE(ui.click(kButton));
    ui.enable(kButton, true);
    EXPECT_TRUE(ui.click(kButton));
    ui.enable(kCheck, false);
    EXPECT_FALSE(ui.click(kCheck));
    ui.enable(kEdit, false);
    EXPECT_FALSE(ui.typeAndEnter(kEdit, "x"));
    ui.pump();
    ASSERT_EQ(handler.commands.size(), 1U);
    EXPECT_EQ(handler.commands[0].id, kButton);
}

TEST_F(HeadlessUiTest, EditBoxReportsEnterAndKeepsTheTypedText) {
    EXPECT_EQ(ui.getText(kEdit), "");
    ASSERT_TRUE(ui.typeAndEnter(kEdit, "DLH123"));
    ui.pump();
    ASSERT_EQ(handler.commands.size(), 1U);
    EXPECT_EQ(handler.commands[0], (RecordingHandler::Command{kEdit, ControlEvent::Enter}));
    EXPECT_EQ(ui.getText(kEdit), "DLH123");
    EXPECT_FALSE(ui.typeAndEnter(kButton, "x"));
}

// A caller must be able to tell an empty box from a failed read: the first gives an empty string,
// while an unknown id or a read made to fail gives nullopt.
TEST_F(HeadlessUiTest, FailedTextReadIsNotAnEmptyText) {
    EXPECT_EQ(ui.getText(kEdit), std::optional<std::string>(""));
    EXPECT_EQ(ui.getText(4711), std::nullopt);
    ASSERT_TRUE(ui.setReadFailure(kEdit, true));
    EXPECT_EQ(ui.getText(kEdit), std::nullopt);
}

TEST_F(HeadlessUiTest, ProgrammaticSelectionRaisesNoNotificationButTheUsersDoes) {
    for (const char* item : {"10", "20", "40"}) ui.comboAdd(kList, item);
    EXPECT_TRUE(ui.comboSelectIndex(kList, 2));
    ui.setText(kList, "20");  // writing a text into a list selects that item
    EXPECT_EQ(ui.comboSelection(kList), 1);
    ui.pump();
    EXPECT_TRUE(handler.commands.empty());

    ASSERT_TRUE(ui.userSelect(kList, 0));
    // Index 3 is one past the last of three items: it is refused, leaves item 0 selected and
    // queues nothing.
    EXPECT_FALSE(ui.userSelect(kList, 3));
    ui.pump();
    ASSERT_EQ(handler.commands.size(), 1U);
    EXPECT_EQ(handler.commands[0], (RecordingHandler::Command{kList, ControlEvent::SelectionChanged}));
    EXPECT_EQ(ui.comboSelection(kList), 0);
    EXPECT_EQ(ui.getText(kList), "10");
}

TEST_F(HeadlessUiTest, PrivateMessagesArriveInOrderWhenPumped) {
    ui.postMessage(0x8001);
    ui.postMessage(0x8002);
    EXPECT_EQ(ui.pendingEvents(), 2U);
    EXPECT_TRUE(handler.messages.empty());
    EXPECT_EQ(ui.pump(), 2);
    EXPECT_EQ(handler.messages, (std::vector<std::uint32_t>{0x8001, 0x8002}));
}

TEST_F(HeadlessUiTest, WritesFromOtherThreadsNeverWaitForTheWindowThread) {
    // The window thread does not pump while the writers run: a write that waited for it
    // would never return and the joins would hang.
    for (const char* item : {"a", "b"}) ui.comboAdd(kList, item);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, because the loop variable changes while the thread runs.
        writers.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) {
                ui.setText(kEdit, "from a worker");
                ui.enable(kButton, (i % 2) == 0);
                ui.comboSelectIndex(kList, i % 2);
                ui.invalidate({0, 448, 880, 476}, true);
                // The number carries its thread: i stays below 0x1000, so shifting right by 12
                // bits leaves 0x10 + t. Thread 2 with i = 5 posts 0x12005, which gives 0x12.
                ui.postMessage(static_cast<std::uint32_t>(0x10000 + t * 0x1000 + i));
                ui.setTopmost(i % 2 == 0);
            }
        });
    }
    for (auto& w : writers) w.join();
    // 4 threads with 200 messages each make 800. The control writes and the repaints are not
    // counted as events.
    EXPECT_EQ(ui.pump(), 800);
    ASSERT_EQ(handler.messages.size(), 800U);
    // Each thread's messages keep their order.
    for (int t = 0; t < 4; ++t) {
        std::uint32_t last = 0;
        for (auto m : handler.messages) {
            if ((m >> 12) != static_cast<std::uint32_t>(0x10 + t)) continue;
            EXPECT_GT(m, last);
            last = m;
        }
    }
    // The writers all set the same text, so the result doesn't depend on which came last. The
    // button state and the selection do depend on it and are not checked.
    EXPECT_EQ(ui.getText(kEdit), "from a worker");
    // One paint from show() and one for all 800 invalidations together, which are merged into a
    // single repaint.
    EXPECT_EQ(ui.paintCount(), 2);
}

TEST_F(HeadlessUiTest, PaintRecordsItsDisplayListAndSkipsInvalidText) {
    auto list = ui.lastPaint();
    // Two shapes and two texts, in the order in which onPaint() drew them.
    ASSERT_EQ(list.size(), 4U);
    EXPECT_EQ(list[0].kind, DisplayItem::Kind::Fill);
    EXPECT_EQ(list[0].rect, (Rect{0, 0, 880, 28}));
    EXPECT_EQ(list[1].kind, DisplayItem::Kind::Line);
    EXPECT_EQ(list[1].from, (Point{0, 28}));
    EXPECT_EQ(list[1].colour, (Rgb{255, 255, 255}));
    EXPECT_EQ(list[3].kind, DisplayItem::Kind::Text);
    EXPECT_EQ(list[3].at, (Point{3, 455}));
    EXPECT_EQ(list[3].text, "hello");
    EXPECT_TRUE(handler.validTextDrawn);

    ui.pump();
    EXPECT_EQ(ui.paintCount(), 1) << "nothing invalidated, nothing painted";

    handler.paintText = "bad \xC3\x28 text";
    ui.invalidate({0, 448, 880, 476}, true);
    ui.pump();
    EXPECT_EQ(ui.paintCount(), 2);
    EXPECT_FALSE(handler.validTextDrawn);
    // The refused text leaves no item behind, but the rest of the picture is kept, so 3 of the 4
    // items remain.
    EXPECT_EQ(ui.lastPaint().size(), 3U);
    // Taking the rectangles also empties the record, and painting doesn't: the rectangle is still
    // there after the pump.
    EXPECT_EQ(ui.takeInvalidations(), (std::vector<Rect>{{0, 448, 880, 476}}));
    EXPECT_TRUE(ui.takeInvalidations().empty());
}

// The message was posted before the close request and must be delivered before the quit ends the
// loop.
TEST_F(HeadlessUiTest, RunReturnsTheQuitCodeAndCloseRequestsReachTheProcedure) {
    handler.quitOnClose = true;
    ui.postMessage(0x8001);
    ui.requestClose();
    EXPECT_EQ(ui.run(), 7);
    EXPECT_EQ(handler.closes, 1);
    EXPECT_EQ(handler.messages, (std::vector<std::uint32_t>{0x8001}));
}

TEST_F(HeadlessUiTest, SigtermActsAsTheCloseButton) {
    // Has to exist before the signal is raised: the default action of SIGTERM would end the test
    // process.
    SignalCloseScope signals;
    ui.setCloseOnSignals(true);
    handler.quitOnClose = true;
    handler.raiseOnMessage = 0x8001;
    ui.postMessage(0x8001);
    EXPECT_EQ(ui.run(), 7);
    EXPECT_EQ(handler.closes, 1);
}

TEST_F(HeadlessUiTest, SignalsCloseOnlyAWindowThatAsksForThem) {
    SignalCloseScope signals;
    std::raise(SIGINT);
    ui.pump();
    EXPECT_EQ(handler.closes, 0);
    // A signal that came before the window looked is not lost.
    ui.setCloseOnSignals(true);
    ui.pump();
    EXPECT_EQ(handler.closes, 1);
    std::raise(SIGTERM);
    std::raise(SIGINT);
    ui.pump();
    // Signals are counted, not merged: the two raised since the last pump bring two closes on top
    // of the first.
    EXPECT_EQ(handler.closes, 3);
}

TEST_F(HeadlessUiTest, MessageBoxesTopmostAndPositionAreRecorded) {
    ui.messageBox("Could not open folder with parameters.xml", "VLMR", MessageIcon::Warning);
    const auto boxes = ui.messageBoxes();
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].text, "Could not open folder with parameters.xml");
    EXPECT_EQ(boxes[0].caption, "VLMR");
    EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
    EXPECT_FALSE(ui.topmost());
    ui.setTopmost(true);
    EXPECT_TRUE(ui.topmost());
    // A position far outside a normal screen is stored as given and not moved back into view.
    ui.setWindowPosition(-31000, 5);
    EXPECT_EQ(ui.windowPosition(), (Point{-31000, 5}));
}

// A procedure that the test thread watches while the loop runs on a thread of its own.
class LoopHandler : public UiHandler {
public:
    void onCreate(UiPort&) override {}
    void onPaint(Painter&) override { paints.fetch_add(1); }
    void onClose() override {
        closes.fetch_add(1);
        if (quitOnClose) ui->quit(7);
    }
    void onCommand(ControlId, ControlEvent) override {}
    void onMessage(std::uint32_t message) override { lastMessage.store(message); }

    UiPort* ui = nullptr;
    bool quitOnClose = false;  // set before the loop runs
    // Atomic because the loop's thread writes these while the test thread reads them. The plain
    // fields above are safe only as long as they are set before the loop's thread starts.
    std::atomic<int> paints{0};
    std::atomic<int> closes{0};
    std::atomic<std::uint32_t> lastMessage{0};
};

class HeadlessLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        handler.ui = &ui;
        ASSERT_TRUE(ui.createWindow("VLMR_P3D", 400, 20, handler));
        ASSERT_TRUE(ui.show());
    }
    void TearDown() override {
        // A loop that did not end as the test wanted is ended here (and a loop that
        // quit() cannot wake hangs the test).
        if (loop.joinable()) {
            ui.quit(-1);
            loop.join();
        }
    }
    void startLoop() {
        loop = std::thread([this] { code.store(ui.run()); });
    }
    // Blocks until run() returns, so a test must have caused a quit before it calls this.
    int joinLoop() {
        loop.join();
        return code.load();
    }
    // The loop has gone to sleep more than `n` times.
    bool sleptMoreThan(int n) {
        // loopWaits() only grows, so a test has to read it before it hands over work; read
        // afterwards, it might already include the sleep being waited for.
        return test::waitFor([&] { return ui.loopWaits() > n; });
    }

    HeadlessUi ui;
    LoopHandler handler;
    std::thread loop;
    // 99 is a code that none of these tests quits with, so it can't pass for a result of run().
    std::atomic<int> code{99};
};

TEST_F(HeadlessLoopTest, TheSleepingLoopWakesForWorkFromAnotherThread) {
    startLoop();
    // Without this the loop might still be awake and find the work by itself, and the wake-up
    // would go untested.
    ASSERT_TRUE(sleptMoreThan(0));

    int slept = ui.loopWaits();
    ui.postMessage(0x8001);
    EXPECT_TRUE(test::waitFor([&] { return handler.lastMessage.load() == 0x8001; }));
    EXPECT_TRUE(sleptMoreThan(slept)) << "back to sleep once the work is done";

    slept = ui.loopWaits();
    const int paints = handler.paints.load();
    ui.invalidate({0, 448, 880, 476}, true);
    EXPECT_TRUE(test::waitFor([&] { return handler.paints.load() == paints + 1; }));
    EXPECT_TRUE(sleptMoreThan(slept));

    slept = ui.loopWaits();
    ui.requestClose();
    // quitOnClose is false here, so the close is only counted and the loop goes back to sleep
    // until quit(5).
    EXPECT_TRUE(test::waitFor([&] { return handler.closes.load() == 1; }));
    EXPECT_TRUE(sleptMoreThan(slept));

    ui.quit(5);
    EXPECT_EQ(joinLoop(), 5);
}

TEST_F(HeadlessLoopTest, ACloseSignalWakesTheSleepingLoop) {
    SignalCloseScope signals;
    ui.setCloseOnSignals(true);
    handler.quitOnClose = true;
    startLoop();
    ASSERT_TRUE(sleptMoreThan(0));
    std::raise(SIGTERM);  // handled on this thread, not the loop's
    // Stops the test if the close never came, since joinLoop() would then wait for good;
    // TearDown() ends the loop instead.
    ASSERT_TRUE(test::waitFor([&] { return handler.closes.load() == 1; }));
    EXPECT_EQ(joinLoop(), 7);
    EXPECT_EQ(handler.closes.load(), 1);
}

TEST_F(HeadlessLoopTest, ASignalWhileTheLoopIgnoresSignalsWaitsForItsTurn) {
    SignalCloseScope signals;
    startLoop();
    ASSERT_TRUE(sleptMoreThan(0));
    std::raise(SIGINT);
    EXPECT_EQ(handler.closes.load(), 0);
    // Taken once the window asks for signals, which wakes the loop.
    ui.setCloseOnSignals(true);
    EXPECT_TRUE(test::waitFor([&] { return handler.closes.load() == 1; }));
    // The handler doesn't quit on a close in this test, so the loop has to be ended explicitly.
    ui.quit(3);
    EXPECT_EQ(joinLoop(), 3);
}

// Without a window, repaints and messages are dropped and not kept for later: the pump finds
// nothing to deliver.
TEST(HeadlessUiNoWindow, HasNoPositionAndPaintsNothing) {
    HeadlessUi ui;
    EXPECT_FALSE(ui.windowExists());
    EXPECT_EQ(ui.windowPosition(), std::nullopt);
    EXPECT_FALSE(ui.show());
    ui.invalidate({0, 0, 10, 10}, true);
    ui.postMessage(0x8001);
    EXPECT_EQ(ui.pump(), 0);
    EXPECT_EQ(ui.paintCount(), 0);
}

}  // namespace
}  // namespace qdx
