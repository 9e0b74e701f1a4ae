// Learned stand files: where they lie, and how they are merged into the stand list and the
// settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "airports/apf_fixture.h"
#include "airports/learned_file.h"
#include "airports/stand_file.h"
#include "airports/stand_reader.h"
#include "core/parameter_store.h"
#include "core/parameters.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;
using test::AirportsTest;

// For archive locations the folder comes from the location, with %20 decoded, and the publisher
// argument is ignored. For the my_ folders it comes from elsewhere: my_thirdparty, also with a
// suffix such as 2024, uses the publisher, and my_ORBX becomes simaddon. Slashes and backslashes
// are equal. An empty path means that there is no learned file for this input.
TEST(LearnedPath, FromLocationAndPublisher) {
    const struct {
        const char* location;
        const char* publisher;
        fs::path expected;
    } cases[] = {
        {"archive/thirdparty/Some%20Pub/EHAM.xml", "ignored", "airports/learned/thirdparty/Some Pub/EHAM.xml"},
        {"archive/stock/EHAM.xml", "stock", "airports/learned/stock/EHAM.xml"},
        {"archive/simaddon/LOWI.xml", "simaddon", "airports/learned/simaddon/LOWI.xml"},
        {"airports/my_thirdparty/EHAM.xml", "Pub", "airports/learned/thirdparty/Pub/EHAM.xml"},
        {"airports\\my_thirdparty\\EHAM.xml", "Pub", "airports/learned/thirdparty/Pub/EHAM.xml"},
        {"airports/my_thirdparty2024/EHAM.xml", "Pub", "airports/learned/thirdparty/Pub/EHAM.xml"},
        {"airports\\my_ORBX\\EHAM.xml", "simaddon", "airports/learned/simaddon/EHAM.xml"},
        {"airports/my_thirdparty/EHAM.xml", "", "airports/learned/thirdparty/EHAM.xml"},  // no publisher
        {"airports/my_thirdparty/EHAM.xml", "a/b", "airports/learned/thirdparty/a/b/EHAM.xml"},  // stays inside
        {"", "Pub", ""},
        // Refused: they would leave the learned folder.
        {"airports/my_thirdparty/EHAM.xml", "..", ""},
        {"airports/my_thirdparty/EHAM.xml", "../../..", ""},
        {"airports/my_thirdparty/EHAM.xml", "C:x", ""},
        {"airports/my_thirdparty/EHAM.xml", "P\x01ub", ""},
        {"archive/thirdparty/../../../etc/EHAM.xml", "x", ""},
        {"archive/thirdparty/http://evil/EHAM.xml", "x", ""},
        {"EHAM.xml", "Pub", ""},
        {"/etc/passwd", "Pub", ""},
    };
    for (const auto& c : cases) {
        // Compared as paths and not as strings, so the platform's preferred separator does not
        // matter.
        EXPECT_EQ(lf_learnedApfPath(c.location, c.publisher), c.expected) << c.location << " " << c.publisher;
    }
}

// The text must be usable as one folder name, so "a/b" fails here although lf_learnedApfPath
// accepts it as a publisher and makes two levels of it. In the literals the letter y ends the hex
// escape; a digit or a letter from a to f would be read as part of it.
TEST(SafeComponent, Table) {
    const struct {
        const char* text;
        bool safe;
    } cases[] = {{"Some Pub", true}, {"FlyTampa", true}, {"", false},  {".", false},     {"..", false},
                 {"a/b", false},     {"a\\b", false},    {"C:", false}, {"x\x1fy", false}, {"x\x7fy", false}};
    for (const auto& c : cases) EXPECT_EQ(gf_isSafeComponent(c.text), c.safe) << c.text;
}

// Holds what a reader has after the base file: three stands and a header with the airport's name.
// lf_readLearned changes both in place, so several reads within one test build on each other.
class LearnedFileTest : public AirportsTest {
protected:
    std::vector<Stand> stands;
    ApfHeader header;

