#pragma once
// The window without a display: it keeps each control's state, queues posted messages and
// user actions until the loop (or a test's pump) handles them, and records every paint as a
// display list. Tests act as the user through click, userSelect, typeAndEnter and
// requestClose; all of these, like every UiPort call, may come from any thread.
//
// The loop sleeps until there is work: every post, user action, repaint request and quit
// wakes it, and so does a close signal while it takes them (setCloseOnSignals).
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/control_model.h"

namespace qdx {

struct DisplayItem {
    enum class Kind { Fill, Line, Text };
    Kind kind = Kind::Fill;
    Rect rect;         // Fill
    Point from, to;    // Line
    Point at;          // Text: top-left corner
    std::string text;  // Text
    Rgb colour;
};
using DisplayList = std::vector<DisplayItem>;

struct RecordedMessageBox {
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::Information;
};

class HeadlessUi final : public UiPortBase {
public:
    HeadlessUi();
    ~HeadlessUi() override;
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    bool createWindow(std::string_view title, int x, int y, UiHandler& handler) override;
    bool show() override;
    int run() override;
    int pump() override;
    void quit(int code) override;
    bool windowExists() const override { return created_.load(); }
    void postMessage(std::uint32_t message) override;
    void invalidate(const Rect& area, bool erase) override;
    void requestClose() override;
    void setTopmost(bool on) override { topmost_.store(on); }
    std::optional<Point> windowPosition() override;
    void setWindowPosition(int x, int y) override;
    void messageBox(std::string_view text, std::string_view caption, MessageIcon icon) override;

    // --- the user and the test ---
    // A click on an enabled push button or check box (the mark stays as it is).
    bool click(ControlId id);
    // The user picks item `index` of an enabled drop-down list.
    bool userSelect(ControlId id, int index);
    // The user types a text into an enabled edit box and presses Enter.
    bool typeAndEnter(ControlId id, std::string_view text);
    // Makes SIGINT/SIGTERM (counted by a SignalCloseScope) act as the close button.
    void setCloseOnSignals(bool on);
    // Called on the window thread after each paint with what it drew. Set it before the
    // window is created.
    void setPaintListener(std::function<void(const DisplayList&)> listener) { paintListener_ = std::move(listener); }
    // Makes text reads of a control fail.
    bool setReadFailure(ControlId id, bool fail) { return model_.setReadFailure(id, fail); }

    DisplayList lastPaint() const;
    int paintCount() const { return paintCount_.load(); }
    // The areas invalidated since the last call (at most the latest 256).
    std::vector<Rect> takeInvalidations();
    std::vector<RecordedMessageBox> messageBoxes() const;
    bool topmost() const { return topmost_.load(); }
    std::string title() const;
    bool quitRequested() const { return quitRequested_.load(); }
    std::size_t pendingEvents() const;
    // How often run() has gone to sleep for want of work.
    int loopWaits() const { return loopWaits_.load(); }

protected:
    bool createNativeControl(const ControlSpec&) override { return true; }
    void controlChanged(ControlId) override {}

private:
    struct Event {
        enum class Kind { Message, Command, Close };
        Kind kind = Kind::Message;
        std::uint32_t message = 0;
        ControlId id = 0;
        ControlEvent event = ControlEvent::Clicked;
    };
    void enqueue(const Event& e);
    void paintNow();
    // Wakes the loop, or keeps its next wait from sleeping (any thread).
    void wake();
    // Sleeps until wake() or a close signal; takes the wakes.
    void waitForWork();

    mutable std::mutex mutex_;  // everything below that is not atomic
    std::deque<Event> queue_;
    std::string title_;
    Point position_;
    DisplayList lastPaint_;
    std::vector<Rect> invalidations_;
    std::vector<RecordedMessageBox> boxes_;
    bool dirty_ = false;

    UiHandler* handler_ = nullptr;  // set once, before any other thread can see the window
    std::function<void(const DisplayList&)> paintListener_;  // set before the window exists
    int wakeFd_ = -1;  // an eventfd: readable while a wake is pending
    std::atomic<bool> created_{false};
    std::atomic<bool> shown_{false};
    std::atomic<bool> topmost_{false};
    std::atomic<bool> closeOnSignals_{false};
    std::atomic<bool> quitRequested_{false};
    std::atomic<int> quitCode_{0};
    std::atomic<int> paintCount_{0};
    std::atomic<int> loopWaits_{0};
};

}  // namespace qdx
