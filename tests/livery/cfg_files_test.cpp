// Whole files through both readers: one table of (file text, package tree) to (records,
// report lines per list, log lines).
#include <string>
#include <vector>

#include "cfg_fixture.h"
#include "platform/windows_path.h"
#include "support/test_support.h"

namespace qdx::test {
namespace {

namespace fs = std::filesystem;

// Every package has the folders model, texture and texture.A and the flight model Jet.air.
const std::string kFiles = "model=\ntexture=A\nsim=Jet\n";

// One table row and its whole run: runCases writes the text to the relative path in a new package,
// runs a reader on it once, and compares what comes out with the records, reports and logLines.
// Rows fill the members by position and may stop after logLines because the rest have defaults, so
// a new member belongs at the end, with a default, or the existing rows shift.
struct FileCase {
    const char* name;
    std::string text;
    // Compared whole and in order. In "DLH|A320|T1||1|pax" the empty fourth field means no
    // registration, and the 1 is the priority that runReader passes by default.
    Texts records;                        // recordText of each
    // The keys are the short names that reportTexts gives the lists. A list that a row leaves out
    // must stay empty, because the whole map is compared.
    std::map<std::string, Texts> reports; // {F} = the folder's text, {P} = the file's
    // Only searched for, so other lines in the log do not fail the row.
    Texts logLines;                       // lines Log.txt must hold
    // Can hold folders too. The IVAO rows use this to choose the folder name from which the
    // aircraft type is read.
    const char* relative = "aircraft.cfg";  // the file's path in the package
    // Made beside the file, not at the package root: with sub/aircraft.cfg, "MODEL.x" becomes
    // pkgN/sub/MODEL.x.
    Texts dirs = {};                      // more folders of the package
    // Titles put into the scan state before the reader runs. The row that uses it expects neither
    // a record nor a report line, so such a section is dropped silently.
    Texts dontUse = {};
};

// Fills in the paths that are known only when the package has been made. The text is taken by
// value, so the row itself keeps its placeholders.
std::string expand(std::string text, const fs::path& file) {
    auto replace = [&](const std::string& key, const std::string& by) {
        // The search goes on behind the inserted path. Starting again at the same place would loop
        // forever if a path contained the key itself.
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + by.size()))
            text.replace(at, key.size(), by);
    };
    replace("{P}", gf_pathText(file));
    replace("{F}", gf_pathText(file.parent_path()));
    return text;
}

// Adds the table runner to CfgTest, which supplies the registration database, the liveries folder
// and runReader.
class CfgFilesTest : public CfgTest {
protected:
    // Gives each row its own package and scan state and uses EXPECT checks, so one failing row
    // does not hide the next. Nothing in the loop clears the log, so a logLines entry proves
    // something only if no earlier row writes the same line.
    void runCases(Reader reader, const std::vector<FileCase>& cases) {
        // Starts at 0 in each call, so a second call within one test would write into the first
        // call's pkg0, pkg1 and so on.
        int n = 0;
        for (const auto& c : cases) {
            // The rows share the same EXPECT lines, so only this name tells which row failed.
            SCOPED_TRACE(c.name);
            // The first IVAO row, for example, gets pkg0/IVAO_MTL/IVAO_B738w/aircraft.cfg under
            // the liveries folder.
            const fs::path file = liveries() / fmt::format("pkg{}", n++) / c.relative;
            const fs::path folder = file.parent_path();
            // Also makes the missing parents, so the file's own folder exists before the two
            // writes below. The names fit kFiles: an empty model= means the folder model, and
            // texture=A means texture.A.
            for (const char* d : {"model", "texture", "texture.A"}) fs::create_directories(folder / d);
            for (const auto& d : c.dirs) fs::create_directories(folder / d);
            writeFile(folder / "Jet.air", "air");
            writeFile(file, c.text);

            // Must be new for each row: nearly every text uses the title T1, and a title that is
            // already claimed is reported as existing instead of giving a record.
            ScanState scan;
            for (const auto& t : c.dontUse) scan.dontUseTitles.insert(t);
            // Also checks that the reader gives its task slot back exactly once.
            const auto records = runReader(reader, scan, file);
            EXPECT_EQ(recordTexts(records), c.records);
            // An entry comes into being only with its first line, just as reportTexts leaves out
            // empty lists. A row naming a list without lines therefore equals one that does not
            // name it.
            std::map<std::string, Texts> expected;
            for (const auto& [list, lines] : c.reports)
                for (const auto& line : lines) expected[list].push_back(expand(line, file));
            EXPECT_EQ(reportTexts(scan), expected);
            const std::string log = logText();
            // The added line feed makes the text end its log line, while anything may stand before
            // it.
            for (const auto& line : c.logLines) EXPECT_NE(log.find(expand(line, file) + "\n"), std::string::npos) << line;
        }
    }
};

