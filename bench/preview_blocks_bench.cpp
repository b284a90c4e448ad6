// The block-laid-out preview (editmesh/preview_blocks.h) after one topology
// edit of a 100k-quad grid cage, mirrored across x = 0 and subdivided twice
// (Catmull-Clark), the case of BM_UpdateAfterTopologyEdit in
// document_update_bench.cpp: a quad added at the border (edit 0) or a quad
// split along its diagonal (edit 1), a different one each iteration.
//
// BM_BlockPreviewUpdate times BlockPreview::update alone (pairing the new
// base with the old one, the neighbourhood's submesh, its subdivision and
// the scatter); mirroring and welding the edited cage runs untimed and is
// reported as "mirror_ms". "rewritten_faces" is the mean count of preview
// face slots an update wrote. BM_WholePreview builds the same preview whole
// for comparison: the plain subdivision (layout 0, what the preview build
// does today) and the block layout's first build (layout 1).
//
// BM_PlainSymmetryStages splits the plain mirror and weld into its stages;
// BM_BaseAfterTopologyEdit times the base mesh after an edit, the plain way
// (path 0) against SymmetryWriter into kept storage (path 1); BM_EditChain
// times the whole chain of an edit (the cage edit, SymmetryWriter into the
// base the preview's last update replaced, the block update) against the
// frame. "plain_path" is the share of writes that fell back to the plain
// path.
//
// BM_DerivedAfterBlockUpdate times the preview's derived data after one
// block update (document/update/derived_refresh.h): corner normals,
// triangle copy and statistics, whole (path 0: a run list with `whole`
// set, as after a preview built afresh) or over the runs the update wrote
// (path 1), after a quad added, a quad split or an edge made sharp (edit
// 0, 1, 2). "normals_ms", "triangles_ms" and "stats_ms" split the time;
// "rebuilds" is the share of updates whose slots grew, so that the copy's
// hierarchy was built again in the background (waited for untimed); the
// others refit it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "document/object.h"
#include "document/update/derived_refresh.h"
#include "editmesh/mesh.h"
#include "editmesh/preview_blocks.h"
#include "editmesh/subdivision.h"
#include "editmesh/symmetry.h"
#include "support/mesh_builders.h"

namespace {

using tv::editmesh::Mesh;

constexpr double kFrameSeconds = 0.0083;

Mesh grid(std::uint32_t faces) {
    const auto side = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(faces)));
    Mesh mesh = tv::test_support::grid(side, faces / side);
    for (tv::editmesh::Vec3& p : mesh.vdata.positions) p.z = 0.1f * std::sin(p.x * 0.3f) * std::cos(p.y * 0.2f);
    return mesh;
}

tv::editmesh::Symmetry mirror_x();

Mesh mirrored(const Mesh& cage) {
    Mesh base = cage.clone();
    if (!base.apply_symmetry(mirror_x(), true)) std::abort();
    return base;
}

// A quad under border edge (i, i + 1) of the bottom row.
void add_border_quad(Mesh& mesh, std::uint32_t i) {
    const tv::editmesh::Vec3 left = mesh.vdata.positions[i], right = mesh.vdata.positions[i + 1];
    const auto a = mesh.add_vertex(left - tv::editmesh::Vec3{0.0f, 1.0f, 0.0f});
    const auto b = mesh.add_vertex(right - tv::editmesh::Vec3{0.0f, 1.0f, 0.0f});
    if (!mesh.add_face({i + 1, i, a, b})) std::abort();
}

// Face f cut between its first and third corners.
void split_quad(Mesh& mesh, tv::editmesh::FaceId f) {
    const tv::editmesh::Topology& t = mesh.topology;
    const tv::editmesh::HalfEdgeId h0 = t.fcon[f];
    const tv::editmesh::VertexId u = t.hcon[h0].vertex, w = t.hcon[t.hcon[t.hcon[h0].next].next].vertex;
    if (!mesh.split_face(f, u, w)) std::abort();
}

tv::editmesh::Symmetry mirror_x() {
    tv::editmesh::Symmetry symmetry;
    symmetry.axis_enabled = {true, false, false};
    symmetry.snap_threshold = 0.01f;
    return symmetry;
}

// Edit `kind` number `step`: a border quad (0), a split quad (1), or an
// edge made sharp or smooth (2, which leaves every count as it was).
void edit(Mesh& cage, std::int64_t kind, std::uint32_t step, std::uint32_t faces) {
    if (kind == 0) {
        add_border_quad(cage, 2 * step);
    } else if (kind == 1) {
        split_quad(cage, (step * 7919u) % faces);
    } else {
        cage.edata.flags[(step * 7919u) % cage.edge_count()] ^= tv::editmesh::kEdgeSharp;
        cage.note_change();
    }
}

