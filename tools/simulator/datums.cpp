/*
 * Answers lookups about simulation variables, units and SimConnect data types from constant
 * tables, without any state that changes. A variable name resolves to its table row plus an
 * optional engine-style index, and a unit name to a dimension and a factor. Both carry a Dim, so a
 * caller can compare the two. The remaining functions classify, measure and name a
 * SIMCONNECT_DATATYPE and lean on the numeric order of that enum.
 */
#include "datums.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <numbers>

namespace qdx::sim {

namespace {

// The casts matter: std::tolower has undefined behaviour for a negative char, which a byte above
// 127 can be.
bool lf_equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Callers receive pointers into this array; its static storage keeps them valid for the whole run.
constexpr std::array<DatumInfo, 24> lf_datums{{
    {"PLANE LATITUDE", Dim::Angle, Field::Latitude, true, false},
    {"PLANE LONGITUDE", Dim::Angle, Field::Longitude, true, false},
    {"PLANE PITCH DEGREES", Dim::Angle, Field::Pitch, true, false},
    {"PLANE BANK DEGREES", Dim::Angle, Field::Bank, true, false},
    {"PLANE HEADING DEGREES TRUE", Dim::Angle, Field::Heading, true, false},
    {"PLANE ALTITUDE", Dim::Length, Field::Altitude, true, false},
    {"PLANE ALT ABOVE GROUND", Dim::Length, Field::AltAboveGround, false, false},
    {"GROUND ALTITUDE", Dim::Length, Field::GroundAltitude, false, false},
    {"VERTICAL SPEED", Dim::VerticalSpeed, Field::VerticalSpeed, true, false},
    {"AIRSPEED TRUE", Dim::Speed, Field::AirspeedTrue, true, false},
    {"GROUND VELOCITY", Dim::Speed, Field::GroundVelocity, false, false},
    {"SIM ON GROUND", Dim::Bool, Field::OnGround, false, false},
    {"ZULU TIME", Dim::Seconds, Field::ZuluTime, false, false},
    {"ZULU DAY OF YEAR", Dim::Number, Field::ZuluDayOfYear, false, false},
    {"ZULU YEAR", Dim::Number, Field::ZuluYear, false, false},
    {"LIGHT STATES", Dim::Mask, Field::LightStates, false, false},
    {"LIGHT ON STATES", Dim::Mask, Field::LightOnStates, false, false},
    {"STATIC CG TO GROUND", Dim::Length, Field::StaticCgToGround, false, false},
    {"STATIC PITCH", Dim::Angle, Field::StaticPitch, false, false},
    {"TITLE", Dim::Text, Field::Title, false, false},
    {"ATC MODEL", Dim::Text, Field::AtcModel, false, false},
    {"ATC ID", Dim::Text, Field::AtcId, false, false},
    {"SPOILERS HANDLE POSITION", Dim::Percent, Field::SpoilersHandle, true, false},
    {"GENERAL ENG THROTTLE LEVER POSITION", Dim::Percent, Field::ThrottleLever, true, true},
}};

struct UnitName {
    std::string_view name;
    UnitInfo info;
};

// Radians in one degree, so 180 degrees times this gives pi.
constexpr double kRadPerDeg = std::numbers::pi / 180.0;

// The factor is how many of the named unit make one base unit of the dimension, the base being the
// row with 1.0: 1000 feet times 0.3048 is 304.8 meters, and 10 feet per second times 60 is 600
// feet per minute. An empty unit name counts as text, like "none".
constexpr std::array<UnitName, 21> lf_units{{
    {"degree", {Dim::Angle, 1.0}},
    {"degrees", {Dim::Angle, 1.0}},
    {"radian", {Dim::Angle, kRadPerDeg}},
    {"radians", {Dim::Angle, kRadPerDeg}},
    {"feet", {Dim::Length, 1.0}},
    {"foot", {Dim::Length, 1.0}},
    {"meter", {Dim::Length, 0.3048}},
    {"meters", {Dim::Length, 0.3048}},
    {"knots", {Dim::Speed, 1.0}},
    {"knot", {Dim::Speed, 1.0}},
    {"feet per second", {Dim::VerticalSpeed, 1.0}},
    {"feet per minute", {Dim::VerticalSpeed, 60.0}},
    {"bool", {Dim::Bool, 1.0}},
    {"mask", {Dim::Mask, 1.0}},
    {"number", {Dim::Number, 1.0}},
    {"seconds", {Dim::Seconds, 1.0}},
    {"second", {Dim::Seconds, 1.0}},
    {"percent", {Dim::Percent, 1.0}},
    {"percent over 100", {Dim::Percent, 0.01}},
    {"none", {Dim::Text, 1.0}},
    {"", {Dim::Text, 1.0}},
}};

}  // namespace

// Returns null for an unknown name or a bad suffix, and leaves *index untouched then. On success
// *index is 1 to 4, or 0 for a name without suffix; index itself may be null.
const DatumInfo* gf_findDatum(std::string_view name, int* index) {
    int idx = 0;
    const auto colon = name.rfind(':');
    std::string_view base = name;
    if (colon != std::string_view::npos) {
        const std::string_view digits = name.substr(colon + 1);
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), idx);
        // The end-pointer test rejects trailing characters: ":2x" parses as 2 but stops before the
        // x. An empty suffix fails with an error code.
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || idx < 1 || idx > 4) return nullptr;
        base = name.substr(0, colon);
    }
    for (const auto& d : lf_datums) {
        if (!lf_equalNoCase(d.name, base)) continue;
        // The suffix must be present exactly when the row is indexed, so "TITLE:1" fails and so
        // does the throttle lever name without a number.
        if (d.indexed != (colon != std::string_view::npos)) return nullptr;
        if (index) *index = idx;
        return &d;
    }
    return nullptr;
}

