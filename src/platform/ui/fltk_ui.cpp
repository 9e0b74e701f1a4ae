/*
 * Shows the control model in one FLTK window and turns FLTK's callbacks into calls on the UI
 * handler. Widgets are touched on the window thread, the one that constructed the object. Requests
 * from other threads go into a queue under a mutex, followed by a wake-up; the loop's drain swaps
 * the queue out and carries it out. User input goes the other way: a callback updates or consults
 * the model where needed and then tells the handler. The window must be created before its
 * controls, and the loop must run for queued work to take effect.
 */
#include "platform/ui/fltk_ui.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "core/clock.h"
#include "platform/signals.h"

namespace qdx {
namespace {

constexpr int lf_textSize = 13;
constexpr int lf_controlTextSize = 12;
constexpr int lf_comboHeight = 21;

// The one FLTK window of the process; awake callbacks find it here, and find nothing once
// it is gone.
std::atomic<FltkUi*> lf_liveUi{nullptr};

// Draws through FLTK's global drawing state, so it works only inside a widget's draw().
class FltkPainter final : public Painter {
public:
    void fillRect(const Rect& a, Rgb c) override {
        if (a.width() <= 0 || a.height() <= 0) return;
        fl_rectf(a.left, a.top, a.width(), a.height(), c.r, c.g, c.b);
    }
    void line(Point from, Point to, Rgb c) override {
        fl_color(c.r, c.g, c.b);
        fl_line_style(FL_SOLID, 1);
        fl_line(from.x, from.y, to.x, to.y);
        // The line style is global in FLTK; left set, it would affect what is drawn next, such as
        // the child widgets.
        fl_line_style(0);
    }
    bool text(int x, int y, std::string_view utf8, Rgb c) override {
        if (!isDrawable(utf8)) return false;
        fl_font(FL_HELVETICA, lf_textSize);
        fl_color(c.r, c.g, c.b);
        // fl_draw needs a terminated string, which a string_view does not promise.
        const std::string s(utf8);
        // y is the top of the text but fl_draw wants the baseline. With a font height of 16 and a
        // descent of 3, y = 100 draws at 113.
        fl_draw(s.c_str(), x, y + fl_height() - fl_descent());
        return true;
    }
};

// Menu labels are drawn by FLTK's label code, which gives '&' and '@' a meaning.
std::string lf_menuLabel(const std::string& item) {
    std::string out;
    for (char c : item) {
        // Doubling makes the character literal: "A&B" becomes "A&&B" and shows as "A&B".
        if (c == '&' || c == '@') out += c;
        out += c;
    }
    return out;
}

}  // namespace

// State split by thread: the widget maps, the window and the handler belong to the window thread,
// the atomics can be read from any thread, and the queue fields need queueMutex.
struct FltkUi::Impl {
    class MainWindow final : public Fl_Double_Window {
    public:
        MainWindow(Impl& impl, int x, int y) : Fl_Double_Window(x, y, clientWidth, clientHeight), impl_(impl) {}
        void draw() override {
            // Only a child asked for a repaint: the back buffer still holds the rest.
            if (damage() & ~FL_DAMAGE_CHILD) {
                // The handler paints on a cleared black area, and the child widgets are drawn over
                // its work afterwards.
                fl_rectf(0, 0, w(), h(), 0, 0, 0);
                FltkPainter painter;
                if (impl_.handler) impl_.handler->onPaint(painter);
            }
            draw_children();
        }

    private:
        Impl& impl_;
    };

    // Backing store of one Fl_Choice. The menu entries point into labels and the widget points at
    // menu, so neither vector may change without the menu being rebuilt and set again.
    struct Combo {
        std::vector<std::string> items;
        std::vector<std::string> labels;
        std::vector<Fl_Menu_Item> menu;
    };

    // Shared by the waiting caller and the window thread; done is set after the user has dismissed
    // the box.
    struct BoxRequest {
        std::string text;
        std::string caption;
        MessageIcon icon = MessageIcon::Information;
        std::atomic<bool> done{false};
    };

    struct Event {
        bool close = false;
        std::uint32_t message = 0;
    };

