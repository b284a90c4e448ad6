/*
 * Runs the region search from start to finish on small hand-made layouts and checks what it writes
 * back into the layout state. A fixture supplies one region with open edge paths,
 * greedy_completion settles the paths and fills or skips the region, and the assertions read the
 * slots and edge states; one test carries on into the topology builder. Other tests call single
 * steps directly: region choice, branch expansion and beam pruning. Solvers wrapped around
 * test::template_solver() count, slow down or spoil its answers to show how the search reacts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "solver/layout_fixture.h"
#include "solver/search.h"
#include "solver/solution_topology.h"
#include "solver/template_fixture.h"

namespace tv::solver {
namespace {

TEST(GridSolverTest, RectangleSidesOfAPolyline) {
    // Walks the unit square with a, b, c and d segments on its sides. A side adds its starting
    // corner but not its end, which the next side adds, so no point occurs twice: ring(3, 5, 3, 5)
    // has 16 points.
    auto ring = [](int a, int b, int c, int d) {
        std::vector<base::Vec2> points;
        auto side = [&](base::Vec2 from, base::Vec2 to, int n) {
            for (int k = 0; k < n; ++k) points.push_back(from + (to - from) * (static_cast<float>(k) / n));
        };
        side({0, 0}, {1, 0}, a);
        side({1, 0}, {1, 1}, b);
        side({1, 1}, {0, 1}, c);
        side({0, 1}, {0, 0}, d);
        return points;
    };
    // The angle is passed in radians. 55 degrees is about 0.96, below the 90-degree turns at the
    // square's corners and above the zero turn along its sides.
    const float angle = 55.0f * 0.017453292f;
    auto sides = grid_rectangle_sides(ring(3, 5, 3, 5), angle);
    ASSERT_TRUE(sides);
    EXPECT_EQ(*sides, (std::pair<std::uint32_t, std::uint32_t>{3, 5}));
    // Opposite sides must have equal segment counts, so 3 against 4 is refused, and a triangle has
    // no four sides to return.
    EXPECT_FALSE(grid_rectangle_sides(ring(3, 5, 4, 5), angle));
    EXPECT_FALSE(grid_rectangle_sides({{0, 0}, {1, 0}, {0, 1}}, angle));
}

struct Case {
    const char* name;
    std::vector<std::uint8_t> counts;  // offered per side, the first preferred
    // With n points inside each side the grid has (n + 1) * (n + 1) quads: 2 gives 9 and 4 gives
    // 25.
    std::size_t quads;
};

TEST(GreedyCompletionTest, RectangleLoopsBecomeQuadGrids) {
    const Case cases[] = {
        {"4 x 4 points", {2}, 9},
        {"4 x 4 points among other counts", {2, 1, 3}, 9},
        {"6 x 6 points", {4}, 25},
    };
    for (const Case& c : cases) {
        for (bool tree_only : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (tree_only ? ", tree search" : ", sampled search first"));
            // The search writes its result into the layout, so each run needs a new one.
            PatchLayout layout = test::rectangle_layout(c.counts);
            PatchInferenceParams params;
            params.tree_search_only = tree_only;
            std::atomic<bool> cancel{false};
            ASSERT_TRUE(greedy_completion(layout, test::template_solver(), nullptr, params, cancel));
            const RegionSlot& slot = layout.state.slots[0];
            ASSERT_EQ(slot.kind, SlotKind::Filled);
            EXPECT_EQ(slot.solution->sizes, std::vector<std::uint8_t>(c.quads, 4));
            // The fixture starts the paths open, at status 1, and filling the region must move all
            // four on to 2.
            for (std::uint32_t e = 0; e < 4; ++e) EXPECT_EQ(layout.state.edge_states[e].status, 2);

            auto topology = build_solution_topology(layout, params, nullptr);
            ASSERT_TRUE(topology);
            EXPECT_EQ(topology->faces->size(), c.quads);
            // A square grid of q quads has sqrt(q) + 1 vertices per side: 9 quads give 4, so 16
            // vertices in all against 36 face corners. The lower number shows that neighbouring
            // quads share vertices instead of holding their own copies.
            std::size_t side = static_cast<std::size_t>(std::sqrt(static_cast<double>(c.quads))) + 1;
            EXPECT_EQ(topology->vertices->size(), side * side);
            EXPECT_EQ(topology->corners->size(), 4 * c.quads);
        }
    }
}

// The boundary of an nx by ny grid of unit quads, counter-clockwise from (0, 0).
std::vector<base::Vec3> grid_loop(std::uint32_t nx, std::uint32_t ny) {
    // Each run stops one point short of the corner where the next begins, so the loop has 2 * (nx
    // + ny) points without a duplicate, 16 for a 6 by 2 grid. The corners land on indices 0, nx,
    // nx + ny and 2 * nx + ny, which loop_layout relies on.
    std::vector<base::Vec3> loop;
    for (std::uint32_t x = 0; x < nx; ++x) loop.push_back({float(x), 0, 0});
    for (std::uint32_t y = 0; y < ny; ++y) loop.push_back({float(nx), float(y), 0});
    for (std::uint32_t x = nx; x > 0; --x) loop.push_back({float(x), float(ny), 0});
    for (std::uint32_t y = ny; y > 0; --y) loop.push_back({0, float(y), 0});
    return loop;
}

TEST(GreedyCompletionTest, LongRectangleGetsItsOwnGrid) {
    for (auto [nx, ny] : {std::pair{6u, 2u}, std::pair{2u, 6u}, std::pair{3u, 1u}}) {
        SCOPED_TRACE(testing::Message() << nx << " x " << ny);
        PatchLayout layout = test::loop_layout(nx, ny, grid_loop(nx, ny));
        PatchInferenceParams params;
        params.tree_search_only = true;
        std::atomic<bool> cancel{false};
        ASSERT_TRUE(greedy_completion(layout, test::template_solver(), nullptr, params, cancel));
        ASSERT_EQ(layout.state.slots[0].kind, SlotKind::Filled);
        EXPECT_EQ(layout.state.slots[0].solution->sizes.size(), nx * ny);
        // The sides also offer nearby counts, so these checks show that the search kept the loop's
        // own ones: 5 and 1 for 6 by 2. For 3 by 1 the short side has no interior point at all.
        EXPECT_EQ(layout.state.edge_states[0].interior_points, nx - 1);
        EXPECT_EQ(layout.state.edge_states[1].interior_points, ny - 1);
    }
}

TEST(GreedyCompletionTest, UnfillableRegionIsSkipped) {
    // Open edge paths that offer no subdivision leave only the skip child.
    PatchLayout layout = test::rectangle_layout({});
    PatchInferenceParams params;
    params.tree_search_only = true;
    std::atomic<bool> cancel{false};
    // Skipping counts as success: the call returns a value although nothing was filled, so the
    // slot has to be read to learn the outcome.
    ASSERT_TRUE(greedy_completion(layout, test::template_solver(), nullptr, params, cancel));
    EXPECT_EQ(layout.state.slots[0].kind, SlotKind::Skipped);
}

TEST(GreedyCompletionTest, CancelledSearchKeepsTheLayout) {
    PatchLayout layout = test::rectangle_layout({2});
    // The flag is set before the search starts, so the run must end with an error and leave the
    // slot undecided, not marked as skipped.
    std::atomic<bool> cancel{true};
    auto result = greedy_completion(layout, test::template_solver(), nullptr, PatchInferenceParams{}, cancel);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), PatchSolverError::cancelled());
    EXPECT_EQ(layout.state.slots[0].kind, SlotKind::Undecided);
}

TEST(GreedyCompletionTest, NonFiniteScoresNeverBecomeChildren) {
    PatchLayout layout = test::rectangle_layout({2});
    PatchSolverFn nan_solver = [](const PatchProblem& p, const PatchSolverSettings& s, const CancelFlag& c) {
        auto solution = test::template_solver()(p, s, c);
        // Only the score is spoiled; the rest of the solution is a real fill. NaN is neither less
        // nor greater than any number, so a branch scored with it would have no place in the
        // beam's order.
        if (solution) solution->score = std::numeric_limits<float>::quiet_NaN();
        return solution;
    };
    std::atomic<bool> cancel{false};
    SearchBranch root{.state = std::make_shared<const FillState>(layout.state)};
    auto children = expand_branch(layout, root, nan_solver, PatchInferenceParams{}, cancel);
    ASSERT_TRUE(children);
    ASSERT_EQ(children->size(), 1u);
    EXPECT_TRUE(children->front().skipped);
}

TEST(GreedyCompletionTest, PruneKeepsTheBestSkippedBranch) {
    std::vector<SearchBranch> branches;
    // Ten filled branches score 0 to 9, more than the beam's eight places, so the two skipped ones
    // could easily be pushed out. The better of them, with 5, must still be kept in the last
    // place, which leaves seven for the others, led by the score of 9.
    for (int i = 0; i < 10; ++i) {
        branches.push_back({.filled = 1, .score_sum = static_cast<float>(i), .skipped = false});
    }
    branches.push_back({.filled = 0, .score_sum = 0, .skipped = true});
    branches.push_back({.filled = 0, .score_sum = 5, .skipped = true});
    prune_beam(branches, 8);
    ASSERT_EQ(branches.size(), 8u);
    EXPECT_EQ(branches.back().skipped, true);
    EXPECT_EQ(branches.back().score_sum, 5.0f);
    EXPECT_EQ(branches.front().score_sum, 9.0f);
}

TEST(GreedyCompletionTest, RegionWithoutSubdivisionsIsChosenFirst) {
    PatchLayout layout = test::rectangle_layout({2});
    FillRegion second = layout.regions[0];
    second.index = 1;
    // Region 1 is the outside in this fixture and not meant for filling, so its slot is opened by
    // hand to give the choice two candidates.
    layout.state.slots[1].kind = SlotKind::Undecided;
    // The list sits behind a shared pointer, so it is copied, extended and swapped in instead of
    // being changed in place. The new path and the new edge state must both take index 4, the
    // number that region 1 refers to.
    auto paths = std::make_shared<std::vector<EdgePath>>(*layout.state.subdivisions);
    paths->push_back({});  // edge path 4, open, nothing offered
    layout.state.subdivisions = paths;
    layout.state.edge_states.push_back({.status = 1});
    second.edges.push_back({4, 1});
    layout.regions[1] = second;
    layout.regions[1].kind = 0;
    // Region 0 is undecided too and comes first in the list, so the choice must go by what the
    // paths offer and not by position. The result points into layout.regions, hence the comparison
    // by address.
    EXPECT_EQ(select_next_region(layout.regions, layout.state), &layout.regions[1]);
}

// A loop of 100 or 1,000 points can never become one patch (at most 64
// boundary points): the region is skipped before any candidate is drawn or
// solved, by the sampled search and the tree search alike.
TEST(GreedyCompletionTest, RegionsTooLargeForAPatchAreSkippedWithoutSolving) {
    for (auto [nx, ny] : {std::pair{25u, 25u}, std::pair{250u, 250u}, std::pair{40u, 2u}}) {
        for (const bool tree_only : {false, true}) {
            SCOPED_TRACE(testing::Message() << nx << " x " << ny << (tree_only ? " tree" : " sampled"));
            PatchLayout layout = test::loop_layout(nx, ny, grid_loop(nx, ny));
            // Sides also offer one point fewer than the loop has, so the bound must hold for the
            // lowest offers as well. For 40 by 2 these are 38, 0, 38 and 0 interior points, which
            // with 4 corners make 80, still over the limit.
            EXPECT_GT(least_boundary_total(layout.regions[0], layout.state), kMaxPatchBoundary);
            EXPECT_FALSE(region_can_be_filled(layout.regions[0], layout.state));
            PatchInferenceParams params;
            params.tree_search_only = tree_only;
            params.sample_budget = 1024;
            std::size_t solves = 0;
            const PatchSolverFn counting = [&](const PatchProblem& p, const PatchSolverSettings& s,
                                               const CancelFlag& c) {
                ++solves;
                return test::template_solver()(p, s, c);
            };
            std::atomic<bool> cancel{false};
            const auto started = std::chrono::steady_clock::now();
            ASSERT_TRUE(greedy_completion(layout, counting, nullptr, params, cancel));
            // A generous bound: drawing every plan of such a region once took minutes.
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
            EXPECT_EQ(layout.state.slots[0].kind, SlotKind::Skipped);
            // The count is the exact check; the time limit also catches work done before a first
            // solve, such as drawing candidates.
            EXPECT_EQ(solves, 0u);
        }
    }
    // At the limit the region still fills: 64 points.
    PatchLayout layout = test::loop_layout(16, 16, grid_loop(16, 16));
    EXPECT_TRUE(region_can_be_filled(layout.regions[0], layout.state));
}

// Past its work budget a search gives up with ComputationFailed and keeps
// the layout as it was, however many candidates are left.
TEST(GreedyCompletionTest, SearchPastItsWorkBudgetFailsAndKeepsTheLayout) {
    for (const bool tree_only : {false, true}) {
        SCOPED_TRACE(tree_only ? "tree" : "sampled");
        PatchLayout layout = test::rectangle_layout({2, 1, 3, 4, 5});
        const FillState before = layout.state;
        PatchInferenceParams params;
        params.tree_search_only = tree_only;
        // Two units of work are far too few for the choices here: five counts on each of four
        // sides give 5 * 5 * 5 * 5 = 625 combinations.
        params.work_budget = 2;
        std::size_t solves = 0;
        const PatchSolverFn counting = [&](const PatchProblem& p, const PatchSolverSettings& s, const CancelFlag& c) {
            ++solves;
            return test::template_solver()(p, s, c);
        };
        std::atomic<bool> cancel{false};
        const auto result = greedy_completion(layout, counting, nullptr, params, cancel);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), PatchSolverError::computation_failed());
        // Solves are charged to the budget, so the solver can run at most twice before the search
        // fails.
        EXPECT_LE(solves, 2u);
        EXPECT_EQ(layout.state.edge_states, before.edge_states);
        EXPECT_EQ(layout.state.slots[0].kind, SlotKind::Undecided);
    }
}

// The budget counts work, not time: however slow the solves, a budget that
// suffices gives the answer of an unbounded search, and a smaller one fails
// the same way every time.
TEST(GreedyCompletionTest, WorkBudgetGivesTheSameAnswerAtAnySpeed) {
    for (const bool tree_only : {false, true}) {
        SCOPED_TRACE(tree_only ? "tree" : "sampled");
        PatchInferenceParams params;
        params.tree_search_only = tree_only;
        std::atomic<bool> cancel{false};
        // params is rebuilt for each mode, so this reference run uses the default work budget. It
        // has to come before the loop below, which overwrites that budget.
        PatchLayout unbounded = test::rectangle_layout({2, 1, 3, 4, 5});
        ASSERT_TRUE(greedy_completion(unbounded, test::template_solver(), nullptr, params, cancel));
        ASSERT_EQ(unbounded.state.slots[0].kind, SlotKind::Filled);

        // The least budget that fills the layout, found with fast solves.
        std::uint64_t least = 0;
        // Counting up from 0 makes least exact, because least - 1 has just failed on the same
        // input. The limit of 1,000 turns a search that never succeeds into a test failure instead
        // of an endless loop.
        for (;; ++least) {
            ASSERT_LT(least, 1000u);
            PatchLayout layout = test::rectangle_layout({2, 1, 3, 4, 5});
            params.work_budget = least;
            if (greedy_completion(layout, test::template_solver(), nullptr, params, cancel)) break;
            EXPECT_EQ(layout.state.slots[0].kind, SlotKind::Undecided);
        }
        const PatchSolverFn slow = [](const PatchProblem& p, const PatchSolverSettings& s, const CancelFlag& c) {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            return test::template_solver()(p, s, c);
        };
        // If elapsed time were charged, the exact minimum would be the first to fail, since a
        // solve now takes at least 15 ms. The larger budgets show that spare work does not change
        // the answer.
        for (const std::uint64_t budget : {least, least + 1, least * 4}) {
            SCOPED_TRACE(budget);
            PatchLayout layout = test::rectangle_layout({2, 1, 3, 4, 5});
            params.work_budget = budget;
            ASSERT_TRUE(greedy_completion(layout, slow, nullptr, params, cancel));
            EXPECT_EQ(layout.state.edge_states, unbounded.state.edge_states);
            ASSERT_EQ(layout.state.slots[0].kind, SlotKind::Filled);
            EXPECT_EQ(layout.state.slots[0].solution->sizes, unbounded.state.slots[0].solution->sizes);
        }
        // The budget is unsigned, so for 0 the subtraction below would wrap to the largest value
        // and allow the search to succeed.
        if (least > 0) {
            PatchLayout layout = test::rectangle_layout({2, 1, 3, 4, 5});
            params.work_budget = least - 1;
            EXPECT_FALSE(greedy_completion(layout, slow, nullptr, params, cancel));
        }
    }
}

}  // namespace
}  // namespace tv::solver
