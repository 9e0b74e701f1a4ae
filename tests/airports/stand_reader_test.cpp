// Reading the park airport's stand file: errors, defaults without a learned file, numbering,
// neighbours, quality factors, the summary and the window's values; a learned file written in
// mode 0 read back onto the same base.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "airports/apf_fixture.h"
#include "airports/learned_file.h"
#include "airports/stand_file.h"
#include "airports/stand_reader.h"
#include "core/errors.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/window_state.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;
using test::AirportsTest;

// Metres north of 52.3 N, as a latitude.
double lf_north(double metres) { return 52.3 + metres / 1852.0 / 60.0; }

// Each test writes a stand file below airports/, reads it with read() and then looks at the
// members the reader filled. The three hooks record into `open`, `elevation` and `flushEnabled`,
// so a test can see which of them were called and with what.
class ReadApfTest : public AirportsTest {
protected:
    Airport park{"EHAM", "AMS", 52.31, 4.76, 0, 1};
    ApfHeader header;
    QualityFactors quality;
    std::vector<Stand> stands;
    bool open = false;
    std::optional<double> elevation;
    int flushEnabled = 0;

    // The settings, the hooks and the window state are process-wide, so values left by an earlier
    // test have to be overwritten here. The hooks capture `this` and must be installed anew for
    // each fixture object.
    void SetUp() override {
        auto& s = gf_settings();
        s.PARK_SOFT.setValue(false);
        s.WEEK.setValue(false);
        s.parking_percentage.setValue(0);
        gf_setMaxFit(20, true);
        gf_setStandFileHooks({.enableFlushStatic = [this] { ++flushEnabled; },
                              .setParkAirportOpen = [this](bool v) { open = v; },
                              .setReferenceElevation = [this](std::optional<double> feet) { elevation = feet; }});
        // Cleared so that a failed read can be shown to leave it false and a good one to set it.
        gf_windowState().standFileLoaded.store(false);
    }

    // Returns the reader's error text, empty on success. Only `stands` is emptied first; `park`,
    // `header` and `quality` keep what an earlier read in the same test put there.
    std::string read(const std::string& location) {
        stands.clear();
        return gf_readApf(location, park, header, quality, stands);
    }
    static void put(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        test::writeFile(p, text);
    }
    // A readable base file with name, publisher and altitude filled in. The publisher "Pub"
    // matters beyond the summary, because it becomes a folder in the learned file's path:
    // airports/learned/thirdparty/Pub/EHAM.xml.
    static std::string base(const std::string& parameters, const std::string& parkpositions) {
        return test::standFile(test::parameter("airport_name", "Schiphol") + test::parameter("publisher", "Pub") +
                                   test::parameter("altitude", "-11") + parameters,
                               parkpositions);
    }
    const std::string local = "airports/my_thirdparty/EHAM.xml";
};

// Problems with the file itself come back as text, and the window must not be told that an airport
// is open. Contrast UserErrorsPassThrough, where the contents raise an exception.
TEST_F(ReadApfTest, Errors) {
    const struct {
        const char* name;
        std::string location;
        std::string content;  // written to the local file when not empty
        std::string expected;
    } cases[] = {
        {"empty location", "", "", "gf_readApf: xml is empty"},
        {"failed fetch", "archive/stock/EHAM.xml", "", "failed to download: '/downloads/P3D/archive/stock/EHAM.xml'"},
        {"unloadable", local, "<parameters", local + ": could not load file: " + local},
        {"no meta", local, test::standFile(test::parameter("altitude", "1"), test::parkpos("A", 52, 4), false),
         local + ": refused to load (copyright)"},
        {"all at 0/0", local, base("", test::parkpos("A", 0, 0) + test::parkpos("B", 0, 0)), "no stands found"},
        {"a location outside airports", "airports/../EHAM.xml", "", "airports/../EHAM.xml: could not load file: airports/../EHAM.xml"},
    };
    // The rows run in order on one folder. Rows without content write nothing, so the last one
    // runs while the file of the 0/0 row is still at `local`; its own location names another
    // place.
    for (const auto& c : cases) {
        if (!c.content.empty()) put(local, c.content);
        open = false;
        EXPECT_EQ(read(c.location), c.expected) << c.name;
        EXPECT_FALSE(open) << c.name;
        EXPECT_FALSE(gf_windowState().standFileLoaded.load()) << c.name;
    }
    // A folder where the stand file should be.
    fs::remove(local);
    // The file of the 0/0 row has to be removed first, because a directory cannot be created over
    // a file. The remove after the read takes the empty directory away again, so that put() can
    // write there later.
    fs::create_directories(local);
    EXPECT_EQ(read(local), local + ": could not load file: " + local);
    fs::remove(local);
    park.code.clear();
    // Nothing exists at `local` now, yet the answer is about the airport and not about loading, so
    // the code is checked before the file is opened.
    EXPECT_EQ(read(local), "gf_readApf: no park airport set");
    // Nothing to save over the learned file after "no stands found".
    park.code = "EHAM";
    put(local, base("", test::parkpos("A", 0, 0)));
    EXPECT_EQ(read(local), "no stands found");
    // The header is filled even though the read failed, so the saving side can tell from it that
    // the learned file must stay.
    EXPECT_TRUE(header.keepLearnedFile);
}

