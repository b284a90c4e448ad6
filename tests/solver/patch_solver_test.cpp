#include "solver/patch_solver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include <tbb/global_control.h>

#include "solver/template_fixture.h"

namespace tv::solver {
namespace {

using base::Vec2;
using test::disc_problem;
using test::polygon_problem;

float polygon_area(const std::vector<Vec2>& p) {
    float a = 0.0f;
    for (std::size_t i = 0; i < p.size(); ++i) {
        a += p[i].x * p[(i + 1) % p.size()].y - p[i].y * p[(i + 1) % p.size()].x;
    }
    return 0.5f * a;
}

// Checks a solution on its own: every boundary point is a vertex once,
// faces are quads with positive area, and they tile the loop's area.
void expect_tiles_loop(const PatchProblem& problem, const PatchSolution& solution) {
    const std::vector<Vec2> at = solution_positions(problem, solution);
    std::map<std::uint32_t, int> boundary_uses;
    for (const VertexSource& s : solution.vertices) {
        if (s.kind != SourceKind::Fresh) ++boundary_uses[s.a];
    }
    EXPECT_EQ(boundary_uses.size(), problem.plane_points.size());
    for (auto [point, uses] : boundary_uses) EXPECT_EQ(uses, 1) << "boundary point " << point;
    ASSERT_FALSE(solution.sizes.empty());
    float total = 0.0f;
    std::size_t offset = 0;
    for (std::uint8_t size : solution.sizes) {
        EXPECT_EQ(size, 4);
        std::vector<Vec2> face;
        for (std::size_t k = 0; k < size; ++k) {
            ASSERT_LT(solution.corners[offset + k], at.size());
            face.push_back(at[solution.corners[offset + k]]);
        }
        const float area = polygon_area(face);
        EXPECT_GT(std::fabs(area), 0.0f);
        total += std::fabs(area);
        offset += size;
    }
    EXPECT_EQ(offset, solution.corners.size());
    EXPECT_NEAR(total, std::fabs(polygon_area(problem.plane_points)), 1e-4f);
}

struct ShapeCase {
    std::string name;
    PatchProblem problem;
};

std::vector<ShapeCase> realistic_shapes() {
    using namespace test;
    std::vector<ShapeCase> cases;
    for (auto [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1},
                                                                            {2, 1},
                                                                            {2, 2},
                                                                            {3, 1},
                                                                            {4, 2},
                                                                            {5, 3},
                                                                            {7, 7},
                                                                            {10, 6},
                                                                            {14, 14},
                                                                            {12, 2}}) {
        cases.push_back(
            {"rectangle " + std::to_string(w) + "x" + std::to_string(h),
             polygon_problem(rectangle_corners(static_cast<float>(w), static_cast<float>(h)), {w, h, w, h})});
    }
    cases.push_back({"L", polygon_problem(l_corners(), {2, 1, 1, 1, 1, 2})});
    cases.push_back({"L fine", polygon_problem(l_corners(), {4, 2, 2, 2, 2, 4})});
    cases.push_back({"T", polygon_problem(t_corners(), {3, 1, 1, 1, 1, 1, 1, 1})});
    cases.push_back({"U", polygon_problem(u_corners(), {3, 2, 1, 1, 1, 1, 1, 2})});
    cases.push_back({"triangle", polygon_problem(regular_corners(3), {2, 2, 2})});
    cases.push_back({"triangle fine", polygon_problem(regular_corners(3), {4, 4, 4})});
    cases.push_back({"pentagon", polygon_problem(regular_corners(5), {2, 2, 2, 2, 2})});
    cases.push_back({"hexagon", polygon_problem(regular_corners(6), {2, 2, 2, 2, 2, 2})});
    cases.push_back({"heptagon", polygon_problem(regular_corners(7), {2, 2, 2, 2, 2, 2, 2})});
    cases.push_back({"octagon", polygon_problem(regular_corners(8), {2, 2, 2, 2, 2, 2, 2, 2})});
    for (std::uint32_t n : {8u, 12u, 16u, 20u, 32u}) cases.push_back({"disc " + std::to_string(n), disc_problem(n)});
    // Fills hold at most 256 vertices, which loops of 64 points reach
    // unless they are long and thin or branch.
    cases.push_back({"rectangle of 64 points", polygon_problem(rectangle_corners(24, 8), {24, 8, 24, 8})});
    cases.push_back({"L of 64 points", polygon_problem(l_corners(), {16, 8, 8, 8, 8, 16})});
    return cases;
}

void expect_shapes_filled(const PatchTemplateLibrary& library) {
    const CancelFlag cancel{false};
    for (bool complex : {false, true}) {
        PatchSolverSettings settings;
        settings.generate_complex_patches = complex;
        for (const ShapeCase& c : realistic_shapes()) {
            SCOPED_TRACE(c.name + (complex ? " (complex patterns)" : ""));
            auto solution = solve_patch(c.problem, library, settings, cancel);
            ASSERT_TRUE(solution.has_value());
            expect_tiles_loop(c.problem, *solution);
        }
    }
}

TEST(PatchSolverTest, RealisticLoopsGetFillsThatTileThem) { expect_shapes_filled(*test::test_template_library()); }

TEST(PatchSolverTest, RealisticLoopsGetFillsFromTheShippedLibrary) {
    auto library = models::load_template_library();
    ASSERT_TRUE(library);
    expect_shapes_filled(**library);
}

// Under the stated rule the solver builds patches in rank order until one
// is valid; a scorer giving the same scores makes it build every patch.
// Both must choose the same fill on every shape.
TEST(PatchSolverTest, RankOrderBuildingChoosesTheFillOfBuildingEveryPatch) {
    const CancelFlag cancel{false};
    for (bool complex : {false, true}) {
        PatchSolverSettings rule;
        rule.generate_complex_patches = complex;
        PatchSolverSettings every = rule;
        every.fill_scorer = [](const PatchFill& fill) -> std::optional<float> {
            auto scored = score_fill_candidate(fill);
            return scored ? std::optional<float>(scored->score) : std::nullopt;
        };
        for (const ShapeCase& c : realistic_shapes()) {
            SCOPED_TRACE(c.name + (complex ? " (complex patterns)" : ""));
            testing::internal::CaptureStdout();
            const auto ranked = solve_patch(c.problem, *test::test_template_library(), rule, cancel);
            const auto built = solve_patch(c.problem, *test::test_template_library(), every, cancel);
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(ranked.has_value(), built.has_value());
            if (!ranked) continue;
            EXPECT_EQ(ranked->vertices, built->vertices);
            EXPECT_EQ(ranked->corners, built->corners);
            EXPECT_EQ(ranked->sizes, built->sizes);
            EXPECT_EQ(ranked->score, built->score);
            EXPECT_EQ(ranked->cost, built->cost);
        }
    }
}

// The point of building in rank order: a loop with many placements builds
// a few fills under the stated rule, where a scorer needs every one.
TEST(PatchSolverTest, StatedRuleBuildsFewFills) {
    const PatchProblem problem = test::polygon_problem(test::rectangle_corners(6, 10), {6, 10, 6, 10});
    const CancelFlag cancel{false};
    PatchSolverSettings rule;
    rule.generate_complex_patches = true;
    PatchSolverSettings every = rule;
    every.fill_scorer = [](const PatchFill& fill) -> std::optional<float> { return -fill.patch.cost; };
    auto builds = [&](const PatchSolverSettings& settings) {
        const FillCacheStats before = fill_cache_stats();
        EXPECT_TRUE(solve_patch(problem, *test::test_template_library(), settings, cancel));
        const FillCacheStats after = fill_cache_stats();
        return (after.hits + after.misses) - (before.hits + before.misses);
    };
    const std::uint64_t all = builds(every);
    EXPECT_GT(all, 50u);
    EXPECT_LT(builds(rule), all / 4);
}

}  // namespace
}  // namespace tv::solver

