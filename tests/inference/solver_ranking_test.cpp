// The fill scorer as the patch solver's ranking: what the glue hands the
// solver when the weights load and when they do not, and a loop whose best
// fill the learned ranking and the stated rule choose differently; the
// shipped trained weights rerank the rule's first fills.

#include <gtest/gtest.h>

#include <string>

#include "fill_fixtures.h"
#include "inference/fill_scoring.h"
#include "solver/fill.h"
#include "solver/patch_solver.h"
#include "solver/template_fixture.h"

namespace tv::inference {
namespace {

solver::PatchFill solver_ranking_fill(const fixtures::OwnedFill& owned) {
    solver::PatchFill fill;
    fill.layout_points = std::make_shared<const std::vector<base::Vec2>>(owned.points);
    fill.boundary_loop = std::make_shared<const std::vector<std::uint8_t>>(owned.boundary);
    fill.corners = std::make_shared<const std::vector<std::uint8_t>>(owned.corners);
    fill.face_sizes = std::make_shared<const std::vector<std::uint8_t>>(owned.sizes);
    return fill;
}

TEST(LearnedFillRankingTest, FailedLoadLeavesTheRuleAndIsReportedOnce) {
    int loads = 0;
    FillScorer broken([&loads]() -> std::expected<DecoderWeights, std::string> {
        ++loads;
        return std::unexpected("E5c0e11a0");
    });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(learned_fill_ranking(broken));
    EXPECT_FALSE(learned_fill_ranking(broken));
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(logged, "[fill-score] Cannot load the fill scoring weights: E5c0e11a0\n");

    // The solver then ranks by its rule: the cheapest pattern wins.
    solver::PatchSolverSettings settings;
    settings.fill_scorer = learned_fill_ranking(broken);
    const auto problem = solver::test::polygon_problem(solver::test::rectangle_corners(2, 2), {2, 2, 2, 2});
    const solver::CancelFlag idle{false};
    const auto solution = solver::solve_patch(problem, *solver::test::test_template_library(), settings, idle);
    ASSERT_TRUE(solution);
    EXPECT_EQ(solution->cost, 0.0f);
    EXPECT_EQ(solution->score, 1.0f);  // the rule's 1 / (1 + cost), no layout energy on a square grid
}

TEST(LearnedFillRankingTest, LoadedScorerRanksEveryFillItCanScore) {
    const solver::FillScoreFn ranking = learned_fill_ranking(embedded_fill_scorer());
    ASSERT_TRUE(ranking);
    const fixtures::OwnedFill square = fixtures::grid_fill(3, 3);
    const fixtures::OwnedFill skewed = fixtures::grid_fill(3, 3, [](base::Vec2 p) {
        return base::Vec2{p.x + 0.45f * (p.y - 1.5f), p.y};
    });
    const auto square_score = ranking(solver_ranking_fill(square));
    ASSERT_TRUE(square_score);
    EXPECT_EQ(*square_score, score_fill_candidate(square.view())->score);
    EXPECT_GT(*square_score, ranking(solver_ranking_fill(skewed)).value_or(2.0f));
    fixtures::OwnedFill unscorable = square;
    unscorable.boundary = {0, 1};
    EXPECT_FALSE(ranking(solver_ranking_fill(unscorable)));
}

TEST(LearnedFillRankingTest, TrainedScorerReranksTheRulesFirstFills) {
    // The shipped weights are trained: both solvers rank by them, each
    // only among the rule's first fills, in place of a scorer set before.
    ASSERT_TRUE(embedded_fill_scorer_is_trained());
    solver::PatchInferenceParams params;
    const solver::FillScoreFn constant = [](const solver::PatchFill&) { return std::optional<float>(1.0f); };
    params.standard_solver.fill_scorer = constant;
    params.complex_solver.fill_scorer = constant;
    EXPECT_TRUE(use_learned_fill_ranking(params));
    for (const solver::PatchSolverSettings* settings : {&params.standard_solver, &params.complex_solver}) {
        ASSERT_TRUE(settings->fill_scorer);
        EXPECT_EQ(settings->rescored_fills, kRescoredFills);
        const fixtures::OwnedFill square = fixtures::grid_fill(3, 3);
        EXPECT_EQ(settings->fill_scorer(solver_ranking_fill(square)), score_fill_candidate(square.view())->score);
    }
}

}  // namespace
}  // namespace tv::inference
