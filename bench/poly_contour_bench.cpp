// The Poly Contour ring under the pointer on a limb of 1M target triangles
// (a tube of 1000 x 500 quads): two rays through the limb, ten axis
// refinements of 384 cube-map rays each, the 64 ring rays and three
// closest-point passes. It runs for every hover frame over free target and
// every drag event. Goal: under 2 ms.

#include <benchmark/benchmark.h>

#include "document/update/update_pass.h"
#include "tools/poly_contour_ring.h"
#include "tools/support/tool_harness.h"

namespace tv::tools {
namespace {

void BM_ContourRingUnderPointer(benchmark::State& state) {
    document::Object object;
    object.target = harness::tube_target(0.5f, 2.0f, 1000, 500);  // 1M triangles
    document::build_target_bvhs(object);
    const document::Camera camera = harness::camera_looking_at_origin({0.0f, 0.0f, 8.0f});
    bool found = true;
    for (auto _ : state) {
        const auto ring = contour_ring_at(object, camera, 1920, 1080, 960.0f, 500.0f);
        found = found && ring.has_value();
        benchmark::DoNotOptimize(ring);
    }
    if (!found) state.SkipWithError("the pointer found no ring");
}
BENCHMARK(BM_ContourRingUnderPointer)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tv::tools
