/*
 * Gives update tests a running local download server and puts the process-wide state they touch
 * back to a known start. The constructor resets that state, starts the service and points
 * DOWNLOAD_SERVER_URL at it; the destructor stops the service first and then undoes settings,
 * time-outs and overrides, so no test inherits them from the one before. Tests feed the server
 * through serve and serveVersions, and read the outcome back with logHas, stored and folderNames.
 */
#pragma once
// The update check against the download stand-in: a program folder (the working folder,
// with Log.txt and input/), a data folder for parameters.xml, the stand-in's download
// folder, and the settings, stop flags and message line as at program start.
#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/data_folder.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/stop.h"
#include "core/window_state.h"
#include "core/zip.h"
#include "platform/shell.h"
#include "refdata/downloads.h"
#include "refdata/program_update.h"
#include "refdata/update_check.h"
#include "refdata_fixture.h"
#include "rtservice/rt_service.h"

namespace qdx::test {

inline void clearMessageLineForTest() {
    auto& w = gf_windowState();
    // The check may run on another thread and write these texts, so both are cleared under their
    // mutex.
    std::lock_guard lock(w.messageMutex);
    w.infoText.clear();
    w.errorText.clear();
}

inline std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // Two hex digits per byte and one place for the terminating zero that sodium_bin2hex writes: 2
    // * 32 + 1 = 65.
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

class UpdateTest : public RefdataTest {
protected:
    TempDir data;
    TempDir served;
    // Has to stay below served: members are built in the order they are declared, and
    // serviceConfig() reads served.path(). On destruction the service then goes before its folder
    // is deleted.
    rtservice::RtService service{serviceConfig()};

    rtservice::ServiceConfig serviceConfig() {
        rtservice::ServiceConfig c;
        c.downloadFolder = served.path();
        return c;
    }

    UpdateTest() {
        for (const char* sub : {"11", "release", "docs"}) std::filesystem::create_directories(served / sub);
        gf_setDataFolder(data.path());
        gf_resetStopState();
        gf_resetUpdateCheckForTests();
        clearMessageLineForTest();
        resetSettings();
        service.start();
        // Must follow resetSettings(), which empties this very setting.
        gf_settings().DOWNLOAD_SERVER_URL.setValue(service.baseUrl());
    }
    ~UpdateTest() override {
        service.stop();
        resetSettings();
        gf_setDownloadTimeouts(downloadConnectTimeout, downloadTotalTimeout);
        gf_setFolderOpener(std::nullopt);
        gf_setProgramFilesFoldersOverride(std::nullopt);
        gf_setProcessElevatedOverride(std::nullopt);
        gf_setUpdateWarningBox({});
        gf_resetStopState();
        gf_resetUpdateCheckForTests();
        clearMessageLineForTest();
        gf_setDataFolder({});
    }
    static void resetSettings() {
        auto& s = gf_settings();
        for (auto* p : {&s.AIRPORTS_VERSION, &s.AIG_VERSION, &s.DBASE_VERSION, &s.DOWNLOAD_SERVER_URL}) p->setValue("");
    }

    void serve(const std::filesystem::path& relative, const std::string& bytes) { writeFile(served / relative.string(), bytes); }
    void serveVersions(const std::string& json) { serve("versions.json", json); }
    // Takes a detour through a file because writeEncrypted writes to a path. The bytes are read
    // into the result before scratch is destroyed. Being static, it needs nothing of the fixture.
    static std::string encrypted(const std::string& plain) {
        TempDir scratch;
        writeEncrypted(scratch / "x.enc", plain);
        return readFile(scratch / "x.enc");
    }
    // A zip archive of the entries.
    std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
        TempDir scratch;
        {
            // The inner block ends the archive's life before the file is read back. addData gets
            // pointers into entries, which outlive the close.
            ZipArchive zip((scratch / "a.zip").string());
            EXPECT_TRUE(zip.open(ZipArchive::New));
            for (const auto& [name, bytes] : entries) EXPECT_TRUE(zip.addData(name, bytes.data(), bytes.size()));
            EXPECT_EQ(zip.close(), 0);
        }
        return readFile(scratch / "a.zip");
    }

    std::vector<std::string> logLines() {
        std::istringstream in(logText());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Compares whole lines. For a line whose end varies, such as one with an error text, search
    // logText() instead.
    bool logHas(const std::string& line) {
        for (const auto& l : logLines())
            if (l == line) return true;
        return false;
    }
    // The value stored in parameters.xml, or "<none>".
    std::string stored(const std::string& name) {
        if (!std::filesystem::exists(data / "parameters.xml")) return "<none>";
        const auto text = readFile(data / "parameters.xml");
        // Relies on value following name directly, with one space between: for DBASE_VERSION it
        // looks for name="DBASE_VERSION" value=" and returns what stands before the next quote,
        // without decoding XML escapes.
        const auto key = "name=\"" + name + "\" value=\"";
        const auto at = text.find(key);
        if (at == std::string::npos) return "<none>";
        const auto from = at + key.size();
        return text.substr(from, text.find('"', from) - from);
    }
    std::vector<std::string> folderNames(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
        // directory_iterator promises no order, so the names are sorted to make them comparable
        // with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace qdx::test
