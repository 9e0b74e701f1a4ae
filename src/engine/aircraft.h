#pragma once
// The records of the aircraft the traffic engine handles. AircraftData holds identity and type
// data; SimAircraft adds what the simulator needs (object, stand, life-cycle state) and is the
// record of a static parked aircraft; LiveAircraft adds the timed stream of position samples and
// the movement state of a live aircraft. Plain data, no virtual functions: the records live in
// the engine's containers and are moved, never copied or shared.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geodesy.h"
#include "core/week_time.h"
#include "realtraffic/traffic_records.h"
#include "refdata/dbase.h"

namespace qdx {

enum class LiveState : std::int32_t {
    buffer = 0,           // in the engine, not in the simulator
    adding2sim = 1,       // creation requested
    active = 2,           // the object exists and is moved
    liveryrespawn = 3,    // being removed so that it can be created again
    removingfromsim = 4,  // removal requested
};

enum class FlightPhase : std::int32_t {
    pushing_back = 0,
    pushed_back = 1,
    taxi = 2,
    take_off = 3,
    flying = 4,
    parking = 5,
    parked = 6,
    birth = 7,  // new, no phase decided
};

// Which container a record belongs to. Told explicitly, never guessed from the identifier.
enum class AircraftKind : std::uint8_t { live, parkedStatic };

// "Light", "Buzjets", ... ; a value outside the enumeration throws std::out_of_range.
const std::string& weightClassName(AircraftCategory category);
const std::string& phaseName(FlightPhase phase);
const std::string& simStateName(LiveState state);

// The three letters of an airline prefix ("KLM" of "klm1234"): more than three characters, the
// first three ASCII letters and the fourth an ASCII digit; nothing otherwise.
std::optional<std::string> airlinePrefixFromCallsign(std::string_view callsign);

// Appends `count` half-hour slots: the week time's slot, then each half-hour before it, stepping
// from slot 0 back to slot 47 of the previous day. Only the slots are appended.
void gf_appendHalfHoursBack(std::vector<std::int32_t>& slots, std::int32_t count, WeekTime from);

// The per-category constants of the take-off, the flare and the turns, and the two values that
// only live aircraft take (filled by the intake). Indexed by category; at() throws out_of_range.
struct CategoryConstants {
    double rotationPitchDeg;
    double climbPitchDeg;
    double turnRateDegPerTick;
    std::int32_t flareTicks;
    std::int32_t touchdownTicks;
    std::int32_t rotationTicks;
    std::int32_t climbTicks;
    double maxClimbPerTick;  // feet per tick
    double taxiSpeed;        // knots
};
const CategoryConstants& gf_categoryConstants(AircraftCategory category);

struct AircraftData {
    // Builds the type data from the identity: radius, category and the category constants.
    explicit AircraftData(TrafficIdent identity);

    TrafficIdent ident;
    double radius = 0.0;          // half the wingspan, nm
    double cgHeight = 0.0;        // feet above the ground, from the simulator's static-CG report
    double groundPitch = 0.0;     // radians, from the same report
    double rotationPitch = 0.0;   // radians at the end of the take-off rotation (negative: nose up)
    double climbPitch = 0.0;      // radians of the initial climb
    double turnRate = 0.0;        // radians per tick
    double curveTurnRate = 0.0;   // radians per tick of the current ground turn
    double maxClimbPerTick = 0.0; // feet, live aircraft only
    double taxiSpeed = 0.0;       // knots towards a stand, live aircraft only
    std::uint32_t hexId = 0;      // ICAO address of a live aircraft; 1..9999 for a static one
    AircraftCategory category = AircraftCategory::Large;
    std::string_view liveryTitle;  // into the livery tables, which outlive every aircraft
    std::int32_t flareTicks = 0;
    std::int32_t touchdownTicks = 0;
    std::int32_t rotationTicks = 0;
    std::int32_t climbTicks = 0;
    bool cargo = false;
    bool fsltl = false;

    // The names by which an aircraft appears in Log.txt and in keys.
    std::string airlineTypeText() const;  // "{:3} {:4}"
    std::string routeText() const;        // "{:3}->{:3}", eight blanks without a route
    std::string callsignText() const;     // "{:8}"
    std::string flightText() const;       // callsign, registration, route
    std::string logTag() const;           // flight text and airline/type
    std::string shortTag() const;         // callsign, registration (not padded), airline/type
    std::string noMatchKey() const;       // airline/type, blank, registration

    bool sameAirlineAndType(const AircraftData& other) const;
    bool sameAirlineAndType(const DbRecord& other) const;

    // Identity helpers of the buffer and the identity changes (engine/identity.cpp).
    // Not empty, not "@@@@@@@@", at most 8 characters.
    bool hasUsableCallsign() const;
    // The airline from the callsign's prefix; false (nothing changed) when it has none.
    bool setAirlineFromCallsign();
};

struct SimAircraft : AircraftData {
    // A static parked aircraft at a stand (position and heading in radians of the stand).
    SimAircraft(AircraftData data, std::uint32_t standNumber, const LatLon& standPosition, double standHeading,
                bool standIsCargo);
    SimAircraft(SimAircraft&&) = default;
    SimAircraft& operator=(SimAircraft&&) = default;
    SimAircraft(const SimAircraft&) = delete;
    SimAircraft& operator=(const SimAircraft&) = delete;

