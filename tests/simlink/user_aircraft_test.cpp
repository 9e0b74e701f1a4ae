// The user aircraft: position and teleports, the heartbeat, title and model with the wing
// span rules, the simulator's UTC time, the user's stand, and failed requests.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "link_fixture.h"
#include "core/utf.h"
#include "simlink/sim_text.h"

namespace qdx::test {
namespace {

// Half a wing span in nautical miles from the full span in metres: 35.8 m gives 17.9 m, and 17.9 /
// 1852 is about 0.00967.
constexpr double lf_halfSpanNm(double metres) { return metres * 0.5 / 1852.0; }

// These tests run the link without its thread: connect() opens it and frames() moves it on, so
// each reply is handled at a known point. frames() returns false once the link has ended, as the
// error cases below rely on.
class UserAircraftTest : public LinkTest {
protected:
    void start(json scenario = fixtureJson("scenario_c.json")) {
        startSim(scenario);
        connect();
    }
    // Runs until the simulator's frame counter reaches the given number, so that an event set with
    // atFrame has taken place. A link that ends makes the ASSERT leave this helper, which keeps
    // the loop from running forever, but the calling test goes on.
    void frameUntil(std::uint64_t frame) {
        while (sim_->frame() < frame) ASSERT_TRUE(frames());
    }
    // Works on a copy of the scenario and replaces whole values under "user". A nested object such
    // as zulu is not merged, so the caller gives all of its fields.
    static json withUser(json s, const json& user) {
        for (const auto& [k, v] : user.items()) s["user"][k] = v;
        return s;
    }
};

struct TeleportCase {
    double nm;
    bool teleport;
};

class TeleportTest : public UserAircraftTest, public ::testing::WithParamInterface<TeleportCase> {};

// One minute of latitude is one nautical mile, so the jump is made by adding nm / 60 degrees:
// 10.01 miles is about 0.1668 degrees. The first reply must be in before frame 6, since a jump is
// measured between two replies.
TEST_P(TeleportTest, AJumpOfMoreThanTenMilesBetweenTwoRepliesIsATeleportOnce) {
    const TeleportCase& c = GetParam();
    json s = fixtureJson("scenario_c.json");
    s["events"] = json::array({{{"atFrame", 6}, {"action", "teleport"}, {"lat", 50.0379 + c.nm / 60.0}, {"lon", 8.5622}}});
    start(s);
    knowUser();  // the first reply: never a teleport
    EXPECT_FALSE(logged("Teleport"));
    EXPECT_FALSE(stopRequested());
    frameUntil(6);
    // All three replies come after the jump. Only the first differs from the one before it, so a
    // teleport must be logged once and not three times.
    for (int i = 0; i < 3; ++i) {
        gf_requestUserPosition();
        ASSERT_TRUE(frames());
    }
    EXPECT_NEAR(gf_distanceNm({50.0379, 8.5622}, gf_simUserPosition().position()), c.nm, 1e-6);
    EXPECT_EQ(loggedCount("Teleport"), c.teleport ? 1u : 0u);
    EXPECT_EQ(stopRequested(), c.teleport);
    if (c.teleport) {
        EXPECT_EQ(exitReason(), ExitReason::NewFlight);
        EXPECT_EQ(restartDelaySeconds(), 30);
    }
}

// The two distances lie just below and just above the limit of ten miles.
INSTANTIATE_TEST_SUITE_P(Distances, TeleportTest, ::testing::Values(TeleportCase{9.99, false}, TeleportCase{10.01, true}));

TEST_F(UserAircraftTest, APositionReplyIsCopiedWholeWithANegativeAltitudeStoredAsZero) {
    json s = fixtureJson("scenario_c.json");
    s["user"]["trajectory"][0]["altFt"] = -40.0;
    s["user"]["trajectory"][0]["groundSpeedKt"] = 3.5;
    start(s);
    // Before the first reply the id is 2. The reply brings the real one, checked as 1 further
    // down.
    EXPECT_EQ(userObjectId.load(), 2u);
    const UserPosition none = gf_requestUserPosition();
    EXPECT_TRUE(none.position().isNoPosition());  // the reply arrives later
    ASSERT_TRUE(frames());
    const UserPosition p = gf_simUserPosition();
    EXPECT_DOUBLE_EQ(p.latitude, 50.0379);
    EXPECT_DOUBLE_EQ(p.longitude, 8.5622);
    // The scenario gives angles in degrees, while the stored position has radians: a heading of 90
    // becomes about 1.571.
    EXPECT_NEAR(p.pitch, -1.0 * degToRad, 1e-12);
    EXPECT_NEAR(p.bank, 2.0 * degToRad, 1e-12);
    EXPECT_NEAR(p.heading, 90.0 * degToRad, 1e-12);
    EXPECT_EQ(p.altitude, 0.0);
    EXPECT_DOUBLE_EQ(p.groundSpeed, 3.5);
    EXPECT_EQ(p.zuluDayOfYear, 152);
    EXPECT_EQ(p.zuluYear, 2024);
    EXPECT_EQ(p.lightStates, 3);
    EXPECT_EQ(userObjectId.load(), 1u);
    const auto asked = calls("RequestDataOnSimObject");
    // One call to gf_requestUserPosition must lead to exactly one request, and connecting must not
    // have sent any of its own.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["request"], 109);
    EXPECT_EQ(asked[0]["define"], 403);
    EXPECT_EQ(asked[0]["object"], 0);
    EXPECT_EQ(asked[0]["period"], 1);
}

// The on-ground answer counts only once a position is known. The first heartbeat therefore sets
// oneSecondReport and leaves userOnGroundKnown false; after knowUser the next heartbeat sets both.
TEST_F(UserAircraftTest, TheHeartbeatBeforeAnyPositionSetsOnlyTheOneSecondReport) {
    start();
    gf_requestUserOnGroundEverySecond();
    ASSERT_TRUE(frames());
    EXPECT_TRUE(oneSecondReport.load());
    EXPECT_FALSE(userOnGroundKnown.load());
    EXPECT_FALSE(userOnGround.load());
    bool expected = true;
    // Resets the flag, so that the check after the next 32 frames sees a new report and not the
    // old one.
    EXPECT_TRUE(oneSecondReport.compare_exchange_strong(expected, false));  // the main loop's consumption
    knowUser();
    ASSERT_TRUE(frames(32));  // the next reply, a second later
    EXPECT_TRUE(oneSecondReport.load());
    EXPECT_TRUE(userOnGroundKnown.load());
    EXPECT_TRUE(userOnGround.load());
    const auto asked = calls("RequestDataOnSimObject");
    // At least one and not exactly one, because knowUser adds a position request. The heartbeat
    // was asked for first, so it is entry 0.
    ASSERT_GE(asked.size(), 1u);
    EXPECT_EQ(asked[0]["request"], 108);
    EXPECT_EQ(asked[0]["define"], 409);
    EXPECT_EQ(asked[0]["period"], 4);
}

struct TitleCase {
    const char* name;
    std::string sent;
    std::string shown;
};

// The limit counts characters, not bytes. Cutting at byte 48 could split a two-byte letter, which
// the UTF-8 check below would catch.
class TitleTest : public UserAircraftTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(TitleTest, IsCutToFortyEightCharacters) {
    const TitleCase& c = GetParam();
    start(withUser(fixtureJson("scenario_c.json"), {{"title", c.sent}}));
    gf_requestUserTitleAndModel();
    ASSERT_TRUE(frames());
    EXPECT_EQ(gf_userTitle(), c.shown);
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::userAircraftTitle), c.shown);
    EXPECT_TRUE(gf_isValidUtf8(gf_userTitle()));
    // A short title keeps its length, and a longer one is cut to 48 characters.
    EXPECT_EQ(gf_utf8Length(gf_userTitle()), std::min<std::size_t>(48, gf_utf8Length(c.sent)));
    EXPECT_EQ(loggedCount("          SimConnect: User aircraft title: " + c.shown), 1u);
    // The same title again is not logged again.
    gf_requestUserTitleAndModel();
    ASSERT_TRUE(frames());
    EXPECT_EQ(loggedCount("          SimConnect: User aircraft title: " + c.shown), 1u);
}

