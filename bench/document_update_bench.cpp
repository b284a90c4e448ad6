// The object update pass after one vertex move: a grid edit mesh of about
// 50k or 100k quads, mirrored across x = 0 and subdivided twice
// (Catmull-Clark), as a drag over a dense retopology mesh leaves it.
// Reported per update, with "frame_budget" the fraction of one 120 Hz frame
// (8.3 ms) that the update takes. The second argument defers the statistics,
// normals and triangle copies, as the application does while a tool is
// active.
//
// BM_UpdateAfterVertexMove is what a drag costs: after the first move the
// preview is placed again from the cached build (mirror, weld and
// subdivision stencils). BM_FullRebuildAfterVertexMove marks the preview
// stale with every move, so each update mirrors, welds and subdivides the
// whole cage again, for comparison.
//
// BM_UpdateAfterTopologyEdit times the pass after one topology edit that is
// not a drag, at 100k faces: a quad added at the border (edit 0) or a quad
// split along its diagonal (edit 1), a different one each iteration, with
// the preview subdivided twice or not at all (levels 0: the mirrored cage). The
// pass leaves the triangle copies' hierarchies building on a thread of
// their own; each iteration waits for them untimed, so that builds do not
// pile up, and "bvh_ready_ms" is the mean wait from the pass's end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "document/model.h"
#include "document/update/object_edits.h"
#include "document/update/preview_block_pass.h"
#include "support/mesh_builders.h"

namespace {

using tv::document::Model;
using tv::document::Object;

constexpr double kFrameSeconds = 0.0083;

// Mean milliseconds per iteration of each benchmark by its arguments other
// than the face count, printed as the growth from 100k to 1M faces when the
// program ends.
class GrowthTable {
public:
    void note(const std::string& name, std::int64_t faces, double ms) { table_[name][faces] = ms; }
    ~GrowthTable() {
        for (const auto& [name, by_faces] : table_) {
            const auto small = by_faces.find(100000), large = by_faces.find(1000000);
            if (small == by_faces.end() || large == by_faces.end() || small->second <= 0.0) continue;
            std::printf("growth 100k -> 1M faces, %s: %.2f (%.2f -> %.2f ms)\n", name.c_str(),
                        large->second / small->second, small->second, large->second);
        }
    }

private:
    std::map<std::string, std::map<std::int64_t, double>> table_;
};

GrowthTable growth;

// nx by ny unit quads in the xy plane, from x = 0 on, with a gentle bump so
// that the normals and subdivision do real work.
tv::editmesh::Mesh grid(std::uint32_t nx, std::uint32_t ny) {
    tv::editmesh::Mesh mesh = tv::test_support::grid(nx, ny);
    for (tv::editmesh::Vec3& p : mesh.vdata.positions) p.z = 0.1f * std::sin(p.x * 0.3f) * std::cos(p.y * 0.2f);
    return mesh;
}

Model model_with_faces(std::int64_t faces, std::uint32_t levels = 2) {
    const auto side = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(faces)));
    Model model;
    Object object;
    object.editmesh.source_mesh = grid(side, static_cast<std::uint32_t>(faces / side));
    tv::editmesh::Symmetry symmetry;
    symmetry.axis_enabled = {true, false, false};
    symmetry.snap_threshold = 0.01f;
    object.editmesh.symmetry = symmetry;
    object.editmesh.settings.rt_subdiv_enabled = levels > 0;
    object.editmesh.settings.rt_subdiv_count = std::max(levels, 1u);
    object.snap_settings.rt_symmetry = false;
    model.objects.push_back(std::move(object));
    model.update_object_meshes(false);
    return model;
}

