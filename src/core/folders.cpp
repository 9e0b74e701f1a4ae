/*
 * Names the program's fixed folders and clears or counts the entries of a folder. Both clearing
 * functions pass a predicate to one shared routine, which lists first, removes afterwards and
 * turns an exception into a log line. Counting has no such guard and lets file-system errors reach
 * its caller.
 */
#include "core/folders.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"

namespace qdx {
namespace fs = std::filesystem;
namespace {

// `keep` picks the entries to remove, not those that stay: returning true for each path empties
// the folder.
template <class Filter>
void lf_removeEntries(const fs::path& folder, const char* who, Filter&& keep) {
    try {
        if (!fs::exists(folder) || !fs::is_directory(folder)) return;
        // The listing is taken first, so removing entries cannot disturb it.
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (keep(entry.path())) entries.push_back(entry.path());
        }
        // remove deletes an empty subfolder but throws for one with content; the loop then ends
        // and the entries after it stay.
        for (const auto& entry : entries) fs::remove(entry);
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{} exception: {}", who, e.what()));
    }
}

}  // namespace

const fs::path& gf_outputFolder() {
    static const fs::path p("output");
    return p;
}
const fs::path& gf_infoReportFolder() {
    static const fs::path p = fs::path("output") / "info";
    return p;
}
const fs::path& gf_errorReportFolder() {
    static const fs::path p = fs::path("output") / "errors";
    return p;
}
const fs::path& gf_tbloFolder() {
    static const fs::path p("tblo");
    return p;
}

void gf_removeFilesFromDirectory(const fs::path& folder) {
    lf_removeEntries(folder, "gf_removeFilesFromDirectory", [](const fs::path&) { return true; });
}

void gf_removeXMLFilesFromDirectory() {
    lf_removeEntries(gf_tbloFolder(), "gf_removeXMLFilesFromDirectory",
                     [](const fs::path& p) { return gf_equalsUppercased(".XML", p.extension().string()); });
}

std::int64_t gf_countFilesInDirectory(const fs::path& folder) {
    if (!fs::exists(folder)) return 0;
    std::int64_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (fs::is_regular_file(entry.status())) ++count;
    }
    return count;
}

}  // namespace qdx