// NonAscii sends 57 characters and keeps 47 x and one Ü, which is 48 characters in 49 bytes.
// Exactly48 has 50 bytes but 48 characters and must pass uncut, which a limit in bytes would not
// allow.
INSTANTIATE_TEST_SUITE_P(
    Titles, TitleTest,
    ::testing::Values(TitleCase{"Short", "Stand-in 737 Lufthansa", "Stand-in 737 Lufthansa"},
                      TitleCase{"Sixty", std::string(60, 'T'), std::string(48, 'T')},
                      TitleCase{"NonAscii", std::string(47, 'x') + "ÜÖÄ Zürich", std::string(47, 'x') + "Ü"},
                      TitleCase{"Exactly48", std::string(46, 'a') + "éé", std::string(46, 'a') + "éé"}),
    [](const ::testing::TestParamInfo<TitleCase>& i) { return std::string(i.param.name); });

// Unlike an empty model, which is a user error, an empty title leaves the link alive.
TEST_F(UserAircraftTest, AnEmptyTitleIsOnlyLogged) {
    start(withUser(fixtureJson("scenario_c.json"), {{"title", ""}}));
    gf_requestUserTitleAndModel();
    ASSERT_TRUE(frames());
    EXPECT_TRUE(logged("! Title of your aircraft is empty?"));
    EXPECT_TRUE(gf_userTitle().empty());
}

