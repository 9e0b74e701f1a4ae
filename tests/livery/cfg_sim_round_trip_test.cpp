// A title read from an ANSI aircraft.cfg reaches the simulator stand-in (in the simulator's
// own code page) under the bytes the file holds.
#include <atomic>
#include <string>

#include <fmt/format.h>

#include "core/throttle.h"
#include "livery/cfg_file.h"
#include "livery/scan_state.h"
#include "simlink/link_fixture.h"

namespace qdx::test {
namespace {

namespace fs = std::filesystem;

// Follows one title from file to simulator: the cfg reader turns its ANSI bytes into UTF-8, the
// create queue takes that text, and the simulator knows the model only by the original bytes. A
// live aircraft therefore shows that the way back restores them.
class CfgSimRoundTripTest : public LinkTest {};

TEST_F(CfgSimRoundTripTest, AnAnsiTitleIsCreatedUnderItsOwnBytes) {
    const fs::path folder = fs::current_path() / "liveries" / "pkg";
    fs::create_directories(folder / "model");
    fs::create_directories(folder / "texture.A");
    writeFile(folder / "Jet.air", "air");
    // "Airbus A320 Société Générale ‰" in Windows-1252: E9, C9 and 89.
    const std::string titleBytes = "Airbus A320 Soci\xE9t\xE9 G\xC9n\xE9rale \x89";
    writeFile(folder / "aircraft.cfg", "[General]\natc_model=A320\n[fltsim.0]\ntitle=" + titleBytes +
                                           "\natc_parking_codes=DLH\nmodel=\ntexture=A\nsim=Jet\n");
    ScanState scan;
    const std::atomic<bool> cancel{false};
    const LiveryList records = lf_searchLiveriesinFile(scan, 1, folder / "aircraft.cfg", cancel, TaskSlot::claim());
    // ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(records.size(), 1u);
    const std::string title = records.front().title;
    // The byte 89 tells Windows-1252 from Latin-1: there it is a control character, here the per
    // mille sign, E2 80 B0.
    EXPECT_EQ(title, "Airbus A320 Soci\xC3\xA9t\xC3\xA9 G\xC3\x89n\xC3\xA9rale \xE2\x80\xB0");  // UTF-8 in the catalogue

    json s = scenarioWithModels("scenario_b.json");
    std::string hex;
    // JSON text is UTF-8 and cannot carry a lone E9, hence the hex. The cast keeps such bytes from
    // turning negative where char is signed.
    for (const char c : titleBytes) hex += fmt::format("{:02X}", static_cast<unsigned char>(c));
    s["models"].push_back({{"titleHex", hex}, {"type", "aircraft"}, {"atcModel", "A320"}});
    startSim(s);
    connect();
    knowUser();
    // Empties the event queue, so the events counted below come from the creation.
    takeSimEvents();
    gf_queueCreate({SIMCONNECT_DATA_INITPOSITION{50.04, 8.57, 0, 0, 0, 250, 1, 0}, "DLH1", title, 0x3B0001, false});
    ASSERT_TRUE(frames(4));
    gf_requestObjectsInRange(40 * 1852 + 10000);
    ASSERT_TRUE(frames());
    const auto events = takeSimEvents();
    EXPECT_TRUE(ofKind(events, SimEventKind::createFailed).empty());
    EXPECT_EQ(ofKind(events, SimEventKind::liveCreated).size(), 1u);
    EXPECT_EQ(logText().find("code page lacks"), std::string::npos);
}

}  // namespace
}  // namespace qdx::test
