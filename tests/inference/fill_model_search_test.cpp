// The fill graph model inside the solver's sampled search: regions read into
// side graphs, plans ranked by the constant stand-in (so by the search's
// tie-breaks alone), the trained shipped model reading features, and the
// fallback when the model is missing.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "inference/fill_model_search.h"
#include "solver/layout_fixture.h"
#include "solver/patch_problem.h"
#include "solver/template_fixture.h"
#include "weight_image.h"

namespace tv::inference {
namespace {

struct ModelSearchRun {
    std::expected<solver::SearchOutcome, solver::PatchSolverError> outcome;
    std::string out, err;
};

ModelSearchRun run_model_search(solver::PatchLayout& layout, solver::FillModel& model, std::uint64_t budget) {
    solver::PatchInferenceParams params;
    params.sample_budget = budget;
    params.shortlist_size = budget;
    std::atomic<bool> cancel{false};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ModelSearchRun r{solver::fill_candidate_search(layout, solver::test::template_solver(), &model, params, cancel),
                     {},
                     {}};
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// The first region of a two-region rectangle layout with its problem, and
// edge states whose counts its edge paths do not offer.
struct RectangleRegion {
    solver::PatchLayout layout = solver::test::rectangle_layout({2, 1});
    const solver::FillRegion& region = layout.regions.front();
    std::optional<solver::PatchProblem> problem = solver::build_patch_problem(layout, layout.state.edge_states, region);
    solver::PatchSolverSettings settings;
    std::vector<solver::EdgeState> unmatched = [this] {
        std::vector<solver::EdgeState> states = layout.state.edge_states;
        states[0].interior_points = 7;
        return states;
    }();

    solver::FillModelRegion as_planned() const {
        return {layout, region, layout.state.edge_states, *problem, settings};
    }
    solver::FillModelRegion with_unmatched_counts() const { return {layout, region, unmatched, *problem, settings}; }
};

TEST(FillModelSearchTest, RegionIsReadAsOneNodePerSide) {
    const RectangleRegion r;
    ASSERT_TRUE(r.problem);
    const auto features = fill_model_region_features(r.as_planned());
    ASSERT_TRUE(features);
    EXPECT_EQ(features->nodes, r.region.boundary.size());
    EXPECT_EQ(features->node_features.size(), r.region.boundary.size() * kSideFeatureCount);
    // Side 0 carries 2 interior points: three segments.
    EXPECT_FLOAT_EQ(features->node_features[0], 3.0f / 16.0f);

    // States whose counts the edge paths do not offer cannot be read.
    EXPECT_FALSE(fill_model_region_features(r.with_unmatched_counts()));
}

TEST(FillModelSearchTest, ConstantModelRanksPlansByTheTieBreaks) {
    solver::PatchLayout layout = solver::test::rectangle_layout({2, 1, 3});
    GraphFillModel constant(fixtures::constant_fill_model());
    ModelSearchRun r = run_model_search(layout, constant, 4);
    ASSERT_TRUE(r.outcome);
    EXPECT_EQ(*r.outcome, solver::SearchOutcome::Filled);
    EXPECT_TRUE(r.err.empty()) << r.err;
    // Every plan is predicted 0.5, so the shortlist is ordered by the sum
    // of deviations and every rank line shows the same prediction.
    const std::regex rank_line(R"(\[fill-model\] rank=(\d+) predicted=([0-9.]+) solved=)");
    int ranks = 0;
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), rank_line); it != std::sregex_iterator(); ++it) {
        ++ranks;
        EXPECT_EQ((*it)[1].str(), std::to_string(ranks));
        EXPECT_EQ((*it)[2].str(), "0.5000");
    }
    EXPECT_EQ(ranks, 4) << r.out;
    // The first draw takes each region's first candidate, which deviates
    // least, and the shortlist keeps it first: its counts are the
    // preferred ones.
    EXPECT_EQ(layout.state.slots[0].kind, solver::SlotKind::Filled);
    for (std::uint32_t e = 0; e < 4; ++e) EXPECT_EQ(layout.state.edge_states[e].interior_points, 2u) << e;
}

TEST(FillModelSearchTest, ConstantModelReadsEveryRegionWithoutFeatures) {
    const std::expected<FillModel, std::string>& constant = fixtures::constant_fill_model();
    ASSERT_TRUE(constant) << constant.error();
    GraphFillModel model(constant);
    EXPECT_FALSE(model.reads_features());
    const RectangleRegion r;
    ASSERT_TRUE(r.problem);
    // Counts the edge paths do not offer leave no features, yet a constant
    // model scores the region all the same.
    const auto input = model.read_region(r.with_unmatched_counts());
    ASSERT_TRUE(input);
    const auto scores = model.predict({input.get(), input.get()});
    ASSERT_TRUE(scores) << scores.error();
    EXPECT_EQ(*scores, (std::vector<float>{0.5f, 0.5f}));
}

TEST(FillModelSearchTest, ShippedModelReadsFeaturesAndSkipsUnreadableRegions) {
    GraphFillModel& model = static_cast<GraphFillModel&>(embedded_search_fill_model());
    EXPECT_TRUE(model.reads_features());
    const RectangleRegion r;
    ASSERT_TRUE(r.problem);
    const auto input = model.read_region(r.as_planned());
    ASSERT_TRUE(input);
    const auto scores = model.predict({input.get()});
    ASSERT_TRUE(scores) << scores.error();
    ASSERT_EQ(scores->size(), 1u);
    EXPECT_GT(scores->at(0), 0.0f);
    EXPECT_LT(scores->at(0), 1.0f);
    EXPECT_FALSE(model.read_region(r.with_unmatched_counts()));
}

TEST(FillModelSearchTest, MissingModelFallsBackToTheTreeSearch) {
    const std::expected<FillModel, std::string> missing = std::unexpected(std::string("E0d6c1a22"));
    GraphFillModel model(missing);
    solver::PatchLayout layout = solver::test::rectangle_layout({2});
    ModelSearchRun r = run_model_search(layout, model, 4);
    ASSERT_TRUE(r.outcome);
    EXPECT_EQ(*r.outcome, solver::SearchOutcome::NotFilled);
    EXPECT_EQ(r.err, "[fill-model] Cannot score candidates; using tree search: Some(Message(\"E0d6c1a22\"))\n");
    EXPECT_EQ(layout.state.slots[0].kind, solver::SlotKind::Undecided);
}

}  // namespace
}  // namespace tv::inference
