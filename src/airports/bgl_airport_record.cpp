/*
 * Turns the 32-bit words of a BGL airport record into an airport: elevation and name from the
 * header and its name subrecords, stands from helipads and parking lists. Positions and record
 * sizes count words, not bytes, except inside the name record. lf_addHelipad and
 * lf_addParkingPositions append to one shared BglAirportBuild, which should already hold the
 * decoded header, as their log lines quote the airport. An unusable pad or parking entry is
 * skipped and the others are kept.
 */
#include "airports/bgl_airport_record.h"

#include <array>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "airports/stand_data.h"
#include "core/log.h"
#include "core/utf.h"
#include "simlink/sim_text.h"

namespace qdx {
namespace {

constexpr std::uint64_t lf_longestName = 45;
// About a millimetre of latitude: it catches the same pad listed twice, not two pads close
// together.
constexpr double lf_samePlaceDegrees = 1e-8;
constexpr double lf_feetPerMillimetre = 3.2808399 / 1000.0;

std::string lf_latLonText(const LatLon& p) { return fmt::format("{:.6f},{:.6f}", p.lat, p.lon); }

// Degrees to radians; a heading of exactly 0 becomes 2 pi, as the stand files keep it.
double lf_headingRadians(float degrees) {
    if (degrees == 0.0f) return twoPi;
    return static_cast<double>(degrees) * degToRad;
}

std::uint64_t lf_firstSubrecord(std::uint64_t position, bool longRecord) { return position + (longRecord ? 15 : 14); }

// The u32 size at byte 2 of the record, its low 16 bits.
std::uint32_t lf_sizeLow16(const BglWords& words, std::uint64_t position) { return words.at(position) >> 16; }

}  // namespace

std::string lf_decodeAirportNAME(const BglWords& words, std::uint64_t position, std::uint64_t wordCount) {
    std::string name;
    try {
        // The size includes the 6 bytes of id and size in front of the text, so 18 means 12 bytes
        // of name. The subtraction is signed because a size below 6 would otherwise wrap to a huge
        // length.
        const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(lf_sizeLow16(words, position)) - 6,
                                                      static_cast<std::int64_t>(lf_longestName));
        if (n <= 0) return {};
        const auto bytes = static_cast<std::uint64_t>(n);
        // Rounds up to whole words: 12 bytes of name end at byte 18, which takes (6 + 12 + 3) / 4
        // = 5 words.
        if (position + (6 + bytes + 3) / 4 > wordCount) {
            gf_log(fmt::format("! o3: {} out of range, nrDWORDS: {}", position, wordCount));
            return {};
        }
        name = words.bytesAt(position, 6, bytes);
        while (!name.empty() && name.back() == '\0') name.pop_back();
    } catch (const std::exception&) {
        // A failed read costs only the name; the caller still gets its airport.
        gf_log(fmt::format("{} EXCEPTION", "lf_decodeAirportNAME"));
    }
    // Scenery names come in no declared encoding: what is not UTF-8 is the simulator
    // platform's code page.
    if (!gf_isValidUtf8(name)) name = gf_fromSimText(name);
    return name;
}

std::int32_t gf_bglElevationFeet(std::int32_t millimetres) {
    const long feet = std::lround(static_cast<double>(millimetres) * lf_feetPerMillimetre);
    // 1000000 mm gives 3281 ft. -7000 mm rounds to -23 ft, outside the range, and gives 0.
    return feet >= -20 && feet <= 10000 ? static_cast<std::int32_t>(feet) : 0;
}

ApfAirport lf_decodeAirportHeader(const BglWords& words, std::uint64_t position, std::uint64_t nameSearchEnd,
                                  bool longRecord) {
    ApfAirport airport;
    airport.altitude = gf_bglElevationFeet(static_cast<std::int32_t>(words.at(position + 5)));
    std::string name;
    for (std::uint64_t p = lf_firstSubrecord(position, longRecord); p < nameSearchEnd;) {
        if (words.low16(p) == bglNameRecord) {
            const std::string decoded = lf_decodeAirportNAME(words, p, nameSearchEnd);
            // Name records have to agree: A followed by A gives A, while A followed by B leaves
            // the name empty. An undecodable second name counts as different too.
            if (name.empty()) {
                name = decoded;
            } else if (decoded != name) {
                name.clear();
            }
        }
        const std::uint64_t size = decodeSizeAtBoundary(words, p);
        if (size == 0) {
            gf_logError(fmt::format("   Warning: decodeSizeAtBoundary returned 0 at o3 = {}", p));
            // A size of 0 would keep the loop on the same record for ever. The name found so far
            // is kept.
            break;
        }
        p += size;
    }
    airport.airportName = std::move(name);
    return airport;
}

