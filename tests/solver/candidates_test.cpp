#include <gtest/gtest.h>

#include "solver/search.h"

namespace tv::solver {
namespace {

// A region of `halfedges` boundary half-edges over the given edge paths.
struct Fixture {
    FillRegion region;
    FillState state;
    std::atomic<bool> cancel{false};

    Fixture(std::size_t halfedges, std::vector<EdgeUse> edges, std::vector<EdgeState> states,
            std::vector<std::vector<std::pair<std::uint8_t, std::uint8_t>>> subdivisions) {
        region.boundary.resize(halfedges);
        region.index = 3;
        region.edges = std::move(edges);
        region.kind = 0;
        state.edge_states = std::move(states);
        auto paths = std::make_shared<std::vector<EdgePath>>();
        for (const auto& subs : subdivisions) {
            EdgePath path;
            for (auto [n, v] : subs) path.subdivisions.push_back({n, v, std::vector<base::Vec3>(n)});
            paths->push_back(std::move(path));
        }
        state.subdivisions = std::move(paths);
    }

    std::vector<FillCandidate> run(std::size_t limit, bool even) {
        return enumerate_fill_candidates(region, state, limit, even, cancel);
    }
};

std::vector<int> totals(const std::vector<FillCandidate>& cs) {
    std::vector<int> out;
    for (const auto& c : cs) out.push_back(c.boundary_total);
    return out;
}

TEST(FillCandidateTest, NothingOpenGivesOneCandidate) {
    Fixture f(4, {{0, 1}, {1, 1}}, {{0, 0, 0}, {2, 3, 0}}, {{}, {}});
    auto cs = f.run(8, false);
    ASSERT_EQ(cs.size(), 1u);  // the presets collapse onto it
    EXPECT_TRUE(cs[0].choices.empty());
    EXPECT_EQ(cs[0].boundary_total, 7);  // 4 half-edges and 3 committed points
    EXPECT_TRUE(f.run(8, true).empty());
}

TEST(FillCandidateTest, TotalsBelowThreeAndOddTotalsAreDropped) {
    Fixture two(2, {{0, 1}}, {{0, 0, 0}}, {{}});
    EXPECT_TRUE(two.run(8, false).empty());

    // Five half-edges, one open path of multiplicity 1: only odd point
    // counts give even totals.
    Fixture five(5, {{0, 1}}, {{1, 2, 0}}, {{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}});
    for (const auto& c : five.run(8, true)) {
        EXPECT_EQ(c.boundary_total % 2, 0);
        EXPECT_EQ(c.choices[0].interior_points % 2, 1);
        EXPECT_EQ(c.region, 3u);
    }
    EXPECT_EQ(five.run(8, true).size(), 3u);
}

TEST(FillCandidateTest, ProductIsOrderedByDeviationAndBoundedByTheLimit) {
    // Two open paths with three counts each, preferring 2 and 2.
    Fixture f(4, {{0, 1}, {1, 1}}, {{1, 2, 0}, {1, 2, 0}}, {{{1, 0}, {2, 0}, {3, 0}}, {{1, 0}, {2, 0}, {3, 0}}});
    auto all = f.run(32, false);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].deviation, 0);
    EXPECT_EQ(all[0].boundary_total, 8);
    for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1].deviation, all[i].deviation) << i;
    EXPECT_EQ(all.size(), 9u);

    auto one = f.run(1, false);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].deviation, 0);
    EXPECT_EQ(f.run(8, false).size(), 8u);
}

TEST(FillCandidateTest, PresetsComeAfterTheProduct) {
    // Variants 0..2 at each count: the product keeps the least deviating
    // ones, the presets add variant-2 and fewest/most choices.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> subs;
    for (std::uint8_t n = 1; n <= 6; ++n) {
        for (std::uint8_t v = 0; v < 3; ++v) subs.push_back({n, v});
    }
    Fixture f(4, {{0, 1}}, {{1, 3, 0}}, {subs});
    auto cs = f.run(8, false);
    ASSERT_EQ(cs.size(), 8u);
    // Six product candidates by deviation, then two presets: the closest
    // ones of variants 1 and 2 and the fewest of variant 0 are already in
    // the product, so "most of variant 0" and "fewest of variant 1" remain.
    std::vector<std::pair<int, int>> got;
    for (const auto& c : cs) got.push_back({c.choices[0].interior_points, c.choices[0].variant});
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{3, 0}, {2, 0}, {3, 1}, {4, 0}, {1, 0}, {2, 1}, {6, 0}, {1, 1}}));
    EXPECT_EQ(totals(cs), (std::vector<int>{7, 6, 7, 8, 5, 6, 10, 5}));
}

TEST(FillCandidateTest, CancelledOrMissingPathsGiveNothing) {
    Fixture f(4, {{0, 1}}, {{1, 2, 0}}, {{{2, 0}}});
    f.cancel = true;
    EXPECT_TRUE(f.run(8, false).empty());
    Fixture outside(4, {{5, 1}}, {{1, 2, 0}}, {{{2, 0}}});
    EXPECT_TRUE(outside.run(8, false).empty());
    Fixture no_subdivisions(4, {{0, 1}}, {{1, 2, 0}}, {{}});
    EXPECT_TRUE(no_subdivisions.run(8, false).empty());
}

}  // namespace
}  // namespace tv::solver
