/*
 * Runs a simulator inside the test process and lets a client talk to it over a socket in a
 * temporary directory. SimTest sets the socket path first, startSim then puts a simulator there,
 * and a TestClient can open after that. Time moves when a test steps the simulator; a dispatch
 * then copies the waiting records into the client, where tests take them and filter them by id.
 * The set-up sequence declares the ids and data layouts that later calls refer to, so it has to
 * run before them.
 */
#pragma once
// What the SimConnect tests share: a stand-in simulator on a temporary socket, a client
// that keeps copies of the records it received, and the program's own set-up sequence.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "simconnect/simconnect.h"
#include "simconnect/socket_path.h"
#include "simulator.h"
#include "support/test_support.h"

namespace qdx::test {

using nlohmann::json;

// One received record, copied out of the dispatch into storage aligned for doubles.
struct Received {
    // Eight-byte words give the alignment that the casts below rely on. Their length is rounded
    // up, so size keeps the true byte count.
    std::vector<std::uint64_t> words;
    DWORD size = 0;

    const SIMCONNECT_RECV& rec() const { return *reinterpret_cast<const SIMCONNECT_RECV*>(words.data()); }
    DWORD id() const { return rec().dwID; }
    template <class T>
    const T& as() const {
        return *reinterpret_cast<const T*>(words.data());
    }
    // Passes the received size along with the record, so that a dwSize larger than what arrived
    // cannot stretch the data.
    std::span<const std::byte> data() const {
        return gf_simObjectData(&as<SIMCONNECT_RECV_SIMOBJECT_DATA>(), size);
    }
    template <class T>
    T value(std::size_t offset) const {
        // A read beyond the data fails the test but still returns a zero value, so the caller runs
        // on. The copy by memcpy also allows offsets that are not aligned for T.
        const auto d = data();
        EXPECT_LE(offset + sizeof(T), d.size());
        T v{};
        if (offset + sizeof(T) <= d.size()) std::memcpy(&v, d.data() + offset, sizeof v);
        return v;
    }
    // Clips the field to what is left: with 24 bytes of data, a field of 256 at offset 8 is
    // searched for 16 bytes. An offset at or past the end gives an empty text.
    std::string text(std::size_t offset, std::size_t field) const {
        const auto d = data();
        if (offset >= d.size()) return {};
        return gf_simConnectText(reinterpret_cast<const char*>(d.data() + offset), std::min(field, d.size() - offset));
    }
};

class TestClient {
public:
    TestClient() = default;
    ~TestClient() {
        if (h_) SimConnect_Close(h_);
    }
    // The client owns its handle and closes it in the destructor; a copy would close the same
    // handle again.
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    HRESULT open(const char* name = "VLMR_P3D") { return SimConnect_Open(&h_, name, nullptr, 0, nullptr, 0); }
    // Keeps the old value after closing, so that handle() can still pass it on and a test can
    // check that calls on a closed connection fail. Clearing h_ keeps the destructor from closing
    // it again.
    HRESULT close() {
        const HRESULT hr = SimConnect_Close(h_);
        closedHandle_ = h_;
        h_ = nullptr;
        return hr;
    }
    HANDLE handle() const { return h_ ? h_ : closedHandle_; }

    // Dispatches once and keeps what came.
    HRESULT dispatch() {
        return SimConnect_CallDispatch(handle(), &TestClient::onRecord, this);
    }
    // Hands the records over and leaves the list empty, so the next take returns what arrived in
    // between. The reference from received() shows the same list without emptying it.
    std::vector<Received> take() { return std::exchange(received_, {}); }
    const std::vector<Received>& received() const { return received_; }

    DWORD lastPacket() const {
        DWORD id = 0;
        EXPECT_EQ(SimConnect_GetLastSentPacketID(handle(), &id), S_OK);
        return id;
    }

private:
    // The record belongs to the library and is valid during the callback, hence the copy. The byte
    // count is rounded up to whole words: 12 bytes need (12 + 7) / 8 = 2 words.
    static void onRecord(SIMCONNECT_RECV* p, DWORD cb, void* ctx) {
        auto* self = static_cast<TestClient*>(ctx);
        Received r;
        r.size = cb;
        r.words.resize((cb + 7) / 8);
        std::memcpy(r.words.data(), p, cb);
        self->received_.push_back(std::move(r));
    }