    void SetUp() override {
        // The settings are global, so each one that a learned file can override gets a known value
        // first.
        auto& s = gf_settings();
        s.MAX_LIVE_SEL.setValue(75);
        s.RANGE.setValue(40);
        s.AUTO_RANGE.setValue(false);
        s.parking_percentage.setValue(0);
        s.WEEK.setValue(false);
        s.PARK_SOFT.setValue(false);
        s.LEARN_SOFT.setValue(false);
        s.RT_PARKTRAFFIC_ONLY.setValue(false);
        s.INITIAL_LOAD_ONLY.setValue(false);
        gf_setMaxFit(47, true);
        header.airportName = "Schiphol";
        // The base file's stands.
        pugi::xml_document doc;
        // A1 carries the only option: day 1, hours 2 and 3. LearnedOptionsAndChanges depends on
        // these values for its overlap.
        ASSERT_TRUE(doc.load_string(test::standFile("", test::parkpos("A1", 52.30, 4.70, "",
                                                                      R"(<opt reg="X-AAA" airl="KLM" type="B738" day="1" hh="2,3"/>)") +
                                                            test::parkpos("A2", 52.31, 4.71) +
                                                            test::parkpos("A3", 52.32, 4.72))
                                            .c_str()));
        lf_readParkpositions(doc, stands);
        // A fatal failure in SetUp keeps the test body from running, so tests may index the stands
        // without checking.
        ASSERT_EQ(stands.size(), 3u);
    }

    // Replaces the learned file and merges it. The airport name equals the one in the header, so
    // no name warning gets in the way.
    void readLearned(const std::string& parameters, const std::string& parkpositions, bool meta = true) {
        test::writeFile(path, test::standFile(test::parameter("airport_name", "Schiphol") + parameters, parkpositions, meta));
        lf_readLearned(path, header, stands);
    }
    // In list order, so comparisons also check that base stands stay in front of added ones.
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& s : stands) out.push_back(s.id);
        return out;
    }

    // Relative to the working directory; the expected log lines show the path in this form.
    const fs::path path = fs::path("airports") / "learned" / "stock" / "EHAM.xml";
};

// A value goes to the nearest of 10, 25, 50, 75, 100 and 500. Between 10 and 25 the middle is
// 17.5, so 17 gives 10 and 18 gives 25; 300 lies exactly between 100 and 500 and goes up. Two
// exceptions: 1 gives 10, as only 0 itself gives 0, and a negative value gives 500.
TEST_F(LearnedFileTest, MaxLiveBands) {
    const struct {
        // No value means the parameter is absent from the file, and the setting then stays at 75.
        std::optional<int> value;
        int expected;
    } cases[] = {{-3, 500}, {0, 0},    {1, 10},   {17, 10},  {18, 25},         {60, 50},
                 {88, 100}, {299, 100}, {300, 500}, {62, 50}, {63, 75}, {std::nullopt, 75}};
    for (const auto& c : cases) {
        // Set again for each case, because the read changes the global setting and the absent case
        // expects this very value.
        gf_settings().MAX_LIVE_SEL.setValue(75);
        readLearned(c.value ? test::parameter("MAX_LIVE", std::to_string(*c.value)) : "", "");
        EXPECT_EQ(gf_settings().MAX_LIVE_SEL.value(), c.expected) << (c.value ? *c.value : -999);
    }
}

// Rounded to steps of 5 and held within 0 to 100: 42 gives 40, 43 gives 45, 107 gives 100, -7
// gives 0. Unlike MAX_LIVE, an absent parameter does change the setting, to 30.
TEST_F(LearnedFileTest, ParkingPercentage) {
    const struct {
        std::optional<int> value;
        int expected;
    } cases[] = {{42, 40}, {43, 45}, {45, 45}, {105, 100}, {107, 100}, {-7, 0}, {std::nullopt, 30}};
    for (const auto& c : cases) {
        // 55 is none of the expected results, so each case proves that the setting was written.
        gf_settings().parking_percentage.setValue(55);
        readLearned(c.value ? test::parameter("parking_percentage", std::to_string(*c.value)) : "", "");
        EXPECT_EQ(gf_settings().parking_percentage.value(), c.expected) << (c.value ? *c.value : -999);
    }
}

