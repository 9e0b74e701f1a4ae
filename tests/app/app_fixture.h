#pragma once
// A program folder, an AppData folder and a runtime folder of the test's own, the log open in
// the program folder, and the window state and stop flags as at program start.
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <sys/stat.h>

#include "core/parameters.h"
#include "core/window_state.h"
#include "core/data_folder.h"
#include "core/log.h"
#include "core/stop.h"
#include "platform/shell.h"
#include "support/test_support.h"

namespace qdx::test {

inline void resetWindowStateForTest() {
    auto& s = gf_windowState();
    s.resetSessionState();
    gf_settings().MAIN_WINDOW_X.setValue(gf_settings().MAIN_WINDOW_X.defaultValue);
    gf_settings().MAIN_WINDOW_Y.setValue(gf_settings().MAIN_WINDOW_Y.defaultValue);
    s.simaddonCount = 0;
    s.thirdpartyCount = 0;
    s.liveryCount = 0;
    s.maxParkPercent = 0;
    s.minutesToParkUpdate = 0;
    s.waitingStatics = 0;
    s.reservedStandFound = false;
}

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        program = dir / "program";
        appData = dir / "appdata";
        runtime = dir / "runtime";
        for (const auto& p : {program, appData, runtime}) std::filesystem::create_directories(p);
        cwd.emplace(program);
        // The encrypted reference data the build laid out, as in a program folder.
        std::error_code ec;
        std::filesystem::copy(std::filesystem::path(VLMR_TEST_BUILD_DIR) / "dist" / "VLMR_P3D" / "input",
                              program / "input", std::filesystem::copy_options::recursive, ec);
        gf_setRuntimeFolderOverride(runtime);
        gf_setRoamingAppDataOverride(appData);
        gf_setDataFolder(appData / "VLMR_P3D");
        gf_resetStopState();
        resetWindowStateForTest();
    }
    void TearDown() override {
        gf_closeLog();
        gf_setFolderOpener(std::nullopt);
        gf_setRoamingAppDataOverride(std::nullopt);
        gf_setRuntimeFolderOverride(std::nullopt);
        gf_setDataFolder({});
        gf_resetStopState();
        resetWindowStateForTest();
        cwd.reset();
    }

    std::vector<std::string> logLines() {
        gf_flushLog();
        std::istringstream in(readFile(program / "Log.txt"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    bool logHas(const std::string& line) {
        for (const auto& l : logLines()) {
            if (l == line) return true;
        }
        return false;
    }

    // The message line's texts.
    std::string info() { return gf_windowState().readText(&MainWindowState::infoText); }
    std::string error() { return gf_windowState().readText(&MainWindowState::errorText); }
    // A setting's value as parameters.xml holds it; nothing when the file or the entry is missing.
    std::optional<std::string> saved(const std::string& name) {
        pugi::xml_document doc;
        if (!doc.load_file((dataFolder() / "parameters.xml").c_str())) return std::nullopt;
        for (auto e : doc.child("parameters").children("parameter")) {
            if (name == e.attribute("name").value()) return std::string(e.attribute("value").value());
        }
        return std::nullopt;
    }

    // A stand-in for xdg-open that writes its arguments to `openerArgs` and ends with the code.
    void useFolderOpener(int exitCode) {
        const auto script = dir / "opener";
        writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + openerArgs().string() + "\"\nexit " +
                              std::to_string(exitCode) + "\n");
        ::chmod(script.c_str(), 0755);
        gf_setFolderOpener(script);
    }
    std::filesystem::path openerArgs() const { return dir / "opener-args"; }

    TempDir dir;
    std::filesystem::path program, appData, runtime;
    std::optional<ScopedCwd> cwd;
};

}  // namespace qdx::test
