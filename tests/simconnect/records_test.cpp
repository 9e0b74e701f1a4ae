// Reading records safely: texts bounded by their field, data bounded by the record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "simconnect/simconnect.h"

namespace qdx {
namespace {

// The second array has no terminator, so its extent ends the text; an explicit limit of 2 cuts it
// sooner, and a null pointer gives an empty text.
TEST(Records, TextStopsAtTheTerminatorOrTheFieldEnd) {
    const char terminated[8] = {'D', 'L', 'H', '4', '2', '\0', 'x', 'y'};
    const char full[4] = {'A', 'B', 'C', 'D'};
    EXPECT_EQ(gf_simConnectText(terminated), "DLH42");
    EXPECT_EQ(gf_simConnectText(full), "ABCD");
    EXPECT_EQ(gf_simConnectText(full, 2), "AB");
    EXPECT_EQ(gf_simConnectText(nullptr, 10), "");
}

TEST(Records, ObjectDataIsBoundedByTheSmallerOfBothSizes) {
    std::vector<std::uint64_t> words(16, 0);
    auto* m = reinterpret_cast<SIMCONNECT_RECV_SIMOBJECT_DATA*>(words.data());
    // The 40 bytes before dwData plus 24 bytes of data; the 128 bytes of storage cover the largest
    // cbData below.
    m->dwSize = 40 + 24;
    m->dwID = SIMCONNECT_RECV_ID_SIMOBJECT_DATA;
    struct Case {
        DWORD cbData;
        std::size_t want;
    };
    // The smaller size less 40 remains: 48 gives 8, 128 is held to 64 and gives 24, and 8 gives 0
    // instead of wrapping.
    for (const Case k : {Case{64, 24}, Case{128, 24}, Case{48, 8}, Case{40, 0}, Case{8, 0}})
        EXPECT_EQ(gf_simObjectData(m, k.cbData).size(), k.want) << k.cbData;
    EXPECT_EQ(reinterpret_cast<const std::byte*>(gf_simObjectData(m, 64).data()),
              reinterpret_cast<const std::byte*>(&m->dwData));
    EXPECT_TRUE(gf_simObjectData(nullptr, 64).empty());
}

}  // namespace
}  // namespace qdx
