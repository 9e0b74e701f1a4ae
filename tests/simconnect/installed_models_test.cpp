// The stand-in's installed models from SimObjects folders: which files and sections give
// titles, their kind and static values, the text encodings, and AI creation by those titles.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "installed_models.h"
#include "sim_fixture.h"
#include "support/child_process.h"

namespace qdx::test {
namespace {

// Builds small SimObjects trees in temporary folders and checks which aircraft titles the
// simulator takes from them. A table of single files covers the parsing rules through
// gf_readInstalledModels, and each entry lists the models expected in order. Later tests append
// such models to a scenario with gf_addInstalledModels and create aircraft by title through a real
// client. The last test runs the demo generator and compares its folders with the committed
// catalogue.
struct Found {
    std::string title;
    bool helicopter;
    std::string atcModel;
    double staticCgFt;
    double staticPitchDeg;
};

// One file and what must come out of it. An empty expected list means that the file is skipped
// without an error.
struct FileCase {
    const char* name;
    const char* path;  // below the SimObjects folder
    std::string bytes;
    const char* encoding;
    std::vector<Found> expected;
};

// Two liveries share one aeroplane's values: contact_points comes last yet applies to both.
// Section and key names match in any case, spaces around a title are dropped, the first title in a
// section wins, and a title under General is no livery. It must stay above kFileCases, which
// copies it during static initialization.
const std::string kTwoSections =
    "[General]\r\natc_model=B738\r\ntitle=Not A Livery\r\n\r\n"
    "[fltsim.0]\r\ntitle=Demo KLM 737\r\ntexture=KLM\r\n"
    "[FLTSIM.1]\r\n  TITLE =  Demo TRA 737  \r\ntitle=Second Title Ignored\r\n"
    "[contact_points]\r\nstatic_cg_height=7.5\r\nstatic_pitch=-0.5\r\n";

// A static height of 5.0 and a pitch of 0.0 are the defaults when a file gives no usable number.
// The encoding is the simulator's, not the file's: the UTF-8 bytes C3 A9 become E9 for latin1, and
// a lone FC, which is not valid UTF-8, is taken as a code page byte and becomes C3 BC for utf8.
const std::vector<FileCase> kFileCases = {
    {"SectionsOfAnAeroplane", "Airplanes/B738/aircraft.cfg", kTwoSections, "latin1",
     {{"Demo KLM 737", false, "B738", 7.5, -0.5}, {"Demo TRA 737", false, "B738", 7.5, -0.5}}},
    {"FolderAndFileNamesWithoutCase", "AIRPLANES/B738/Aircraft.CFG", "[fltsim.0]\ntitle=Upper\n", "latin1",
     {{"Upper", false, "", 5.0, 0.0}}},
    {"SimCfgOfARotorcraft", "Rotorcraft/H145/sim.cfg",
     "[fltsim.3]\ntitle=Demo H145\n[General]\natc_model=EC45\n[contact_points]\nstatic_cg_height=4\n", "latin1",
     {{"Demo H145", true, "EC45", 4.0, 0.0}}},
    {"OtherKindsAreNoAircraft", "GroundVehicles/Truck/aircraft.cfg", "[fltsim.0]\ntitle=Truck\n", "latin1", {}},
    {"OtherFileNamesAreNotRead", "Airplanes/A/aircraft.cfg.bak", "[fltsim.0]\ntitle=Backup\n", "latin1", {}},
    {"NumberedFileNamesAreNotRead", "Airplanes/A/aircraft1.cfg", "[fltsim.0]\ntitle=Copy\n", "latin1", {}},
    {"OnlyOneFolderDeep", "Airplanes/A/texture.x/aircraft.cfg", "[fltsim.0]\ntitle=Deep\n", "latin1", {}},
    {"FileInTheKindFolderItself", "Airplanes/aircraft.cfg", "[fltsim.0]\ntitle=Loose\n", "latin1", {}},
    {"CommentsAndOtherSectionsGiveNoTitle", "Airplanes/A/aircraft.cfg",
     "//[fltsim.9]\n[fltsim.x]\ntitle=No Number\n[fltsim.1]\n//title=Commented\n; title=Also\ntitle=\ntitle=Real\n",
     "latin1", {{"Real", false, "", 5.0, 0.0}}},
    {"BadStaticValuesKeepTheDefaults", "Airplanes/A/aircraft.cfg",
     "[contact_points]\nstatic_cg_height=high\nstatic_pitch=\n[fltsim.0]\ntitle=Plain\n", "latin1",
     {{"Plain", false, "", 5.0, 0.0}}},
    {"Utf8WithBomToTheNarrowCodePage", "Airplanes/A/aircraft.cfg", "\xEF\xBB\xBF[fltsim.0]\ntitle=Caf\xC3\xA9\n",
     "latin1", {{"Caf\xE9", false, "", 5.0, 0.0}}},
    {"Utf8KeptForAUtf8Simulator", "Airplanes/A/aircraft.cfg", "[fltsim.0]\ntitle=Caf\xC3\xA9\n", "utf8",
     {{"Caf\xC3\xA9", false, "", 5.0, 0.0}}},
    {"CodePageBytesKept", "Airplanes/A/aircraft.cfg", "[fltsim.0]\ntitle=M\xFCller \xC4\n", "latin1",
     {{"M\xFCller \xC4", false, "", 5.0, 0.0}}},
    {"CodePageBytesToUtf8", "Airplanes/A/aircraft.cfg", "[fltsim.0]\ntitle=M\xFCller\n", "utf8",
     {{"M\xC3\xBCller", false, "", 5.0, 0.0}}},
};

// gtest finds this by the argument's namespace and prints the case name in failures, in place of
// the raw bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class InstalledModelsFileTest : public ::testing::TestWithParam<FileCase> {};

// Every case gets a fresh folder holding just its one file, so a title in the result can have come
// from nowhere else.
TEST_P(InstalledModelsFileTest, TitlesOfOneFile) {
    const FileCase& c = GetParam();
    TempDir tmp;
    writeFile(tmp / "SimObjects" / c.path, c.bytes);
    const auto models = sim::gf_readInstalledModels(tmp / "SimObjects", c.encoding);
    // Stops here on a mismatch, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(models.size(), c.expected.size());
    for (std::size_t i = 0; i < models.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(models[i].title, c.expected[i].title);
        EXPECT_EQ(models[i].helicopter, c.expected[i].helicopter);
        EXPECT_EQ(models[i].atcModel, c.expected[i].atcModel);
        EXPECT_DOUBLE_EQ(models[i].staticCgFt, c.expected[i].staticCgFt);
        EXPECT_DOUBLE_EQ(models[i].staticPitchDeg, c.expected[i].staticPitchDeg);
    }
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Files, InstalledModelsFileTest, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InstalledModelsTest, FoldersInNameOrderAndAddedAfterTheScenarioModels) {
    TempDir tmp;
    // Zulu is written before Alpha so that the order of creation differs from the order of names.
    // The result must follow the names, and within Alpha aircraft.cfg comes before sim.cfg.
    writeFile(tmp / "one" / "Airplanes" / "Zulu" / "aircraft.cfg", "[fltsim.0]\ntitle=Z\n");
    writeFile(tmp / "one" / "Airplanes" / "Alpha" / "aircraft.cfg", "[fltsim.0]\ntitle=A\n");
    writeFile(tmp / "one" / "Airplanes" / "Alpha" / "sim.cfg", "[fltsim.0]\ntitle=A2\n");
    writeFile(tmp / "two" / "Rotorcraft" / "R44" / "aircraft.cfg", "[fltsim.0]\ntitle=R\n");
    sim::Scenario s = sim::gf_parseScenario(gf_baseScenario());
    const std::size_t own = s.models.size();
    // Without models of its own in the scenario, the check that installed ones are added after
    // them would prove nothing.
    ASSERT_GT(own, 0u);
    sim::gf_addInstalledModels(s, {tmp / "one", tmp / "two"});
    std::vector<std::string> titles;
    for (const auto& m : s.models) titles.push_back(m.title);
    const std::vector<std::string> expected{"Airbus A320 Lufthansa", "Stand-in H145", "A", "A2", "Z", "R"};
    EXPECT_EQ(titles, expected);
    EXPECT_TRUE(s.models.back().helicopter);
}

TEST(InstalledModelsTest, AFolderThatIsNotThereOrAFileIsRefused) {
    TempDir tmp;
    writeFile(tmp / "file.txt", "x");
    // A mistyped folder must end in an error, since an empty list would look like an install
    // without aircraft.
    for (const auto& p : {tmp / "missing", tmp / "file.txt"}) {
        SCOPED_TRACE(p.string());
        EXPECT_THROW((void)sim::gf_readInstalledModels(p, "latin1"), std::runtime_error);
    }
}

TEST(InstalledModelsTest, AnEmptyFolderInstallsNothing) {
    TempDir tmp;
    // The counterpart to the refusal above: a folder that exists but holds no configuration file
    // is a valid, empty install.
    std::filesystem::create_directories(tmp / "SimObjects" / "Airplanes" / "Empty");
    EXPECT_TRUE(sim::gf_readInstalledModels(tmp / "SimObjects", "latin1").empty());
}

class InstalledCreationTest : public SimTest {
protected:
    // Builds the simulator by hand where other tests use startSim, because the installed models
    // have to be added between parsing the scenario and moving it into the simulator. The
    // fixture's socket path is passed on so that the client can connect.
    void startWithInstall() {
        writeFile(tmp_ / "p3d" / "SimObjects" / "Airplanes" / "Demo B738" / "aircraft.cfg",
                  "[fltsim.0]\ntitle=VLMR Demo KLM Boeing 737-800\n[General]\natc_model=B738\n"
                  "[contact_points]\nstatic_cg_height=6.25\n");
        writeFile(tmp_ / "p3d" / "SimObjects" / "Rotorcraft" / "Demo R44" / "sim.cfg",
                  "[fltsim.0]\ntitle=VLMR Demo R44\n");
        sim::Scenario s = sim::gf_parseScenario(gf_baseScenario());
        sim::gf_addInstalledModels(s, {tmp_ / "p3d" / "SimObjects"});
        sim::SimulatorOptions o;
        o.socketPath = socket_;
        sim_ = std::make_unique<sim::Simulator>(std::move(s), o);
    }
};

TEST_F(InstalledCreationTest, InstalledTitlesAreCreatedWithoutCaseOthersFail) {
    startWithInstall();
    TestClient c;
    openAndDefine(c);
    // The position is marked as on the ground, so its altitude of 0 is not used and the object is
    // placed by the terrain and its static height.
    const SIMCONNECT_DATA_INITPOSITION ip{50.04, 8.57, 0, 0, 0, 90, 1, 0};
    struct Creation {
        const char* title;
        bool created;
        SIMCONNECT_SIMOBJECT_TYPE kind;
    };
    // The 737-900 differs from an installed title in a single digit, which shows that the whole
    // title has to match and not just its beginning.
    const Creation table[] = {
        {"vlmr demo klm BOEING 737-800", true, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT},
        {"VLMR Demo R44", true, SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER},
        {"Airbus A320 Lufthansa", true, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT},  // the scenario's own
        {"VLMR Demo KLM Boeing 737-900", false, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT},
        {"Not A Livery", false, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT},
    };
    for (const Creation& t : table) {
        SCOPED_TRACE(t.title);
        ASSERT_EQ(SimConnect_AICreateNonATCAircraft(c.handle(), t.title, "PH-TST", ip, 104), S_OK);
        const DWORD sendId = c.lastPacket();
        const auto got = advance(c, 3);
        const auto ex = gf_exceptions(got);
        const auto added = gf_ofId(got, SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE);
        // The two outcomes exclude each other: an added object and no exception, or one exception
        // carrying the id of the request and no object.
        if (t.created) {
            EXPECT_TRUE(ex.empty());
            ASSERT_EQ(added.size(), 1u);
            EXPECT_EQ(added[0].as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>().eObjType, t.kind);
        } else {
            EXPECT_TRUE(added.empty());
            ASSERT_EQ(ex.size(), 1u);
            EXPECT_EQ(ex[0].dwException, SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED);
            EXPECT_EQ(ex[0].dwSendID, sendId);
        }
    }
    // The installed title as the file spells it, placed at its static height.
    const json objects = sim_->world()["objects"];
    // Three of the five titles were accepted, and the failed ones must leave nothing behind in the
    // world.
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]["title"], "VLMR Demo KLM Boeing 737-800");
    // Terrain at 364 ft plus the static height of 6.25 ft from the installed file puts the object
    // at 370.25 ft.
    EXPECT_NEAR(objects[0]["altFt"].get<double>(), 364 + 6.25, 1e-9);
}

