// Edit-mesh core on large grids: building with add_face, validation, and
// removing 10% of the faces followed by one compaction.
//
// The 1000 x 1000 case (1M quads, about 4M half-edges) is the reference size;
// its figures are meant to be set beside another half-edge library doing the
// same three jobs on the same machine. items_per_second counts faces built,
// half-edges validated, or faces removed.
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
#include "support/mesh_builders.h"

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

void BM_Validate(benchmark::State& state) { validate_benchmark(state, base::Execution::Automatic); }
void BM_ValidateSerial(benchmark::State& state) { validate_benchmark(state, base::Execution::Serial); }

// Marks a fixed random 10% of the faces into one set, then compacts once.
// The clone of the grid is made outside the timed region.
void BM_RemoveTenPercentAndCompact(benchmark::State& state) {
    const Mesh& grid = shared_grid(static_cast<std::uint32_t>(state.range(0)));
    std::vector<FaceId> doomed;
    std::mt19937 rng(7);
    for (FaceId f = 0; f < grid.face_count(); ++f) {
        if (rng() % 10 == 0) doomed.push_back(f);
    }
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

// Grid sizes: 100 x 100 (10k quads) and the reference 1000 x 1000 (1M quads).
BENCHMARK(BM_BuildGridWithAddFace)->Arg(100)->Arg(1000)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Validate)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateSerial)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveTenPercentAndCompact)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tv::editmesh
