// The whole answer to one fill request as the worker runs it: the
// quarter-size depth render of a cube through a 1024 x 1024 viewport and
// the pipeline that fills a hole whose border has 32 points, in a loop of
// quads on the cube's front face. Arg 0: a guide across the hole, "predict
// ahead" off; arg 1: "predict ahead" on (the region-field network runs).
// The hole's fill is 8 x 8 quads; BM_Patch64QuadFill solves that loop alone
// with the shipped templates, its fills ranked by the stated rule (arg 0)
// or by the hand-set fill scorer (arg 1), which the program no longer uses
// (its weights were not trained): the price of ranking by it.
//
// On this machine (15 shared cores, load 2 to 3) with the formula template
// library, the hand-set scorer ranking and the constant fill graph model
// reading every region's features, arg 0 took 6.3 s and arg 1 7.3 s; with
// the stated rule and a constant model that reads nothing, 0.64 s and 1.2 s
// (the 64-quad loop alone 5.6 ms, 24 ms by the hand-set scorer). With the
// 31 templates chosen by solver use (load 23): 49 ms and 0.39 s, the loop
// alone 1.6 ms (3.6 ms by the hand-set scorer). With the trained fill graph
// model reading every region's features (load 20 to 48): 58 to 64 ms and
// 625 to 763 ms, against 64 to 68 ms and 732 to 890 ms for the constant
// model without them in the same build.
//
// Run: build/bench/tv_patch_request_bench

#include <benchmark/benchmark.h>

#include "inference/fill_scoring.h"
#include "inference/patch/patch_fixtures.h"
#include "inference/patch/patch_request.h"
#include "models/patch_template.h"
#include "solver/patch_solver.h"
#include "solver/template_fixture.h"

namespace tv::inference::patch {
namespace {

void BM_PatchRequest32PointLoop(benchmark::State& state) {
    const bool predict_ahead = state.range(0) != 0;
    inference::requests::FillRequestParameters parameters = fixtures::front_parameters();
    parameters.skip_learned_fields = !predict_ahead;
    std::vector<document::Guide> guides;
    if (!predict_ahead) {
        guides.resize(1);
        guides[0].points = {{{-0.5f, 0.0f, 1.0f}}, {{0.0f, 0.02f, 1.0f}}, {{0.5f, 0.0f, 1.0f}}};
    }
    // 12 x 12 quads without the middle 8 x 8: the hole's border has 32 points.
    const inference::requests::InferenceRequest request =
        fixtures::fill_request(fixtures::front_frame(12, 0.9f, 2, 10), parameters, guides);
    std::atomic<bool> cancel{false};
    for (auto _ : state) {
        service::InferenceOutcome outcome = answer_patch_request(request, cancel);
        if (!std::holds_alternative<document::InferencePrediction>(outcome)) {
            state.SkipWithError("no proposal");
            return;
        }
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_PatchRequest32PointLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Patch64QuadFill(benchmark::State& state) {
    static const auto library = models::load_template_library();
    if (!library) {
        state.SkipWithError("the template library did not load");
        return;
    }
    solver::PatchSolverSettings settings;
    if (state.range(0) != 0) {
        settings.fill_scorer = learned_fill_ranking(embedded_fill_scorer());
        if (!settings.fill_scorer) {
            state.SkipWithError("the fill scorer's weights did not load");
            return;
        }
    }
    const solver::PatchProblem problem =
        solver::test::polygon_problem(solver::test::rectangle_corners(8.0f, 8.0f), {8, 8, 8, 8});
    const solver::CancelFlag cancel{false};
    for (auto _ : state) {
        auto solution = solver::solve_patch(problem, **library, settings, cancel);
        if (!solution) {
            state.SkipWithError("no fill");
            return;
        }
        benchmark::DoNotOptimize(solution);
    }
}
BENCHMARK(BM_Patch64QuadFill)->ArgName("handset_scorer")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tv::inference::patch
