/*
 * Supplies the fixed values behind the aircraft records and builds the records themselves. The
 * AircraftData constructor derives radius and category from the type, then copies most of that
 * category's table row into the record's own fields. SimAircraft adds the stand to this, and
 * LiveAircraft passes an empty stand, marks itself live and stores its first sample. The text
 * methods build on one another, from padded pieces up to the log tags, so a change of width in a
 * small one moves the columns of the larger ones.
 */
#include "engine/aircraft.h"

#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

#include "core/random.h"

namespace qdx {
namespace {

// A negative value would wrap to a huge index, so at() in gf_categoryConstants rejects it too.
constexpr std::size_t lf_categoryIndex(AircraftCategory c) { return static_cast<std::size_t>(c); }

// Rows by category: Light, Buzjets, Large, Heavy, HighPerf, Rotorcraft.
const std::array<CategoryConstants, aircraftCategoryCount> lf_categoryTable{{
    {-9.0, -15.0, 0.15, 250, 250, 100, 200, 0.5, 5.0},
    {-8.0, -18.0, 0.1, 300, 300, 200, 250, 0.75, 4.5},
    {-6.0, -16.5, 0.07, 400, 350, 200, 300, 0.6, 4.0},
    {-5.0, -12.5, 0.05, 450, 450, 250, 400, 0.5, 3.0},
    {-6.0, -20.0, 0.1, 150, 150, 100, 200, 1.0, 4.5},
    {-20.0, -30.0, 0.2, 100, 100, 100, 100, 0.75, 5.0},
}};

// Plain comparisons do not depend on the locale, and a char with the high bit set is simply no
// letter; std::isalpha would need a cast to unsigned char first.
bool lf_isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool lf_isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const std::string& weightClassName(AircraftCategory category) {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The keys are raw enumerator values: a new category needs an entry here as well as a
    // table row.
    static const std::map<std::int32_t, std::string> names{
        {0, "Light"}, {1, "Buzjets"}, {2, "Large"}, {3, "Heavy"}, {4, "HighPerf"}, {5, "Rotorcraft"}};
    return names.at(static_cast<std::int32_t>(category));
}

const std::string& phaseName(FlightPhase phase) {
    static const std::map<std::int32_t, std::string> names{{0, "pushing_back"}, {1, "pushed_back"}, {2, "taxi"},
                                                           {3, "take_off"},     {4, "flying"},      {5, "parking"},
                                                           {6, "parked"},       {7, "birth"}};
    return names.at(static_cast<std::int32_t>(phase));
}

const std::string& simStateName(LiveState state) {
    static const std::map<std::int32_t, std::string> names{
        {0, "buffer"}, {1, "adding2sim"}, {2, "active"}, {3, "liveryrespawn"}, {4, "removingfromsim"}};
    return names.at(static_cast<std::int32_t>(state));
}

std::optional<std::string> airlinePrefixFromCallsign(std::string_view callsign) {
    // Four characters are required, which also makes the reads of indexes 0 to 3 below valid.
    if (callsign.size() <= 3) return std::nullopt;
    if (!lf_isAsciiLetter(callsign[0]) || !lf_isAsciiLetter(callsign[1]) || !lf_isAsciiLetter(callsign[2])) {
        return std::nullopt;
    }
    // A fourth letter means no prefix: "ABCD12" gives nothing, "abc12" gives "ABC".
    if (!lf_isAsciiDigit(callsign[3])) return std::nullopt;
    std::string prefix(callsign.substr(0, 3));
    for (char& c : prefix) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return prefix;
}

void gf_appendHalfHoursBack(std::vector<std::int32_t>& slots, std::int32_t count, WeekTime from) {
    std::int32_t slot = from.slot;
    for (std::int32_t i = 0; i < count; ++i) {
        slots.push_back(slot);
        // From slot 1 with a count of 3 this appends 1, 0 and 47. The day change is not recorded.
        slot = slot <= 0 ? 47 : slot - 1;
    }
}

const CategoryConstants& gf_categoryConstants(AircraftCategory category) {
    return lf_categoryTable.at(lf_categoryIndex(category));
}

AircraftData::AircraftData(TrafficIdent identity) : ident(std::move(identity)) {
    // From here on only ident may be read, as identity has been moved from.
    radius = gf_halfWingspanNm(ident.type);
    category = gf_aircraftCategory(ident.type);
    const auto& c = gf_categoryConstants(category);
    // The row's maxClimbPerTick and taxiSpeed are not copied here and stay 0.
    flareTicks = c.flareTicks;
    touchdownTicks = c.touchdownTicks;
    rotationTicks = c.rotationTicks;
    climbTicks = c.climbTicks;
    // The variation is applied in degrees, before the conversion to radians. The sign carries over
    // from the table, where negative is nose up.
    rotationPitch = gf_randomizeByPercent(c.rotationPitchDeg, 2.5) * degToRad;
    climbPitch = gf_randomizeByPercent(c.climbPitchDeg, 5.0) * degToRad;
    turnRate = c.turnRateDegPerTick * degToRad;
}

std::string AircraftData::airlineTypeText() const { return fmt::format("{:3} {:4}", ident.airline, ident.type); }

std::string AircraftData::routeText() const {
    // Eight blanks match the width of two three-letter codes and the arrow (3 + 2 + 3), so the
    // columns stay aligned. With only one end known, the other shows as three blanks.
    if (ident.origin.empty() && ident.destination.empty()) return std::string(8, ' ');
    return fmt::format("{:3}->{:3}", ident.origin, ident.destination);
}

// The 8 is a minimum width: a longer callsign is not cut and shifts what follows.
std::string AircraftData::callsignText() const { return fmt::format("{:8}", ident.callsign); }

std::string AircraftData::flightText() const {
    return fmt::format("{} {:8} {}", callsignText(), ident.registration, routeText());
}

std::string AircraftData::logTag() const { return fmt::format("{} {}", flightText(), airlineTypeText()); }

std::string AircraftData::shortTag() const {
    return fmt::format("{} {} {}", callsignText(), ident.registration, airlineTypeText());
}

std::string AircraftData::noMatchKey() const { return airlineTypeText() + " " + ident.registration; }

bool AircraftData::sameAirlineAndType(const AircraftData& other) const {
    return ident.airline == other.ident.airline && ident.type == other.ident.type;
}

bool AircraftData::sameAirlineAndType(const DbRecord& other) const {
    return ident.airline == other.airl && ident.type == other.type;
}

SimAircraft::SimAircraft(AircraftData data, std::uint32_t standNumber, const LatLon& standPosition,
                         double standHeading, bool standIsCargo)
    : AircraftData(std::move(data)),
      position(standPosition),
      heading(standHeading),
      standNumber(standNumber),
      standIsCargo(standIsCargo) {}

LiveAircraft::LiveAircraft(const PosSample& first, AircraftData data, double timestamp)
    : SimAircraft(std::move(data), 0, LatLon{}, 0.0, false),
      lastTimestamp(timestamp),
      curveDx(std::numeric_limits<double>::quiet_NaN()),
      curveDy(std::numeric_limits<double>::quiet_NaN()) {
    // The base class defaults to parkedStatic, so the kind has to be set here for isLive() to
    // hold.
    kind = AircraftKind::live;
    samples.push_back(first);
}

void LiveAircraft::setPhase(FlightPhase p) {
    // Without this return, setting take_off twice after taxi would overwrite previousPhase with
    // take_off and lose the taxi phase.
    if (p == phase) return;
    previousPhase = phase;
    phase = p;
}

}  // namespace qdx
