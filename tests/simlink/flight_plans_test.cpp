// AI flight-plan files: the exact bytes, the plan type by category, the folder's life, and
// the stand-in simulator loading a plan the link wrote.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <fmt/format.h>

#include "link_fixture.h"
#include "simlink/flight_plans.h"
#include "simlink/sim_text.h"

namespace qdx::test {
namespace {

namespace fs = std::filesystem;

// Makes a folder refuse changes to its entries for the scope: without write permission for
// an ordinary user, with the immutable attribute for root. `ok()` is false when neither
// works on this machine.
class LockedFolder {
public:
    // Root passes permission checks whatever the mode bits say, so chmod alone would lock nothing
    // for it; that is why the two kinds of user take different paths here.
    explicit LockedFolder(fs::path folder) : folder_(std::move(folder)) {
        if (::geteuid() != 0) {
            ::chmod(folder_.c_str(), 0500);
            // Tells the destructor which of the two locks it has to undo.
            chmodded_ = true;
        } else {
            const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                // The flags are read first and one bit is added, so the folder's other attributes
                // survive the write back.
                flags |= FS_IMMUTABLE_FL;
                // Stays false on a file system without such attributes, and the destructor then
                // leaves the folder's flags alone.
                immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            }
            if (fd >= 0) ::close(fd);
        }
        // Only a real refusal counts.
        const fs::path probe = folder_ / "probe";
        // Opening for output would create a new entry, which is exactly what a locked folder must
        // refuse. A successful open therefore means that the lock does not hold, and `ok_` stays
        // false.
        std::ofstream out(probe);
        if (out.is_open()) {
            out.close();
            std::error_code ec;
            // The probe is removed again so that a folder that could not be locked holds only what
            // the test put there. The error-code overload keeps a failure from throwing out of the
            // constructor.
            fs::remove(probe, ec);
        } else {
            ok_ = true;
        }
    }
    // Undoes the lock at the end of the scope. Without this, neither a later removal in the same
    // test nor a cleanup of the folder could delete the entries. The chmod path sets 0700 and does
    // not bring back an earlier mode.
    ~LockedFolder() {
        if (chmodded_) ::chmod(folder_.c_str(), 0700);
        if (immutable_) {
            const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                // Clears only the immutable bit, on flags read afresh, and leaves the other
                // attributes as they are.
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) ::close(fd);
        }
    }
    // A copy would unlock the folder in its own destructor while the first object still counts on
    // the lock.
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    bool ok() const { return ok_; }

private:
    fs::path folder_;
    bool chmodded_ = false;
    bool immutable_ = false;
    // Set only after the probe was refused, so it reports the effect and not the success of chmod
    // or ioctl.
    bool ok_ = false;
};

class FlightPlanTest : public LinkTest {
protected:
    // Googletest builds a new fixture for each test, so each one starts with this path below its
    // own `dir_`. The path is only set here; the folder is first made by
    // gf_createFlightPlanFolder().
    FlightPlanTest() { gf_setDataFolder(dir_.path() / "appdata" / "VLMR_P3D"); }
};

TEST_F(FlightPlanTest, WritesTheGoldenBytes) {
    ASSERT_TRUE(gf_createFlightPlanFolder());
    // gf_flightPlanPath() gives just a file name, so it has to be joined to the plan folder before
    // it is written.
    const fs::path file = gf_flightPlanFolder() / gf_flightPlanPath(1234);
    EXPECT_EQ(gf_flightPlanPath(1234), fs::path("1234.pln"));
    ASSERT_TRUE(gf_writeFlightPlan(file, AircraftCategory::Heavy, "EDDF", "KJFK"));
    EXPECT_EQ(readFile(file), fixtureText("plan_golden.pln"));
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(gf_flightPlanFolder()), fs::directory_iterator{}), 1);
}

TEST_F(FlightPlanTest, ThePlanTypeFollowsTheCategory) {
    // Light, HighPerf and Rotorcraft give VFR, the other three IFR. A new category needs its own
    // row here to be covered.
    const std::pair<AircraftCategory, const char*> cases[] = {
        {AircraftCategory::Light, "VFR"},    {AircraftCategory::Buzjets, "IFR"},  {AircraftCategory::Large, "IFR"},
        {AircraftCategory::Heavy, "IFR"},    {AircraftCategory::HighPerf, "VFR"}, {AircraftCategory::Rotorcraft, "VFR"},
    };
    for (const auto& [category, type] : cases) {
        const std::string text = gf_flightPlanText(category, "EDDM", "EDDF");
        // The newlines on both sides make the element fill a line of its own, so a match inside a
        // longer line does not count.
        EXPECT_NE(text.find(fmt::format("\n<FPType>{}</FPType>\n", type)), std::string::npos) << type;
    }
}

