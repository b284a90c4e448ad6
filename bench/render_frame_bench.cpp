// CPU time to encode one retopology viewport frame (frame uniforms, target
// culling and draw, edit-mesh faces, wires and vertex discs, a 10k-face
// fill proposal with its wires and a guide stroke, draw lists) of a
// 1M-triangle target and a 100k-face edit mesh: recording the commands and
// submitting them, which replays them as GL calls. After each frame the
// device is waited for outside the timer, so that a frame never waits for
// the rasteriser's work on the one before. The GPU's time for one whole
// frame (Mesa's software rasteriser here) is reported beside it as a
// counter, and the recording alone (without the submit) as record_ms.
// Under llvmpipe the submit runs the vertex stage on the calling thread, so
// most of the time measured here is the software rasteriser's. Whole
// frames are timed too: orbiting a target, and editing a cage over one with
// and without the kept target picture.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "platform/gpu/gpu_test_support.h"
#include "render/headless_viewport.h"
#include "render/inference_overlay.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"
#include "view/symmetry_gizmo.h"

namespace tv::render {
namespace {

struct Scene {
    std::optional<test::HeadlessViewport> viewport;
    test::DocumentView view;
    FrameInputs inputs;
    view::CustomDraw lists;
};

// A 100 × 100 quad proposal over the middle of the target, in ten patches
// of ten columns, with waves from one corner, and one guide stroke.
InferenceOverlayArrays proposal() {
    constexpr std::uint32_t n = 100;
    std::vector<base::Vec3> positions;
    for (std::uint32_t j = 0; j <= n; ++j) {
        for (std::uint32_t i = 0; i <= n; ++i) positions.push_back({i / 50.0f - 1.0f, j / 50.0f - 1.0f, 0.4f});
    }
    std::vector<std::uint32_t> kinds(positions.size(), 1);
    kinds[0] = 0;
    std::vector<FillFace> faces;
    std::vector<std::uint32_t> corners;
    for (std::uint32_t j = 0; j < n; ++j) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t v = j * (n + 1) + i;
            faces.push_back({static_cast<std::uint16_t>(i / 10), 4, {}});
            corners.insert(corners.end(), {v, v + 1, v + n + 2, v + n + 1});
        }
    }
    const FillPreviewInput fill{positions, kinds, faces, corners};
    std::vector<base::Vec3> stroke;
    for (int k = 0; k < 200; ++k) stroke.push_back({k / 50.0f - 2.0f, std::sin(k / 20.0f), 0.45f});
    const GuidePolyline guides[] = {stroke};
    return build_inference_overlay(&fill, guides);
}

Scene& scene() {
    static Scene s = [] {
        Scene scene;
        scene.viewport = test::HeadlessViewport::create(512, 384);
        scene.view.model.objects.emplace_back().target = test_support::mesh_target({test::wavy_target(708)});
        document::Object& object = scene.view.model.objects.emplace_back();
        editmesh::Mesh mesh = test_support::grid(317, 317);
        for (auto& p : mesh.vdata.positions) p = {p.x / 60.0f - 2.6f, p.y / 60.0f - 2.6f, 0.35f};
        for (std::size_t v = 0; v < mesh.vdata.flags.size(); v += 97) mesh.vdata.flags[v] |= editmesh::kVertexSelected;
        object.editmesh.source_mesh = std::move(mesh);
        scene.view.model.active_object = 1;
        scene.view.overlays.thin_wireframe = true;
        scene.inputs.camera.position = {0.0f, -2.0f, 7.0f};
        scene.inputs.camera.forward = document::normalize_or_zero({0.0f, 2.0f, -7.0f});
        scene.inputs.selection_color = 0xFF2080FFu;
        scene.lists.draw_camera = {.width = 512, .height = 384, .camera = scene.inputs.camera};
        view::SymmetryGizmo gizmo(true, true, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u});
        gizmo.build_shapes(view::GizmoView{.camera = scene.inputs.camera, .viewport_size = {512, 384}}, scene.lists,
                           view::kIdentityModel);
        // The first frame syncs the scene and builds the pipelines.
        test::render_document(*scene.viewport, scene.view, view::ViewportRole::RetopoPrimary, scene.inputs);
        scene.viewport->frame([&](gpu::CommandEncoder&, const GpuUpload& upload) {
            scene.view.scene.objects[1].inference.gpu = create_inference_overlay_gpu(proposal(), upload);
        });
        return scene;
    }();
    return s;
}