// Two contents that raise an exception: a file without an altitude, built without base() because
// that adds one, and two stands that share the id A at different longitudes.
TEST_F(ReadApfTest, UserErrorsPassThrough) {
    put(local, test::standFile(test::parameter("publisher", "Pub"), test::parkpos("A", 52, 4)));
    try {
        read(local);
        FAIL() << "no exception";
    } catch (const UserErrorException& e) {
        EXPECT_EQ(e.code(), 65);
        EXPECT_STREQ(e.what(), "65: Parameter altitude not found");
    }
    put(local, base("", test::parkpos("A", 52, 4) + test::parkpos("A", 52, 4.1)));
    try {
        read(local);
        FAIL() << "no exception";
    } catch (const UserErrorException& e) {
        EXPECT_EQ(e.code(), 94);
    }
    // It starts false and only the hook changes it, so neither read got as far as opening the
    // airport.
    EXPECT_FALSE(open);
}

// Without a learned file the base file's Qf_real picks the defaults: 1 switches PARK_SOFT and WEEK
// on and widens the fit to 47, 50 switches both off, and 20 or no value leaves the settings alone.
TEST_F(ReadApfTest, DefaultsWithoutALearnedFile) {
    const struct {
        const char* name;
        std::string qf;  // parameters
        bool softAndWeek;
        std::int32_t maxFit;
    } cases[] = {
        {"1/5", test::parameter("Qf_real", "1") + test::parameter("Qf_soft", "5"), true, 47},
        {"50", test::parameter("Qf_real", "50") + test::parameter("Qf_soft", "5"), false, 20},
        {"20", test::parameter("Qf_real", "20") + test::parameter("Qf_soft", "5"), true, 20},  // unchanged
        {"absent", "", true, 20},                                                              // unchanged
    };
    for (const auto& c : cases) {
        auto& s = gf_settings();
        // The first row starts at false and must end at true, the second starts at true and must
        // end at false. The two unchanged rows start at true, so a reader that wrongly switched
        // the settings off would show.
        s.PARK_SOFT.setValue(c.name == std::string("1/5") ? false : true);
        s.WEEK.setValue(s.PARK_SOFT.value());
        // The first row leaves a fit of 47, which would otherwise carry over into the rows that
        // expect 20.
        gf_setMaxFit(20, true);
        put(local, base(c.qf, test::parkpos("A", 52.3, 4.7)));
        ASSERT_EQ(read(local), "") << c.name;
        EXPECT_EQ(s.PARK_SOFT.value(), c.softAndWeek) << c.name;
        EXPECT_EQ(s.WEEK.value(), c.softAndWeek) << c.name;
        EXPECT_EQ(s.MAX_FIT.value(), c.maxFit) << c.name;
        // The two fit settings move as a pair: 47 goes with 24, and 20 goes with 11.
        EXPECT_EQ(s.MAX_FIT_FL.value(), c.maxFit == 47 ? 24.0F : 11.0F) << c.name;
        EXPECT_EQ(s.parking_percentage.value(), 100) << c.name;  // EHAM has stands 1
    }
}

