#include "app/application.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "app/commands.h"
#include "app/console_echo.h"
#include "app/edit_commands.h"
#include "app/option_controls.h"
#include "app/session.h"
#include "app/stand_file_hooks.h"
#include "app/shell_helpers.h"
#include "app/window_paint.h"
#include "core/clock.h"
#include "core/control_port.h"
#include "core/data_folder.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/window_state.h"
#include "core/stop.h"
#include "core/timeutil.h"
#include "core/version.h"
#include "core/version_update.h"
#include "airports/stand_data.h"
#include "livery/livery_scan.h"
#include "livery/livery_tables.h"
#include "platform/shell.h"
#include "platform/signals.h"
#include "platform/ui/fltk_ui.h"
#include "platform/ui/headless_ui.h"
#include "realtraffic/licence.h"
#include "refdata/program_update.h"

namespace qdx {

void gf_connectUpdatesToShell() {
    gf_setVersionUpdateHooks({&gf_appDataPath, &lf_createLicenseTemplate});
    gf_setUpdateWarningBox([](std::string_view text, std::string_view caption) {
        if (UiPort* ui = gf_mainWindow()) {
            ui->messageBox(text, caption, MessageIcon::Warning);
        } else {
            std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                         static_cast<int>(text.size()), text.data());
        }
    });
}

void gf_connectLiveryScanToShell() { gf_setLiveryScanHooks({&gf_openManual, &gf_openParametersFolder}); }

MainWindow::MainWindow(UiPort& ui) : ui_(ui) {}

MainWindow::~MainWindow() {
    if (worker_.joinable()) {
        // Only when the loop ended without the session's own end: make it stop.
        if (!workerDone_.load()) gf_requestUserClose();
        worker_.join();
    }
    if (gf_controlPort() == &ui_) gf_setControlPort(nullptr);
    if (gf_mainWindow() == &ui_) gf_attachMainWindow(nullptr);
}

bool MainWindow::initInstance(std::string_view title) {
    auto& s = gf_windowState();
    for (int i = 0; !s.ready.load() && i < 18; ++i) gf_sleepMs(50);
    if (!s.ready.load()) return false;

    auto& x = gf_settings().MAIN_WINDOW_X;
    auto& y = gf_settings().MAIN_WINDOW_Y;
    gf_readStoredParameter(x);
    gf_readStoredParameter(y);
    keepWindowPositionInBounds(x.defaultValue, y.defaultValue);
    if (!ui_.createWindow(title, x.value(), y.value(), *this)) return false;
    return ui_.show();
}

// A saved position on a limit is an earlier out-of-range one (the reader clamps to the
// limits): it is replaced.
void MainWindow::keepWindowPositionInBounds(int x, int y) {
    auto& s = gf_settings();
    for (auto [p, v] : {std::pair{&s.MAIN_WINDOW_X, x}, std::pair{&s.MAIN_WINDOW_Y, y}}) {
        if (p->value() == p->minimum || p->value() == p->maximum) {
            p->setValue(p->clamp(v));
            lf_writeIntParameter(*p);
        }
    }
}

void MainWindow::onCreate(UiPort& ui) {
    gf_attachMainWindow(&ui);
    lf_createControls(ui);
    // The settings reach the controls through this port once the controls exist.
    gf_setControlPort(&ui);
}

void MainWindow::onPaint(Painter& painter) { gf_paintMainWindow(painter); }

void MainWindow::onClose() {
    gf_showInfo(fmt::format("Close window button clicked, closing {} ...", appName), false);
    gf_requestUserClose();
    // No session is left to end the program (none started, or it ended without a word to
    // the window): end it here.
    if (workerDone_.load()) ui_.postMessage(wmAppSaveAndQuit);
}

void MainWindow::onCommand(ControlId id, ControlEvent event) {
    // The edit boxes' Enter key is theirs; every other notification is a command.
    if (event == ControlEvent::Enter && lf_editProc(id)) return;
    lf_HandleWMCOMMAND(ui_, gf_commandParam(id, event));
}

void MainWindow::onMessage(std::uint32_t message) {
    if (message == wmAppStartSession) {
        startSession();
    } else if (message == wmAppSaveAndQuit) {
        saveWindowPositionAndQuit();
    }
}