void run_moves(benchmark::State& state, bool full_rebuild) {
    Model model = model_with_faces(state.range(0));
    const bool defer = state.range(1) != 0;
    Object& object = model.objects[0];
    const std::uint32_t vertex = object.editmesh.source_mesh.vertex_count() / 2;
    float z = 0.0f;
    // The first move of a drag builds the cache (on a thread of its own at
    // these sizes, waited for); it is not timed. The second one, reported
    // apart as "second_ms", indexes the triangle copies for their refits.
    tv::document::set_element_position(object, {tv::document::ElementKind::Vertex, vertex}, {5.0f, 5.0f, z});
    model.update_object_meshes(defer);
    tv::document::wait_for_move_cache(object);
    const auto second_start = std::chrono::steady_clock::now();
    tv::document::set_element_position(object, {tv::document::ElementKind::Vertex, vertex}, {5.0f, 5.0f, 0.5f});
    if (full_rebuild) object.changes.preview_stale = true;
    model.update_object_meshes(defer);
    state.counters["second_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - second_start).count();
    for (auto _ : state) {
        z += 0.001f;
        tv::document::set_element_position(object, {tv::document::ElementKind::Vertex, vertex}, {5.0f, 5.0f, z});
        if (full_rebuild) object.changes.preview_stale = true;
        model.update_object_meshes(defer);
        benchmark::DoNotOptimize(object.preview_mesh.vdata.positions.data());
    }
    state.counters["preview_faces"] = static_cast<double>(object.preview_mesh.face_count());
    state.counters["cached"] = object.preview_cache != nullptr ? 1.0 : 0.0;
    state.counters["frame_budget"] =
        benchmark::Counter(kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Adds a quad under border edge (i, i + 1) of the bottom row.
void add_border_quad(Object& object, std::uint32_t i) {
    tv::editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const tv::editmesh::Vec3 left = mesh.vdata.positions[i], right = mesh.vdata.positions[i + 1];
    const auto a = mesh.add_vertex(left - tv::editmesh::Vec3{0.0f, 1.0f, 0.0f});
    const auto b = mesh.add_vertex(right - tv::editmesh::Vec3{0.0f, 1.0f, 0.0f});
    if (mesh.add_face({i + 1, i, a, b})) object.changes.topology_changed = true;
}

// Cuts face f between its first and third corners.
void split_quad(Object& object, tv::editmesh::FaceId f) {
    tv::editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const tv::editmesh::Topology& t = mesh.topology;
    const tv::editmesh::HalfEdgeId h0 = t.fcon[f];
    const tv::editmesh::VertexId u = t.hcon[h0].vertex, w = t.hcon[t.hcon[t.hcon[h0].next].next].vertex;
    if (mesh.split_face(f, u, w)) object.changes.topology_changed = true;
}

// Edit `kind` (0: a quad added at the border, 1: a quad split) number `step`.
void topology_edit(Object& object, std::int64_t kind, std::uint32_t step, std::uint32_t faces) {
    if (kind == 0) {
        add_border_quad(object, 2 * step);
    } else {
        split_quad(object, (step * 7919u) % faces);
    }
}

std::string edit_name(const char* what, const benchmark::State& state, bool levels) {
    std::string name = std::string(what) + (state.range(1) == 0 ? ", quad added" : ", quad split");
    if (levels) name += ", levels " + std::to_string(state.range(2));
    return name;
}

double mean(double total, const benchmark::State& state) {
    return total / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}

double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// The triangle copies' hierarchies, which the pass leaves building on a
// thread of their own, finished: a user's next edit comes later than that.
void wait_for_hierarchies(const Object& object) {
    if (object.preview_triangles.bvh) benchmark::DoNotOptimize(object.preview_triangles.bvh->nodes().data());
    if (object.edit_triangles && object.edit_triangles->bvh)
        benchmark::DoNotOptimize(object.edit_triangles->bvh->nodes().data());
}

void BM_UpdateAfterTopologyEdit(benchmark::State& state) {
    Model model = model_with_faces(state.range(0), static_cast<std::uint32_t>(state.range(2)));
    Object& object = model.objects[0];
    const std::uint32_t faces = object.editmesh.source_mesh.face_count();
    std::uint32_t step = 0;
    double wait_ms = 0.0, pass_ms = 0.0;
    // The first edit would wait for the hierarchies the build started
    // (BM_FirstTopologyEditAfterBuild times the edit after them).
    wait_for_hierarchies(object);
    for (auto _ : state) {
        ++step;
        const auto start = std::chrono::steady_clock::now();
        topology_edit(object, state.range(1), step, faces);
        model.update_object_meshes(false);
        pass_ms += elapsed_ms(start);
        benchmark::DoNotOptimize(object.preview_mesh.vdata.positions.data());
        state.PauseTiming();
        const auto wait_start = std::chrono::steady_clock::now();
        wait_for_hierarchies(object);
        wait_ms += elapsed_ms(wait_start);
        state.ResumeTiming();
    }
    growth.note(edit_name("update after a topology edit", state, true), state.range(0), mean(pass_ms, state));
    state.counters["preview_faces"] = static_cast<double>(object.preview_mesh.face_count());
    state.counters["bvh_ready_ms"] = mean(wait_ms, state);
    state.counters["frame_budget"] =
        benchmark::Counter(kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// How long after a topology edit (a quad split, a different one each
// iteration) picks wait for the preview's triangle copy: the pass runs with
// the derived data deferred, untimed, then the timed part brings the
// statistics, normals and triangle copy up to date and waits for the copy's
// hierarchy. "wait_ms" is the mean of that wait alone, "side_triangles" the
// triangles the hierarchy keeps beside its tree at the end, and
// "rebuilds" the fraction of iterations whose hierarchy was built anew,
// "cage_wait_ms" how much longer the cage's own copy took (waited for
// untimed, after the timed part).
// Compare the rows to see how the time grows with the mesh: 0.34M, 3.2M and
// 9.6M preview faces at level 2, then 8M from a million cage faces at level
// 1 (about 7 GB; a million at level 2 would need some 25 GB).
void BM_HierarchyReadyAfterTopologyEdit(benchmark::State& state) {
    Model model = model_with_faces(state.range(0), static_cast<std::uint32_t>(state.range(1)));
    Object& object = model.objects[0];
    const std::uint32_t faces = object.editmesh.source_mesh.face_count();
    // The first edit after the build lays the preview out in blocks and
    // builds the copy's hierarchy again: not timed.
    split_quad(object, faces / 3);
    model.update_object_meshes(false);
    if (object.preview_triangles.bvh) benchmark::DoNotOptimize(object.preview_triangles.bvh->nodes().data());
    std::uint32_t step = 0;
    double wait_ms = 0.0;
    double cage_wait_ms = 0.0;
    std::int64_t rebuilds = 0;
    for (auto _ : state) {
        ++step;
        split_quad(object, (step * 7919u) % faces);
        model.update_object_meshes(true);
        const auto start = std::chrono::steady_clock::now();
        model.update_object_meshes(false);
        const auto waited = std::chrono::steady_clock::now();
        if (!object.preview_triangles.bvh.ready()) ++rebuilds;
        if (object.preview_triangles.bvh) benchmark::DoNotOptimize(object.preview_triangles.bvh->nodes().data());
        const auto end = std::chrono::steady_clock::now();
        wait_ms += std::chrono::duration<double, std::milli>(end - waited).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // The cage's copy is built again on a thread of its own; waited for
        // so that its build does not overlap the next iteration.
        if (object.edit_triangles && object.edit_triangles->bvh)
            benchmark::DoNotOptimize(object.edit_triangles->bvh->nodes().data());
        cage_wait_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - end).count();
    }
    const auto iterations = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["preview_faces"] = static_cast<double>(object.preview_mesh.face_count());
    state.counters["wait_ms"] = wait_ms / iterations;
    state.counters["cage_wait_ms"] = cage_wait_ms / iterations;
    state.counters["rebuilds"] = static_cast<double>(rebuilds) / iterations;
    state.counters["side_triangles"] =
        object.preview_triangles.bvh ? static_cast<double>(object.preview_triangles.bvh->side_triangle_count()) : 0.0;
}

BENCHMARK(BM_HierarchyReadyAfterTopologyEdit)
    ->ArgNames({"faces", "levels"})
    ->Args({10000, 2})
    ->Args({100000, 2})
    ->Args({300000, 2})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Both edits at every size, at level 2 (a million faces at level 1: level 2
// would need some 25 GB).
void edit_sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"faces", "edit", "levels"});
    for (const std::int64_t faces : {10000, 100000, 300000, 1000000})
        for (const std::int64_t edit : {0, 1}) b->Args({faces, edit, faces >= 1000000 ? 1 : 2});
}

// A fixed count: a quad added at the border takes the next free border
// edge of the bottom row, of which the 10k cage has 50.
BENCHMARK(BM_UpdateAfterTopologyEdit)
    ->Apply(edit_sizes)
    ->Args({100000, 0, 0})
    ->Args({100000, 1, 0})
    ->Args({1000000, 1, 1})  // the 1M cage at the level its preview fits memory at
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The model of one benchmark's topology edits, a different one each time,
// subdivided `levels` times.
struct EditedModel {
    EditedModel(std::int64_t faces, std::int64_t levels)
        : model(model_with_faces(faces, static_cast<std::uint32_t>(levels))) {}
    Object& object() { return model.objects[0]; }
    void edit(std::int64_t kind) {
        if (faces == 0) faces = object().editmesh.source_mesh.face_count();
        topology_edit(object(), kind, ++step, faces);
    }

    Model model;
    std::uint32_t faces = 0;
    std::uint32_t step = 0;
};

// Each iteration builds the preview afresh (untimed) and times the edit
// after it.
void BM_FirstTopologyEditAfterBuild(benchmark::State& state) {
    EditedModel edited(state.range(0), state.range(2));
    Model& model = edited.model;
    Object& object = edited.object();
    double edit_ms = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        object.preview_build.reset();
        object.preview_cache.reset();
        object.changes.preview_stale = true;
        model.update_object_meshes(false);
        wait_for_hierarchies(object);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        edited.edit(state.range(1));
        model.update_object_meshes(false);
        edit_ms += elapsed_ms(start);
        benchmark::DoNotOptimize(object.preview_mesh.vdata.positions.data());
    }
    growth.note(edit_name("first topology edit after a build", state, false), state.range(0), mean(edit_ms, state));
}

// Each iteration makes a topology edit (untimed) and times the first move
// of a drag after it: a corner of the edited face moved, the derived data
// deferred as while a tool is active. "next_move_ms" is the move after it,
// untimed by the benchmark.
void BM_FirstMoveAfterTopologyEdit(benchmark::State& state) {
    EditedModel edited(state.range(0), state.range(2));
    Model& model = edited.model;
    Object& object = edited.object();
    double move_ms = 0.0, next_ms = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        edited.edit(state.range(1));
        model.update_object_meshes(false);
        wait_for_hierarchies(object);
        // The edit gave up the last drag's cache build: ended here, so that
        // this move starts its own (none starts while one runs).
        tv::document::wait_for_move_cache(object);
        const tv::editmesh::Mesh& mesh = object.editmesh.source_mesh;
        const std::uint32_t vertex = mesh.vertex_count() - 1;
        const tv::editmesh::Vec3 at = mesh.vdata.positions[vertex] + tv::editmesh::Vec3{0.0f, 0.0f, 0.25f};
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        tv::document::set_element_position(object, {tv::document::ElementKind::Vertex, vertex}, at);
        model.update_object_meshes(true);
        move_ms += elapsed_ms(start);
        benchmark::DoNotOptimize(object.preview_mesh.vdata.positions.data());
        state.PauseTiming();
        // The next frame's move, while the cache is most likely still being
        // made beside it; then the drag's end, as before the next edit.
        const auto next_start = std::chrono::steady_clock::now();
        tv::document::set_element_position(object, {tv::document::ElementKind::Vertex, vertex},
                                           at + tv::editmesh::Vec3{0.0f, 0.0f, 0.05f});
        model.update_object_meshes(true);
        next_ms += elapsed_ms(next_start);
        model.update_object_meshes(false);
        wait_for_hierarchies(object);
        state.ResumeTiming();
    }
    growth.note(edit_name("first move after a topology edit", state, false), state.range(0), mean(move_ms, state));
    state.counters["next_move_ms"] = mean(next_ms, state);
}


// At level 2, a million faces at level 1 (level 2 would need some 25 GB);
// the growth printed at the end compares the 100k rows with the 1M ones.
BENCHMARK(BM_FirstTopologyEditAfterBuild)->Apply(edit_sizes)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstMoveAfterTopologyEdit)->Apply(edit_sizes)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UpdateAfterVertexMove(benchmark::State& state) { run_moves(state, false); }

void BM_FullRebuildAfterVertexMove(benchmark::State& state) { run_moves(state, true); }

BENCHMARK(BM_UpdateAfterVertexMove)
    ->ArgNames({"faces", "defer"})
    ->Args({50000, 0})
    ->Args({50000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_FullRebuildAfterVertexMove)
    ->ArgNames({"faces", "defer"})
    ->Args({50000, 0})
    ->Args({50000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
