/*
 * Converts stand files between XML and stand records, in both directions. Writing puts out the
 * meta block, the parameters and then one parkpos per stand, with the mode and the handmade flag
 * deciding how much of each stand is written. Reading builds stands with their options and lets
 * the registration database override what the file says about an aircraft. Records hold nautical
 * miles and radians while the file holds metres and degrees, so both directions convert.
 */
#include "airports/stand_file.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <gsl/narrow>

#include "core/errors.h"
#include "core/log.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/simulator_name.h"
#include "refdata/registration.h"

namespace qdx {
namespace {

constexpr double lf_metresPerNm = 1852.0;
constexpr double lf_radToDeg = 180.0 / std::numbers::pi;
constexpr double lf_degToRad = std::numbers::pi / 180.0;

// The simulator name of the meta block is process-wide; a writer sets it and writes the block
// as one step, so two writers naming different simulators cannot mix them.
std::mutex lf_metaMutex;

bool lf_writeMetaFor(pugi::xml_document& doc, const std::string& simulator) {
    std::lock_guard lock(lf_metaMutex);
    gf_setSimulatorName(simulator);
    return gf_writeMeta(doc);
}

// The first `parameter` of a top-level `parameters` element with that name.
pugi::xml_node lf_findParameter(const pugi::xml_document& doc, const std::string& name) {
    for (const auto parameters : doc.children("parameters")) {
        for (const auto p : parameters.children("parameter")) {
            if (name == p.attribute("name").value()) return p;
        }
    }
    // A null node tests false, which the typed readers below turn into an empty optional.
    return {};
}

void lf_appendText(pugi::xml_node node, const char* name, const std::string& value) {
    node.append_attribute(name).set_value(value.c_str());
}
void lf_appendBool(pugi::xml_node node, const char* name, bool value) {
    node.append_attribute(name).set_value(value ? "true" : "false");
}

// A 25 m stand is held as about 0.0135 nm and goes out again as 25.0. Six decimals of a degree
// keep the position to roughly 0.1 m. fmt ignores the locale here, so the decimal sign is a point
// on every system.
void lf_appendFullForm(pugi::xml_node parkpos, const Stand& s) {
    lf_appendText(parkpos, "latitude", fmt::format("{:.6f}", s.position.lat));
    lf_appendText(parkpos, "longitude", fmt::format("{:.6f}", s.position.lon));
    lf_appendText(parkpos, "heading", fmt::format("{:.1f}", s.heading * lf_radToDeg));
    lf_appendText(parkpos, "radius", fmt::format("{:.1f}", s.radius * lf_metresPerNm));
    // A heli stand carries heli in place of cargo, so its cargo flag is not written and reads back
    // as false.
    if (s.heli) {
        lf_appendBool(parkpos, "heli", true);
    } else {
        lf_appendBool(parkpos, "cargo", s.cargo);
    }
    lf_appendBool(parkpos, "ramp", s.ramp);
    if (s.manual) lf_appendBool(parkpos, "manual", true);
}

// Position and heading are left out because a learned file is read on top of the base stand, which
// supplies them. Each value goes out together with the flag that marks it as a change.
void lf_appendChangeForm(pugi::xml_node parkpos, const Stand& s) {
    if (s.radiusChange) {
        lf_appendBool(parkpos, "radius_change", true);
        lf_appendText(parkpos, "radius", fmt::format("{:.1f}", s.radius * lf_metresPerNm));
    }
    if (s.cargoChange) {
        lf_appendBool(parkpos, "cargo_change", true);
        lf_appendBool(parkpos, "cargo", s.cargo);
    }
}

void lf_appendOption(pugi::xml_node parkpos, const StandOption& o) {
    auto opt = parkpos.append_child("opt");
    lf_appendText(opt, "reg", o.registration);
    // Airline and type are needed only for an aircraft the registration database does not know;
    // for a known one lf_readParkposOpt takes both from the database and ignores the file.
    if (!gf_lookupRegistration(o.registration)) {
        lf_appendText(opt, "airl", o.airline);
        lf_appendText(opt, "type", o.type);
    }
    // An option without the mark reads back as real, so only soft ones carry it.
    if (o.real == 0) lf_appendBool(opt, "soft", true);
    lf_appendText(opt, "day", fmt::format("{}", o.day));
    lf_appendText(opt, "hh", gf_bitset2hours(o.hours));
    if (!o.callsign.empty()) {
        // The pair is joined with a colon, the separator that lf_readParkposOpt splits at.
        lf_appendText(opt, "cs", o.coupledCallsign.empty() ? o.callsign : o.callsign + ":" + o.coupledCallsign);
    }
}

}  // namespace

bool lf_writeApfParameters(pugi::xml_document& doc, const ApfAirport& airport, ApfWriteMode mode, bool handmade) {
    auto parameters = doc.append_child("parameters");
    if (!parameters) return false;
    const bool learned = mode == ApfWriteMode::Learned;
    const bool writeHandmade = learned && handmade;  // a generated file is never handmade
    // The && chain stops at the first append that fails: later rows are not attempted and the
    // false reaches the caller.
    bool ok = gf_appendParameterNode(parameters, "airport_name", airport.airportName) &&
              gf_appendParameterNode(parameters, "publisher", airport.publisher);
    if (writeHandmade) ok = ok && gf_appendBoolParameterNode(parameters, "handmade", true);
    if (!learned || writeHandmade) ok = ok && gf_appendIntParameterNode(parameters, "altitude", airport.altitude);
    if (!learned) {
        // gsl::narrow throws if the count does not fit, so a wrapped number cannot get into the
        // file.
        ok = ok && gf_appendIntParameterNode(parameters, "num_parkpos", gsl::narrow<std::int32_t>(airport.stands.size()));
    }
    if (writeHandmade) {
        ok = ok && gf_appendIntParameterNode(parameters, "Qf_real", airport.qfReal) &&
             gf_appendIntParameterNode(parameters, "Qf_soft", airport.qfSoft);
    }
    if (airport.publisher == "unknown") ok = ok && gf_appendParameterNode(parameters, "BGLpath", airport.bglPath);
    if (learned) {
        const auto& s = gf_settings();
        // Stored as the number of half steps less one: 1.5 gives lround(3.0) - 1 = 2, and 0.5
        // gives 0. Rounding rather than truncating keeps a value such as 1.4999 at 2.
        const auto maxFit = gsl::narrow<std::int32_t>(std::lround(s.MAX_FIT_FL.value() * 2.0)) - 1;
        // Two rows pair one setting's name with another's value: RANGE goes out under the name of
        // LATERAL_RANGE, and MAX_LIVE_SEL under that of MAX_LIVE. Keep these pairs when changing
        // the list.
        ok = ok && gf_appendIntParameterNode(parameters, s.LATERAL_RANGE.name, s.RANGE.value()) &&
             gf_appendBoolParameterNode(parameters, s.AUTO_RANGE.name, s.AUTO_RANGE.value()) &&
             gf_appendBoolParameterNode(parameters, s.WEEK.name, s.WEEK.value()) &&
             gf_appendBoolParameterNode(parameters, s.PARK_SOFT.name, s.PARK_SOFT.value()) &&
             gf_appendIntParameterNode(parameters, s.parking_percentage.name, s.parking_percentage.value()) &&
             gf_appendBoolParameterNode(parameters, s.INITIAL_LOAD_ONLY.name, s.INITIAL_LOAD_ONLY.value()) &&
             gf_appendIntParameterNode(parameters, s.MAX_FIT.name, maxFit) &&
             gf_appendBoolParameterNode(parameters, s.RT_PARKTRAFFIC_ONLY.name, s.RT_PARKTRAFFIC_ONLY.value()) &&
             gf_appendIntParameterNode(parameters, s.MAX_LIVE.name, s.MAX_LIVE_SEL.value()) &&
             gf_appendBoolParameterNode(parameters, s.LEARN_SOFT.name, s.LEARN_SOFT.value());
    }
    return ok;
}

bool gf_writeApf(const ApfAirport& airport, const std::filesystem::path& path, ApfWriteMode mode,
                 const std::string& simulatorName, bool handmade) {
    pugi::xml_document doc;
    // A failure here returns before the save, so a file already on disk stays as it is.
    if (!lf_writeMetaFor(doc, simulatorName) || !lf_writeApfParameters(doc, airport, mode, handmade)) return false;
    const bool learned = mode == ApfWriteMode::Learned;
    auto parkpositions = doc.append_child("parkpositions");
    for (const auto& s : airport.stands) {
        auto parkpos = parkpositions.append_child("parkpos");
        lf_appendText(parkpos, "id", s.id);
        // A manual stand, or any stand of a handmade airport, has to bring its own position,
        // heading and radius. Other stands in a learned file need only their id and changes.
        const bool full = !learned || s.manual || handmade;
        if (full) {
            lf_appendFullForm(parkpos, s);
        } else if (s.radiusChange || s.cargoChange) {
            lf_appendChangeForm(parkpos, s);
        }
        // A learned stand without changes still has its parkpos with the id by now, and its
        // options are attached to that.
        if (!learned) continue;
        for (const auto& o : s.options) {
            if (o.seq != 0) lf_appendOption(parkpos, o);
        }
    }
    return gf_saveXml(doc, path);
}

OptionIdentity lf_readParkposOpt(const pugi::xml_node& opt) {
    OptionIdentity id;
    const std::string cs = opt.attribute("cs").value();
    // "AB1:CD2:X" gives the callsign AB1 and the coupled callsign CD2:X; without a colon the
    // coupled callsign stays empty.
    if (const auto colon = cs.find(':'); colon != std::string::npos) {
        id.callsign = cs.substr(0, colon);
        id.coupledCallsign = cs.substr(colon + 1);
    } else {
        id.callsign = cs;
    }
    const std::string reg = opt.attribute("reg").value();
    if (!reg.empty()) {
        if (const auto record = gf_lookupRegistration(reg)) {
            // An empty operator falls back to the airline. Once a record is found the file's own
            // airl and type are not read, even where a field of the record is empty.
            id.airline = record->opr.empty() ? record->airl : record->opr;
            id.type = record->type;
            return id;
        }
    }
    id.airline = opt.attribute("airl").value();
    id.type = opt.attribute("type").value();
    return id;
}

StandOption gf_readStandOption(const pugi::xml_node& opt, std::int32_t seq, std::uint32_t fromBaseFile,
                               bool signedDay) {
    auto ident = lf_readParkposOpt(opt);
    StandOption o;
    o.airline = std::move(ident.airline);
    o.type = std::move(ident.type);
    o.callsign = std::move(ident.callsign);
    o.coupledCallsign = std::move(ident.coupledCallsign);
    o.registration = opt.attribute("reg").value();
    o.real = opt.attribute("soft").as_bool(false) ? 0U : 1U;
    // The unsigned branch clamps before the cast: day 3000000000 becomes 2147483647, which equals
    // no weekday, where a bare cast would turn it negative.
    if (signedDay) {
        o.day = opt.attribute("day").as_int(0);
    } else {
        // Unsigned as the format has it; a weekday beyond int32 is no weekday at all.
        o.day = static_cast<std::int32_t>(
            std::min<unsigned>(opt.attribute("day").as_uint(0), std::numeric_limits<std::int32_t>::max()));
    }
    o.hours = gf_hours2bitset(opt.attribute("hh").value());
    o.seq = seq;
    o.fromBaseFile = fromBaseFile;
    return o;
}

bool lf_readParkpos(const pugi::xml_node& parkpos, const std::string& id, std::uint32_t fromBaseFile,
                    std::vector<Stand>& stands) {
    const double lat = parkpos.attribute("latitude").as_double(0.0);
    const double lon = parkpos.attribute("longitude").as_double(0.0);
    // A missing coordinate reads as 0.0, so a parkpos without a position ends here too, without a
    // log line. That covers the learned change form, which writes no coordinates.
    if (lat == 0.0 && lon == 0.0) return false;
    const double radius = parkpos.attribute("radius").as_double(0.0);
    const double headingDeg = parkpos.attribute("heading").as_double(0.0);
    // Text such as nan or inf parses as a double, and a NaN is unequal to 0.0, so it passes the
    // test above and has to be caught here, before it can spread through distance calculations.
    if (!std::isfinite(lat) || !std::isfinite(lon) || !std::isfinite(radius) || !std::isfinite(headingDeg)) {
        gf_log(fmt::format("Parking position {} ignored: latitude, longitude, heading or radius is not a number", id));
        return false;
    }

    std::vector<StandOption> options;
    // Reserving first avoids repeated growth while the options arrive; the shrink afterwards asks
    // for the spare room back, as the stand keeps this vector.
    options.reserve(256);
    std::int32_t seq = 1;
    // Numbering starts at 1 because seq 0 marks a dropped option, which the writer leaves out.
    for (const auto opt : parkpos.children("opt")) options.push_back(gf_readStandOption(opt, seq++, fromBaseFile, false));
    options.shrink_to_fit();

    const bool heli = parkpos.attribute("heli").as_bool(false);
    const bool ramp = parkpos.attribute("ramp").as_bool(false);
    const bool cargo = parkpos.attribute("cargo").as_bool(false);
    // The heading is converted here, 90 degrees becoming about 1.5708, but the radius is passed on
    // in metres because the constructor divides it by 1852.
    stands.emplace_back(id, std::move(options), LatLon{lat, lon}, headingDeg * lf_degToRad, radius, cargo, ramp, heli);
    return true;
}

void lf_readParkpositions(const pugi::xml_document& doc, std::vector<Stand>& stands) {
    const auto parkpositions = doc.child("parkpositions");
    if (!parkpositions) return;
    std::unordered_set<std::string> seen;
    seen.reserve(512);
    for (const auto parkpos : parkpositions.children("parkpos")) {
        std::string id = parkpos.attribute("id").value();
        // The id is recorded before the stand is read, so a repeat throws even if the first one
        // was skipped for lack of a position. A missing id counts as the empty id, so two of those
        // throw as well. Stands appended before the throw remain in the caller's list.
        if (!seen.insert(id).second) {
            throw UserErrorException(94, fmt::format("Parking position {} appears more than once?", id));
        }
        lf_readParkpos(parkpos, id, 1, stands);
    }
}

pugi::xml_parse_result gf_loadStandFile(pugi::xml_document& doc, const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        pugi::xml_parse_result failed;
        // A missing path, or one that cannot be queried, reports file not found; a path that
        // exists but is no regular file, such as a folder, reports an I/O error.
        failed.status = ec || !std::filesystem::exists(path, ec) ? pugi::status_file_not_found : pugi::status_io_error;
        return failed;
    }
    // c_str() keeps the path's native character type, so on Windows the wide overload opens names
    // outside the ANSI code page.
    return doc.load_file(path.c_str());
}

