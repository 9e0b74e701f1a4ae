/*
 * Runs a window's event loop without a display. Calls from other threads and simulated user
 * actions become events in one mutex-guarded queue, and each such call then writes to an eventfd
 * that ends the loop's sleep. The loop alternates between pump(), which takes the whole queue,
 * hands it to the handler in order and repaints if something was invalidated, and a poll() that
 * blocks until the next wake or close signal. Painting goes to a recorder whose list replaces the
 * last one kept. The mutex is not recursive, so it is released before the handler or the paint
 * listener is called.
 */
#include "platform/ui/headless_ui.h"

#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/signals.h"

namespace qdx {
namespace {

constexpr std::size_t lf_maxInvalidations = 256;
// Only without an eventfd: the loop then looks for work this often.
constexpr int lf_fallbackPollMs = 10;

// Turns each drawing call into one item appended to the caller's list, which must outlive the
// painter.
class RecordingPainter final : public Painter {
public:
    explicit RecordingPainter(DisplayList& out) : out_(out) {}
    void fillRect(const Rect& area, Rgb colour) override {
        DisplayItem d;
        d.kind = DisplayItem::Kind::Fill;
        d.rect = area;
        d.colour = colour;
        out_.push_back(std::move(d));
    }
    void line(Point from, Point to, Rgb colour) override {
        DisplayItem d;
        d.kind = DisplayItem::Kind::Line;
        d.from = from;
        d.to = to;
        d.colour = colour;
        out_.push_back(std::move(d));
    }
    bool text(int x, int y, std::string_view utf8, Rgb colour) override {
        // Refused text leaves no item behind, so the list holds only what was accepted.
        if (!isDrawable(utf8)) return false;
        DisplayItem d;
        d.kind = DisplayItem::Kind::Text;
        d.at = {x, y};
        d.text = std::string(utf8);
        d.colour = colour;
        out_.push_back(std::move(d));
        return true;
    }

private:
    DisplayList& out_;
};

}  // namespace

// If eventfd() fails, the -1 stays in wakeFd_ and the loop falls back to short polls. Non-blocking
// mode matters because waitForWork() reads the descriptor even when a signal, not a wake, ended
// the poll.
HeadlessUi::HeadlessUi() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HeadlessUi::~HeadlessUi() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void HeadlessUi::wake() {
    if (wakeFd_ < 0) return;
    const std::uint64_t one = 1;
    // Fails only when the counter is full, and then a wake is pending anyway.
    [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
}

// No time is involved: the wait ends on work only, so it needs no clock.
void HeadlessUi::waitForWork() {
    pollfd fds[2]{};
    nfds_t count = 0;
    if (wakeFd_ >= 0) fds[count++] = {wakeFd_, POLLIN, 0};
    const int signalFd = closeOnSignals_.load() ? gf_closeSignalFd() : -1;
    if (signalFd >= 0) fds[count++] = {signalFd, POLLIN, 0};
    // With an eventfd the wait has no limit, so a change the loop must notice has to call wake().
    const int timeout = wakeFd_ >= 0 ? -1 : lf_fallbackPollMs;
    loopWaits_.fetch_add(1);
    // An interrupted poll counts as a wake-up: the loop simply runs pump() again.
    if (::poll(fds, count, timeout) < 0 && errno != EINTR) return;
    if (wakeFd_ >= 0) {
        std::uint64_t taken = 0;
        // One read resets the counter, so three wakes before it cost one pass, not three. The
        // signal descriptor is not read here; pump() takes the signals.
        [[maybe_unused]] const auto n = ::read(wakeFd_, &taken, sizeof taken);
    }
}

void HeadlessUi::setCloseOnSignals(bool on) {
    closeOnSignals_.store(on);
    // A sleeping loop chose its descriptors under the old setting; waking it makes it choose
    // again.
    wake();
}

bool HeadlessUi::createWindow(std::string_view title, int x, int y, UiHandler& handler) {
    {
        std::lock_guard lock(mutex_);
        if (created_.load()) return false;
        title_ = std::string(title);
        position_ = {x, y};
        handler_ = &handler;
    }
    // Set before onCreate() so that the handler already sees an existing window and can ask for
    // its position.
    created_.store(true);
    handler.onCreate(*this);
    return true;
}

bool HeadlessUi::show() {
    if (!created_.load()) return false;
    shown_.store(true);
    paintNow();
    return true;
}

void HeadlessUi::paintNow() {
    {
        std::lock_guard lock(mutex_);
        // Cleared before drawing, so an invalidate() made during onPaint() leads to another paint
        // instead of being lost.
        dirty_ = false;
    }
    DisplayList list;
    RecordingPainter painter(list);
    handler_->onPaint(painter);
    if (paintListener_) paintListener_(list);
    {
        std::lock_guard lock(mutex_);
        lastPaint_ = std::move(list);
    }
    // Counted last: whoever sees the new count also finds the new list in lastPaint().
    paintCount_.fetch_add(1);
}

int HeadlessUi::run() {
    for (;;) {
        // Checked before pump() too, so a quit made before run() returns its code without handling
        // an event.
        if (quitRequested_.load()) return quitCode_.load();
        pump();
        if (quitRequested_.load()) return quitCode_.load();
        // What arrives while pump() runs has woken the wait before it sleeps.
        waitForWork();
    }
}

int HeadlessUi::pump() {
    if (closeOnSignals_.load()) {
        // Queued ahead of the swap below, so these closes are handled in this same call, after the
        // events already waiting.
        for (int n = gf_takeCloseSignals(); n > 0; --n) requestClose();
    }
    std::deque<Event> batch;
    {
        std::lock_guard lock(mutex_);
        // Events that handlers post while the batch runs land in the emptied queue and wait for
        // the next pump().
        batch.swap(queue_);
    }
    int handled = 0;
    for (const auto& e : batch) {
        // Stopping drops the rest of the batch: if the first of three events quits, pump() returns
        // 1 and the other two are gone.
        if (quitRequested_.load() || !handler_) break;
        switch (e.kind) {
            case Event::Kind::Message: handler_->onMessage(e.message); break;
            case Event::Kind::Command: handler_->onCommand(e.id, e.event); break;
            case Event::Kind::Close: handler_->onClose(); break;
        }
        ++handled;
    }
    bool dirty = false;
    {
        std::lock_guard lock(mutex_);
        dirty = dirty_;
    }
    // Before show() the flag just stays set.
    if (dirty && shown_.load() && !quitRequested_.load()) paintNow();
    return handled;
}

void HeadlessUi::quit(int code) {
    // The code goes in before the flag, so a loop that sees the flag reads the right code.
    quitCode_.store(code);
    quitRequested_.store(true);
    wake();
}

void HeadlessUi::enqueue(const Event& e) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(e);
    }
    wake();
}

