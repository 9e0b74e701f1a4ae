/*
 * Records what the simulator refused and writes it, with the match counts, to the log.
 * gf_liveryNotCreated files a refused title and its aircraft kind; the matching asks
 * gf_isFailedTitle before it settles on a title. The data are plain globals without a lock, so
 * callers have to stay on one thread. Of the lists, only the no-match one has a clearing function
 * here.
 */
#include "livery/livery_failures.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/errors.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/parameters.h"
#include "core/stop.h"

namespace qdx {

std::vector<std::string> failedTitles;
std::set<std::string, std::less<>> notCreatedAircraft;
std::set<std::string, std::less<>> noMatchKeys;
std::array<std::int32_t, 6> matchStepCounts{};

namespace {

// The simulator's name in these texts is fixed, whichever version is connected.
constexpr std::string_view simulatorText = "P3D";
constexpr int summaryWidth = 100;

}  // namespace

bool gf_isFailedTitle(std::string_view title) {
    // A linear search will do: gf_liveryNotCreated throws from the 20th title on, so the list
    // stays short.
    return std::find(failedTitles.begin(), failedTitles.end(), title) != failedTitles.end();
}

void gf_liveryNotCreated(std::string_view callsign, std::string_view title, std::string_view type,
                         std::string_view airline) {
    if (gf_stopping()) return;
    gf_showInfo(fmt::format("{} '{}' could not be created by your Sim!", callsign, title), true);
    // Several aircraft can carry one broken title before its first failure comes back: it is
    // one livery, so it counts once.
    if (!gf_isFailedTitle(title)) failedTitles.emplace_back(title);
    // Outside the title check, because a title that failed before can belong to another type and
    // airline.
    notCreatedAircraft.insert(fmt::format("{} {}", type, airline));
    // Tested on repeated titles too: with 19 stored the session goes on, with 20 this and each
    // later refusal throws.
    if (failedTitles.size() >= failedTitleLimit) {
        const std::string text =
            fmt::format("There are too many liveries that could not be created by {}!", simulatorText);
        gf_log(fmt::format("\n{}Error 81, {}\n", "===> ", text));
        throw UserErrorException(81, fmt::format("{}, see Log.txt", text));
    }
}

std::vector<std::string> lf_notCreatedLines() {
    std::vector<std::string> lines;
    lines.reserve(notCreatedAircraft.size());
    for (const auto& entry : notCreatedAircraft) lines.push_back("  " + entry);
    return lines;
}

void gf_logNoMatchList() {
    if (noMatchKeys.empty() || !gf_settings().LOG.value()) return;
    gf_log("\nNo match found for:");
    for (const auto& key : noMatchKeys) gf_log(key);
    gf_log("");
}

void gf_clearNoMatchList() { noMatchKeys.clear(); }

void gf_logLiveryMatchingSummary() {
    if (std::none_of(matchStepCounts.begin(), matchStepCounts.end(), [](std::int32_t n) { return n >= 1; })) return;
    const std::string title = "live traffic livery matching summary";
    const int titleLength = static_cast<int>(title.size());
    // The title has 36 characters, so both banners get 100 - 36 = 64; the closing one has no text
    // and gets the 36 as a number.
    gf_log(gf_starBanner(summaryWidth - titleLength, 0, true, false, title));
    gf_log("Matches at step: ");
    for (std::size_t i = 0; i < matchStepCounts.size(); ++i) gf_log(fmt::format("  {}: {}", i + 1, matchStepCounts[i]));
    if (!notCreatedAircraft.empty()) {
        gf_log(fmt::format("\nCould not be created by {}:", simulatorText));
        for (const auto& line : lf_notCreatedLines()) gf_log(line);
    }
    gf_log(gf_starBanner(summaryWidth - titleLength, titleLength, false, true, ""));
}

}  // namespace qdx