    bool isLive() const { return kind == AircraftKind::live; }

    // Asks for the aircraft to leave the simulator, by its state (see engine/sim_events.cpp).
    void removeAircraftFromSim();
    // At its stand: throttle and flaps back, engines off, parked lights.
    void shutDownEngines();
    // Sends THROTTLE_SET for the step when it changed; 5 or more: none.
    void setThrottle(std::int32_t index);
    // The simulator could not create the aircraft with its livery.
    void liveryNotCreated();

    AircraftKind kind = AircraftKind::parkedStatic;
    std::uint32_t objectId = 0;  // 0 while the aircraft has no object
    LatLon position;             // stand position; (0, 0) for none
    double heading = 0.0;        // stand heading, radians
    WeekTime parkedAt{0, 0};
    std::uint32_t sourceHexId = 0;  // static: the RealTraffic parked aircraft it stands for
    std::uint32_t standNumber = 0;  // 0: no stand
    LiveState state = LiveState::buffer;
    std::int32_t throttleIndex = 5;  // 0..4; 5 = none sent yet
    std::int32_t flapsIndex = 4;     // 0..3; 4 = none sent yet
    bool standIsCargo = false;
    std::int32_t source = 1;  // static: 0 from parked traffic, 1 from a learned stand option
    bool removeWhenCreated = false;       // remove the object as soon as it is recognised
    bool eraseFromBuffer = false;         // erase this live record at the end of the tick's update
    bool droppedFromCreateQueue = false;  // its queued creation was withdrawn; erased likewise
};

// The block sent to the simulator every tick, in the order of the position command.
struct AiPos {
    double latitude = 0.0;   // degrees
    double longitude = 0.0;  // degrees
    double pitch = 0.0;      // radians, negative nose up
    double bank = 0.0;       // radians
    double heading = 0.0;    // radians, true
    double altitude = 0.0;   // feet
    double verticalSpeed = 0.0;  // feet per second
    double airspeed = 0.0;       // knots, true
};

// A quadratic curve on the ground in a flat frame of metres east and north of its start: the
// control point (dx east, dy north) and the end point (endNorth, endEast); parameter range [a, b].
struct GroundCurve {
    LatLon start;
    double a = 0.0;
    double b = 1.0;
    double dx = 0.0;
    double dy = 0.0;
    double endNorth = 0.0;
    double endEast = 0.0;
    // The point and the direction (radians, east over north) at t; false when the curve is not
    // planned, t is out of range or the point is not a finite position.
    bool pointAt(double t, LatLon& position, double& heading) const;
};

struct LiveAircraft : SimAircraft {
    // A new live aircraft from its first sample and the RealTraffic time stamp of its record.
    LiveAircraft(const PosSample& first, AircraftData data, double timestamp);
    LiveAircraft(LiveAircraft&&) = default;
    LiveAircraft& operator=(LiveAircraft&&) = default;

    // A phase change keeps the old phase in previousPhase; the current phase changes nothing.
    void setPhase(FlightPhase p);

    // One tick of the aircraft; true when it is to leave liveAircraft now (engine/live_update.cpp).
    bool updateLiveAc();
    // A new sample of a known aircraft enters the stream, or is dropped.
    void decodeExisting(PosSample s);
    // Whether a new record still belongs to this aircraft (it may take over a new identity);
    // false: the record is not applied.
    bool checkIdentityChange(const LiveTrafficRecord& rec);

    // The buffer: whether and when the aircraft is created (engine/spawning.cpp).
    void handleBufferedAc();
    void spawnLiveAc();
    // Follow-ups once the simulator has created the object.
    void createdOnGround();
    void assignFlightPlan();
    void activateLiveAc();

    // The legs between samples (engine/next_position.cpp).
    void nextPosMain();
    void advanceSample();
    void retimeAirSample();
    double legSpeed() const;
    // One tick of movement along the planned leg (engine/movement.cpp).
    void moveOneTick();