// The generated demo install: the stand-in installs exactly the titles of the committed demo
// catalogue, with the catalogue's types, and the catalogue is what the generator writes.
TEST(DemoInstallTest, TheStandInInstallsTheTitlesOfTheDemoCatalogue) {
    TempDir tmp;
    const std::filesystem::path source = VLMR_SOURCE_DIR;
    ChildProcess gen({VLMR_PYTHON3, (source / "scripts" / "make_demo_liveries.py").string(), "--install",
                      (tmp / "p3d").string(), "--catalogue", (tmp / "LiveriesScanned.xml").string()});
    ASSERT_TRUE(gen.exitsWith(0, std::chrono::seconds(60)));
    const std::string committed = readFile(source / "data" / "demo" / "LiveriesScanned.xml");
    // Compared byte for byte, so a change to the generator also needs the committed catalogue to
    // be written again.
    EXPECT_EQ(readFile(tmp / "LiveriesScanned.xml"), committed);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(committed.c_str()));
    // Sets make the comparison independent of order, and a repeated pair counts once.
    std::set<std::pair<std::string, std::string>> catalogue;
    for (const auto& liv : doc.child("liveries").children("liv"))
        catalogue.emplace(liv.attribute("title").value(), liv.attribute("type").value());
    // Guards against a pass in which both sides are empty.
    ASSERT_GE(catalogue.size(), 10u);

    std::set<std::pair<std::string, std::string>> installed;
    for (const auto& m : sim::gf_readInstalledModels(tmp / "p3d" / "SimObjects", "latin1")) {
        EXPECT_FALSE(m.helicopter) << m.title;
        installed.emplace(m.title, m.atcModel);
    }
    EXPECT_EQ(installed, catalogue);

    // Every section names model and texture folders and a flight model that are there.
    for (const auto& folder : std::filesystem::directory_iterator(tmp / "p3d" / "SimObjects" / "Airplanes")) {
        const std::string cfg = readFile(folder.path() / "aircraft.cfg");
        for (const char* key : {"model=", "texture=", "sim="}) {
            // The newline in front ties the key to the start of a line, so it is not found inside
            // a longer key. The search resumes one character further on and visits each section's
            // entry.
            for (std::size_t at = cfg.find(std::string("\n") + key); at != std::string::npos;
                 at = cfg.find(std::string("\n") + key, at + 1)) {
                // With a match at 10, the text "model=" starts at 11 and its value at 11 + 6 = 17.
                // The value ends at the carriage return, so this relies on the generator's CRLF
                // line ends.
                const std::size_t begin = at + 1 + std::string_view(key).size();
                const std::string value = cfg.substr(begin, cfg.find('\r', begin) - begin);
                const std::string k = std::string(key).substr(0, std::string_view(key).size() - 1);
                // A value of X means the file X.air for sim, but the folder model.X or texture.X
                // for the other two keys.
                const auto p = k == "sim" ? folder.path() / (value + ".air") : folder.path() / (k + "." + value);
                EXPECT_TRUE(k == "sim" ? std::filesystem::is_regular_file(p) : std::filesystem::is_directory(p))
                    << p;
            }
        }
    }
}

}  // namespace
}  // namespace qdx::test
