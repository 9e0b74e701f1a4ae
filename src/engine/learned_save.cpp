/*
 * Writes the stands learned at the current airport to its learned file and reports the outcome to
 * the user. The path, the header texts and the flags come from apfHeader, which must already
 * belong to the same airport as stands and currentParkAirport. Saved, failed or skipped, the run
 * ends with learnedUpdates at zero, so the next report counts only newer updates.
 */
#include "engine/learned_save.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "airports/learned_file.h"
#include "airports/stand_file.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/text.h"
#include "core/timeutil.h"
#include "engine/engine_state.h"
#include "engine/park_airport.h"
#include "engine/stand_learning.h"

namespace qdx {

ApfHeader apfHeader;

namespace {

// hh:mm:ss of the current time, cut from its full text as the messages show it; throws when
// the text is too short (an unconvertible time).
std::string lf_timeText() {
    // The eight characters kept start 13 from the end, so a text of 24 gives positions 11 to 18.
    // Below 13 the unsigned subtraction would wrap round.
    const std::string full = gf_timeToString(gf_now());
    if (full.size() < 13) throw std::out_of_range(fmt::format("time text '{}' too short", full));
    return full.substr(full.size() - 13, 8);
}

// Options dropped by the search (seq 0) would not be written; numbering them again keeps them.
void lf_renumberOptions(std::vector<Stand>& list) {
    // Numbers restart at 1 for each stand in list order: 3, 0, 5 becomes 1, 2, 3.
    for (Stand& s : list) {
        std::int32_t seq = 0;
        for (StandOption& o : s.options) o.seq = ++seq;
    }
}

// True when the file's parent is the learned folder or lies below it. Comparing whole path
// components keeps out a sibling whose name merely begins alike, and normalising first folds any
// dot-dot parts.
bool lf_insideLearnedFolder(const std::filesystem::path& path) {
    const auto folder = gf_learnedFolder().lexically_normal();
    const auto parent = path.parent_path().lexically_normal();
    auto [f, p] = std::mismatch(folder.begin(), folder.end(), parent.begin(), parent.end());
    return f == folder.end();
}

}  // namespace

// Later saves then write only what was learned, not the full stand list.
void lf_clearHandmade() { apfHeader.handmade = false; }

void lf_saveLearnedStands() {
    const std::filesystem::path path = apfHeader.learnedPath;
    const std::string pathText = path.string();
    if (apfHeader.keepLearnedFile) {
        gf_log(fmt::format("{} {}: '{}' is kept as it is", "lf_saveLearnedStands", currentParkAirport.code, pathText));
        learnedUpdates = 0;
        return;
    }
    if (path.empty()) {
        gf_log(fmt::format("{} {}: no learned file for this airport", "lf_saveLearnedStands", currentParkAirport.code));
        learnedUpdates = 0;
        return;
    }
    // Declared outside the try because the closing message uses it; it stays empty if lf_timeText
    // throws.
    std::string time;
    bool written = false;
    try {
        time = lf_timeText();
        ApfAirport record;
        record.icao = currentParkAirport.code;
        record.airportName = apfHeader.airportName;
        record.publisher = apfHeader.publisher;
        record.altitude = apfHeader.altitude;
        // Works on the shared stands before either branch copies from them.
        lf_renumberOptions(stands);
        if (apfHeader.handmade) {
            record.stands = stands;
            const QualityFactors q = gf_computeQualityFactors(record.stands);
            record.qfReal = q.real;
            record.qfSoft = q.soft;
        } else {
            for (Stand& s : stands) {
                // Options of the base file are removed from the shared list too, not just from the
                // record. A stand left without options is written only if it is manual or its
                // radius or cargo was changed.
                std::erase_if(s.options, [](const StandOption& o) { return o.fromBaseFile == 1; });
                if (s.manual || !s.options.empty() || s.radiusChange || s.cargoChange) record.stands.push_back(s);
            }
        }
        // Checked before any directory is created; the throw ends in the failure message below.
        if (!lf_insideLearnedFolder(path)) throw std::runtime_error("learned path outside the learned folder");
        std::filesystem::create_directories(path.parent_path());
        written = gf_writeApf(record, path, ApfWriteMode::Learned, "P3D", apfHeader.handmade);
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: {}", "lf_saveLearnedStands", e.what()));
        written = false;
    }
    if (written)
        gf_showInfo(fmt::format("{}{} '{}' saved with {} update{}", time, apfHeader.handmade ? " handmade" : "", pathText,
                                learnedUpdates, gf_plural(learnedUpdates)),
                    true);
    else
        gf_showInfo(fmt::format("{} saving '{}' did not succeed", time, pathText), true);
    learnedUpdates = 0;
}

}  // namespace qdx
