// The park airport: its choice in the air and on the ground, loading its stands, leaving it,
// the reserved stand, and saving what was learned there.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "airports/learned_file.h"
#include "airports/stand_hooks.h"
#include "airports/stand_file.h"
#include "airports/stand_location.h"
#include "core/window_state.h"
#include "engine/learned_save.h"
#include "engine/park_airport.h"
#include "engine/park_seams.h"
#include "engine/stand_learning.h"
#include "park_fixture.h"
#include "realtraffic/engine_link.h"
#include "realtraffic/rt_readers.h"

namespace qdx::test {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The point `nm` nautical miles from `from` in the direction of `towards`.
LatLon gf_pointTowards(const LatLon& from, const LatLon& towards, double nm) {
    // The two points must differ, because the distance between them is a divisor. The first guess
    // takes the fraction of the way as if distance grew evenly with degrees, and each round scales
    // it by wanted over measured distance until it is within 1e-6 nm.
    const double total = gf_distanceNm(from, towards);
    double f = nm / total;
    LatLon p;
    for (int i = 0; i < 30; ++i) {
        p = LatLon{from.lat + (towards.lat - from.lat) * f, from.lon + (towards.lon - from.lon) * f};
        const double d = gf_distanceNm(from, p);
        if (std::fabs(d - nm) < 1e-6) break;
        f *= nm / d;
    }
    return p;
}

// EHAM and EHRD are about 24 nm apart, which decides the ranges the tests set: 25 holds both
// airports from a point between them, 12 does not.
const LatLon eham{52.3086, 4.7639};
const LatLon ehrd{51.9569, 4.4372};
// On the same longitude as EHAM, so points towards it lie due north of the airport. It also serves
// as a place with no supported airport near it.
const LatLon north{60.0, 4.7639};

struct StandSpec {
    std::string id;
    double dLat;  // degrees from the airport
};

class ParkAirportTest : public ParkListTest {
protected:
    // The host's side of the park is replaced by counters and flags, so the tests see what the
    // park code asks for without the rest of the engine reacting. The state is global and is
    // therefore set to known values here and again in the destructor.
    ParkAirportTest() {
        ParkHostHooks h;
        h.disablePark = [this] {
            ++disables;
            parkDisabled.store(true);
        };
        h.enablePark = [this] {
            ++enables;
            parkDisabled.store(false);
        };
        h.setParkCountdown = [this](std::int32_t m) { countdown = m; };
        h.removeAllStatics = [this] { ++staticRemovals; };
        // Reads the member when it is called, so a test can change ownMaxLive after the hooks are
        // installed.
        h.liveMaxOutsidePark = [this] { return ownMaxLive; };
        gf_setParkHostHooks(h);
        StandFileHooks files;
        files.setParkAirportOpen = [](bool open) { parkAirportOpen.store(open); };
        // The stand file code gets the same two functions, so the counters hold the calls from
        // both sides.
        files.disablePark = h.disablePark;
        files.enablePark = h.enablePark;
        gf_setStandFileHooks(files);
        auto& s = gf_settings();
        // The cases in the air are built around these two limits, 20 nm and 18000 above the
        // ground.
        s.AIRP_RANGE.setValue(20);
        s.AIRP_HEIGHT.setValue(18000);
        s.DESTINATION.setValue("");
        s.LEARN_SOFT.setValue(true);
        userOnGround.store(false);
        userOnGroundKnown.store(true);
        userPosition = UserPosition{};
        lf_resetParkAirportState();
        parkAirportOpen.store(false);
        parkDisabled.store(false);
        learnedUpdates = 0;
    }
    ~ParkAirportTest() override {
        // An airport left open by a test is closed first, while the hooks still work, because
        // leaving calls them. They capture this fixture, so they have to be gone before it is
        // destroyed.
        if (!currentParkAirport.code.empty()) lf_closeParkAirport();
        gf_setParkHostHooks({});
        gf_setStandFileHooks({});
        lf_resetParkAirportState();
        userOnGround.store(false);
        userOnGroundKnown.store(false);
        userPosition = UserPosition{};
        parkDisabled.store(false);
        // Choosing a park airport switches this on, so it is put back for the tests that follow.
        gf_trafficReaderObject().collectSeen.store(false);
    }