TEST_F(LearnedFileTest, OverridesOfTheSettings) {
    int ptOnlyCalls = 0;
    // Only this hook is given; the others keep their defaults.
    gf_setStandFileHooks({.applyPtOnly = [&] { ++ptOnlyCalls; }});
    // The switches all start as false from SetUp, so a true afterwards comes from the file.
    readLearned(test::parameter("LEARN_SOFT", "true") + test::parameter("WEEK", "true") +
                    test::parameter("PARK_SOFT", "true") + test::parameter("RT_PARKTRAFFIC_ONLY", "true") +
                    test::parameter("INITIAL_LOAD_ONLY", "true") + test::parameter("LATERAL_RANGE", "33") +
                    test::parameter("MAX_FIT", "11"),
                "");
    const auto& s = gf_settings();
    EXPECT_TRUE(s.LEARN_SOFT.value() && s.WEEK.value() && s.PARK_SOFT.value() && s.RT_PARKTRAFFIC_ONLY.value() &&
                s.INITIAL_LOAD_ONLY.value());
    EXPECT_EQ(s.RANGE.value(), 35);  // snapped to its list
    EXPECT_EQ(s.MAX_FIT.value(), 11);
    // Follows MAX_FIT without being set in the file: 11 gives 6.0.
    EXPECT_EQ(s.MAX_FIT_FL.value(), 6.0F);
    EXPECT_EQ(ptOnlyCalls, 1);
    EXPECT_TRUE(logged("          LEARN_SOFT              : true\n"));
    // The log shows the snapped value and not the 33 of the file.
    EXPECT_TRUE(logged("          LATERAL_RANGE           : 35\n"));
    EXPECT_TRUE(logged("MAX_FIT                 : 11 (max number of half hours"));
}

TEST_F(LearnedFileTest, AutoRangeOnThenOffRestoresTheRange) {
    // -1 is no range that could be kept, so it would show if the manual range were not saved.
    std::int32_t kept = -1;
    int autoRanges = 0;
    gf_setStandFileHooks({.autoRange = [&] { ++autoRanges; gf_setRange(10); },
                          .manualRange = [&] { return kept; },
                          .setManualRange = [&](std::int32_t nm) { kept = nm; }});
    gf_setRange(25);
    readLearned(test::parameter("AUTO_RANGE", "true"), "");
    EXPECT_TRUE(gf_settings().AUTO_RANGE.value());
    // The manual range has to be saved before the automatic one is applied; the other way round 10
    // would be kept and 25 lost.
    EXPECT_EQ(kept, 25);
    EXPECT_EQ(autoRanges, 1);
    EXPECT_EQ(gf_settings().RANGE.value(), 10);
    readLearned(test::parameter("AUTO_RANGE", "false"), "");
    EXPECT_FALSE(gf_settings().AUTO_RANGE.value());
    // Switching off restores the kept range and must not calculate an automatic one again.
    EXPECT_EQ(autoRanges, 1);
    EXPECT_EQ(gf_settings().RANGE.value(), 25);
}

TEST_F(LearnedFileTest, WithoutVersionOnlyTheReadLineIsLogged) {
    // Written by hand so that the meta rows have an author and a date but no version. Both
    // parameters would show if they were applied: MAX_LIVE would become 0, and handmade with an
    // empty stand list would affect the three base stands.
    test::writeFile(path, std::string("<meta><info name=\"author\" value=\"a\"/><info name=\"date\" value=\"d\"/></meta>") +
                              "<parameters>" + test::parameter("MAX_LIVE", "0") + test::parameter("handmade", "true") +
                              "</parameters><parkpositions/>");
    lf_readLearned(path, header, stands);
    EXPECT_TRUE(logged("Read from learned airport file: 'airports/learned/stock/EHAM.xml'"));
    EXPECT_EQ(gf_settings().MAX_LIVE_SEL.value(), 75);
    EXPECT_EQ(stands.size(), 3u);
    EXPECT_FALSE(header.handmade);
}