// The percentage follows the park airport's code, not the file: the same location and contents are
// read each time and only `park.code` differs. EHAM gives 100, LOWI 50 and the other three 30.
TEST_F(ReadApfTest, ParkingPercentageFromTheAirportTable) {
    const struct {
        const char* code;
        std::int32_t expected;
    } cases[] = {{"EHAM", 100}, {"LOWI", 50}, {"EDDF", 30}, {"EHRD", 30}, {"KJFK", 30}};
    for (const auto& c : cases) {
        park.code = c.code;
        put(local, base("", test::parkpos("A", 52.3, 4.7)));
        ASSERT_EQ(read(local), "") << c.code;
        EXPECT_EQ(gf_settings().parking_percentage.value(), c.expected) << c.code;
    }
    EXPECT_TRUE(logged("          parking_percentage      : 50%\n"));
}

// The learned file holds a name and no stands, yet its presence is enough: the factors are
// computed from the stands instead of taken from Qf_real and Qf_soft, and the start defaults are
// skipped.
TEST_F(ReadApfTest, ALearnedFileReplacesTheQualityFactorsAndTheDefaults) {
    put(local, base(test::parameter("Qf_real", "1") + test::parameter("Qf_soft", "5"),
                    test::parkpos("A", 52.3, 4.7, "", R"(<opt reg="Z-ZZZ" airl="Z" type="C172" day="1" hh="1,2"/>)")));
    put("airports/learned/thirdparty/Pub/EHAM.xml", test::standFile(test::parameter("airport_name", "Schiphol"), ""));
    // Starts at false because the base file's 1/5 would turn it on if the defaults were still
    // applied.
    gf_settings().PARK_SOFT.setValue(false);
    ASSERT_EQ(read(local), "");
    EXPECT_EQ(header.learnedPath, fs::path("airports/learned/thirdparty/Pub/EHAM.xml"));
    // One stand with one real option on one day in two half-hours: 20 + 10000 + 100 + 4.
    EXPECT_EQ(quality, (QualityFactors{63, 0}));
    EXPECT_FALSE(gf_settings().PARK_SOFT.value());
    EXPECT_EQ(gf_settings().parking_percentage.value(), 30);  // the learned file's default
}

// A and B are 40 m apart and C is 460 m beyond B. Radii of 25 add up to 50, more than the
// distance, and make A and B neighbours; radii of 20 add up to just 40 and do not.
TEST_F(ReadApfTest, NeighboursAndNumbers) {
    const struct {
        double radius;
        bool neighbours;
    } cases[] = {{25.0, true}, {20.0, false}};
    for (const auto& c : cases) {
        const std::string r = fmt::format(R"(radius="{}")", c.radius);
        // Nine decimals keep the 40 m exact enough for the limit case: a degree of latitude is 60
        // * 1852 = 111120 m, so the last digit is about 0.1 mm. Six decimals would allow steps of
        // 11 cm.
        put(local, base("", fmt::format(R"(<parkpos id="A" latitude="{:.9f}" longitude="4.7" {}/>)", lf_north(0), r) +
                                fmt::format(R"(<parkpos id="B" latitude="{:.9f}" longitude="4.7" {}/>)", lf_north(40), r) +
                                fmt::format(R"(<parkpos id="C" latitude="{:.9f}" longitude="4.7" {}/>)", lf_north(500), r)));
        ASSERT_EQ(read(local), "");
        ASSERT_EQ(stands.size(), 3u);
        for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(stands[i].number, i + 1);
        using N = std::vector<std::uint32_t>;
        // Neighbours are held by stand number, which starts at 1, and not by index: A at index 0
        // lists 2, which is B at index 1.
        EXPECT_EQ(stands[0].neighbours, c.neighbours ? N{2} : N{}) << c.radius;
        EXPECT_EQ(stands[1].neighbours, c.neighbours ? N{1} : N{}) << c.radius;
        EXPECT_EQ(stands[2].neighbours, N{}) << c.radius;
        // The lists hold no spare capacity after the read.
        EXPECT_EQ(stands[0].neighbours.capacity(), stands[0].neighbours.size());
    }
}

