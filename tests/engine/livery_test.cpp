// The engine's livery choices: a spawned live aircraft and a placed static one take their titles
// from the livery tables, with their names in the log lines; no title leaves a live aircraft's key
// behind; a refused title is forgotten for its hex id and, against the simulator stand-in, the
// next aircraft of the airline and type is created with another of its titles.
#include <functional>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/random.h"
#include "stand_fixture.h"
#include "engine/livery_choice.h"
#include "livery/livery_failures.h"
#include "livery/livery_tables.h"
#include "stand_in_fixture.h"

namespace qdx::test {
namespace {

using nlohmann::json;
using Titles = std::vector<std::string>;

// Differs from lf_cargo just in the last field, the flag by which the static test below gets one
// title at a cargo stand and the other at a pax stand.
LiveryData lf_pax(const char* airline, const char* type, const char* title) {
    return LiveryData{airline, type, title, "", 0, false};
}
LiveryData lf_cargo(const char* airline, const char* type, const char* title) {
    return LiveryData{airline, type, title, "", 0, true};
}

// Ticks before it asks, so a condition that already holds still costs one tick. Running out of
// ticks records a failure that does not stop the caller, which goes on with whatever state there
// is.
void lf_tickUntil(const std::function<bool()>& done, int limit) {
    for (int i = 0; i < limit; ++i) {
        tick();
        if (done()) return;
    }
    ADD_FAILURE() << "condition not reached in " << limit << " ticks";
}

// A live aircraft in the buffer with two samples, the first due now.
void lf_buffered(RecordSpec s) {
    // The record is taken by value, so the shift of time and longitude below stays in this
    // function and the caller's record still describes the first sample.
    gf_feed({gf_record(s)}, 0);
    s.timestamp += 5;
    s.lon += 0.005;
    gf_feed({gf_record(s)}, 5);
}

using EngineLiveryTest = EngineTest;

// One row gives the tables to choose from and the outcome. The log must equal the whole text
// written since logStart, so an extra line fails the row as well as a missing one.
struct LiveCase {
    const char* name;
    std::vector<LiveryData> catalogue;
    RegistrationTitles registrations;
    std::string title;  // empty: not created
    bool fsltl;
    std::string log;
};

// The second row offers two liveries that fit airline and type, and the registration table names
// one of them. It must win, and the log shows =1= for it where the plain airline and type match
// shows =2=.
TEST_F(EngineLiveryTest, ASpawnedAircraftTakesItsTitleFromTheTables) {
    // This is the identity of a default RecordSpec as the log prints it, padding included. A
    // change to those defaults has to be repeated here and in the key of the row without a livery.
    const std::string tag = "KLM1234  PH-BXA   AMS->LHR KLM B738";
    const std::vector<LiveCase> cases = {
        {"the airline's livery of the type", {lf_pax("KLM", "B738", "FSLTL_KLM 737"), lf_pax("ZZZ", "B738", "G")},
         {}, "FSLTL_KLM 737", true, fmt::format("          {} =2= FSLTL_KLM 737\n", tag)},
        {"the registration's own livery",
         {lf_pax("KLM", "B738", "KLM 737"), lf_pax("KLM", "B738", "KLM 737 PH-BXA")},
         {{"PH-BXA", "KLM 737 PH-BXA"}}, "KLM 737 PH-BXA", false,
         fmt::format("          {} =1= KLM 737 PH-BXA\n", tag)},
        {"no livery", {lf_pax("DLH", "A320", "Lufthansa A320")}, {}, "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows use the same hex id and registration, so a title remembered or a key noted in
        // one row could decide the next one if the engine kept its state.
        resetEngineAndLink();
        fillLiveryTables(c.catalogue, c.registrations);
        linkSentFrame();
        // Taken after the tables are filled and the link has its frame, so that logBody covers
        // what the ticks write and nothing from the preparation.
        logStart = logText().size();
        RecordSpec s;
        lf_buffered(s);
        tick(60);
        const auto creates = linkCreates();
        if (c.title.empty()) {
            EXPECT_TRUE(creates.empty());
            EXPECT_EQ(gf_findLiveByHexId(s.hexId), nullptr);
            // Without a livery the aircraft is dropped rather than kept untitled. What stays is
            // the key of airline, type and registration, and the hex id gets no remembered title.
            EXPECT_EQ(noMatchKeys, (std::set<std::string, std::less<>>{"KLM B738 PH-BXA"}));
            EXPECT_FALSE(hexIdTitles.contains(s.hexId));
        } else {
            ASSERT_EQ(creates.size(), 1u);
            EXPECT_EQ(creates[0].liveryTitle, c.title);
            const LiveAircraft* a = gf_findLiveByHexId(s.hexId);
            ASSERT_NE(a, nullptr);
            // The title has to agree in three places: the creation sent to the simulator, the live
            // aircraft, and the title remembered for the hex id.
            EXPECT_EQ(a->liveryTitle, c.title);
            EXPECT_EQ(a->fsltl, c.fsltl);
            EXPECT_EQ(hexIdTitles.at(s.hexId), c.title);
            EXPECT_TRUE(noMatchKeys.empty());
        }
        EXPECT_EQ(logBody(), c.log);
    }
}

TEST_F(EngineLiveryTest, AKeyWithoutLiveryIsNotSearchedAgainUntilTheReset) {
    fillLiveryTables({lf_pax("DLH", "A320", "Lufthansa A320")});
    RecordSpec s;
    lf_buffered(s);
    tick(5);
    ASSERT_EQ(noMatchKeys.size(), 1u);
    // Another hex id of the same airline, type and registration leaves without a search.
    fillLiveryTables({lf_pax("KLM", "B738", "KLM 737")});
    // The tables now hold a livery that would fit, so a new search would succeed. That nothing is
    // created shows that the noted key alone turned the aircraft away.
    s.hexId = 0x4840D7;
    lf_buffered(s);
    // As many ticks as the first test needs to see a creation, so an empty list here does not just
    // mean that it was asked too early.
    tick(60);
    EXPECT_TRUE(linkCreates().empty());
    logStart = logText().size();
    gf_logNoMatchList();
    EXPECT_EQ(logBody(), "\nNo match found for:\nKLM B738 PH-BXA\n\n");
    // The noted keys outlive a refill of the tables, as seen above, but not a traffic reset.
    gf_resetTraffic();
    EXPECT_TRUE(noMatchKeys.empty());
}

// The cargo flag is used twice, as a property of the stand and as the value expected on the
// aircraft placed there.
struct StaticCase {
    const char* name;
    bool standCargo;
    std::string title;  // empty: not placed
};

TEST_F(EngineLiveryTest, AStaticAircraftTakesItsTitleAndCargoFlagAtItsStand) {
    const std::vector<StaticCase> cases = {
        {"a cargo stand", true, "Lufthansa Cargo A320"},
        {"a pax stand", false, "Lufthansa A320"},
        {"no livery of the airline", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetEngineAndLink();
        if (c.title.empty()) {
            fillLiveryTables({lf_pax("KLM", "B738", "KLM 737")});
        } else {
            // Both liveries fit airline and type, so the stand's cargo flag is what tells them
            // apart.
            fillLiveryTables({lf_pax("DLH", "A320", "Lufthansa A320"), lf_cargo("DLH", "A320", "Lufthansa Cargo A320")});
        }
        // The parking position below refers to its stand by number, so both carry 1.
        stands.push_back(test::engineStand("B12", {52.31, 4.76}, 1.0, 1, c.standCargo, true, false));
        ParkingPosition p;
        p.standNumber = 1;
        p.airline = "DLH";
        p.type = "A320";
        p.callsign = "DLH400";
        p.registration = "D-AIBL";
        parkingPositions.push_back(p);
        TrafficIdent ident;
        ident.airline = "DLH";
        ident.type = "A320";
        // The position holds the plain callsign, while the static aircraft is logged with a star
        // behind it. The expected tags are built from the starred form.
        ident.callsign = "DLH400*";
        ident.registration = "D-AIBL";
        const AircraftData names(ident);
        logStart = logText().size();
        tick(200);  // a placement turn, then the hand-over in the next
        const auto creates = linkCreates();
        if (c.title.empty()) {
            EXPECT_TRUE(creates.empty());
            EXPECT_TRUE(staticAircraft.empty());
            // A static aircraft that finds no livery leaves a line in the log, unlike a live one,
            // for which the first test expects no text.
            EXPECT_EQ(logBody(), fmt::format("B12     : {} no livery match ...\n", names.shortTag()));
        } else {
            ASSERT_EQ(creates.size(), 1u);
            EXPECT_EQ(creates[0].liveryTitle, c.title);
            ASSERT_EQ(staticAircraft.size(), 1u);
            EXPECT_EQ(staticAircraft[0].cargo, c.standCargo);
            EXPECT_EQ(staticAircraft[0].liveryTitle, c.title);
            EXPECT_EQ(logBody(), fmt::format("          {} =2= {}\n", names.logTag(), c.title));
        }
        // A static aircraft is not counted among the live matches.
        EXPECT_EQ(matchStepCounts, (std::array<std::int32_t, 6>{}));
    }
}

// Two liveries fit, so a fresh choice could return either. The aircraft already holds one, and
// that one must come back, logged with =s= instead of a step number.
TEST_F(EngineLiveryTest, AStaticThatHasATitleKeepsIt) {
    fillLiveryTables({lf_pax("DLH", "A320", "Lufthansa A320"), lf_pax("DLH", "A320", "Lufthansa retro")});
    TrafficIdent ident;
    ident.airline = "DLH";
    ident.type = "A320";
    ident.callsign = "DLH400*";
    SimAircraft a(AircraftData(ident), 1, {52.31, 4.76}, 1.0, false);
    // The title is looked up after the tables are filled, because the lookup returns it as it is
    // stored there.
    a.liveryTitle = lf_findStoredTitle("Lufthansa retro");
    logStart = logText().size();
    // This is a cargo stand and the title held is a pax one, so the held title also goes before
    // the kind of stand.
    const Stand stand = test::engineStand("B12", {52.31, 4.76}, 1.0, 1, true, false, false);
    EXPECT_EQ(selectStaticLivery(a, stand), "Lufthansa retro");
    EXPECT_EQ(logBody(), fmt::format("          {} =s= Lufthansa retro\n", a.logTag()));
}

TEST_F(EngineLiveryTest, ARememberedTitleThatWasRefusedIsForgotten) {
    fillLiveryTables({lf_pax("KLM", "B738", "KLM 737"), lf_pax("KLM", "B738", "KLM 737 retro")});
    hexIdTitles[1] = lf_findStoredTitle("KLM 737");
    hexIdTitles[2] = lf_findStoredTitle("KLM 737 retro");
    // The report names callsign, title, type and airline but no hex id. The entry of hex id 1 is
    // checked after rememberedTitle(1) has run, so the test leaves open which of the two calls
    // removes it. Hex id 2 holds another title and keeps it.
    gf_liveryNotCreated("KLM1", "KLM 737", "B738", "KLM");
    EXPECT_EQ(rememberedTitle(1), "");
    EXPECT_FALSE(hexIdTitles.contains(1));
    EXPECT_EQ(rememberedTitle(2), "KLM 737 retro");
    EXPECT_EQ(rememberedTitle(3), "");
}

TEST_F(EngineLiveryTest, ARefusedCreationIsRememberedByTitleAndAircraftKind) {
    fillLiveryTables({lf_pax("KLM", "B738", "KLM 737"), lf_pax("KLM", "B738", "KLM 737 retro")});
    RecordSpec s;
    lf_buffered(s);
    lf_tickUntil([] { return !linkCreates().empty(); }, 100);
    // Either of the two titles may be chosen first, so the one that was sent is kept in a string
    // of its own for the comparison with the second creation.
    const std::string title(linkCreates()[0].liveryTitle);
    // The failure is matched to the aircraft by its hex id, and one tick is enough to remove the
    // aircraft, list the title and note the kind.
    queueEvent(SimEventKind::createFailed, 0, s.hexId);
    tick();
    EXPECT_EQ(gf_findLiveByHexId(s.hexId), nullptr);
    EXPECT_EQ(failedTitles, Titles{title});
    // The type comes first in this key, whereas the keys in noMatchKeys start with the airline.
    EXPECT_EQ(notCreatedAircraft, (std::set<std::string, std::less<>>{"B738 KLM"}));
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::infoText),
              fmt::format("KLM1234 '{}' could not be created by your Sim!", title));
    // The same hex id seen again, 30 s behind as live traffic is: its remembered title is
    // forgotten and the other one chosen.
    linkSentFrame();
    gf_setSnapshotBuffering(true);
    // The two samples sent by lf_buffered were at 0 and 5 s, and s still stands at 0. Adding 10
    // therefore puts this one after both, and the next follows at 15.
    s.timestamp += 10;
    gf_feed({gf_record(s)});
    tick();
    s.timestamp += 5;
    s.lon += 0.005;
    gf_feed({gf_record(s)});
    // In runUntil 500 ticks go with 5 s of timestamps, so being 30 s behind costs about 3000
    // ticks. The limit of 4000 leaves room for that, where 100 was enough without the delay.
    lf_tickUntil([] { return !linkCreates().empty(); }, 4000);
    ASSERT_FALSE(linkCreates().empty());
    EXPECT_NE(linkCreates()[0].liveryTitle, title);
    EXPECT_EQ(hexIdTitles.at(s.hexId), linkCreates()[0].liveryTitle);
}

// Against the stand-in simulator, which knows one of the two KLM 737 titles.
class LiveryRoadTest : public StandInTest {
protected:
    LiveryRoadTest() : StandInTest(gf_standInScenario("KLM 737")) {}