    // Taken when the object is constructed, so construction has to happen on the thread that will
    // run the loop.
    std::thread::id windowThread = std::this_thread::get_id();
    UiHandler* handler = nullptr;
    std::unique_ptr<MainWindow> window;  // owns the widgets
    std::map<ControlId, Fl_Widget*> widgets;
    std::map<ControlId, Combo> combos;

    std::atomic<bool> created{false};
    std::atomic<bool> quitRequested{false};
    std::atomic<int> quitCode{0};
    std::atomic<bool> loopEnded{false};
    // True while a wake-up is under way, so that a burst of requests uses one slot of FLTK's awake
    // ring.
    std::atomic<bool> wakePending{false};
    std::atomic<int> posX{0};
    std::atomic<int> posY{0};

    std::mutex queueMutex;  // the requests of other threads, below
    std::deque<Event> events;
    std::set<ControlId> dirtyControls;
    bool repaint = false;
    std::optional<bool> topmost;
    std::optional<Point> moveTo;
    std::deque<std::shared_ptr<BoxRequest>> boxes;

    // Remembered because the request cannot be sent before the window is shown; show() sends it
    // then.
    bool topmostWanted = false;  // window thread
    int watchedSignalFd = -1;    // window thread: the close descriptor while FLTK watches it

    bool onWindowThread() const { return std::this_thread::get_id() == windowThread; }
};

namespace {

void lf_awakeCallback(void*);

// Call it after the work is queued and queueMutex is released. If a wake-up is already pending,
// the drain it leads to will find the new work as well.
void lf_wake(FltkUi::Impl& impl) {
    if (impl.wakePending.exchange(true)) return;
    if (Fl::awake(lf_awakeCallback, nullptr) != 0) {
        // The ring is full; the loop's own timeout picks the work up.
        impl.wakePending.store(false);
        Fl::awake();
    }
}

// Asks the window manager, through the EWMH protocol, to keep the window above others or to stop
// doing so. Does nothing while the window is not shown.
void lf_applyTopmost(Fl_Window* w, bool on) {
    if (!w || !w->shown() || !fl_display) return;
    const Window xid = fl_xid(w);
    if (!xid) return;
    const Atom state = XInternAtom(fl_display, "_NET_WM_STATE", False);
    const Atom above = XInternAtom(fl_display, "_NET_WM_STATE_ABOVE", False);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = xid;
    ev.xclient.message_type = state;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
    ev.xclient.data.l[1] = static_cast<long>(above);
    ev.xclient.data.l[2] = 0;
    ev.xclient.data.l[3] = 1;  // a normal application
    // State changes of a mapped window are requested by a message to the root window with these
    // two masks, which is where the window manager listens.
    XSendEvent(fl_display, DefaultRootWindow(fl_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &ev);
    XFlush(fl_display);
}

void lf_showBox(const std::string& text, const std::string& caption, MessageIcon icon) {
    fl_message_title(caption.c_str());
    if (icon == MessageIcon::Information) {
        // The text goes through "%s" because these functions take a format string; a '%' in the
        // text would otherwise be read as a conversion. The call returns once the box is
        // dismissed.
        fl_message("%s", text.c_str());
    } else {
        fl_alert("%s", text.c_str());
    }
}

}  // namespace

// The bridge between FLTK's callbacks and the port; it is a friend in all but name, being
// the only code that calls the port's protected parts from FLTK.
class FltkBridge {
public:
    static void drain(FltkUi& ui);
    static void syncWidget(FltkUi& ui, ControlId id);
    static void onButton(Fl_Widget*, void* data);
    static void onCheck(Fl_Widget* w, void* data);
    static void onInput(Fl_Widget* w, void* data);
    static void onChoice(Fl_Widget* w, void* data);
    static void onWindowClose(Fl_Widget*, void*);
    static void onCloseSignal(FL_SOCKET fd, void* data);
    static FltkUi::Impl& impl(FltkUi& ui) { return *ui.impl_; }
    static ControlModel& model(FltkUi& ui) { return ui.model_; }
};

namespace {
void lf_awakeCallback(void*) {
    if (FltkUi* ui = lf_liveUi.load()) FltkBridge::drain(*ui);
}

// Undoes the cast in createNativeControl, which stores the id itself in the callback's data
// pointer.
ControlId lf_idOf(void* data) { return static_cast<ControlId>(reinterpret_cast<std::uintptr_t>(data)); }
}  // namespace

// Copies a control's model state into its widget, on the window thread only. Setting values this
// way does not fire the widget's callback, so nothing echoes back into the model or the handler.
void FltkBridge::syncWidget(FltkUi& ui, ControlId id) {
    auto& im = impl(ui);
    auto it = im.widgets.find(id);
    const auto s = model(ui).snapshot(id);
    if (it == im.widgets.end() || !s) return;
    Fl_Widget* w = it->second;
    if (s->enabled) {
        w->activate();
    } else {
        w->deactivate();
    }
    switch (s->spec.kind) {
        case ControlKind::PushButton:
            // copy_label, because the snapshot's string is gone when this function returns.
            if (!w->label() || s->text != w->label()) w->copy_label(s->text.c_str());
            break;
        case ControlKind::CheckBox: static_cast<Fl_Check_Button*>(w)->value(s->checked ? 1 : 0); break;
        case ControlKind::EditBox: {
            auto* in = static_cast<Fl_Input*>(w);
            // Setting the text also moves the cursor, so an unrelated change such as enabling the
            // box must not write the same text again while the user types.
            if (s->text != in->value()) in->value(s->text.c_str());
            break;
        }
        case ControlKind::DropDownList: {
            auto* ch = static_cast<Fl_Choice*>(w);
            auto& combo = im.combos[id];
            // The menu is rebuilt only when the items differ; a mere change of selection keeps the
            // array that the widget already uses.
            if (combo.items != s->items) {
                combo.items = s->items;
                combo.labels.clear();
                for (const auto& item : combo.items) combo.labels.push_back(lf_menuLabel(item));
                combo.menu.clear();
                // Starts after labels is complete: a later push_back could move the strings and
                // leave the c_str() pointers dangling.
                for (const auto& label : combo.labels) {
                    Fl_Menu_Item mi{};
                    mi.text = label.c_str();
                    mi.labeltype_ = FL_NORMAL_LABEL;
                    mi.labelfont_ = FL_HELVETICA;
                    mi.labelsize_ = lf_controlTextSize;
                    mi.labelcolor_ = FL_FOREGROUND_COLOR;
                    combo.menu.push_back(mi);
                }
                // An entry without text ends the menu. FLTK counts it in size(), so three items
                // give a size of 4.
                combo.menu.push_back(Fl_Menu_Item{});
                ch->menu(combo.menu.data());
            }
            if (s->selection < 0) {
                // A null item shows an empty box; the cast picks the pointer overload instead of
                // the index one.
                ch->value(static_cast<const Fl_Menu_Item*>(nullptr));
            } else {
                ch->value(s->selection);
            }
            break;
        }
    }
    w->redraw();
}

// Carries out what other threads have queued. The requests are moved to local containers first, so
// the handler can post or change controls without meeting a held lock, and a nested drain, for
// instance while a message box is open, cannot handle a request twice.
void FltkBridge::drain(FltkUi& ui) {
    auto& im = impl(ui);
    // Cleared before the queue is taken: a request added after the swap then sends its own
    // wake-up. Clearing it later could swallow that one and leave the work to the loop's timeout.
    im.wakePending.store(false);
    std::deque<FltkUi::Impl::Event> events;
    std::set<ControlId> dirty;
    bool repaint = false;
    std::optional<bool> topmost;
    std::optional<Point> moveTo;
    std::deque<std::shared_ptr<FltkUi::Impl::BoxRequest>> boxes;
    {
        std::lock_guard lock(im.queueMutex);
        events.swap(im.events);
        dirty.swap(im.dirtyControls);
        std::swap(repaint, im.repaint);
        topmost.swap(im.topmost);
        moveTo.swap(im.moveTo);
        boxes.swap(im.boxes);
    }
    // Controls first, so that the handler runs with the widgets already showing the queued
    // changes.
    for (ControlId id : dirty) syncWidget(ui, id);
    if (im.window) {
        if (repaint) im.window->redraw();
        if (moveTo) im.window->position(moveTo->x, moveTo->y);
        if (topmost) {
            im.topmostWanted = *topmost;
            lf_applyTopmost(im.window.get(), *topmost);
        }
        // Published for windowPosition() on other threads, which must not ask the window itself;
        // this also picks up moves made by the user.
        im.posX.store(im.window->x());
        im.posY.store(im.window->y());
    }
    for (const auto& e : events) {
        // Checked before each event: if onClose calls quit, a message queued behind that close is
        // dropped.
        if (im.quitRequested.load() || !im.handler) break;
        if (e.close) {
            im.handler->onClose();
        } else {
            im.handler->onMessage(e.message);
        }
    }
    // Shown even after a quit request, since another thread may be waiting for the answer.
    for (const auto& b : boxes) {
        lf_showBox(b->text, b->caption, b->icon);
        b->done.store(true);
    }
}

void FltkBridge::onButton(Fl_Widget*, void* data) {
    FltkUi* ui = lf_liveUi.load();
    if (ui && impl(*ui).handler) impl(*ui).handler->onCommand(lf_idOf(data), ControlEvent::Clicked);
}

void FltkBridge::onCheck(Fl_Widget* w, void* data) {
    FltkUi* ui = lf_liveUi.load();
    if (!ui) return;
    const ControlId id = lf_idOf(data);
    // FLTK has toggled the mark; only the program sets it, so put it back.
    static_cast<Fl_Check_Button*>(w)->value(model(*ui).isChecked(id).value_or(false) ? 1 : 0);
    // The handler decides what the click means and can change the mark through setCheck.
    if (impl(*ui).handler) impl(*ui).handler->onCommand(id, ControlEvent::Clicked);
}

void FltkBridge::onInput(Fl_Widget* w, void* data) {
    FltkUi* ui = lf_liveUi.load();
    if (!ui) return;
    const ControlId id = lf_idOf(data);
    // Stored before the handler is told, so its getText sees the new text. Writing to the model
    // directly skips controlChanged, as the widget already shows this text.
    model(*ui).setText(id, static_cast<Fl_Input*>(w)->value());
    // The same callback reports edits and the Enter key, so the current event tells them apart;
    // plain typing updates the model and sends no command.
    const bool enter = Fl::event() == FL_KEYBOARD && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter);
    if (enter && impl(*ui).handler) impl(*ui).handler->onCommand(id, ControlEvent::Enter);
}

void FltkBridge::onChoice(Fl_Widget* w, void* data) {
    FltkUi* ui = lf_liveUi.load();
    if (!ui) return;
    const ControlId id = lf_idOf(data);
    // The model takes the choice first, so that the handler reads the new selection when it is
    // told.
    model(*ui).comboSelectIndex(id, static_cast<Fl_Choice*>(w)->value());
    if (impl(*ui).handler) impl(*ui).handler->onCommand(id, ControlEvent::SelectionChanged);
}

void FltkBridge::onWindowClose(Fl_Widget*, void*) {
    // Escape must not act as the close button.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    FltkUi* ui = lf_liveUi.load();
    if (ui && impl(*ui).handler) impl(*ui).handler->onClose();
}

// Called by Fl::wait on the window thread; the loop's drain after the wait hands each
// request to the procedure in order with what was posted before it.
void FltkBridge::onCloseSignal(FL_SOCKET, void* data) {
    auto& ui = *static_cast<FltkUi*>(data);
    auto& im = impl(ui);
    // Also empties the pipe; left readable, it would make every following wait return at once.
    const int n = gf_takeCloseSignals();
    if (n <= 0) return;
    {
        std::lock_guard lock(im.queueMutex);
        // Two signals that arrived together become two close events.
        for (int i = 0; i < n; ++i) im.events.push_back({true, 0});
    }
    lf_wake(im);
}

FltkUi::FltkUi() : impl_(std::make_unique<Impl>()) {
    Fl::lock();  // enables FLTK's thread support (the awake pipe); the loop releases it while waiting
    lf_liveUi.store(this);
}

// The order matters: the signal watch goes first because it holds this object's address, then
// loopEnded lets threads waiting in messageBox give up, and the live pointer is cleared so that a
// late awake callback finds nothing. The window is destroyed while impl_, and with it the menu
// arrays its widgets point to, still exists.
FltkUi::~FltkUi() {
    setCloseOnSignals(false);
    impl_->loopEnded.store(true);
    lf_liveUi.store(nullptr);
    if (impl_->window) {
        impl_->window->hide();
        impl_->window.reset();
        Fl::flush();
    }
    // Pairs with Fl::lock in the constructor.
    Fl::unlock();
}

void FltkUi::closeDisplay() { fl_close_display(); }

void FltkUi::setCloseOnSignals(bool on) {
    auto& im = *impl_;
    // An earlier watch is removed first, so turning it on twice does not register the descriptor
    // twice.
    if (im.watchedSignalFd >= 0) {
        Fl::remove_fd(im.watchedSignalFd, FL_READ);
        im.watchedSignalFd = -1;
    }
    if (!on) return;
    const int fd = gf_closeSignalFd();
    if (fd < 0) return;
    // A signal that came before is still in the pipe: the first wait reports it.
    Fl::add_fd(fd, FL_READ, FltkBridge::onCloseSignal, this);
    im.watchedSignalFd = fd;
}

bool FltkUi::createWindow(std::string_view title, int x, int y, UiHandler& handler) {
    auto& im = *impl_;
    if (im.window) return false;
    im.handler = &handler;
    // With no current group the new window becomes a top-level one instead of a child of some open
    // group.
    Fl_Group::current(nullptr);
    im.window = std::make_unique<Impl::MainWindow>(im, x, y);
    // The window's constructor made it the current group; end() closes it, so later widgets join
    // only through the explicit add.
    im.window->end();
    im.window->copy_label(std::string(title).c_str());
    im.window->color(FL_BLACK);
    // Equal minimum and maximum make the size fixed.
    im.window->size_range(clientWidth, clientHeight, clientWidth, clientHeight);
    im.window->callback(FltkBridge::onWindowClose);
    im.posX.store(x);
    im.posY.store(y);
    im.created.store(true);
    // Comes last because the handler may create its controls here, which needs im.window to be
    // set.
    handler.onCreate(*this);
    return true;
}

bool FltkUi::createNativeControl(const ControlSpec& spec) {
    auto& im = *impl_;
    if (!im.window) return false;
    Fl_Group::current(nullptr);
    void* data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(spec.id));
    Fl_Widget* w = nullptr;
    switch (spec.kind) {
        case ControlKind::PushButton: {
            auto* b = new Fl_Button(spec.x, spec.y, spec.width, spec.height);
            b->labelsize(lf_controlTextSize);
            b->callback(FltkBridge::onButton, data);
            w = b;
            break;
        }
        case ControlKind::CheckBox: {
            auto* c = new Fl_Check_Button(spec.x, spec.y, spec.width, spec.height);
            c->callback(FltkBridge::onCheck, data);
            c->when(FL_WHEN_RELEASE);
            w = c;
            break;
        }
        case ControlKind::EditBox: {
            auto* in = new Fl_Input(spec.x, spec.y, spec.width, spec.height);
            in->textsize(lf_controlTextSize);
            // Reports each edit as it happens, and Enter even when the text has not changed since
            // the last report.
            in->when(FL_WHEN_CHANGED | FL_WHEN_ENTER_KEY_ALWAYS);
            in->callback(FltkBridge::onInput, data);
            w = in;
            break;
        }
        case ControlKind::DropDownList: {
            // The spec's height is not used: for Fl_Choice the height is that of the closed box.
            auto* ch = new Fl_Choice(spec.x, spec.y, spec.width, lf_comboHeight);
            ch->textsize(lf_controlTextSize);
            ch->callback(FltkBridge::onChoice, data);
            im.combos[spec.id];
            w = ch;
            break;
        }
    }
    // The window now owns the widget and deletes it; the map below keeps a plain pointer.
    im.window->add(w);
    im.widgets[spec.id] = w;
    // Brings in the caption, text, check mark and enabled state from the model, which is why they
    // are not set above.
    FltkBridge::syncWidget(*this, spec.id);
    return true;
}

