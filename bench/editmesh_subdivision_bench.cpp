// Subdivision of a closed 100k-quad torus (400 x 250): one and two levels of
// Catmull-Clark and of Linear through Mesh::subdivide (checks included), and
// one Catmull-Clark level forced serial or parallel.
//
// When OpenSubdiv was found at configure time (TV_BENCH_HAS_OPENSUBDIV), the
// same torus is refined by its Far API in the same run: a topology refiner
// built from the face lists, uniform refinement, and primvar interpolation of
// the positions level by level, which is the same work our levels do (new
// topology plus new positions). items_per_second counts output faces.
//
// The comparison itself (BM_CubeCatmullClark, BM_OpenSubdivCube) is the
// surface of a cube cut into 129 x 129 quads per side (99,846 quads, eight
// valence-3 corners) refined one and two levels: ours on the pool (four
// threads), OpenSubdiv doing only what that needs (a refiner from the face
// list without the last level's full topology, primvar refinement of the
// positions). The program ends with the side-by-side table.
//
// Run: build-subd/bench/tv_editmesh_subdivision_bench --benchmark_counters_tabular=true

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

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
        tv::bench::pool_arena().execute([&] {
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
BENCHMARK(BM_CubeCatmullClark)->ArgName("levels")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void subdivide(benchmark::State& state, RtEditmeshSubdivScheme scheme) {
    const auto levels = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Mesh mesh = torus().clone();
        state.ResumeTiming();
        const auto done = mesh.subdivide(scheme, levels);
        TV_ASSERT(done.has_value());
        benchmark::DoNotOptimize(mesh.vdata.positions.data());
    }
    state.SetItemsProcessed(state.iterations() * faces_after(levels));
}

void BM_CatmullClark(benchmark::State& state) { subdivide(state, RtEditmeshSubdivScheme::CatmullClark); }
BENCHMARK(BM_CatmullClark)->ArgName("levels")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Linear(benchmark::State& state) { subdivide(state, RtEditmeshSubdivScheme::Linear); }
BENCHMARK(BM_Linear)->ArgName("levels")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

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

void BM_OpenSubdivCatmullClark(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(0));
    const Mesh& mesh = torus();
    std::vector<int> counts(mesh.face_count(), 4);
    std::vector<int> indices;
    for (FaceId f = 0; f < mesh.face_count(); ++f) {
        for (const VertexId v : test_support::face_vertices(mesh, f)) indices.push_back(static_cast<int>(v));
    }
    Far::TopologyDescriptor desc;
    desc.numVertices = static_cast<int>(mesh.vertex_count());
    desc.numFaces = static_cast<int>(mesh.face_count());
    desc.numVertsPerFace = counts.data();
    desc.vertIndicesPerFace = indices.data();
    Sdc::Options options;
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    std::vector<OsdPoint> base;
    for (const Vec3 p : mesh.vdata.positions) base.push_back({p.x, p.y, p.z});

    for (auto _ : state) {
        std::unique_ptr<Far::TopologyRefiner> refiner(Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Create(
            desc, Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Options(Sdc::SCHEME_CATMARK, options)));
        Far::TopologyRefiner::UniformOptions uniform(levels);
        uniform.fullTopologyInLastLevel = true;
        refiner->RefineUniform(uniform);
        Far::PrimvarRefiner primvars(*refiner);
        std::vector<OsdPoint> source = base;
        for (int level = 1; level <= levels; ++level) {
            std::vector<OsdPoint> refined(static_cast<std::size_t>(refiner->GetLevel(level).GetNumVertices()));
            OsdPoint* destination = refined.data();
            primvars.Interpolate(level, source.data(), destination);
            source = std::move(refined);
        }
        benchmark::DoNotOptimize(source.data());
    }
    state.SetItemsProcessed(state.iterations() * faces_after(levels));
}
BENCHMARK(BM_OpenSubdivCatmullClark)->ArgName("levels")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenSubdivCube(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(0));
    const Mesh& mesh = cube_surface();
    std::vector<int> counts(mesh.face_count(), 4);
    std::vector<int> indices;
    for (FaceId f = 0; f < mesh.face_count(); ++f) {
        for (const VertexId v : test_support::face_vertices(mesh, f)) indices.push_back(static_cast<int>(v));
    }
    Far::TopologyDescriptor desc;
    desc.numVertices = static_cast<int>(mesh.vertex_count());
    desc.numFaces = static_cast<int>(mesh.face_count());
    desc.numVertsPerFace = counts.data();
    desc.vertIndicesPerFace = indices.data();
    Sdc::Options options;
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    std::vector<OsdPoint> base;
    for (const Vec3 p : mesh.vdata.positions) base.push_back({p.x, p.y, p.z});

    std::size_t vertices = 0;
    for (auto _ : state) {
        std::unique_ptr<Far::TopologyRefiner> refiner(Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Create(
            desc, Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Options(Sdc::SCHEME_CATMARK, options)));
        refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(levels));
        Far::PrimvarRefiner primvars(*refiner);
        std::vector<OsdPoint> source = base;
        for (int level = 1; level <= levels; ++level) {
            std::vector<OsdPoint> refined(static_cast<std::size_t>(refiner->GetLevel(level).GetNumVertices()));
            OsdPoint* destination = refined.data();
            primvars.Interpolate(level, source.data(), destination);
            source = std::move(refined);
        }
        vertices = source.size();
        benchmark::DoNotOptimize(source.data());
    }
    state.counters["faces"] = static_cast<double>(mesh.face_count());
    state.counters["vertices out"] = static_cast<double>(vertices);
}
BENCHMARK(BM_OpenSubdivCube)->ArgName("levels")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

constexpr tv::bench::PeerPair kPeers[] = {
    {"BM_CubeCatmullClark/levels:1/real_time", "BM_OpenSubdivCube/levels:1/real_time"},
    {"BM_CubeCatmullClark/levels:2/real_time", "BM_OpenSubdivCube/levels:2/real_time"},
    {"BM_CatmullClark/levels:1/real_time", "BM_OpenSubdivCatmullClark/levels:1/real_time"},
    {"BM_CatmullClark/levels:2/real_time", "BM_OpenSubdivCatmullClark/levels:2/real_time"},
};

}  // namespace
}  // namespace tv::editmesh

TV_BENCH_MAIN_WITH_PEERS(tv::editmesh::kPeers)
