// Recognising a 500-point pencil stroke drawn across a torus edit mesh of
// 100k quads over a sphere target, with the Pencil's build gestures, none
// of which accepts it: the whole search over pick settings and tolerances
// runs. The figure is the time between the release and the gesture's
// execute; the goal is under 5 ms with logging off.

#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "document/update/update_pass.h"
#include "support/mesh_builders.h"
#include "tools/build_gestures.h"
#include "tools/stroke_gestures.h"
#include "tools/support/tool_harness.h"
#include "view/view_pick_data.h"

namespace tv::tools {
namespace {

constexpr double kGoalMs = 5.0;

struct StrokeScene {
    document::Model model;
    std::shared_ptr<const view::ViewCache> view;
    std::vector<base::Vec2> stroke;
};

std::unique_ptr<StrokeScene> stroke_scene() {
    auto scene = std::make_unique<StrokeScene>();
    document::Object object;
    object.editmesh.source_mesh = test_support::torus(400, 250);  // 100k quads
    object.target = harness::sphere_target(2.0f, 200, 400);
    document::build_target_bvhs(object);
    scene->model.objects.push_back(std::move(object));
    scene->model.active_object = 0;
    auto view = std::make_shared<view::ViewCache>();
    view->key.width = 1920;
    view->key.height = 1080;
    view->key.camera = harness::camera_looking_at_origin({0.0f, 4.0f, 7.0f});
    view->key.stage = document::stage_byte(document::Stage::Retopology);
    view->pick = std::make_shared<const view::ViewPickData>(view::build_view_pick_data(scene->model, view->key));
    scene->view = std::move(view);
    // A wavy line across the middle of the view.
    for (int i = 0; i < 500; ++i) {
        const float t = static_cast<float>(i) / 499.0f;
        scene->stroke.push_back({400.0f + 1100.0f * t, 540.0f + 120.0f * std::sin(t * 12.0f)});
    }
    return scene;
}

void BM_RecogniseStroke500OverTorus100k(benchmark::State& state) {
    static const std::unique_ptr<StrokeScene> scene = stroke_scene();
    GestureList gestures;
    gestures.push_back(std::make_unique<BuildQuad1>());
    gestures.push_back(std::make_unique<BuildQuad4>());
    double total_ms = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto won = recognise_gesture(scene->model, scene->stroke, gestures, scene->view);
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(won);
    }
    // One recognition as a share of the goal: below 1 meets it.
    state.counters["share_of_5ms_goal"] = total_ms / static_cast<double>(state.iterations()) / kGoalMs;
}
BENCHMARK(BM_RecogniseStroke500OverTorus100k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tv::tools