void FltkUi::controlChanged(ControlId id) {
    auto& im = *impl_;
    if (im.onWindowThread()) {
        FltkBridge::syncWidget(*this, id);
        return;
    }
    {
        std::lock_guard lock(im.queueMutex);
        // A set, so many changes to one control before the next drain cost one sync, which reads
        // the latest state.
        im.dirtyControls.insert(id);
    }
    lf_wake(im);
}

bool FltkUi::show() {
    auto& im = *impl_;
    if (!im.window) return false;
    im.window->show();
    // The topmost request below concerns a mapped window, so the first expose is awaited before it
    // is sent.
    im.window->wait_for_expose();
    if (im.topmostWanted) lf_applyTopmost(im.window.get(), true);
    Fl::flush();
    return im.window->shown() != 0;
}

int FltkUi::run() {
    auto& im = *impl_;
    while (!im.quitRequested.load()) {
        // The 0.1 s limit and the drain on every pass pick up queued work even when no awake
        // callback could be registered.
        Fl::wait(0.1);
        FltkBridge::drain(*this);
    }
    im.loopEnded.store(true);
    return im.quitCode.load();
}

int FltkUi::pump() {
    auto& im = *impl_;
    std::size_t before = 0;
    {
        std::lock_guard lock(im.queueMutex);
        // Counts the events waiting on entry. Those that arrive during Fl::check are handled below
        // too but are not in the result.
        before = im.events.size();
    }
    Fl::check();
    FltkBridge::drain(*this);
    Fl::flush();
    // Waits until the X server has processed what was sent, so the effects are in place on return.
    if (fl_display) XSync(fl_display, False);
    return static_cast<int>(before);
}

