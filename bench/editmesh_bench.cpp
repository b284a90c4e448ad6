// Edit-mesh core on large grids: building with add_face, validation, and
// removing 10% of the faces followed by one compaction.
//
// The 1000 x 1000 case (1M quads, about 4M half-edges) is the reference size;
// its figures are meant to be set beside another half-edge library doing the
// same three jobs on the same machine. items_per_second counts faces built,
// half-edges validated, or faces removed.
//
// With CGAL found at configure time (TV_BENCH_HAS_CGAL), its Surface_mesh
// does the same three jobs on the same grids (add_face, is_valid, and
// Euler::remove_face on the same faces followed by collect_garbage), and the
// program ends with the side-by-side table. The pooled validation runs on
// four threads.
//
// Run: build-editmesh/bench/tv_editmesh_bench --benchmark_counters_tabular=true

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/assert.h"
#include "editmesh/internal/validation.h"
#include "editmesh/mesh.h"
#include "peer_ratio.h"
#include "support/mesh_builders.h"

#ifdef TV_BENCH_HAS_CGAL
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/Euler_operations.h>
#endif

namespace tv::editmesh {
namespace {

// One grid per size, built once and shared by the benchmarks that only read
// it or clone it.
const Mesh& shared_grid(std::uint32_t n) {
    static std::map<std::uint32_t, std::unique_ptr<Mesh>> grids;
    auto& grid = grids[n];
    if (!grid) {
        grid = std::make_unique<Mesh>(test_support::grid(n, n));
    }
    return *grid;
}

void set_mesh_counters(benchmark::State& state, const Mesh& mesh) {
    state.counters["faces"] = mesh.face_count();
    state.counters["halfedges"] = mesh.halfedge_count();
}

void BM_BuildGridWithAddFace(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    std::uint32_t faces = 0;
    for (auto _ : state) {
        Mesh mesh = test_support::grid(n, n);
        faces = mesh.face_count();
        benchmark::DoNotOptimize(mesh.topology.hcon.data());
        state.PauseTiming();
        set_mesh_counters(state, mesh);
        { Mesh release = std::move(mesh); }  // freeing is not building
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * faces);
}

void validate_benchmark(benchmark::State& state, base::Execution execution) {
    const Mesh& mesh = shared_grid(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        const auto result = internal::validate(mesh.topology, execution);
        TV_ASSERT(result.has_value());
        benchmark::DoNotOptimize(result);
    }
    set_mesh_counters(state, mesh);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * mesh.halfedge_count());
}

void BM_Validate(benchmark::State& state) {
    tv::bench::pool_arena().execute([&] { validate_benchmark(state, base::Execution::Automatic); });
}
void BM_ValidateSerial(benchmark::State& state) { validate_benchmark(state, base::Execution::Serial); }

// A fixed random tenth of the n x n grid's faces.
std::vector<FaceId> doomed_faces(std::uint32_t n) {
    std::vector<FaceId> doomed;
    std::mt19937 rng(7);
    for (FaceId f = 0; f < n * n; ++f) {
        if (rng() % 10 == 0) doomed.push_back(f);
    }
    return doomed;
}

// Marks a fixed random 10% of the faces into one set, then compacts once.
// The clone of the grid is made outside the timed region.
void BM_RemoveTenPercentAndCompact(benchmark::State& state) {
    const Mesh& grid = shared_grid(static_cast<std::uint32_t>(state.range(0)));
    const std::vector<FaceId> doomed = doomed_faces(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        Mesh mesh = grid.clone();
        state.ResumeTiming();

        RemovalSet set(mesh.vertex_count(), mesh.face_count(), mesh.edge_count());
        for (const FaceId f : doomed) {
            const auto removed = mesh.topology.remove_face(f, set);
            TV_ASSERT(removed.has_value());
        }
        const auto compacted = mesh.apply_removals(std::move(set));
        TV_ASSERT(compacted.has_value());
        benchmark::DoNotOptimize(mesh.topology.hcon.data());

        state.PauseTiming();
        set_mesh_counters(state, mesh);
        { Mesh release = std::move(mesh); }
        state.ResumeTiming();
    }
    state.counters["removed"] = static_cast<double>(doomed.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doomed.size()));
}