// A320 is a known type in the test database and is not in its heavy list, so rows about other keys
// pass the type check and a section without an airline can still become a record.
const std::string kGeneral = "[General]\natc_model=A320\n";

// Many rows differ from a good section in one point, which shows what each fault costs. A second
// title, atc_id, atc_parking_codes or atc_parking_types line loses the section, but an invalid
// atc_id such as D-ABC* loses only the registration. Without a usable airline, the A320 and C172
// sections fall back to PVT while the heavy B744 is dropped. A known registration can supply the
// airline instead: D-AIPA gives DLH, although the missing code is still reported.
TEST_F(CfgFilesTest, SectionsAndTheirReports) {
    // Two rows are easy to misread. For the C172, N1234 is in the database and is taken from
    // "Cessna N1234", but "Cessna N12345" only contains it as part of a longer word and gets no
    // registration. For the Windows paths, the file lies in sub, so ..\SUB\jet leads up and back
    // down to sub/Jet.air, which is found only if backslashes are separators and case is ignored.
    const std::vector<FileCase> cases = {
        {"number 10000 passes", kGeneral + "[fltsim.10000]\ntitle=T1\natc_parking_codes=DLH\n" + kFiles,
         {"DLH|A320|T1||1|pax"}, {}, {}},
        {"number 10001 skips the file", kGeneral + "[fltsim.10001]\ntitle=T1\natc_parking_codes=DLH\n" + kFiles, {},
         {{"cfg", {"{P} contains a [fltsim.x] section with a number < 0 or > 10000"}}}, {}},
        {"eleven digits are logged only", kGeneral + "[fltsim.99999999999]\ntitle=T1\n" + kFiles, {}, {},
         {"==> fltsim num [fltsim.99999999999] incorrect"}},
        {"no header", kGeneral + "title=T1\n", {}, {{"nosection", {"{P}"}}}, {}},
        {"no atc_model", "[fltsim.0]\ntitle=T1\n", {},
         {{"cfg", {"Line atc_model= is missing in [General] section of {P}"}}}, {}},
        {"unknown type", "[General]\natc_model=XB70\n[fltsim.0]\ntitle=T1\n", {},
         {{"aircraft", {"XB70             in {P}"}}}, {}},
        {"fixed type", "[General]\natc_model=B738W\n[fltsim.0]\ntitle=T1\natc_parking_codes=KLM\n" + kFiles,
         {"KLM|B738|T1||1|pax"}, {{"fixes", {"Model fix: B738W found in {P} changed into B738"}}}, {}},
        {"atc_model in a section before [General]",
         "[fltsim.0]\ntitle=T1\natc_model=B738\natc_parking_codes=KLM\n" + kFiles + "[General]\natc_model=A320\n",
         {"KLM|B738|T1||1|pax"}, {}, {}},
        {"a blank before [General] ends the section",
         kGeneral + "[fltsim.0]\natc_parking_codes=DLH\n" + kFiles + " [General]\ntitle=T1\n", {},
         {{"incomplete", {"{F} [fltsim.0] misses title"}}}, {}},
        {"a late [ stays in the section",
         kGeneral + "[fltsim.0]\ntitle=T1\natc_parking_codes=DLH\nmodel=\ntexture=A [old]\nsim=Jet\n",
         {"DLH|A320|T1||1|pax"}, {}, {}, "aircraft.cfg", {"texture.A [old]"}},
        {"parking codes DLHX,DLH", kGeneral + "[fltsim.0]\ntitle=T1\natc_parking_codes=DLHX,DLH\n" + kFiles,
         {"DLH|A320|T1||1|pax"}, {}, {}},
        {"parking code DLHA", kGeneral + "[fltsim.0]\ntitle=T1\natc_parking_codes=DLHA\n" + kFiles,
         {"PVT|A320|T1||1|pax"},
         {{"airline", {"DLHA         in {P} [fltsim.0]"}},
          {"incomplete", {"{P} [fltsim.0] icao_airline is missing, or it has invalid info "}}},
         {}},
        {"parking code RFO", kGeneral + "[fltsim.0]\ntitle=T1\natc_parking_codes=RFO\n" + kFiles, {}, {}, {}},
        {"a second parking codes line", kGeneral + "[fltsim.0]\natc_parking_codes= KLM \ntitle=T1\natc_parking_codes=DLH\n" + kFiles, {},
         {{"incomplete", {"{F} [fltsim.0] has more than one atc_parking_codes key"}}}, {}},
        {"atc_id with a comment",
         kGeneral + "[fltsim.0]\ntitle=T1\natc_id=D-AIPA;comment\n" + kFiles, {"DLH|A320|T1|D-AIPA|1|pax"},
         {{"incomplete", {"{P} [fltsim.0] icao_airline is missing, or it has invalid info "}}}, {}},
        {"two registrations", kGeneral + "[fltsim.0]\ntitle=T1\natc_parking_codes=DLH\natc_id=D-AIPA,D-AIPB\n" + kFiles,
         {"DLH|A320|T1||1|pax"}, {}, {}},
        {"a star", kGeneral + "[fltsim.0]\ntitle=T1\natc_parking_codes=DLH\natc_id=D-ABC*\n" + kFiles,
         {"DLH|A320|T1||1|pax"}, {{"incomplete", {"invalid atc_id=D-ABC* in: T1"}}}, {}},
        {"13 characters", kGeneral + "[fltsim.0]\ntitle=T1\natc_parking_codes=DLH\natc_id=ABCDEFGHIJKLM\n" + kFiles,
         {"DLH|A320|T1||1|pax"}, {{"incomplete", {"invalid atc_id=ABCDEFGHIJKLM in: T1"}}}, {}},
        {"a later atc_id= in a description",
         kGeneral + "[fltsim.0]\ntitle=T1\natc_parking_codes=DLH\natc_id=D-AIPA\ndescription=old atc_id=X\n" + kFiles, {},
         {{"incomplete", {"{F}, [fltsim.0], has more than one atc_id key"}}}, {}},
        {"a heavy without code", "[General]\natc_model=B744\n[fltsim.0]\ntitle=T1\n" + kFiles, {},
         {{"incomplete",
           {"{P} [fltsim.0] icao_airline is missing, or it has invalid info ", "'{F}' '[fltsim.0]' has no airline and no regcode info"}}},
         {}},
        {"a heavy with an unknown registration", "[General]\natc_model=B744\n[fltsim.0]\ntitle=T1\natc_id=X-ABC\n" + kFiles, {},
         {{"incomplete",
           {"{P} [fltsim.0] icao_airline is missing, or it has invalid info ",
            "'{F}' '[fltsim.0]' has no airline and regcode not in dbase"}}},
         {}},
        {"a light without code takes a whole registration of its title",
         "[General]\natc_model=C172\n[fltsim.0]\ntitle=Cessna N1234\n" + kFiles + "[fltsim.1]\ntitle=Cessna N12345\n" + kFiles,
         {"PVT|C172|Cessna N1234|N1234|1|pax", "PVT|C172|Cessna N12345||1|pax"},
         {{"incomplete",
           {"{P} [fltsim.0] icao_airline is missing, or it has invalid info ",
            "{P} [fltsim.1] icao_airline is missing, or it has invalid info "}}},
         {}},
        {"a don't-use title", kGeneral + "[fltsim.0]\ntitle=T1\natc_parking_codes=DLH\n" + kFiles, {}, {}, {},
         "aircraft.cfg", {}, {"T1"}},
        {"ZZZ drops the registration", kGeneral + "[fltsim.0]\ntitle=T1\natc_parking_codes=ZZZ\natc_id=D-AIPA\n" + kFiles,
         {"ZZZ|A320|T1||1|pax"}, {}, {}},
        {"a missing .air", kGeneral + "[fltsim.0]\ntitle=T1\natc_parking_codes=DLH\nmodel=\ntexture=A\nsim=Nope\n", {},
         {{"incomplete", {"{F}/model. or related path does not exist: [fltsim.0]"}}}, {}},
        {"Windows paths", kGeneral + "[fltsim.0]\ntitle=T1\natc_parking_codes=DLH\nmodel=X\ntexture=b\nsim=..\\SUB\\jet\n",
         {"DLH|A320|T1||1|pax"}, {}, {}, "sub/aircraft.cfg", {"MODEL.x", "Texture.B"}},
        {"a title claimed twice",
         kGeneral + "[fltsim.0]\ntitle=T1\natc_parking_codes=DLH\n" + kFiles + "[fltsim.1]\ntitle=T1\natc_parking_codes=KLM\n" + kFiles,
         {"DLH|A320|T1||1|pax"}, {{"incomplete", {"{F} [fltsim.1] title 'T1' already exists"}}}, {}},
        {"a second title", kGeneral + "[fltsim.0]\ntitle=T1\natc_parking_codes=DLH\ntitle=T2\n" + kFiles, {},
         {{"incomplete", {"{F} [fltsim.0] has more than one title key"}}}, {}},
        {"gate, cargo", kGeneral + "[fltsim.0]\ntitle=T1\natc_parking_codes=DLH\natc_parking_types=gate, cargo\n" + kFiles,
         {"DLH|A320|T1||1|cargo"}, {}, {}},
        {"a second parking types line",
         kGeneral + "[fltsim.0]\ntitle=T1\natc_parking_codes=DLH\natc_parking_types=GATE\natc_parking_types=RAMP\n" + kFiles, {},
         {{"incomplete", {"{F} [fltsim.0] has more than one atc_parking_types key"}}}, {}},
        {"records in LiveryData order",
         kGeneral + "[fltsim.0]\ntitle=T2\natc_parking_codes=KLM\n" + kFiles + "[fltsim.1]\ntitle=T1\natc_parking_codes=KLM\n" +
             kFiles + "[fltsim.2]\ntitle=T3\natc_parking_codes=DLH\n" + kFiles,
         {"DLH|A320|T3||1|pax", "KLM|A320|T1||1|pax", "KLM|A320|T2||1|pax"}, {}, {}},
    };
    runCases(Reader::cfg, cases);
}

