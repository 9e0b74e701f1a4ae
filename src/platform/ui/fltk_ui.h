#pragma once
// The window on a real display, drawn with FLTK. Construct it on the thread that will run
// the loop, and only when gf_displayAvailable() says a display can be opened.
//
// Other threads never touch a widget and never take FLTK's lock: they change the control
// model and queue their requests, and wake the loop with Fl::awake; the window thread then
// copies the model into the widgets, repaints and dispatches.
#include <memory>

#include "platform/ui/control_model.h"

namespace qdx {

class FltkUi final : public UiPortBase {
public:
    FltkUi();
    ~FltkUi() override;
    FltkUi(const FltkUi&) = delete;
    FltkUi& operator=(const FltkUi&) = delete;

    bool createWindow(std::string_view title, int x, int y, UiHandler& handler) override;
    bool show() override;
    int run() override;
    int pump() override;
    void quit(int code) override;
    bool windowExists() const override;
    void postMessage(std::uint32_t message) override;
    void invalidate(const Rect& area, bool erase) override;
    void requestClose() override;
    void setTopmost(bool on) override;
    std::optional<Point> windowPosition() override;
    void setWindowPosition(int x, int y) override;
    void messageBox(std::string_view text, std::string_view caption, MessageIcon icon) override;

    // Makes SIGINT/SIGTERM (counted by a SignalCloseScope) act as the close button: the loop
    // watches the close descriptor. Window thread.
    void setCloseOnSignals(bool on);

    // Closes FLTK's connection to the display (tests, before their X server stops).
    static void closeDisplay();

    // --- tests, on the window thread: the user's actions as FLTK delivers them, and what
    // the widgets show ---
    // A mouse press and release on the middle of a button or check box.
    bool simulateClick(ControlId id);
    // Typing a text into an edit box (replacing its text), then the Enter key.
    bool simulateTypeAndEnter(ControlId id, std::string_view text);
    // Picking an item of a drop-down list from its menu.
    bool simulatePick(ControlId id, int index);
    struct NativeState {
        bool active = false;
        bool checked = false;
        std::string text;  // input value, button label or chosen item
        int selection = -1;
        int itemCount = 0;
    };
    std::optional<NativeState> nativeState(ControlId id);

    struct Impl;

protected:
    bool createNativeControl(const ControlSpec& spec) override;
    void controlChanged(ControlId id) override;

private:
    friend class FltkBridge;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qdx