namespace tv::solver {
namespace {

struct SolveRun {
    std::optional<PatchSolution> solution;
    std::string out;
};

SolveRun run_solver(const PatchProblem& problem, bool cancelled = false) {
    const CancelFlag cancel{cancelled};
    testing::internal::CaptureStdout();
    auto solution = solve_patch(problem, *test::test_template_library(), PatchSolverSettings{}, cancel);
    return {std::move(solution), testing::internal::GetCapturedStdout()};
}

TEST(SolvePatchTest, RefusalsAndTheirMessages) {
    const PatchProblem square = test::polygon_problem(test::rectangle_corners(1, 1), {2, 2, 2, 2});
    PatchProblem too_long = test::disc_problem(65);
    PatchProblem two_points = square;
    two_points.plane_points.resize(2);
    PatchProblem none;
    struct Case {
        const char* name;
        const PatchProblem& problem;
        bool cancelled;
        const char* out;
    };
    const Case cases[] = {
        {"65 points", too_long, false, ""},
        {"cancelled before the call", square, true, ""},
        {"no points", none, false, "Patch solver error: Patch(InvalidBoundary)\n"},
        {"two points", two_points, false, "Patch solver error: Patch(InvalidBoundary)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SolveRun run = run_solver(c.problem, c.cancelled);
        EXPECT_FALSE(run.solution);
        EXPECT_EQ(run.out, c.out);
    }
}

TEST(SolvePatchTest, ShorterPointListDecidesTheLoop) {
    // The 3D list keeps four extra entries: only the first 8 points count.
    PatchProblem problem = test::polygon_problem(test::rectangle_corners(1, 1), {2, 2, 2, 2});
    PatchProblem longer = test::polygon_problem(test::rectangle_corners(1, 1), {3, 3, 3, 3});
    problem.boundary.insert(problem.boundary.end(), longer.boundary.begin(), longer.boundary.begin() + 4);
    SolveRun run = run_solver(problem);
    ASSERT_TRUE(run.solution);
    EXPECT_EQ(run.solution->sizes.size(), 4u);
    problem.boundary.resize(8);
    expect_tiles_loop(problem, *run.solution);
}

TEST(SolvePatchTest, SquareGridsAreFilledWithRegularQuads) {
    for (std::uint32_t side : {1u, 2u, 3u, 6u}) {
        SCOPED_TRACE(side);
        SolveRun run = run_solver(test::polygon_problem(test::rectangle_corners(1, 1), {side, side, side, side}));
        ASSERT_TRUE(run.solution);
        EXPECT_EQ(run.solution->sizes.size(), side * side);
        EXPECT_EQ(run.solution->cost, 0.0f);
        EXPECT_EQ(run.out, "");
    }
}

TEST(EvaluatePatchMappingsTest, EmptyListsAndCancel) {
    const auto points = test::boundary_points(test::polygon_problem(test::rectangle_corners(1, 1), {2, 2, 2, 2}));
    const CancelFlag idle{false}, cancelled{true};
    const PatchSolverSettings settings;
    auto empty = evaluate_patch_mappings(points, {}, settings, idle, false);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), PatchSolverError::from_patch(PatchError::EmptySearch));
    // A strip that needs two points inside a side where there is one.
    const auto strip = test::build_test_template(test::grid_record(3, 1), 1);
    const PatchMapping no_room{&strip,
                               std::make_shared<const std::vector<std::size_t>>(std::vector<std::size_t>{0, 2, 4, 6}),
                               0,
                               nullptr,
                               1.0f,
                               false};
    auto unmapped = evaluate_patch_mappings(points, {&no_room, 1}, settings, idle, false);
    ASSERT_FALSE(unmapped);
    EXPECT_EQ(unmapped.error(), PatchSolverError::from_patch(PatchError::EmptyMapping));
    auto mappings = generate_patch_mappings(*test::test_template_library(), points, settings);
    ASSERT_FALSE(mappings.empty());
    EXPECT_TRUE(evaluate_patch_mappings(points, mappings, settings, idle, false));
    auto stopped = evaluate_patch_mappings(points, mappings, settings, cancelled, false);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), PatchSolverError::cancelled());
}