// Here the type comes from the folder name and the airline from the start of the title: IVAO_B744F
// with "KLM 747" gives KLM and B744. IVAO_A320-200, or a sim.cfg in a good folder, gives no type
// and is reported with an empty code. A [ inside a line also counts differently: "title=DLH [old]"
// is not taken as a title, while the cfg reader keeps "texture=A [old]".
TEST_F(CfgFilesTest, IvaoFiles) {
    // No [General] section is needed, as the folder name supplies the type.
    const std::string s = "[fltsim.0]\n";
    // The row "IVAO_A320 and the titles" walks through the airline choice. Section 0 takes DLH
    // from its title; section 1 has no code there but gets DLH through D-AIPA; section 2 has
    // neither. Section 3 fails because D-AIPA;x is looked up with its comment, section 4 because
    // XYZ is no known airline, and section 5 repeats the title of section 0.
    const std::vector<FileCase> cases = {
        {"IVAO_B738w", s + "title=DLH 737\n" + kFiles, {"DLH|B738|DLH 737||1|pax"}, {}, {},
         "IVAO_MTL/IVAO_B738w/aircraft.cfg"},
        {"IVAO_B744F", s + "title=KLM 747\natc_parking_types=CARGO\n" + kFiles, {"KLM|B744|KLM 747||1|pax"}, {}, {},
         "IVAO_MTL/IVAO_B744F/aircraft.cfg"},
        {"IVAO_T154B2", s + "title=DLH 154\n" + kFiles, {"DLH|T154|DLH 154||1|pax"}, {}, {},
         "ivao_x-csl/IVAO_MTL/IVAO_T154B2/aircraft.cfg"},
        {"IVAO_GLID_KA8", s + "title=DLH glider\n" + kFiles, {"DLH|GLID|DLH glider||1|pax"}, {}, {},
         "IVAO_MTL/IVAO_GLID_KA8/aircraft.cfg"},
        {"IVAO_A320 and the titles", s + "title=DLH A320\n" + kFiles + "[fltsim.1]\ntitle=A-320 one\natc_id=D-AIPA\n" +
             kFiles + "[fltsim.2]\ntitle=A-320 two\n" + kFiles + "[fltsim.3]\ntitle=A-320 three\natc_id=D-AIPA;x\n" + kFiles +
             "[fltsim.4]\ntitle=XYZ 320\n" + kFiles + "[fltsim.5]\ntitle=DLH A320\n" + kFiles,
         {"DLH|A320|DLH A320||1|pax", "DLH|A320|A-320 one|D-AIPA|1|pax"},
         {{"airline", {"XYZ          in {P} [fltsim.4]"}},
          {"incomplete",
           {"{F} [fltsim.2] misses airlinecode in title: A-320 two, and no regcode",
            "{F} [fltsim.3] misses airlinecode in title: A-320 three, and regcode unknown D-AIPA;x",
            "{F} [fltsim.5] title already exists: DLH A320"}}},
         {}, "IVAO_MTL/IVAO_A320/aircraft.cfg"},
        {"IVAO_A320-200", s + "title=DLH A320\n" + kFiles, {}, {{"aircraft", {"                 in {P}"}}}, {},
         "IVAO_MTL/IVAO_A320-200/aircraft.cfg"},
        {"a sim.cfg", s + "title=DLH A320\n" + kFiles, {}, {{"aircraft", {"                 in {P}"}}}, {},
         "IVAO_MTL/IVAO_A320/sim.cfg"},
        {"a [ in a title", s + kFiles + "title=DLH [old]\n", {}, {{"incomplete", {"{F} [fltsim.0] misses title"}}}, {},
         "IVAO_MTL/IVAO_A320/aircraft.cfg"},
        {"missing files, in their order",
         s + "title=DLH 1\nmodel=\nsim=Jet\ntexture=Q\n[fltsim.1]\ntitle=DLH 2\nmodel=Q\n[fltsim.2]\ntitle=DLH 3\nmodel=\n",
         {},
         {{"incomplete",
           {"{F}/texture.Q [fltsim.0] does not exist", "{F}/model.Q [fltsim.1] does not exist",
            "{F}/.air [fltsim.2] does not exist"}}},
         {}, "IVAO_MTL/IVAO_A320/aircraft.cfg"},
        {"atc_id checks", s + "title=DLH 1\natc_id=D-AIPA,D-AIPB\n" + kFiles + "[fltsim.1]\ntitle=DLH 2\natc_id=A*\n" + kFiles +
             "[fltsim.2]\ntitle=DLH 3\natc_id=D-AIPA\nx=atc_id=\n" + kFiles,
         {"DLH|A320|DLH 1||1|pax", "DLH|A320|DLH 2||1|pax"},
         {{"incomplete", {"invalid atc_id=A* in DLH 2", "{F}, [fltsim.2], has more than one atc_id key"}}}, {},
         "IVAO_MTL/IVAO_A320/aircraft.cfg"},
        {"a fixed type", s + "title=KLM 1\n" + kFiles, {"KLM|B738|KLM 1||1|pax"},
         {{"fixes", {"Model fix: B738W found in {P} changed into B738"}}}, {}, "IVAO_MTL/IVAO_B738W/aircraft.cfg"},
    };
    runCases(Reader::ivao, cases);
}

