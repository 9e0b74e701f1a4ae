// The engine tick: the order and cadences of its steps and the hand-over of the position batch.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "engine_fixture.h"
#include "realtraffic/traffic_handover.h"

namespace qdx::test {
namespace {

using TickTest = EngineTest;

// Ticks until the condition holds after a tick; the tick count that tick ran with.
std::int32_t lf_tickUntil(const std::function<bool()>& done, int limit = 1000) {
    // The count is read before tick() advances it. Read afterwards it would be one higher, and the
    // callers' checks for multiples of 10 and 50 would fail on correct behaviour.
    for (int i = 0; i < limit; ++i) {
        const std::int32_t t = tickCount.load();
        tick();
        if (done()) return t;
    }
    // A fatal assertion needs a void function, so the failure is recorded and the loop's end is
    // reported as -1. That value also fails the callers' modulo checks, since -1 % 10 is -1.
    ADD_FAILURE() << "condition not reached in " << limit << " ticks";
    return -1;
}

CreateRequest lf_request(const std::string& callsign, std::uint32_t id) {
    CreateRequest r;
    r.callsign = callsign;
    r.liveryTitle = "B738";
    r.id = id;
    return r;
}

// An active live aircraft with an object and a stream that reaches far ahead.
LiveAircraft& lf_activeAircraft(std::uint32_t hexId, std::uint32_t objectId) {
    // The reference returned points into liveAircraft, so it is good only while the element stays
    // there. The callsign takes the last three decimal digits of the id: 0x484100 is 4735232 and
    // gives KLM232.
    TrafficIdent id;
    id.airline = "KLM";
    id.type = "B738";
    id.callsign = "KLM" + std::to_string(hexId % 1000);
    AircraftData d(std::move(id));
    d.hexId = hexId;
    PosSample s;
    s.lat = 52.0;
    s.lon = 4.0;
    s.altitude = 3000;
    s.airborne = true;
    s.groundSpeed = 200;
    s.ticks = tickCount.load() + 100000;
    LiveAircraft& a = liveAircraft.emplace_back(s, std::move(d), 0.0);
    a.state = LiveState::active;
    a.objectId = objectId;
    // The altitude of aiPos keeps its default although the sample says 3000. The batch test relies
    // on this: it expects 0.0, which shows that the batch is filled from aiPos and not from the
    // sample.
    a.aiPos.latitude = 52.0;
    a.aiPos.longitude = 4.0;
    return a;
}

TEST_F(TickTest, TickCountCountsTicksAndSurvivesTheReset) {
    const std::int32_t before = tickCount.load();
    tick(7);
    EXPECT_EQ(tickCount.load(), before + 7);
    gf_resetTraffic();
    EXPECT_EQ(tickCount.load(), before + 7);
}

TEST_F(TickTest, OneRemovalEveryTenTicks) {
    tickToMultipleOf(10);
    tick();  // a removal asked at a tick just after a multiple of 10
    removalQueue.push_back(11);
    removalQueue.push_back(12);
    // Queued at a count of 21, for example, nothing leaves in the ticks run with 21 to 29. Id 11
    // goes in the tick run with 30, and 12 in the one run with 40.
    const std::int32_t first = lf_tickUntil([] { return linkRemovals().size() == 1; });
    EXPECT_EQ(first % 10, 0);
    const std::int32_t second = lf_tickUntil([] { return linkRemovals().size() == 2; });
    EXPECT_EQ(second, first + 10);
    EXPECT_EQ(linkRemovals(), (std::vector<std::uint32_t>{11, 12}));
    EXPECT_TRUE(removalQueue.empty());
}

TEST_F(TickTest, OneCreationEveryFiftyTicksLiveBeforeStatic) {
    tickToMultipleOf(50);
    tick();
    // The static requests are queued first on purpose, so the live ones can come out ahead only by
    // their rank and not by the order of arrival.
    staticCreateQueue.push_back(lf_request("DLH1*", 1));
    staticCreateQueue.push_back(lf_request("DLH2*", 2));
    liveCreateQueue.push_back(lf_request("KLM1", 0x100001));
    liveCreateQueue.push_back(lf_request("KLM2", 0x100002));
    liveCreateQueue.push_back(lf_request("KLM3", 0x100003));
    std::vector<std::int32_t> at;
    for (std::size_t n = 1; n <= 5; ++n) {
        // The size is compared for equality, so a tick that created two aircraft at once would
        // jump over n and run into the tick limit. Queued at 51, the five requests leave at 100,
        // 150, 200, 250 and 300.
        at.push_back(lf_tickUntil([n] { return linkCreates().size() == n; }));
    }
    for (std::size_t i = 0; i < at.size(); ++i) {
        EXPECT_EQ(at[i] % 50, 0);
        if (i > 0) {
            EXPECT_EQ(at[i], at[i - 1] + 50);
        }
    }
    std::vector<std::string> order;
    for (const auto& r : linkCreates()) order.push_back(r.callsign);
    EXPECT_EQ(order, (std::vector<std::string>{"KLM1", "KLM2", "KLM3", "DLH1*", "DLH2*"}));
}

TEST_F(TickTest, StaticCandidatesArePlacedInTheCreationTurnWithoutALiveRequest) {
    Stand st;
    st.id = "B12";
    st.number = 1;
    st.position = {52.31, 4.76};
    st.heading = 1.0;
    stands.push_back(st);
    ParkingPosition c;
    c.standNumber = 1;
    c.airline = "DLH";
    c.type = "A320";
    c.callsign = "DLH42_";
    c.stays = true;
    c.registration = "D-AIBL";
    parkingPositions.push_back(c);
    // This request takes the first creation turn and makes the parked candidate wait. Without it
    // the candidate would be placed at once and the two checks after that turn would fail.
    liveCreateQueue.push_back(lf_request("KLM1", 0x100001));

    tickToMultipleOf(50);
    tick();  // the live request's turn: nothing placed
    EXPECT_EQ(parkingPositions.size(), 1u);
    EXPECT_TRUE(staticAircraft.empty());
    lf_tickUntil([] { return parkingPositions.empty(); });
    ASSERT_EQ(staticAircraft.size(), 1u);
    // Placing only queues the request; it is still there when the tick ends and reaches the link
    // in a later one. The candidate's trailing underscore has become a star by then.
    ASSERT_EQ(staticCreateQueue.size(), 1u);
    const CreateRequest& r = staticCreateQueue.front();
    EXPECT_EQ(r.callsign, "DLH42*");
    EXPECT_EQ(r.initPosition.OnGround, 1u);
    EXPECT_DOUBLE_EQ(r.initPosition.Heading, 1.0 * radToDeg);
    EXPECT_EQ(r.id, staticAircraft[0].hexId);
    EXPECT_EQ(staticAircraft[0].state, LiveState::adding2sim);
    lf_tickUntil([] { return linkCreates().size() == 2; });
    EXPECT_EQ(linkCreates()[1].callsign, "DLH42*");
}

TEST_F(TickTest, SpawnedAircraftBecomeCreationRequests) {
    LiveAircraft& a = lf_activeAircraft(0x484100, 0);
    a.state = LiveState::adding2sim;
    // The first six values are latitude, longitude, pitch, bank, heading and altitude, with the
    // angles in radians. The request carries degrees: 1.5 becomes about 85.94 and -0.05 about
    // -2.86.
    a.aiPos = AiPos{52.5, 4.5, -0.05, 0.1, 1.5, 3500, 10, 210};
    a.liveryTitle = "B738";
    spawnQueue.push_back(0x777777);  // erased meanwhile: popped and ignored
    spawnQueue.push_back(a.hexId);
    tick();
    ASSERT_EQ(liveCreateQueue.size(), 1u);
    const CreateRequest& r = liveCreateQueue.front();
    EXPECT_EQ(r.callsign, a.ident.callsign);
    EXPECT_EQ(r.liveryTitle, "B738");
    EXPECT_EQ(r.id, 0x484100u);
    EXPECT_DOUBLE_EQ(r.initPosition.Latitude, 52.5);
    EXPECT_DOUBLE_EQ(r.initPosition.Longitude, 4.5);
    EXPECT_DOUBLE_EQ(r.initPosition.Altitude, 3500);
    EXPECT_DOUBLE_EQ(r.initPosition.Pitch, -0.05 * 57.29577951308232);
    EXPECT_DOUBLE_EQ(r.initPosition.Bank, 0.1 * 57.29577951308232);
    EXPECT_DOUBLE_EQ(r.initPosition.Heading, 1.5 * 57.29577951308232);
    EXPECT_EQ(r.initPosition.OnGround, 0u);
    EXPECT_EQ(r.initPosition.Airspeed, 0u);
    // One id is taken per tick, and from the back: the aircraft pushed last already has its
    // request while 0x777777 still waits. The second tick drops that id without adding a request.
    EXPECT_EQ(spawnQueue.size(), 1u);
    tick();
    EXPECT_TRUE(spawnQueue.empty());
    EXPECT_EQ(liveCreateQueue.size(), 1u);

    // Without a callsign the id leads to a log entry instead of a second request. The counts of
    // one also show that the good id and the unknown id before it logged neither text.
    a.ident.callsign.clear();
    spawnQueue.push_back(a.hexId);
    tick();
    EXPECT_EQ(liveCreateQueue.size(), 1u);
    EXPECT_EQ(logLinesWith("lf_handleAddingStack"), 1);
    EXPECT_EQ(logLinesWith("objectid = 0?"), 1);
}

TEST_F(TickTest, ThePositionBatchIsHandedOverEveryTick) {
    tick();
    EXPECT_TRUE(sentBatch().empty());
    lf_activeAircraft(0x484101, 101);
    lf_activeAircraft(0x484102, 102);
    tick();
    auto sent = sentBatch();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].objectId, 101u);
    EXPECT_EQ(sent[1].objectId, 102u);
    EXPECT_DOUBLE_EQ(sent[0].latitude, 52.0);
    EXPECT_DOUBLE_EQ(sent[0].altitude, 0.0);
    // The batch the link did not send is dropped at the next swap, never sent late.
    tick();
    EXPECT_EQ(sentBatch().size(), 2u);
    EXPECT_TRUE(gf_positionBatch().empty());
}

