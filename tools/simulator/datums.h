#pragma once
// The simulation variables and units the stand-in knows, and how their values travel.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "simconnect/simconnect.h"

namespace qdx::sim {

// What a datum measures; a unit must measure the same.
enum class Dim { Angle, Length, Speed, VerticalSpeed, Bool, Mask, Number, Seconds, Percent, Text };

// Which value of an object a datum reads or writes.
enum class Field {
    Latitude, Longitude, Pitch, Bank, Heading, Altitude, AltAboveGround, GroundAltitude, VerticalSpeed,
    AirspeedTrue, GroundVelocity, OnGround, ZuluTime, ZuluDayOfYear, ZuluYear, LightStates, LightOnStates,
    StaticCgToGround, StaticPitch, Title, AtcModel, AtcId, SpoilersHandle, ThrottleLever,
};

struct DatumInfo {
    std::string_view name;
    Dim dim;
    Field field;
    bool settable;
    bool indexed;  // takes ":N" (engine number 1..4)
};

// The datum of a name, without regard to case; an index ":N" is returned in *index.
const DatumInfo* gf_findDatum(std::string_view name, int* index);

struct UnitInfo {
    Dim dim;
    double perCanonical;  // value in this unit = canonical value * perCanonical
};
// Canonical units: degrees, feet, knots, feet per second, plain numbers, percent.
// Empty or "none" is the unit of texts.
std::optional<UnitInfo> gf_findUnit(std::string_view units);

bool gf_isTextType(SIMCONNECT_DATATYPE t);
bool gf_isNumberType(SIMCONNECT_DATATYPE t);
// Bytes of one value of the type; 0 for STRINGV (variable).
std::size_t gf_typeSize(SIMCONNECT_DATATYPE t);
std::string_view gf_typeName(SIMCONNECT_DATATYPE t);

// Light bits of the LIGHT STATES mask.
inline constexpr std::uint32_t kLightNav = 0x1, kLightBeacon = 0x2, kLightLanding = 0x4, kLightTaxi = 0x8,
                               kLightStrobe = 0x10, kLightPanel = 0x20, kLightRecognition = 0x40,
                               kLightWing = 0x80, kLightLogo = 0x100, kLightCabin = 0x200, kLightAll = 0x3FF;

}  // namespace qdx::sim
