#pragma once
// The stand-in's world: the user aircraft, AI objects, clients with their definitions,
// subscriptions and requests, and the frames. It knows nothing of sockets: the server
// hands it packets and takes the records it produced for each client.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "datums.h"
#include "plot.h"
#include "scenario.h"
#include "simconnect/protocol.h"
#include "simconnect/simconnect.h"
#include "trace.h"

namespace qdx::sim {

using ClientId = std::uint32_t;

struct FlightPlan {
    std::string path;
    std::string type;
    std::string departure;
    std::string destination;
};

struct SimObject {
    DWORD id = 0;
    bool isUser = false;
    bool helicopter = false;
    std::string title, atcModel, atcId;
    double lat = 0, lon = 0, altFt = 0;
    double pitchDeg = 0, bankDeg = 0, headingDeg = 0;
    double verticalSpeedFps = 0, airspeedKt = 0, groundSpeedKt = 0;
    double userAglFt = 0;  // the user's own, from the scenario
    bool userOnGround = true;
    double staticCgFt = 0, staticPitchDeg = 0;
    bool aiControlled = false;
    double driftKt = 0;
    bool freezeLatLon = false, freezeAltitude = false, freezeAttitude = false;
    std::uint32_t lights = 0;
    std::int64_t flaps = 0, spoilers = 0, throttle = 0;
    bool gearDown = true;
    bool enginesRunning = false;
    double spoilersHandlePercent = 0;
    double throttleLeverPercent[4] = {0, 0, 0, 0};
    ClientId owner = 0;  // 0: the scenario's
    std::optional<FlightPlan> plan;
    std::uint64_t positionUpdates = 0;
    std::uint64_t lastSetFrame = 0;
};

class World {
public:
    enum class Ending { None, Quit, Crash };

    World(Scenario scenario, Trace& trace);

    ClientId connect();
    // Ends a client: with removeOnClose its AI objects go too (others are told).
    void disconnect(ClientId id, std::string_view why);
    // One packet of a client; throws simproto::ProtocolError when it does not parse.
    void handlePacket(ClientId id, const simproto::PacketHeader& header, simproto::Reader& args);
    // One frame of simulator time.
    void step();

    // The records produced for a client since the last call.
    std::vector<std::uint8_t> takeOutput(ClientId id);
    std::vector<ClientId> clients() const;

    Ending ending() const { return ending_; }
    // Ends the simulator as a scripted event would.
    void quit();
    void crash();
    // Plays the first cued event not yet played; false when none is left (or it ended).
    bool playCue();

    nlohmann::json dump() const;
    // Every AI object's track so far, those already removed too, in the order they came.
    const std::vector<Track>& tracks() const { return tracks_; }
    PlotUser plotUser() const { return {user_.lat, user_.lon, user_.headingDeg, user_.atcId}; }
    double time() const { return time_; }
    std::uint64_t frame() const { return frame_; }
    double framePeriod() const { return 1.0 / scenario_.fps; }
    double speed() const { return scenario_.speed; }
    std::uint64_t positionUpdatesApplied() const { return positionUpdates_; }
    std::uint64_t framesSent() const { return framesSent_; }

private:
    struct Datum {
        std::string name;
        const DatumInfo* info;
        UnitInfo unit;
        SIMCONNECT_DATATYPE type;
        int index;
    };
    struct Definition {
        std::vector<Datum> datums;
        std::size_t size = 0;  // fixed size of one unit
        bool variable = false;  // holds a STRINGV
    };
    struct Periodic {
        DWORD define = 0;
        DWORD object = 0;
        DWORD period = 0;
        double nextDue = -1;  // flight-independent simulator time
    };
    struct OnceRequest {
        DWORD request = 0;
        DWORD define = 0;
        DWORD object = 0;
        bool byType = false;
        DWORD radius = 0;
        DWORD type = 0;
    };
    struct Client {
        ClientId id = 0;
        std::string name;
        bool opened = false;
        std::uint32_t lastPacket = 0;
        std::map<DWORD, std::string> systemEvents;  // client id -> canonical name
        std::map<DWORD, Definition> definitions;
        std::map<DWORD, std::string> clientEvents;  // client id -> simulator event name
        std::map<DWORD, std::vector<DWORD>> groups;
        std::map<DWORD, DWORD> groupPriority;
        std::map<DWORD, Periodic> periodic;
        std::deque<OnceRequest> once;
        std::vector<std::uint8_t> out;
    };
    struct PendingCreation {
        ClientId client = 0;
        DWORD request = 0;
        std::uint32_t sendId = 0;
        const ModelSpec* model = nullptr;
        std::string tail;
        SIMCONNECT_DATA_INITPOSITION init{};
        std::uint64_t readyFrame = 0;      // in unpaused frames
        bool afterRangeRequest = false;    // added only after the client's next range request
    };

