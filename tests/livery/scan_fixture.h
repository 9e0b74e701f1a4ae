/*
 * Sets up the surroundings of a livery scan inside a temporary program folder and takes them down
 * again after each test. The constructor writes and reads the registration database first, then
 * fixes the settings, and last installs the check-box port and the shell hooks. Both of these
 * point into the fixture object, so the destructor detaches them while the object still exists. A
 * test writes packages, names their folders in lfolder and afterwards looks at the marks, the hook
 * counters, the files and the log. Settings, throttle and stop state belong to the whole process,
 * hence the resets at both ends.
 */
#pragma once
// What the scan tests share: a program folder with its report folders and a small registration
// database, livery package trees made by the test, the lfolder settings, a recording check-box
// port and recording shell hooks.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/control_port.h"
#include "core/data_folder.h"
#include "core/parameters.h"
#include "core/stop.h"
#include "core/throttle.h"
#include "core/version_update.h"
#include "core/window_state.h"
#include "livery/livery_scan.h"
#include "livery/scan_driver.h"
#include "refdata/dbase.h"
#include "refdata/dbase_xml.h"
#include "refdata/refdata_fixture.h"
#include "support/test_support.h"

namespace qdx::test {

using Texts = std::vector<std::string>;

// Check marks as the program sets them.
class ScanCheckMarks final : public ControlPort {
public:
    bool hasControl(ControlId) override { return true; }
    // Locked because a mark may be set on one thread while the test asks for it on another. A
    // later call for the same id overwrites the earlier mark.
    void setCheck(ControlId id, bool checked) override {
        std::lock_guard lock(mutex_);
        checks_[id] = checked;
    }
    void setText(ControlId, std::string_view) override {}
    std::optional<std::string> getText(ControlId) override { return std::string(); }
    void enable(ControlId, bool) override {}
    void comboReset(ControlId) override {}
    void comboAdd(ControlId, std::string_view) override {}
    bool comboSelectIndex(ControlId, int) override { return true; }
    bool comboSelectExact(ControlId, std::string_view) override { return true; }
    bool comboSelectPrefix(ControlId, std::string_view) override { return true; }
    int comboSelection(ControlId) override { return -1; }

    // Gives the last mark set, or nullopt if none was, so a test can tell a box that was cleared
    // from one that was left alone.
    std::optional<bool> check(ControlId id) {
        std::lock_guard lock(mutex_);
        const auto it = checks_.find(id);
        if (it == checks_.end()) return std::nullopt;
        return it->second;
    }

private:
    std::mutex mutex_;
    std::map<ControlId, bool> checks_;
};

// The two registrations differ in form: D-AIPA has airline DLH and operator CLH, PH-BXA has
// airline MPH and no operator. Their types and codes all occur in the lists above them.
inline std::string scanDbaseXml() {
    return dbaseXml({
        {"aircrafts", R"(<aircraft types="A320,B738,B744,C172"/>)"},
        {"heavy", R"(<hvy types="B744"/>)"},
        {"ICAO_airlines", R"(<ICAO codes="DLH,KLM,CLH,MPH"/>)"},
        {"dbase", R"(<db reg="D-AIPA" airl="DLH" type="A320" opr="CLH"/><db reg="PH-BXA" airl="MPH" type="B738"/>)"},
        {"fixes", R"(<fx wro="B738W" cor="B738"/>)"},
    });
}

class ScanTest : public RefdataTest {
protected:
    ScanCheckMarks controls;
    // Read while the members are initialised, so before the constructor body stores its own limit
    // of 4.
    std::int32_t savedLimit = taskLimit.load();
    int manualOpened = 0;
    int parametersOpened = 0;

    ScanTest() {
        gf_resetStopState();
        gf_setDataFolder(dir.path());
        lf_createFolders();
        writeEncrypted(dbaseEncFile, scanDbaseXml());
        // EXPECT and not ASSERT, since the ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(gf_readDbase());
        taskLimit.store(4);
        activeTaskCount.store(0);
        auto& s = gf_settings();
        for (auto& f : s.lfolder) f.setValue({});
        s.SCAN_LIVERIES.setValue(true);
        s.LIG_PRIORITIZE.setValue(false);
        gf_setControlPort(&controls);
        // Each hook counts its call and answers true in the same expression.
        gf_setLiveryScanHooks({[this] { return ++manualOpened > 0; }, [this] { return ++parametersOpened > 0; }});
    }
    ~ScanTest() override {
        auto& s = gf_settings();
        for (auto& f : s.lfolder) f.setValue({});
        s.SCAN_LIVERIES.setValue(s.SCAN_LIVERIES.defaultValue);
        s.LIG_PRIORITIZE.setValue(false);
        gf_setLiveryScanHooks({});
        gf_setControlPort(nullptr);
        // The constructor installs no such hook; this clears one that a test may have set for
        // itself.
        gf_setFoldersWalkedHookForTests({});
        gf_resetStopState();
        taskLimit.store(savedLimit);
    }

    // One livery package: its aircraft.cfg with the given type and sections, and the model,
    // texture and flight-model files that the sections name.
    struct Section {
        std::string title;
        std::string airline;  // atc_parking_codes; empty: none
        std::string atcid;    // empty: none
        // Appended as it stands after the section's own lines, so it must end with a newline or
        // the next section header joins its last line.
        std::string extra = {};
    };
    // Sections are numbered from 0 in the order given: two of them become [fltsim.0] and
    // [fltsim.1]. They all name texture A and sim Jet, so a single texture.A folder and one
    // Jet.air serve any number of sections.
    static void package(const std::filesystem::path& folder, const std::string& type, const std::vector<Section>& sections) {
        std::string text = "[General]\natc_model=" + type + "\n";
        int n = 0;
        for (const auto& s : sections) {
            text += "[fltsim." + std::to_string(n++) + "]\ntitle=" + s.title + "\n";
            if (!s.airline.empty()) text += "atc_parking_codes=" + s.airline + "\n";
            if (!s.atcid.empty()) text += "atc_id=" + s.atcid + "\n";
            text += "model=\ntexture=A\nsim=Jet\n" + s.extra;
        }
        std::filesystem::create_directories(folder / "model");
        std::filesystem::create_directories(folder / "texture.A");
        writeFile(folder / "Jet.air", "air");
        writeFile(folder / "aircraft.cfg", text);
    }

    static void setFolder(int i, const std::filesystem::path& folder) { gf_settings().lfolder[static_cast<std::size_t>(i)].setValue(folder.string()); }

    std::string parametersText() { return readFile(parametersPath()); }
    static bool exists(const std::filesystem::path& p) { return std::filesystem::exists(p); }
    static std::string fileText(const std::filesystem::path& p) { return readFile(p); }
    // A line is added when its newline is met, so "a\nb\n" gives a and b, and an empty file gives
    // no lines.
    static Texts fileLines(const std::filesystem::path& p) {
        Texts out;
        std::string line;
        for (char c : readFile(p)) {
            if (c == '\n') {
                out.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return out;
    }
    // Looks for the text anywhere in the log, so part of a line is enough.
    bool logHas(const std::string& line) { return logText().find(line) != std::string::npos; }
};

}  // namespace qdx::test