// Holds simConnectMutex on another thread until released.
class MutexHolder {
public:
    // The constructor returns only once the other thread owns the mutex, so a tick started after
    // it is sure to find the link busy. The lock ends with the lambda, shortly after release_ is
    // seen.
    MutexHolder() : thread_([this] {
        std::unique_lock lock(simConnectMutex);
        held_ = true;
        while (!release_) std::this_thread::yield();
    }) {
        while (!held_) std::this_thread::yield();
    }
    void release() { release_ = true; }
    // The flag is set here too, for scopes that end without release(). Joining is required,
    // because destroying a std::thread that is still joinable terminates the program.
    ~MutexHolder() {
        release_ = true;
        thread_.join();
    }

private:
    // Both flags must stay declared before thread_. Members are initialised in this order, and the
    // thread reads and writes the flags as soon as it starts.
    std::atomic<bool> held_{false};
    std::atomic<bool> release_{false};
    std::thread thread_;
};

// A tick that takes no other lock of the link: not a multiple of 10.
void lf_toQuietTick() {
    while (tickCount.load() % 10 != 3) tick();
}

TEST_F(TickTest, ABusyLinkAtALowFrameRateDropsTheBatch) {
    lf_activeAircraft(0x484103, 103);
    lf_toQuietTick();
    // Ticks on the way here have handed batches over, so the link's side must be emptied first. A
    // leftover batch would make the check for an empty one fail.
    linkSentFrame();
    frameRate = 0.0f;  // never reported
    {
        MutexHolder busy;
        // This same thread frees the mutex, at the end of the scope. A tick that waited for the
        // lock would therefore never return; it has to try, give up and drop the batch.
        tick();
        EXPECT_TRUE(gf_positionBatch().empty());
    }
    EXPECT_TRUE(sentBatch().empty());

    lf_toQuietTick();
    linkSentFrame();
    // A rate of 50 still counts as low, while the next test shows that 60 makes the tick wait, so
    // the limit lies between them.
    frameRate = 50.0f;
    {
        MutexHolder busy;
        tick();
    }
    EXPECT_TRUE(sentBatch().empty());
}

