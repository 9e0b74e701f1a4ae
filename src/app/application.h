#pragma once
// The entry point and the life of the main window: one instance per user session, the log,
// the data folder, the window at its saved position, and the message loop that starts
// sessions (WM_APP+1) and ends the program (WM_APP+2).
#include <atomic>
#include <string_view>
#include <thread>

#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_port.h"

namespace qdx {

inline constexpr const char* singleInstanceName = "Local\\$VLMR_P3D$";
inline constexpr std::uint32_t wmAppStartSession = wmApp + 1;
inline constexpr std::uint32_t wmAppSaveAndQuit = wmApp + 2;

struct AppOptions {
    UiBackend backend = UiBackend::Auto;
    // A window made by the caller (tests); the program then makes none of its own.
    UiPort* ui = nullptr;
};

// The process entry: -1 when another instance runs (nothing shown or logged), else the
// code of the message loop.
int gf_appMain(const AppOptions& options = {});

// From the data folder to the end of the message loop, on the given window.
int gf_runApplication(UiPort& ui);
// Gives the version update and the program update what they need of the shell: the AppData
// folder, the RealTraffic licence template and the window's message box.
void gf_connectUpdatesToShell();
// Gives the livery scan the shell's openers of the manual and of the parameters folder.
void gf_connectLiveryScanToShell();

// The main window's procedure. It owns the session worker slot: a session runs on its own
// thread, which is joined before a new one starts and before the window goes.
class MainWindow final : public UiHandler {
public:
    explicit MainWindow(UiPort& ui);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Reads the saved position, creates and shows the window; false when that fails.
    bool initInstance(std::string_view title);

    void onCreate(UiPort& ui) override;
    void onPaint(Painter& painter) override;
    void onClose() override;
    void onCommand(ControlId id, ControlEvent event) override;
    void onMessage(std::uint32_t message) override;

private:
    void startSession();
    void saveWindowPositionAndQuit();
    void keepWindowPositionInBounds(int x, int y);

    UiPort& ui_;
    std::thread worker_;
    std::atomic<bool> workerDone_{true};
    bool quitting_ = false;  // window thread
};

}  // namespace qdx
