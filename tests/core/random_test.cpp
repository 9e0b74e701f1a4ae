/*
 * Checks random helpers whose results vary from run to run, so the tests assert properties that
 * hold for any outcome, and repeat calls where a single one could miss a case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/random.h"

namespace qdx {
namespace {

TEST(Random, RandomizeByPercentGivesEitherSide) {
    std::set<double> seen;
    for (int i = 0; i < 200; ++i) {
        const double v = gf_randomizeByPercent(100.0, 10.0);
        ASSERT_TRUE(v == 90.0 || v == 110.0) << v;
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 2u);  // both signs turn up (a miss has a chance of 2^-199)
    // Zero and negative percentages return the value unchanged.
    EXPECT_EQ(gf_randomizeByPercent(100.0, 0.0), 100.0);
    EXPECT_EQ(gf_randomizeByPercent(100.0, -5.0), 100.0);
}

TEST(Random, ShuffleIsAPermutationThatMoves) {
    std::vector<std::string> original;
    for (int i = 0; i < 20; ++i) original.push_back(std::to_string(i));
    bool moved = false;
    for (int round = 0; round < 5; ++round) {
        auto list = original;
        gf_shuffle(list);
        // Both sides are sorted as text, where "10" comes before "2", so the original counting
        // order could not serve as the expected list.
        auto sorted = list;
        std::sort(sorted.begin(), sorted.end());
        auto expected = original;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
        moved = moved || list != original;
    }
    EXPECT_TRUE(moved);
    std::vector<std::string> one{"only"}, none;
    gf_shuffle(one);
    gf_shuffle(none);
    EXPECT_EQ(one, std::vector<std::string>{"only"});
    EXPECT_TRUE(none.empty());
}

TEST(Random, EachThreadHasItsOwnEngine) {
    const std::mt19937* mine = &gf_threadRandomEngine();
    const std::mt19937* other = nullptr;
    // Joining first makes the pointer ready to read. It is only compared, not dereferenced, as the
    // engine may end with its thread.
    std::thread([&] { other = &gf_threadRandomEngine(); }).join();
    EXPECT_NE(mine, other);
    EXPECT_EQ(mine, &gf_threadRandomEngine());
}

}  // namespace
}  // namespace qdx