TEST(EvaluatePatchMappingsTest, OutcomeDoesNotDependOnThreadCount) {
    // 15 placements run serially, 16 and more in chunks on the pool.
    const auto points = test::boundary_points(test::polygon_problem(test::u_corners(), {6, 4, 2, 2, 2, 2, 2, 4}));
    PatchSolverSettings settings;
    settings.min_likelihood = 0.0f;
    settings.generate_complex_patches = true;
    const auto all = generate_patch_mappings(*test::test_template_library(), points, settings);
    ASSERT_GE(all.size(), 17u);
    const CancelFlag idle{false};
    for (std::size_t count : {std::size_t{15}, std::size_t{16}, std::size_t{17}, all.size()}) {
        SCOPED_TRACE(count);
        std::span<const PatchMapping> list(all.data(), count);
        std::optional<std::expected<PatchSolution, PatchSolverError>> serial;
        {
            tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
            serial = evaluate_patch_mappings(points, list, settings, idle, false);
        }
        tbb::global_control four(tbb::global_control::max_allowed_parallelism, 4);
        auto parallel = evaluate_patch_mappings(points, list, settings, idle, false);
        ASSERT_EQ(serial->has_value(), parallel.has_value());
        if (!parallel) {
            EXPECT_EQ(serial->error(), parallel.error());
            continue;
        }
        EXPECT_EQ((*serial)->vertices, parallel->vertices);
        EXPECT_EQ((*serial)->corners, parallel->corners);
        EXPECT_EQ((*serial)->score, parallel->score);
    }
}