void FltkUi::quit(int code) {
    // The code is stored before the flag, so a loop that sees the flag also sees the right code.
    impl_->quitCode.store(code);
    impl_->quitRequested.store(true);
    if (!impl_->onWindowThread()) Fl::awake();
}

bool FltkUi::windowExists() const { return impl_->created.load(); }

void FltkUi::postMessage(std::uint32_t message) {
    {
        std::lock_guard lock(impl_->queueMutex);
        // Queued even on the window thread, so the handler gets it from a later drain and not
        // inside this call.
        impl_->events.push_back({false, message});
    }
    lf_wake(*impl_);
}

void FltkUi::requestClose() {
    {
        std::lock_guard lock(impl_->queueMutex);
        impl_->events.push_back({true, 0});
    }
    lf_wake(*impl_);
}

void FltkUi::invalidate(const Rect& area, bool) {
    auto& im = *impl_;
    if (im.onWindowThread()) {
        // FL_DAMAGE_ALL makes draw() run the handler's painting instead of just the children,
        // clipped to this area.
        if (im.window) im.window->damage(FL_DAMAGE_ALL, area.left, area.top, area.width(), area.height());
        return;
    }
    {
        std::lock_guard lock(im.queueMutex);
        // The area is not kept for another thread's request; the drain redraws the whole window.
        im.repaint = true;
    }
    lf_wake(im);
}