// Both readers return no records for a file that cannot be opened, but the IVAO reader alone logs
// the missing character set.
TEST_F(CfgFilesTest, AFileWithoutEncodingIsLoggedOnlyByTheIvaoReader) {
    const fs::path ivao = liveries() / "IVAO_MTL/IVAO_A320/aircraft.cfg";
    const fs::path plain = liveries() / "pkg/aircraft.cfg";
    for (const auto& f : {ivao, plain}) {
        fs::create_directories(f.parent_path());
        // The link's target is never made, so the name is there but opening it fails. Taking away
        // read permission would not do this for a test run as root.
        fs::create_symlink(f.parent_path() / "nowhere", f);  // cannot be opened
    }
    // Shared by the three runs, so the last check covers the reports of them all.
    ScanState scan;
    EXPECT_TRUE(runReader(Reader::ivao, scan, ivao).empty());
    EXPECT_TRUE(runReader(Reader::cfg, scan, plain).empty());
    // Unlike the dangling link, this path has no directory entry at all.
    EXPECT_TRUE(runReader(Reader::cfg, scan, liveries() / "missing.cfg").empty());
    const std::string log = logText();
    EXPECT_NE(log.find("==> No character set found for " + gf_pathText(ivao) + "\n"), std::string::npos);
    // Searched without the arrow and the line feed, so the message counts in whatever form the
    // line takes.
    EXPECT_EQ(log.find("No character set found for " + gf_pathText(plain)), std::string::npos);
    EXPECT_TRUE(reportTexts(scan).empty());
}