    // The height goes in as height above ground, which is the value held against AIRP_HEIGHT.
    void placeUser(const LatLon& p, double aboveGround, bool onGround) {
        userPosition.latitude = p.lat;
        userPosition.longitude = p.lon;
        userPosition.altitudeAboveGround = aboveGround;
        userOnGround.store(onGround);
    }
    // Writing the file is not enough: the list in memory is what the choice works with, so it is
    // read again here. A failing assertion leaves this helper but not the test that called it.
    void list(const std::string& file) {
        writeFile(gf_parkAirportListPath(), file);
        ASSERT_TRUE(lf_readMyParkAirports());
    }
    // A generated stand file of the airport in my_thirdparty, stands north of its position.
    void standFile(const std::string& icao, const LatLon& at, const std::vector<StandSpec>& specs,
                   const std::string& publisher = "Test Pub") {
        // The stands are written without options, so any option a later test finds on them was
        // learned during that test.
        ApfAirport a;
        a.icao = icao;
        a.airportName = icao + " airport";
        a.publisher = publisher;
        a.altitude = 10;
        for (const auto& s : specs) a.stands.emplace_back(s.id, std::vector<StandOption>{}, LatLon{at.lat + s.dLat, at.lon},
                                                          0.5, 30.0, false, false, false);
        ASSERT_TRUE(gf_writeApf(a, gf_myThirdpartyFolder() / (icao + ".xml"), ApfWriteMode::Generated, "P3D", false));
    }
    static std::string code() { return gf_parkAirportSnapshot().code; }
    std::string info() { return gf_windowState().readText(&MainWindowState::infoText); }

    int disables = 0;
    int enables = 0;
    int staticRemovals = 0;
    std::int32_t countdown = 0;
    std::int32_t ownMaxLive = 500;
};

// 0.001 degrees of latitude is about 111 m. A1 is that far from the airport's own position, so a
// user placed exactly there is at no stand, and A2 lies about 222 m beyond A1.
const std::vector<StandSpec> twoStands{{"A1", 0.001}, {"A2", 0.003}};

// --- the choice in the air ---

struct AirCase {
    const char* name;
    double nm;
    double aboveGround;
    bool chosen;
};
// Lets GoogleTest print the name of a case instead of its raw bytes.
void PrintTo(const AirCase& c, std::ostream* os) { *os << c.name; }

// Each limit is tried on both sides. The height includes its own value, so 18000 is chosen and
// 18001 is not, and 21 nm fails at a height that passes elsewhere.
const AirCase airCases[] = {
    {"OutOfRange", 21.0, 17000.0, false},
    {"InRangeBelowHeight", 19.5, 17000.0, true},
    {"AtTheHeight", 19.5, 18000.0, true},
    {"AboveTheHeight", 19.5, 18001.0, false},
};

class ParkChoiceInTheAir : public ParkAirportTest, public ::testing::WithParamInterface<AirCase> {};

// Opening takes two rounds. The first picks the airport, says so and marks the calculation as
// pending; the second reads the stands and opens the park.
TEST_P(ParkChoiceInTheAir, ChosenThenReadAtTheNextRound) {
    const AirCase& c = GetParam();
    standFile("EHAM", eham, twoStands);
    list("EHAM\n");
    placeUser(gf_pointTowards(eham, north, c.nm), c.aboveGround, false);
    gf_handleParkAirport(false);
    if (!c.chosen) {
        EXPECT_EQ(code(), "");
        EXPECT_FALSE(parkCalculationPending);
        EXPECT_EQ(logBody().find("in sight"), std::string::npos);
        return;
    }
    EXPECT_EQ(code(), "EHAM");
    EXPECT_TRUE(parkCalculationPending);
    EXPECT_EQ(info(), "EHAM in sight at 19.5 nm");
    EXPECT_NE(logBody().find("The park airport is EHAM"), std::string::npos);
    EXPECT_TRUE(gf_trafficReaderObject().collectSeen.load());
    // Between the rounds the airport is already named, but parking is disabled, the park is not
    // open and there are no stands yet.
    EXPECT_EQ(disables, 1);
    EXPECT_FALSE(parkAirportOpen.load());
    EXPECT_TRUE(stands.empty());
    gf_handleParkAirport(false);  // 16 s later
    EXPECT_FALSE(parkCalculationPending);
    EXPECT_TRUE(parkAirportOpen.load());
    EXPECT_EQ(stands.size(), 2u);
    EXPECT_EQ(countdown, 20);
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::parkAirportName), "EHAM airport");
}