    HANDLE h_ = nullptr;
    HANDLE closedHandle_ = nullptr;
    std::vector<Received> received_;
};

// Returns copies in the order of arrival, which stay usable after the client's list has been taken
// or has grown.
inline std::vector<Received> gf_ofId(const std::vector<Received>& all, DWORD id) {
    std::vector<Received> out;
    for (const auto& r : all)
        if (r.id() == id) out.push_back(r);
    return out;
}

inline std::vector<SIMCONNECT_RECV_EXCEPTION> gf_exceptions(const std::vector<Received>& all) {
    std::vector<SIMCONNECT_RECV_EXCEPTION> out;
    for (const auto& r : all)
        if (r.id() == SIMCONNECT_RECV_ID_EXCEPTION) out.push_back(r.as<SIMCONNECT_RECV_EXCEPTION>());
    return out;
}

// The program's set-up right after the open: six system events, nine definitions, the
// seventeen event mappings, sixteen group additions and the group priority.
inline void gf_defineProgramData(HANDLE h) {
    // A failed ASSERT leaves this function but not its caller, which goes on with an incomplete
    // set-up and a test already marked as failed.
    const std::pair<DWORD, const char*> events[] = {{201, "Sim"},           {202, "ObjectAdded"},
                                                    {203, "ObjectRemoved"}, {205, "PositionChanged"},
                                                    {206, "FlightLoaded"},  {204, "Frame"}};
    for (const auto& [id, name] : events) ASSERT_EQ(SimConnect_SubscribeToSystemEvent(h, id, name), S_OK);

    struct Datum {
        DWORD def;
        const char* name;
        const char* units;
        SIMCONNECT_DATATYPE type;
    };
    const auto F = SIMCONNECT_DATATYPE_FLOAT64;
    const auto I = SIMCONNECT_DATATYPE_INT64;
    // Rows with the same id form one block in the order listed, so moving a row shifts the offsets
    // after it. Definition 402 is eight doubles, 64 bytes, the layout of a position array sent
    // with it; 403 is twelve values of 8 bytes, with the light states at offset 88.
    const Datum datums[] = {
        {407, "TITLE", nullptr, SIMCONNECT_DATATYPE_STRINGV},
        {408, "ATC MODEL", nullptr, SIMCONNECT_DATATYPE_STRING32},
        {409, "SIM ON GROUND", "Bool", I},
        {402, "Plane Latitude", "degree", F},
        {402, "Plane Longitude", "degree", F},
        {402, "Plane Pitch degrees", "radians", F},
        {402, "Plane Bank degrees", "radians", F},
        {402, "Plane Heading degrees true", "radians", F},
        {402, "Plane Altitude", "feet", F},
        {402, "Vertical Speed", "feet per second", F},
        {402, "Airspeed True", "knots", F},
        {403, "Plane Latitude", "degree", F},
        {403, "Plane Longitude", "degree", F},
        {403, "Plane Pitch degrees", "radians", F},
        {403, "Plane Bank degrees", "radians", F},
        {403, "Plane Heading degrees true", "radians", F},
        {403, "Plane Altitude", "feet", F},
        {403, "Plane Alt Above Ground", "feet", F},
        {403, "Ground Velocity", "knots", F},
        {403, "ZULU TIME", "Seconds", I},
        {403, "ZULU DAY OF YEAR", "Number", I},
        {403, "ZULU YEAR", "Number", I},
        {403, "LIGHT STATES", "Mask", I},
        {405, "Static CG to Ground", "feet", F},
        {405, "Static Pitch", "radians", F},
        {406, "Light On States", "Mask", I},
        {404, "Plane Alt Above Ground", "feet", F},
        {404, "Ground Altitude", "feet", F},
        {404, "SIM ON GROUND", "Bool", I},
        {404, "ATC ID", nullptr, SIMCONNECT_DATATYPE_STRING32},
        {401, "SPOILERS HANDLE POSITION", "percent", F},
        {401, "GENERAL ENG THROTTLE LEVER POSITION:1", "percent", F},
        {401, "GENERAL ENG THROTTLE LEVER POSITION:2", "percent", F},
    };
    for (const auto& d : datums)
        ASSERT_EQ(SimConnect_AddToDataDefinition(h, d.def, d.name, d.units, d.type, 0, SIMCONNECT_UNUSED), S_OK);

    const std::pair<DWORD, const char*> clientEvents[] = {
        {220, "GEAR_SET"},          {221, "ENGINE_AUTO_START"},
        {222, "ENGINE_AUTO_SHUTDOWN"}, {223, "THROTTLE_SET"},
        {218, "FLAPS_SET"},         {219, "SPOILERS_SET"},
        {208, "NAV_LIGHTS_SET"},    {207, "BEACON_LIGHTS_SET"},
        {211, "LANDING_LIGHTS_SET"}, {209, "TAXI_LIGHTS_SET"},
        {210, "STROBES_SET"},       {213, "LOGO_LIGHTS_SET"},
        {212, "CABIN_LIGHTS_SET"},  {214, "ALL_LIGHTS_TOGGLE"},
        {215, "FREEZE_LATITUDE_LONGITUDE_SET"}, {216, "FREEZE_ALTITUDE_SET"},
        {217, "FREEZE_ATTITUDE_SET"},
    };
    for (const auto& [id, name] : clientEvents) ASSERT_EQ(SimConnect_MapClientEventToSimEvent(h, id, name), S_OK);
    // These ids were mapped just above. 221 is mapped but is not in the group, which makes sixteen
    // of seventeen; the last argument marks the events as maskable.
    for (DWORD id : {208, 207, 211, 209, 210, 213, 212, 214, 218, 219, 220, 222, 223, 215, 216, 217})
        ASSERT_EQ(SimConnect_AddClientEventToNotificationGroup(h, 301, id, 1), S_OK);
    ASSERT_EQ(SimConnect_SetNotificationGroupPriority(h, 301, SIMCONNECT_GROUP_PRIORITY_HIGHEST), S_OK);
}

// A scenario with one installed airliner and one helicopter at Frankfurt, terrain 364 ft.
inline json gf_baseScenario() {
    // The heights agree with each other: 364 ft of terrain plus 6 ft above ground is the altitude
    // of 370 ft. The lists use json::array because nlohmann otherwise decides from the contents of
    // the braces whether they become an object or an array.
    return json{
        {"simulator", {{"fps", 30}}},
        {"user",
         {{"title", "Stand-in 737"},
          {"atcModel", "B738"},
          {"atcId", "D-USER"},
          {"lights", 3},
          {"zulu", {{"time", 43200}, {"dayOfYear", 152}, {"year", 2024}}},
          {"trajectory",
           json::array({{{"t", 0},
                         {"lat", 50.0379},
                         {"lon", 8.5622},
                         {"altFt", 370},
                         {"aglFt", 6},
                         {"headingDeg", 90},
                         {"groundSpeedKt", 0},
                         {"onGround", true}}})}}},
        {"models",
         json::array({{{"title", "Airbus A320 Lufthansa"}, {"type", "aircraft"}, {"staticCgFt", 7.5}, {"staticPitchDeg", -0.5}},
                      {{"title", "Stand-in H145"}, {"type", "helicopter"}, {"staticCgFt", 4.0}}})},
        {"terrain", {{"elevationFt", 364}}},
    };
}

class SimTest : public ::testing::Test {
protected:
    // The path must be set before a client opens, since SimConnect_Open is given no path here.
    SimTest() : socket_(tmp_.path() / "sim" / "simconnect.sock") { gf_setSimConnectSocketPath(socket_); }
    // The simulator goes first, while its socket path and directory still exist; the empty path
    // then keeps the setting from reaching into the next test.
    ~SimTest() override {
        sim_.reset();
        gf_setSimConnectSocketPath({});
    }

