/*
 * Checks what is derived from the loaded database: registration lookups, registration keys found
 * in free text, tables of similar aircraft types and publishers guessed from file names. Each
 * fixture test writes an encrypted database with its own sections, loads it into the shared tables
 * and then queries them. The similar types also depend on a livery catalogue, which a fake
 * supplies through a port; it has to be filled before the tables are built.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dbase_xml.h"
#include "refdata/airport_table.h"
#include "refdata/registration.h"
#include "refdata_fixture.h"

namespace qdx {
namespace {

using Texts = std::vector<std::string>;

class RegistrationTest : public test::RefdataTest {
protected:
    // Loads the base database with its records replaced; the argument wins over a "dbase" entry in
    // more, and an empty one leaves that section out. The ASSERT ends only this helper, so after a
    // failed load the test body still runs on.
    void loadRecords(const std::string& records, const std::map<std::string, std::string>& more = {}) {
        auto changes = more;
        changes["dbase"] = records;
        writeEncrypted(dbaseEncFile, test::dbaseXml(changes));
        ASSERT_TRUE(gf_readDbase());
    }
};

// A five-letter registration gives the hyphen after the second character, then after the first,
// then the text unchanged. A text that has a hyphen already, or only four characters, stays as its
// single spelling, and an empty one yields one empty spelling rather than none.
TEST(RegistrationVariants, Spellings) {
    const struct {
        const char* registration;
        Texts expected;
    } cases[] = {
        {"DAIBL", {"DA-IBL", "D-AIBL", "DAIBL"}},
        {"PHBXA", {"PH-BXA", "P-HBXA", "PHBXA"}},
        {"nABCD", {"nA-BCD", "n-ABCD", "nABCD"}},  // only a capital N keeps an N-number as it is
        {"N123AB", {"N123AB"}},
        {"D-AIBL", {"D-AIBL"}},
        {"ABCD", {"ABCD"}},
        {"", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(gf_registrationVariants(c.registration), c.expected) << c.registration;
}

// DAIBL is tried as DA-IBL, which is absent, and then found as D-AIBL. N-123AB fails since a
// hyphen is never taken out, and d-aibl since case counts. The two text lookups return an empty
// string both for an unknown registration and for a known one with an empty field, so callers
// cannot tell these apart.
TEST_F(RegistrationTest, LookupTriesTheSpellingsInOrder) {
    loadRecords(R"(<db reg="D-AIBL" airl="DLH" type="A320" opr="CLH"/>
                   <db reg="N123AB" airl="UAL" type="B738"/>
                   <db reg="G-EUPT" airl="" type="A319" opr="BAW"/>)");
    EXPECT_EQ(gf_lookupRegistration("DAIBL"), (DbRecord{"DLH", "A320", "CLH", false}));  // at the second spelling
    EXPECT_EQ(gf_lookupRegistration("D-AIBL")->type, "A320");
    EXPECT_EQ(gf_lookupRegistration("N123AB")->airl, "UAL");
    EXPECT_FALSE(gf_lookupRegistration("N-123AB"));
    EXPECT_FALSE(gf_lookupRegistration("d-aibl"));
    EXPECT_FALSE(gf_lookupRegistration(""));

    EXPECT_EQ(gf_operatorOfRegistration("DAIBL"), "CLH");
    EXPECT_EQ(gf_operatorOfRegistration("N123AB"), "");  // known, without operator
    EXPECT_EQ(gf_operatorOfRegistration("XXXXX"), "");
    EXPECT_EQ(gf_airlineOfRegistration("DAIBL"), "DLH");
    EXPECT_EQ(gf_airlineOfRegistration("GEUPT"), "");  // known, without airline
    EXPECT_EQ(gf_airlineOfRegistration(""), "");
}

// All three spellings have a record. DA-IBL wins although it stands second in the file, so the
// order of the spellings decides and not that of the records.
TEST_F(RegistrationTest, TheFirstSpellingWins) {
    loadRecords(R"(<db reg="D-AIBL" airl="DLH"/><db reg="DA-IBL" airl="OTHER"/><db reg="DAIBL" airl="THIRD"/>)");
    EXPECT_EQ(gf_airlineOfRegistration("DAIBL"), "OTHER");
}

// A key counts only where no letter, digit or hyphen touches it on either side; spaces, brackets
// and underscores do end a token. Among several hits the byte order of the keys decides, not their
// place in the text: ABC comes before ZZ9 although ZZ9 stands first.
TEST_F(RegistrationTest, ShortKeyAsAWholeTokenOfAText) {
    loadRecords(R"(<db reg="D-AIBL"/><db reg="ZZ9"/><db reg="ABC"/><db reg="PH-BXAB"/><db reg="BX"/><db reg="G-EU"/>
                   <db reg="N1234"/><db reg="D-EF"/>)");
    const struct {
        const char* text;
        std::optional<std::string> key;
    } cases[] = {
        {"xx ZZ9 ABC", "ABC"},          // the byte-wise first of the keys found
        {"ABC", "ABC"},                  // the whole text
        {"G-EU", "G-EU"},
        {"G-EUPT", std::nullopt},        // a letter after it
        {"PH-BXAB", std::nullopt},       // "-" before it, a letter after it
        {"Cessna 172 N12345", std::nullopt},
        {"Cessna 172 N1234", "N1234"},
        {"(N1234)", "N1234"},            // brackets are no part of a registration
        {"N1234_", "N1234"},
        {"XN1234 N1234", "N1234"},       // a later occurrence is a whole token
        {"D-EF-", std::nullopt},
        {"livery D-AIBL", std::nullopt}, // keys longer than 5 are never taken
        {"AB", std::nullopt},            // shorter than every key
        {"abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(gf_registrationPrefix(c.text), c.key) << c.text;
}

// The second record has no reg and so an empty key. An empty string occurs in every text and sorts
// before all others, so if it counted, XYZ would give an empty key instead of none.
TEST_F(RegistrationTest, AnEmptyKeyNeverCounts) {
    loadRecords(R"(<db reg="ABC"/><db airl="X"/>)");
    EXPECT_EQ(gf_registrationPrefix("ABC"), "ABC");
    EXPECT_EQ(gf_registrationPrefix("x ABC"), "ABC");
    EXPECT_EQ(gf_registrationPrefix("XYZ"), std::nullopt);
    EXPECT_EQ(gf_registrationPrefix(""), std::nullopt);
}

// The livery catalogue as a test wants it: its master table, airline key -> types with
// liveries; the airline codes are the first three characters of the keys.
class FakeCatalog final : public LiveryCatalogPort {
public:
    std::map<std::string, std::set<std::string>> master;

    bool typeHasLivery(const std::string& type) override {
        for (const auto& [key, types] : master) {
            if (types.contains(type)) return true;
        }
        return false;
    }
    // Compares the full key, so the types of "KLMX" do not count for "KLM".
    bool hasLivery(const std::string& airline, const std::string& type) override {
        const auto it = master.find(airline);
        return it != master.end() && it->second.contains(type);
    }
    // Can return a code twice: the keys KLM and KLMX both give KLM.
    std::vector<std::string> airlinesWithLiveries() override {
        std::vector<std::string> codes;
        for (const auto& entry : master) codes.push_back(entry.first.substr(0, 3));
        return codes;
    }
};

// Connects the fake catalogue for the length of a test. The port is cleared in the destructor
// body, which runs before the catalog member is destroyed, so no pointer to a dead object remains.
class SimilarTypesTest : public RegistrationTest {
protected:
    FakeCatalog catalog;
    SimilarTypesTest() { gf_setLiveryCatalogPort(&catalog); }
    ~SimilarTypesTest() override { gf_setLiveryCatalogPort(nullptr); }

    // The empty records leave the dbase section out, and similar_types, which the base lacks, is
    // appended.
    void loadGroups(const std::string& groups) { loadRecords("", {{"similar_types", groups}}); }
};

// A321 is the only type with a livery, so it becomes the substitute for the other two. It gets no
// entry itself, because no other member of the group has a livery.
TEST_F(SimilarTypesTest, OnlyOneTypeHasALivery) {
    loadGroups(R"(<similar types="A320,A321,A19N"/>)");
    catalog.master = {{"XXX", {"A321"}}};
    gf_buildSimilarTypeTables();
    EXPECT_EQ(similarTypesWithLiveries.size(), 2u);
    EXPECT_EQ(similarTypesWithLiveries.at("A320"), Texts{"A321"});
    EXPECT_EQ(similarTypesWithLiveries.at("A19N"), Texts{"A321"});
    EXPECT_FALSE(similarTypesWithLiveries.contains("A321"));
    // XXX has A321 itself; for A320 and A19N it gets A321.
    EXPECT_EQ(airlineSimilarTypes.at("XXX").size(), 2u);
    EXPECT_NE(logText().find("2 similar model definitions\n"), std::string::npos);
}

// The general table lists the other types with liveries even for a type that has its own, while
// the airline table covers just the gaps: DLH has A320 and A321, so only A19N appears there.
TEST_F(SimilarTypesTest, AnAirlineGetsOnlyWhatItLacks) {
    loadGroups(R"(<similar types="A320,A321,A19N"/>)");
    catalog.master = {{"DLH", {"A320", "A321"}}};
    gf_buildSimilarTypeTables();
    // Groups are sorted: A19N, A320, A321.
    EXPECT_EQ(similarTypesWithLiveries.size(), 3u);
    EXPECT_EQ(similarTypesWithLiveries.at("A19N"), (Texts{"A320", "A321"}));
    EXPECT_EQ(similarTypesWithLiveries.at("A320"), Texts{"A321"});
    EXPECT_EQ(similarTypesWithLiveries.at("A321"), Texts{"A320"});
    ASSERT_EQ(airlineSimilarTypes.size(), 1u);
    const auto& dlh = airlineSimilarTypes.at("DLH");
    ASSERT_EQ(dlh.size(), 1u);
    EXPECT_EQ(dlh.at("A19N"), (Texts{"A320", "A321"}));
}

// B738 is in both groups and keeps only B737, as "B738,B737" sorts before "B738,B739"; the lists
// are not merged. That is why TRA, which has only B739, gets nothing for B738.
TEST_F(SimilarTypesTest, ATypeInTwoGroupsGetsTheListThatSortsFirst) {
    loadGroups(R"(<similar types="B738,B739"/><similar types="B738,B737"/>)");
    // KLMX shares the code KLM but is a key of its own, so its B738 does not fill the gap of KLM.
    catalog.master = {{"KLM", {"B737", "B739"}}, {"KLMX", {"B738"}}, {"TRA", {"B739"}}};
    gf_buildSimilarTypeTables();
    // Candidates "B737,B738", "B738,B737", "B738,B739", "B739,B738": B738 keeps the first.
    EXPECT_EQ(similarTypesWithLiveries.size(), 3u);
    EXPECT_EQ(similarTypesWithLiveries.at("B737"), Texts{"B738"});
    EXPECT_EQ(similarTypesWithLiveries.at("B738"), Texts{"B737"});
    EXPECT_EQ(similarTypesWithLiveries.at("B739"), Texts{"B738"});
    // KLM lacks B738 and flies B737; TRA flies none of the similar types it lacks.
    ASSERT_EQ(airlineSimilarTypes.size(), 1u);
    const auto& klm = airlineSimilarTypes.at("KLM");
    ASSERT_EQ(klm.size(), 1u);
    EXPECT_EQ(klm.at("B738"), Texts{"B737"});
}

// After the second build A320 has a livery and A321 does not, so the entries swap; an A320 entry
// left from the first build would point to a livery that is gone.
TEST_F(SimilarTypesTest, ARepeatedBuildStartsAfresh) {
    loadGroups(R"(<similar types="A320,A321"/>)");
    catalog.master = {{"DLH", {"A321"}}};
    gf_buildSimilarTypeTables();
    EXPECT_TRUE(similarTypesWithLiveries.contains("A320"));
    catalog.master = {{"DLH", {"A320"}}};  // the liveries were rescanned
    gf_buildSimilarTypeTables();
    EXPECT_EQ(similarTypesWithLiveries.size(), 1u);
    EXPECT_EQ(similarTypesWithLiveries.at("A321"), Texts{"A320"});
    EXPECT_FALSE(airlineSimilarTypes.at("DLH").contains("A320"));
}

TEST_F(SimilarTypesTest, WithoutCatalogNothingHasALivery) {
    // Undoes what the fixture constructor set, so the build runs with no catalogue at all.
    gf_setLiveryCatalogPort(nullptr);
    loadGroups(R"(<similar types="A320,A321"/>)");
    gf_buildSimilarTypeTables();
    EXPECT_TRUE(similarTypesWithLiveries.empty());
    EXPECT_TRUE(airlineSimilarTypes.empty());
    EXPECT_NE(logText().find("0 similar model definitions\n"), std::string::npos);
}

// Keeps the scan log lines for the checks. The stand distance is a fixed value and the string
// argument stays untouched.
class ScanLogRecorder final : public StandDataPort {
public:
    Texts lines;
    double closestStandDistanceNm(const Airport&, const LatLon&, std::string&) override { return 100.0; }
    void addScanLogLine(const std::string& line) override { lines.push_back(line); }
};

// Names match regardless of case, and the result is the first name of the matching group, not the
// name that matched: ALPHA_EHAM contains "Alpha" and gives "Alpha Works". Only the simaddon result
// writes a scan log line, so the count stays at 1.
TEST_F(RegistrationTest, PublisherFromFilename) {
    loadRecords("", {{"publishers", R"(<pub names="Zulu Scenery,alpha"/><pub names="Alpha Works,Alpha"/>)"}});
    ScanLogRecorder scanLog;
    gf_setStandDataPort(&scanLog);
    EXPECT_EQ(gf_publisherFromFilename("Orbx_Airport_LOWI.bgl"), "simaddon");
    EXPECT_EQ(scanLog.lines, Texts{"from filename => publisher simaddon"});
    // Groups in byte order: "Alpha Works,Alpha" before "Zulu Scenery,alpha"; both match.
    EXPECT_EQ(gf_publisherFromFilename("ALPHA_EHAM.bgl"), "Alpha Works");
    EXPECT_EQ(gf_publisherFromFilename("zulu scenery EHAM.bgl"), "Zulu Scenery");
    EXPECT_EQ(gf_publisherFromFilename("other.bgl"), "unknown");
    EXPECT_EQ(scanLog.lines.size(), 1u);
    // The recorder is local, so the port must be cleared before it goes out of scope.
    gf_setStandDataPort(nullptr);
}

// "Beta," splits into Beta and an empty name, and the empty one is contained in every file name.
// Its group sorts before Gamma, so even gamma.bgl gives Beta.
TEST_F(RegistrationTest, AnEmptyPublisherNameMatchesEveryFile) {
    loadRecords("", {{"publishers", R"(<pub names="Beta,"/><pub names="Gamma"/>)"}});
    EXPECT_EQ(gf_publisherFromFilename("gamma.bgl"), "Beta");
}

}  // namespace
}  // namespace qdx