// The byte FF cannot occur in UTF-8, so the report lines must show U+FFFD, the bytes EF BF BD, in
// its place, while the reader still opens the file under its real name.
TEST_F(CfgFilesTest, AFolderNameThatIsNotUtf8MakesReadableLines) {
    const fs::path folder = liveries() / "pkg\xFF";
    for (const char* d : {"model", "texture"}) fs::create_directories(folder / d);
    // QQQ is not in the airline list and the section names no files, so it fails both the airline
    // check and the path check. That yields lines in two lists, each with the folder's name in it.
    writeFile(folder / "aircraft.cfg", kGeneral + "[fltsim.0]\ntitle=T1\natc_parking_codes=QQQ\n");
    ScanState scan;
    EXPECT_TRUE(runReader(Reader::cfg, scan, folder / "aircraft.cfg").empty());
    // The last part is spelled out by hand. Passing the whole folder through gf_pathText would
    // compare the conversion with itself.
    const std::string shown = gf_pathText(liveries()) + "/pkg\xEF\xBF\xBD";
    EXPECT_EQ(reportTexts(scan), (std::map<std::string, Texts>{
                                     {"airline", {"QQQ          in " + shown + "/aircraft.cfg [fltsim.0]"}},
                                     {"incomplete",
                                      {shown + "/aircraft.cfg [fltsim.0] icao_airline is missing, or it has invalid info ",
                                       shown + "/model. or related path does not exist: [fltsim.0]"}},
                                 }));
}

}  // namespace
}  // namespace qdx::test