    // Buffer, stream and identity steps (engine/spawning.cpp, live_update.cpp, identity.cpp).
    // The aircraft stays in the buffer because of the user aircraft (its front sample dropped).
    bool keptByUserProximity();
    // Per-phase decision on a new sample: true when it is to be appended.
    bool checkExtendingSituations(PosSample& s);
    // Plausibility of the new sample against the last one; may change it.
    bool acceptSample(PosSample& s);
    // A parked or parking aircraft: whether the sample is appended; detects the departure.
    bool checkStandDeparture(PosSample& s);
    void leaveStand();
    void takeRoute(const LiveTrafficRecord& rec);
    void takeIdentity(const LiveTrafficRecord& rec);
    bool routeUnchanged(const LiveTrafficRecord& rec);
    bool registrationUnchanged(const LiveTrafficRecord& rec);
    bool rematchByRegcode(const LiveTrafficRecord& rec);
    bool rematchByDatabase(const LiveTrafficRecord& rec);
    // Forgets the livery title; the aircraft goes through birth again only when it is to be
    // re-created (GUID_CHANGES), so that one flying on keeps its phase.
    void resetLivery();
    // The object leaves the simulator and the buffer creates it again where it is.
    void liveryRespawn();
    // Entry points of the take-off and landing stages (engine/pending_entries.cpp).
    void startTakeOffRoll();
    bool checkNewPosDuringLanding(PosSample& s);
    // --- Extension of the stream and the ground planner (next_position.cpp, ground_path.cpp,
    // movement.cpp, air_steps.cpp) ---
    double turnAhead() const;
    bool extendStream();
    void extrapolate(std::int32_t n);
    void arriveAtStand();
    void nextPosGround();
    void groundStep();
    void planCurve();
    void splitLeg();
    void checkStraightLeg();
    void timeGroundLeg();
    void retimeNext(std::int32_t d);
    void startPushback();
    void pushbackStep();
    void pullOut();
    void drive2Stand(const LatLon& standPosition, double standHeading);
    // The curve being driven, from the curve fields.
    struct GroundCurve groundCurve() const;
    // Turns the heading towards the target by at most curveTurnRate, the shorter way.
    void turnTowards(double targetHeading);
    // The air steps that the take-off and landing planners own.
    void airStep();
    void flare();
    void climbOut();
    void startTakeOff();
    // The per-leg step of the rollout; returns the throttle step to keep (the one it leaves).
    std::int32_t rolloutStep();
    // The stand learning and the stand's cargo mark at the end of a stream.
    void learnSoftAtEnd(bool endsOnGround);
    void correctStandCargo();
    // --- end of the extension and ground planner block ---
    // The simulator reports a landing aircraft on the ground (engine/landing.cpp).
    void touchdown();
    // --- Helpers of the air step (engine/air_steps.cpp) ---
    void climbStep();
    double descentRate() const;
    bool skipToAirborne(std::int32_t k);
    void groundSamplesInAir();
    void bankToward(double turn, std::int32_t ticks);
    void climbConfig();
    void approachConfig();
    // --- end of the air step helpers ---

    AiPos aiPos;
    std::deque<PosSample> samples;  // oldest first; the front is the sample being flown to
    double lastTimestamp = 0.0;     // RealTraffic seconds of the newest record applied
    LatLon lastCollisionCheckPos;
    std::int64_t parkedSince = 0;
    std::int32_t extrapolation = 0;
    std::int32_t holdingSince = 0;
    FlightPhase phase = FlightPhase::birth;
    FlightPhase previousPhase = FlightPhase::birth;
    bool nearStand = false;
    bool onGround = false;
    bool flightPlanAssigned = false;
    bool proximityHold = false;
    bool holding = false;

    // Movement state of the leg being flown or driven.
    double latStep = 0.0;   // degrees per tick
    double lonStep = 0.0;
    double pitchStep = 0.0;  // radians per tick
    double bankStep = 0.0;
    double headingStep = 0.0;
    double altStep = 0.0;    // feet per tick
    double verticalRateFpm = 0.0;
    double airspeedTarget = 0.0;
    LatLon curveStart;
    double curveA = 0.0;
    double curveEndNorth = 0.0;  // metres from curveStart
    double curveEndEast = 0.0;
    double curveB = 0.0;
    double curveDx;  // metres east of curveStart; NaN while there is no curve
    double curveDy;  // metres north
    double curveProgress = 0.0;
    double curveProgressStep = 0.0;
    double curveTurnDeg = 0.0;
    PosSample afterPushbackSample;
    LatLon lastParkTry;
    std::int32_t earlyTicks = 1000;
    std::int32_t lateTicks = 1000;
    std::int32_t phaseCountdown = 1;
    std::int32_t pushbackStage = 0;
    std::int32_t standMoveCount = 0;
    double course = 0.0;
    double agl = 2500.0;  // feet, from the simulator's ground reports
    double flareHeight = 0.0;
    double runwayHeading = 0.0;
    double pushedBackDist = 0.0;
    double standDistFirst = 0.0;
    double standDistMax = 0.0;
    double turnAngle = 0.0;
    std::optional<double> headingOverride;
    bool pushTurnRight = false;
    bool pushTurnKnown = false;
    std::optional<double> flareReference;
    std::int32_t flareStage = 0;
    bool onApproach = false;
    bool landedHere = false;
    bool towed = false;
    bool approachAbandoned = false;
    bool departing = false;
    bool highAltLights = false;
    bool lowAltLights = false;
    bool derotating = false;
    bool rollout = false;
    bool leavingStand = false;
    bool sharpTurn = false;
};

}  // namespace qdx
