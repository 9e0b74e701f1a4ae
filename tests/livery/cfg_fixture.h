#pragma once
// What the reader tests share: a program folder with a small registration database (the fix
// B738W -> B738 among its tables), livery package trees made by the test, the readers run as
// the scan driver runs them (a claimed slot moved in), and the report lists as texts.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/throttle.h"
#include "livery/cfg_file.h"
#include "livery/ivao_file.h"
#include "livery/scan_state.h"
#include "refdata/dbase.h"
#include "refdata/dbase_xml.h"
#include "refdata/refdata_fixture.h"

namespace qdx::test {

using Texts = std::vector<std::string>;

inline std::string cfgDbaseXml() {
    return dbaseXml({
        {"aircrafts", R"(<aircraft types="A320,B738,B744,C172,T154,GLID"/>)"},
        {"heavy", R"(<hvy types="B744"/>)"},
        {"ICAO_airlines", R"(<ICAO codes="DLH,KLM,ZZZ"/>)"},
        {"dbase", R"(<db reg="D-AIPA" airl="DLH" type="A320"/><db reg="PH-BXA" airl="KLM" type="B738"/>
                     <db reg="N1234" airl="" type="C172"/>)"},
        {"fixes", R"(<fx wro="B738W" cor="B738"/>)"},
    });
}

// A record as one text, for comparing lists.
inline std::string recordText(const LiveryData& d) {
    return fmt::format("{}|{}|{}|{}|{}|{}", d.airl, d.type, d.title, d.atcid, d.prio, d.cargo ? "cargo" : "pax");
}

inline Texts recordTexts(const LiveryList& list) {
    Texts out;
    for (const auto& d : list) out.push_back(recordText(d));
    return out;
}

// The report lists by short name.
inline std::map<std::string, Texts> reportTexts(const ScanState& scan) {
    std::map<std::string, Texts> out;
    const std::pair<const char*, const ReportList*> lists[] = {
        {"airline", &scan.invalidAirlineCodes}, {"aircraft", &scan.invalidAircraftCodes},
        {"fixes", &scan.codeFixes},             {"cfg", &scan.invalidCfgFiles},
        {"incomplete", &scan.incompleteSections}, {"nosection", &scan.noSectionFiles},
        {"dbase", &scan.dbaseConversions},
    };
    for (const auto& [name, list] : lists)
        if (!list->empty()) out[name] = list->lines();
    return out;
}

class CfgTest : public RefdataTest {
protected:
    CfgTest() {
        writeEncrypted(dbaseEncFile, cfgDbaseXml());
        EXPECT_TRUE(gf_readDbase());
        taskLimit = 64;
    }
    ~CfgTest() override {
        gf_setBeforeFirstSectionHookForTests({});
        gf_setSectionHookForTests({});
    }

    std::filesystem::path liveries() const { return dir.path() / "liveries"; }

    enum class Reader { cfg, ivao };

    // Runs a reader as one task: the slot is claimed here and given back by the reader.
    LiveryList runReader(Reader reader, ScanState& scan, const std::filesystem::path& file, std::int32_t prio = 1) {
        const std::int32_t before = activeTaskCount.load();
        LiveryList result;
        {
            TaskSlot slot = TaskSlot::claim();
            EXPECT_EQ(activeTaskCount.load(), before + 1);
            result = reader == Reader::cfg ? lf_searchLiveriesinFile(scan, prio, file, taskCancel, std::move(slot))
                                           : lf_searchIvaoLiveriesinFile(scan, prio, file, taskCancel, std::move(slot));
            EXPECT_EQ(activeTaskCount.load(), before) << "the reader gave its slot back";
        }
        EXPECT_EQ(activeTaskCount.load(), before) << "and only once";
        return result;
    }

    std::atomic<bool> taskCancel{false};
};

}  // namespace qdx::test
