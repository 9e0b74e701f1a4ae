// One BGL file as a scan task reads it: linking to the archive, generating stand files, the
// scan-log lines of both, and damaged records that must not take later airports with them.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "airports/bgl_fixture.h"
#include "airports/bgl_scan_file.h"
#include "bglwriter/bgl_writer.h"
#include "core/throttle.h"
#include "core/text_file.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;
using test::BglAirport;
using test::BglFile;
using test::BglHelipad;
using test::BglParking;

// Stand numbers count from 1 and each latitude is 0.001 further north, so no two parkings share an
// id or a position. With parkings = 3 the numbers are 1, 2, 3 at 50.000, 50.001 and 50.002; the
// name code keeps its default, and the ids read back as g1, g2, g3.
BglAirport lf_airport(const std::string& icao, int parkings, int helipads = 0) {
    BglAirport a;
    a.icao = icao;
    a.name = icao + " field";
    for (int i = 0; i < parkings; ++i) {
        BglParking p;
        p.number = static_cast<std::uint32_t>(i + 1);
        p.lat = 50.0 + i * 0.001;
        a.parkings.push_back(p);
    }
    // Helipads start at latitude 51, a degree away from the first parking, so the two kinds do not
    // fall on the same spot.
    for (int i = 0; i < helipads; ++i) a.helipads.push_back(BglHelipad{51.0 + i * 0.001, 4.0, 20.0f, 0.0f});
    return a;
}

class BglScanFile : public test::BglTest {
protected:
    // Member initialisers run before the constructor body, so this holds the limit from before it
    // is set to 4.
    std::int32_t savedLimit = taskLimit.load();

    BglScanFile() {
        taskLimit.store(4);
        // Starting from zero lets the later checks for zero speak about the slot of this test's
        // task alone.
        activeTaskCount.store(0);
    }
    // The limit is a global of the test process; without this, tests that run later would inherit
    // the 4.
    ~BglScanFile() override { taskLimit.store(savedLimit); }