// Waits until the device has run everything submitted so far.
void wait_for_device(const gpu::Device& device) {
    bool done = false;
    device.queue().on_submitted_work_done([&done] { done = true; });
    while (!done) device.poll();
}

void BM_EncodeRetopologyFrame(benchmark::State& state) {
    Scene& s = scene();
    if (!s.viewport) {
        state.SkipWithError("no headless GPU device");
        return;
    }
    test::HeadlessViewport& viewport = *s.viewport;
    const ViewportRenderInputs in{.state = viewport.state,
                                  .framebuffer = &viewport.framebuffer,
                                  .scene = s.view.scene,
                                  .model = s.view.model,
                                  .overlays = s.view.overlays};
    std::chrono::duration<double, std::milli> recording{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        gpu::CommandEncoder encoder = viewport.device.create_command_encoder("frame");
        viewport.write_frame(encoder, s.inputs);
        render_viewport(view::ViewportRole::RetopoPrimary, in, *s.view.pipelines, encoder, FadePass::Single);
        viewport.belt.finish();
        gpu::CommandBuffer commands = encoder.finish();
        recording += std::chrono::steady_clock::now() - start;
        viewport.device.queue().submit(commands);
        state.PauseTiming();
        wait_for_device(viewport.device);
        viewport.belt.recall();
        state.ResumeTiming();
    }
    state.counters["record_ms"] = recording.count() / static_cast<double>(state.iterations());
    // One frame submitted and waited for, for the GPU column.
    const auto start = std::chrono::steady_clock::now();
    test::render_document(viewport, s.view, view::ViewportRole::RetopoPrimary, s.inputs);
    s.lists.scene_changed = s.lists.viewport_changed = true;
    viewport.draw_lists(s.lists);
    state.counters["gpu_frame_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
BENCHMARK(BM_EncodeRetopologyFrame)->Unit(benchmark::kMicrosecond);

// The wavy height field of test::wavy_target as a mesh the target creation
// takes, so that it is clustered as an imported target is: n x n quads.
target::Target clustered_wavy_target(int n) {
    target::MeshArrays arrays;
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            const float x = -3.0f + 6.0f * static_cast<float>(i) / static_cast<float>(n);
            const float y = -3.0f + 6.0f * static_cast<float>(j) / static_cast<float>(n);
            arrays.positions.push_back({x, y, 0.25f * std::sin(1.3f * x) * std::cos(1.1f * y)});
        }
    }
    const auto id = [n](int i, int j) { return static_cast<std::uint32_t>(j * (n + 1) + i); };
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            arrays.indices.insert(arrays.indices.end(), {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)});
            arrays.face_sizes.push_back(4);
        }
    }
    auto made = target::Target::from_mesh_arrays(std::move(arrays));
    if (!made) std::abort();
    return std::move(*made);
}

struct DrawnTriangles {
    std::uint64_t triangles = 0;
    std::uint64_t clusters = 0;
};

// What the last frame's culling pass asked the rasteriser to draw, read
// back from the pieces' indirect commands.
DrawnTriangles drawn_triangles(const test::HeadlessViewport& viewport, const SceneGpu& scene) {
    DrawnTriangles drawn;
    for (const ObjectGpu& object : scene.objects) {
        for (const TargetGpuSlot& slot : object.target_pieces) {
            if (!slot.gpu) continue;
            for (const auto& c : gpu::test_support::read_values<gpu::DrawIndexedIndirectArgs>(
                     viewport.device, slot.gpu->indirect, slot.gpu->cluster_count)) {
                drawn.triangles += c.index_count / 3;
                drawn.clusters += c.index_count != 0 ? 1 : 0;
            }
        }
    }
    return drawn;
}

// The 1280 x 720 headless viewport the whole-frame benchmarks draw into,
// made once; none (and the benchmark skipped) without a GPU device.
test::HeadlessViewport* frame_viewport(benchmark::State& state) {
    static std::optional<test::HeadlessViewport> viewport = test::HeadlessViewport::create(1280, 720);
    if (!viewport) state.SkipWithError("no headless GPU device");
    return viewport ? &*viewport : nullptr;
}

