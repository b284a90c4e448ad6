// Edge Marker stroke tracking: one pointer move of 8 px along a row of
// edges of a flat grid of about 200k quads, seen in the unwrap 3D view
// (faces found by casting rays at the mesh). The stroke sweeps back and
// forth, so the beam keeps growing its segment chains and the arena is
// compacted as in a long stroke. Goal: under 2 ms a move.

#include <memory>

#include <benchmark/benchmark.h>

#include "document/stage.h"
#include "support/mesh_builders.h"
#include "tools/edge_marker_tool.h"
#include "tools/support/tool_harness.h"

namespace tv::tools {
namespace {

constexpr std::uint32_t kSide = 448;  // 200,704 quads

void BM_EdgeMarkerStrokeMove(benchmark::State& state) {
    harness::ToolHarness h;
    h.object().update_flags = {};
    h.show_flat(test_support::grid(kSide, kSide), {kSide * 0.5f, kSide * 0.5f, 40.0f});
    h.viewport().stage = document::stage_byte(document::Stage::Unwrap);
    h.refresh();

    ToolContext context;
    context.view = h.view_cache();
    context.viewport_kind = 0;
    EdgeMarkerTool tool(EdgeMarkerMode::Seam);
    float x = 440.0f, step = 8.0f;
    const float y = 360.0f;
    (void)tool.handle_pointer(context, h.model(), {.x = x, .y = y, .phase = kPhasePressed});
    for (auto _ : state) {
        if (x + step > 840.0f || x + step < 440.0f) step = -step;
        x += step;
        (void)tool.handle_pointer(context, h.model(), {.x = x, .y = y, .phase = kPhaseMoved});
        benchmark::DoNotOptimize(tool.tracker().beam().data());
    }
    state.counters["beam"] = static_cast<double>(tool.tracker().beam().size());
    state.counters["arena"] = static_cast<double>(tool.tracker().arena_size());
}
BENCHMARK(BM_EdgeMarkerStrokeMove)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tv::tools