TEST_F(UserAircraftTest, ATitleInTheSimulatorsCodePageArrivesAsUtf8) {
    json s = withUser(fixtureJson("scenario_c.json"), {{"title", "Cessna 172 Zürich €"}});
    s["textEncoding"] = "latin1";  // the stand-in sends ü as one byte; € has no Latin-1 byte and becomes "?"
    start(s);
    gf_requestUserTitleAndModel();
    ASSERT_TRUE(frames());
    EXPECT_EQ(gf_userTitle(), "Cessna 172 Zürich ?");
}

struct ModelCase {
    const char* name;
    std::string title;
    std::string model;
    double halfSpanNm;  // 0: an error instead
    // False when the span could not be found and the largest one, 79.8 m, is taken instead.
    bool known;
    std::string line;   // the result line, or the error text
};

class ModelTest : public UserAircraftTest, public ::testing::WithParamInterface<ModelCase> {};

// One call asks for two things, the title first and the model second. Handling both replies gives
// the half wing span, or a user error that ends the link without asking the program to stop.
TEST_P(ModelTest, GivesTheHalfWingSpan) {
    const ModelCase& c = GetParam();
    start(withUser(fixtureJson("scenario_c.json"), {{"title", c.title}, {"atcModel", c.model}}));
    gf_requestUserTitleAndModel();
    const bool alive = frames();
    const auto asked = calls("RequestDataOnSimObject");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0]["request"], 106);
    EXPECT_EQ(asked[0]["define"], 407);
    EXPECT_EQ(asked[1]["request"], 107);
    EXPECT_EQ(asked[1]["define"], 408);
    // The 0 in the table is a marker written as an exact literal, so comparing with == is sound
    // here.
    if (c.halfSpanNm == 0.0) {
        EXPECT_FALSE(alive);
        EXPECT_EQ(errorText(), c.line);
        EXPECT_FALSE(gf_userHalfWingspan());
        EXPECT_TRUE(linkBroken.load());
        EXPECT_FALSE(stopRequested());
        return;
    }
    ASSERT_TRUE(alive);
    ASSERT_TRUE(gf_userHalfWingspan());
    EXPECT_NEAR(*gf_userHalfWingspan(), c.halfSpanNm, 1e-12);
    EXPECT_EQ(gf_windowState().userModelKnown.load(), c.known);
    EXPECT_TRUE(logged("          model raw: " + c.model));
    EXPECT_TRUE(logged("          " + c.line)) << logText();
    // The notice must appear in the log and as info text for unknown models, and in neither place
    // for known ones.
    const std::string unknown = "User aircraft wing span unknown, max is taken instead, please report in my Forum!";
    EXPECT_EQ(logged(unknown), !c.known);
    EXPECT_EQ(infoText() == unknown, !c.known);
}

