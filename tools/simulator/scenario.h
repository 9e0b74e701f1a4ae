#pragma once
// The scenario that drives the simulator stand-in: what the simulator is, where the user's
// aircraft flies, which AI models are installed, the terrain, the switches of its
// behaviour, and the events and faults it plays at given times.
//
// Texts that the simulator reports (its name, titles, models, ATC ids) are given as UTF-8
// and sent in `textEncoding` ("latin1", like the simulator's narrow code page, or "utf8");
// a "...Hex" key gives the exact bytes instead, for fixtures such as a 32-byte ATC id
// without terminator.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qdx::sim {

struct TrajectoryPoint {
    double t = 0;  // seconds of flight time
    double lat = 0, lon = 0;
    double altFt = 0, aglFt = 0;
    double headingDeg = 0, pitchDeg = 0, bankDeg = 0;
    double groundSpeedKt = 0, airspeedKt = 0, verticalSpeedFps = 0;
    bool onGround = true;
};

struct UserSpec {
    std::string title = "Stand-in User Aircraft";
    std::string atcModel = "B738";
    std::string atcId = "N123SI";
    bool helicopter = false;
    double staticCgFt = 6.0;
    double staticPitchDeg = 0.0;
    std::int64_t zuluTime = 12 * 3600;  // seconds of the day at flight time 0
    std::int64_t zuluDayOfYear = 152;
    std::int64_t zuluYear = 2024;
    std::uint32_t lights = 0;
    std::vector<TrajectoryPoint> trajectory;  // at least one point
};

struct ModelSpec {
    std::string title;  // matched without regard to case
    bool helicopter = false;
    double staticCgFt = 5.0;
    double staticPitchDeg = 0.0;
    std::string atcModel;
};

struct ObjectSpec {  // an aircraft of the scenario (not created by a client)
    std::optional<std::uint32_t> id;
    std::string title;
    bool helicopter = false;
    std::string atcId;
    double lat = 0, lon = 0;
    std::optional<double> altFt;  // else aglFt above the terrain
    double aglFt = 0;
    double headingDeg = 0;
    double speedKt = 0;  // how fast its AI moves it
    double staticCgFt = 5.0;
    double staticPitchDeg = 0.0;
};

struct TerrainGrid {
    double lat0 = 0, lon0 = 0;  // south-west corner of cell (0, 0)
    double dLat = 0, dLon = 0;
    int rows = 0, cols = 0;
    std::vector<double> elevationsFt;  // rows * cols, row 0 first
};

struct ScriptedEvent {
    std::optional<double> at;  // seconds of simulator time
    std::optional<std::uint64_t> atFrame;
    bool onCue = false;        // played by a cue (Simulator::cue, SIGUSR2), not at a time
    std::string action;        // sim, pause, positionChanged, flightLoaded, teleport, quit,
                               // crash, failCall, exception, addObject, removeObject, frameRate,
                               // trajectory
    nlohmann::json args;       // the event's other keys
};

struct Scenario {
    std::string textEncoding = "latin1";  // of the texts the simulator sends ("latin1" or "utf8")

    // The simulator itself.
    std::string nameBytes;  // application name as sent
    std::uint32_t version[4] = {5, 4, 9, 27813};
    double fps = 30.0;
    double reportedFrameRate = 30.0;
    double speed = 1.0;
    bool running = true;
    bool paused = false;  // paused: Sim stays as it is, PauseFrame instead of Frame
    bool framesWhenNotRunning = false;
    bool secondDataWhenNotRunning = true;
    bool flightLoadedAsEvent = false;  // FlightLoaded as EVENT (4) instead of EVENT_FILENAME (6)

    UserSpec user;
    std::vector<ModelSpec> models;  // the installed AI titles (also from SimObjects folders)

    double terrainFt = 0.0;
    std::optional<TerrainGrid> grid;

    // AI objects. A creation is confirmed after a delay drawn from [min, max] frames of the
    // unpaused simulator; a share of them is added only after the client's next request for
    // the objects in range. Both are drawn from a generator seeded by createSeed.
    std::uint32_t createDelayFramesMin = 2;
    std::uint32_t createDelayFramesMax = 2;
    double addedAfterRangeRequestShare = 0.0;
    std::uint32_t createSeed = 1;
    // A client removes only the AI objects it created; others are refused with this exception.
    bool removeOnlyOwn = true;
    std::uint32_t foreignRemovalException = 24;  // OPERATION_INVALID_FOR_OBJECT_TYPE
    std::uint32_t objectLimit = 1000;
    std::uint32_t limitException = 11;  // 11 TOO_MANY_OBJECTS, or 22 CREATE_OBJECT_FAILED
    std::uint32_t aiIdBase = 2;
    bool reuseIds = false;
    std::size_t tailNumberMax = 12;
    double aiDriftKnots = 5.0;
    double releasedSinkFps = 0.0;  // 0: a released object keeps its altitude
    bool flapsReturnsControl = false;
    bool removeOnClose = true;

    // Flight plans.
    std::vector<std::string> airports;
    bool rejectUnknownAirports = false;

    std::vector<ObjectSpec> objects;
    std::vector<ScriptedEvent> events;

    std::size_t traceMaxLines = 200000;
};

// Throws std::runtime_error with the key at fault when the scenario is not usable.
Scenario gf_parseScenario(const nlohmann::json& j);
Scenario gf_loadScenario(const std::filesystem::path& file);

// A list of trajectory points ("user.trajectory", or the points of a "trajectory" event);
// `where` names it in the error.
std::vector<TrajectoryPoint> gf_parseTrajectory(const nlohmann::json& j, const std::string& where);

// One aircraft of the scenario, as in "objects" (used for objects that events add).
ObjectSpec gf_parseObjectSpec(const nlohmann::json& j, const std::string& encoding);

// UTF-8 text to the bytes the simulator sends in an encoding ("latin1" or "utf8").
std::string gf_encodeText(const std::string& utf8, const std::string& encoding);

}  // namespace qdx::sim