// One successful read is followed to each place it reports to: window state, hooks, park airport,
// header and log.
TEST_F(ReadApfTest, WindowValuesAndSummary) {
    put(local, base(test::parameter("RT_traffic_week", "7") + test::parameter("Qf_real", "12") +
                        test::parameter("Qf_soft", "7"),
                    test::parkpos("A", 52.3, 4.7) + test::parkpos("B", 52.31, 4.7)));
    ASSERT_EQ(read(local), "");
    auto& w = gf_windowState();
    EXPECT_EQ(w.standCount.load(), 2u);
    EXPECT_EQ(w.readText(&MainWindowState::standFilePublisher), "Pub");
    EXPECT_EQ(w.readText(&MainWindowState::qualityFactorText), "12/ 7");
    EXPECT_FALSE(w.handmadeStandFile.load());
    EXPECT_TRUE(w.standFileLoaded.load());
    EXPECT_TRUE(open);
    // The altitude below sea level reaches the hook with its sign, and `park.alt` takes it over
    // from the file as well.
    EXPECT_EQ(elevation, -11.0);
    EXPECT_EQ(park.alt, -11.0);
    EXPECT_EQ(flushEnabled, 1);
    EXPECT_EQ(header.airportName, "Schiphol");
    EXPECT_EQ(header.altitude, -11);
    EXPECT_EQ(header.trafficWeek, 7);
    // The summary is looked for as one block, so the order of the lines and the width of the label
    // column count too.
    EXPECT_TRUE(logged("Airport file read from 'airports/my_thirdparty/EHAM.xml' for Schiphol\n"
                       "          publisher               : Pub\n"
                       "          altitude                : -11 ft\n"
                       "          num_parkpos             : 2\n"
                       "          quality factor          : 12/ 7\n"
                       "          RT traffic week         : 7\n"));
}

// The base has one stand and the handmade file two. A result of two shows that the base's stand
// was replaced and not merged, and the summary names the learned path as the source.
TEST_F(ReadApfTest, AHandmadeLearnedFileOverrulesTheBase) {
    put(local, base("", test::parkpos("A", 52.3, 4.7)));
    put("airports/learned/thirdparty/Pub/EHAM.xml",
        test::standFile(test::parameter("airport_name", "Schiphol") + test::parameter("handmade", "true"),
                        test::parkpos("H1", 52.4, 4.8) + test::parkpos("H2", 52.5, 4.8)));
    ASSERT_EQ(read(local), "");
    EXPECT_TRUE(header.handmade);
    EXPECT_EQ(stands.size(), 2u);
    EXPECT_TRUE(gf_windowState().handmadeStandFile.load());
    EXPECT_TRUE(logged("A handmade airport file overruled the archived file!"));
    EXPECT_TRUE(logged("Airport file read from 'airports/learned/thirdparty/Pub/EHAM.xml' for Schiphol"));
}

