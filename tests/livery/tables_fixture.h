#pragma once
// A program folder of the test's own with a small registration database, a catalogue written
// by the test, the settings' data folder, and a window whose check boxes record what the
// catalogue's build does to them. Every table, setting and hook back at its start at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/control_port.h"
#include "core/data_folder.h"
#include "core/parameters.h"
#include "livery/livery_data.h"
#include "livery/livery_tables.h"
#include "livery/regcodes.h"
#include "refdata/data_files.h"
#include "refdata/dbase.h"
#include "refdata/dbase_xml.h"
#include "refdata/refdata_fixture.h"
#include "refdata/registration.h"

namespace qdx::test {

// Check boxes that remember whether they are enabled and ticked.
class RecordingControls final : public ControlPort {
public:
    std::map<ControlId, bool> enabled;
    std::map<ControlId, bool> checked;

    bool hasControl(ControlId) override { return true; }
    void setCheck(ControlId id, bool on) override { checked[id] = on; }
    void setText(ControlId, std::string_view) override {}
    std::optional<std::string> getText(ControlId) override { return std::string(); }
    void enable(ControlId id, bool on) override { enabled[id] = on; }
    void comboReset(ControlId) override {}
    void comboAdd(ControlId, std::string_view) override {}
    bool comboSelectIndex(ControlId, int) override { return false; }
    bool comboSelectExact(ControlId, std::string_view) override { return false; }
    bool comboSelectPrefix(ControlId, std::string_view) override { return false; }
    int comboSelection(ControlId) override { return -1; }
};

// A320 and B738 Large, B744 Heavy, C172 in no set, R44 Rotorcraft, GLF6 Buzjets, F16 HighPerf;
// the airlines DLH and ZZZ; D-AIBL of DLH flown by CLH, D-ABYA of DLH; A320 and B738 similar.
inline std::string smallDbaseXml() {
    return dbaseXml({{"aircrafts", R"(<aircraft types="A320,B738,B744,C172,R44,GLF6,F16"/>)"},
                     {"large", R"(<lar types="A320,B738"/>)"},
                     {"heavy", R"(<hvy types="B744"/>)"},
                     {"rotorcraft", R"(<rot types="R44"/>)"},
                     {"buzjet", R"(<bzj types="GLF6"/>)"},
                     {"high_performance", R"(<hpf types="F16"/>)"},
                     {"ICAO_airlines", R"(<ICAO codes="DLH,ZZZ"/>)"},
                     {"dbase", R"(<db reg="D-AIBL" airl="DLH" type="A320" opr="CLH"/><db reg="D-ABYA" airl="DLH" type="B744"/>)"},
                     {"similar_types", R"(<similar types="A320,B738"/>)"}});
}

class TablesTest : public RefdataTest {
protected:
    RecordingControls controls;

    TablesTest() {
        std::filesystem::create_directories(dir.path() / "appdata");
        gf_setDataFolder(dir.path() / "appdata");
        for (const char* folder : {"output/info", "output/errors", "input/my_regcodes"})
            std::filesystem::create_directories(folder);
        resetLiveryState();
        gf_setControlPort(&controls);
    }
    ~TablesTest() override {
        gf_setControlPort(nullptr);
        gf_setLiveryCatalogPort(nullptr);
        gf_setAigRegcodesLoadedHookForTests({});
        resetLiveryState();
        gf_setDataFolder({});
    }

    static void resetLiveryState() {
        gf_resetLiveryTables();
        liveriesProcessed = false;
        resetLiveryTablesRequest.store(false);
        scannedLiveries.clear();
        regcodeReportLines.clear();
        auto& s = gf_settings();
        for (BoolControlParameter* p : {&s.LIGHT_AIRCRAFT, &s.HIGH_PERF_AIRCRAFT, &s.HELICOPTERS})
            p->setValue(p->defaultValue);
    }

    void loadSmallDbase() {
        writeEncrypted(dbaseEncFile, smallDbaseXml());
        ASSERT_TRUE(gf_readDbase());
    }

    // The catalogue file with these `liv` rows inside `liveries`.
    static void writeCatalogue(const std::string& rows) {
        writeFile("output/LiveriesScanned.xml",
                  "<?xml version=\"1.0\"?>\n<meta><info name=\"author\" value=\"test\"/></meta>\n<liveries>\n" + rows +
                      "</liveries>\n");
    }
    static void writeAig(const std::string& rows) {
        writeEncrypted(aigRegcodesEncFile, "<?xml version=\"1.0\"?>\n<AIG-regcodes>\n" + rows + "</AIG-regcodes>\n");
    }

    std::vector<std::string> logLines() {
        std::istringstream in(logText());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    bool logHas(const std::string& line) {
        for (const auto& l : logLines())
            if (l == line) return true;
        return false;
    }
    int logCount(const std::string& line) {
        int n = 0;
        for (const auto& l : logLines())
            if (l == line) ++n;
        return n;
    }
    // The lines from the first one holding `from`, which must exist.
    std::vector<std::string> logLinesFrom(const std::string& from) {
        auto lines = logLines();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(from) != std::string::npos) return {lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end()};
        return {};
    }
};

}  // namespace qdx::test
