/*
 * Gives the settings tests a known starting point and the means to look at the results. The
 * constructor points the process-wide settings, data folder, log and stop state at fresh temporary
 * folders, and the destructor releases what is shared. Tests then write a parameters.xml, call the
 * store and compare the file, read back with pugixml, with the log lines and the calls recorded by
 * the port. Reading the log through the helpers closes it, so it belongs at the end of a test.
 */
#pragma once
// Shared set-up of the settings tests: a temporary data folder for parameters.xml, a
// temporary working folder for Log.txt, every setting back at its default, and a
// control port that records what the settings asked of the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "core/control_port.h"
#include "core/data_folder.h"
#include "core/log.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/stop.h"
#include "support/test_support.h"

namespace qdx::test {

// Claims to have every control, so the settings code takes its path for an existing window. Calls
// that enable controls or fill lists are ignored, so the maps show what was chosen and not what
// was offered.
class RecordingPort final : public ControlPort {
public:
    bool hasControl(ControlId) override { return true; }
    void setCheck(ControlId id, bool checked) override {
        std::lock_guard lock(mutex);
        checks[id] = checked;
    }
    void setText(ControlId id, std::string_view text) override {
        std::lock_guard lock(mutex);
        texts[id] = std::string(text);
    }
    std::optional<std::string> getText(ControlId id) override {
        std::lock_guard lock(mutex);
        auto it = texts.find(id);
        return it == texts.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void enable(ControlId, bool) override {}
    void comboReset(ControlId) override {}
    void comboAdd(ControlId, std::string_view) override {}
    // Accepts any index without knowing the list, and a later call for the same control replaces
    // the earlier one.
    bool comboSelectIndex(ControlId id, int index) override {
        std::lock_guard lock(mutex);
        selectedIndex[id] = index;
        return true;
    }
    bool comboSelectExact(ControlId id, std::string_view text) override {
        std::lock_guard lock(mutex);
        selectedText[id] = std::string(text);
        return true;
    }
    // Reports no match and records nothing.
    bool comboSelectPrefix(ControlId, std::string_view) override { return false; }
    // Knows selections made by index alone; one made by text leaves this at -1.
    int comboSelection(ControlId id) override {
        std::lock_guard lock(mutex);
        auto it = selectedIndex.find(id);
        return it == selectedIndex.end() ? -1 : it->second;
    }

    // Public like the maps, so that a test can hold it while reading or clearing them.
    std::mutex mutex;
    std::map<ControlId, bool> checks;
    std::map<ControlId, std::string> texts;
    std::map<ControlId, int> selectedIndex;
    std::map<ControlId, std::string> selectedText;
};

// The 57 entries of a file of defaults, in load-group order.
inline const std::vector<std::string>& expectedEntryNames() {
    static const std::vector<std::string> names{
        "SIM_TIME", "KEEP_SIM_TIME_PAR", "RT_PARKTRAFFIC_ONLY", "COLLISION_USER_AIR", "COLLISION_USER_GND",
        "COLLISION_LIVE_PARKED_GND", "SUPPRESS_STUB", "LOG", "ALWAYS_ON_TOP", "SCAN_LIVERIES", "LIG_PRIORITIZE",
        "AIRBORNE_ONLY", "SCAN_AIRPORTS", "LIGHT_AIRCRAFT", "HELICOPTERS", "HIGH_PERF_AIRCRAFT",
        "NAV_LIGHTS_WHILE_PARKED", "AUTO_RANGE", "LEARN_SOFT", "STRAIGHT_PBS_ONLY", "PARK_SOFT", "WEEK",
        "INITIAL_LOAD_ONLY", "GUID_CHANGES",
        // hidden numbers
        "CUSTOM_PARKING_PERCENTAGE", "MAIN_WINDOW_X", "MAIN_WINDOW_Y", "LATERAL_RANGE", "AIRPORT_RANGE",
        "AUTO_RANGE_ABOVE_HEIGHT", "AIRPORT_HEIGHT", "LAST_EPOCH_TIME:", "HOLDING_THRESHOLD_METERS",
        "MAX_HOLDING_MINUTES", "CUSTOM_MAX_PARK", "MAX_LIVE", "MAX_FIT", "P3D_VERSION",
        // numbers with a list
        "MATCHING_DEPTH", "RANGE", "AR_ABOVE_HEIGHT", "MAX_PARK_SEL", "MAX_LIVE_SEL", "AIRP_RANGE", "AIRP_HEIGHT",
        "TIME_SHIFT_DAYS", "TIME_SHIFT_HOURS", "TIME_SHIFT_MINS",
        // texts
        "PROGRAM_VERSION", "SIM_INSTALL_PATH", "AIG_VERSION", "DBASE_VERSION", "AIRPORTS_VERSION", "DESTINATION",
        "RT_API_URL", "DOWNLOAD_SERVER_URL", "BLOCK_CALLSIGN"};
    return names;
}
// 24 yes/no entries, 14 hidden numbers and 10 numbers with a list come before the texts: 24 + 14 +
// 10 = 48. The log puts quotes around values from this index on.
inline constexpr std::size_t firstTextEntry = 48;

// Data and working folder are separate, so Log.txt does not appear in the listing of the data
// folder.
class ParametersTest : public ::testing::Test {
protected:
    TempDir data;
    TempDir work;
    ScopedCwd cwd{work.path()};
    Settings& s = gf_settings();

