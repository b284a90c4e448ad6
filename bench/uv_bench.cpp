// Unwrapping islands of growing size (time, and the angle and area
// distortion of the result as counters), and the quad-grid layout of a
// 100 × 100 grid island.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "support/mesh_builders.h"
#include "support/uv_island_shapes.h"
#include "uv/island_grid.h"
#include "uv/island_solver.h"

namespace {

using tv::editmesh::PackIsland;

// A hemisphere of about `faces` faces: quads between rings, a triangle fan at
// the pole, the equator as outline.
PackIsland hemisphere_island(std::int64_t faces) {
    const std::uint32_t segments = faces <= 1000 ? 40 : faces <= 10000 ? 100 : 400;
    const auto rings = static_cast<std::uint32_t>(faces / segments);
    return tv::test_support::only_island(tv::test_support::hemisphere(segments, rings));
}

void BM_UnwrapHemisphere(benchmark::State& state) {
    const PackIsland input = hemisphere_island(state.range(0));
    PackIsland island;
    for (auto _ : state) {
        state.PauseTiming();
        island = input;
        state.ResumeTiming();
        const auto result = tv::uv::unwrap_island(island, 4, false, nullptr);
        if (!result) state.SkipWithError("unwrap failed");
        benchmark::DoNotOptimize(island.vertex_uvs.data());
    }
    const auto d = tv::test_support::uv_distortion(island);
    state.counters["faces"] = static_cast<double>(input.face_sizes.size());
    state.counters["max_angle_error_rad"] = d.max_angle_error;
    state.counters["max_area_error"] = d.max_area_error;
}
BENCHMARK(BM_UnwrapHemisphere)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_GridLayout100x100(benchmark::State& state) {
    tv::editmesh::Mesh mesh = tv::test_support::bent_strip(100, 100, 2.0f);
    tv::test_support::project_uvs_xy(mesh);
    const PackIsland input = tv::test_support::only_island(mesh);
    PackIsland island;
    for (auto _ : state) {
        state.PauseTiming();
        island = input;
        state.ResumeTiming();
        const auto grid = tv::uv::detect_island_grid(island);
        if (!grid || !tv::uv::layout_island_grid(*grid, island)) state.SkipWithError("no grid layout");
        benchmark::DoNotOptimize(island.vertex_uvs.data());
    }
}
BENCHMARK(BM_GridLayout100x100)->Unit(benchmark::kMillisecond);

}  // namespace