    // The creations the simulator received: (tail, title).
    std::vector<std::pair<std::string, std::string>> creations() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& e : calls("AICreateNonATCAircraft"))
            out.emplace_back(e["args"]["tail"].get<std::string>(), e["args"]["title"].get<std::string>());
        return out;
    }

    // Feeds the flight every 500 ticks, ticks and steps the simulator until `done`, looking every
    // 10 ticks.
    void runUntil(RecordSpec& flight, const std::function<bool()>& done, int limit) {
        // The condition is asked at i = 0 and then at every tenth tick, since a scan of the log or
        // the calls at each tick would be needless work.
        for (int i = 0; i < limit && (i % 10 != 0 || !done()); ++i) {
            // Feeding depends on the global tick count and not on i. Callers first run
            // tickToMultipleOf(500), or up to 499 ticks would pass before the flight is fed.
            if (tickCount.load() % 500 == 0) {
                gf_feed({gf_record(flight)});
                flight.timestamp += 5.0;
                flight.lon += 0.2777777777777778 / (60.0 * 0.6106494);
            }
            // The order matters: the engine sends its requests, the simulator handles them, and
            // the dispatch brings the answers back to the engine.
            tick();
            sim_->step();
            ASSERT_TRUE(gf_simClientDispatch());
        }
        ASSERT_TRUE(done());
    }

};

