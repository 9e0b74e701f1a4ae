// The library under several threads: sending while another thread dispatches, sending and
// closing from inside the callback, and the stand-in running on its own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "core/clock.h"
#include "sim_fixture.h"

namespace qdx::test {
namespace {

struct FlushState {
    HANDLE h = nullptr;
    DWORD object = 0;
    std::atomic<int> frames{0};
    std::atomic<int> sendFailures{0};
};

// Like the program's per-frame flush: sends from inside the callback.
void lf_onFrame(SIMCONNECT_RECV* p, DWORD, void* ctx) {
    auto* s = static_cast<FlushState*>(ctx);
    if (p->dwID != SIMCONNECT_RECV_ID_EVENT_FRAME) return;
    double pos[8] = {50.0 + s->frames * 1e-5, 8.5, 0, 0, 0, 1000, 0, 150};
    if (SimConnect_SetDataOnSimObject(s->h, 402, s->object, 0, 0, sizeof pos, pos) != S_OK) ++s->sendFailures;
    ++s->frames;
}

TEST_F(SimTest, SendsFromAnyThreadWhileAnotherDispatchesAndFromTheCallback) {
    startSim();
    TestClient c;
    openAndDefine(c);
    const SIMCONNECT_DATA_INITPOSITION ip{50.04, 8.57, 0, 0, 0, 90, 1, 0};
    ASSERT_EQ(SimConnect_AICreateNonATCAircraft(c.handle(), "Airbus A320 Lufthansa", "DLH1", ip, 104), S_OK);
    const auto added = gf_ofId(advance(c, 3), SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE);
    ASSERT_EQ(added.size(), 1u);

    FlushState state;
    state.h = c.handle();
    state.object = added[0].as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>().dwData;
    constexpr int kEvents = 2000;
    constexpr int kFrames = 100;
    std::atomic<bool> senderDone{false}, stop{false};
    std::atomic<int> lastSeenGoingBack{0};

    std::thread dispatcher([&] {
        while (!stop) {
            SimConnect_CallDispatch(state.h, lf_onFrame, &state);
            std::this_thread::yield();
        }
    });
    std::thread sender([&] {
        DWORD previous = 0;
        for (int i = 0; i < kEvents; ++i) {
            EXPECT_EQ(SimConnect_TransmitClientEvent(state.h, state.object, 208, i % 2, 301, 0), S_OK);
            DWORD id = 0;
            EXPECT_EQ(SimConnect_GetLastSentPacketID(state.h, &id), S_OK);
            if (id <= previous) ++lastSeenGoingBack;  // other threads may only move it forward
            previous = id;
        }
        senderDone = true;
    });
    // The test thread plays the simulator's frames until both sides are done.
    for (int guard = 0; guard < 2'000'000 && (!senderDone || state.frames < kFrames); ++guard) {
        if (sim_->frame() < 1000) sim_->step(); else sim_->pump();
        std::this_thread::yield();
    }
    stop = true;
    dispatcher.join();
    sender.join();
    sim_->pump();

    EXPECT_EQ(lastSeenGoingBack, 0);
    EXPECT_GE(state.frames, kFrames);
    EXPECT_EQ(state.sendFailures, 0);
    // Every packet arrived whole and in order: one id each, counting up.
    std::set<std::uint32_t> ids;
    std::uint32_t previous = 0;
    int events = 0, positions = 0;
    for (const auto& e : sim_->traceEntries()) {
        if (e["dir"] != "in") continue;
        const std::uint32_t id = e["packet"];
        EXPECT_GT(id, previous);
        previous = id;
        ids.insert(id);
        if (e["call"] == "TransmitClientEvent") ++events;
        if (e["call"] == "SetDataOnSimObject") ++positions;
    }
    EXPECT_EQ(events, kEvents);
    EXPECT_EQ(positions, state.frames.load());
    EXPECT_EQ(objectInWorld(state.object)["positionUpdates"].get<int>(), state.frames.load());
    EXPECT_EQ(*ids.rbegin(), c.lastPacket());
}

TEST_F(SimTest, TheCallbackMayCloseItsOwnHandle) {
    startSim();
    TestClient c;
    openAndDefine(c);
    sim_->step(3);
    int calls = 0;
    struct Ctx {
        HANDLE h;
        int* calls;
    } ctx{c.handle(), &calls};
    const HRESULT hr = SimConnect_CallDispatch(
        c.handle(),
        [](SIMCONNECT_RECV*, DWORD, void* p) {
            auto* x = static_cast<Ctx*>(p);
            if (++*x->calls == 1) {
                EXPECT_EQ(SimConnect_Close(x->h), S_OK);
            }
        },
        &ctx);
    EXPECT_EQ(calls, 3);  // what was read before the close is still delivered
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(SimConnect_CallDispatch(c.handle(), [](SIMCONNECT_RECV*, DWORD, void*) {}, nullptr), E_FAIL);
    c.close();  // already closed: nothing more to do
}

TEST_F(SimTest, OwnThreadRunsFramesOnTheInjectableClock) {
    ManualClock clock(1'700'000'000, false);
    ScopedClock use(clock);
    startSim();
    TestClient c;
    ASSERT_EQ(c.open(), S_OK);
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(c.handle(), 204, "Frame"), S_OK);
    sim_->start();
    struct StopFirst {  // the loop must end before the clock it reads goes away
        sim::Simulator& s;
        ~StopFirst() { s.stop(); }
    } stopFirst{*sim_};
    const auto waitFor = [&](auto done) {
        for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };
    // Without time passing on the clock, no frame comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(sim_->frame(), 0u);
    for (std::uint64_t k = 1; k <= 5; ++k) {
        clock.advance(std::chrono::microseconds(33'334));  // one frame at 30 fps
        EXPECT_TRUE(waitFor([&] { return sim_->frame() == k; })) << k;
    }
    EXPECT_TRUE(waitFor([&] {
        c.dispatch();
        return gf_ofId(c.received(), SIMCONNECT_RECV_ID_EVENT_FRAME).size() == 5;
    }));
    EXPECT_EQ(sim_->world()["frame"], 5);
}

}  // namespace
}  // namespace qdx::test