void BM_BlockPreviewUpdate(benchmark::State& state) {
    Mesh cage = grid(static_cast<std::uint32_t>(state.range(0)));
    const std::uint32_t faces = cage.face_count();
    auto preview =
        tv::editmesh::BlockPreview::build(mirrored(cage), faces, tv::editmesh::RtEditmeshSubdivScheme::CatmullClark, 2);
    if (!preview) std::abort();
    std::uint32_t step = 0;
    double mirror_ms = 0.0;
    double rewritten = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        ++step;
        edit(cage, state.range(1), step, faces);
        const auto mirror_start = std::chrono::steady_clock::now();
        Mesh base = mirrored(cage);
        mirror_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - mirror_start).count();
        state.ResumeTiming();
        if (!preview->update(std::move(base), cage.face_count())) std::abort();
        benchmark::DoNotOptimize(preview->mesh().vdata.positions.data());
        for (const tv::editmesh::SlotRun& r : preview->rewritten().faces) rewritten += r.count;
    }
    const auto n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["mirror_ms"] = mirror_ms / n;
    state.counters["rewritten_faces"] = rewritten / n;
    state.counters["preview_slots"] = static_cast<double>(preview->mesh().face_count());
    state.counters["frame_budget"] =
        benchmark::Counter(kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A fixed count, so that the added quads stay on the first row's border.
BENCHMARK(BM_BlockPreviewUpdate)
    ->ArgNames({"faces", "edit"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Iterations(120)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_WholePreview(benchmark::State& state) {
    const Mesh cage = grid(static_cast<std::uint32_t>(state.range(0)));
    const Mesh base = mirrored(cage);
    for (auto _ : state) {
        if (state.range(1) == 0) {
            Mesh preview = base.clone();
            if (!preview.subdivide(tv::editmesh::RtEditmeshSubdivScheme::CatmullClark, 2)) std::abort();
            benchmark::DoNotOptimize(preview.vdata.positions.data());
        } else {
            auto preview = tv::editmesh::BlockPreview::build(base.clone(), cage.face_count(),
                                                             tv::editmesh::RtEditmeshSubdivScheme::CatmullClark, 2);
            if (!preview) std::abort();
            benchmark::DoNotOptimize(preview->mesh().vdata.positions.data());
        }
    }
}

BENCHMARK(BM_WholePreview)
    ->ArgNames({"faces", "layout"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The plain symmetry's stages at the same cage, for the profile of where
// its time goes: the cage's clone, the copy's clone, its mirror, the
// append and the weld (candidates, merges on a clone, compaction, seams).
void BM_PlainSymmetryStages(benchmark::State& state) {
    const Mesh cage = grid(100000);
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    double stages[5] = {};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        Mesh base = cage.clone();
        const auto t1 = Clock::now();
        Mesh copy = base.clone();
        const auto t2 = Clock::now();
        if (!copy.mirror(0)) std::abort();
        const auto t3 = Clock::now();
        const auto n = base.vertex_count();
        base.append(copy);
        const auto t4 = Clock::now();
        if (!tv::editmesh::weld_symmetry_plane(base, 0, n, 0.01f)) std::abort();
        const auto t5 = Clock::now();
        const Clock::time_point marks[] = {t0, t1, t2, t3, t4, t5};
        for (int k = 0; k < 5; ++k) stages[k] += ms(marks[k], marks[k + 1]);
        benchmark::DoNotOptimize(base.vdata.positions.data());
    }
    const auto n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    const char* names[] = {"clone_ms", "copy_ms", "mirror_ms", "append_ms", "weld_ms"};
    for (int k = 0; k < 5; ++k) state.counters[names[k]] = stages[k] / n;
}

BENCHMARK(BM_PlainSymmetryStages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

// The base mesh after one topology edit: the plain path (path 0: a clone
// of the cage, apply_symmetry) or SymmetryWriter into the storage of the
// base before (path 1). The edit runs untimed.
void BM_BaseAfterTopologyEdit(benchmark::State& state) {
    Mesh cage = grid(static_cast<std::uint32_t>(state.range(0)));
    const std::uint32_t faces = cage.face_count();
    const tv::editmesh::Symmetry symmetry = mirror_x();
    tv::editmesh::SymmetryWriter writer;
    Mesh base, spare;
    std::uint32_t step = 0;
    double plain = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        edit(cage, state.range(1), ++step, faces);
        state.ResumeTiming();
        if (state.range(2) == 0) {
            base = mirrored(cage);
        } else {
            std::swap(base, spare);
            if (!writer.write(cage, symmetry, true, base)) std::abort();
            plain += writer.fell_back() ? 1.0 : 0.0;
        }
        benchmark::DoNotOptimize(base.vdata.positions.data());
    }
    state.counters["plain_path"] = plain / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}

BENCHMARK(BM_BaseAfterTopologyEdit)
    ->ArgNames({"faces", "edit", "path"})
    ->Args({100000, 0, 0})
    ->Args({100000, 0, 1})
    ->Args({100000, 1, 0})
    ->Args({100000, 1, 1})
    ->Iterations(120)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole chain of one topology edit: the cage edit, its base mesh
// (SymmetryWriter into the base the preview's last update replaced) and
// the block update.
void BM_EditChain(benchmark::State& state) {
    Mesh cage = grid(static_cast<std::uint32_t>(state.range(0)));
    const std::uint32_t faces = cage.face_count();
    const tv::editmesh::Symmetry symmetry = mirror_x();
    auto preview =
        tv::editmesh::BlockPreview::build(mirrored(cage), faces, tv::editmesh::RtEditmeshSubdivScheme::CatmullClark, 2);
    if (!preview) std::abort();
    tv::editmesh::SymmetryWriter writer;
    std::uint32_t step = 0;
    double plain = 0.0;
    for (auto _ : state) {
        edit(cage, state.range(1), ++step, faces);
        Mesh base = preview->take_previous_base();
        if (!writer.write(cage, symmetry, true, base)) std::abort();
        plain += writer.fell_back() ? 1.0 : 0.0;
        if (!preview->update(std::move(base), cage.face_count())) std::abort();
        benchmark::DoNotOptimize(preview->mesh().vdata.positions.data());
    }
    state.counters["plain_path"] = plain / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["frame_budget"] =
        benchmark::Counter(kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_EditChain)
    ->ArgNames({"faces", "edit"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Iterations(120)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DerivedAfterBlockUpdate(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Mesh cage = grid(static_cast<std::uint32_t>(state.range(0)));
    const std::uint32_t faces = cage.face_count();
    auto preview =
        tv::editmesh::BlockPreview::build(mirrored(cage), faces, tv::editmesh::RtEditmeshSubdivScheme::CatmullClark, 2);
    if (!preview) std::abort();
    // The update pass keeps the preview's derived data in the preview mesh
    // itself; here that mesh is the block preview's own.
    auto& mesh = const_cast<Mesh&>(preview->mesh());
    tv::document::DerivedMeshBasis basis;
    tv::document::DerivedDataBasis data;
    tv::document::MoveMarks normal_moves{true, {}};
    tv::document::MoveMarks triangle_moves{true, {}};
    tv::editmesh::TriangulatedMesh triangles;
    tv::editmesh::RewrittenSlots all;
    all.whole = true;
    const auto refresh = [&](const tv::editmesh::RewrittenSlots& runs, double* split) {
        // In the update pass's order: the triangles last, since a copy
        // built again keeps the cores busy with its hierarchy.
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(tv::document::refresh_mesh_stats(cage, mesh, data, &runs));
        const auto t1 = Clock::now();
        tv::document::refresh_corner_normals(mesh, basis, &normal_moves, &runs);
        const auto t2 = Clock::now();
        tv::document::refresh_triangles(mesh, basis, triangles, &triangle_moves, &runs);
        const auto t3 = Clock::now();
        if (split == nullptr) return;
        split[0] += std::chrono::duration<double, std::milli>(t2 - t1).count();
        split[1] += std::chrono::duration<double, std::milli>(t3 - t2).count();
        split[2] += std::chrono::duration<double, std::milli>(t1 - t0).count();
    };
    refresh(all, nullptr);
    std::uint32_t step = 0;
    double split[3] = {};
    double rebuilds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        triangles.bvh.get();
        edit(cage, state.range(1), ++step, faces);
        const std::uint32_t slots = mesh.face_count();
        if (!preview->update(mirrored(cage), cage.face_count())) std::abort();
        mesh.note_change();
        rebuilds += mesh.face_count() > slots ? 1.0 : 0.0;
        state.ResumeTiming();
        refresh(state.range(2) == 0 ? all : preview->rewritten(), split);
    }
    triangles.bvh.get();
    const auto n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    const char* names[] = {"normals_ms", "triangles_ms", "stats_ms"};
    for (int k = 0; k < 3; ++k) state.counters[names[k]] = split[k] / n;
    state.counters["rebuilds"] = rebuilds / n;
    state.counters["preview_slots"] = static_cast<double>(mesh.face_count());
}

BENCHMARK(BM_DerivedAfterBlockUpdate)
    ->ArgNames({"faces", "edit", "path"})
    ->Args({100000, 0, 0})
    ->Args({100000, 0, 1})
    ->Args({100000, 1, 0})
    ->Args({100000, 1, 1})
    ->Args({100000, 2, 0})
    ->Args({100000, 2, 1})
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
