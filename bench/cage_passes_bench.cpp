// The cage's UV islands and UV vertices after one topology edit of a grid
// of about 100k quads: a quad added at the border (edit 0), a quad split
// along its diagonal (edit 1) or a face deleted (edit 2, a compaction, which
// CagePasses leaves to the whole passes), a different one each iteration. "local" 1 is
// CagePasses (compare with the last pass's copy, renumber around the edit),
// 0 the whole passes (Mesh::compute_uv_island_ids and build_uv_vertices)
// that it replaces in the update pass. "local_share" is the fraction of
// iterations CagePasses kept local.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "editmesh/cage_passes.h"
#include "editmesh/loop_tags.h"
#include "support/mesh_builders.h"

namespace {

using tv::editmesh::Mesh;

void whole_passes(Mesh& mesh) {
    const auto [ids, count] = mesh.compute_uv_island_ids();
    mesh.fdata.uv_islands.resize(mesh.face_count());
    for (std::size_t f = 0; f < ids.size() && f < mesh.fdata.uv_islands.size(); ++f)
        mesh.fdata.uv_islands[f] = static_cast<std::uint16_t>(ids[f]);
    mesh.fdata.islands.resize(count, 0);
    mesh.vdata.uv_vertices = mesh.build_uv_vertices();
}

void edit(Mesh& mesh, std::int64_t kind, std::uint32_t step, std::uint32_t faces) {
    if (kind == 2) {
        tv::editmesh::RemovalSet set(mesh.vertex_count(), mesh.face_count(), mesh.edge_count());
        if (mesh.topology.remove_face((step * 7919u) % mesh.face_count(), set))
            benchmark::DoNotOptimize(mesh.apply_removals(std::move(set)));
        return;
    }
    if (kind == 0) {
        // Under bottom border edge (i, i + 1).
        const std::uint32_t i = 2 * step;
        const tv::editmesh::Vec3 below{0.0f, 1.0f, 0.0f};
        const auto a = mesh.add_vertex(mesh.vdata.positions[i] - below);
        const auto b = mesh.add_vertex(mesh.vdata.positions[i + 1] - below);
        benchmark::DoNotOptimize(mesh.add_face({i + 1, i, a, b}));
        return;
    }
    const tv::editmesh::Topology& t = mesh.topology;
    const tv::editmesh::FaceId f = (step * 7919u) % faces;
    const tv::editmesh::HalfEdgeId h0 = t.fcon[f];
    const tv::editmesh::VertexId u = t.hcon[h0].vertex, w = t.hcon[t.hcon[t.hcon[h0].next].next].vertex;
    benchmark::DoNotOptimize(mesh.split_face(f, u, w));
}

void BM_UvLayoutAfterTopologyEdit(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(state.range(0))));
    Mesh mesh = tv::test_support::grid(side, side);
    const std::uint32_t faces = mesh.face_count();
    const bool local = state.range(2) != 0;
    tv::editmesh::CagePasses passes;
    passes.update_uv_layout(mesh);
    std::uint32_t step = 0;
    std::int64_t kept_local = 0;
    for (auto _ : state) {
        ++step;
        edit(mesh, state.range(1), step, faces);
        if (local) {
            passes.update_uv_layout(mesh);
            kept_local += passes.last_update_was_local() ? 1 : 0;
        } else {
            whole_passes(mesh);
        }
        benchmark::DoNotOptimize(mesh.vdata.uv_vertices.corner_map.data());
    }
    state.counters["local_share"] =
        local ? static_cast<double>(kept_local) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1)) : 0.0;
}

BENCHMARK(BM_UvLayoutAfterTopologyEdit)
    ->ArgNames({"faces", "edit", "local"})
    ->Args({100000, 0, 0})
    ->Args({100000, 0, 1})
    ->Args({100000, 1, 0})
    ->Args({100000, 1, 1})
    ->Args({100000, 2, 0})
    ->Args({100000, 2, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

namespace {

// The loop tags' whole pass (editmesh::compute_loop_tags) on the same grid
// with `rings` marked quad rings, each across the whole grid: what the
// update pass spends on them after any topology edit.
void BM_LoopTagsWholePass(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(state.range(0))));
    Mesh mesh = tv::test_support::grid(side, side);
    const auto rings = static_cast<std::uint32_t>(state.range(1));
    for (std::uint32_t r = 0; r < rings; ++r) {
        // The bottom edge of column x starts a ring up the grid.
        const std::uint32_t x = r * side / std::max(rings, 1u);
        mesh.edata.flags[tv::test_support::edge(mesh, x, x + 1)] |= tv::editmesh::kEdgeRingMark;
    }
    for (auto _ : state) {
        tv::editmesh::compute_loop_tags(mesh);
        benchmark::DoNotOptimize(mesh.fdata.loop_tags.data());
    }
}

BENCHMARK(BM_LoopTagsWholePass)
    ->ArgNames({"faces", "rings"})
    ->Args({100000, 0})
    ->Args({100000, 16})
    ->Args({100000, 128})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