// B738 has a span of 35.8 m, so half is 17.9 m. ZZ99 and B737-800 are not found and get 79.8 m,
// the same span as the A388. Camerapod and Crew Vessel count as known with 28.7 m, though they are
// no aircraft types. In AerosoftTitle the model AIRBUS says too little, so A320 is taken from the
// title. In AerosoftTitleKnownModel the title says A321, but the model A388 is known and wins.
INSTANTIATE_TEST_SUITE_P(
    Models, ModelTest,
    ::testing::Values(
        ModelCase{"KnownFourCharacters", "Stand-in 737", "B738", lf_halfSpanNm(35.8), true,
                  "SimConnect: User aircraft model: B738, half wing span: 17.9 meter, category: Large"},
        ModelCase{"UnknownFourCharacters", "Stand-in Twin", "ZZ99", lf_halfSpanNm(79.8), false,
                  "SimConnect: User aircraft model: ZZ99, category: Light"},
        ModelCase{"MoreThanFourCharacters", "Stand-in 737", "B737-800", lf_halfSpanNm(79.8), false,
                  "SimConnect: User aircraft model: B737-800, category: Light"},
        ModelCase{"Camerapod", "Camera", "camerapod", lf_halfSpanNm(28.7), true, "SimConnect: User aircraft model: camerapod"},
        ModelCase{"CrewVessel", "Boat", "Crew Vessel 1", lf_halfSpanNm(28.7), true,
                  "SimConnect: User aircraft model: Crew Vessel 1"},
        ModelCase{"AerosoftTitle", "Aerosoft A320 Lufthansa D-AIZB", "AIRBUS", lf_halfSpanNm(35.8), true,
                  "SimConnect: User aircraft model deduced from title: A320, half wing span: 17.9 meter, category: Large"},
        ModelCase{"AerosoftTitleKnownModel", "Aerosoft A321 Iberia", "A388", lf_halfSpanNm(79.8), true,
                  "SimConnect: User aircraft model: A388, half wing span: 39.9 meter, category: Heavy"},
        ModelCase{"Helicopter", "Airbus H145", "H145", lf_halfSpanNm(11.0), true,
                  "SimConnect: User aircraft model: H145, half wing span: 5.5 meter, category: Rotorcraft"},
        ModelCase{"Empty", "Stand-in 737", "", 0.0, false,
                  "71: atc_model= in [General] section of your aircraft.cfg is empty or missing"}),
    [](const ::testing::TestParamInfo<ModelCase>& i) { return std::string(i.param.name); });

std::atomic<int> lf_failingRepaints{0};
void lf_failOnce(const Rect&, bool) {
    // The exchange clears the counter before throwing, so only the first repaint fails and those
    // that follow it pass.
    if (lf_failingRepaints.exchange(0) > 0) throw std::runtime_error("repaint failed");
}

// The empty title is merely logged, which leaves the one failing repaint for the unknown model
// ZZ99. The plain runtime_error must come out as user error 73: the link is broken, but the
// session is not ended and no stop is requested.
TEST_F(UserAircraftTest, AnyOtherErrorWhileTheModelIsReadBecomesUserError73) {
    start(withUser(fixtureJson("scenario_c.json"), {{"title", ""}, {"atcModel", "ZZ99"}}));
    lf_failingRepaints = 1;
    gf_setInvalidateHook(&lf_failOnce);
    gf_requestUserTitleAndModel();
    EXPECT_FALSE(frames());
    EXPECT_EQ(errorText(), "73: It looks like you have not selected an aircraft as user vehicle");
    EXPECT_EQ(hooks_.noLongerConnected.load(), 0);
    EXPECT_FALSE(stopRequested());
    EXPECT_TRUE(linkBroken.load());
}

// The day is the day of the year and starts at 1; the seconds count from midnight.
struct EpochCase {
    std::int64_t year, day, seconds;
};

class EpochTest : public ::testing::TestWithParam<EpochCase> {};

