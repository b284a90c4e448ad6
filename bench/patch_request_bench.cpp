// The whole answer to one fill request as the worker runs it: the
// quarter-size depth render of a cube through a 1024 x 1024 viewport and
// the pipeline that fills a hole whose border has 32 points, in a loop of
// quads on the cube's front face. Arg 0: a guide across the hole, "predict
// ahead" off; arg 1: "predict ahead" on (the region-field network runs for
// the first request; the later ones, the same view, take its borders); arg
// 2: "predict ahead" on with the kept borders dropped before every request,
// as after a move of the camera (the network runs every time).
// The hole's fill is 8 x 8 quads; BM_Patch64QuadFill solves that loop alone
// with the shipped templates, its fills ranked by the stated rule, by the
// program's ranking (the trained fill scorer reranks the rule's first
// four fills) or by the trained scorer over every fill.
//
// On this machine (15 shared cores, load 2 to 3) with the formula template
// library, the hand-set scorer ranking and the constant fill graph model
// reading every region's features, arg 0 took 6.3 s and arg 1 7.3 s; with
// the stated rule and a constant model that reads nothing, 0.64 s and 1.2 s
// (the 64-quad loop alone 5.6 ms, 24 ms by the hand-set scorer). With the
// 31 templates chosen by solver use (load 23): 49 ms and 0.39 s, the loop
// alone 1.6 ms (3.6 ms by the hand-set scorer). With the trained fill
// scorer (load 50 to 100, runs side by side): the request 36 and 46 ms
// against 39 and 43 ms for the same build with the scorer's manifest kind
// set back to "handset" (the rule), predict ahead 351 and 389 ms against
// 386 and 396 ms; the 64-quad loop 2.5 ms against 1.7 ms by the rule
// (5.1 ms when the trained scorer ranks every fill). With the trained fill
// graph model reading every region's features (load 20 to 48): 58 to 64 ms
// and 625 to 763 ms, against 64 to 68 ms and 732 to 890 ms for the constant
// model without them in the same build. On 4 pinned CPUs, one request a
// repetition, the first cold (2027-01-03, load 103 to 124): arg 1 warm 67
// to 96 ms (314 to 571 ms before the last view's borders were kept and the
// search's plans scored side by side), arg 2 292 to 431 ms.
//
// Run: build/bench/tv_patch_request_bench

#include <benchmark/benchmark.h>

#include "inference/fill_scoring.h"
#include "inference/patch/internal/learned_border_cache.h"
#include "inference/patch/patch_fixtures.h"
#include "inference/patch/patch_request.h"
#include "models/patch_template.h"
#include "solver/patch_solver.h"
#include "solver/template_fixture.h"

namespace tv::inference::patch {
namespace {

void BM_PatchRequest32PointLoop(benchmark::State& state) {
    const bool predict_ahead = state.range(0) != 0;
    const bool new_view = state.range(0) == 2;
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
        if (new_view) forget_learned_borders();
        service::InferenceOutcome outcome = answer_patch_request(request, cancel);
        if (!std::holds_alternative<document::InferencePrediction>(outcome)) {
            state.SkipWithError("no proposal");
            return;
        }
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_PatchRequest32PointLoop)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Patch64QuadFill(benchmark::State& state) {
    static const auto library = models::load_template_library();
    if (!library) {
        state.SkipWithError("the template library did not load");
        return;
    }
    solver::PatchSolverSettings settings;
    if (state.range(0) == 1) {
        solver::PatchInferenceParams params;
        use_learned_fill_ranking(params);
        settings = params.standard_solver;
    } else if (state.range(0) == 2) {
        settings.fill_scorer = learned_fill_ranking(embedded_fill_scorer());
    }
    if (state.range(0) != 0 && !settings.fill_scorer) {
        state.SkipWithError("the fill scorer's weights did not load or were not trained");
        return;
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
// Arg 0: the stated rule; 1: the program's ranking (the trained scorer
// reranks the rule's first fills); 2: the trained scorer ranking every fill.
BENCHMARK(BM_Patch64QuadFill)->ArgName("ranking")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tv::inference::patch
