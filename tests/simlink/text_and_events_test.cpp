// The text boundary of the SimConnect library, the simulator-event queue and the
// identifiers of static aircraft.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/utf.h"
#include "simlink/sim_commands.h"
#include "simlink/sim_events.h"
#include "simlink/sim_text.h"

namespace qdx {
namespace {

TEST(SimText, Utf8PassesUnchangedBothWays) {
    for (const std::string t : {"", "DLH4AB", "Airbus A321 Iberia Ñandú Zürich", "Lockheed Martin® Prepar3D® v5"}) {
        EXPECT_EQ(gf_fromSimText(t), t);
        EXPECT_EQ(gf_toSimText(t), t);
    }
}

TEST(SimText, BytesThatAreNotUtf8AreReadAsWindows1252) {
    EXPECT_EQ(gf_fromSimText("Z\xFCrich \x80 \xAE"), "Zürich € ®");
    EXPECT_EQ(gf_fromSimText("\x93quoted\x94 \x81"), "\u201Cquoted\u201D \u0081");
    EXPECT_TRUE(gf_isValidUtf8(gf_fromSimText(std::string("\xC3\x28\xFF\xFE", 4))));
}

TEST(SimText, CutsCharactersNotBytes) {
    EXPECT_EQ(gf_firstUtf8Chars("Zürich", 2), "Zü");
    EXPECT_EQ(gf_firstUtf8Chars("Zürich", 1), "Z");
    EXPECT_EQ(gf_firstUtf8Chars("Zürich", 6), "Zürich");
    EXPECT_EQ(gf_firstUtf8Chars("Zürich", 60), "Zürich");
    EXPECT_EQ(gf_firstUtf8Chars("€€€", 2), "€€");
    EXPECT_EQ(gf_firstUtf8Chars("", 3), "");
    EXPECT_EQ(gf_utf8Length("Zürich €"), 8u);
}

TEST(SimEvents, KeepTheirOrderAndUnsignedArguments) {
    gf_clearSimEvents();
    gf_queueSimEvent({0, 0x80000001u, 0, SimEventKind::createFailed, 0, 0});
    gf_queueSimEvent({42, 1, 0, SimEventKind::groundReport, 364.0, 12.5});
    std::lock_guard lock(simEventMutex);
    auto& q = gf_simEventsLocked();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].arg, 0x80000001u);
    EXPECT_GT(q[0].arg, 10000u);  // routed as a live aircraft, not as a static one
    EXPECT_EQ(q[1].objectId, 42u);
    EXPECT_EQ(q[1].value2, 12.5);
    q.clear();
}

TEST(SimEvents, QueueFromSeveralThreads) {
    gf_clearSimEvents();
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (std::uint32_t i = 0; i < 500; ++i) gf_queueSimEvent({t, i, 0, SimEventKind::objectRemoved, 0, 0});
        });
    for (auto& t : threads) t.join();
    std::lock_guard lock(simEventMutex);
    auto& q = gf_simEventsLocked();
    EXPECT_EQ(q.size(), 2000u);
    std::uint32_t next[4] = {};
    for (const auto& e : q) EXPECT_EQ(e.arg, next[e.objectId]++);  // each thread's events in its order
    q.clear();
}

TEST(StaticIds, RunFromOneTo9999AndNeverGiveZero) {
    std::set<std::uint32_t> seen;
    const std::uint32_t first = gf_nextStaticAircraftId();
    seen.insert(first);
    for (int i = 1; i < 9999; ++i) seen.insert(gf_nextStaticAircraftId());
    EXPECT_EQ(seen.size(), 9999u);
    EXPECT_EQ(*seen.begin(), 1u);
    EXPECT_EQ(*seen.rbegin(), 9999u);
    EXPECT_EQ(gf_nextStaticAircraftId(), first);  // round again, without a 0
}

}  // namespace
}  // namespace qdx
