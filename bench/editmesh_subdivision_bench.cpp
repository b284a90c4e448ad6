// Subdivision of a closed 100k-quad torus (400 x 250): one and two levels of
// Catmull-Clark and of Linear through Mesh::subdivide (checks included), and
// one Catmull-Clark level forced serial or parallel.
//
// When OpenSubdiv was found at configure time (TV_BENCH_HAS_OPENSUBDIV), the
// same meshes are refined by its Far API in the same run: uniform refinement
// and primvar interpolation of the positions level by level, which is the
// same work our levels do (new topology plus new positions). Both sides start
// from built topology: our half-edge mesh is cloned, and OpenSubdiv's
// topology refiner made from the face list, outside the timed region.
// OpenSubdiv runs on one thread; ours runs on one thread ("pool:0") and on
// the pool ("pool:1"), and the side-by-side table names each side's threads.
//
// The cube case (BM_CubeCatmullClark, BM_OpenSubdivCube) is the surface of a
// cube cut into 129 x 129 quads per side (99,846 quads, eight valence-3
// corners). OpenSubdiv builds the last level's full topology, as our
// half-edge mesh has it.
// items_per_second counts output faces.
//
// Run: build/bench/tv_editmesh_subdivision_bench --benchmark_counters_tabular=true

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#ifdef TV_BENCH_HAS_OPENSUBDIV
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>
#endif

#include "base/assert.h"
#include "editmesh/mesh.h"
#include "editmesh/subdivision.h"
#include "peer_ratio.h"
#include "support/mesh_builders.h"
#include "support/osd_point.h"

namespace tv::editmesh {
namespace {

constexpr std::uint32_t kRingSegments = 400;
constexpr std::uint32_t kTubeSegments = 250;

const Mesh& torus() {
    static const Mesh mesh = test_support::torus(kRingSegments, kTubeSegments);
    return mesh;
}

std::int64_t faces_after(std::int64_t levels) {
    std::int64_t faces = torus().face_count();
    for (std::int64_t l = 0; l < levels; ++l) faces *= 4;
    return faces;
}

// Ours on one thread (argument 0) or on the pool (1).
tbb::task_arena& arena_of(std::int64_t pool) {
    static tbb::task_arena one_thread(1);
    return pool != 0 ? tv::bench::pool_arena() : one_thread;
}

// --- The cube surface -----------------------------------------------------------

constexpr std::uint32_t kCubeCuts = 129;

// Lattice points (i, j, k) in 0..kCubeCuts on the cube's surface, each
// side's quads wound outwards.
Mesh make_cube_surface() {
    constexpr std::uint32_t n = kCubeCuts;
    constexpr std::uint32_t side = n + 1;
    Mesh mesh;
    std::vector<VertexId> ids(std::size_t{side} * side * side, kNone);
    const auto vertex = [&](std::uint32_t p[3]) {
        VertexId& id = ids[(std::size_t{p[0]} * side + p[1]) * side + p[2]];
        if (id == kNone)
            id = mesh.add_vertex({static_cast<float>(p[0]) / n - 0.5f, static_cast<float>(p[1]) / n - 0.5f,
                                  static_cast<float>(p[2]) / n - 0.5f});
        return id;
    };
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        const std::uint32_t u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (const std::uint32_t level : {0u, n}) {
            for (std::uint32_t i = 0; i < n; ++i) {
                for (std::uint32_t j = 0; j < n; ++j) {
                    VertexId corner[4];
                    const std::uint32_t steps[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
                    for (int c = 0; c < 4; ++c) {
                        std::uint32_t p[3];
                        p[axis] = level;
                        p[u] = steps[c][0];
                        p[v] = steps[c][1];
                        corner[c] = vertex(p);
                    }
                    if (level == n) {
                        test_support::must_add(mesh, {corner[0], corner[1], corner[2], corner[3]});
                    } else {
                        test_support::must_add(mesh, {corner[3], corner[2], corner[1], corner[0]});
                    }
                }
            }
        }
    }
    return mesh;
}

const Mesh& cube_surface() {
    static const Mesh mesh = make_cube_surface();
    return mesh;
}

void BM_CubeCatmullClark(benchmark::State& state) {
    const auto levels = static_cast<std::uint32_t>(state.range(0));
    std::size_t vertices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Mesh mesh = cube_surface().clone();
        state.ResumeTiming();
        arena_of(state.range(1)).execute([&] {
            const auto done = mesh.subdivide(RtEditmeshSubdivScheme::CatmullClark, levels);
            TV_ASSERT(done.has_value());
        });
        vertices = mesh.vertex_count();
        benchmark::DoNotOptimize(mesh.vdata.positions.data());
        state.PauseTiming();
        { Mesh release = std::move(mesh); }
        state.ResumeTiming();
    }
    state.counters["faces"] = static_cast<double>(cube_surface().face_count());
    state.counters["vertices out"] = static_cast<double>(vertices);
}
BENCHMARK(BM_CubeCatmullClark)
    ->ArgNames({"levels", "pool"})
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void subdivide(benchmark::State& state, RtEditmeshSubdivScheme scheme) {
    const auto levels = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Mesh mesh = torus().clone();
        state.ResumeTiming();
        arena_of(state.range(1)).execute([&] {
            const auto done = mesh.subdivide(scheme, levels);
            TV_ASSERT(done.has_value());
        });
        benchmark::DoNotOptimize(mesh.vdata.positions.data());
        // Freeing the result is not subdividing (OpenSubdiv's refiner is
        // released outside the timed region too).
        state.PauseTiming();
        { Mesh release = std::move(mesh); }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * faces_after(levels));
}