TEST_F(LiveryRoadTest, ATitleTheSimulatorRefusesIsNotHandedOutAgain) {
    gf_setSnapshotBuffering(true);
    // A fixed seed makes the random choices on this thread the same in each run.
    gf_threadRandomEngine().seed(11);
    fillLiveryTables({lf_pax("KLM", "B738", "KLM 737"), lf_pax("KLM", "B738", "KLM 737 broken")},
                     {{"PH-BXA", "KLM 737 broken"}});
    RecordSpec first;
    first.lat = 52.32;
    first.lon = 4.70;
    first.altitude = 2000;
    tickToMultipleOf(500);

    // The registration's own livery is not installed in the simulator: refused, shown, gone.
    const std::string info = "KLM1234 'KLM 737 broken' could not be created by your Sim!";
    runUntil(first, [&] { return logText().find(info) != std::string::npos; }, 5000);
    EXPECT_EQ(creations(), (std::vector<std::pair<std::string, std::string>>{{"KLM1234", "KLM 737 broken"}}));
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::infoText), info);
    EXPECT_EQ(gf_findLiveByHexId(first.hexId), nullptr);
    EXPECT_EQ(failedTitles, Titles{"KLM 737 broken"});

    // The next aircraft of the airline and type, with the same registration, gets the other title.
    RecordSpec next = first;
    // The registration stays the same and still points to the refused title, so this aircraft gets
    // the other one only if the refusal counts for a new hex id too.
    next.hexId = 0x4840D7;
    next.callsign = "KLM5678";
    // runUntil moved first on through its reference, so next continues from the time and place
    // where that flight ended, 100 s later.
    next.timestamp += 100.0;
    tickToMultipleOf(500);
    runUntil(next, [&] {
        const LiveAircraft* a = gf_findLiveByHexId(next.hexId);
        // A non-zero object id means that the simulator has answered, so the wait goes beyond the
        // mere sending of the creation.
        return a != nullptr && a->objectId != 0;
    }, 5000);
    const auto made = creations();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1], (std::pair<std::string, std::string>{"KLM5678", "KLM 737"}));
    EXPECT_EQ(failedTitles, Titles{"KLM 737 broken"});
    // The first aircraft was matched by its registration, step 1, and the second by airline and
    // type, step 2, as its registration's title had been refused.
    EXPECT_EQ(matchStepCounts, (std::array<std::int32_t, 6>{1, 1, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace qdx::test
