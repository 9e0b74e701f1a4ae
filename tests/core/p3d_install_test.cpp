/*
 * Tests how the simulator's install path and version are found. A JSON file stands in for the
 * registry, detection reads it into the flags for v5 and v6, and the check then either takes over
 * a path or throws a user error with a code. The effects are observed in several places: the
 * setting, the edit box recorded by the port, parameters.xml, the log and the message line. The
 * last test derives the version from the folder name, with the version setting as the fallback.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/p3d_install.h"
#include "core/registry.h"
#include "core/window_state.h"
#include "parameters_fixture.h"

namespace qdx {
namespace {

using test::contains;
using test::writeFile;

// The quotes belong to the text, which is pasted into JSON as a key. The doubled backslashes are
// JSON escapes, so the parsed key has single ones.
constexpr const char* v5Key = R"("SOFTWARE\\Lockheed Martin\\Prepar3D v5")";
constexpr const char* v6Key = R"("SOFTWARE\\Lockheed Martin\\Prepar3D v6")";

void clearMessageLine() {
    auto& w = gf_windowState();
    std::lock_guard lock(w.messageMutex);
    w.infoText.clear();
    w.errorText.clear();
}

// The base fixture has already reset the settings and opened the log when this constructor runs.
// The paths are emptied before the first detection so that no value of an earlier test takes part.
class P3dInstallTest : public test::ParametersTest {
protected:
    test::TempDir registry;
    test::RecordingPort port;

    P3dInstallTest() {
        gf_setControlPort(&port);
        clearMessageLine();
        s.SIM_INSTALL_PATH.setValue("");
        s.ALL_INSTALL_PATH.setValue("");
        s.P3D_VERSION.setValue(s.P3D_VERSION.defaultValue);
        useRegistry(std::nullopt);
    }
    ~P3dInstallTest() override {
        // Detection is repeated without the override, so the process-wide flags do not keep the
        // result of this test's file.
        gf_setRegistryFileOverride(std::nullopt);
        gf_detectP3dInstalls();
        clearMessageLine();
    }

    // The registry file's keys below HKEY_LOCAL_MACHINE, or no file at all.
    void useRegistry(const std::optional<std::string>& keys) {
        // No value removes the file, while an empty string writes one whose HKEY_LOCAL_MACHINE
        // holds no keys; the two cases differ. Detection must run again here, because the flags
        // reflect the file as it was at the last detection.
        const auto file = registry / "registry.json";
        std::filesystem::remove(file);
        if (keys) writeFile(file, R"({"HKEY_LOCAL_MACHINE": {)" + *keys + "}}");
        gf_setRegistryFileOverride(file);
        gf_detectP3dInstalls();
    }
    std::string editBox() {
        std::lock_guard lock(port.mutex);
        const auto it = port.texts.find(s.ALL_INSTALL_PATH.controlId);
        // The marker tells a box that was never written from one that was set to an empty text;
        // the table below needs both.
        return it == port.texts.end() ? std::string("<untouched>") : it->second;
    }
    // Turns the outcome into a value the table can compare. Exceptions of another type pass
    // through and fail the test.
    std::optional<int> checkCode() {
        try {
            lf_checkP3dInstall();
        } catch (const UserErrorException& e) {
            return e.code();
        }
        return std::nullopt;
    }
};

// Two keys give 153 whatever their paths, because their presence counts. With one key its path
// decides: found, it is stored and shown; absent or of the wrong type, the result is 151. With no
// key, a single add-on folder setting is enough to avoid the 151.
TEST_F(P3dInstallTest, DetectionDecidesOnTheTwoKeys) {
    struct Case {
        const char* name;
        std::optional<std::string> keys;
        int folderToSet;  // afolder index to set, -1 for none
        std::optional<int> code;
        std::string installPath;  // SIM_INSTALL_PATH afterwards
        std::string box;          // the edit box afterwards
        bool pathSaved;           // SIM_INSTALL_PATH written to parameters.xml
        const char* logLine;      // a line the log must hold, or nullptr
        std::string info;         // the message line's info text
    };
    const std::string both = std::string(v5Key) + R"(: {"SetupPath": "C:\\P3D5\\"}, )" + v6Key + ": {}";
    const std::string v6 = std::string(v6Key) + R"(: {"SetupPath": "D:\\P3D v6\\"})";
    const std::string v5Bare = std::string(v5Key) + ": {}";
    const std::string v5Expand = std::string(v5Key) + R"(: {"SetupPath": {"type": "REG_EXPAND_SZ", "data": "%P3D%"}})";
    const Case cases[] = {
        {"both keys", both, -1, 153, "", "<untouched>", false, nullptr, ""},
        {"v6 with a path", v6, -1, std::nullopt, "D:\\P3D v6\\", "D:\\P3D v6\\", true, "P3Dv6detected", ""},
        {"v5 without SetupPath", v5Bare, -1, 151, "", "", false, "P3Dv5detected", ""},
        {"v5 with REG_EXPAND_SZ", v5Expand, -1, 151, "", "", false, "P3Dv5detected", ""},
        {"no key, an add-on folder", std::string(), 2, std::nullopt, "", "<untouched>", false, "P3D not detected?",
         "P3D not detected?"},
        // The session's handler then shows the 151 as an error, which replaces the info.
        {"no key, no folder", std::string(), -1, 151, "", "", false, "P3D not detected?", "P3D not detected?"},
        {"no registry file", std::nullopt, -1, 151, "", "", false, "P3D not detected?", "P3D not detected?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file must be gone before the check, so that finding it afterwards proves a save by
        // this case.
        std::filesystem::remove(file());
        {
            std::lock_guard lock(port.mutex);
            port.texts.clear();
        }
        clearMessageLine();
        // Log.txt is closed, removed and started again ahead of detection, so the lines found
        // below come from this case alone.
        gf_closeLog();
        std::filesystem::remove("Log.txt");
        gf_openLog();
        for (auto& p : s.afolder) p.setValue("");
        if (c.folderToSet >= 0) s.afolder[static_cast<std::size_t>(c.folderToSet)].setValue("/scenery/addons");
        // An earlier case may have stored a path here, such as the v6 one, and it would count as
        // set.
        s.SIM_INSTALL_PATH.setValue("");
        useRegistry(c.keys);

        EXPECT_EQ(checkCode(), c.code);
        EXPECT_EQ(s.SIM_INSTALL_PATH.value(), c.installPath);
        EXPECT_EQ(editBox(), c.box);
        EXPECT_EQ(std::filesystem::exists(file()), c.pathSaved);
        if (c.pathSaved) {
            EXPECT_EQ(entryValues("SIM_INSTALL_PATH"), std::vector<std::string>{c.installPath});
        }
        EXPECT_EQ(gf_windowState().infoText, c.info);
        const auto lines = logLines();
        if (c.logLine) {
            EXPECT_TRUE(contains(lines, c.logLine));
        }
        // A case without a log line of its own, here the one with both keys, must not claim that
        // nothing was found.
        if (!c.logLine) {
            EXPECT_FALSE(contains(lines, "P3D not detected?"));
        }
    }
}

TEST_F(P3dInstallTest, TheErrorTextsSayWhatToDo) {
    // The keys are empty objects, which still count as two versions. The code is part of the
    // message text, in front of a colon.
    useRegistry(std::string(v5Key) + ": {}, " + v6Key + ": {}");
    try {
        lf_checkP3dInstall();
        FAIL() << "no error";
    } catch (const UserErrorException& e) {
        EXPECT_STREQ(e.what(),
                     "153: More than one P3D version detected, type full Install Path to wanted version above and "
                     "press Enter");
    }
    useRegistry(std::string());
    try {
        lf_checkP3dInstall();
        FAIL() << "no error";
    } catch (const UserErrorException& e) {
        EXPECT_STREQ(e.what(), "151: No P3D install path detected, type full Install Path above, and press Enter");
    }
}

TEST_F(P3dInstallTest, RegistryReaderReadsStringValuesOnly) {
    // The first key and its value name are written in other cases on purpose. The second has a
    // number where a string belongs, so the key is detected but yields an empty path.
    useRegistry(std::string(R"("software\\lockheed martin\\PREPAR3D V6": {"setuppath": "E:\\P3D6"}, )") + v5Key +
                R"(: {"SetupPath": 5})");
    EXPECT_TRUE(p3dV6Detected);  // key names compare without case, as in the registry
    EXPECT_TRUE(p3dV5Detected);
    EXPECT_EQ(gf_p3dSetupPath(6), u"E:\\P3D6");
    EXPECT_EQ(gf_p3dSetupPath(5), u"");  // a number is no REG_SZ string
    EXPECT_THROW(RegistryKey::openLocalMachine(u"SOFTWARE\\Other"), RegistryError);

    // A file that is not JSON acts like a registry without the keys: both flags go back to false
    // and the path is empty, with nothing thrown.
    writeFile(registry / "registry.json", "{ not json");
    gf_detectP3dInstalls();
    EXPECT_FALSE(p3dV5Detected);
    EXPECT_FALSE(p3dV6Detected);
    EXPECT_EQ(gf_p3dSetupPath(6), u"");
}

// The last folder name is searched for v5 or v6 without regard to case, and P3D_VERSION decides
// when neither is in it. So p3dv5_and_v6 gives 5 although the setting says 6, while a plain
// Prepar3D follows the setting.
TEST_F(P3dInstallTest, VersionFromTheInstallFoldersOwnName) {
    struct Case {
        const char* path;
        std::int32_t p3dVersion;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\Program Files\\Lockheed Martin\\Prepar3D v5", 5, "5"},
        {"E:\\Sims\\P3DV6", 5, "6"},
        {"E:\\p3dv5_and_v6", 6, "5"},
        {"E:\\Prepar3D", 6, "6"},
        {"E:\\Prepar3D", 5, "5"},
        {"D:\\Dev5\\Prepar3D v6", 5, "6"},  // a marker in a parent folder does not count
        {"D:\\P3D v6\\", 5, "6"},           // trailing separators are no component
        {"/opt/Prepar3D v6", 5, "6"},
        {"D:\\V6 sims\\Prepar3D", 5, "5"},
        {"X", 6, "6"},
        {"", 5, "5"},
    };
    for (const auto& c : cases) {
        s.SIM_INSTALL_PATH.setValue(c.path);
        s.P3D_VERSION.setValue(c.p3dVersion);
        EXPECT_EQ(gf_p3dVersionFromInstallPath(), c.expected) << c.path;
    }
    s.SIM_INSTALL_PATH.setValue("E:\\Prepar3D");
    // With no marker in the name and a setting other than 5 or 6, there is no version to return
    // and the error 77 is thrown.
    s.P3D_VERSION.setValue(4);
    try {
        gf_p3dVersionFromInstallPath();
        FAIL() << "no error";
    } catch (const UserErrorException& e) {
        EXPECT_EQ(e.code(), 77);
        EXPECT_STREQ(e.what(), "77: P3D install path does not contain v5 or v6. Use hidden parameter P3D_VERSION, set "
                               "it to 5 or 6.");
    }
}

}  // namespace
}  // namespace qdx
