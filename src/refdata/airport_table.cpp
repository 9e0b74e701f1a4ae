/*
 * Keeps one process-wide airport table, filled by decrypting the data file, parsing the XML into a
 * separate vector and moving that over the live one. gf_readAirports has to finish before other
 * threads look anything up; until then the lookups search an empty table and find nothing.
 * gf_findRtAirport scans for an exact code, while gf_closestRtAirport measures the distance to
 * each row and, when two airports compete, asks the installed StandDataPort which one has the
 * nearer stand.
 */
#include "refdata/airport_table.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "core/errors.h"
#include "core/log.h"
#include "refdata/data_files.h"

namespace qdx {
namespace {

std::vector<Airport> lf_airports;
// Kept apart from the table being empty: a successful read without a single row sets it too, so
// the file is not read again. A failed read leaves it false and the next call tries again.
bool lf_airportsRead = false;
std::atomic<StandDataPort*> lf_standPort{nullptr};

constexpr double lf_closestLimitNm = 5.0;
// The same value a port gives for an airport without stand data, so a missing port and missing
// data compare alike.
constexpr double lf_noStandNm = 100.0;

void lf_readAirportNode(const pugi::xml_node& node, const std::string& code, std::vector<Airport>& table) {
    // A missing pugixml attribute tests as false. Position, altitude and IATA code must be present
    // or the row is dropped, though an IATA attribute with empty text passes. Missing stands are
    // only logged, and as_int then gives 0.
    if (!node.attribute("lat") || !node.attribute("lon")) {
        gf_logError(fmt::format("Missing latLons for airport '{}'", code));
        return;
    }
    if (!node.attribute("alt")) {
        gf_logError(fmt::format("Missing alt for airport '{}'", code));
        return;
    }
    if (!node.attribute("stands")) gf_logError(fmt::format("Missing stands for airport '{}'", code));
    if (!node.attribute("iata")) {
        gf_logError(fmt::format("Missing IATA for airport '{}'", code));
        return;
    }
    try {
        table.push_back(Airport{code, node.attribute("iata").value(), node.attribute("lat").as_double(),
                                node.attribute("lon").as_double(), node.attribute("alt").as_double(),
                                node.attribute("stands").as_int()});
    } catch (const std::exception& e) {
        gf_log(fmt::format("Error parsing coordinates for airport '{}': {}", code, e.what()));
    }
}

// Reads the plain file into a fresh table; the live table is replaced only on success.
std::vector<Airport> lf_loadTable(const std::filesystem::path& plain, bool quiet) {
    std::vector<Airport> table;
    table.reserve(15000);
    pugi::xml_document doc;
    const auto result = doc.load_file(plain.c_str());
    if (!result) throw std::runtime_error(plain.string() + " not loaded: " + result.description());
    const auto root = doc.child("airports");
    if (!root) throw std::runtime_error("Missing <airports> root in: " + plain.string());
    for (const auto& node : root.children("airport")) lf_readAirportNode(node, node.attribute("code").value(), table);
    // Stable, so rows with equal codes keep their file order and gf_findRtAirport returns the one
    // that came first in the file.
    std::stable_sort(table.begin(), table.end(), [](const Airport& a, const Airport& b) { return a.code < b.code; });
    if (!quiet) gf_log(fmt::format("{} airports read", table.size()));
    return table;
}

double lf_standDistance(const Airport& airport, const LatLon& position, std::string& standId) {
    auto* port = lf_standPort.load(std::memory_order_acquire);
    return port ? port->closestStandDistanceNm(airport, position, standId) : lf_noStandNm;
}

}  // namespace

const std::vector<Airport>& rtAirports = lf_airports;

std::string Airport::label() const {
    std::string text = code.empty() ? "?" : code;
    if (!iata.empty()) text += fmt::format(" ({})", iata);
    return text;
}

StandDataPort* gf_standDataPort() { return lf_standPort.load(std::memory_order_acquire); }
// The release pairs with the acquire loads, so a thread that sees the pointer also sees the
// finished port. Ownership stays with the caller, who must keep the port alive while it is
// installed.
void gf_setStandDataPort(StandDataPort* port) { lf_standPort.store(port, std::memory_order_release); }

bool gf_readAirports() {
    if (lf_airportsRead) return !lf_airports.empty();
    const PlainFileGuard guard(airportsXmlFile);
    try {
        // A failed decryption leaves no plain file; loading it then fails below.
        gf_streamDecrypt(airportsEncFile, airportsXmlFile);
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{} exception : {}", "gf_readAirports", e.what()));
        throw;
    }
    std::vector<Airport> table;
    try {
        table = lf_loadTable(airportsXmlFile, false);
    } catch (const std::exception& e) {
        throw UserErrorException(88, e.what());
    }
    gf_removeFileIfExists(airportsXmlFile);
    table.shrink_to_fit();
    // The move replaces the content of lf_airports, not the object, so the reference rtAirports
    // keeps naming the live table.
    lf_airports = std::move(table);
    lf_airportsRead = true;
    return !lf_airports.empty();
}

void gf_checkAirportsXml(const std::filesystem::path& plain) { (void)lf_loadTable(plain, true); }

const Airport* gf_findRtAirport(std::string_view code) {
    const auto it = std::find_if(lf_airports.begin(), lf_airports.end(), [&](const Airport& a) { return a.code == code; });
    return it == lf_airports.end() ? nullptr : &*it;
}

bool gf_isRtAirport(std::string_view code) { return gf_findRtAirport(code) != nullptr; }

const Airport* gf_closestRtAirport(const LatLon& position) {
    double best = 100.0;
    const Airport* closest = nullptr;
    const Airport* neighbour = nullptr;
    for (const auto& airport : lf_airports) {
        const double d = gf_distanceNm(position, airport.latLon());
        // Each new closest airport pushes the former one into neighbour. With 4, 3 and 2 nm in
        // table order, the 2 nm airport ends as closest and the 3 nm one as neighbour. Exactly 5
        // nm still counts, and of two equal distances the earlier row stays.
        if (d <= lf_closestLimitNm && d < best) {
            if (closest) neighbour = closest;
            closest = &airport;
            best = d;
        }
    }
    if (!closest || !neighbour) return closest;

    gf_log(fmt::format("Airport {} is closest, neighbour is {}", closest->code, neighbour->code));
    std::string closestStand;
    std::string neighbourStand;
    const double closestStandNm = lf_standDistance(*closest, position, closestStand);
    const double neighbourStandNm = lf_standDistance(*neighbour, position, neighbourStand);
    // Strictly less, so a tie keeps the closest airport, as when neither has stand data (100
    // against 100).
    if (neighbourStandNm < closestStandNm) {
        gf_log(fmt::format("Airport {} is closest, but stand {} at neighbouring airport {} is closer at {:.0F} meters ...",
                           closest->code, neighbourStand, neighbour->code, neighbourStandNm * 1852));
        return neighbour;
    }
    return closest;
}

void gf_forgetAirportTableForTests() {
    lf_airports.clear();
    lf_airportsRead = false;
}

}  // namespace qdx