void FltkUi::setTopmost(bool on) {
    auto& im = *impl_;
    if (im.onWindowThread()) {
        im.topmostWanted = on;
        lf_applyTopmost(im.window.get(), on);
        return;
    }
    {
        std::lock_guard lock(im.queueMutex);
        im.topmost = on;
    }
    lf_wake(im);
}

std::optional<Point> FltkUi::windowPosition() {
    auto& im = *impl_;
    if (!im.created.load()) return std::nullopt;
    if (im.onWindowThread() && im.window) {
        // The window thread reads the real position; other threads get the one stored last.
        im.posX.store(im.window->x());
        im.posY.store(im.window->y());
    }
    return Point{im.posX.load(), im.posY.load()};
}

void FltkUi::setWindowPosition(int x, int y) {
    auto& im = *impl_;
    if (im.onWindowThread()) {
        if (im.window) im.window->position(x, y);
        // Stored at once, so a read that follows from another thread does not return the old
        // position.
        im.posX.store(x);
        im.posY.store(y);
        return;
    }
    {
        std::lock_guard lock(im.queueMutex);
        im.moveTo = Point{x, y};
    }
    lf_wake(im);
}

void FltkUi::messageBox(std::string_view text, std::string_view caption, MessageIcon icon) {
    auto& im = *impl_;
    if (im.onWindowThread()) {
        lf_showBox(std::string(text), std::string(caption), icon);
        return;
    }
    // Shared ownership keeps the request valid in the queue even if the caller stops waiting.
    auto request = std::make_shared<Impl::BoxRequest>();
    request->text = std::string(text);
    request->caption = std::string(caption);
    request->icon = icon;
    {
        std::lock_guard lock(im.queueMutex);
        im.boxes.push_back(request);
    }
    lf_wake(im);
    // Modal for the caller, as on Windows; it gives up when the window's loop has ended.
    while (!request->done.load() && !im.loopEnded.load()) gf_clock().sleepFor(std::chrono::milliseconds(50));
}

