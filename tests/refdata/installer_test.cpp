/*
 * Runs the hand-over of a newer program version: a published version, archive and digest go in,
 * and the checks look at the new_version folder, the log, the message line, the stop state and the
 * requests that arrived. The fixture replaces the folder opener and the warning box with
 * recorders, so a test sees what the user would get. A test publishes first and then calls either
 * the whole update check or only the download step, since the outcome depends on what is served at
 * that moment.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "core/message_line.h"
#include "core/window_state.h"
#include "update_fixture.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;
using rtservice::ScriptedReply;
using test::readFile;
using test::writeFile;

// Serves both as the local file name and as the end of the request path. It has to stay above
// archivePath, which is built from it during initialisation in order of definition.
const std::string archiveName = "setup_VLMR_P3D_d_v11.8.0.zip";
const std::string archivePath = "/downloads/release/" + archiveName;
// Kept without a final newline: README.txt holds this text plus one "\n", while gf_installerHint
// returns it bare.
const std::string plainHint =
    "A new version is available.\nThe installer can be executed normally (no Administrator rights required).";
const std::string adminHint = "A new version is available. Run the installer as Administrator";

class InstallerTest : public test::UpdateTest {
protected:
    // Counts the log lines that equal the text as a whole, so a line with a prefix such as "Error
    // " is not counted.
    int logCount(const std::string& line) {
        const auto lines = logLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }

    // Separate from the working folder, so the script and its output never show up in the folder
    // checks. openerArgs is built from it and must be declared after it.
    test::TempDir tools;
    fs::path openerArgs = tools / "opener-args";
    std::vector<std::pair<std::string, std::string>> boxes;

    InstallerTest() {
        useOpener(0);
        // The views are copied into strings because the recorded texts are read after the call has
        // ended.
        gf_setUpdateWarningBox([this](std::string_view text, std::string_view caption) {
            boxes.emplace_back(std::string(text), std::string(caption));
        });
        serve("docs/ReleaseNotes.pdf", "%PDF-1.4 notes");
    }

    // A stand-in for xdg-open that keeps its argument and ends with the code.
    void useOpener(int exitCode) {
        const auto script = tools / "opener";
        // The quoted "$1" keeps a path with spaces in one piece, and printf '%s' adds no newline,
        // so the file can be compared with the path exactly.
        writeFile(script, fmt::format("#!/bin/sh\nprintf '%s' \"$1\" > '{}'\nexit {}\n", openerArgs.string(), exitCode));
        // The script needs the execute bit to be started as a program.
        fs::permissions(script, fs::perms::owner_all);
        gf_setFolderOpener(script);
    }
    // Publishes 11.8.0 with the archive and, unless empty, the digest.
    void publish(const std::string& archive, const std::string& digest) {
        serve("release/" + archiveName, archive);
        // An empty digest leaves the whole member out instead of publishing an empty string.
        // Otherwise the text starts with a comma, as it goes straight after "patch":0.
        const std::string sha = digest.empty() ? "" : fmt::format(R"(,"sha256":"{}")", digest);
        // Doubled braces are literal ones for fmt; with digest "ab" the text becomes
        // {"p3d":{"major":11,"minor":8,"patch":0,"sha256":"ab"}}.
        serveVersions(fmt::format(R"({{"p3d":{{"major":11,"minor":8,"patch":0{}}}}})", sha));
    }
};

// The complete good path. The archive has two entries, one with a path that climbs out of the
// folder, to show that just the bytes of the last entry are used and that the target name is
// fixed.
TEST_F(InstallerTest, ANewerProgramIsUnpackedIntoNewVersionAndHandedOver) {
    const auto archive = zipOf({{"setup/first.exe", "first installer"}, {"../../evil.exe", "second installer"}});
    publish(archive, test::sha256Hex(archive));
    fs::create_directories("new_version");
    // A leftover file that must be gone afterwards; the exact folder listing below would show it.
    writeFile("new_version/stale.txt", "from an earlier attempt");

    // False tells the caller not to go on with the start, because the program is about to end for
    // the installer.
    EXPECT_FALSE(gf_checkForUpdates());

    EXPECT_EQ(folderNames("new_version"),
              (std::vector<std::string>{"README.txt", "ReleaseNotes.pdf", "install_new_version.exe"}));
    EXPECT_EQ(readFile("new_version/install_new_version.exe"), "second installer");  // the last entry
    EXPECT_EQ(readFile("new_version/README.txt"), plainHint + "\n");
    EXPECT_EQ(readFile("new_version/ReleaseNotes.pdf"), "%PDF-1.4 notes");
    EXPECT_FALSE(fs::exists(archiveName));
    EXPECT_FALSE(fs::exists("install_new_version.exe"));
    // Entry names never became paths.
    for (const auto& p : {dir.path().parent_path() / "evil.exe", dir.path() / "evil.exe", dir / "setup"})
        EXPECT_FALSE(fs::exists(p)) << p;
    // The opener must get the absolute path of the folder.
    EXPECT_EQ(readFile(openerArgs), (fs::current_path() / "new_version").string());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(stopRequested());
    EXPECT_EQ(exitReason(), ExitReason::NewVersion);
    EXPECT_EQ(restartDelaySeconds(), 0);
    EXPECT_EQ(service.requestCount(archivePath), 1U);
    EXPECT_EQ(service.requestCount("/downloads/docs/ReleaseNotes.pdf"), 1U);
    // The three are the version file, the archive and the release notes.
    EXPECT_EQ(service.requestCount(), 3U);  // and no data file was looked at
    EXPECT_TRUE(logHas("p3d program version at web = 11.8.0"));
    EXPECT_TRUE(logHas("Downloaded " + archiveName));
    EXPECT_TRUE(logHas(archiveName + " unzipped to install_new_version.exe"));
    EXPECT_FALSE(logHas("==> airports version not found"));
}

// Tells apart two kinds of refusal: a well-formed digest that does not match is found out only
// after the download, while an absent or malformed one stops the update before the archive is
// requested.
TEST_F(InstallerTest, AnArchiveIsHandedOnlyWithTheDigestPublishedForIt) {
    const auto archive = zipOf({{"install.exe", "installer"}});
    struct Case {
        const char* name;
        std::string digest;
        bool accepted;
        bool downloaded;
    };
    std::string upper = test::sha256Hex(archive);
    // toupper is undefined for negative values, hence the cast to unsigned char first.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A usable digest has 64 hex digits in either case. "not hex" has the right length but wrong
    // characters, and "too short" has valid digits but only 62 of them.
    const Case cases[] = {
        {"good", test::sha256Hex(archive), true, true},
        {"good, upper case", upper, true, true},
        {"wrong", test::sha256Hex(archive + "x"), false, true},
        {"missing", "", false, false},
        {"not hex", std::string(64, 'z'), false, false},
        {"too short", test::sha256Hex(archive).substr(0, 62), false, false},
    };
    // The log is not emptied between the cases, so the same refusal line is expected once, then
    // twice, then three times.
    int infoRefusals = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the check, the stop request, the message line, the
        // request list and the folder are all reset; an accepted case would otherwise leak its
        // stop into the next.
        gf_resetUpdateCheckForTests();
        gf_resetStopState();
        test::clearMessageLineForTest();
        service.clearRequests();
        fs::remove_all("new_version");
        publish(archive, c.digest);

        EXPECT_EQ(gf_checkForUpdates(), !c.accepted);

        EXPECT_EQ(stopRequested(), c.accepted);
        EXPECT_EQ(service.requestCount(archivePath), c.downloaded ? 1U : 0U);
        EXPECT_FALSE(fs::exists(archiveName));
        EXPECT_FALSE(fs::exists("install_new_version.exe"));
        if (c.accepted) {
            EXPECT_EQ(readFile("new_version/install_new_version.exe"), "installer");
        } else {
            EXPECT_TRUE(fs::is_directory("new_version"));
            EXPECT_TRUE(folderNames("new_version").empty());
            const auto error = gf_windowState().errorText;
            if (c.downloaded) {
                // A download that is not the published one is an error that holds the line.
                EXPECT_EQ(error, "Installer " + archiveName +
                                     " refused: it does not match the SHA-256 digest of versions.json");
            } else {
                // Without a usable digest nothing is fetched: an info, logged, and the line
                // stays free for what the session shows next.
                const std::string refusal =
                    "Installer " + archiveName + " refused: versions.json gives no SHA-256 digest for it";
                EXPECT_EQ(error, "");
                EXPECT_EQ(logCount(refusal), ++infoRefusals);
                EXPECT_FALSE(logHas("Error " + refusal));
                gf_showInfo("Waiting for authentication...", true);
                EXPECT_EQ(gf_windowState().infoText, "Waiting for authentication...");
            }
            // The start goes on with the data files.
            EXPECT_EQ(service.requestCount(), c.downloaded ? 2U : 1U);
        }
    }
}

// Calls the download step directly. The old installer in the working folder bears the name of the
// unpacked file, so it would end up in new_version if the move took place in spite of the failed
// download.
TEST_F(InstallerTest, AFailedDownloadMovesNothing) {
    writeFile("install_new_version.exe", "an old installer");
    const auto archive = zipOf({{"install.exe", "installer"}});
    publish(archive, test::sha256Hex(archive));
    // Answers the archive request with "not found" although the archive is published.
    service.queue(archivePath, ScriptedReply::notFound());

    EXPECT_FALSE(gf_downloadNewProgramVersion(VersionData(11, 8, 0), test::sha256Hex(archive)));

    EXPECT_TRUE(fs::is_directory("new_version"));
    EXPECT_TRUE(folderNames("new_version").empty());
    EXPECT_FALSE(fs::exists(archiveName));
    EXPECT_TRUE(logHas("Downloading program installer file version 11.8.0 failed"));
    EXPECT_EQ(gf_windowState().infoText, "Downloading program installer file version 11.8.0 failed");
}

// The digest matches in both cases, so the refusal comes from the content alone. A null logged
// text means that no particular log line is asked for.
TEST_F(InstallerTest, ArchivesThatYieldNoInstallerAreNotHandedOn) {
    struct Case {
        const char* name;
        std::string archive;
        const char* logged;
    };
    const Case cases[] = {
        {"no zip", "<html><body>Not here</body></html>", "==> Could not open setup_VLMR_P3D_d_v11.8.0.zip"},
        {"no entries", zipOf({}), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.archive, test::sha256Hex(c.archive));
        EXPECT_FALSE(gf_downloadNewProgramVersion(VersionData(11, 8, 0), test::sha256Hex(c.archive)));
        EXPECT_TRUE(folderNames("new_version").empty());
        EXPECT_FALSE(fs::exists(archiveName));
        EXPECT_FALSE(fs::exists("install_new_version.exe"));
        if (c.logged) {
            EXPECT_TRUE(logHas(c.logged));
        }
    }
}

// Two failures at once, an opener that ends with code 3 and release notes that are not found;
// neither may keep the installer from being handed over.
TEST_F(InstallerTest, WhenTheFolderCannotBeOpenedTheUserIsToldAndTheProgramStillEnds) {
    useOpener(3);
    service.queue("/downloads/docs/ReleaseNotes.pdf", ScriptedReply::notFound());
    const auto archive = zipOf({{"install.exe", "installer"}});
    publish(archive, test::sha256Hex(archive));

    EXPECT_FALSE(gf_checkForUpdates());

    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].first, "Could not open File Explorer at new version");
    EXPECT_EQ(boxes[0].second, "VLMR");
    EXPECT_TRUE(logHas("Opening file explorer at the new version failed? Try manually via the Dunmerrow website."));
    EXPECT_TRUE(logHas(fmt::format("==> could not download ReleaseNotes.pdf to {}",
                                   (fs::current_path() / "new_version").string())));
    EXPECT_EQ(folderNames("new_version"), (std::vector<std::string>{"README.txt", "install_new_version.exe"}));
    EXPECT_EQ(exitReason(), ExitReason::NewVersion);
}

// The administrator hint needs three things together: a folder under a known Program Files folder,
// no write access and a process that is not elevated. Each plainHint case takes away one of them.
TEST_F(InstallerTest, TheHintAsksForAdministratorRightsOnlyWhenTheyAreNeeded) {
    struct Case {
        const char* name;
        std::vector<fs::path> programFiles;
        fs::path folder;
        bool elevated;
        // Refers to one of the two constants above, which outlive the table.
        const std::string& hint;
    };
    // The last case declares the parent of the real temporary folder to be Program Files, because
    // only an existing folder can turn out to be writable.
    const Case cases[] = {
        {"under Program Files, not writable, not elevated", {"C:\\Program Files", "C:\\Program Files (x86)"},
         "C:\\Program Files\\X", false, adminHint},
        {"under Program Files (x86)", {"C:\\Program Files", "C:\\Program Files (x86)"}, "C:\\Program Files (x86)\\X",
         false, adminHint},
        {"elevated", {"C:\\Program Files"}, "C:\\Program Files\\X", true, plainHint},
        {"elsewhere", {"C:\\Program Files"}, "D:\\Sims\\X", false, plainHint},
        {"no known Program Files", {}, "C:\\Program Files\\X", false, plainHint},
        {"under Program Files but writable", {dir.path().parent_path()}, dir.path(), false, plainHint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gf_setProgramFilesFoldersOverride(c.programFiles);
        gf_setProcessElevatedOverride(c.elevated);
        EXPECT_EQ(gf_installerHint(c.folder), c.hint);
    }
    // Finding out whether the folder is writable must leave no probe file behind.
    EXPECT_FALSE(fs::exists(dir / ".write_test.tmp"));
}

TEST(InstallerArchive, NameCarriesTheVersion) {
    EXPECT_EQ(gf_installerArchiveName(VersionData(11, 8, 0)), "setup_VLMR_P3D_d_v11.8.0.zip");
}

}  // namespace
}  // namespace qdx
