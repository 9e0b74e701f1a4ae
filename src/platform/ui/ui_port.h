#pragma once
// The program's one window, in place of the Win32 window, its child controls, its paint
// and its message queue. Two backends: FLTK for a real window and headless for tests and
// for running without a display.
//
// Threads: the window thread is the one that creates the window and runs the loop. The
// calls marked "any thread" never wait for the window thread; control writes, repaints and
// posted messages from other threads are queued and carried out by the loop.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/control_port.h"
#include "core/screen_types.h"

namespace qdx {


// Private messages of the window.
inline constexpr std::uint32_t wmApp = 0x8000;

enum class ControlKind { PushButton, CheckBox, EditBox, DropDownList };

struct ControlSpec {
    ControlKind kind = ControlKind::PushButton;
    ControlId id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;       // for a drop-down list: the height of the open list
    std::string caption;  // push buttons only
    bool enabled = true;
    bool checked = false;  // check boxes only
};

// What a control reports to the window (the WM_COMMAND notifications the program uses).
enum class ControlEvent {
    Clicked,           // push button or check box; a check box does not change its mark
    SelectionChanged,  // drop-down list, chosen by the user (never by the program)
    Enter,             // edit box: the Enter key, which is not inserted into the text
};

enum class MessageIcon { Information, Warning, Error };

// Drawing inside a paint. Colours are plain RGB; text has a transparent background.
class Painter {
public:
    virtual ~Painter() = default;
    virtual void fillRect(const Rect& area, Rgb colour) = 0;
    // A 1-pixel line; both end points are drawn.
    virtual void line(Point from, Point to, Rgb colour) = 0;
    // Text with its top-left corner at (x, y). False, and nothing drawn, when the text is
    // not valid UTF-8.
    virtual bool text(int x, int y, std::string_view utf8, Rgb colour) = 0;

    static bool isDrawable(std::string_view utf8);
};

class UiPort;

// The program's side of the window: its window procedure. Called on the window thread.
class UiHandler {
public:
    virtual ~UiHandler() = default;
    // The window exists; create the controls here.
    virtual void onCreate(UiPort& ui) = 0;
    virtual void onPaint(Painter& painter) = 0;
    // The close button (or SIGINT/SIGTERM, when the window takes them). The window stays until
    // the program quits.
    virtual void onClose() = 0;
    virtual void onCommand(ControlId id, ControlEvent event) = 0;
    // A private message posted with postMessage.
    virtual void onMessage(std::uint32_t message) = 0;
};

class UiPort : public ControlPort {
public:
    // --- window thread ---
    // Creates the window with its client area at (x, y); onCreate runs before it returns.
    virtual bool createWindow(std::string_view title, int x, int y, UiHandler& handler) = 0;
    // A child control; normally called from onCreate. False when the identifier is taken.
    virtual bool createControl(const ControlSpec& spec) = 0;
    // Shows the window and paints it once before returning.
    virtual bool show() = 0;
    // The message loop; returns the code given to quit().
    virtual int run() = 0;
    // Handles what is pending without waiting; returns the number of messages handled.
    virtual int pump() = 0;

    // --- any thread ---
    virtual void quit(int code) = 0;
    virtual bool windowExists() const = 0;
    virtual void postMessage(std::uint32_t message) = 0;
    // Asks for a repaint of the area (the whole window is repainted at the latest).
    virtual void invalidate(const Rect& area, bool erase) = 0;
    // Acts as the window's close button.
    virtual void requestClose() = 0;
    virtual void setTopmost(bool on) = 0;
    // The top-left corner of the window (on the window thread the current one, elsewhere
    // the last one the window thread saw); nullopt before the window exists.
    virtual std::optional<Point> windowPosition() = 0;
    virtual void setWindowPosition(int x, int y) = 0;
    // Modal: returns when the user has dismissed it (at once in the headless backend, which
    // records it). Callers must hold no lock.
    virtual void messageBox(std::string_view text, std::string_view caption, MessageIcon icon) = 0;

    // Control state, readable from any thread.
    virtual std::optional<bool> isEnabled(ControlId id) = 0;
    virtual std::optional<bool> isChecked(ControlId id) = 0;
    virtual int comboCount(ControlId id) = 0;  // -1: no such list
    virtual std::optional<std::string> comboItemText(ControlId id, int index) = 0;
};

}  // namespace qdx