PatchFill quad_fill(std::vector<Vec2> points, std::vector<std::uint8_t> corners, std::vector<std::uint8_t> sizes) {
    PatchFill fill;
    fill.layout_points = std::make_shared<const std::vector<Vec2>>(std::move(points));
    fill.corners = std::make_shared<const std::vector<std::uint8_t>>(std::move(corners));
    fill.face_sizes = std::make_shared<const std::vector<std::uint8_t>>(std::move(sizes));
    return fill;
}

TEST(QuadCornerAngleTest, OnlyTheAlternativeFlagTestsQuads) {
    const float cos_max = std::cos(2.6179941f);
    const float near_flat = 179.0f * 0.017453292f;
    const PatchFill obtuse =
        quad_fill({{0, 0}, {1, 0}, {1 + std::cos(3.1415927f - near_flat), std::sin(3.1415927f - near_flat)}, {0, 1}},
                  {0, 1, 2, 3}, {4});
    EXPECT_TRUE(quad_corners_within_angle(false, cos_max, obtuse));
    EXPECT_FALSE(quad_corners_within_angle(true, cos_max, obtuse));
    const PatchFill square = quad_fill({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0, 1, 2, 3}, {4});
    EXPECT_TRUE(quad_corners_within_angle(true, cos_max, square));
    // A neighbour on the corner itself: both sides of the test are 0.
    const PatchFill pinched = quad_fill({{0, 0}, {0, 0}, {1, 1}, {0, 1}}, {0, 1, 2, 3}, {4});
    EXPECT_TRUE(quad_corners_within_angle(true, cos_max, pinched));
    // Triangles are never tested.
    const PatchFill flat_triangle = quad_fill({{0, 0}, {1, 0}, {2, 0.001f}}, {0, 1, 2}, {3});
    EXPECT_TRUE(quad_corners_within_angle(true, cos_max, flat_triangle));
}

TEST(FillRankingTest, PatternCostFirstThenLayoutEnergy) {
    auto score = [](float cost, float energy) {
        PatchFill fill = quad_fill({{0, 0}}, {}, {4, 3});
        fill.patch.cost = cost;
        fill.patch.layout_energy = energy;
        auto scored = score_fill_candidate(std::move(fill));
        EXPECT_TRUE(scored);
        EXPECT_EQ(scored->triangle_count, 1u);
        return scored->score;
    };
    EXPECT_GT(score(0.0f, 1000.0f), score(0.25f, 0.0f));
    EXPECT_GT(score(1.0f, 0.5f), score(1.0f, 0.6f));
    EXPECT_GT(score(1.0f, 0.6f), score(1.0f, std::numeric_limits<float>::infinity()));
    PatchFill unscorable = quad_fill({{0, 0}}, {}, {4});
    unscorable.patch.cost = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(score_fill_candidate(std::move(unscorable)));
}

TEST(FillRankingTest, BestValidFillWinsTiesByFewerTriangles) {
    const auto points = test::boundary_points(test::polygon_problem(test::rectangle_corners(1, 1), {2, 2, 2, 2}));
    const CancelFlag idle{false};
    const PatchSolverSettings settings;
    MappingScratch scratch;
    const auto quad = test::build_test_template(test::grid_record(1, 1), 1);
    const PatchMapping placement{
        &quad, std::make_shared<const std::vector<std::size_t>>(std::vector<std::size_t>{0, 2, 4, 6}), 0, nullptr, 1.0f,
        false};
    auto mapped = map_patch(placement, points, settings, scratch);
    ASSERT_EQ(mapped.size(), 1u);
    auto evaluation = evaluate_mapped_patch(mapped[0], settings, idle, false, std::cos(settings.max_quad_angle));
    ASSERT_EQ(evaluation.fills.size(), 1u);
    const ScoredFill good = evaluation.fills[0];

    ScoredFill with_triangle = good, broken = good;
    with_triangle.triangle_count = 1;
    auto moved = std::make_shared<std::vector<Vec2>>(*good.fill.layout_points);
    for (std::size_t v = 0; v < moved->size(); ++v) {
        if (!(*good.fill.vertex_records)[v].on_boundary) (*moved)[v] = {5.0f, 5.0f};  // far outside the loop
    }
    broken.fill.layout_points = moved;
    broken.score = good.score + 1.0f;

    std::vector<ScoredFill> fills = {with_triangle, broken, good};
    auto best = pick_best_fill(fills);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->triangle_count, 0u);
    EXPECT_TRUE(fills.empty());

    std::vector<ScoredFill> hopeless = {broken, broken};
    EXPECT_FALSE(pick_best_fill(hopeless));
    EXPECT_EQ(hopeless.size(), 2u);
}

