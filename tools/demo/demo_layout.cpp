/*
 * Turns the comma-separated layout text into a DemoAirport and keeps one parsed copy of the
 * built-in layout. The parser goes line by line: it trims the line, splits it, trims the fields
 * and lets the first one choose between airport and stand. A bad line throws through lf_fail with
 * its number, so a caller gets a whole airport or none. The airport line has to come before the
 * first stand.
 */
#include "demo/demo_layout.h"

#include <charconv>
#include <cmath>
#include <set>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

namespace qdx::demo {

namespace {

// The fields are views into the line, valid only while its text lives. There is at least one, so
// the caller may read f[0] unchecked, and empty fields are kept: "a,,b" gives three. Quotes have
// no meaning, so a comma inside a name makes one field too many and fails the count.
std::vector<std::string_view> lf_fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        out.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// Removing "\r" lets text with Windows line ends parse the same way.
std::string_view lf_trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

[[noreturn]] void lf_fail(int lineNumber, std::string_view why) {
    throw std::runtime_error(fmt::format("demo layout, line {}: {}", lineNumber, why));
}

// The whole field must be a number, so "12x" and an empty field fail; both bounds are allowed
// values. from_chars also accepts "nan" and "inf", hence the isfinite test: a NaN would pass the
// range check, as its comparisons are false.
double lf_number(std::string_view text, int lineNumber, double lo, double hi, std::string_view what) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v)) {
        lf_fail(lineNumber, fmt::format("{} \"{}\" is no number", what, text));
    }
    if (v < lo || v > hi) lf_fail(lineNumber, fmt::format("{} {} outside {}..{}", what, text, lo, hi));
    return v;
}

DemoStandKind lf_kind(std::string_view text, int lineNumber) {
    if (text == "gate") return DemoStandKind::Gate;
    if (text == "cargo") return DemoStandKind::Cargo;
    if (text == "helipad") return DemoStandKind::Helipad;
    // lf_fail is [[noreturn]], so no return value is needed after it.
    lf_fail(lineNumber, fmt::format("unknown stand kind \"{}\"", text));
}

}  // namespace

DemoAirport gf_parseDemoLayout(std::string_view text) {
    DemoAirport airport;
    bool haveAirport = false;
    std::set<std::string, std::less<>> ids;
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        // On a last line without "\n" find gives npos, and min turns that into text.size(), so
        // start moves past the end and the loop stops. Without min, end + 1 would wrap to 0 and
        // the text would be read again from the top.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = lf_trim(text.substr(start, end - start));
        start = end + 1;
        // Counted before blank and comment lines are skipped, so that messages give the line's
        // real place in the text.
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;
        std::vector<std::string_view> f = lf_fields(line);
        for (auto& field : f) field = lf_trim(field);
        if (f[0] == "airport") {
            if (haveAirport) lf_fail(lineNumber, "a second airport line");
            if (f.size() != 7) lf_fail(lineNumber, "an airport line has 7 fields");
            if (f[1].size() != 4) lf_fail(lineNumber, "the ICAO code has 4 characters");
            airport.icao = std::string(f[1]);
            airport.lat = lf_number(f[2], lineNumber, -90, 90, "latitude");
            airport.lon = lf_number(f[3], lineNumber, -180, 180, "longitude");
            airport.elevationFt = lf_number(f[4], lineNumber, -2000, 30000, "elevation");
            airport.runwayHeadingDeg = lf_number(f[5], lineNumber, 0, 360, "runway heading");
            airport.name = std::string(f[6]);
            haveAirport = true;
        } else if (f[0] == "stand") {
            if (!haveAirport) lf_fail(lineNumber, "a stand before the airport line");
            if (f.size() != 7) lf_fail(lineNumber, "a stand line has 7 fields");
            DemoStand s;
            s.id = std::string(f[1]);
            if (s.id.empty()) lf_fail(lineNumber, "a stand without id");
            if (!ids.insert(s.id).second) lf_fail(lineNumber, fmt::format("stand {} appears twice", s.id));
            s.kind = lf_kind(f[2], lineNumber);
            s.lat = lf_number(f[3], lineNumber, -90, 90, "latitude");
            s.lon = lf_number(f[4], lineNumber, -180, 180, "longitude");
            s.headingDeg = lf_number(f[5], lineNumber, 0, 360, "heading");
            s.radiusMetres = lf_number(f[6], lineNumber, 1, 200, "radius");
            airport.stands.push_back(std::move(s));
        } else {
            lf_fail(lineNumber, fmt::format("unknown line kind \"{}\"", f[0]));
        }
    }
    if (!haveAirport) throw std::runtime_error("demo layout: no airport line");
    return airport;
}

const DemoAirport& gf_demoAirport() {
    // Parsed on the first call, with the initialisation guarded by the language against concurrent
    // callers. If parsing throws, the next call tries again.
    static const DemoAirport airport = gf_parseDemoLayout(gf_demoLayoutText());
    return airport;
}

}  // namespace qdx::demo