TEST_F(FlightPlanTest, EmptyAirportsGiveEmptyElementsAndOddCodesStayText) {
    const std::string empty = gf_flightPlanText(AircraftCategory::Large, "", "");
    // An unknown airport keeps its element, with nothing between the tags, so the plan has the
    // same lines whether or not the airports are known.
    EXPECT_NE(empty.find("\n<DepartureID></DepartureID>\n<DestinationID></DestinationID>\n"), std::string::npos);
    const std::string odd = gf_flightPlanText(AircraftCategory::Large, "<X>&", "\"Y'");
    // All five characters that XML reserves are covered: <X>& must become &lt;X&gt;&amp; and "Y'
    // must become &quot;Y&apos;. Unescaped, such a code would break the document's structure.
    EXPECT_NE(odd.find("\n<DepartureID>&lt;X&gt;&amp;</DepartureID>\n<DestinationID>&quot;Y&apos;</DestinationID>\n"),
              std::string::npos);
}

TEST_F(FlightPlanTest, TheSameObjectIdOverwritesThePlan) {
    ASSERT_TRUE(gf_createFlightPlanFolder());
    const fs::path file = gf_flightPlanFolder() / gf_flightPlanPath(77);
    ASSERT_TRUE(gf_writeFlightPlan(file, AircraftCategory::Heavy, "EDDF", "KJFK"));
    ASSERT_TRUE(gf_writeFlightPlan(file, AircraftCategory::Rotorcraft, "EDDM", "LOWI"));
    // Comparing the whole file shows that nothing of the first plan is left, neither its IFR type
    // nor its airports.
    EXPECT_EQ(readFile(file), gf_flightPlanText(AircraftCategory::Rotorcraft, "EDDM", "LOWI"));
}

TEST_F(FlightPlanTest, AnUnwritablePlanIsReportedFalse) {
    ASSERT_TRUE(gf_createFlightPlanFolder());
    // The parent folder "missing" does not exist. The writer does not create it and answers false,
    // without an exception.
    EXPECT_FALSE(gf_writeFlightPlan(gf_flightPlanFolder() / "missing" / "1.pln", AircraftCategory::Heavy, "A", "B"));
}

TEST_F(FlightPlanTest, TheFolderLivesForOneSession) {
    EXPECT_FALSE(fs::exists(dataFolder()));
    // The data folder does not exist yet either, so this call has to create both levels.
    ASSERT_TRUE(gf_createFlightPlanFolder());
    EXPECT_EQ(gf_flightPlanFolder(), dataFolder() / "orig_dest");
    EXPECT_TRUE(fs::is_directory(gf_flightPlanFolder()));
    EXPECT_TRUE(gf_createFlightPlanFolder());  // already there
    for (std::uint32_t id : {3u, 4u})
        ASSERT_TRUE(gf_writeFlightPlan(gf_flightPlanFolder() / gf_flightPlanPath(id), AircraftCategory::Large, "EDDF", "EDDM"));
    // Only plan 3 goes. Plan 4 stays on purpose, so that the folder removal below has to deal with
    // a folder that is not empty.
    EXPECT_TRUE(gf_removeFlightPlanFile(3));
    EXPECT_FALSE(fs::exists(gf_flightPlanFolder() / "3.pln"));
    EXPECT_TRUE(gf_removeFlightPlanFile(3));  // already gone
    EXPECT_TRUE(gf_removeFlightPlanFolder());
    EXPECT_FALSE(fs::exists(gf_flightPlanFolder()));
    // The removal ends at "orig_dest"; the data folder above it must survive.
    EXPECT_TRUE(fs::exists(dataFolder()));
    EXPECT_TRUE(gf_removeFlightPlanFolder());  // nothing left to remove
}

