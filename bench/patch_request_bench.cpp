// The whole answer to one fill request as the worker runs it: the
// quarter-size depth render of a cube through a 1024 x 1024 viewport and
// the pipeline that fills a hole whose border has 32 points, in a loop of
// quads on the cube's front face. Arg 0: a guide across the hole, "predict
// ahead" off; arg 1: "predict ahead" on (the region-field network runs).
// On this machine (8 shared cores) arg 0 took about 18 s, nearly all of it
// in the one 32-point patch solve; arg 1 ran into the search's 30 s budget.
//
// Run: build/bench/tv_patch_request_bench

#include <benchmark/benchmark.h>

#include "inference/patch/patch_request.h"
#include "inference/patch/patch_fixtures.h"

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

}  // namespace
}  // namespace tv::inference::patch
