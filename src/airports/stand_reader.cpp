/*
 * Loads one airport's stand file into a stand list, lays the learned file over it, and derives
 * quality factors, setting defaults, stand numbers and neighbours. gf_readApf checks its
 * arguments, resets the header and turns most exceptions into reason texts; lf_readApfFile does
 * the work. There the order matters: the publisher leads to the learned file, the learned file may
 * change the stands, and only then are the stands numbered. Log, window state and hooks get the
 * results last.
 */
#include "airports/stand_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>

#include <fmt/format.h>
#include <gsl/narrow>
#include <pugixml.hpp>

#include "airports/learned_file.h"
#include "airports/stand_file.h"
#include "airports/stand_hooks.h"
#include "airports/stand_location.h"
#include "airports/stand_paths.h"
#include "core/control_port.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/window_state.h"

namespace qdx {
namespace fs = std::filesystem;
namespace {

constexpr const char* lf_me = "gf_readApf";

// The two scores of one stand: options whose real is not 0 count in the first, the others in the
// second.
struct GroupScore {
    double real = 0.0;
    double soft = 0.0;
};

// Any option at all gives 10000; number, weekdays and half-hours add to it, the first capped at
// 4000 (200 options) and the last at 1200 (600 slots). Ten options on 5 weekdays with 40 slots
// give 200 + 10000 + 500 + 80 = 10780. The maximum is 15900.
double lf_score(std::int32_t n, std::uint32_t weekdays, std::int64_t slots) {
    if (n == 0) return 0.0;
    return std::min<std::int64_t>(20LL * n, 4000) + 10000.0 + 100.0 * std::popcount(weekdays) +
           2.0 * static_cast<double>(std::min<std::int64_t>(slots, 600));
}

GroupScore lf_standScore(const Stand& s) {
    std::int32_t n[2] = {0, 0};
    std::uint32_t days[2] = {0, 0};
    std::int64_t slots[2] = {0, 0};
    for (const auto& o : s.options) {
        if (o.seq == 0) continue;
        const int g = o.real != 0 ? 0 : 1;
        ++n[g];
        // Weekdays are a set, so a day that occurs twice counts once, whereas slots add up over
        // the options. The range test also keeps the shift within the 32 bits.
        if (o.day >= 1 && o.day <= 7) days[g] |= 1U << o.day;
        slots[g] += std::popcount(o.hours);
    }
    return {lf_score(n[0], days[0], slots[0]), lf_score(n[1], days[1], slots[1])};
}

// The mean runs over all stands, so those without options pull it down: scores of 10780 and 0 have
// the mean 5390, times 0.00625 is 33.69, which rounds to 34. standCount must not be 0; the caller
// has returned by then for an empty list.
std::int32_t lf_factor(double sum, std::size_t standCount) {
    const double mean = sum / static_cast<double>(standCount);
    return std::clamp(gsl::narrow<std::int32_t>(std::llround(mean * 0.00625)), 0, 100);
}

void lf_enable(ControlId id, bool on) {
    if (ControlPort* port = gf_controlPort()) port->enable(id, on);
}

// Runs only when no learned file was read. A real factor from 3 to 45, or two unknown factors
// (-1), leaves PARK_SOFT, WEEK and MAX_FIT as they are; the parking percentage is set in each
// case.
void lf_setDefaultsWithoutLearnedFile(const QualityFactors& q, const Airport& parkAirport) {
    auto& s = gf_settings();
    if (q.real > 45) {
        s.PARK_SOFT.setValue(false);
        s.WEEK.setValue(false);
        s.PARK_SOFT.setCheckMark();
        s.WEEK.setCheckMark();
    } else if (q.real <= 2 && q.soft > 0) {
        s.PARK_SOFT.setValue(true);
        s.WEEK.setValue(true);
        s.PARK_SOFT.setCheckMark();
        s.WEEK.setCheckMark();
        // 47 half-hours are 24 hours: MAX_FIT and its hours change together.
        gf_setMaxFit(47, true);
    }
    // 30 also stands when the airport is not found in the table.
    std::int32_t percentage = 30;
    if (const Airport* rt = gf_findRtAirport(parkAirport.code)) {
        if (rt->stands == 1) percentage = 100;
        else if (rt->stands == 2) percentage = 50;
    }
    s.parking_percentage.setValue(percentage);
    gf_logContinuation(fmt::format("{:24}: {}%", s.parking_percentage.name, percentage));
    s.parking_percentage.setControlText();
    lf_enable(s.parking_percentage.controlId, true);
}

// Numbers are list positions from 1, so number - 1 is the index until the list is reordered. Old
// neighbour lists are cleared because they would refer to earlier numbers.
void lf_numberAndFindNeighbours(std::vector<Stand>& stands) {
    for (std::size_t i = 0; i < stands.size(); ++i) {
        stands[i].number = gsl::narrow<std::uint32_t>(i + 1);
        stands[i].neighbours.clear();
    }
    // Each pair once; the lists still come out in list order. A great circle is never shorter
    // than its latitude difference (60 nm a degree), which rules out most pairs cheaply.
    constexpr double lf_nmPerDegree = 60.0 * (1.0 - 1e-9);
    for (std::size_t i = 0; i < stands.size(); ++i) {
        for (std::size_t j = i + 1; j < stands.size(); ++j) {
            const double reach = stands[i].radius + stands[j].radius;
            // Radii of 0.02 nm reach 0.04; a latitude difference of 0.001 degrees is 0.06 nm,
            // times 1.1 is 0.066, so the pair is skipped without computing the distance.
            if (reach <= 1.1 * lf_nmPerDegree * std::fabs(stands[i].position.lat - stands[j].position.lat)) continue;
            const double apart = gf_distanceNm(stands[i].position, stands[j].position);
            // Neighbours are stands whose radii together exceed the distance by more than a tenth:
            // with a reach of 0.04 nm they must be less than about 0.0364 nm apart.
            if (reach > 1.1 * apart) {
                stands[i].neighbours.push_back(stands[j].number);
                stands[j].neighbours.push_back(stands[i].number);
            }
        }
    }
    for (auto& s : stands) s.neighbours.shrink_to_fit();
}

std::string lf_readApfFile(const std::string& location, Airport& parkAirport, ApfHeader& header,
                           QualityFactors& quality, std::vector<Stand>& stands) {
    fs::path file;
    // A text that begins with "airports" but is refused, such as "airports.xml", ends in an error
    // and is not tried as a download.
    if (location.size() > 7 && location.starts_with("airports")) {
        const auto local = gf_localStandPath(location);
        if (!local) return fmt::format("{}: could not load file: {}", location, location);
        file = *local;
    } else {
        if (auto error = lf_downloadApf(location, gf_parkAirportFile()); !error.empty()) return error;
        file = gf_parkAirportFile();
    }
    pugi::xml_document doc;
    if (!gf_loadStandFile(doc, file)) return fmt::format("{}: could not load file: {}", location, file.generic_string());
    if (!gf_hasMetaRows(doc)) return fmt::format("{}: refused to load (copyright)", location);

    header.trafficWeek = lf_readApfInt(doc, "RT_traffic_week").value_or(0);
    header.publisher = lf_readApfString(doc, "publisher").value_or("");
    const auto altitude = lf_readApfInt(doc, "altitude");
    // The altitude is the one header value without a fallback. Code 65 passes through gf_readApf,
    // so the caller gets an exception here and not a reason text.
    if (!altitude) throw UserErrorException(65, fmt::format("Parameter {} not found", "altitude"));
    header.altitude = *altitude;
    parkAirport.alt = *altitude;
    header.airportName = lf_readApfString(doc, "airport_name").value_or("");

    lf_readParkpositions(doc, stands);
    quality = {lf_readApfInt(doc, "Qf_real").value_or(-1), lf_readApfInt(doc, "Qf_soft").value_or(-1)};

    // Needs the publisher, hence only after the header has been read.
    header.learnedPath = lf_learnedApfPath(location, header.publisher);
    if (!header.learnedPath.empty() && fs::exists(header.learnedPath)) {
        lf_readLearned(header.learnedPath, header, stands);
        // The factors stored in the base file no longer describe the stands once learned data is
        // applied, so they are computed anew.
        quality = gf_computeQualityFactors(stands);
        if (header.handmade) gf_log("A handmade airport file overruled the archived file!");
    } else {
        lf_setDefaultsWithoutLearnedFile(quality, parkAirport);
    }

    auto& w = gf_windowState();
    w.writeValue(&MainWindowState::standCount, static_cast<std::uint64_t>(stands.size()), bands::counts);
    lf_numberAndFindNeighbours(stands);

    const std::string qualityText = lf_qualityText(quality);
    gf_log(fmt::format("Airport file read from '{}' for {}",
                       header.handmade ? header.learnedPath.generic_string() : location, header.airportName));
    gf_logContinuation(fmt::format("{:24}: {}", "publisher", header.publisher));
    gf_logContinuation(fmt::format("{:24}: {} ft", "altitude", header.altitude));
    gf_logContinuation(fmt::format("{:24}: {}", "num_parkpos", stands.size()));
    gf_logContinuation(fmt::format("{:24}: {}", "quality factor", qualityText));
    gf_logContinuation(fmt::format("{:24}: {}", "RT traffic week", header.trafficWeek));

    const auto hooks = gf_standFileHooks();
    w.writeText(&MainWindowState::standFilePublisher, header.publisher, bands::counts);
    w.writeValue(&MainWindowState::handmadeStandFile, header.handmade, bands::counts);
    w.writeText(&MainWindowState::qualityFactorText, qualityText, bands::counts);
    if (hooks.enableFlushStatic) hooks.enableFlushStatic();
    if (hooks.setReferenceElevation) hooks.setReferenceElevation(static_cast<double>(header.altitude));

    // The header, window texts and first two hooks are already done for an empty list; what is
    // held back is the loaded flag and the opening of the park airport.
    if (stands.empty()) {
        // Nothing to park at: the close must not save an empty learned file over the old one.
        header.keepLearnedFile = true;
        return "no stands found";
    }
    w.writeValue(&MainWindowState::standFileLoaded, true, bands::counts);
    if (hooks.setParkAirportOpen) hooks.setParkAirportOpen(true);
    return {};
}

}  // namespace

// The two argument checks come before the reset, so a call refused there leaves the header
// untouched. A later failure rolls nothing back: header and stands may be partly filled when a
// reason is returned.
std::string gf_readApf(const std::string& location, Airport& parkAirport, ApfHeader& header, QualityFactors& quality,
                       std::vector<Stand>& stands) {
    if (location.empty()) return fmt::format("{}: xml is empty", lf_me);
    if (parkAirport.code.empty()) return fmt::format("{}: no park airport set", lf_me);
    header = ApfHeader{};  // the handmade flag with the rest
    try {
        return lf_readApfFile(location, parkAirport, header, quality, stands);
    } catch (const UserErrorException& e) {
        // These two codes are for the caller to handle; other user errors become text like any
        // standard exception.
        if (e.code() == 65 || e.code() == 94) throw;
        return fmt::format("{}: {}", lf_me, e.what());
    } catch (const std::exception& e) {
        return fmt::format("{}: {}", lf_me, e.what());
    }
}

QualityFactors gf_computeQualityFactors(const std::vector<Stand>& stands) {
    // Options with seq 0 count here although the scores skip them: a list holding only those gives
    // 0 and 0, not -1 and -1. An empty list returns here too, before the division by its size.
    const bool anyOption = std::any_of(stands.begin(), stands.end(), [](const Stand& s) { return !s.options.empty(); });
    if (!anyOption) return {-1, -1};
    double real = 0.0;
    double soft = 0.0;
    for (const auto& s : stands) {
        const auto score = lf_standScore(s);
        real += score.real;
        soft += score.soft;
    }
    return {lf_factor(real, stands.size()), lf_factor(soft, stands.size())};
}

// Real 7 and soft 62 give " 7/62"; real 45 gives "45", whatever the soft factor is.
std::string lf_qualityText(const QualityFactors& quality) {
    if (quality.real < 0 && quality.soft < 0) return "  ";
    if (quality.real < 45) return fmt::format("{:2}/{:2}", quality.real, quality.soft);
    return fmt::format("{:2}", quality.real);
}

}  // namespace qdx