TEST_F(TickTest, ABusyLinkAtAHighFrameRateIsWaitedFor) {
    lf_activeAircraft(0x484104, 104);
    lf_toQuietTick();
    linkSentFrame();
    frameRate = 60.0f;
    MutexHolder busy;
    // The waiting tick needs a thread of its own, since this one must release the mutex. The pause
    // lets it reach the lock; should it start late, it finds the mutex free and the result is the
    // same.
    std::thread ticker([] { tick(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    busy.release();
    ticker.join();
    const auto sent = sentBatch();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].objectId, 104u);
}

TEST_F(TickTest, FlaggedAircraftLeaveInOnePassKeepingTheOrder) {
    for (std::uint32_t i = 0; i < 5; ++i) lf_activeAircraft(0x484200 + i, 200 + i);
    // Either flag alone is enough for removal. The two are set on separate neighbours of aircraft
    // that stay, so an erase that skips or reorders elements would show in the list of ids.
    liveAircraft[1].eraseFromBuffer = true;
    liveAircraft[3].droppedFromCreateQueue = true;
    tick();
    std::vector<std::uint32_t> left;
    for (const auto& a : liveAircraft) left.push_back(a.hexId);
    EXPECT_EQ(left, (std::vector<std::uint32_t>{0x484200, 0x484202, 0x484204}));
    tick();
    EXPECT_EQ(sentBatch().size(), 3u);
}

TEST_F(TickTest, TheResetEmptiesTheEngine) {
    // The stores are filled before the reset, so the checks after it cannot pass merely because
    // the fixture began empty. The pressure returns to 1013, not to zero.
    lf_activeAircraft(0x484300, 300);
    removalQueue.push_back(300);
    liveCreateQueue.push_back(lf_request("A", 1));
    staticCreateQueue.push_back(lf_request("B*", 2));
    spawnQueue.push_back(1);
    ghostList.push_back("X_");
    noMatchKeys.insert("KLM B738 PH-X");
    hexIdTitles[5] = "T";
    currentParkAirport.code = "EHAM";
    flareInProgress = true;
    parkDisabled = true;
    engineQnh = 990;
    gf_windowState().liveCount = 4;
    gf_setSnapshotBuffering(true);
    gf_feed({gf_record(RecordSpec{})});
    queueEvent(SimEventKind::groundReport, 300, 1);
    gf_resetTraffic();
    EXPECT_TRUE(liveAircraft.empty());
    EXPECT_TRUE(removalQueue.empty());
    EXPECT_TRUE(liveCreateQueue.empty());
    EXPECT_TRUE(staticCreateQueue.empty());
    EXPECT_TRUE(spawnQueue.empty());
    EXPECT_TRUE(ghostList.empty());
    EXPECT_TRUE(noMatchKeys.empty());
    EXPECT_TRUE(hexIdTitles.empty());
    EXPECT_TRUE(currentParkAirport.code.empty());
    EXPECT_FALSE(flareInProgress.load());
    EXPECT_FALSE(parkDisabled.load());
    EXPECT_EQ(engineQnh.load(), 1013);
    EXPECT_EQ(gf_windowState().liveCount.load(), 0u);
    EXPECT_TRUE(snapshotCopy().empty());
    // The guard covers the read of the event queue below. It is taken only after the reset has
    // returned, which leaves that call free to lock the same mutex.
    std::lock_guard lock(simEventMutex);
    EXPECT_TRUE(gf_simEventsLocked().empty());
}

}  // namespace
}  // namespace qdx::test