void MainWindow::startSession() {
    if (quitting_) return;
    // Only the start and a session's closing down post this message, the latter as its last
    // act: a worker still in the slot is ending. Waiting for it keeps one session at a time
    // without losing the restart it asked for.
    if (worker_.joinable()) worker_.join();
    workerDone_.store(false);
    try {
        worker_ = std::thread([this] {
            gf_sessionWorkerBody();
            workerDone_.store(true);
        });
    } catch (const std::system_error& e) {
        workerDone_.store(true);
        gf_showError(fmt::format("Failed to start the session: {}", e.what()));
    }
}

void MainWindow::saveWindowPositionAndQuit() {
    if (quitting_) return;
    quitting_ = true;
    auto& s = gf_settings();
    const auto position = ui_.windowPosition();
    const int oldX = s.MAIN_WINDOW_X.value();
    const int oldY = s.MAIN_WINDOW_Y.value();
    if (position) {
        s.MAIN_WINDOW_X.setValue(s.MAIN_WINDOW_X.clamp(position->x));
        lf_writeIntParameter(s.MAIN_WINDOW_X);
        s.MAIN_WINDOW_Y.setValue(s.MAIN_WINDOW_Y.clamp(position->y));
        lf_writeIntParameter(s.MAIN_WINDOW_Y);
    }
    // A window moved beyond a limit keeps the position it had at start.
    keepWindowPositionInBounds(oldX, oldY);
    gf_log(gf_timeToString(gf_systemSeconds()));
    ui_.quit(0);
}

int gf_runApplication(UiPort& ui) {
    const std::string_view title = appName;

    std::error_code ec;
    const auto folder = dataFolder();
    const auto st = std::filesystem::status(folder, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        gf_log(fmt::format("Failed to create directory: {}", ec.message()));
        return 0;
    }
    if (!std::filesystem::is_directory(st)) {
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            gf_log(fmt::format("Failed to create directory: {}", ec.message()));
            return 0;
        }
    }

    MainWindow window(ui);
    if (!window.initInstance(title)) {
        gf_log("initInstance failed");
        return 0;
    }
    if (ui.windowExists()) ui.postMessage(wmAppStartSession);
    return ui.run();
}

int gf_appMain(const AppOptions& options) {
    const UiBackend backend = options.ui ? UiBackend::Headless : gf_resolveUiBackend(options.backend);
    // SIGINT and SIGTERM are the close button of the program's own window; from before the
    // lock is taken, so that a signal sent once the lock file exists is never lost.
    std::optional<SignalCloseScope> signals;
    if (!options.ui) signals.emplace();

    const auto instance = SingleInstanceLock::acquire(singleInstanceName);
    if (instance.result() == SingleInstanceLock::Result::AlreadyRunning) return -1;

    try {
        gf_openLog();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", appName, e.what());
        return 1;
    }
    if (instance.result() == SingleInstanceLock::Result::Failed) {
        std::fprintf(stderr, "%s: single-instance lock not taken: %s\n", appName, instance.error().c_str());
    }

    gf_connectLiveryCatalogToRefdata();
    gf_connectStandDataToAirportTable();
    gf_installStandFileHooks();
    gf_connectUpdatesToShell();
    gf_connectLiveryScanToShell();

    const auto appData = gf_appDataPath();
    gf_setDataFolder(appData.empty() ? std::filesystem::path(appName) : appData / appName);

    // Outlives the window that calls it.
    std::optional<ConsoleEcho> echo;
    std::unique_ptr<UiPort> owned;
    UiPort* ui = options.ui;
    if (!ui) {
        if (backend == UiBackend::Fltk) {
            auto fltk = std::make_unique<FltkUi>();
            fltk->setCloseOnSignals(true);
            owned = std::move(fltk);
        } else {
            auto headless = std::make_unique<HeadlessUi>();
            headless->setCloseOnSignals(true);
            // Nobody sees this window: what it shows goes to standard output.
            echo.emplace(stdout);
            headless->setPaintListener([&echo](const DisplayList& paint) { echo->onPaint(paint); });
            owned = std::move(headless);
        }
        ui = owned.get();
    }
    const int code = gf_runApplication(*ui);
    gf_flushLog();
    gf_closeLog();
    return code;
}

}  // namespace qdx
