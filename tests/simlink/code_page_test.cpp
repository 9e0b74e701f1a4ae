// Texts against the stand-in in the simulator's own code page: creations whose titles have
// accented letters, the log line for characters the code page lacks, and texts read back.
#include <gtest/gtest.h>

#include "link_fixture.h"
#include "simlink/link_internal.h"
#include "simlink/sim_text.h"

namespace qdx::test {
namespace {

constexpr std::uint32_t kRadius = 40 * 1852 + 10000;
const SIMCONNECT_DATA_INITPOSITION kOnGround{50.04, 8.57, 0, 0, 0, 250, 1, 0};

class CodePageTest : public LinkTest {
protected:
    // The stand-in in its default text encoding, with liveries whose titles are not ASCII.
    void start() {
        json s = scenarioWithModels("scenario_b.json");
        ASSERT_FALSE(s.contains("textEncoding"));
        s["models"].push_back({{"title", "Airbus A330 Aéroports de Paris"}, {"type", "aircraft"}, {"atcModel", "A333"}});
        s["models"].push_back({{"title", "Boeing 777 Lufthansa Cargo Köln Süd"}, {"type", "aircraft"}, {"atcModel", "B77L"}});
        startSim(s);
        connect();
        knowUser();
        takeSimEvents();
    }

    // Queues one creation and lets the simulator answer it; the events that came back.
    std::vector<SimEvent> create(const std::string& title, const std::string& callsign, std::uint32_t id) {
        gf_queueCreate({kOnGround, callsign, title, id, false});
        EXPECT_TRUE(frames(4));
        gf_requestObjectsInRange(kRadius);
        EXPECT_TRUE(frames());
        return takeSimEvents();
    }
};

TEST_F(CodePageTest, AnAccentedTitleIsCreatedInTheDefaultEncoding) {
    start();
    struct {
        std::string title, callsign;
        std::uint32_t id;
    } const cases[] = {
        {"Airbus A330 Aéroports de Paris", "ADP33", 0x3A0001},
        {"BOEING 777 LUFTHANSA CARGO Köln Süd", "GEC77", 0x3A0002},  // the simulator matches titles without case
        {"Airbus A321 Iberia Ñandú Zürich", "IBE31", 0x3A0003},
    };
    for (const auto& c : cases) {
        const auto events = create(c.title, c.callsign, c.id);
        EXPECT_TRUE(ofKind(events, SimEventKind::createFailed).empty()) << c.title;
        const auto created = ofKind(events, SimEventKind::liveCreated);
        ASSERT_EQ(created.size(), 1u) << c.title;
        EXPECT_EQ(created[0].arg, c.id);
        EXPECT_EQ(objectInWorld(created[0].objectId)["atcId"], c.callsign);
    }
    std::lock_guard lock(simConnectMutex);
    EXPECT_TRUE(gf_linkQueues().pendingCreates.empty());
    EXPECT_EQ(logText().find("code page lacks"), std::string::npos);
}

TEST_F(CodePageTest, ATitleWithACharacterTheCodePageLacksIsRefusedAndLoggedOnce) {
    start();
    const std::string title = "Tupolev Tu-154 Аэрофлот";
    const std::string line = "SimConnect: 'Tupolev Tu-154 Аэрофлот' has characters that the simulator's code page lacks, "
                             "sent as 'Tupolev Tu-154 ????????'";
    const auto first = create(title, "AFL154", 0x3A0011);
    const auto failed = ofKind(first, SimEventKind::createFailed);
    ASSERT_EQ(failed.size(), 1u) << "no installed livery has that title";
    EXPECT_EQ(failed[0].arg, 0x3A0011u);
    const auto sent = calls("AICreateNonATCAircraft");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["title"], "Tupolev Tu-154 ????????");
    EXPECT_EQ(loggedCount(line), 1u);

    create(title, "AFL155", 0x3A0012);
    EXPECT_EQ(calls("AICreateNonATCAircraft").size(), 2u);
    EXPECT_EQ(loggedCount(line), 1u) << "one line per text, however often it is sent";

    EXPECT_EQ(gf_toSimText("Ilyushin Il-96 Росси́я"), "Ilyushin Il-96 ???????");
    EXPECT_EQ(loggedCount("SimConnect: 'Ilyushin Il-96 Росси́я' has characters that the simulator's code page lacks, "
                          "sent as 'Ilyushin Il-96 ???????'"),
              1u)
        << "another text has its own line";
}

TEST_F(CodePageTest, ATitleFromTheSimulatorArrivesAsUtf8) {
    json s = scenarioWithModels("scenario_b.json");
    // "Cessna 172 Ç Œ “€” ƒ" in the code page's own bytes, 0x80..0x9F among them.
    s["user"].erase("title");
    s["user"]["titleHex"] = "436573736E612031373220C7208C209380942083";
    startSim(s);
    connect();
    knowUser();
    gf_requestUserTitleAndModel();
    ASSERT_TRUE(frames());
    EXPECT_EQ(gf_userTitle(), "Cessna 172 Ç Œ “€” ƒ");
    EXPECT_EQ(gf_windowState().readText(&MainWindowState::userAircraftTitle), "Cessna 172 Ç Œ “€” ƒ");
}

}  // namespace
}  // namespace qdx::test