// A scorer that turns the stated rule around: the costlier pattern wins.
std::optional<float> prefer_costly_fills(const PatchFill& fill) { return fill.patch.cost / (1.0f + fill.patch.cost); }

TEST(FillRankingTest, SolverRanksByTheGivenScorerInPlaceOfTheRule) {
    const PatchProblem problem = test::polygon_problem(test::rectangle_corners(3, 2), {3, 2, 3, 2});
    const CancelFlag idle{false};
    const auto& library = *test::test_template_library();
    PatchSolverSettings rule;
    rule.generate_complex_patches = true;
    const auto by_rule = solve_patch(problem, library, rule, idle);
    ASSERT_TRUE(by_rule);
    EXPECT_EQ(by_rule->cost, 0.0f);

    PatchSolverSettings learned = rule;
    std::atomic<int> calls{0};
    learned.fill_scorer = [&calls](const PatchFill& fill) {
        ++calls;
        return prefer_costly_fills(fill);
    };
    const auto by_scorer = solve_patch(problem, library, learned, idle);
    ASSERT_TRUE(by_scorer);
    EXPECT_GT(calls.load(), 1);
    EXPECT_GT(by_scorer->cost, by_rule->cost);
    EXPECT_EQ(by_scorer->score, by_scorer->cost / (1.0f + by_scorer->cost));
    expect_tiles_loop(problem, *by_scorer);

    // A fill the scorer cannot score drops out, as a fill the rule cannot
    // rank does; with none scored the loop has no fill.
    PatchSolverSettings refusing = rule;
    refusing.fill_scorer = [](const PatchFill&) { return std::optional<float>(); };
    testing::internal::CaptureStdout();
    EXPECT_FALSE(solve_patch(problem, library, refusing, idle));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Patch solver error"), std::string::npos);
}

// With a rescoring depth the scorer only reorders the rule's first fills:
// the solver builds about as few fills as the rule, a depth of 1 keeps the
// rule's fill, and a deeper one lets the scorer take a costlier fill among
// the rule's first.
TEST(FillRankingTest, RescoringReordersOnlyTheRulesFirstFills) {
    const PatchProblem problem = test::polygon_problem(test::rectangle_corners(6, 10), {6, 10, 6, 10});
    const CancelFlag idle{false};
    const auto& library = *test::test_template_library();
    PatchSolverSettings rule;
    rule.generate_complex_patches = true;
    auto solve_counting = [&](const PatchSolverSettings& settings, std::uint64_t& built) {
        const FillCacheStats before = fill_cache_stats();
        auto solution = solve_patch(problem, library, settings, idle);
        const FillCacheStats after = fill_cache_stats();
        built = (after.hits + after.misses) - (before.hits + before.misses);
        return solution;
    };
    std::uint64_t by_rule_built = 0, every_built = 0;
    const auto by_rule = solve_counting(rule, by_rule_built);
    ASSERT_TRUE(by_rule);
    PatchSolverSettings every = rule;
    every.fill_scorer = prefer_costly_fills;
    ASSERT_TRUE(solve_counting(every, every_built));

    for (std::uint64_t depth : {1u, 8u}) {
        SCOPED_TRACE(depth);
        PatchSolverSettings rescoring = every;
        rescoring.rescored_fills = depth;
        std::atomic<std::uint64_t> calls{0};
        rescoring.fill_scorer = [&calls](const PatchFill& fill) {
            ++calls;
            return prefer_costly_fills(fill);
        };
        std::uint64_t built = 0;
        const auto chosen = solve_counting(rescoring, built);
        ASSERT_TRUE(chosen);
        EXPECT_LE(calls.load(), depth);
        EXPECT_LT(built, every_built / 4);
        expect_tiles_loop(problem, *chosen);
        if (depth == 1) {
            EXPECT_EQ(chosen->vertices, by_rule->vertices);
            EXPECT_EQ(chosen->corners, by_rule->corners);
        } else {
            EXPECT_GT(chosen->cost, by_rule->cost);
        }
    }
}

}  // namespace
}  // namespace tv::solver