void HeadlessUi::postMessage(std::uint32_t message) {
    Event e;
    e.kind = Event::Kind::Message;
    e.message = message;
    enqueue(e);
}

void HeadlessUi::requestClose() {
    Event e;
    e.kind = Event::Kind::Close;
    enqueue(e);
}

void HeadlessUi::invalidate(const Rect& area, bool) {
    {
        std::lock_guard lock(mutex_);
        dirty_ = true;
        // The 257th area pushes out the oldest. The areas are only a record; a repaint draws
        // everything.
        if (invalidations_.size() >= lf_maxInvalidations) invalidations_.erase(invalidations_.begin());
        invalidations_.push_back(area);
    }
    wake();
}

std::optional<Point> HeadlessUi::windowPosition() {
    if (!created_.load()) return std::nullopt;
    std::lock_guard lock(mutex_);
    return position_;
}

void HeadlessUi::setWindowPosition(int x, int y) {
    std::lock_guard lock(mutex_);
    position_ = {x, y};
}

void HeadlessUi::messageBox(std::string_view text, std::string_view caption, MessageIcon icon) {
    std::lock_guard lock(mutex_);
    boxes_.push_back({std::string(text), std::string(caption), icon});
}

bool HeadlessUi::click(ControlId id) {
    const auto c = model_.snapshot(id);
    if (!c || !c->enabled) return false;
    if (c->spec.kind != ControlKind::PushButton && c->spec.kind != ControlKind::CheckBox) return false;
    Event e;
    e.kind = Event::Kind::Command;
    e.id = id;
    e.event = ControlEvent::Clicked;
    enqueue(e);
    return true;
}

bool HeadlessUi::userSelect(ControlId id, int index) {
    const auto c = model_.snapshot(id);
    if (!c || !c->enabled || c->spec.kind != ControlKind::DropDownList) return false;
    // The model changes before the event is queued, so the handler finds the new selection. A
    // refused index queues nothing.
    if (index < 0 || !model_.comboSelectIndex(id, index)) return false;
    Event e;
    e.kind = Event::Kind::Command;
    e.id = id;
    e.event = ControlEvent::SelectionChanged;
    enqueue(e);
    return true;
}

bool HeadlessUi::typeAndEnter(ControlId id, std::string_view text) {
    const auto c = model_.snapshot(id);
    if (!c || !c->enabled || c->spec.kind != ControlKind::EditBox) return false;
    model_.setText(id, text);
    Event e;
    e.kind = Event::Kind::Command;
    e.id = id;
    e.event = ControlEvent::Enter;
    enqueue(e);
    return true;
}

DisplayList HeadlessUi::lastPaint() const {
    std::lock_guard lock(mutex_);
    return lastPaint_;
}

std::vector<Rect> HeadlessUi::takeInvalidations() {
    std::lock_guard lock(mutex_);
    std::vector<Rect> out;
    out.swap(invalidations_);
    return out;
}

std::vector<RecordedMessageBox> HeadlessUi::messageBoxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

std::string HeadlessUi::title() const {
    std::lock_guard lock(mutex_);
    return title_;
}

std::size_t HeadlessUi::pendingEvents() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace qdx