void lf_addHelipad(std::uint64_t position, const BglWords& words, BglAirportBuild& build) {
    const LatLon p = gf_bglPosition(words.at(position + 4), words.at(position + 3));
    if (!gf_bglPositionValid(p)) {
        gf_addScanLogLine("lat/lon helipad incorrect (skipped): " + lf_latLonText(p));
        return;
    }
    const float width = words.floatAt(position + 7);
    // A pad without a usable width would become a stand no aircraft fits or one of any size.
    if (!std::isfinite(width) || width <= 0.0f) {
        gf_addScanLogLine(fmt::format("width {} of helipad incorrect (skipped): {}", width, lf_latLonText(p)));
        return;
    }
    for (const LatLon& seen : build.helipadPositions) {
        if (std::fabs(seen.lat - p.lat) <= lf_samePlaceDegrees && std::fabs(seen.lon - p.lon) <= lf_samePlaceDegrees) {
            gf_addScanLogLine("double helipad " + build.airport.airportName + " (skipped) " + lf_latLonText(p));
            return;
        }
    }
    // Remembered only after all checks, so a rejected pad neither blocks a later one at its place
    // nor uses up a number.
    build.helipadPositions.push_back(p);
    const float heading = words.floatAt(position + 8);
    // The stand's radius is half the pad's width. The id bypasses lf_uniqueStandId because the
    // counter keeps it unique and no parking prefix can produce "helipad".
    build.airport.stands.emplace_back(fmt::format("helipad{}", build.helipadCounter++), std::vector<StandOption>{}, p,
                                      lf_headingRadians(heading), static_cast<double>(width) / 2.0, false, false, true);
}

void lf_addParkingPositions(std::uint64_t position, const BglWords& words, BglAirportBuild& build, bool longRecord,
                            const std::string& bglPath) {
    const std::uint32_t count = words.at(position + 1) >> 16;
    // The list ends where its size says, and never past the airport record or the data.
    std::uint64_t listEnd = position + decodeSizeAtBoundary(words, position);
    // A recordEnd of 0 means that the end was not set, and so it gives no bound.
    if (build.recordEnd > 0) listEnd = std::min(listEnd, build.recordEnd);
    listEnd = std::min(listEnd, words.size());
    std::uint64_t e = position + 2;
    for (std::uint32_t i = 0; i < count; ++i) {
        // An entry has 9 words, plus the number in the top byte of its first word, plus one in a
        // long list: a top byte of 2 gives 11 or 12. If not even the first word fits, it is not
        // read and 9 is assumed, which fails the next test.
        const std::uint64_t length =
            e + 1 <= listEnd ? 9 + (words.at(e) >> 24) + (longRecord ? 1 : 0) : std::uint64_t{9};
        if (e + length > listEnd) {
            gf_addScanLogLine(fmt::format("Parking list of {} holds {} of {} positions (rest skipped) in {}",
                                          build.airport.icao, i, count, bglPath));
            // The entries have varying lengths, so nothing behind a cut-off entry can be located.
            // Stands added before it remain.
            return;
        }
        const std::uint32_t w0 = words.at(e);
        const float r = words.floatAt(e + 1);
        const std::uint64_t entry = e;
        // Advanced before the checks, so that each `continue` below lands on the next entry.
        e += length;
        // Written as a negated range so that a NaN radius is rejected too.
        if (!(r > 1.0f && r < 200.0f)) {
            gf_addScanLogLine(fmt::format("Skipped position with radius {:.1F} m in {}", r, bglPath));
            continue;
        }
        // Example: 0x0200350C holds prefix code 12, type 5, number 3 and 2 extra words, which
        // gives the id "A3".
        const std::uint32_t type = (w0 >> 8) & 0xFu;
        const std::uint32_t number = (w0 >> 12) & 0xFFFu;
        const std::string id = lf_parkingNamePrefix(w0 & 0x3Fu) + std::to_string(number);
        if (type < 1 || type > 11) continue;
        const LatLon p = gf_bglPosition(words.at(entry + 8), words.at(entry + 7));
        if (!gf_bglPositionValid(p)) {
            gf_addScanLogLine(fmt::format("LatLon {} invalid (skipped)", lf_latLonText(p)));
            continue;
        }
        // Asked after the other checks because it enters the id in standIds: a skipped entry must
        // not take an id from a later one.
        const auto unique = lf_uniqueStandId(id, build.standIds, bglPath);
        if (!unique) continue;
        build.airport.stands.emplace_back(*unique, std::vector<StandOption>{}, p,
                                          lf_headingRadians(words.floatAt(entry + 2)), static_cast<double>(r),
                                          type == 5, type >= 1 && type <= 7, false);
    }
}

std::string lf_parkingNamePrefix(std::uint32_t nameCode) {
    static const std::array<const char*, 12> named = {"", "r", "p", "np", "ep", "sep", "sp", "swp", "wp", "nwp", "g", ""};
    if (nameCode < named.size()) return named[nameCode];
    // Code 12 gives 65, the letter A, and code 37 gives Z.
    if (nameCode <= 63) return std::string(1, static_cast<char>(nameCode + 53));
    return {};
}

std::optional<std::string> lf_uniqueStandId(const std::string& id, std::set<std::string>& ids,
                                            const std::string& bglPath) {
    // Equal ids "A3" become A3, A3a, A3b and so on up to A3j; the twelfth gets none and its stand
    // is dropped.
    if (ids.insert(id).second) return id;
    for (const char letter : std::string_view("abcdefghij")) {
        std::string candidate = id + letter;
        if (ids.insert(candidate).second) return candidate;
    }
    gf_addScanLogLine(fmt::format("{}Warning: more than 10 duplicate IDs {} in {}", "===> ", id, bglPath));
    return std::nullopt;
}

}  // namespace qdx