TEST_P(EpochTest, CountsSecondsSince1970) {
    const EpochCase& c = GetParam();
    using namespace std::chrono;
    const sys_days first = year_month_day{year{static_cast<int>(c.year)}, January, day{1}};
    // The expected value comes from the standard calendar, apart from the code under test. For day
    // 60 of 2000 at 3600 s it is 946684800 for 1 January, plus 59 days (5097600), plus 3600, which
    // makes 951786000.
    const std::int64_t expected =
        duration_cast<seconds>((first + days{c.day - 1}).time_since_epoch()).count() + c.seconds;
    // The function takes the day before the year, the other way round from EpochCase. All three
    // are integers, so the compiler would not notice a swap.
    EXPECT_EQ(gf_simUtcEpochOf(c.day, c.year, c.seconds), expected);
}

// The dates cover the start of the count, 29 February in 2000, the last second of a leap year, an
// ordinary new year, and 28 February 2100, a year divisible by four that is not a leap year.
INSTANTIATE_TEST_SUITE_P(Dates, EpochTest,
                         ::testing::Values(EpochCase{1970, 1, 0}, EpochCase{2000, 60, 3600}, EpochCase{2024, 366, 86399},
                                           EpochCase{2023, 1, 43200}, EpochCase{2100, 59, 1}));

// Plain numbers that need no calendar code: 951782400 is 11016 days of 86400 seconds, that is
// 10957 days up to the year 2000 and 59 more.
TEST(EpochValues, KnownDates) {
    EXPECT_EQ(gf_simUtcEpochOf(1, 1970, 0), 0);
    EXPECT_EQ(gf_simUtcEpochOf(60, 2000, 0), 951782400);       // 29 February 2000
    EXPECT_EQ(gf_simUtcEpochOf(366, 2024, 0), 1735603200);     // 31 December 2024
}

TEST_F(UserAircraftTest, TheSimulatorsUtcTimeIsKeptOnlyWhileTheAccountAllowsATimeShift) {
    start(withUser(fixtureJson("scenario_c.json"), {{"zulu", {{"time", 3600}, {"dayOfYear", 60}, {"year", 2000}}}}));
    knowUser();
    EXPECT_EQ(simUtcEpoch.load(), 0);
    // The permission is looked at when a reply is handled, so a new request is needed before the
    // time is stored.
    rtProfessional = true;
    gf_requestUserPosition();
    ASSERT_TRUE(frames());
    const UserPosition p = gf_simUserPosition();
    EXPECT_EQ(p.zuluDayOfYear, 60);
    EXPECT_EQ(simUtcEpoch.load(), gf_simUtcEpochOf(60, 2000, p.zuluTime));
    // The simulator's time runs on with the frames, so a range is checked instead of 3600 exactly.
    // The epoch above is worked out from the same reply and can be compared exactly.
    EXPECT_GE(p.zuluTime, 3600);
    EXPECT_LT(p.zuluTime, 3602);
}

TEST_F(UserAircraftTest, TheStandNearTheUserIsShownWhenItChanges) {
    hooks_.answerStand("A12");
    start();
    knowUser();
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::userStand), "A12");
    EXPECT_EQ(gf_userStandName(), "A12");
    // An empty answer means that no stand is near. The next reply must clear the shown name and
    // not keep A12.
    hooks_.answerStand("");
    gf_requestUserPosition();
    ASSERT_TRUE(frames());
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::userStand), "");
    // standQueries is read directly here, so the test takes the mutex of the hooks itself.
    std::lock_guard lock(hooks_.mutex);
    ASSERT_FALSE(hooks_.standQueries.empty());
    EXPECT_DOUBLE_EQ(hooks_.standQueries.back().lat, 50.0379);
}

struct StandCase {
    const char* name;
    bool heartbeat;  // userOnGroundKnown
    double groundSpeedKt;
    const char* stand;
    bool remembered;
};

class RememberStandTest : public UserAircraftTest, public ::testing::WithParamInterface<StandCase> {};

