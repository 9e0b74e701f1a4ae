#pragma once
// A registration database with one type per category (and a few more Light, Rotorcraft, Large and
// Heavy types), two similar-type groups and two registrations, one with an operator; a catalogue
// and its registrations and special liveries built into the livery tables; the thread's generator
// seeded; the failures and counts of the matching forgotten before and after.
#include <string>
#include <vector>

#include "core/parameters.h"
#include "core/random.h"
#include "livery/livery_failures.h"
#include "livery/livery_table_fixture.h"
#include "livery/livery_tables.h"
#include "refdata/dbase_xml.h"
#include "refdata/refdata_fixture.h"

namespace qdx::test {

inline std::string matchingDbaseXml() {
    return dbaseXml({
        {"aircrafts", R"(<aircraft types="A320,A321,B738,B739,B744,C172,C182,P28A,GLF6,H160,R44,F16"/>)"},
        {"large", R"(<lar types="A320,A321,B738,B739"/>)"},
        {"heavy", R"(<hvy types="B744"/>)"},
        {"buzjet", R"(<bzj types="GLF6"/>)"},
        {"rotorcraft", R"(<rot types="H160,R44"/>)"},
        {"high_performance", R"(<hpf types="F16"/>)"},
        {"similar_types", R"(<similar types="A320,A321"/><similar types="B738,B739,B744"/>)"},
        {"dbase", R"(<db reg="D-AIBL" airl="DLH" type="A320" opr="CLH"/><db reg="PH-BXA" airl="KLM" type="B738"/>)"},
    });
}

inline std::vector<LiveryData> matchingCatalogue() {
    const auto pax = [](const char* airline, const char* type, const char* title) {
        return LiveryData{airline, type, title, "", 0, false};
    };
    return {
        pax("DLH", "A320", "Lufthansa A320"),
        pax("KLM", "B738", "KLM 737"),
        pax("KLM", "B738", "KLM 737 special"),
        pax("ZZZ", "B738", "Generic 737"),
        pax("ZZZ", "B744", "Generic 747"),
        pax("ZZZ", "A320", "Generic A320"),
        pax("PVT", "A321", "Private A321"),
        pax("CLB", "C172", "Cessna Club C172"),
        LiveryData{"FRT", "C172", "Freight C172", "", 0, true},
        pax("CLB", "C182", "Club C182"),
        pax("HEL", "H160", "Heli H160"),
        pax("TRA", "B738", "FSLTL_TRA B738"),
        pax("TRB", "B738", "fsltl_TRB B738"),
    };
}

class MatchingTest : public RefdataTest {
protected:
    MatchingTest() {
        writeEncrypted(dbaseEncFile, matchingDbaseXml());
        gf_readDbase();
        fillLiveryTables(matchingCatalogue(), {{"PH-BXB", "KLM 737"}, {"PH-SPC", "KLM 737 special"}},
                         {"KLM 737 special"});
        forgetLiveryFailures();
        gf_threadRandomEngine().seed(20240601);
        gf_settings().LOG.setValue(true);
        gf_settings().MATCHING_DEPTH.setValue(4);
        logStart = logText().size();
    }
    ~MatchingTest() override {
        forgetLiveryFailures();
        clearLiveryTables();
        gf_settings().MATCHING_DEPTH.setValue(4);
    }

    // What was logged since the set-up.
    std::string logBody() { return logText().substr(logStart); }
    // Marks the stored titles as refused, as failed creations would.
    static void refuse(const std::vector<std::string>& titles) {
        for (const auto& t : titles) failedTitles.push_back(t);
    }

    std::size_t logStart = 0;
};

}  // namespace qdx::test
