/*
 * Pins down how a packing attempt varies its chart order and seeds. The shuffle may swap charts
 * only inside a run of similar areas, and the same seed must give the same order again. The last
 * test takes the leading charts of an order, those that together reach 5 % of the total area, and
 * expects them to get seeds of their own while a chart outside them gets 0.
 */
#include "uv/pack/internal/attempt_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

namespace tv::uv::pack::internal {
namespace {

// Box areas: runs {0, 1, 2}, {3, 4}, {5} (each chart at least 0.8 times its run's first).
const std::vector<float> kAreas = {100, 90, 80, 50, 41, 10};

TEST(AttemptOrder, ShuffleStaysWithinRunsAndRepeatsPerSeed) {
    std::vector<std::size_t> natural = {0, 1, 2, 3, 4, 5};
    std::vector<std::size_t> same = natural;
    shuffle_similar_runs(same, kAreas, 0);
    EXPECT_EQ(same, natural);  // seed 0: no shuffle

    std::set<std::vector<std::size_t>> first_runs;
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        std::vector<std::size_t> order = natural, again = natural;
        shuffle_similar_runs(order, kAreas, seed);
        shuffle_similar_runs(again, kAreas, seed);
        EXPECT_EQ(order, again);
        std::vector<std::size_t> run0(order.begin(), order.begin() + 3), run1(order.begin() + 3, order.begin() + 5);
        std::sort(run0.begin(), run0.end());
        std::sort(run1.begin(), run1.end());
        ASSERT_EQ(run0, (std::vector<std::size_t>{0, 1, 2}));
        ASSERT_EQ(run1, (std::vector<std::size_t>{3, 4}));
        EXPECT_EQ(order[5], 5u);
        first_runs.insert(std::vector<std::size_t>(order.begin(), order.begin() + 3));
    }
    EXPECT_EQ(first_runs.size(), 6u);  // every order of the first run occurs
}

TEST(AttemptOrder, RunsAreMeasuredFromTheirFirstChart) {
    // 100, 85, 70: 70 < 80 starts a new run although it is above 0.8 * 85.
    const std::vector<float> areas = {100, 85, 70, 60};
    for (std::uint32_t seed = 1; seed <= 50; ++seed) {
        std::vector<std::size_t> order = {0, 1, 2, 3};
        shuffle_similar_runs(order, areas, seed);
        // Taking min and max accepts either order of the pair. Chart 3 joins chart 2's run, since
        // 60 is at least 0.8 * 70 = 56, so the last two places may swap and are left unchecked.
        EXPECT_EQ(std::min(order[0], order[1]), 0u);
        EXPECT_EQ(std::max(order[0], order[1]), 1u);
    }
}

TEST(AttemptOrder, SeededPrefixAndChartSeeds) {
    // Total 371; 5 % is 18.55: the first chart alone reaches it.
    const std::vector<std::size_t> order = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(seeded_prefix_length(order, kAreas), 1u);
    const std::vector<float> flat = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::vector<std::size_t> many(flat.size());
    // Reversed, so many[0] is chart 24 and place and chart number differ. The seeded prefix is
    // then charts 24 and 23, which shows that seeds are indexed by chart and not by place in the
    // order.
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = many.size() - 1 - i;
    EXPECT_EQ(seeded_prefix_length(many, flat), 2u);  // 2 of 25 reach 1.25

    const auto seeds = chart_seeds(many, flat, 7, flat.size());
    EXPECT_EQ(seeds[24], 7u + 24u * 997356721u);  // wraps in 32 bits
    EXPECT_EQ(seeds[23], 7u + 23u * 997356721u);
    EXPECT_EQ(seeds[0], 0u);
    for (std::uint32_t s : chart_seeds(many, flat, 0, flat.size())) EXPECT_EQ(s, 0u);
}

}  // namespace
}  // namespace tv::uv::pack::internal