    ParametersTest() {
        gf_resetStopState();
        // Without a port the reset below cannot reach a recorder left over from an earlier test.
        gf_setControlPort(nullptr);
        // Every stored setting back to its default: a read without a file while the log is
        // closed writes nothing to any log.
        {
            // This folder vanishes at the end of the block, so the data folder must be set again
            // before anything else is stored.
            TempDir scratch;
            gf_setDataFolder(scratch.path());
            lf_readAllParameters();
        }
        // A read without a file leaves the folder settings as they are, so they have to be emptied
        // by hand.
        for (auto& p : s.lfolder) p.setValue("");
        for (auto& p : s.afolder) p.setValue("");
        gf_setDataFolder(data.path());
        // Opened last, so the log holds nothing of the reset.
        gf_openLog();
    }
    ~ParametersTest() override {
        gf_closeLog();
        gf_setControlPort(nullptr);
        gf_resetStopState();
    }

    std::filesystem::path file() const { return data.path() / "parameters.xml"; }

    // Closes the log and gives its lines after the header line.
    std::vector<std::string> logLines() {
        // Closing also brings buffered lines to the disk. Later lines are dropped until the log is
        // opened again, but a second call of this helper still returns the same lines.
        gf_closeLog();
        std::istringstream in(readFile("Log.txt"));
        std::vector<std::string> lines;
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }
    std::string logText() {
        gf_closeLog();
        return readFile("Log.txt");
    }

    void writeParameters(const std::string& body) {
        writeFile(file(), "<?xml version=\"1.0\"?>\n<parameters>\n" + body + "</parameters>\n");
    }

    pugi::xml_document loadFile() const {
        pugi::xml_document doc;
        // A fatal assertion is not possible in a function that returns a value, so after a parse
        // failure the caller goes on with what could be loaded; the message shows the raw text.
        EXPECT_TRUE(doc.load_file(file().c_str())) << readFile(file());
        return doc;
    }

    std::vector<std::string> entryNames() const {
        std::vector<std::string> names;
        // The document needs a name of its own, because nodes are handles into it and it must
        // outlive the loop.
        const auto doc = loadFile();
        for (auto e : doc.child("parameters").children("parameter")) names.emplace_back(e.attribute("name").value());
        return names;
    }

    // The value attributes of every entry of that name, in file order.
    std::vector<std::string> entryValues(const std::string& name) const {
        // An empty result means there is no such entry. An entry without a value attribute yields
        // an empty string, the same as one whose value is empty.
        std::vector<std::string> values;
        const auto doc = loadFile();
        for (auto e : doc.child("parameters").children("parameter"))
            if (name == e.attribute("name").value()) values.emplace_back(e.attribute("value").value());
        return values;
    }

    std::vector<std::string> folderContents() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(data.path()))
            names.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so sorting makes the list comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Compares whole lines, so a part of a line does not count.
inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace qdx::test