    // Calls.
    void onOpen(Client& c, simproto::Reader& r);
    void onSubscribe(Client& c, simproto::Reader& r);
    void onAddToDataDefinition(Client& c, simproto::Reader& r);
    void onMapClientEvent(Client& c, simproto::Reader& r);
    void onAddToGroup(Client& c, simproto::Reader& r);
    void onGroupPriority(Client& c, simproto::Reader& r);
    void onRequestData(Client& c, simproto::Reader& r);
    void onRequestDataByType(Client& c, simproto::Reader& r);
    void onSetData(Client& c, simproto::Reader& r);
    void onTransmitEvent(Client& c, simproto::Reader& r);
    void onCreate(Client& c, simproto::Reader& r);
    void onRelease(Client& c, simproto::Reader& r);
    void onRemove(Client& c, simproto::Reader& r);
    void onFlightPlan(Client& c, simproto::Reader& r);

    // Records.
    void sendException(Client& c, DWORD exception, DWORD sendId, DWORD index);
    void sendSystemEvent(const std::string& name, DWORD data);
    void sendAddRemove(const std::string& name, const SimObject& o);
    void sendFilename(const std::string& file);
    void sendFrame(const char* name);
    void sendData(Client& c, DWORD id, DWORD request, DWORD define, const SimObject& o, DWORD entry, DWORD outOf);
    template <class Fields>
    void sendRecord(Client& c, DWORD id, const simproto::Writer& body, Fields&& fields);
    void sendFailCalls(Client& c, simproto::Call call, std::uint32_t count);

    // World.
    SimObject* findObject(DWORD id);
    const SimObject* findObject(DWORD id) const;
    // An AI object of the call's first argument; otherwise the exception is sent and nullptr given.
    SimObject* findAiObject(Client& c, DWORD id);
    double terrainAt(double lat, double lon) const;
    double aglOf(const SimObject& o) const;
    bool onGround(const SimObject& o) const;
    DWORD newObjectId();
    void addObject(SimObject o, bool announce);
    // A scenario aircraft: under AI control, at its given altitude or above the terrain.
    void fillFromSpec(SimObject& o, const ObjectSpec& spec);
    void removeObject(DWORD id, std::string_view why);
    void updateUser();
    void moveAi(double dt);
    void completeCreations();
    // Makes the object of a creation and tells its client (and every subscriber).
    void createObject(const PendingCreation& p);
    // Creations of the client held back for a range request that has now been answered.
    void completeAfterRangeRequest(ClientId client);
    void setPaused(bool paused);
    void answerRequests();
    void runScriptedEvents();
    void playEvent(std::size_t index);
    void runScripted(const ScriptedEvent& e);
    std::size_t aiCount() const;
    // A point of every AI object's track once a second of simulator time.
    void sampleTracks();
    TrackPoint trackPoint(const SimObject& o) const { return {o.lat, o.lon, onGround(o)}; }

    double valueOf(const Datum& d, const SimObject& o) const;
    void applyValue(const Datum& d, SimObject& o, double canonical);
    void encodeDatum(simproto::Writer& w, const Datum& d, const SimObject& o) const;

    void traceCall(const Client& c, std::uint32_t packet, std::string_view call, nlohmann::json args);
    void traceWorld(std::string_view event, nlohmann::json fields);
    nlohmann::json objectJson(const SimObject& o) const;

    Scenario scenario_;
    Trace& trace_;
    std::map<ClientId, Client> clients_;
    ClientId nextClient_ = 1;
    std::uint32_t currentPacket_ = 0;

    SimObject user_;
    std::map<DWORD, SimObject> objects_;  // AI objects by id
    std::vector<PendingCreation> pending_;
    DWORD highestId_ = 1;

    // Times are counted in frames, so that they do not drift with summed fractions.
    double time_ = 0;        // simulator time since start
    double flightTime_ = 0;  // advances only while the flight runs
    std::uint64_t frame_ = 0;
    std::uint64_t flightFrames_ = 0;
    bool running_;
    bool paused_;
    std::uint64_t unpausedFrames_ = 0;  // the clock of creation delays
    std::mt19937 createRng_;
    double reportedFrameRate_;
    std::vector<bool> eventDone_;
    Ending ending_ = Ending::None;

    std::uint64_t positionUpdates_ = 0;
    std::uint64_t framesSent_ = 0;

    std::vector<Track> tracks_;
    std::map<DWORD, std::size_t> liveTracks_;  // object id -> its track in tracks_
    double nextSampleAt_ = 1.0;  // the first point of a track is where it was added
};

}  // namespace qdx::sim