bool gf_hasMetaRows(const pugi::xml_document& doc) {
    auto& m = gf_metaItems();
    // Each row is read in its own statement because reading also fills the setting; calls joined
    // by && would stop at the first missing row and leave the later settings unfilled.
    const bool author = gf_readMetaInfo(doc, m.author);
    const bool date = gf_readMetaInfo(doc, m.date);
    const bool version = gf_readMetaInfo(doc, m.version);
    return author && date && version;
}

std::optional<bool> lf_readApfBool(const pugi::xml_document& doc, const std::string& name) {
    const auto p = lf_findParameter(doc, name);
    if (!p) return std::nullopt;
    // pugixml judges by the first character: 1, t, T, y or Y is true, any other text is false.
    return p.attribute("value").as_bool(false);
}

std::optional<std::int32_t> lf_readApfInt(const pugi::xml_document& doc, const std::string& name) {
    const auto p = lf_findParameter(doc, name);
    if (!p) return std::nullopt;
    return static_cast<std::int32_t>(p.attribute("value").as_int(0));
}

std::optional<std::string> lf_readApfString(const pugi::xml_document& doc, const std::string& name) {
    const auto p = lf_findParameter(doc, name);
    if (!p) return std::nullopt;
    return std::string(p.attribute("value").value());
}

}  // namespace qdx
