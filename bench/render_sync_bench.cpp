// Per-frame cost of the viewport GPU sync after a one-vertex move, on a
// 1M-triangle target and a 100k-face edit mesh: the frame budget at 120 Hz
// is 8.3 ms. The target is uploaded once in the fixture; each iteration
// moves one edit-mesh vertex (BM_SyncAfterMoveAndNormalPass also renews the
// cage's normals revision, as a pass outside drags does;
// BM_SyncAfterTopologyChange renews both meshes' revisions, as a topology
// edit does), marks the object's render data stale, runs the whole sync
// and submits the frame on a headless device. BM_SyncAfterFaceCut and
// BM_SyncAfterEdgeCollapse make real topology edits instead: each
// iteration swaps in the other of two states, the cage with and without a
// quad cut along its diagonal (new elements appended) or an edge collapsed
// (the mesh compacted), each with its own preview, as an edit and its undo
// give. The argument is the level of the Catmull-Clark preview (0: the
// preview is a copy of the cage; 1: 400k faces). "frame_budget" is the time
// of one sync over the 8.3 ms of a frame, "uploaded_MB" what the last sync
// wrote into the edit mesh's buffers.
//
// BM_ArraysAfterBlockEdit times the arrays' update after one topology edit
// of the 100k cage mirrored across x = 0 under a two-level preview laid
// out in blocks (3.2 million faces, whose records exceed the headless
// device's buffer limit, so without a device): the whole pass (path 0,
// the log and the record of cage edits naming every pass whole) against
// the update from the log of rewritten slots, the preview's move marks
// and the record of what the edit wrote into the cage (path 1), as the
// update pass leaves them. The edit, its mirror and the block update run
// untimed, a quad split along its diagonal, a different one each time.
// BM_SyncAfterBlockEdit times the whole sync on the device, uploads
// included, after the same edit under one level in blocks (whose buffers
// fit the device).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/gpu/gpu.h"
#include "document/update/derived_refresh.h"
#include "editmesh/preview_blocks.h"
#include "editmesh/subdivision.h"
#include "editmesh/symmetry.h"
#include "render/editmesh_arrays.h"
#include "render/scene_sync.h"
#include "support/mesh_builders.h"

namespace {

using namespace tv;

constexpr double kFrameSeconds = 0.0083;

// A flat (n + 1)² vertex grid of 2·n² triangles in clusters of 8192.
target::TargetGeometry grid_target(std::uint32_t n) {
    target::TargetGeometry piece;
    std::vector<base::Vec3> positions;
    positions.reserve(std::size_t{n + 1} * (n + 1));
    for (std::uint32_t y = 0; y <= n; ++y) {
        for (std::uint32_t x = 0; x <= n; ++x) positions.push_back({float(x), float(y), 0.0f});
    }
    std::vector<std::uint32_t> indices;
    indices.reserve(std::size_t{n} * n * 6);
    for (std::uint32_t y = 0; y < n; ++y) {
        for (std::uint32_t x = 0; x < n; ++x) {
            const std::uint32_t v = y * (n + 1) + x;
            indices.insert(indices.end(), {v, v + 1, v + n + 2, v, v + n + 2, v + n + 1});
        }
    }
    const std::uint64_t triangles = indices.size() / 3;
    std::vector<target::TargetCluster> clusters;
    for (std::uint64_t first = 0; first < triangles; first += target::kMaxClusterTriangles) {
        const std::uint64_t count = std::min<std::uint64_t>(target::kMaxClusterTriangles, triangles - first);
        clusters.push_back({count, count, first, {0, 0, 0}, {float(n), float(n), 0}});
    }
    piece.positions = target::SharedArray<base::Vec3>(std::move(positions));
    piece.indices = target::SharedArray<std::uint32_t>(std::move(indices));
    piece.clusters = target::SharedArray<target::TargetCluster>(std::move(clusters));
    piece.triangle_hidden = target::BitVec(triangles);
    return piece;
}

struct SyncFixture {
    gpu::Device device;
    gpu::Buffer fallback;
    gpu::StagingBelt belt{1 << 20};
    document::Model model = document::default_model();
    render::SceneGpu scene;

