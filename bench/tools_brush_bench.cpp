// One drag step of the relax brush over a flat mesh of about 100k quads:
// every vertex is tested against the brush, those under it relaxed with the
// extra passes of strength 0.75. Goal: under 2 ms a step.

#include <benchmark/benchmark.h>

#include "document/model.h"
#include "support/mesh_builders.h"
#include "tools/tool_context.h"
#include "tools/vertex_brushes.h"

namespace {

using namespace tv;

void BM_RelaxBrushStrokeStep(benchmark::State& state) {
    document::Model model;
    document::Object object;
    object.editmesh.source_mesh = test_support::grid(317, 317);  // 100,489 quads
    model.objects.push_back(std::move(object));
    model.active_object = 0;

    tools::ToolContext context;
    context.viewport_kind = 2;
    context.view = std::make_shared<view::ViewCache>();
    view::ViewKey& key = context.view->key;
    key.width = 1280;
    key.height = 720;
    key.stage = 1;  // the brush finds its centre on the plane z = 0, where the mesh lies
    key.camera.position = {158.5f, 158.5f, 60.0f};
    key.camera.forward = {0.0f, 0.0f, -1.0f};
    key.camera.up = {0.0f, 1.0f, 0.0f};
    key.camera.near = 0.1f;
    key.camera.far = 1000.0f;
    context.options.push_back({.value = 0.2f});   // radius: about 400 vertices
    context.options.push_back({.value = 0.75f});  // strength: four extra passes
    context.options.resize(tools::slot_index(tools::ToolOptionSlot::BrushUseSelection) + 1, {.value = false});
    context.pointer = context.start_pointer = {640.0f, 360.0f};

    tools::BrushVertexRelaxTool tool;
    (void)tool.handle_pointer(context, model, {.x = 640, .y = 360, .phase = tools::kPhasePressed});
    for (auto _ : state) {
        (void)tool.handle_pointer(context, model, {.x = 640, .y = 360, .phase = tools::kPhaseMoved});
        benchmark::DoNotOptimize(model.objects[0].editmesh.source_mesh.vdata.positions.data());
    }
}
BENCHMARK(BM_RelaxBrushStrokeStep)->Unit(benchmark::kMillisecond);

}  // namespace