bool FltkUi::simulateClick(ControlId id) {
    auto& im = *impl_;
    auto it = im.widgets.find(id);
    if (it == im.widgets.end()) return false;
    const auto kind = model_.snapshot(id)->spec.kind;
    if (kind != ControlKind::PushButton && kind != ControlKind::CheckBox) return false;
    Fl_Widget* w = it->second;
    // active_r also looks at the parents; an inactive widget would not take a real click either.
    if (!w->active_r()) return false;
    // The widget reads FLTK's global event fields, so they are filled in by hand: the left button,
    // at the widget's centre, because a push outside its bounds would not count.
    Fl::e_x = w->x() + w->w() / 2;
    Fl::e_y = w->y() + w->h() / 2;
    Fl::e_keysym = FL_Button + 1;
    Fl::e_state = FL_BUTTON1;
    Fl::e_number = FL_PUSH;
    w->handle(FL_PUSH);
    Fl::e_state = 0;
    Fl::e_number = FL_RELEASE;
    w->handle(FL_RELEASE);
    return true;
}

bool FltkUi::simulateTypeAndEnter(ControlId id, std::string_view text) {
    auto& im = *impl_;
    auto it = im.widgets.find(id);
    if (it == im.widgets.end() || model_.snapshot(id)->spec.kind != ControlKind::EditBox) return false;
    auto* in = static_cast<Fl_Input*>(it->second);
    if (!in->active_r()) return false;
    const std::string s(text);
    in->value(s.c_str());
    in->set_changed();
    Fl::e_number = FL_KEYBOARD;
    // An ordinary key, so that onInput stores the text but does not yet report Enter.
    Fl::e_keysym = 'x';
    in->do_callback();  // the change, as FL_WHEN_CHANGED reports it
    // The second step goes through the widget's own key handling, which calls onInput again, now
    // as Enter.
    Fl::e_keysym = FL_Enter;
    Fl::e_text = const_cast<char*>("\r");
    Fl::e_length = 1;
    Fl::e_state = 0;
    Fl::focus(in);
    in->handle(FL_KEYBOARD);
    return true;
}

