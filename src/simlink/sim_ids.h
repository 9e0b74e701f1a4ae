#pragma once
// The vocabulary the program exchanges with the simulator: system events, data definitions
// with their datums, client events with their notification group, and request ids. Every
// other part of the link and the traffic engine uses these ids by name.
#include <array>
#include <cstdint>
#include <string_view>

#include "simconnect/simconnect.h"

namespace qdx {

enum class SimSystemEvent : DWORD {
    Sim = 201,
    ObjectAdded = 202,
    ObjectRemoved = 203,
    Frame = 204,
    PositionChanged = 205,
    FlightLoaded = 206,
};

enum class SimDefine : DWORD {
    AiControls = 401,     // spoilers and thrust of an AI aircraft
    AiPosition = 402,     // AI position and attitude, written every frame
    UserPosition = 403,   // the user aircraft's state
    ObjectsInRange = 404, // the aircraft within range
    StaticCg = 405,       // an AI model's height and pitch on the ground
    LightOnStates = 406,  // defined, never requested
    UserTitle = 407,
    UserModel = 408,
    UserOnGround = 409,
};

enum class SimClientEvent : DWORD {
    BEACON_LIGHTS_SET = 207,
    NAV_LIGHTS_SET = 208,
    TAXI_LIGHTS_SET = 209,
    STROBES_SET = 210,
    LANDING_LIGHTS_SET = 211,
    CABIN_LIGHTS_SET = 212,
    LOGO_LIGHTS_SET = 213,
    ALL_LIGHTS_TOGGLE = 214,
    FREEZE_LATITUDE_LONGITUDE_SET = 215,
    FREEZE_ALTITUDE_SET = 216,
    FREEZE_ATTITUDE_SET = 217,
    FLAPS_SET = 218,
    SPOILERS_SET = 219,
    GEAR_SET = 220,
    ENGINE_AUTO_START = 221,
    ENGINE_AUTO_SHUTDOWN = 222,
    THROTTLE_SET = 223,
};

enum class SimRequest : DWORD {
    ObjectsInRange = 101,  // data by type, definition 404
    StaticCg = 102,        // definition 405 of a new live AI object, once
    ReleaseControl = 103,  // AIReleaseControl
    CreateAi = 104,        // AICreateNonATCAircraft
    RemoveAi = 105,        // AIRemoveObject
    UserTitle = 106,       // definition 407, once
    UserModel = 107,       // definition 408, once
    UserOnGround = 108,    // definition 409, every second
    UserPosition = 109,    // definition 403, once
    FlightPlan = 110,      // AISetAircraftFlightPlan
};

// Every client event is transmitted with this group.
inline constexpr DWORD simNotificationGroup = 301;

constexpr DWORD gf_id(SimSystemEvent e) { return static_cast<DWORD>(e); }
constexpr DWORD gf_id(SimDefine d) { return static_cast<DWORD>(d); }
constexpr DWORD gf_id(SimClientEvent e) { return static_cast<DWORD>(e); }
constexpr DWORD gf_id(SimRequest r) { return static_cast<DWORD>(r); }

struct SystemEventSubscription {
    SimSystemEvent id;
    std::string_view name;
};

// Subscribed in this order.
inline constexpr std::array<SystemEventSubscription, 6> simSystemEvents{{
    {SimSystemEvent::Sim, "Sim"},
    {SimSystemEvent::ObjectAdded, "ObjectAdded"},
    {SimSystemEvent::ObjectRemoved, "ObjectRemoved"},
    {SimSystemEvent::PositionChanged, "PositionChanged"},
    {SimSystemEvent::FlightLoaded, "FlightLoaded"},
    {SimSystemEvent::Frame, "Frame"},
}};

struct SimDatum {
    SimDefine define;
    std::string_view variable;
    std::string_view units;  // empty: none (a null pointer goes to the library)
    SIMCONNECT_DATATYPE type;
};

// Added in this order; a reply holds the values of its definition in the same order.
inline constexpr std::array<SimDatum, 33> simDatums{{
    {SimDefine::UserTitle, "TITLE", "", SIMCONNECT_DATATYPE_STRINGV},
    {SimDefine::UserModel, "ATC MODEL", "", SIMCONNECT_DATATYPE_STRING32},
    {SimDefine::UserOnGround, "SIM ON GROUND", "Bool", SIMCONNECT_DATATYPE_INT64},
    {SimDefine::AiPosition, "Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::AiPosition, "Plane Longitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::AiPosition, "Plane Pitch degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::AiPosition, "Plane Bank degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::AiPosition, "Plane Heading degrees true", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::AiPosition, "Plane Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::AiPosition, "Vertical Speed", "feet per second", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::AiPosition, "Airspeed True", "knots", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::UserPosition, "Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::UserPosition, "Plane Longitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::UserPosition, "Plane Pitch degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::UserPosition, "Plane Bank degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::UserPosition, "Plane Heading degrees true", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::UserPosition, "Plane Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::UserPosition, "Plane Alt Above Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::UserPosition, "Ground Velocity", "knots", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::UserPosition, "ZULU TIME", "Seconds", SIMCONNECT_DATATYPE_INT64},
    {SimDefine::UserPosition, "ZULU DAY OF YEAR", "Number", SIMCONNECT_DATATYPE_INT64},
    {SimDefine::UserPosition, "ZULU YEAR", "Number", SIMCONNECT_DATATYPE_INT64},
    {SimDefine::UserPosition, "LIGHT STATES", "Mask", SIMCONNECT_DATATYPE_INT64},
    {SimDefine::StaticCg, "Static CG to Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::StaticCg, "Static Pitch", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::LightOnStates, "Light On States", "Mask", SIMCONNECT_DATATYPE_INT64},
    {SimDefine::ObjectsInRange, "Plane Alt Above Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::ObjectsInRange, "Ground Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::ObjectsInRange, "SIM ON GROUND", "Bool", SIMCONNECT_DATATYPE_INT64},
    {SimDefine::ObjectsInRange, "ATC ID", "", SIMCONNECT_DATATYPE_STRING32},
    {SimDefine::AiControls, "SPOILERS HANDLE POSITION", "percent", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::AiControls, "GENERAL ENG THROTTLE LEVER POSITION:1", "percent", SIMCONNECT_DATATYPE_FLOAT64},
    {SimDefine::AiControls, "GENERAL ENG THROTTLE LEVER POSITION:2", "percent", SIMCONNECT_DATATYPE_FLOAT64},
}};

struct ClientEventMapping {
    SimClientEvent id;
    std::string_view name;  // the simulator event of the same name
};

// Mapped in this order.
inline constexpr std::array<ClientEventMapping, 17> simClientEvents{{
    {SimClientEvent::GEAR_SET, "GEAR_SET"},
    {SimClientEvent::ENGINE_AUTO_START, "ENGINE_AUTO_START"},
    {SimClientEvent::ENGINE_AUTO_SHUTDOWN, "ENGINE_AUTO_SHUTDOWN"},
    {SimClientEvent::THROTTLE_SET, "THROTTLE_SET"},
    {SimClientEvent::FLAPS_SET, "FLAPS_SET"},
    {SimClientEvent::SPOILERS_SET, "SPOILERS_SET"},
    {SimClientEvent::NAV_LIGHTS_SET, "NAV_LIGHTS_SET"},
    {SimClientEvent::BEACON_LIGHTS_SET, "BEACON_LIGHTS_SET"},
    {SimClientEvent::LANDING_LIGHTS_SET, "LANDING_LIGHTS_SET"},
    {SimClientEvent::TAXI_LIGHTS_SET, "TAXI_LIGHTS_SET"},
    {SimClientEvent::STROBES_SET, "STROBES_SET"},
    {SimClientEvent::LOGO_LIGHTS_SET, "LOGO_LIGHTS_SET"},
    {SimClientEvent::CABIN_LIGHTS_SET, "CABIN_LIGHTS_SET"},
    {SimClientEvent::ALL_LIGHTS_TOGGLE, "ALL_LIGHTS_TOGGLE"},
    {SimClientEvent::FREEZE_LATITUDE_LONGITUDE_SET, "FREEZE_LATITUDE_LONGITUDE_SET"},
    {SimClientEvent::FREEZE_ALTITUDE_SET, "FREEZE_ALTITUDE_SET"},
    {SimClientEvent::FREEZE_ATTITUDE_SET, "FREEZE_ATTITUDE_SET"},
}};

// Added to the notification group, each as maskable, in this order. ENGINE_AUTO_START is
// mapped but not in the group.
inline constexpr std::array<SimClientEvent, 16> simGroupEvents{{
    SimClientEvent::NAV_LIGHTS_SET,
    SimClientEvent::BEACON_LIGHTS_SET,
    SimClientEvent::LANDING_LIGHTS_SET,
    SimClientEvent::TAXI_LIGHTS_SET,
    SimClientEvent::STROBES_SET,
    SimClientEvent::LOGO_LIGHTS_SET,
    SimClientEvent::CABIN_LIGHTS_SET,
    SimClientEvent::ALL_LIGHTS_TOGGLE,
    SimClientEvent::FLAPS_SET,
    SimClientEvent::SPOILERS_SET,
    SimClientEvent::GEAR_SET,
    SimClientEvent::ENGINE_AUTO_SHUTDOWN,
    SimClientEvent::THROTTLE_SET,
    SimClientEvent::FREEZE_LATITUDE_LONGITUDE_SET,
    SimClientEvent::FREEZE_ALTITUDE_SET,
    SimClientEvent::FREEZE_ATTITUDE_SET,
}};

}  // namespace qdx