void BM_CatmullClark(benchmark::State& state) { subdivide(state, RtEditmeshSubdivScheme::CatmullClark); }
BENCHMARK(BM_CatmullClark)
    ->ArgNames({"levels", "pool"})
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Linear(benchmark::State& state) { subdivide(state, RtEditmeshSubdivScheme::Linear); }
BENCHMARK(BM_Linear)->ArgNames({"levels", "pool"})->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

// One level without the checks, serial (0) or parallel (1).
void BM_CatmullClarkLevel(benchmark::State& state) {
    const base::Execution execution = state.range(0) == 0 ? base::Execution::Serial : base::Execution::Parallel;
    for (auto _ : state) {
        auto level = subdivide_level_catmull_clark(torus(), execution);
        TV_ASSERT(level.has_value());
        benchmark::DoNotOptimize(level->vdata.positions.data());
    }
    state.SetItemsProcessed(state.iterations() * faces_after(1));
}
BENCHMARK(BM_CatmullClarkLevel)->ArgName("parallel")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef TV_BENCH_HAS_OPENSUBDIV
namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;

using test_support::OsdPoint;

// A mesh as OpenSubdiv takes it: face sizes, face vertex lists, positions.
struct OsdCage {
    std::vector<int> counts;
    std::vector<int> indices;
    std::vector<OsdPoint> positions;
    Far::TopologyDescriptor descriptor;

    explicit OsdCage(const Mesh& mesh) : counts(mesh.face_count(), 4) {
        for (FaceId f = 0; f < mesh.face_count(); ++f) {
            for (const VertexId v : test_support::face_vertices(mesh, f)) indices.push_back(static_cast<int>(v));
        }
        for (const Vec3 p : mesh.vdata.positions) positions.push_back({p.x, p.y, p.z});
        descriptor.numVertices = static_cast<int>(mesh.vertex_count());
        descriptor.numFaces = static_cast<int>(mesh.face_count());
        descriptor.numVertsPerFace = counts.data();
        descriptor.vertIndicesPerFace = indices.data();
    }

    std::unique_ptr<Far::TopologyRefiner> refiner() const {
        Sdc::Options options;
        options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
        using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
        return std::unique_ptr<Far::TopologyRefiner>(
            Factory::Create(descriptor, Factory::Options(Sdc::SCHEME_CATMARK, options)));
    }
};

// Refines `cage` `levels` times per iteration, the last level with its full
// topology; the refiner holding the base topology is made outside the timed
// region. Returns the last level's vertex count.
std::size_t osd_refine(benchmark::State& state, const OsdCage& cage, int levels) {
    std::size_t vertices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Far::TopologyRefiner> refiner = cage.refiner();
        state.ResumeTiming();
        Far::TopologyRefiner::UniformOptions uniform(levels);
        uniform.fullTopologyInLastLevel = true;
        refiner->RefineUniform(uniform);
        Far::PrimvarRefiner primvars(*refiner);
        std::vector<OsdPoint> source = cage.positions;
        for (int level = 1; level <= levels; ++level) {
            std::vector<OsdPoint> refined(static_cast<std::size_t>(refiner->GetLevel(level).GetNumVertices()));
            OsdPoint* destination = refined.data();  // Interpolate takes the destination by reference
            primvars.Interpolate(level, source.data(), destination);
            source = std::move(refined);
        }
        vertices = source.size();
        benchmark::DoNotOptimize(source.data());
        state.PauseTiming();
        refiner.reset();
        state.ResumeTiming();
    }
    return vertices;
}

void BM_OpenSubdivCatmullClark(benchmark::State& state) {
    static const OsdCage cage(torus());
    const int levels = static_cast<int>(state.range(0));
    osd_refine(state, cage, levels);
    state.SetItemsProcessed(state.iterations() * faces_after(levels));
}
BENCHMARK(BM_OpenSubdivCatmullClark)->ArgName("levels")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenSubdivCube(benchmark::State& state) {
    static const OsdCage cage(cube_surface());
    const std::size_t vertices = osd_refine(state, cage, static_cast<int>(state.range(0)));
    state.counters["faces"] = static_cast<double>(cube_surface().face_count());
    state.counters["vertices out"] = static_cast<double>(vertices);
}
BENCHMARK(BM_OpenSubdivCube)->ArgName("levels")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

constexpr tv::bench::PeerPair kPeers[] = {
    {"BM_CubeCatmullClark/levels:1/pool:0/real_time", "BM_OpenSubdivCube/levels:1/real_time", 1, 1},
    {"BM_CubeCatmullClark/levels:1/pool:1/real_time", "BM_OpenSubdivCube/levels:1/real_time", tv::bench::kPoolThreads, 1},
    {"BM_CubeCatmullClark/levels:2/pool:0/real_time", "BM_OpenSubdivCube/levels:2/real_time", 1, 1},
    {"BM_CubeCatmullClark/levels:2/pool:1/real_time", "BM_OpenSubdivCube/levels:2/real_time", tv::bench::kPoolThreads, 1},
    {"BM_CatmullClark/levels:1/pool:0/real_time", "BM_OpenSubdivCatmullClark/levels:1/real_time", 1, 1},
    {"BM_CatmullClark/levels:1/pool:1/real_time", "BM_OpenSubdivCatmullClark/levels:1/real_time", tv::bench::kPoolThreads, 1},
    {"BM_CatmullClark/levels:2/pool:0/real_time", "BM_OpenSubdivCatmullClark/levels:2/real_time", 1, 1},
    {"BM_CatmullClark/levels:2/pool:1/real_time", "BM_OpenSubdivCatmullClark/levels:2/real_time", tv::bench::kPoolThreads, 1},
};

}  // namespace
}  // namespace tv::editmesh

TV_BENCH_MAIN_WITH_PEERS(tv::editmesh::kPeers)
