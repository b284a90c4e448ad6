// Building a view cache's pick data for the retopology view at 1920 x 1080:
// a sphere target of 1M triangles under a torus edit mesh of 100k quads,
// most of whose front vertices need an occlusion ray. Runs once per
// invalidation (each camera move and each finished tool), so the figure is
// printed beside the 8.3 ms of a 120 Hz frame. The first sphere is the
// tests' one, whose seam and lower pole leave cracks of a few 1e-7 (its
// rays all walk the hierarchy); the second is closed, as a sculpted or
// scanned target is, so rays that reach its inside skip the walk.

#include <chrono>
#include <cstdlib>
#include <optional>

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include "document/update/update_pass.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"
#include "tools/support/tool_harness.h"
#include "view/view_pick_data.h"
#include "view/viewport_state.h"

namespace tv::view {
namespace {

constexpr double kFrameMs = 8.3;

struct PickScene {
    document::Model model;
    ViewKey key;
};

// The closed sphere of radius 2: 500 rings, 1,000 segments (998,000 triangles).
target::Target closed_sphere_target() {
    target::MeshArrays arrays = test_support::closed_sphere_arrays(500, 1000);
    for (target::Vec3& p : arrays.positions) p = {2.0f * p.x, 2.0f * p.y, 2.0f * p.z};
    auto made = target::Target::from_mesh_arrays(std::move(arrays));
    if (!made) std::abort();
    return std::move(*made);
}

PickScene pick_scene(bool closed) {
    PickScene scene;
    document::Object object;
    object.editmesh.source_mesh = test_support::torus(400, 250);  // 100k quads
    object.target = closed ? closed_sphere_target() : tools::harness::sphere_target(2.0f, 500, 1000);  // 1M triangles
    document::build_target_bvhs(object);
    scene.model.objects.push_back(std::move(object));
    scene.model.active_object = 0;
    scene.key.width = 1920;
    scene.key.height = 1080;
    scene.key.camera = tools::harness::camera_looking_at_origin({0.0f, 4.0f, 7.0f});
    scene.key.stage = document::stage_byte(document::Stage::Retopology);
    return scene;
}

// Argument: the most threads the pool may use (0: all).
void build_pick_data(benchmark::State& state, const PickScene& scene) {
    std::optional<tbb::global_control> threads;
    if (state.range(0) > 0) {
        threads.emplace(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    }
    std::size_t points = 0;
    std::chrono::duration<double, std::milli> total{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const ViewPickData data = build_view_pick_data(scene.model, scene.key);
        total += std::chrono::steady_clock::now() - start;
        points = data.screen()->points.size();
        benchmark::DoNotOptimize(data);
    }
    state.counters["screen_points"] = static_cast<double>(points);
    // One build as a share of the frame: 1 is the whole frame.
    state.counters["share_of_8.3ms_frame"] = total.count() / static_cast<double>(state.iterations()) / kFrameMs;
}
void BM_BuildRetopologyPickData(benchmark::State& state) {
    static const PickScene scene = pick_scene(false);
    build_pick_data(state, scene);
}
BENCHMARK(BM_BuildRetopologyPickData)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildRetopologyPickDataClosedTarget(benchmark::State& state) {
    static const PickScene scene = pick_scene(true);
    build_pick_data(state, scene);
}
BENCHMARK(BM_BuildRetopologyPickDataClosedTarget)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tv::view