    explicit SyncFixture(std::uint32_t preview_levels) {
        gpu::Instance instance(gpu::InstanceDescriptor{});
        auto adapter = instance.request_adapter({});
        if (!adapter) return;
        auto created = adapter->request_device({.label = "bench device"});
        if (!created) return;
        device = *created;
        const std::uint32_t zero = 0;
        fallback = device.create_buffer_init("fallback", gpu::BufferUsage::Storage, std::as_bytes(std::span(&zero, 1)));
        document::Object object;
        object.editmesh.source_mesh = test_support::grid(317, 316);  // 100,172 quads
        object.preview_mesh = object.editmesh.source_mesh.clone();
        if (preview_levels > 0)
            (void)object.preview_mesh.subdivide(editmesh::RtEditmeshSubdivScheme::CatmullClark, preview_levels);
        object.target = target::Target{target::TargetMeshPieces{}};
        object.target->pieces()->push_back(grid_target(708));  // 1,002,528 triangles
        model.objects.push_back(std::move(object));
        model.active_object = 0;
        // First sight: everything is uploaded once, the target a part a frame.
        do {
            run_frame();
        } while (scene.target_uploads_pending);
    }

    void run_frame() {
        gpu::CommandEncoder encoder = device.create_command_encoder("frame");
        const render::GpuUpload upload{device, belt, encoder, fallback, nullptr};
        render::scene_ground_state_update(scene, model, {.retopology_shown = true}, upload);
        belt.finish();
        device.queue().submit(encoder.finish());
        belt.recall();
    }
};

SyncFixture& fixture_with(std::uint32_t preview_levels) {
    static std::map<std::uint32_t, std::unique_ptr<SyncFixture>> fixtures;
    auto& fixture = fixtures[preview_levels];
    if (!fixture) fixture = std::make_unique<SyncFixture>(preview_levels);
    return *fixture;
}

enum class Edit { Move, MoveWithNormalPass, TopologyChange, FaceCut, EdgeCollapse };

// The other state of a real topology edit: the edited cage and its preview.
struct EditedState {
    editmesh::Mesh source;
    editmesh::Mesh preview;
};

EditedState edited_state(const editmesh::Mesh& cage, std::uint32_t preview_levels, Edit edit) {
    EditedState state{cage.clone(), {}};
    constexpr std::uint32_t kRow = 318;  // vertices per grid row
    const editmesh::VertexId v = 158 * kRow + 158;
    if (edit == Edit::FaceCut) {
        (void)state.source.split_face(158 * 317 + 158, v, v + kRow + 1);
    } else {
        const editmesh::VertexPair pair{v + 1, v};
        (void)state.source.merge_vertex_pairs(std::span(&pair, 1), true);
    }
    state.preview = state.source.clone();
    if (preview_levels > 0)
        (void)state.preview.subdivide(editmesh::RtEditmeshSubdivScheme::CatmullClark, preview_levels);
    return state;
}

void run_syncs(benchmark::State& state, Edit edit) {
    SyncFixture& fixture = fixture_with(static_cast<std::uint32_t>(state.range(0)));
    if (!fixture.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    document::Object& object = fixture.model.objects[0];
    const bool swaps = edit == Edit::FaceCut || edit == Edit::EdgeCollapse;
    EditedState other;
    if (swaps) {
        other = edited_state(object.editmesh.source_mesh, static_cast<std::uint32_t>(state.range(0)), edit);
        if (other.source.revision() == object.editmesh.source_mesh.revision()) {
            state.SkipWithError("the edit was refused");
            return;
        }
    }
    float z = 0.0f;
    for (auto _ : state) {
        if (swaps) {
            std::swap(object.editmesh.source_mesh, other.source);
            std::swap(object.preview_mesh, other.preview);
            object.changes.render_data_stale = true;
            fixture.run_frame();
            continue;
        }
        z += 1e-3f;
        object.editmesh.source_mesh.vdata.positions[5000].z = z;
        if (edit == Edit::MoveWithNormalPass) object.editmesh.source_mesh.note_normals_change();
        if (edit == Edit::TopologyChange) {
            object.editmesh.source_mesh.note_change();
            object.preview_mesh.note_change();
        }
        object.changes.render_data_stale = true;
        fixture.run_frame();
        benchmark::DoNotOptimize(fixture.scene.frame_counter);
    }
    // Bytes the last sync wrote into the edit mesh's buffers.
    state.counters["uploaded_MB"] = static_cast<double>(fixture.scene.objects[0].editmesh.uploaded_bytes) / 1e6;
    // Leave the fixture as it was for the benchmarks after this one.
    if (swaps && state.iterations() % 2 == 1) {
        std::swap(object.editmesh.source_mesh, other.source);
        std::swap(object.preview_mesh, other.preview);
        object.changes.render_data_stale = true;
        fixture.run_frame();
    }
    state.counters["preview_faces"] = static_cast<double>(object.preview_mesh.face_count());
    // The share of one 120 Hz frame that a sync takes.
    state.counters["frame_budget"] =
        benchmark::Counter(kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel("frame budget 8.3 ms");
}

void BM_SyncAfterOneVertexMove(benchmark::State& state) { run_syncs(state, Edit::Move); }
BENCHMARK(BM_SyncAfterOneVertexMove)->ArgName("preview_levels")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SyncAfterMoveAndNormalPass(benchmark::State& state) { run_syncs(state, Edit::MoveWithNormalPass); }
BENCHMARK(BM_SyncAfterMoveAndNormalPass)->ArgName("preview_levels")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SyncAfterTopologyChange(benchmark::State& state) { run_syncs(state, Edit::TopologyChange); }
BENCHMARK(BM_SyncAfterTopologyChange)->ArgName("preview_levels")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first one-vertex move after a topology change: the sync refreshes
// the moved corners, which takes the half-edges entering every vertex of
// both meshes. The second argument hands it the counts the update pass's
// corner-normal pass made (1) or keeps them from it, so that it counts
// them itself (0, what it did before it took them). Untimed in each
// iteration, as the update pass and the frame before give them: the
// revisions renewed, the normal pass, the sync, the move and the normal
// pass around it.
void BM_SyncFirstMoveAfterTopologyChange(benchmark::State& state) {
    SyncFixture& fixture = fixture_with(static_cast<std::uint32_t>(state.range(0)));
    if (!fixture.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    document::Object& object = fixture.model.objects[0];
    document::DerivedDataBasis kept_back;
    document::DerivedDataBasis& basis = state.range(1) != 0 ? object.derived_basis : kept_back;
    editmesh::Mesh& cage = object.editmesh.source_mesh;
    float z = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        cage.note_change();
        object.preview_mesh.note_change();
        document::refresh_corner_normals(cage, basis.edit);
        document::refresh_corner_normals(object.preview_mesh, basis.preview);
        object.changes.render_data_stale = true;
        fixture.run_frame();
        z += 1e-3f;
        cage.vdata.positions[5000].z = z;
        document::refresh_corner_normals(cage, basis.edit);
        object.changes.render_data_stale = true;
        state.ResumeTiming();
        fixture.run_frame();
        benchmark::DoNotOptimize(fixture.scene.frame_counter);
    }
    state.counters["uploaded_MB"] = static_cast<double>(fixture.scene.objects[0].editmesh.uploaded_bytes) / 1e6;
    object.derived_basis = {};
}
BENCHMARK(BM_SyncFirstMoveAfterTopologyChange)
    ->ArgNames({"preview_levels", "counts_handed"})
    ->ArgsProduct({{1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SyncAfterFaceCut(benchmark::State& state) { run_syncs(state, Edit::FaceCut); }
BENCHMARK(BM_SyncAfterFaceCut)->ArgName("preview_levels")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SyncAfterEdgeCollapse(benchmark::State& state) { run_syncs(state, Edit::EdgeCollapse); }
BENCHMARK(BM_SyncAfterEdgeCollapse)->ArgName("preview_levels")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EditMeshRenderArrays(benchmark::State& state) {
    const editmesh::Mesh mesh = test_support::grid(317, 316);
    const editmesh::Mesh preview = mesh.clone();
    render::EditMeshRenderArrays arrays;
    for (auto _ : state) {
        render::build_render_arrays(mesh, preview, false, arrays);
        benchmark::DoNotOptimize(arrays.source_vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{mesh.face_count()} * 2);
}
BENCHMARK(BM_EditMeshRenderArrays)->Unit(benchmark::kMillisecond);

// The refresh of that first move alone, without a device, so that a
// two-level preview (6.4 million half-edges, whose records exceed the
// headless device's buffer limit) can be timed too; arguments as above.
// Untimed: the counts a whole update leaves behind are dropped.
void BM_RefreshFirstMoveAfterTopologyChange(benchmark::State& state) {
    editmesh::Mesh cage = test_support::grid(317, 316);
    editmesh::Mesh preview = cage.clone();
    (void)preview.subdivide(editmesh::RtEditmeshSubdivScheme::CatmullClark, static_cast<std::uint32_t>(state.range(0)));
    document::DerivedDataBasis basis;
    document::refresh_corner_normals(cage, basis.edit);
    document::refresh_corner_normals(preview, basis.preview);
    render::KnownMeshCounts known;
    if (state.range(1) != 0)
        known = {{basis.edit.revision, basis.edit.corner_counts}, {basis.preview.revision, basis.preview.corner_counts}};
    render::EditMeshRenderArrays arrays;
    render::build_render_arrays(cage, preview, false, arrays);
    render::RenderArrayChanges changes;
    float z = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        arrays.source_built_from.vertex_corner_counts.clear();
        arrays.eval_built_from.vertex_corner_counts.clear();
        z += 1e-3f;
        cage.vdata.positions[5000].z = z;
        state.ResumeTiming();
        if (!render::refresh_moved_positions(cage, preview, false, arrays, changes, known)) {
            state.SkipWithError("the refresh was refused");
            return;
        }
        benchmark::DoNotOptimize(changes.source_vertices.data());
    }
    state.counters["preview_vertices"] = static_cast<double>(preview.vertex_count());
}
BENCHMARK(BM_RefreshFirstMoveAfterTopologyChange)
    ->ArgNames({"preview_levels", "counts_handed"})
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The 100k cage mirrored across x = 0, its preview in blocks, the log of
// the slots each update pass rewrote and the record of the cage's edits,
// as the update pass leaves them.
struct BlockEditChain {
    editmesh::Mesh cage;
    std::optional<editmesh::BlockPreview> preview;
    document::PreviewRewriteLog log;
    document::CageEditLog cage_edits;
    std::uint32_t step = 0;

    static editmesh::Mesh mirrored(const editmesh::Mesh& cage) {
        editmesh::Symmetry symmetry;
        symmetry.axis_enabled = {true, false, false};
        symmetry.snap_threshold = 0.01f;
        editmesh::Mesh base = cage.clone();
        if (!base.apply_symmetry(symmetry, true)) std::abort();
        return base;
    }

    // A side × side cage (99,856 quads at the default side).
    explicit BlockEditChain(std::uint32_t levels, std::uint32_t side = 316) : cage(test_support::grid(side, side)) {
        for (base::Vec3& p : cage.vdata.positions) p.z = 0.1f * std::sin(p.x * 0.3f) * std::cos(p.y * 0.2f);
        auto built = editmesh::BlockPreview::build(mirrored(cage), cage.face_count(),
                                                   editmesh::RtEditmeshSubdivScheme::CatmullClark, levels);
        if (!built) std::abort();
        preview = std::move(*built);
        log.in_blocks = true;
        log.append(preview->rewritten());
        cage_edits.append(cage.take_edits());  // whole: the cage is new
    }

    // The next quad split along its diagonal and its update pass; the
    // pass's entries name it whole when `whole`.
    void edit(bool whole) {
        const editmesh::FaceId f = (++step * 7919u) % cage.face_count();
        const editmesh::HalfEdgeId h0 = cage.topology.fcon[f];
        const editmesh::HalfEdgeId h2 = cage.topology.hcon[cage.topology.hcon[h0].next].next;
        if (!cage.split_face(f, cage.topology.hcon[h0].vertex, cage.topology.hcon[h2].vertex)) std::abort();
        editmesh::MeshEdits edits = cage.take_edits();
        if (whole) edits = editmesh::MeshEdits{};
        cage_edits.append(std::move(edits));
        if (!preview->update(mirrored(cage), cage.face_count())) std::abort();
        editmesh::RewrittenSlots pass = preview->rewritten();
        pass.whole = pass.whole || whole;
        log.append(std::move(pass));
    }

    editmesh::Mesh evaluated() const {
        editmesh::Mesh mesh = preview->mesh().clone();
        mesh.note_change();
        return mesh;
    }
};

void BM_ArraysAfterBlockEdit(benchmark::State& state) {
    const bool from_log = state.range(0) != 0;
    BlockEditChain chain(2);
    editmesh::Mesh evaluated = chain.evaluated();
    render::EditMeshRenderArrays arrays;
    render::RenderArrayWork work;
    render::RenderArrayRewrites rewrites;
    // The chain moves no vertex outside the rewritten slots.
    const document::MoveMarks no_moves{.listed = true, .vertices = {}};
    const auto update = [&] {
        render::update_render_arrays(chain.cage, evaluated, false, arrays, work, rewrites, &chain.log, &no_moves,
                                     &chain.cage_edits);
    };
    update();
    double local = 0.0, records = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        chain.edit(!from_log);
        evaluated = chain.evaluated();
        state.ResumeTiming();
        update();
        benchmark::DoNotOptimize(arrays.eval_vertices.data());
        local += rewrites.preview_made_whole ? 0.0 : 1.0;
        for (const render::ElementRun& run : rewrites.runs[1]) records += run.count;
    }
    const auto n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["local_share"] = local / n;
    state.counters["rewritten_records"] = records / n;
    state.counters["preview_faces"] = static_cast<double>(evaluated.face_count());
    state.counters["frame_budget"] =
        benchmark::Counter(kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ArraysAfterBlockEdit)
    ->ArgName("path")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole viewport sync on the device after the same edit under one
// level in blocks, paths as above, of a cage of 10k, 100k or 1M quads
// (the second argument, its side: 100, 316 or 1000; 800k preview faces
// at 100k); "uploaded_MB" is the mean a sync wrote, "first_ms" the time of
// the first sync (which grows the arrays and buffers) and "later_ms" the
// mean of the others. The 1M cage's records
// exceed one buffer of the headless device and lie in pieces. Once both
// the 100k and the 1M run of a path ran, the second prints
// "growth_from_100k", its mean time over the 100k one's: a sync that
// follows the log alone stays near 1.
std::map<std::pair<bool, std::int64_t>, double>& block_sync_seconds() {
    static std::map<std::pair<bool, std::int64_t>, double> seconds;
    return seconds;
}

void BM_SyncAfterBlockEdit(benchmark::State& state) {
    const bool from_log = state.range(0) != 0;
    const std::int64_t side = state.range(1);
    SyncFixture fixture(0);
    if (!fixture.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    BlockEditChain chain(1, static_cast<std::uint32_t>(side));
    document::Object& object = fixture.model.objects[0];
    const auto take_chain = [&] {
        object.editmesh.source_mesh = chain.cage.clone();
        object.preview_mesh = chain.evaluated();
        object.preview_rewrites = chain.log;
        object.cage_edits = chain.cage_edits;
        object.changes.render_data_stale = true;
    };
    take_chain();
    fixture.run_frame();
    // The scene's object states move between frames: looked up after each.
    const auto slot = [&]() -> const render::EditMeshGpuSlot& { return fixture.scene.objects[0].editmesh; };
    if (!slot().gpu) {
        state.SkipWithError("the preview's buffers were refused");
        return;
    }
    double local = 0.0, uploaded = 0.0, seconds = 0.0, first = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        chain.edit(!from_log);
        take_chain();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        fixture.run_frame();
        const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds == 0.0) first = taken;
        seconds += taken;
        local += slot().rewrites.preview_made_whole ? 0.0 : 1.0;
        uploaded += static_cast<double>(slot().uploaded_bytes);
    }
    const auto n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    auto& kept = block_sync_seconds();
    kept[{from_log, side}] = seconds / n;
    const auto at_100k = kept.find({from_log, 316});
    if (side == 1000 && at_100k != kept.end() && at_100k->second > 0.0)
        state.counters["growth_from_100k"] = seconds / n / at_100k->second;
    state.counters["local_share"] = local / n;
    state.counters["uploaded_MB"] = uploaded / n / 1e6;
    state.counters["preview_faces"] = static_cast<double>(object.preview_mesh.face_count());
    // The first sync after the whole one grows the arrays and buffers that
    // later edits fill: apart from the mean of the others.
    state.counters["first_ms"] = first * 1e3;
    if (n > 1) state.counters["later_ms"] = (seconds - first) / (n - 1) * 1e3;
    state.counters["frame_budget"] =
        benchmark::Counter(kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SyncAfterBlockEdit)
    ->ArgNames({"path", "side"})
    ->ArgsProduct({{0, 1}, {100, 316, 1000}})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