// Whole frames of the target alone at 1280 x 720 while the camera orbits
// it at `distance` from the origin and `height` above its plane, one step of
// a turn per frame: the sync, the passes, the software rasteriser's work
// and the read-back, as the user waits for it; beside it, the triangles and
// clusters the last frame drew.
void orbit_frames(benchmark::State& state, target::Target target, float distance, float height) {
    test::HeadlessViewport* const viewport = frame_viewport(state);
    if (!viewport) return;
    test::DocumentView view;
    view.model.objects.emplace_back().target = std::move(target);
    FrameInputs inputs;
    const auto camera_at = [&](float angle) {
        inputs.camera.position = {distance * std::cos(angle), distance * std::sin(angle), height};
        inputs.camera.forward = document::normalize_or_zero(base::Vec3{0.0f, 0.0f, 0.0f} - inputs.camera.position);
    };
    camera_at(0.0f);
    // The first frames upload the target (a part a frame) and build the pipelines.
    do {
        test::render_document(*viewport, view, view::ViewportRole::RetopoPrimary, inputs);
    } while (view.scene.target_uploads_pending);
    float angle = 0.0f;
    for (auto _ : state) {
        angle += 0.05f;
        camera_at(angle);
        benchmark::DoNotOptimize(test::render_document(*viewport, view, view::ViewportRole::RetopoPrimary, inputs));
    }
    std::uint64_t triangles = 0, clusters = 0;
    for (const target::TargetGeometry& piece : *view.model.objects[0].target->pieces()) {
        triangles += piece.triangle_count();
        clusters += piece.clusters.size();
    }
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["clusters"] = static_cast<double>(clusters);
    const DrawnTriangles drawn = drawn_triangles(*viewport, view.scene);
    state.counters["drawn_triangles"] = static_cast<double>(drawn.triangles);
    state.counters["drawn_clusters"] = static_cast<double>(drawn.clusters);
}

// Argument: the wavy grid's side in quads (708: 1M triangles, 1582: 5M).
void BM_OrbitTargetFrame(benchmark::State& state) {
    orbit_frames(state, clustered_wavy_target(static_cast<int>(state.range(0))), 5.5f, 4.0f);
}
BENCHMARK(BM_OrbitTargetFrame)->Arg(10)->Arg(708)->Arg(1582)->Unit(benchmark::kMillisecond)->UseRealTime();

// A closed sphere filling most of the view, whose back the culling pass
// leaves out. Argument: its rings (500: 1M triangles).
void BM_OrbitClosedTargetFrame(benchmark::State& state) {
    const auto rings = static_cast<std::uint32_t>(state.range(0));
    auto made = target::Target::from_mesh_arrays(test_support::closed_sphere_arrays(rings, 2 * rings));
    if (!made) std::abort();
    orbit_frames(state, std::move(*made), 3.2f, 1.0f);
}
BENCHMARK(BM_OrbitClosedTargetFrame)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// Whole frames at 1280 x 720 of a 1M-triangle target under a 40 x 40 cage
// with one cage vertex moved each frame, the camera still: argument 1 keeps
// the background and target picture and copies it, 0 draws the target
// every frame.
void BM_CageEditFrame(benchmark::State& state) {
    test::HeadlessViewport* const viewport = frame_viewport(state);
    if (!viewport) return;
    test::DocumentView view;
    view.model.objects.emplace_back().target = clustered_wavy_target(708);
    document::Object& cage = view.model.objects.emplace_back();
    cage.editmesh.source_mesh = test_support::grid(40, 40);
    for (auto& p : cage.editmesh.source_mesh.vdata.positions) p = {p.x / 8.0f - 2.5f, p.y / 8.0f - 2.5f, 0.35f};
    view.model.active_object = 1;
    TargetPicture picture;
    if (state.range(0) != 0) view.picture = &picture;
    FrameInputs inputs;
    inputs.camera.position = {0.0f, -4.0f, 5.0f};
    inputs.camera.forward = document::normalize_or_zero({0.0f, 4.0f, -5.0f});
    do {
        test::render_document(*viewport, view, view::ViewportRole::RetopoPrimary, inputs);
    } while (view.scene.target_uploads_pending);
    float lift = 0.0f;
    for (auto _ : state) {
        lift = lift > 0.2f ? 0.0f : lift + 0.01f;
        cage.editmesh.source_mesh.vdata.positions[820].z = 0.35f + lift;
        cage.editmesh.source_mesh.note_change();
        cage.changes.render_data_stale = true;
        benchmark::DoNotOptimize(test::render_document(*viewport, view, view::ViewportRole::RetopoPrimary, inputs));
    }
    state.counters["reused"] = static_cast<double>(picture.reused);
}
BENCHMARK(BM_CageEditFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tv::render