TEST_F(LearnedFileTest, HandmadeReplacesAllStands) {
    readLearned(test::parameter("handmade", "true"),
                test::parkpos("H1", 52.40, 4.80) + test::parkpos("H2", 52.41, 4.81) + test::parkpos("H3", 52.42, 4.82));
    // Both lists have three stands, so the ids are compared, as a count would not show the
    // exchange.
    EXPECT_EQ(ids(), (std::vector<std::string>{"H1", "H2", "H3"}));
    EXPECT_TRUE(header.handmade);
    EXPECT_FALSE(header.keepLearnedFile);
    // The manual flag is for single stands added to a base list, not for a list replaced as a
    // whole.
    for (const auto& s : stands) EXPECT_FALSE(s.manual);
    EXPECT_TRUE(logged("handmade                : true"));
}

TEST_F(LearnedFileTest, AHandmadeFileWithADuplicateKeepsTheBaseStandsAndTheFile) {
    // H1 returns only at the end, after two good stands, so this also shows that a partly read
    // list is not taken over.
    readLearned(test::parameter("handmade", "true"),
                test::parkpos("H1", 52.40, 4.80) + test::parkpos("H2", 52.41, 4.81) + test::parkpos("H1", 52.42, 4.82));
    EXPECT_EQ(ids(), (std::vector<std::string>{"A1", "A2", "A3"}));
    EXPECT_FALSE(header.handmade);
    // Set although the file was rejected, in contrast to a good handmade file, where it stays
    // false.
    EXPECT_TRUE(header.keepLearnedFile);
    EXPECT_TRUE(logged("lf_readLearned: 94: Parking position H1 appears more than once?"));
}

TEST_F(LearnedFileTest, AnUnparsableFileIsKeptAsGenerationZero) {
    test::writeFile(path, "<meta><info name=");
    lf_readLearned(path, header, stands);
    EXPECT_TRUE(fs::exists(fs::path("airports") / "learned" / "stock" / "EHAM0.xml"));
    // The content must be unchanged, as this copy is what remains of the user's unreadable file.
    EXPECT_EQ(test::readFile(fs::path("airports") / "learned" / "stock" / "EHAM0.xml"), "<meta><info name=");
    EXPECT_TRUE(logged("airports/learned/stock/EHAM.xml found, but could not be loaded, saved as *.0.xml: "));
    EXPECT_EQ(stands.size(), 3u);
    // The read line belongs to a file that could be loaded, so it must be absent here.
    EXPECT_FALSE(logged("Read from learned airport file"));
}

TEST_F(LearnedFileTest, ManualStands) {
    // One row for each outcome: A2 is already a base stand, M0 has coordinates so close to zero
    // that they count as missing, MR has no radius, M1 is complete, and GONE is neither marked
    // manual nor known from the base file. Only M1 is added; the others just leave a log line.
    readLearned("", R"(<parkpos id="A2" manual="true" latitude="52.5" longitude="4.9" radius="20"/>)"
                    R"(<parkpos id="M0" manual="true" latitude="0.00005" longitude="-0.00005" radius="20"/>)"
                    R"(<parkpos id="MR" manual="true" latitude="52.5" longitude="4.9"/>)"
                    R"(<parkpos id="M1" manual="true" latitude="52.5" longitude="4.9" radius="20" heading="45">)"
                    R"(<opt reg="Z-ZZZ" airl="ZZZ" type="C172" day="2" hh="1"/></parkpos>)"
                    R"(<parkpos id="GONE"/>)");
    EXPECT_EQ(ids(), (std::vector<std::string>{"A1", "A2", "A3", "M1"}));
    EXPECT_TRUE(stands.back().manual);
    ASSERT_EQ(stands.back().options.size(), 1u);
    // Options that come from a learned file have 0 here.
    EXPECT_EQ(stands.back().options[0].fromBaseFile, 0u);
    EXPECT_TRUE(logged("==> manually created standid A2 already exists in airports/learned/stock/EHAM.xml"));
    EXPECT_TRUE(logged("==> manually created standid M0 misses correct attributes in airports/learned/stock/EHAM.xml"));
    EXPECT_TRUE(logged("==> manually created standid MR misses correct attributes in airports/learned/stock/EHAM.xml"));
    EXPECT_TRUE(logged("learned stand GONE in airports/learned/stock/EHAM.xml not found?"));
}