// Three kinds of change make the round trip: an option added to a stand of the base, a changed
// radius, and a stand the base does not have. The base file stays untouched between the two reads.
TEST_F(ReadApfTest, ALearnedFileWrittenInModeZeroReadsBackOntoTheSameBase) {
    put(local, base("", test::parkpos("A", 52.3, 4.7, "", R"(<opt reg="Z-ZZZ" airl="Z" type="C172" day="1" hh="1"/>)") +
                            test::parkpos("B", 52.31, 4.7)));
    ASSERT_EQ(read(local), "");
    // What the engine learned and changed.
    StandOption learned;
    learned.registration = "D-AIBL";
    learned.airline = "CLH";
    learned.type = "A320";
    learned.callsign = "DLH4";
    learned.day = 5;
    // Two neighbouring half-hours, one bit each, to show that the high bits of the mask survive
    // being written and read.
    learned.hours = (1ULL << 20) | (1ULL << 21);
    learned.seq = 2;
    learned.real = 0;
    stands[0].options.push_back(learned);
    // 33 m expressed in nautical miles, the unit the stand keeps in memory.
    stands[1].radius = 33.0 / 1852.0;
    stands[1].radiusChange = true;
    Stand manual("M1", {}, {52.32, 4.71}, 1.0, 15.0, true, false, false);
    manual.manual = true;
    // M1 is missing from the base, so it can only come back through the learned file, and it must
    // come after the base's stands.
    stands.push_back(manual);
    ApfAirport airport{park.code, header.airportName, "", header.publisher, 0, 0, header.altitude, stands};
    fs::create_directories(header.learnedPath.parent_path());  // the saving side's folder
    ASSERT_TRUE(gf_writeApf(airport, header.learnedPath, ApfWriteMode::Learned, "P3D", header.handmade));
    // Copied because read() empties `stands` before it fills it again.
    const auto before = stands;

    ASSERT_EQ(read(local), "");
    ASSERT_EQ(stands.size(), 3u);
    EXPECT_EQ(stands[2].id, "M1");
    EXPECT_TRUE(stands[2].manual);
    EXPECT_NEAR(stands[2].radius, before[2].radius, 1e-6);
    EXPECT_NEAR(stands[2].heading, 1.0, 1e-3);
    EXPECT_TRUE(stands[2].cargo);
    EXPECT_TRUE(stands[1].radiusChange);
    EXPECT_NEAR(stands[1].radius, before[1].radius, 1e-9);
    ASSERT_EQ(stands[0].options.size(), 2u);  // the base option is not added twice
    const auto& o = stands[0].options[1];
    EXPECT_EQ(o.registration, "D-AIBL");
    EXPECT_EQ(o.airline, "CLH");
    EXPECT_EQ(o.callsign, "DLH4");
    EXPECT_EQ(o.day, 5);
    EXPECT_EQ(o.hours, learned.hours);
    EXPECT_EQ(o.real, 0u);
    // Zero marks the option as coming from the learned file, even though its stand belongs to the
    // base.
    EXPECT_EQ(o.fromBaseFile, 0u);
}

TEST(QualityFactors, TenStandsAndTexts) {
    std::vector<Stand> stands;
    for (int i = 0; i < 10; ++i) stands.emplace_back("S" + std::to_string(i), std::vector<StandOption>{}, LatLon{52, 4}, 0.0, 20.0, false, false, false);
    // With no option on any stand there is nothing to rate, which gives -1 and not 0.
    EXPECT_EQ(gf_computeQualityFactors(stands), (QualityFactors{-1, -1}));
    StandOption o;
    o.real = 1;
    o.day = 3;
    o.hours = 0b11;
    o.seq = 1;
    stands[4].options.push_back(o);
    // One option spread over ten stands rates only 6, while an option of the same size on a single
    // stand gave 63 above.
    EXPECT_EQ(gf_computeQualityFactors(stands), (QualityFactors{6, 0}));
    stands[4].options[0].seq = 0;  // dropped options do not count
    // A stand whose only option is dropped gives 0/0, which differs from the -1/-1 of stands
    // without options.
    EXPECT_EQ(gf_computeQualityFactors(stands), (QualityFactors{0, 0}));

    // From 45 up the first factor is shown alone; 44 still shows both. The second is padded to two
    // places, so 7 becomes " 7" while 100 simply runs wider, and -1/-1 gives blanks.
    const struct {
        QualityFactors q;
        const char* text;
    } texts[] = {{{50, 7}, "50"}, {{12, 7}, "12/ 7"}, {{-1, -1}, "  "}, {{44, 100}, "44/100"}, {{45, 0}, "45"}};
    for (const auto& t : texts) EXPECT_EQ(lf_qualityText(t.q), t.text);
    // The first factor sits in the low 32 bits and the second in the high 32. A -1 must come back
    // signed and leave the other half alone.
    EXPECT_EQ(QualityFactors::fromPacked((QualityFactors{12, -1}).packed()), (QualityFactors{12, -1}));
    EXPECT_EQ((QualityFactors{12, 7}).packed(), 12ULL | (7ULL << 32));
}

}  // namespace
}  // namespace qdx
