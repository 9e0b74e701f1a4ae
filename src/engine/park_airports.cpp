/*
 * Holds the airports to be filled with parked aircraft in memory and mirrors the front entry to a
 * text file. Reading rebuilds the whole list: each file line is split, looked up in the airport
 * table and appended, then the stand files of the third-party folder add what is still absent.
 * Writing goes the other way for the front entry alone, so a caller has to bring an airport to the
 * front before its line can be saved. The functions that touch the list lock its mutex themselves,
 * and a reader may already hold it because it is recursive.
 */
#include "engine/park_airports.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <set>

#include "airports/stand_location.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/text.h"
#include "core/text_file.h"
#include "refdata/airport_table.h"

namespace qdx {

std::recursive_mutex parkAirportListMutex;
std::list<ParkAirport> parkAirports;

namespace {

constexpr std::string_view lf_listFileName = "my_park_airports.txt";
constexpr std::size_t lf_manyAirports = 3000;

// Produces the form that lf_readMyParkAirports splits at the comma: "EDDF" without a stand,
// "EDDF,A12" with stand A12.
std::string lf_lineOf(const ParkAirport& entry) {
    return entry.reservedStand.empty() ? entry.icao : fmt::format("{}{}", entry.icao, fmt::format(",{}", entry.reservedStand));
}

}  // namespace

std::filesystem::path gf_parkAirportListPath() { return gf_airportsFolder() / lf_listFileName; }

void lf_addThirdpartyParkAirports() {
    std::lock_guard lock(parkAirportListMutex);
    std::int32_t added = 0;
    for (const auto& entry : std::filesystem::directory_iterator(gf_myThirdpartyFolder())) {
        if (!entry.is_regular_file()) continue;
        const std::string stem = entry.path().stem().string();
        // Entries appended earlier in this loop are searched too, so two files "EDDF.txt" and
        // "EDDF.dat" give one airport. The comparison is case-sensitive.
        const bool listed = std::any_of(parkAirports.begin(), parkAirports.end(),
                                        [&](const ParkAirport& p) { return p.icao == stem; });
        if (listed) continue;
        const Airport* airport = gf_findRtAirport(stem);
        // A file whose stem is no known airport is passed over silently, unlike an unknown code in
        // the list file.
        if (!airport) continue;
        parkAirports.push_back(ParkAirport{stem, "", airport->latLon(), 0.0});
        ++added;
    }
    if (added > 0)
        gf_log(fmt::format("{} park airport{} added from my_thirdparty folder(-s)", added, gf_plural(added)));
}

bool lf_readMyParkAirports() {
    std::lock_guard lock(parkAirportListMutex);
    bool result = true;
    try {
        // The old list is gone from here on; an exception later leaves whatever was read up to
        // then.
        parkAirports.clear();
        const auto path = gf_parkAirportListPath();
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            gf_log(fmt::format("{} not found", path.string()));
        } else {
            std::vector<std::string> lines;
            gf_readLines(in, lines);
            // Holds accepted codes only: the first line of an airport wins, and a repeated unknown
            // code is reported again each time.
            std::set<std::string, std::less<>> met;
            for (const std::string& line : lines) {
                const auto parts = gf_splitAndTrim(line, ',');
                if (parts.empty()) continue;
                // "EDDF,A12,x" splits into three parts and is skipped; this does not turn the
                // result to false.
                if (parts.size() >= 3) {
                    gf_logError(fmt::format("{}:{} wrong syntax, skipped", lf_listFileName, line));
                    continue;
                }
                const std::string& icao = parts[0];
                if (met.contains(icao)) {
                    gf_logError(fmt::format("{}:{} double, skipped", lf_listFileName, icao));
                    continue;
                }
                if (const Airport* airport = gf_findRtAirport(icao)) {
                    parkAirports.push_back(
                        ParkAirport{icao, parts.size() == 2 ? parts[1] : std::string{}, airport->latLon(), 0.0});
                    met.insert(icao);
                } else {
                    gf_showInfo(fmt::format("airport {} is unknown", icao), true);
                    result = false;
                }
            }
        }
        const std::size_t n = parkAirports.size();
        if (n > 0)
            gf_log(fmt::format("{} park airport{} read from '{}'", n, gf_pluralSuffix(n), lf_listFileName));
        if (n > lf_manyAirports)
            gf_showInfo(fmt::format("Warning: There are a lot of airports ({}), that will cost VLMR much cpu time and "
                                    "may cause stutters",
                                    n),
                        true);
        // Runs after the file so that a line with a reserved stand takes precedence over the bare
        // third-party entry. It also runs when the file does not exist, and its airports are not
        // in the count tested above. A folder that cannot be opened throws and ends in the catch
        // below.
        lf_addThirdpartyParkAirports();
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: {}", "lf_readMyParkAirports", e.what()));
        return false;
    }
    return result;
}

// Several lines of one airport become identical here, and the caller's sort and unique reduce them
// to one: "EDDF" and "EDDF,A1" both turn into "EDDF,B2". The returned iterator points into lines
// and is invalid once the vector grows.
std::vector<std::string>::iterator lf_updateParkAirportLine(std::vector<std::string>& lines, std::string_view icao,
                                                            const std::string& newLine) {
    auto first = lines.end();
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        const auto parts = gf_splitAndTrim(*it, ',');
        if (parts.empty() || parts[0] != icao) continue;
        *it = newLine;
        if (first == lines.end()) first = it;
    }
    if (first != lines.end()) gf_log(fmt::format("{}:{} updated stand", lf_listFileName, newLine));
    return first;
}

void lf_writeMyParkAirports() {
    std::lock_guard lock(parkAirportListMutex);
    if (parkAirports.empty()) return;
    const ParkAirport& front = parkAirports.front();
    const std::string line = lf_lineOf(front);
    const auto path = gf_parkAirportListPath();
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        lines.push_back(line);
        gf_log(fmt::format("{} created with {}", lf_listFileName, line));
    } else {
        gf_readLines(in, lines);
        // Closed before the file is replaced, since Windows normally refuses to replace a file
        // that is still open.
        in.close();
        if (lf_updateParkAirportLine(lines, front.icao, line) == lines.end()) {
            lines.push_back(line);
            gf_log(fmt::format("{}:{} new entry", lf_listFileName, line));
        }
    }
    // std::unique drops adjacent equals only, hence the sort first. The file is therefore in
    // alphabetical order, and the next read builds the list in that order.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    (void)gf_writeLinesToFile(lines, path);
}

// Copies the position under the lock, so the caller keeps no reference into the list; on false the
// argument is unchanged.
bool gf_firstParkAirportPosition(LatLon& position) {
    std::lock_guard lock(parkAirportListMutex);
    if (parkAirports.empty()) return false;
    position = parkAirports.front().position;
    return true;
}

}  // namespace qdx