std::optional<UnitInfo> gf_findUnit(std::string_view units) {
    for (const auto& u : lf_units)
        if (lf_equalNoCase(u.name, units)) return u.info;
    return std::nullopt;
}

// A range test, valid because the enum numbers the string types consecutively from STRING8 to
// STRINGV.
bool gf_isTextType(SIMCONNECT_DATATYPE t) {
    return t >= SIMCONNECT_DATATYPE_STRING8 && t <= SIMCONNECT_DATATYPE_STRINGV;
}
bool gf_isNumberType(SIMCONNECT_DATATYPE t) {
    return t >= SIMCONNECT_DATATYPE_INT32 && t <= SIMCONNECT_DATATYPE_FLOAT64;
}

// Size in bytes of a fixed-size value. STRINGV has no fixed length and yields 0, as does any type
// not listed, so 0 must not be taken as a real width.
std::size_t gf_typeSize(SIMCONNECT_DATATYPE t) {
    switch (t) {
        case SIMCONNECT_DATATYPE_INT32: return 4;
        case SIMCONNECT_DATATYPE_INT64: return 8;
        case SIMCONNECT_DATATYPE_FLOAT32: return 4;
        case SIMCONNECT_DATATYPE_FLOAT64: return 8;
        case SIMCONNECT_DATATYPE_STRING8: return 8;
        case SIMCONNECT_DATATYPE_STRING32: return 32;
        case SIMCONNECT_DATATYPE_STRING64: return 64;
        case SIMCONNECT_DATATYPE_STRING128: return 128;
        case SIMCONNECT_DATATYPE_STRING256: return 256;
        case SIMCONNECT_DATATYPE_STRING260: return 260;
        default: return 0;
    }
}

std::string_view gf_typeName(SIMCONNECT_DATATYPE t) {
    // Indexed by the enum's value, so the order must follow the enum from INVALID at 0 to STRINGV
    // at 11; later values give "?".
    static constexpr std::array<std::string_view, 12> names{"INVALID",   "INT32",     "INT64",     "FLOAT32",
                                                            "FLOAT64",   "STRING8",   "STRING32",  "STRING64",
                                                            "STRING128", "STRING256", "STRING260", "STRINGV"};
    return t < names.size() ? names[t] : "?";
}

}  // namespace qdx::sim
