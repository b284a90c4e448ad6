/*
 * Runs fill_candidate_search on a small rectangle layout with a stub as the scoring model. The
 * search draws candidate plans, has the model score them, solves the shortlisted ones and writes
 * the best into the layout. When scoring or solving gives nothing, it says so on stderr and
 * returns NotFilled, which leaves the region to a tree search. Tests read the outcome, the
 * captured output and the changed layout. The last two tests cover the store of candidate lists
 * instead.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

#include "solver/internal/candidate_lists.h"
#include "solver/layout_fixture.h"
#include "solver/search.h"
#include "solver/template_fixture.h"

namespace tv::solver {
namespace {

// Predicts from the boundary size alone, or fails as told.
class StubModel : public FillModel {
public:
    std::optional<std::string> load_failure;
    std::optional<std::string> error;
    float value = 0.5f;
    std::atomic<int> calls = 0;

    // Holds the point count by value, so it stays usable after the region it was read from is
    // gone.
    struct BoundarySize : FillModelInput {
        explicit BoundarySize(std::size_t n) : points(n) {}
        std::size_t points;
    };

    std::optional<std::string> unavailable() const override { return load_failure; }
    std::unique_ptr<const FillModelInput> read_region(const FillModelRegion& region) override {
        return std::make_unique<BoundarySize>(region.problem.boundary.size());
    }
    std::expected<std::vector<float>, std::string> predict(const std::vector<const FillModelInput*>& regions) override {
        ++calls;
        if (error) return std::unexpected(*error);
        std::vector<float> out;
        for (const FillModelInput* r : regions) {
            // The cast is unchecked: each input must have come from read_region of this class.
            const auto points = static_cast<const BoundarySize*>(r)->points;
            // Fewer boundary points score higher: 8 points give 0.5 - 0.008 = 0.492 and 12 give
            // 0.488. A NaN value makes every prediction NaN.
            out.push_back(value - 0.001f * static_cast<float>(points));
        }
        return out;
    }
};

// Keeps the layout next to the outcome because the search writes its result into it.
struct SearchRun {
    std::expected<SearchOutcome, PatchSolverError> outcome;
    std::string out, err;
    PatchLayout layout;
};

SearchRun run(StubModel* model, std::vector<std::uint8_t> counts, std::uint64_t budget = 64) {
    SearchRun r{SearchOutcome::NotFilled, {}, {}, test::rectangle_layout(counts)};
    PatchInferenceParams params;
    params.sample_budget = budget;
    std::atomic<bool> cancel{false};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.outcome = fill_candidate_search(r.layout, test::template_solver(), model, params, cancel);
    // GoogleTest allows one open capture per stream, so both are closed here before a caller can
    // start another run.
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

TEST(FillSearchTest, ScoredPlansAreSolvedAndTheBestAdopted) {
    StubModel model;
    SearchRun r = run(&model, {2, 1, 3});
    ASSERT_TRUE(r.outcome);
    EXPECT_EQ(*r.outcome, SearchOutcome::Filled);
    EXPECT_EQ(r.layout.state.slots[0].kind, SlotKind::Filled);
    EXPECT_EQ(r.layout.state.slots[1].kind, SlotKind::NotFilled);
    EXPECT_NE(r.out.find("[fill-model] rank=1 predicted="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[fill-model] candidates="), std::string::npos) << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(FillSearchTest, FewDistinctPlansStopTheDraws) {
    // Each side offers two counts, but even totals allow only plans whose
    // four sides add up to an even number: 8 of the 16 combinations.
    StubModel model;
    // The total is even when zero, two or four sides take 3 points, which makes 1 + 6 + 1 = 8
    // plans. The budget of 64 cannot be reached, so the search must stop drawing by itself.
    SearchRun r = run(&model, {2, 3}, 64);
    ASSERT_TRUE(r.outcome);
    EXPECT_NE(r.out.find("candidates=8/64"), std::string::npos) << r.out;
}

TEST(FillSearchTest, BudgetOfOneTakesTheRectangleDraw) {
    // The first draw takes the first candidate that is a grid rectangle,
    // and with a budget of one, drawing stops at the first sample.
    StubModel model;
    SearchRun r = run(&model, {1, 2, 3}, 1);
    ASSERT_TRUE(r.outcome);
    EXPECT_EQ(*r.outcome, SearchOutcome::Filled);
    EXPECT_NE(r.out.find("candidates=1/1 draws=1 shortlisted=1 patch_solves=1"), std::string::npos) << r.out;
    EXPECT_EQ(model.calls.load(), 1);
}

TEST(FillSearchTest, ModelFailuresFallBackToTheTreeSearch) {
    struct Case {
        const char* name;
        std::optional<std::string> load_failure, error;
        float value;
        // The end of the stderr line, which tells the causes apart: a load failure is wrapped as a
        // message, a model error is printed as it stands, and a NaN prediction gives None.
        const char* tail;
    };
    const Case cases[] = {
        {"not loaded", "missing weights", std::nullopt, 0.5f, "Some(Message(\"missing weights\"))\n"},
        {"model error", std::nullopt, "shape mismatch", 0.5f, "Some(shape mismatch)\n"},
        {"NaN prediction", std::nullopt, std::nullopt, std::numeric_limits<float>::quiet_NaN(), "None\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StubModel model;
        model.load_failure = c.load_failure;
        model.error = c.error;
        model.value = c.value;
        SearchRun r = run(&model, {2});
        ASSERT_TRUE(r.outcome);
        EXPECT_EQ(*r.outcome, SearchOutcome::NotFilled);
        EXPECT_EQ(r.err, std::string("[fill-model] Cannot score candidates; using tree search: ") + c.tail);
        // The slot stays Undecided, so the fallback still finds the region open.
        EXPECT_EQ(r.layout.state.slots[0].kind, SlotKind::Undecided);
    }
}

TEST(FillSearchTest, ShortlistWithoutPatchesFallsBack) {
    StubModel model;
    // One side with 4 points against 2 on the others, the only plan there
    // is, and a solver that finds no patch for it.
    PatchLayout layout = test::rectangle_layout({2});
    // The subdivisions sit behind a shared pointer, so the list is copied, changed and put back as
    // a new one instead of being edited in place.
    auto paths = std::make_shared<std::vector<EdgePath>>(*layout.state.subdivisions);
    base::Vec3 a = test::world_at(layout.input.map.vertices[1].position);
    base::Vec3 b = test::world_at(layout.input.map.vertices[2].position);
    EdgeSubdivision four{.interior_points = 4, .variant = 0};
    // The points split the side into fifths, from 1/5 to 4/5, and leave out both ends.
    for (int j = 1; j <= 4; ++j) four.points.push_back(a + (b - a) * (static_cast<float>(j) / 5.0f));
    (*paths)[1].subdivisions = {four};
    layout.state.subdivisions = paths;
    // Kept in step with the subdivision set above. The total 2 + 4 + 2 + 2 = 10 is even, so the
    // plan passes the rule on even totals.
    layout.state.edge_states[1].interior_points = 4;
    PatchInferenceParams params;
    std::atomic<bool> cancel{false};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // An empty optional means that no patch was found, which is not an error.
    const PatchSolverFn no_patch = [](const PatchProblem&, const PatchSolverSettings&, const CancelFlag&) {
        return std::optional<PatchSolution>{};
    };
    auto outcome = fill_candidate_search(layout, no_patch, &model, params, cancel);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SearchOutcome::NotFilled);
    EXPECT_NE(out.find("predicted_solved=unknown actual_quality=unknown"), std::string::npos) << out;
    EXPECT_EQ(err, "[fill-model] Shortlist produced no patches; using tree search\n");
}

TEST(FillSearchTest, DrawsAreDeterministic) {
    StubModel a, b;
    // Four counts on four sides allow far more plans than the budget of 4, so the result depends
    // on which plans are drawn.
    SearchRun first = run(&a, {2, 1, 3, 4}, 4);
    SearchRun second = run(&b, {2, 1, 3, 4}, 4);
    ASSERT_TRUE(first.outcome && second.outcome);
    for (std::size_t e = 0; e < 4; ++e)
        EXPECT_EQ(first.layout.state.edge_states[e], second.layout.state.edge_states[e]);
}

bool same_candidates(const std::vector<FillCandidate>& a, const std::vector<FillCandidate>& b) {
    // This form of std::equal takes both ends and so compares lengths too; a shorter list does not
    // pass as a match.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const FillCandidate& x, const FillCandidate& y) {
        return x.region == y.region && x.choices == y.choices && x.deviation == y.deviation &&
               x.boundary_total == y.boundary_total;
    });
}

TEST(FillSearchTest, KeptCandidateListsAreTheRegionsUnderEachStateOfItsEdgePaths) {
    // Each state twice, in turn: the second time the list is the kept one,
    // and it is what listing the candidates afresh gives.
    const PatchLayout layout = test::rectangle_layout({2, 1, 3});
    ASSERT_FALSE(layout.regions.empty());
    const FillRegion& region = layout.regions.front();
    struct Case {
        const char* name;
        std::function<void(FillState&)> change;
        bool even_totals;
    };
    const Case cases[] = {
        {"every path open", [](FillState&) {}, true},
        {"odd totals allowed", [](FillState&) {}, false},
        {"a path committed with 1 point", [](FillState& s) { s.edge_states[0] = {.status = 2, .interior_points = 1}; },
         true},
        {"the same path committed with 3 points",
         [](FillState& s) { s.edge_states[0] = {.status = 2, .interior_points = 3}; }, true},
        {"another path committed", [](FillState& s) { s.edge_states[2] = {.status = 2, .interior_points = 1}; }, true},
        {"a path's other variant committed",
         [](FillState& s) { s.edge_states[2] = {.status = 2, .interior_points = 1, .variant = 1}; }, true},
        {"a path fixed", [](FillState& s) { s.edge_states[1].status = 0; }, true},
    };
    std::atomic<bool> cancel{false};
    // Three counts on four sides give at most 3 * 3 * 3 * 3 = 81 plans, so the limit of 512 cuts
    // no list short.
    internal::CandidateLists lists(512, cancel);
    std::vector<std::shared_ptr<const std::vector<FillCandidate>>> first;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].name);
            FillState state = layout.state;
            cases[i].change(state);
            const auto listed = lists.of(region, state, cases[i].even_totals);
            const auto fresh = enumerate_fill_candidates(region, state, 512, cases[i].even_totals, cancel);
            // Two empty lists would compare equal and prove nothing, so an empty one is ruled out
            // first.
            EXPECT_FALSE(fresh.empty());
            EXPECT_TRUE(same_candidates(*listed, fresh));
            // The second round compares pointers. Holding the first round's lists keeps them
            // alive, so an equal pointer cannot be a new list at a reused address.
            if (round == 0) first.push_back(listed);
            else EXPECT_EQ(listed, first[i]) << "listed again";
        }
    }
}

TEST(FillSearchTest, ACandidateListCutShortByTheCancelFlagIsNotKept) {
    const PatchLayout layout = test::rectangle_layout({2, 1, 3});
    std::atomic<bool> cancel{true};
    internal::CandidateLists lists(512, cancel);
    // The lists object sees later changes to the flag, so the same object is asked again once it
    // is cleared. Had the empty list been kept, the second call would give it back.
    EXPECT_TRUE(lists.of(layout.regions.front(), layout.state, true)->empty());
    cancel = false;
    EXPECT_FALSE(lists.of(layout.regions.front(), layout.state, true)->empty());
}

}  // namespace
}  // namespace tv::solver