    // Writes the file, runs its task with a claimed slot and checks the slot came back.
    void process(const fs::path& path, const BglFile& file) {
        test::gf_writeBgl(path, file);
        // A throwing task is accepted here, because the slot must come back on that way out too.
        // Tests that care about the exception call the task themselves.
        try {
            lf_processBGLfile(path, TaskSlot::claim());
        } catch (const std::exception&) {
        }
        // Checked after the try block, so it covers both a normal return and an unwound one.
        EXPECT_EQ(activeTaskCount.load(), 0);
    }
    // A missing file gives a text of its own, so it can be told from an empty file and compared in
    // one EXPECT_EQ.
    static std::string readOr(const fs::path& p) { return fs::exists(p) ? test::readFile(p) : std::string("(none)"); }
    // The stand ids of a generated file, in file order.
    static std::vector<std::string> ids(const fs::path& p) {
        std::vector<std::string> out;
        // Must be a named variable: the regex iterator keeps iterators into the text and a pointer
        // to the regex, and both have to outlive the loop.
        const std::string text = test::readFile(p);
        // The delimiter "re" is needed because the pattern itself contains a parenthesis followed
        // by a quote, which would end a plain raw string.
        const std::regex id(R"re(<parkpos id="([^"]*)")re");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1]);
        return out;
    }
};

TEST_F(BglScanFile, LinkAndGenerate) {
    const fs::path orbx = "airports/my_ORBX";
    const fs::path third = "airports/my_thirdparty";
    // One scan of one airport. The link and the generated file are independent results: a case can
    // expect either, both or neither.
    struct Case {
        std::string what;
        fs::path file;
        std::string icao;
        int stands;
        fs::path linkFile;  // empty: no link
        std::string link;
        fs::path generated;  // empty: nothing generated
        test::Texts lines;
    };
    // The archived EHAM of Zeta has 40 stands: 52 in the scenery give a link and a generated file,
    // 40 or 7 only the link. Where no archived count is found it is taken as 0, so one stand is
    // enough to generate. A linked simaddon airport generates nothing and logs no comparison, even
    // with 25 stands.
    const Case cases[] = {
        {"simaddon archived, more stands", "sc/ORBX/lowi.bgl", "LOWI", 25, orbx / "LOWI.txt",
         "archive/simaddon/LOWI.xml\n", {},
         {"from filename => publisher simaddon", "simaddon airport LOWI linked to archive/simaddon/LOWI.xml"}},
        {"simaddon not archived", "sc/ORBX/eham.bgl", "EHAM", 3, {}, {}, orbx / "EHAM.xml",
         {"from filename => publisher simaddon", "EHAM does not exist as simaddon", "Generated EHAM.xml: 3 positions"}},
        {"thirdparty with more than archived", "sc/zt/eham.bgl", "EHAM", 52, third / "EHAM.txt",
         "archive/thirdparty/Zeta/EHAM.xml\n", third / "EHAM.xml",
         {"thirdparty airport EHAM linked to archive/thirdparty/Zeta/EHAM.xml",
          "===> EHAM has 52 parkpos while archived one has 40", "Generated EHAM.xml: 52 positions"}},
        {"thirdparty as many as archived", "sc/zt/eham.bgl", "EHAM", 40, third / "EHAM.txt",
         "archive/thirdparty/Zeta/EHAM.xml\n", {}, {"thirdparty airport EHAM linked to archive/thirdparty/Zeta/EHAM.xml"}},
        {"thirdparty fewer than archived", "sc/zt/eham.bgl", "EHAM", 7, third / "EHAM.txt",
         "archive/thirdparty/Zeta/EHAM.xml\n", {}, {"thirdparty airport EHAM linked to archive/thirdparty/Zeta/EHAM.xml"}},
        {"unknown publisher", "sc/other/egll.bgl", "EGLL", 2, {}, {}, third / "EGLL.xml",
         {"===> EGLL has 2 parkpos while archived one has 0", "Generated EGLL.xml: 2 positions"}},
        {"two-word publisher", "sc/Alpha Works/kjfk.bgl", "KJFK", 5, third / "KJFK.txt",
         "archive/thirdparty/Alpha%20Works/KJFK.xml\n", {},
         {"thirdparty airport KJFK linked to archive/thirdparty/Alpha%20Works/KJFK.xml"}},
        {"archive entry without a number", "sc/zt/eddf.bgl", "EDDF", 3, third / "EDDF.txt",
         "archive/thirdparty/Zeta/EDDF.xml\n", third / "EDDF.xml",
         {"thirdparty airport EDDF linked to archive/thirdparty/Zeta/EDDF.xml",
          "===> EDDF has 3 parkpos while archived one has 0", "Generated EDDF.xml: 3 positions"}},
        {"publisher without the airport", "sc/zt/lszh.bgl", "LSZH", 1, {}, {}, third / "LSZH.xml",
         {"thirdparty Zeta LSZH does not exist", "===> LSZH has 1 parkpos while archived one has 0",
          "Generated LSZH.xml: 1 position"}},
        {"airport without stands", "sc/other/egll.bgl", "EGLL", 0, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Links and stand files of the previous case would otherwise be taken for results of this
        // one, as several cases use the same airport.
        fs::remove_all("airports");
        fs::remove_all("sc");
        // Reset for each case, since a true left by an earlier airport would hide that an airport
        // without stands must not set it.
        airportScanFound.store(false);
        BglFile f;
        f.airports = {lf_airport(c.icao, c.stands)};
        process(c.file, f);
        // The whole list is compared, so an extra line fails as well. This relies on scanLog()
        // returning only the lines since its last call.
        EXPECT_EQ(scanLog(), c.lines);
        // An empty linkFile has an empty parent path, which equals neither folder, so "(none)" is
        // then expected in both. For LOWI the link is expected in the first folder and "(none)" in
        // the second.
        EXPECT_EQ(readOr(orbx / (c.icao + ".txt")), c.linkFile.parent_path() == orbx ? c.link : "(none)");
        EXPECT_EQ(readOr(third / (c.icao + ".txt")), c.linkFile.parent_path() == third ? c.link : "(none)");
        // Both folders are looked at, so a file generated in the wrong one is noticed. With an
        // empty c.generated the comparison is false twice and no file may exist.
        for (const fs::path& folder : {orbx, third}) {
            const fs::path g = folder / (c.icao + ".xml");
            EXPECT_EQ(fs::exists(g), g == c.generated) << g;
        }
        if (!c.generated.empty()) EXPECT_EQ(ids(c.generated).size(), static_cast<std::size_t>(c.stands));
        // The flag tells that the scan produced something: a link alone or a generated file alone
        // is enough.
        EXPECT_EQ(airportScanFound.load(), !c.linkFile.empty() || !c.generated.empty());
    }
    // The unreadable count is why EDDF was compared with 0 above. It goes to the general log and
    // not to the scan-log lines, which is why the table does not list it.
    EXPECT_NE(logText().find("Zeta EDDF EDDF invalid number"), std::string::npos);
}

TEST_F(BglScanFile, GeneratedFile) {
    // An unknown publisher's airport: two parkings out of id order and a helipad.
    BglAirport a;
    a.icao = "EGLL";
    a.name = "Heathrow Test";
    a.elevationMm = 25000;  // 82.02 ft
    BglParking g2;
    // Code 10 with number 2 becomes the id "g2" below, and code 12 with number 1 becomes "A1".
    g2.nameCode = 10;
    g2.number = 2;
    g2.type = 5;  // cargo ramp
    g2.lat = 51.470001;
    g2.lon = -0.455;
    g2.radius = 24.5f;
    g2.heading = 271.5f;
    BglParking a1;
    a1.nameCode = 12;
    a1.number = 1;
    a1.type = 9;  // gate
    // South and east here, north and west for the other parking, so both signs are covered on both
    // axes.
    a1.lat = -33.5;
    a1.lon = 151.25;
    a1.radius = 18.0f;
    a1.heading = 0.0f;
    // Stored with g2 first, so A1 can only lead the output if the writer sorts.
    a.parkings = {g2, a1};
    // The third value is written halved, 20.0 as radius 10.0; the fourth is the heading.
    a.helipads = {BglHelipad{51.4712, -0.4601, 20.0f, 45.0f}};
    BglFile f;
    f.airports = {a};
    process("sc/other/egll.bgl", f);
    std::string text = test::readFile("airports/my_thirdparty/EGLL.xml");
    // The writing date is today's.
    text = std::regex_replace(text, std::regex(R"(name="date" value="[^"]*")"), R"(name="date" value="D")");
    // Built through fs::path so that the separators match those of the platform in the written
    // BGLpath.
    const std::string bgl = (fs::path("sc") / "other" / "egll.bgl").string();
    EXPECT_NE(text.find(R"(<parameter name="airport_name" value="Heathrow Test" />)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(<parameter name="publisher" value="unknown" />)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(<parameter name="altitude" value="82" />)"), std::string::npos) << text;
    // Two parkings and one helipad: helipads count as positions.
    EXPECT_NE(text.find(R"(<parameter name="num_parkpos" value="3" />)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(<parameter name="BGLpath" value=")" + bgl + R"(" />)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(<info name="P3D" value="v5/v6" />)"), std::string::npos) << text;
    // Sorted by id in byte order: "A1" < "g2" < "helipad1". Heading 0 is written as 360.
    const std::string stands = R"(<parkpositions>
  <parkpos id="A1" latitude="-33.500000" longitude="151.250000" heading="360.0" radius="18.0" cargo="false" ramp="false" />
  <parkpos id="g2" latitude="51.470001" longitude="-0.455000" heading="271.5" radius="24.5" cargo="true" ramp="true" />
  <parkpos id="helipad1" latitude="51.471200" longitude="-0.460100" heading="45.0" radius="10.0" heli="true" ramp="false" />
</parkpositions>)";
    // Searched as one piece, so the order of stands and attributes, the decimals and the
    // indentation all have to match.
    EXPECT_NE(text.find(stands), std::string::npos) << text;
    EXPECT_EQ(scanLog(), (test::Texts{"===> EGLL has 3 parkpos while archived one has 0",
                                      "Generated EGLL.xml: 3 positions, of which 1 helipad"}));
}

// The total in the line is parkings plus helipads, and each noun takes its own plural: 1 and 2
// give "3 positions, of which 2 helipads", 0 and 1 give "1 position, of which 1 helipad".
TEST_F(BglScanFile, GeneratedLineAndHelipads) {
    struct Case {
        int parkings;
        int helipads;
        bool helipadsAfterParking;
        std::string line;
    };
    const Case cases[] = {
        {2, 0, false, "Generated EGLL.xml: 2 positions"},
        {0, 1, false, "Generated EGLL.xml: 1 position, of which 1 helipad"},
        {1, 2, false, "Generated EGLL.xml: 3 positions, of which 2 helipads"},
        {1, 0, false, "Generated EGLL.xml: 1 position"},
        // Only the first parking list is read, and nothing after it: the helipads are lost.
        {2, 2, true, "Generated EGLL.xml: 2 positions"},
    };
    for (const auto& c : cases) {
        fs::remove_all("airports");
        BglAirport a = lf_airport("EGLL", c.parkings, c.helipads);
        a.helipadsAfterParking = c.helipadsAfterParking;
        BglFile f;
        f.airports = {a};
        process("sc/other/egll.bgl", f);
        const auto lines = scanLog();
        // Fatal on purpose, as lines[1] is read next. The first line is the comparison with the
        // archived count.
        ASSERT_EQ(lines.size(), 2u) << c.line;
        EXPECT_EQ(lines[1], c.line);
        const auto got = ids("airports/my_thirdparty/EGLL.xml");
        const auto heli = std::count_if(got.begin(), got.end(), [](const std::string& s) { return s.starts_with("helipad"); });
        // Helipads placed behind the parking list are expected to be missing from the file too,
        // not just from the log line.
        EXPECT_EQ(heli, c.helipadsAfterParking ? 0 : c.helipads) << c.line;
    }
}

TEST_F(BglScanFile, AListThatClaimsTooManyEntriesKeepsTheNextAirport) {
    BglAirport first = lf_airport("EGLL", 2);
    first.parkingCount = 60;  // more than the list holds
    BglFile f;
    // The damaged airport comes first, so EDDF can only appear if reading goes on behind the bad
    // list.
    f.airports = {first, lf_airport("EDDF", 3)};
    process("sc/other/two.bgl", f);
    const auto lines = scanLog();
    // The two stands that are really there are kept; the claimed 60 shows up only in this line.
    EXPECT_TRUE(has(lines, "Parking list of EGLL holds 2 of 60 positions (rest skipped) in sc/other/two.bgl"));
    EXPECT_EQ(ids("airports/my_thirdparty/EGLL.xml"), (std::vector<std::string>{"g1", "g2"}));
    EXPECT_EQ(ids("airports/my_thirdparty/EDDF.xml"), (std::vector<std::string>{"g1", "g2", "g3"}));
    // The bad count is handled within the airport and must not end the task through an exception.
    EXPECT_EQ(logText().find("Exception in lf_processBGLfile"), std::string::npos);
}

TEST_F(BglScanFile, TheNameComesFromTheAirportsOwnRecord) {
    // The first airport has no name; the second airport's name must not become its name.
    BglAirport first = lf_airport("EGLL", 1);
    first.name.reset();
    BglAirport second = lf_airport("EDDF", 1);
    second.name = "Frankfurt Test";
    BglFile f;
    f.airports = {first, second};
    process("sc/other/two.bgl", f);
    // An empty value is expected: the parameter is still written when the airport has no name.
    EXPECT_NE(test::readFile("airports/my_thirdparty/EGLL.xml").find(R"(name="airport_name" value="" />)"),
              std::string::npos);
    EXPECT_NE(test::readFile("airports/my_thirdparty/EDDF.xml").find(R"(name="airport_name" value="Frankfurt Test" />)"),
              std::string::npos);
}

TEST_F(BglScanFile, AFailedLinkWriteCountsAsNotLinked) {
    fs::create_directories("airports/my_thirdparty/EHAM.txt");  // a folder where the link file goes
    BglFile f;
    f.airports = {lf_airport("EHAM", 5)};
    process("sc/zt/eham.bgl", f);
    // Without the link the archived 40 stands do not count, so the comparison is with 0 and five
    // stands generate a file. With a link, seven did not.
    EXPECT_EQ(scanLog(), (test::Texts{"===> Writing link file airports/my_thirdparty/EHAM.txt did not succeed",
                                      "===> EHAM has 5 parkpos while archived one has 0",
                                      "Generated EHAM.xml: 5 positions"}));
    // The failed write must not remove or replace the folder.
    EXPECT_TRUE(fs::is_directory("airports/my_thirdparty/EHAM.txt"));
    EXPECT_EQ(ids("airports/my_thirdparty/EHAM.xml").size(), 5u);
}

// Damage of different kinds, each run through the task directly, because process() swallows the
// exception this test has to see.
TEST_F(BglScanFile, BrokenFilesGiveTheirSlotBack) {
    struct Case {
        std::string what;
        BglFile file;
        bool exception;
    };
    BglFile cut;
    cut.airports = {lf_airport("EGLL", 4)};
    cut.truncateTo = 200;
    BglFile runsPast;
    runsPast.airports = {lf_airport("EGLL", 4)};
    // 0x7FFFFFF0 is 16 below 2 to the power of 31, far beyond the end of such a small file.
    runsPast.recordsOffset = 0x7FFFFFF0u;
    BglFile table;
    table.airports = {lf_airport("EGLL", 4)};
    table.subsectionTableOffset = 0x7FFFFFF0u;
    BglFile header;
    header.airports = {lf_airport("EGLL", 4)};
    header.headerSize = 0x40;
    BglFile good;
    good.airports = {lf_airport("EGLL", 4)};
    // Only the subsection table beyond the data ends in an exception; the other damaged files are
    // expected to return normally. The whole file shows that the same airport raises none when
    // nothing is broken.
    const Case cases[] = {{"truncated", cut, false}, {"records beyond the data", runsPast, false},
                          {"subsection table beyond the data", table, true},
                          {"not a BGL header", header, false}, {"whole", good, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = "sc/other/" + c.what + ".bgl";
        test::gf_writeBgl(path, c.file);
        bool threw = false;
        try {
            lf_processBGLfile(path, TaskSlot::claim());
        } catch (const std::out_of_range&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.exception);
        EXPECT_EQ(activeTaskCount.load(), 0);
        // The log line must be there exactly when the task threw. The path contains the case's
        // name, so a line left by an earlier case cannot match.
        EXPECT_EQ(logText().find("Exception in lf_processBGLfile: " + path.string()) != std::string::npos, c.exception);
        (void)scanLog();
    }
}

}  // namespace
}  // namespace qdx