bool FltkUi::simulatePick(ControlId id, int index) {
    auto& im = *impl_;
    auto it = im.widgets.find(id);
    if (it == im.widgets.end() || model_.snapshot(id)->spec.kind != ControlKind::DropDownList) return false;
    auto* ch = static_cast<Fl_Choice*>(it->second);
    // size() includes the ending entry: with three items it is 4, and the valid indexes are 0 to
    // 2.
    if (!ch->active_r() || index < 0 || index >= ch->size() - 1) return false;
    Fl::e_number = FL_RELEASE;
    // Selects the item and runs the widget's callback, so the pick reaches the model and the
    // handler through onChoice.
    ch->picked(ch->menu() + index);
    return true;
}

std::optional<FltkUi::NativeState> FltkUi::nativeState(ControlId id) {
    auto& im = *impl_;
    auto it = im.widgets.find(id);
    if (it == im.widgets.end()) return std::nullopt;
    Fl_Widget* w = it->second;
    NativeState n;
    n.active = w->active() != 0;
    switch (model_.snapshot(id)->spec.kind) {
        case ControlKind::PushButton: n.text = w->label() ? w->label() : ""; break;
        case ControlKind::CheckBox: n.checked = static_cast<Fl_Check_Button*>(w)->value() != 0; break;
        case ControlKind::EditBox: n.text = static_cast<Fl_Input*>(w)->value(); break;
        case ControlKind::DropDownList: {
            auto* ch = static_cast<Fl_Choice*>(w);
            // mvalue() is null when nothing is selected, which is reported as -1, the same as in
            // the model.
            n.selection = ch->mvalue() ? ch->value() : -1;
            n.itemCount = ch->size() > 0 ? ch->size() - 1 : 0;
            // This is the menu label in its doubled form: the item "A&B" reads "A&&B" here.
            if (ch->mvalue() && ch->mvalue()->label()) n.text = ch->mvalue()->label();
            break;
        }
    }
    return n;
}

}  // namespace qdx