TEST_F(LearnedFileTest, LearnedOptionsAndChanges) {
    // The base option has hours 2 and 3, so "3,4" on the same day shares hour 3 and is dropped.
    // Hour 9 shares nothing and is added. Day -2 is a different day from 1, so its hour 3 is no
    // overlap and is added too.
    readLearned("", R"(<parkpos id="A1" radius_change="true" radius="37.04" cargo_change="true" cargo="true">)"
                    R"(<opt reg="X-AAA" airl="KLM" type="B738" day="1" hh="3,4"/>)"   // overlaps the base option
                    R"(<opt reg="X-AAA" airl="KLM" type="B738" day="1" hh="9"/>)"     // disjoint: added
                    R"(<opt reg="X-AAA" airl="KLM" type="B738" day="-2" hh="3"/>)"    // another (signed) day
                    R"(</parkpos>)");
    // Taken after the merge, since a growing vector may move its elements and leave an earlier
    // reference dangling.
    const auto& a1 = stands[0];
    // The file has metres and the stand nautical miles: 37.04 / 1852 = 0.02.
    EXPECT_NEAR(a1.radius, 0.02, 1e-12);
    EXPECT_TRUE(a1.radiusChange && a1.cargoChange && a1.cargo);
    ASSERT_EQ(a1.options.size(), 3u);
    // Hours are a bit set in which bit n stands for hour n, so hour 9 alone is 1 shifted by 9, or
    // 512.
    EXPECT_EQ(a1.options[1].hours, 1ULL << 9);
    // Numbering goes on behind the base option; the dropped one leaves no gap.
    EXPECT_EQ(a1.options[1].seq, 2);
    EXPECT_EQ(a1.options[1].fromBaseFile, 0u);
    EXPECT_EQ(a1.options[2].day, -2);
    EXPECT_EQ(a1.options[2].seq, 3);
    // A stand that the learned file does not mention keeps its flags.
    EXPECT_FALSE(stands[1].radiusChange || stands[1].cargoChange);
}

TEST_F(LearnedFileTest, AnotherAirportNameIsShownAsAWarning) {
    // Written directly, because readLearned() would put in the matching name as well.
    test::writeFile(path, test::standFile(test::parameter("airport_name", "Other"), ""));
    lf_readLearned(path, header, stands);
    EXPECT_TRUE(logged("Warning: learned file airport name: 'Other' differs from archived file airport name: 'Schiphol'"));
}

TEST_F(LearnedFileTest, AFolderWhereTheFileShouldBe) {
    // Creates the last part, EHAM.xml, as a folder too.
    fs::create_directories(path);
    lf_readLearned(path, header, stands);
    EXPECT_EQ(stands.size(), 3u);
    EXPECT_TRUE(fs::is_directory(path));
    // Unlike an unparsable file, the folder is not moved aside; the flag is set and the base
    // stands are used as they are.
    EXPECT_TRUE(header.keepLearnedFile);
    EXPECT_TRUE(logged("airports/learned/stock/EHAM.xml found, but it is no file: left as it is"));
}

}  // namespace
}  // namespace qdx
