/*
 * Drives the session start's reading of parameters with different stored program versions and
 * checks what it does to settings, leftover files, the log and the licence template. A test
 * prepares files, the fixture's startWith() stores a version with further entries and calls
 * lf_readAllParameters(), and the checks then compare the settings in memory with the entries in
 * the file. Hooks replace the application data folder and the template writer, so licence handling
 * can be counted. A last test calls lf_createFolders() directly. File names are mostly relative,
 * so the tests depend on the current folder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/version_update.h"
#include "parameters_fixture.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;
using test::contains;
using test::readFile;
using test::writeFile;

const std::string templateText = R"({"License":"fill in your license here","Name":"unknown"})";

class VersionUpdateTest : public test::ParametersTest {
protected:
    // Stands in for the folder in which the RealTraffic application keeps its own licence. The
    // hook returns its path.
    test::TempDir appData;
    test::RecordingPort port;
    // Counts calls of the template hook, not files. The hook writes unconditionally, so any
    // decision to leave an existing licence alone has to be made before it is called.
    int templatesWritten = 0;

    VersionUpdateTest() {
        // The port is handed over by address and then records the check marks that checked()
        // reads.
        gf_setControlPort(&port);
        // Both hooks capture this, so they may be called only while the fixture lives; the
        // destructor therefore replaces them with an empty set.
        gf_setVersionUpdateHooks({[this] { return appData.path(); },
                                  [this] {
                                      ++templatesWritten;
                                      writeFile("RealTraffic.lic", templateText);
                                  }});
    }
    ~VersionUpdateTest() override { gf_setVersionUpdateHooks({}); }

    fs::path applicationLicense() const { return appData.path() / "InsideSystems" / "RealTraffic.lic"; }
    void writeApplicationLicense() {
        fs::create_directories(applicationLicense().parent_path());
        writeFile(applicationLicense(), R"({"License":"users-own-key"})");
    }
    // A stored version and other entries; then the session start's reading.
    void startWith(const std::string& version, const std::string& more = {}) {
        // Both arguments go into the XML as they are, so a caller has to pass text that needs no
        // escaping.
        writeParameters("<parameter name=\"PROGRAM_VERSION\" value=\"" + version + "\"/>\n" + more);
        lf_readAllParameters();
    }
    // Gives the value only if the file holds exactly one entry of that name. A missing entry gives
    // "<0 entries>" and a duplicate "<2 entries>", so a comparison with the expected value fails
    // and shows the count.
    std::string stored(const std::string& name) {
        const auto values = entryValues(name);
        return values.size() == 1 ? values.front() : "<" + std::to_string(values.size()) + " entries>";
    }
    // Reads the recorded check marks under the port's mutex. A control that was never set counts
    // as unchecked, and find() keeps the query from adding an entry for it.
    bool checked(ControlId id) {
        std::lock_guard lock(port.mutex);
        const auto it = port.checks.find(id);
        return it != port.checks.end() && it->second;
    }
};

// Goes through the four combinations of a local licence and the application's licence. The
// template is due only when both are absent; an existing file must keep its content in each case.
TEST_F(VersionUpdateTest, FirstRunWritesTheTemplateOnlyWhenNoLicenceFileExists) {
    struct Case {
        const char* name;
        bool local;
        bool application;
        int templates;
        const char* logLine;
    };
    const Case cases[] = {
        {"no licence anywhere", false, false, 1, nullptr},
        {"the RealTraffic application's licence only", false, true, 0, nullptr},
        {"a local licence", true, false, 0, nullptr},
        {"both", true, true, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the results of the previous round have to go first. A
        // parameters file left behind would make the next round an ordinary start instead of a
        // first run.
        fs::remove(file());
        fs::remove("RealTraffic.lic");
        fs::remove_all(appData.path() / "InsideSystems");
        if (c.local) writeFile("RealTraffic.lic", R"({"License":"local-key"})");
        if (c.application) writeApplicationLicense();
        templatesWritten = 0;
        // The log is closed before its file is removed and then opened again, so logLines() shows
        // the lines of this case and not a message from an earlier one.
        gf_closeLog();
        fs::remove("Log.txt");
        gf_openLog();

        lf_readAllParameters();  // no parameters.xml: the first run

        EXPECT_EQ(s.PROGRAM_VERSION.value(), "11.7.0");
        EXPECT_EQ(stored("PROGRAM_VERSION"), "11.7.0");
        EXPECT_EQ(templatesWritten, c.templates);
        if (c.local) {
            EXPECT_EQ(readFile("RealTraffic.lic"), R"({"License":"local-key"})");
        }
        // The user's key is never copied into the program folder.
        if (c.application && !c.local) {
            EXPECT_FALSE(fs::exists("RealTraffic.lic"));
            const auto lines = logLines();
            EXPECT_TRUE(contains(lines, "Your RealTraffic license file '" + applicationLicense().string() +
                                            "' is read where it is"));
            // The log may name the path of the licence file but must not show the key inside it.
            for (const auto& l : lines) EXPECT_EQ(l.find("users-own-key"), std::string::npos) << l;
        }
        if (c.application) {
            EXPECT_EQ(readFile(applicationLicense()), R"({"License":"users-own-key"})");
        }
    }
}

// The counter runs through all three starts. The first finds no licence and writes the template,
// the second finds that template, and the third finds only the application's licence, which is
// enough, so the count stays at 1.
TEST_F(VersionUpdateTest, SameVersionOnlyLooksForALicenceFile) {
    startWith("11.7.0");
    EXPECT_EQ(templatesWritten, 1);
    startWith("11.7.0");
    EXPECT_EQ(templatesWritten, 1);  // the template is there now
    fs::remove("RealTraffic.lic");
    writeApplicationLicense();
    startWith("11.7.0");
    EXPECT_EQ(templatesWritten, 1);
    EXPECT_FALSE(fs::exists("RealTraffic.lic"));
}

// 12.0.0 is above 11.7.0, so only the stored version changes. EGLL.xml and versions.json are files
// an update would remove, and a conversion of CUSTOM_MAX_PARK would replace the 75 in
// MAX_PARK_SEL. The search for a licence still takes place, hence one template.
TEST_F(VersionUpdateTest, ANewerStoredVersionIsSetBackWithoutUpdateSteps) {
    writeFile("EGLL.xml", "<airport/>");
    writeFile("versions.json", "{}");
    startWith("12.0.0", R"(<parameter name="CUSTOM_MAX_PARK" value="30"/><parameter name="MAX_PARK_SEL" value="75"/>)");
    EXPECT_EQ(stored("PROGRAM_VERSION"), "11.7.0");
    EXPECT_TRUE(fs::exists("EGLL.xml"));
    EXPECT_TRUE(fs::exists("versions.json"));
    EXPECT_EQ(s.MAX_PARK_SEL.value(), 75);
    EXPECT_EQ(templatesWritten, 1);
    EXPECT_FALSE(contains(logLines(), "This is a version update from 12.0.0 -> 11.7.0"));
}

// Puts files to be removed beside near misses that must survive. In the working folder, a regular
// file goes when its name is four capital letters plus ".xml"; a different case, length,
// character, file type or folder keeps it.
TEST_F(VersionUpdateTest, UpdateRemovesOnlyWhatOlderVersionsLeftBehind) {
    writeFile("EGLL.xml", "<airport/>");
    writeFile("KJFK.xml", "<airport/>");
    writeFile("LFPG.XML", "<airport/>");   // another extension
    // Needs a file system that distinguishes case, as EGLL.xml and egll.xml must exist side by
    // side here.
    writeFile("egll.xml", "<airport/>");   // no airport code of ours
    writeFile("EGLLX.xml", "<airport/>");  // five characters
    writeFile("AB-1.xml", "<airport/>");
    fs::create_directory("ABCD.xml");      // a folder
    // The name fits the pattern, but it is a link and not a regular file, so it has to stay.
    fs::create_symlink(work.path() / "LFPG.XML", "LFPB.xml");
    fs::create_directories("TO_BE_LEARNED_OFFLINE/sub");
    writeFile("TO_BE_LEARNED_OFFLINE/sub/x.xml", "x");
    writeFile("versions.json", "{}");
    fs::create_directories("input");
    writeFile("input/airports_p3d.xml", "<x/>");
    writeFile("input/EDDF.xml", "<x/>");  // not directly in the working folder
    fs::create_directories("new_version/old");
    writeFile("new_version/install_new_version.exe", "old");
    writeFile("RealTraffic.lic", R"({"License":"local-key"})");
    // Both settings are off in memory and in the stored entries, so finding them on afterwards
    // shows that the update itself switched them on.
    s.SCAN_LIVERIES.setValue(false);
    s.SCAN_AIRPORTS.setValue(false);

    startWith("11.6.1", R"(<parameter name="CALLSIGN_OBJECTIDS" value="true"/>
<parameter name="PARK_FAKE" value="false"/>
<parameter name="PROGRAM_INSTALL_PATH" value="C:\P3D"/>
<parameter name="CUSTOM_MAX_PARK" value="30"/>
<parameter name="MAX_PARK_SEL" value="75"/>
<parameter name="SCAN_LIVERIES" value="false"/>
<parameter name="SCAN_AIRPORTS" value="false"/>
)");

    EXPECT_EQ(stored("PROGRAM_VERSION"), "11.7.0");
    for (const char* gone : {"EGLL.xml", "KJFK.xml", "TO_BE_LEARNED_OFFLINE", "versions.json", "input/airports_p3d.xml",
                             "new_version"}) {
        // symlink_status looks at the link itself and not at its target, so LFPB.xml in the second
        // list is judged as an entry of its own.
        EXPECT_FALSE(fs::exists(fs::symlink_status(gone))) << gone;
    }
    for (const char* kept : {"LFPG.XML", "egll.xml", "EGLLX.xml", "AB-1.xml", "ABCD.xml", "LFPB.xml", "Log.txt",
                             "input/EDDF.xml", "RealTraffic.lic"}) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
    }
    const auto names = entryNames();
    for (const char* gone : {"CALLSIGN_OBJECTIDS", "PARK_FAKE", "PROGRAM_INSTALL_PATH"})
        EXPECT_FALSE(contains(names, gone)) << gone;
    // 11.6.1 needs no conversion: the old entry stays, the new setting keeps its value.
    EXPECT_EQ(stored("CUSTOM_MAX_PARK"), "30");
    EXPECT_EQ(s.MAX_PARK_SEL.value(), 75);
    EXPECT_TRUE(s.SCAN_LIVERIES.value());
    EXPECT_TRUE(s.SCAN_AIRPORTS.value());
    EXPECT_EQ(stored("SCAN_LIVERIES"), "true");
    EXPECT_EQ(stored("SCAN_AIRPORTS"), "true");
    // The new value must also reach the window's check boxes, not just the setting and the file.
    EXPECT_TRUE(checked(s.SCAN_LIVERIES.controlId));
    EXPECT_TRUE(checked(s.SCAN_AIRPORTS.controlId));
    EXPECT_EQ(templatesWritten, 0);  // an update provides no licence file

    const auto lines = logLines();
    EXPECT_TRUE(contains(lines, "This is a version update from 11.6.1 -> 11.7.0"));
    EXPECT_TRUE(contains(lines, work.path().string()));
    EXPECT_TRUE(contains(lines, "Removed 'EGLL.xml'"));
    EXPECT_TRUE(contains(lines, "Removed 'KJFK.xml'"));
    EXPECT_TRUE(contains(lines, "Parameter 'PARK_FAKE' removed"));
}

// 11.5.3 and the unreadable "abc" both take the path with conversion. The file also holds
// MAX_PARK_SEL 10 and RANGE 8, which the converted values must replace: -1 becomes 500 and 45
// becomes 50.
TEST_F(VersionUpdateTest, UpdateFromAnUnlistedVersionConvertsTheOldSettings) {
    struct Case {
        const char* version;
        std::int32_t autoRangeAboveHeight;
        std::int32_t expectedArAboveHeight;
    };
    const Case cases[] = {{"11.5.3", 49000, 48000}, {"11.5.3", 12000, 18000}, {"abc", 30000, 36000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        startWith(c.version, fmt::format(R"(<parameter name="CUSTOM_MAX_PARK" value="-1"/>
<parameter name="MAX_LIVE" value="40"/>
<parameter name="LATERAL_RANGE" value="45"/>
<parameter name="AIRPORT_RANGE" value="24"/>
<parameter name="AUTO_RANGE_ABOVE_HEIGHT" value="{}"/>
<parameter name="AIRPORT_HEIGHT" value="30000"/>
<parameter name="MAX_PARK_SEL" value="10"/>
<parameter name="RANGE" value="8"/>
)",
                                         c.autoRangeAboveHeight));
        EXPECT_EQ(s.MAX_PARK_SEL.value(), 500);
        EXPECT_EQ(s.MAX_LIVE_SEL.value(), 50);
        EXPECT_EQ(s.RANGE.value(), 50);
        EXPECT_EQ(s.AIRP_RANGE.value(), 25);
        EXPECT_EQ(s.AR_ABOVE_HEIGHT.value(), c.expectedArAboveHeight);
        EXPECT_EQ(s.AIRP_HEIGHT.value(), 36000);
        EXPECT_EQ(stored("MAX_PARK_SEL"), "500");
        EXPECT_EQ(stored("MAX_LIVE_SEL"), "50");
        EXPECT_EQ(stored("RANGE"), "50");
        EXPECT_EQ(stored("AIRP_RANGE"), "25");
        EXPECT_EQ(stored("AR_ABOVE_HEIGHT"), std::to_string(c.expectedArAboveHeight));
        EXPECT_EQ(stored("AIRP_HEIGHT"), "36000");
        // The converted range must arrive in rangeNm as well, beside the setting and its stored
        // entry.
        EXPECT_EQ(rangeNm.load(), 50.0);
        const auto names = entryNames();
        for (const char* old : {"CUSTOM_MAX_PARK", "MAX_LIVE", "LATERAL_RANGE", "AIRPORT_RANGE",
                                "AUTO_RANGE_ABOVE_HEIGHT", "AIRPORT_HEIGHT"}) {
            // Once converted, the old entries have to disappear from the file, so that old and new
            // names do not stand side by side.
            EXPECT_FALSE(contains(names, old)) << old;
        }
        EXPECT_EQ(stored("PROGRAM_VERSION"), "11.7.0");
    }
}

// AIRPORT_RANGE is the one old entry present, so its 14 becomes 15 and replaces the chosen
// AIRP_RANGE of 10. The other new settings keep their values.
TEST_F(VersionUpdateTest, OnlyOldSettingsReallyInTheFileAreConverted) {
    // The old entries are missing: the store adds them with their defaults, which must not
    // replace what the user chose in the new settings.
    startWith("11.5.3", R"(<parameter name="MAX_PARK_SEL" value="25"/>
<parameter name="MAX_LIVE_SEL" value="75"/>
<parameter name="RANGE" value="30"/>
<parameter name="AIRP_RANGE" value="10"/>
<parameter name="AR_ABOVE_HEIGHT" value="24000"/>
<parameter name="AIRP_HEIGHT" value="8000"/>
<parameter name="AIRPORT_RANGE" value="14"/>
)");
    EXPECT_EQ(s.MAX_PARK_SEL.value(), 25);
    EXPECT_EQ(s.MAX_LIVE_SEL.value(), 75);
    EXPECT_EQ(s.RANGE.value(), 30);
    EXPECT_EQ(s.AR_ABOVE_HEIGHT.value(), 24000);
    EXPECT_EQ(s.AIRP_HEIGHT.value(), 8000);
    EXPECT_EQ(s.AIRP_RANGE.value(), 15);  // this one was in the file
    EXPECT_EQ(stored("MAX_PARK_SEL"), "25");
    EXPECT_EQ(stored("RANGE"), "30");
    EXPECT_EQ(stored("AIRP_RANGE"), "15");
    const auto names = entryNames();
    for (const char* old : {"CUSTOM_MAX_PARK", "MAX_LIVE", "LATERAL_RANGE", "AIRPORT_RANGE",
                            "AUTO_RANGE_ABOVE_HEIGHT", "AIRPORT_HEIGHT"}) {
        EXPECT_FALSE(contains(names, old)) << old;
    }
}

TEST_F(VersionUpdateTest, CountAndAirportRangeMaps) {
    // The pairs sit on both sides of each step. A count goes to the nearest of 10, 25, 50, 75, 100
    // and 500: 87 is nearer to 75, 88 to 100, and 300, halfway between 100 and 500, goes up. Two
    // values are special: -1 becomes 500, and 0 stays 0 although 1 becomes 10.
    const std::pair<std::int32_t, std::int32_t> counts[] = {{-1, 500}, {300, 500}, {299, 100}, {88, 100}, {87, 75},
                                                            {63, 75},  {62, 50},   {38, 50},   {37, 25}, {18, 25},
                                                            {17, 10},  {1, 10},    {0, 0}};
    for (const auto& [old, converted] : counts) {
        startWith("11.5.3", fmt::format(R"(<parameter name="MAX_LIVE" value="{}"/>)", old));
        EXPECT_EQ(s.MAX_LIVE_SEL.value(), converted) << old;
    }
    // Airport ranges go to the nearest multiple of five: 12 gives 10, 13 gives 15, 17 gives 15 and
    // 18 gives 20.
    const std::pair<std::int32_t, std::int32_t> ranges[] = {{8, 10}, {12, 10}, {13, 15}, {17, 15}, {18, 20},
                                                            {22, 20}, {23, 25}, {26, 25}, {27, 30}, {30, 30}};
    for (const auto& [old, converted] : ranges) {
        startWith("11.5.3", fmt::format(R"(<parameter name="AIRPORT_RANGE" value="{}"/>)", old));
        EXPECT_EQ(s.AIRP_RANGE.value(), converted) << old;
    }
}

// Calls lf_createFolders() on a partly filled tree: missing folders are added, a learned airport
// keeps its content, and of the AIG-regcodes files only the two old XML copies go.
TEST_F(VersionUpdateTest, WorkFoldersAreCreatedAndObsoleteCopiesRemoved) {
    fs::create_directories("airports/learned");
    writeFile("airports/learned/EGLL.xml", "mine");
    fs::create_directories("input");
    writeFile("input/AIG-regcodes0.xml", "old");
    writeFile("input/AIG-regcodes00.xml", "old");
    writeFile("input/AIG-regcodes.enc", "current");
    lf_createFolders();
    lf_createFolders();  // idempotent
    for (const char* folder : {"output", "output/info", "output/errors", "airports", "airports/learned",
                               "airports/learned/stock", "airports/learned/simaddon", "airports/learned/thirdparty",
                               "airports/my_ORBX", "airports/my_thirdparty", "input/my_regcodes"}) {
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    }
    EXPECT_EQ(readFile("airports/learned/EGLL.xml"), "mine");
    EXPECT_FALSE(fs::exists("input/AIG-regcodes0.xml"));
    EXPECT_FALSE(fs::exists("input/AIG-regcodes00.xml"));
    EXPECT_EQ(readFile("input/AIG-regcodes.enc"), "current");

    // A regular file named output makes it impossible to create the folder, and the error must
    // reach the caller as an exception. This comes last because it destroys the tree checked
    // above.
    fs::remove_all("output");
    writeFile("output", "a file in the way");
    EXPECT_THROW(lf_createFolders(), fs::filesystem_error);
}

}  // namespace
}  // namespace qdx