// The stand is reserved when the link ends, provided that the heartbeat has reported, the user is
// slow enough and a stand is near. Until gf_simClientLeave nothing may be reserved.
TEST_P(RememberStandTest, TheUsersStandIsRememberedWhenTheLinkEnds) {
    const StandCase& c = GetParam();
    json s = fixtureJson("scenario_c.json");
    s["user"]["trajectory"][0]["groundSpeedKt"] = c.groundSpeedKt;
    hooks_.answerStand(c.stand);
    start(s);
    knowUser();
    // Without this request userOnGroundKnown stays false, which is what the NoHeartbeat case
    // needs.
    if (c.heartbeat) {
        gf_requestUserOnGroundEverySecond();
        ASSERT_TRUE(frames());
        ASSERT_TRUE(userOnGroundKnown.load());
    }
    EXPECT_TRUE(hooks_.reserved().empty());
    gf_simClientLeave();
    EXPECT_EQ(hooks_.reserved(), c.remembered ? std::vector<std::string>{c.stand} : std::vector<std::string>{});
    EXPECT_TRUE(logged("SimConnect closed ok"));
    EXPECT_FALSE(gf_windowState().simConnected.load());
}

// A speed of 2.0 knots still counts as parked and 2.5 does not. Each of the last three cases
// breaks one condition and keeps the other two, so a failure points to that condition.
INSTANTIATE_TEST_SUITE_P(Stands, RememberStandTest,
                         ::testing::Values(StandCase{"Parked", true, 0.0, "V12", true},
                                           StandCase{"SlowTaxi", true, 2.0, "V12", true},
                                           StandCase{"Taxiing", true, 2.5, "V12", false},
                                           StandCase{"NoHeartbeat", false, 0.0, "V12", false},
                                           StandCase{"NoStandNear", true, 0.0, "", false}),
                         [](const ::testing::TestParamInfo<StandCase>& i) { return std::string(i.param.name); });

// Loading a flight reserves the stand by itself, with no call to gf_simClientLeave. The position
// and the heartbeat must both be in before the event at frame 5.
TEST_F(UserAircraftTest, ALoadedFlightRemembersTheStandToo) {
    json s = fixtureJson("scenario_c.json");
    s["events"] = json::array({{{"atFrame", 5}, {"action", "flightLoaded"}}});
    hooks_.answerStand("B7");
    start(s);
    knowUser();
    gf_requestUserOnGroundEverySecond();
    frameUntil(5);
    EXPECT_EQ(hooks_.reserved(), std::vector<std::string>{"B7"});
}

struct FailedRequest {
    const char* call;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*request)();
    const char* line;
};

class FailedRequestTest : public UserAircraftTest, public ::testing::WithParamInterface<FailedRequest> {};

TEST_P(FailedRequestTest, MarksTheLinkBrokenAndStopsForARestart) {
    const FailedRequest& c = GetParam();
    json s = fixtureJson("scenario_c.json");
    // One call is set to fail from frame 3 on. Further calls would succeed, so a request sent
    // later in spite of the broken link would show up in calls().
    s["events"] = json::array({{{"atFrame", 3}, {"action", "failCall"}, {"call", c.call}, {"count", 1}}});
    start(s);
    frameUntil(3);
    // No frame follows: the failure is seen in the result of the call itself, and the link is
    // marked at once.
    c.request();
    EXPECT_TRUE(logged(c.line));
    EXPECT_TRUE(logged("SimConnect request error"));
    EXPECT_TRUE(linkBroken.load());
    EXPECT_EQ(exitReason(), ExitReason::SimconnectError);
    // The restart waits 9 seconds here, against 30 after a teleport.
    EXPECT_EQ(restartDelaySeconds(), 9);
    // Nothing more is asked once the link is broken.
    gf_requestUserPosition();
    gf_requestUserTitleAndModel();
    EXPECT_TRUE(calls("RequestDataOnSimObject").empty());
}

// All three requests go through the same simulator call, so the log line is what tells which of
// them failed.
INSTANTIATE_TEST_SUITE_P(
    Requests, FailedRequestTest,
    ::testing::Values(
        FailedRequest{"RequestDataOnSimObject", [] { gf_requestUserPosition(); }, "==> SimConnect request user ac position fails"},
        FailedRequest{"RequestDataOnSimObject", [] { gf_requestUserTitleAndModel(); }, "==> SimConnect request user ac title fails"},
        FailedRequest{"RequestDataOnSimObject", [] { gf_requestUserOnGroundEverySecond(); },
                      "==> SimConnect request ac gnd/air fails"}));

}  // namespace
}  // namespace qdx::test