TEST_F(FlightPlanTest, AFailedRemovalIsLoggedAndNeverThrown) {
    ASSERT_TRUE(gf_createFlightPlanFolder());
    // A subfolder with a file in it gives the recursive removal something to fail on below the top
    // level.
    const fs::path held = gf_flightPlanFolder() / "held";
    fs::create_directories(held);
    writeFile(held / "9.pln", "plan");
    ASSERT_TRUE(gf_writeFlightPlan(gf_flightPlanFolder() / gf_flightPlanPath(9), AircraftCategory::Large, "A", "B"));
    {
        LockedFolder lockedPlans(gf_flightPlanFolder());
        // Both levels are locked because deleting a file needs write access to the folder that
        // holds it. With only the outer lock, held/9.pln could still be deleted. Mode 0500 keeps
        // the search bit, so the inner folder can still be reached after the outer one is locked.
        LockedFolder lockedHeld(held);
        // The skip returns from the test, and both destructors still run on the way out, so no
        // locked folder is left behind.
        if (!lockedPlans.ok() || !lockedHeld.ok()) GTEST_SKIP() << "this machine cannot make a folder refuse changes";
        // Starts as true so that the false expected below can only come from the call itself.
        bool removed = true;
        EXPECT_NO_THROW(removed = gf_removeFlightPlanFile(9));
        EXPECT_FALSE(removed);
        EXPECT_NE(logText().find("gf_removeFlightPlanFile: "), std::string::npos);
        EXPECT_NO_THROW(removed = gf_removeFlightPlanFolder());
        EXPECT_FALSE(removed);
        // The immutable attribute gives "Operation not permitted", missing write permission gives
        // "Permission denied". Which one appears depends on the user running the test, so the two
        // counts are added; the sum of 1 also means that the failure is logged once and not per
        // entry.
        EXPECT_EQ(loggedCount("gf_removeFlightPlanFolder: Operation not permitted") +
                      loggedCount("gf_removeFlightPlanFolder: Permission denied"),
                  1u);
        EXPECT_TRUE(fs::exists(gf_flightPlanFolder()));
    }
    // The locks ended with the scope above, so the same call now succeeds. The earlier failure
    // must not have left a state that blocks a second try.
    EXPECT_TRUE(gf_removeFlightPlanFolder());
}

TEST_F(FlightPlanTest, TheSimulatorLoadsAPlanTheLinkWrote) {
    json s = fixtureJson("scenario_d.json");
    s["models"] = fixtureJson("models.json");
    std::vector<std::string> idents;
    std::istringstream in(fixtureText("airport_idents.txt"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) idents.push_back(line);
    s["flightPlans"]["airports"] = idents;
    startSim(s);
    connect();
    knowUser();
    ASSERT_TRUE(gf_createFlightPlanFolder());

    gf_queueCreate({{50.04, 8.57, 0, 0, 0, 250, 1, 0}, "DLH400", "Boeing 747-400 Lufthansa Cargo", 0x3C4001});
    // The object must exist before the range request below, because the answer to that request is
    // what leads to the liveCreated event and its object id.
    ASSERT_TRUE(frames(4));
    gf_requestObjectsInRange(40 * 1852 + 10000);
    ASSERT_TRUE(frames());
    const auto created = ofKind(takeSimEvents(), SimEventKind::liveCreated);
    ASSERT_EQ(created.size(), 1u);
    const std::uint32_t oid = created[0].objectId;

    // Writes the plan and hands its path to the simulator. An ASSERT inside the lambda returns
    // from the lambda only, so the test goes on with the next line even after a failure here.
    const auto assign = [&](std::string_view origin, std::string_view destination) {
        const fs::path file = gf_flightPlanFolder() / gf_flightPlanPath(oid);
        ASSERT_TRUE(gf_writeFlightPlan(file, AircraftCategory::Heavy, origin, destination));
        // The handle is fetched and used under one lock, so it cannot change between the two
        // steps.
        std::lock_guard lock(simConnectMutex);
        HANDLE h = gf_simHandleLocked();
        ASSERT_NE(h, nullptr);
        // The converted path is kept in a named string so that c_str() stays valid during the
        // call.
        const std::string path = gf_toSimText(file.string());
        // S_OK means only that the request was sent. A bad plan comes back later as an exception,
        // so the second call, with the refused codes, passes this check as well.
        ASSERT_EQ(SimConnect_AISetAircraftFlightPlan(h, oid, path.c_str(), gf_id(SimRequest::FlightPlan)), S_OK);
    };
    assign("EDDF", "KJFK");
    ASSERT_TRUE(frames());
    json o = objectInWorld(oid);
    ASSERT_FALSE(o["flightPlan"].is_null());
    EXPECT_EQ(o["flightPlan"]["type"], "IFR");
    EXPECT_EQ(o["flightPlan"]["departure"], "EDDF");
    EXPECT_EQ(o["flightPlan"]["destination"], "KJFK");
    // Also makes sure that the line is not in the log yet, so finding it at the end must be due to
    // the second plan.
    EXPECT_FALSE(logged("==> SimConnect exception: load flight plan failed"));

    // IATA codes are no airport idents of the simulator: the plan is refused and logged.
    assign("FRA", "JFK");
    ASSERT_TRUE(frames(2));
    EXPECT_TRUE(logged("==> SimConnect exception: load flight plan failed"));
}

}  // namespace
}  // namespace qdx::test
