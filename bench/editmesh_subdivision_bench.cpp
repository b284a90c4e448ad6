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
#endif

}  // namespace
}  // namespace tv::editmesh