    // The new simulator is built before the assignment destroys the old one, so a test that starts
    // a second one on this path resets sim_ first. The returned reference ends with the simulator
    // it names.
    sim::Simulator& startSim(const json& scenario = gf_baseScenario(), const std::filesystem::path& trace = {}) {
        sim::SimulatorOptions o;
        o.socketPath = socket_;
        o.tracePath = trace;
        sim_ = std::make_unique<sim::Simulator>(sim::gf_parseScenario(scenario), o);
        return *sim_;
    }

    // Open, the program's set-up, one frame; what came so far is dropped.
    void openAndDefine(TestClient& c) {
        ASSERT_EQ(c.open(), S_OK);
        gf_defineProgramData(c.handle());
        // The step gives the simulator a chance to answer the set-up, so a declaration it rejected
        // shows up as an exception in the dispatch that follows.
        sim_->step();
        ASSERT_EQ(c.dispatch(), S_OK);
        ASSERT_TRUE(gf_exceptions(c.received()).empty());
        c.take();
    }

    // Steps and dispatches.
    std::vector<Received> advance(TestClient& c, int frames = 1) {
        // Runs the whole number of frames before a single dispatch, so the result holds the
        // records of all of them, plus anything received earlier and not yet taken.
        sim_->step(frames);
        EXPECT_EQ(c.dispatch(), S_OK);
        return c.take();
    }

    // Looks in a snapshot of the world and returns a copy of the object. An unknown id gives a
    // JSON null, which callers can test with is_null().
    json objectInWorld(DWORD id) const {
        const json w = sim_->world();
        for (const auto& o : w["objects"])
            if (o["id"] == id) return o;
        return nullptr;
    }

    // The order of these members matters: socket_ is built from tmp_, and tmp_ is destroyed last.
    TempDir tmp_;
    std::filesystem::path socket_;
    std::unique_ptr<sim::Simulator> sim_;
};

}  // namespace qdx::test