INSTANTIATE_TEST_SUITE_P(Cases, ParkChoiceInTheAir, ::testing::ValuesIn(airCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ParkAirportTest, AboveTheHeightTheCurrentOneIsLeft) {
    standFile("EHAM", eham, twoStands);
    list("EHAM\n");
    placeUser(gf_pointTowards(eham, north, 10.0), 5000.0, false);
    gf_handleParkAirport(false);
    gf_handleParkAirport(false);
    ASSERT_TRUE(parkAirportOpen.load());
    // The distance stays at 10 nm, well within range, so the height alone is the reason for
    // leaving.
    placeUser(gf_pointTowards(eham, north, 10.0), 18500.0, false);
    gf_handleParkAirport(false);
    EXPECT_EQ(code(), "");
    EXPECT_FALSE(parkAirportOpen.load());
    EXPECT_TRUE(stands.empty());
    EXPECT_NE(logBody().find("EHAM is out of sight (10.0 nm), parked aircraft will be removed"), std::string::npos)
        << logBody();
    EXPECT_EQ(staticRemovals, 1);
}

// Changing airports takes separate rounds: one leaves the old airport, the next chooses the new
// one, and its stands are still pending after that.
TEST_F(ParkAirportTest, ANearerListAirportInTheAirIsChosenAfterLeaving) {
    standFile("EHAM", eham, twoStands);
    standFile("EHRD", ehrd, twoStands);
    gf_settings().AIRP_RANGE.setValue(25);
    list("EHAM\nEHRD\n");
    placeUser(gf_pointTowards(eham, ehrd, 5.0), 3000.0, false);
    gf_handleParkAirport(false);
    gf_handleParkAirport(false);
    ASSERT_EQ(code(), "EHAM");
    // 20 nm from EHAM is still within the range of 25, so EHAM is left because EHRD, about 4 nm
    // away, is nearer and not because it is out of reach.
    const LatLon between = gf_pointTowards(eham, ehrd, 20.0);
    placeUser(between, 3000.0, false);
    gf_handleParkAirport(false);
    EXPECT_EQ(code(), "");
    const double d2 = gf_distanceNm(between, ehrd);
    EXPECT_NE(logBody().find(fmt::format("EHRD is in sight ({:.1f} nm), parked aircraft at EHAM will be removed first", d2)),
              std::string::npos)
        << logBody();
    gf_handleParkAirport(false);
    EXPECT_EQ(code(), "EHRD");
    EXPECT_TRUE(parkCalculationPending);
}

// With a destination set, EHRD as the first entry decides, and at 14 nm it is outside the range of
// 12, so nothing is chosen. Without one, EHAM at 10 nm is taken although it is second in the list.
TEST_F(ParkAirportTest, DestinationKeepsTheListOrder) {
    gf_settings().AIRP_RANGE.setValue(12);
    list("EHRD\nEHAM\n");
    const LatLon p = gf_pointTowards(eham, ehrd, 10.0);  // 10 nm from EHAM, 14 from EHRD
    for (const bool destination : {true, false}) {
        gf_settings().DESTINATION.setValue(destination ? "EHRD" : "");
        // Both passes put the user at the same place, so the position of the last check is cleared
        // to keep the second pass from looking like no movement.
        lastParkCheckPosition = LatLon{};
        placeUser(p, 3000.0, false);
        gf_handleParkAirport(false);
        EXPECT_EQ(code(), destination ? "" : "EHAM") << destination;
    }
}

// --- the choice on the ground ---

TEST_F(ParkAirportTest, OnTheGroundNoRtAirport) {
    placeUser(north, 0.0, true);
    gf_handleParkAirport(true);
    EXPECT_EQ(code(), "");
    EXPECT_EQ(info(), "User aircraft on the ground, no RT supported airport in sight");
}

TEST_F(ParkAirportTest, OnTheGroundWithoutStandFile) {
    // The airport is recognised but has no stand file. It is named in the message and still not
    // taken as park airport.
    placeUser(ehrd, 0.0, true);
    gf_handleParkAirport(true);
    EXPECT_EQ(code(), "");
    EXPECT_EQ(info(), "User aircraft on the ground at EHRD, no airport file found");
}

// The argument decides whether the stands are read in the same call or left pending for the next
// one. Both ways must end with the same two stands.
TEST_F(ParkAirportTest, OnTheGroundImmediateLoadsAtOnceOtherwiseNextRound) {
    standFile("EHAM", eham, twoStands);
    for (const bool immediate : {true, false}) {
        placeUser(eham, 0.0, true);
        gf_handleParkAirport(immediate);
        EXPECT_EQ(code(), "EHAM");
        EXPECT_NE(logBody().find("User aircraft on the ground at EHAM"), std::string::npos);
        EXPECT_EQ(parkAirportOpen.load(), immediate);
        EXPECT_EQ(parkCalculationPending, !immediate);
        if (!immediate) {
            gf_handleParkAirport(false);
            EXPECT_TRUE(parkAirportOpen.load());
        }
        EXPECT_EQ(stands.size(), 2u);
        // Closed at the end of each pass, so that the second one has to choose and load again.
        lf_closeParkAirport();
    }
}

TEST_F(ParkAirportTest, OnTheGroundANearerListAirportIsIgnored) {
    standFile("EHAM", eham, twoStands);
    list("EHRD\n");
    placeUser(eham, 0.0, true);
    gf_handleParkAirport(true);
    ASSERT_EQ(code(), "EHAM");
    // The user is now about 4 nm from EHRD and 20 from EHAM. In the air this would make the nearer
    // one win, on the ground the current airport stays.
    placeUser(gf_pointTowards(eham, ehrd, 20.0), 0.0, true);
    gf_handleParkAirport(false);
    EXPECT_EQ(code(), "EHAM");
    EXPECT_TRUE(parkAirportOpen.load());
}

TEST_F(ParkAirportTest, AStandFileThatFailsClosesThePark) {
    // The file exists, so the airport is chosen, and the failure shows up at reading. The choice
    // must then be undone, with a message and with parking enabled again.
    writeFile(gf_myThirdpartyFolder() / "EHAM.xml", "<not a stand file");
    placeUser(eham, 0.0, true);
    gf_handleParkAirport(true);
    EXPECT_EQ(code(), "");
    EXPECT_FALSE(parkAirportOpen.load());
    EXPECT_FALSE(info().empty());
    EXPECT_GE(enables, 1);
}

// --- leaving ---

LiveAircraft gf_live(std::uint32_t hexId, FlightPhase phase, LiveState state) {
    TrafficIdent ident;
    ident.airline = "KLM";
    ident.type = "B738";
    ident.callsign = fmt::format("KLM{}", hexId);
    ident.registration = fmt::format("PH-{}", hexId);
    AircraftData data(ident);
    data.hexId = hexId;
    PosSample first;
    first.lat = eham.lat;
    first.lon = eham.lon;
    LiveAircraft a(first, data, 1800000000.0);
    a.phase = phase;
    a.state = state;
    a.objectId = hexId;
    // Stand number and cargo flag get values other than their cleared ones, so that the test can
    // tell a released stand from an untouched one.
    a.standNumber = 1;
    a.position = eham;
    a.heading = 1.0;
    a.standIsCargo = true;
    return a;
}

// Covers what leaving does to live aircraft by phase and state, to waiting creations, and to the
// window values. Afterwards the number of live aircraft is trimmed to the user's own maximum.
TEST_F(ParkAirportTest, LeavingRemovesTheAircraftAtAndLeavingStands) {
    standFile("EHAM", eham, twoStands);
    placeUser(eham, 0.0, true);
    gf_handleParkAirport(true);
    ASSERT_TRUE(parkAirportOpen.load());
    // The state named after is the one before the trim. The check below turns active into
    // removingfromsim for those that the trim takes.
    struct LeaveCase {
        std::uint32_t hexId;
        FlightPhase phase;
        LiveState state;
        bool queued;
        bool standCleared;
        LiveState after;
        bool erased;
        bool removeWhenCreated;
    };
    // Aircraft at a stand or on their way from it lose the stand and are removed. One whose
    // creation still waits in the queue is erased with it, and one whose creation is no longer
    // queued is marked for removal once it exists. Flying and parking aircraft keep their stand
    // number, and a buffered one is left alone.
    const std::vector<LeaveCase> cases{
        {0x10001, FlightPhase::parked, LiveState::active, false, true, LiveState::removingfromsim, false, false},
        {0x10002, FlightPhase::pushing_back, LiveState::active, false, true, LiveState::removingfromsim, false, false},
        {0x10003, FlightPhase::pushed_back, LiveState::active, false, true, LiveState::removingfromsim, false, false},
        {0x10004, FlightPhase::taxi, LiveState::active, false, true, LiveState::removingfromsim, false, false},
        {0x10005, FlightPhase::take_off, LiveState::active, false, true, LiveState::removingfromsim, false, false},
        {0x10006, FlightPhase::parked, LiveState::adding2sim, true, true, LiveState::adding2sim, true, false},
        {0x10007, FlightPhase::taxi, LiveState::adding2sim, false, true, LiveState::adding2sim, false, true},
        {0x10008, FlightPhase::flying, LiveState::active, false, false, LiveState::active, false, false},
        {0x10009, FlightPhase::parking, LiveState::active, false, false, LiveState::active, false, false},
        {0x1000A, FlightPhase::birth, LiveState::buffer, false, false, LiveState::buffer, false, false},
    };
    for (const auto& c : cases) {
        liveAircraft.push_back(gf_live(c.hexId, c.phase, c.state));
        if (c.queued) {
            // The request is tied to the aircraft by the hex id as its id, and carries the
            // registration where a callsign is expected, the same text that gf_live gives the
            // aircraft.
            CreateRequest r;
            r.id = c.hexId;
            r.callsign = fmt::format("PH-{}", c.hexId);
            liveCreateQueue.push_back(r);
        }
    }
    CreateRequest other;
    // Belongs to none of the aircraft above, so it has to survive when the queue is searched for
    // theirs.
    other.id = 0x20000;
    liveCreateQueue.push_back(other);
    // Differs from the 500 set in MAX_LIVE_SEL below, so the 0 found there afterwards can be
    // traced to the hook.
    ownMaxLive = 0;  // the user's own choice: the trim removes every active aircraft left
    gf_settings().MAX_LIVE_SEL.setValue(500);
    // Set to a value other than zero so that the reset on leaving can be seen.
    gf_windowState().writeValue(&MainWindowState::standUpdates, 7, bands::counts);

    gf_leaveParkAirport();

    EXPECT_EQ(staticRemovals, 1);
    for (const auto& c : cases) {
        LiveAircraft* a = gf_findLiveByHexId(c.hexId);
        if (c.erased) {
            EXPECT_EQ(a, nullptr) << std::hex << c.hexId;
            continue;
        }
        ASSERT_NE(a, nullptr) << std::hex << c.hexId;
        EXPECT_EQ(a->standNumber == 0, c.standCleared) << std::hex << c.hexId;
        EXPECT_EQ(a->standIsCargo, !c.standCleared) << std::hex << c.hexId;
        EXPECT_EQ(a->removeWhenCreated, c.removeWhenCreated) << std::hex << c.hexId;
        // The trim to the user's own maximum takes the active ones that were left flying.
        const LiveState want = c.after == LiveState::active ? LiveState::removingfromsim : c.after;
        EXPECT_EQ(a->state, want) << std::hex << c.hexId;
    }
    ASSERT_EQ(liveCreateQueue.size(), 1u);
    EXPECT_EQ(liveCreateQueue.front().id, 0x20000u);
    EXPECT_EQ(gf_settings().MAX_LIVE_SEL.value(), 0);
    auto& w = gf_windowState();
    EXPECT_FALSE(w.standFileLoaded.load());
    EXPECT_EQ(w.standUpdates.load(), 0);
    EXPECT_EQ(w.readText(&MainWindowState::parkAirportName), "");
    EXPECT_EQ(w.readText(&MainWindowState::standFilePublisher), "");
    EXPECT_FALSE(w.handmadeStandFile.load());
    EXPECT_EQ(code(), "");
    EXPECT_FALSE(gf_parkAirportPlace().has_value());
    EXPECT_TRUE(stands.empty());
    EXPECT_TRUE(parkingPositions.empty());
    liveAircraft.clear();
    liveCreateQueue.clear();
}

// --- the reserved stand ---

struct ReserveCase {
    // The list file before and after, together with the front entry in memory, because the two may
    // differ: moving an entry to the front does not have to reach the file.
    const char* name;
    std::string list;      // the list file before
    bool atStand;          // the user stands at A2
    std::string fileAfter;
    std::string front;     // the front entry after: "ICAO,stand"
    std::string reserved;  // reservedStandId after
    bool unlisted = false; // the my_thirdparty entry of the airport taken out of the list
};
void PrintTo(const ReserveCase& c, std::ostream* os) { *os << c.name; }

// A user at A2 has that stand reserved whatever the list says. At no stand the listed one is kept,
// but D7 is not in the stand file, so it stays in the entry without being reserved. EHAM moves to
// the front in memory while the file keeps EGLL first.
const ReserveCase reserveCases[] = {
    {"FirstAtAStand", "EHAM,D7\n", true, "EHAM,A2\n", "EHAM,A2", "A2"},
    {"FirstAtNoStandKeepsIt", "EHAM,A1\n", false, "EHAM,A1\n", "EHAM,A1", "A1"},
    {"FirstUnknownStandNotReserved", "EHAM,D7\n", false, "EHAM,D7\n", "EHAM,D7", ""},
    {"ElsewhereAtNoStandMovesTheEntry", "EGLL\nEHAM,A1\n", false, "EGLL\nEHAM,A1\n", "EHAM,A1", "A1"},
    {"ElsewhereAtAStand", "EGLL\nEHAM,D7\n", true, "EGLL\nEHAM,A2\n", "EHAM,A2", "A2"},
    {"ThirdpartyEntryAtAStand", "EGLL\n", true, "EGLL\nEHAM,A2\n", "EHAM,A2", "A2"},
    {"ThirdpartyEntryAtNoStandNotWritten", "EGLL\n", false, "EGLL\n", "EHAM,", ""},
    {"NotListedAtAStand", "EGLL\n", true, "EGLL\nEHAM,A2\n", "EHAM,A2", "A2", true},
    {"NotListedAtNoStand", "EGLL\n", false, "EGLL\nEHAM\n", "EHAM,", "", true},
};

class ParkReservedStand : public ParkAirportTest, public ::testing::WithParamInterface<ReserveCase> {};

TEST_P(ParkReservedStand, FromTheListAndTheUserPosition) {
    const ReserveCase& c = GetParam();
    standFile("EHAM", eham, twoStands);
    list(c.list);
    // Reading the list gives EHAM an entry because its file lies in my_thirdparty, even when the
    // list file does not name it. Taking that entry out makes the airport truly unlisted.
    if (c.unlisted) {
        // The lock ends with this block, before gf_handleParkAirport works on the same list.
        std::lock_guard lock(parkAirportListMutex);
        parkAirports.remove_if([](const ParkAirport& e) { return e.icao == "EHAM"; });
    }
    // 0.003 degrees north is exactly where A2 stands. The other position is the airport's own,
    // about 111 m from A1 and so at no stand.
    placeUser(c.atStand ? LatLon{eham.lat + 0.003, eham.lon} : eham, 0.0, true);
    gf_handleParkAirport(true);
    ASSERT_TRUE(parkAirportOpen.load());
    EXPECT_EQ(listFile(), c.fileAfter) << logBody();
    {
        std::lock_guard lock(parkAirportListMutex);
        ASSERT_FALSE(parkAirports.empty());
        // An entry without a stand still gives the comma, which is why some rows expect it at the
        // end.
        EXPECT_EQ(parkAirports.front().icao + "," + parkAirports.front().reservedStand, c.front);
    }
    EXPECT_EQ(gf_parkAirportSnapshot().reservedStand, c.reserved);
    EXPECT_EQ(gf_reservedStandName(), c.reserved);
    EXPECT_EQ(gf_windowState().reservedStandFound.load(), !c.reserved.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ParkReservedStand, ::testing::ValuesIn(reserveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ParkAirportTest, RereadMovesTheReservation) {
    standFile("EHAM", eham, twoStands);
    list("EHAM,A1\n");
    placeUser(eham, 0.0, true);
    gf_handleParkAirport(true);
    ASSERT_EQ(gf_parkAirportSnapshot().reservedStand, "A1");
    // The flag is set by hand, so the check can show that moving the reservation clears it on the
    // old stand as well as setting it on the new one.
    lf_findStandByName("A1")->reserved = true;
    writeFile(gf_parkAirportListPath(), "EHAM,A2\n");
    std::string message;
    ASSERT_TRUE(gf_checkParkAirports(true, message));
    EXPECT_EQ(message, "reserved stand changed from 'A1' to 'A2'");
    EXPECT_EQ(gf_parkAirportSnapshot().reservedStand, "A2");
    EXPECT_FALSE(lf_findStandByName("A1")->reserved);
    EXPECT_TRUE(lf_findStandByName("A2")->reserved);
    // With the file unchanged a second check must report no move.
    message.clear();
    ASSERT_TRUE(gf_checkParkAirports(true, message));
    EXPECT_EQ(message, "park airports and stands are okay");
    // Not while parking is disabled.
    writeFile(gf_parkAirportListPath(), "EHAM,A1\n");
    // The file now names A1 again, but while parking is disabled the reservation stays at A2 and
    // the message does not mention a change.
    parkDisabled.store(true);
    message.clear();
    ASSERT_TRUE(gf_checkParkAirports(true, message));
    EXPECT_EQ(message, "park airports and stands are okay");
    EXPECT_EQ(gf_parkAirportSnapshot().reservedStand, "A2");
}

TEST_F(ParkAirportTest, TouchMovesOrAddsAndWritesOnlyANewEntry) {
    list("EGLL\nEHAM,D7\n");
    gf_touchParkAirport("EHAM", eham);
    // An entry already listed keeps its stand when it moves to the front, and the file is not
    // written for the move alone.
    EXPECT_EQ(entries(), (Entries{{"EHAM", "D7"}, {"EGLL", ""}}));
    EXPECT_EQ(listFile(), "EGLL\nEHAM,D7\n");
    gf_touchParkAirport("EDDF", LatLon{50.03, 8.57});
    EXPECT_EQ(entries().front(), (std::pair<std::string, std::string>{"EDDF", ""}));
    // The new entry is put on top of the file's own order. In memory EHAM stands before EGLL since
    // the first call, and that order does not get into the file.
    EXPECT_EQ(listFile(), "EDDF\nEGLL\nEHAM,D7\n");
}

TEST_F(ParkAirportTest, TheLinkRemembersTheUserStandWhileTheParkAirportIsFirst) {
    standFile("EHAM", eham, twoStands);
    list("EHAM,A1\n");
    placeUser(eham, 0.0, true);
    gf_handleParkAirport(true);
    // Called from a second thread, as the link would do it. The join comes before the file is
    // read, so the write is complete by then.
    std::thread link([] { gf_reserveUserStand("A2"); });
    link.join();
    EXPECT_EQ(listFile(), "EHAM,A2\n");
    EXPECT_EQ(gf_nearestStandName(LatLon{eham.lat + 0.003, eham.lon}), "A2");
}

// --- saving what was learned ---

class LearnedSaveTest : public ParkAirportTest {
protected:
    // Uses the immediate way on the ground, so the stands are loaded when it returns and the test
    // can learn options straight away.
    void open() {
        placeUser(eham, 0.0, true);
        gf_handleParkAirport(true);
        ASSERT_TRUE(parkAirportOpen.load());
    }
    static AircraftData aircraft(const std::string& registration) {
        TrafficIdent ident;
        ident.airline = "KLM";
        ident.type = "B738";
        ident.callsign = "KLM7";
        ident.registration = registration;
        AircraftData a(ident);
        a.hexId = 0x484111;
        return a;
    }
    // Turns each option into one line of text, so two visits can be compared as whole lists,
    // order, hours and flags included. An unknown stand gives an empty list.
    static std::vector<std::string> optionsAt(const std::string& id) {
        std::vector<std::string> out;
        if (Stand* s = lf_findStandByName(id))
            for (const auto& o : s->options)
                out.push_back(fmt::format("{}:{}:{}:{}:{}", o.registration, o.day, gf_bitset2hours(o.hours), o.real,
                                          o.fromBaseFile));
        return out;
    }
};

TEST_F(LearnedSaveTest, LearnedOptionsAreBackAfterLeavingAndComingBack) {
    standFile("EHAM", eham, twoStands);
    open();
    // Copied while the airport is open, as the file is looked for after closing.
    const std::filesystem::path learned = apfHeader.learnedPath;
    ASSERT_FALSE(learned.empty());
    ASSERT_TRUE(lt_addStandOption(1, aircraft("PH-AAA"), WeekTime{3, 20}, false));
    ASSERT_TRUE(lt_addStandOption(1, aircraft("PH-BBB"), true, WeekTime{3, 21}, false));
    const auto before = optionsAt("A1");
    ASSERT_EQ(before.size(), 2u);
    lf_closeParkAirport();
    EXPECT_TRUE(std::filesystem::exists(learned));
    EXPECT_NE(info().find(fmt::format(" '{}' saved with 2 updates", learned.string())), std::string::npos) << info();
    // Saving sets the count back, so the next visit starts from zero.
    EXPECT_EQ(learnedUpdates, 0);
    open();
    EXPECT_EQ(optionsAt("A1"), before);
    // What was learned at A1 must come back there and not at the other stand.
    EXPECT_TRUE(optionsAt("A2").empty());
    lf_closeParkAirport();
    open();
    EXPECT_EQ(optionsAt("A1"), before);  // no duplicates from a second round
}

TEST_F(LearnedSaveTest, UpdateCountsInTheMessage) {
    standFile("EHAM", eham, twoStands);
    // The rounds share one learned file. The last round adds PH-C0 again, which the round before
    // had saved, and it still counts, so the message says 2. A visit without updates is reported
    // as a save with 0.
    for (const int n : {0, 1, 2}) {
        open();
        for (int i = 0; i < n; ++i) ASSERT_TRUE(lt_addStandOption(2, aircraft(fmt::format("PH-C{}", i)), WeekTime{4, 10}, false));
        lf_closeParkAirport();
        const std::string want = n == 1 ? " saved with 1 update" : fmt::format(" saved with {} updates", n);
        EXPECT_NE(info().find(want), std::string::npos) << info();
        // Adding an s to the wanted text catches a plural after 1, which the search above would
        // accept, because it also finds the start of a longer word.
        EXPECT_EQ(info().find(want + "s"), std::string::npos) << info();
    }
}

TEST_F(LearnedSaveTest, ADroppedOptionSurvivesTheSave) {
    standFile("EHAM", eham, twoStands);
    open();
    ASSERT_TRUE(lt_addStandOption(1, aircraft("PH-AAA"), WeekTime{3, 20}, false));
    ASSERT_TRUE(lt_addStandOption(1, aircraft("PH-BBB"), WeekTime{3, 20}, false));
    // A sequence number of 0 takes the option out of the search only. It must still be written, so
    // both options are there after the next opening.
    lf_findStandByName("A1")->options[0].seq = 0;  // dropped by the search until the next renumbering
    lf_closeParkAirport();
    open();
    EXPECT_EQ(optionsAt("A1").size(), 2u);
}

TEST_F(LearnedSaveTest, APublisherWithABlankGetsItsFolder) {
    standFile("EHAM", eham, twoStands, "My Publisher");
    open();
    EXPECT_EQ(apfHeader.learnedPath, gf_learnedThirdpartyFolder() / "My Publisher" / "EHAM.xml");
    // The path is known from the moment of opening, but its folder is not created until the save.
    EXPECT_FALSE(std::filesystem::exists(gf_learnedThirdpartyFolder() / "My Publisher"));
    lf_closeParkAirport();
    EXPECT_TRUE(std::filesystem::is_directory(gf_learnedThirdpartyFolder() / "My Publisher"));
    EXPECT_TRUE(std::filesystem::exists(gf_learnedThirdpartyFolder() / "My Publisher" / "EHAM.xml"));
}

TEST_F(LearnedSaveTest, AFolderInTheWayFailsButTheParkAirportCloses) {
    standFile("EHAM", eham, twoStands);
    open();
    const std::filesystem::path learned = apfHeader.learnedPath;
    ASSERT_FALSE(learned.empty());
    std::filesystem::create_directories(learned);  // a folder where the file should be
    ASSERT_TRUE(lt_addStandOption(1, aircraft("PH-AAA"), WeekTime{3, 20}, false));
    lf_closeParkAirport();
    EXPECT_NE(info().find(fmt::format(" saving '{}' did not succeed", learned.string())), std::string::npos) << info();
    // The failed save is reported and what was learned is lost, yet it must not keep the airport
    // open or its stands loaded.
    EXPECT_EQ(code(), "");
    EXPECT_FALSE(parkAirportOpen.load());
    EXPECT_TRUE(stands.empty());
}

TEST_F(LearnedSaveTest, AFileMarkedToKeepIsLeftByteForByte) {
    standFile("EHAM", eham, twoStands);
    open();
    const std::filesystem::path learned = apfHeader.learnedPath;
    // This first visit just creates the file, so that there is something to keep.
    lf_closeParkAirport();
    ASSERT_TRUE(std::filesystem::exists(learned));
    open();
    const std::string bytes = readFile(learned);
    // Set after opening, and followed by a newly learned option, so that there is a change the
    // save would otherwise write.
    apfHeader.keepLearnedFile = true;
    ASSERT_TRUE(lt_addStandOption(1, aircraft("PH-AAA"), WeekTime{3, 20}, false));
    lf_closeParkAirport();
    EXPECT_EQ(readFile(learned), bytes);
}

TEST_F(LearnedSaveTest, HandmadeWritesEveryStandWithItsOptions) {
    standFile("EHAM", eham, twoStands);
    open();
    ASSERT_TRUE(lt_addStandOption(1, aircraft("PH-AAA"), WeekTime{3, 20}, false));
    // The mark is set while the airport is open and changes how the save works: A2 has no options
    // and is written all the same.
    apfHeader.handmade = true;
    const std::filesystem::path learned = apfHeader.learnedPath;
    lf_closeParkAirport();
    EXPECT_NE(info().find(" handmade '"), std::string::npos) << info();
    const std::string text = readFile(learned);
    EXPECT_NE(text.find("\"A1\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"A2\""), std::string::npos) << text;
    EXPECT_NE(text.find("PH-AAA"), std::string::npos) << text;
}

}  // namespace
}  // namespace qdx::test