// Grid sizes: 100 x 100 (10k quads) and the reference 1000 x 1000 (1M quads);
// the removal also at 316 x 316 (100k quads), to show how it grows.
BENCHMARK(BM_BuildGridWithAddFace)->Arg(100)->Arg(1000)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Validate)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ValidateSerial)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveTenPercentAndCompact)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);

#ifdef TV_BENCH_HAS_CGAL
using CgalMesh = CGAL::Surface_mesh<CGAL::Simple_cartesian<float>::Point_3>;

CgalMesh cgal_grid(std::uint32_t n) {
    CgalMesh mesh;
    using Vertex = CgalMesh::Vertex_index;
    for (std::uint32_t y = 0; y <= n; ++y)
        for (std::uint32_t x = 0; x <= n; ++x)
            mesh.add_vertex(CgalMesh::Point(static_cast<float>(x), static_cast<float>(y), 0.0f));
    const std::uint32_t row = n + 1;
    for (std::uint32_t y = 0; y < n; ++y) {
        for (std::uint32_t x = 0; x < n; ++x) {
            const std::uint32_t v = y * row + x;
            mesh.add_face(Vertex(v), Vertex(v + 1), Vertex(v + row + 1), Vertex(v + row));
        }
    }
    return mesh;
}

const CgalMesh& shared_cgal_grid(std::uint32_t n) {
    static std::map<std::uint32_t, std::unique_ptr<CgalMesh>> grids;
    auto& grid = grids[n];
    if (!grid) grid = std::make_unique<CgalMesh>(cgal_grid(n));
    return *grid;
}

void BM_CgalBuildGrid(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        CgalMesh mesh = cgal_grid(n);
        benchmark::DoNotOptimize(mesh.number_of_faces());
        state.PauseTiming();
        { CgalMesh release = std::move(mesh); }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n * n);
}

void BM_CgalValidate(benchmark::State& state) {
    const CgalMesh& mesh = shared_cgal_grid(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        const bool valid = mesh.is_valid(false);
        TV_ASSERT(valid);
        benchmark::DoNotOptimize(valid);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * mesh.number_of_halfedges());
}

void BM_CgalRemoveTenPercentAndCollect(benchmark::State& state) {
    const CgalMesh& grid = shared_cgal_grid(static_cast<std::uint32_t>(state.range(0)));
    const std::vector<FaceId> doomed = doomed_faces(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        CgalMesh mesh = grid;
        state.ResumeTiming();
        for (const FaceId f : doomed) CGAL::Euler::remove_face(mesh.halfedge(CgalMesh::Face_index(f)), mesh);
        mesh.collect_garbage();
        benchmark::DoNotOptimize(mesh.number_of_faces());
        state.PauseTiming();
        { CgalMesh release = std::move(mesh); }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doomed.size()));
}

BENCHMARK(BM_CgalBuildGrid)->Arg(100)->Arg(1000)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CgalValidate)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CgalRemoveTenPercentAndCollect)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
#endif

constexpr tv::bench::PeerPair kPeers[] = {
    {"BM_BuildGridWithAddFace/1000", "BM_CgalBuildGrid/1000", 1, 1},
    {"BM_ValidateSerial/1000", "BM_CgalValidate/1000", 1, 1},
    {"BM_Validate/1000/real_time", "BM_CgalValidate/1000", tv::bench::kPoolThreads, 1},
    {"BM_RemoveTenPercentAndCompact/316", "BM_CgalRemoveTenPercentAndCollect/316", 1, 1},
    {"BM_RemoveTenPercentAndCompact/1000", "BM_CgalRemoveTenPercentAndCollect/1000", 1, 1},
};

}  // namespace
}  // namespace tv::editmesh

TV_BENCH_MAIN_WITH_PEERS(tv::editmesh::kPeers)
