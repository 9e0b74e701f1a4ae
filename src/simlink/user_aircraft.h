#pragma once
// The user's own aircraft as the link receives it: position and attitude, on-ground state,
// title, model and half wing span, and the stand it stands at.
#include <cstdint>
#include <optional>
#include <string>

#include "core/geodesy.h"

namespace qdx {

// In the order of definition 403.
struct UserPosition {
    double latitude = 0;             // degrees
    double longitude = 0;            // degrees
    double pitch = 0;                // radians
    double bank = 0;                 // radians
    double heading = 0;              // radians, true
    double altitude = 0;             // feet; a negative value is stored as 0
    double altitudeAboveGround = 0;  // feet
    double groundSpeed = 0;          // knots
    std::int64_t zuluTime = 0;       // seconds of the day
    std::int64_t zuluDayOfYear = 0;  // 1..366
    std::int64_t zuluYear = 0;
    std::int64_t lightStates = 0;    // mask

    LatLon position() const { return {latitude, longitude}; }
};
static_assert(sizeof(UserPosition) == 96);

// Asks once for the user position (request 109) under simConnectMutex, unless the link is
// broken, and returns the last received one (the reply to this request arrives later). A
// failed request logs "SimConnect request user ac position fails" and calls
// gf_simRequestError.
UserPosition gf_requestUserPosition();
// The last received user position, copied as a whole under its own lock.
UserPosition gf_simUserPosition();

// Asks once for the title (106) and the ATC model (107) under simConnectMutex.
void gf_requestUserTitleAndModel();
// Asks for SIM ON GROUND every second (108): the main loop's heartbeat. A failure logs
// "SimConnect request ac gnd/air fails" and calls gf_simRequestError.
void gf_requestUserOnGroundEverySecond();

// The name of the stand nearest to the last user position ("" when none). Any thread.
std::string gf_userStandName();
// Half the user aircraft's wing span in nautical miles; empty until the model was read.
std::optional<double> gf_userHalfWingspan();
// The last user aircraft title (at most 48 characters).
std::string gf_userTitle();

// Days since 1970-01-01 times 86400 plus the time of day, from the simulator's zulu values.
std::int64_t gf_simUtcEpochOf(std::int64_t dayOfYear, std::int64_t year, std::int64_t zuluTime);

}  // namespace qdx
