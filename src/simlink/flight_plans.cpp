/*
 * Writes and removes the small XML flight plans of AI aircraft. gf_createFlightPlanFolder has to
 * run first: it records the folder that the removal functions later read through
 * gf_flightPlanFolder, and while none is recorded they do nothing and report success.
 * gf_writeFlightPlan takes a full path from its caller and replaces the file with the text that
 * gf_flightPlanText builds. Failures to write or remove are logged and returned as false, whereas
 * creating the folder can throw.
 */
#include "simlink/flight_plans.h"

#include <chrono>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/data_folder.h"
#include "core/log.h"
#include "core/replace_file.h"

namespace qdx {
namespace {

std::mutex lf_folderMutex;
std::filesystem::path lf_flightPlanFolder;  // guarded by lf_folderMutex

// With a pause of 50 ms between tries, ten tries wait at most 9 * 50 = 450 ms.
constexpr int lf_removeAttempts = 10;

// The codes come from the traffic service: they must stay text inside their elements.
std::string lf_xmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Each input character is looked at once, so the '&' of an inserted entity is not escaped
        // again: "A&B<" becomes "A&amp;B&lt;".
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c; break;
        }
    }
    return out;
}

// The views point to string literals and stay valid without an owner.
std::string_view lf_planType(AircraftCategory c) {
    switch (c) {
        case AircraftCategory::Buzjets:
        case AircraftCategory::Large:
        case AircraftCategory::Heavy: return "IFR";
        default: return "VFR";
    }
}

}  // namespace

std::filesystem::path gf_flightPlanFolder() {
    std::lock_guard lock(lf_folderMutex);
    // Returns a copy made under the lock, so callers do their slow file work without holding it.
    return lf_flightPlanFolder;
}

std::filesystem::path gf_flightPlanPath(std::uint32_t objectId) { return fmt::format("{}.pln", objectId); }

std::string gf_flightPlanText(AircraftCategory category, std::string_view origin, std::string_view destination) {
    std::string text = fmt::format("{}\n{}\n{}\n{}{}{}\n{}{}{}\n{}{}{}\n{}\n{}", R"(<?xml version="1.0" encoding="UTF-8"?>)",
                                   R"(<SimBase.Document Type="AceXML" version="4,3">")", "<FlightPlan.FlightPlan>",
                                   "<FPType>", lf_planType(category), "</FPType>", "<DepartureID>", lf_xmlText(origin),
                                   "</DepartureID>", "<DestinationID>", lf_xmlText(destination), "</DestinationID>",
                                   "</FlightPlan.FlightPlan>", "</SimBase.Document>");
    text += "\n";
    return text;
}

bool gf_writeFlightPlan(const std::filesystem::path& path, AircraftCategory category, std::string_view origin,
                        std::string_view destination) {
    // gf_replaceFile reports by text: an empty string means success.
    const std::string error = gf_replaceFile(path, gf_flightPlanText(category, origin, destination));
    if (error.empty()) return true;
    gf_logError(fmt::format("gf_writeFlightPlan: {}", error));
    return false;
}

bool gf_createFlightPlanFolder() {
    const std::filesystem::path data = dataFolder();
    const std::filesystem::path folder = data / "orig_dest";
    {
        std::lock_guard lock(lf_folderMutex);
        // Recorded before anything is created, so close-down can still clear up when a call below
        // throws.
        lf_flightPlanFolder = folder;
    }
    if (!std::filesystem::exists(data)) std::filesystem::create_directories(data);
    // Makes one level only, which suffices because the data folder exists by now.
    if (!std::filesystem::exists(folder)) std::filesystem::create_directory(folder);
    return std::filesystem::exists(folder);
}

bool gf_removeFlightPlanFolder() {
    const std::filesystem::path folder = gf_flightPlanFolder();
    if (folder.empty()) return true;
    std::error_code ec;
    // A folder that is already gone is a success; a query that failed gives false, as nothing is
    // then known about the folder.
    if (!std::filesystem::exists(folder, ec)) return !ec;
    // The simulator may still hold a plan for a moment; the library does not retry here.
    for (int attempt = 1; attempt <= lf_removeAttempts; ++attempt) {
        ec.clear();
        std::filesystem::remove_all(folder, ec);
        if (!ec) break;
        // No pause after the last try, since nothing follows it.
        if (attempt < lf_removeAttempts) gf_clock().sleepFor(std::chrono::milliseconds(50));
    }
    if (ec) gf_log(fmt::format("gf_removeFlightPlanFolder: {}", ec.message()));
    std::error_code existsError;
    // The result rests on a fresh look at the disk, not on the last error, and a look that fails
    // counts as not removed.
    return !std::filesystem::exists(folder, existsError) && !existsError;
}

bool gf_removeFlightPlanFile(std::uint32_t objectId) {
    const std::filesystem::path folder = gf_flightPlanFolder();
    if (folder.empty()) return true;
    std::error_code ec;
    // std::filesystem::remove sets no error for a missing file, so removing a plan twice, or one
    // that was never written, gives true.
    std::filesystem::remove(folder / gf_flightPlanPath(objectId), ec);
    if (!ec) return true;
    gf_log(fmt::format("gf_removeFlightPlanFile: {}", ec.message()));
    return false;
}

}  // namespace qdx
