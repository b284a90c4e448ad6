// Target creation and ray casting on dense height fields. Creation covers the
// whole pipeline (validation, triangulation of quads, unused vertices,
// components, the texture split, clusters and the BVH) at about 1M and 5M
// triangles. Rays go through raycast() over the target's pieces; with
// Embree 3 present the same rays also run through an Embree scene of the same
// triangles, as a reference point, and the program ends with the
// side-by-side table.

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <time.h>

#include <benchmark/benchmark.h>

#include "peer_ratio.h"
#include "target/raycast.h"
#include "target/target_creation.h"

#if defined(TV_BENCH_HAVE_EMBREE)
#include <embree3/rtcore.h>

#include "embree_ray.h"
#endif

namespace tv::target {
namespace {

// A bumpy height field over [0, 1]^2 of side x side quads with a UV per
// corner, as an importer hands it over.
MeshArrays height_field(std::uint32_t side) {
    MeshArrays m;
    m.name = "field";
    m.positions.reserve(std::size_t(side + 1) * (side + 1));
    for (std::uint32_t y = 0; y <= side; ++y) {
        for (std::uint32_t x = 0; x <= side; ++x) {
            const float u = float(x) / float(side), v = float(y) / float(side);
            m.positions.push_back({u, v, 0.05f * std::sin(23.0f * u) * std::cos(17.0f * v)});
        }
    }
    m.uvs.emplace();
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::uint32_t a = y * (side + 1) + x, b = a + 1, c = a + side + 2, d = a + side + 1;
            m.indices.insert(m.indices.end(), {a, b, c, d});
            m.face_sizes.push_back(4);
            for (const std::uint32_t i : {a, b, c, d}) m.uvs->push_back({m.positions[i].x, m.positions[i].y});
        }
    }
    return m;
}

// 708^2 * 2 = 1.0M triangles; 1581^2 * 2 = 5.0M, just within one piece.
std::uint32_t side_for(std::int64_t millions) { return millions == 1 ? 708 : 1581; }

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Creates a target of a copy of `source` per iteration; copying and
// freeing are not timed. Also counts the CPU time of every thread, the
// pool's included, during the creations.
void time_creation(benchmark::State& state, const MeshArrays& source, std::size_t triangles) {
    double cpu = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        MeshArrays copy = source;
        state.ResumeTiming();
        const double start = process_cpu_seconds();
        auto target = Target::from_mesh_arrays(std::move(copy));
        benchmark::DoNotOptimize(target);
        cpu += process_cpu_seconds() - start;
        state.PauseTiming();
        target = {};  // freeing is not creation
        state.ResumeTiming();
    }
    state.counters["triangles/s"] =
        benchmark::Counter(double(triangles) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["process_cpu_s"] = cpu / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void BM_CreateTarget(benchmark::State& state) {
    const MeshArrays source = height_field(side_for(state.range(0)));
    time_creation(state, source, source.face_sizes.size() * 2);
}
BENCHMARK(BM_CreateTarget)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same field of 1M triangles as an STL file gives it: every corner its
// own vertex, no UVs, welded back into a surface by target creation.
void BM_CreateTargetFromSoup(benchmark::State& state) {
    const MeshArrays field = height_field(side_for(1));
    MeshArrays soup;
    soup.vertices_unshared = true;
    for (std::size_t f = 0; f < field.face_sizes.size(); ++f) {
        const std::uint32_t* quad = &field.indices[4 * f];
        for (const std::uint32_t corner : {quad[0], quad[1], quad[2], quad[0], quad[2], quad[3]}) {
            soup.indices.push_back(std::uint32_t(soup.positions.size()));
            soup.positions.push_back(field.positions[corner]);
        }
        soup.face_sizes.insert(soup.face_sizes.end(), {3, 3});
    }
    time_creation(state, soup, soup.face_sizes.size());
}
BENCHMARK(BM_CreateTargetFromSoup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Meshes whose vertices have very high valence: a fan of n triangles
// around one vertex, and one triangle repeated n times. Edges met around a
// vertex are sorted, not compared pairwise, so both stay near linear.
MeshArrays fan(std::uint32_t n) {
    MeshArrays mesh;
    mesh.positions.push_back({0, 0, 0});
    for (std::uint32_t i = 0; i <= n; ++i) {
        const float a = 6.2831853f * float(i) / float(n + 1);
        mesh.positions.push_back({std::cos(a), std::sin(a), 0});
    }
    for (std::uint32_t i = 0; i < n; ++i) mesh.indices.insert(mesh.indices.end(), {0, i + 1, i + 2});
    mesh.face_sizes.assign(n, 3);
    return mesh;
}

MeshArrays repeated_face(std::uint32_t n) {
    MeshArrays mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (std::uint32_t i = 0; i < n; ++i) mesh.indices.insert(mesh.indices.end(), {0, 1, 2});
    mesh.face_sizes.assign(n, 3);
    return mesh;
}

void BM_CreateTargetFan(benchmark::State& state) {
    const auto n = std::uint32_t(state.range(0));
    time_creation(state, fan(n), n);
}
BENCHMARK(BM_CreateTargetFan)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CreateTargetRepeatedFace(benchmark::State& state) {
    const auto n = std::uint32_t(state.range(0));
    time_creation(state, repeated_face(n), n);
}
BENCHMARK(BM_CreateTargetRepeatedFace)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// As the mesh BVH's benchmark: the ray cases compared with Embree run
// kRayRepetitions times, each at least kRayMinTime seconds (a pass takes
// about 10 ms), for a median and the ratio's noise.
constexpr int kRayRepetitions = 7;
constexpr double kRayMinTime = 0.5;

struct Ray {
    Vec3 origin;
    Vec3 direction;
};

struct RayScene {
    Target target;
    std::vector<Ray> coherent;
    std::vector<Ray> incoherent;

    RayScene() : target(*Target::from_mesh_arrays(height_field(708))) {
        const std::uint32_t side = 256;
        for (std::uint32_t j = 0; j < side; ++j) {
            for (std::uint32_t i = 0; i < side; ++i) {
                coherent.push_back({{0.5f, -0.3f, 1.2f},
                                    {(float(i) / side - 0.5f) * 1.2f, 0.8f + float(j) / side * 0.9f - 0.3f, -1.0f}});
            }
        }
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::uniform_real_distribution<float> sym(-1.0f, 1.0f);
        for (std::size_t k = 0; k < (1u << 16); ++k) {
            incoherent.push_back({{unit(rng), unit(rng), 0.5f * sym(rng)}, {sym(rng), sym(rng), sym(rng)}});
        }
    }
};

const RayScene& ray_scene() {
    static const RayScene instance;
    return instance;
}

void rate_counters(benchmark::State& state, std::size_t rays, std::size_t hits) {
    state.counters["rays/s"] =
        benchmark::Counter(double(rays) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["hit fraction"] =
        double(hits) / (double(rays) * double(std::max<benchmark::IterationCount>(1, state.iterations())));
}

void run_rays(benchmark::State& state, const std::vector<Ray>& rays) {
    const TargetData& data = ray_scene().target.data;
    std::size_t hits = 0;
    for (auto _ : state) {
        for (const Ray& ray : rays) {
            const TargetRayHit hit = raycast(data, ray.origin, ray.direction);
            hits += hit.hit;
            benchmark::DoNotOptimize(hit);
        }
    }
    rate_counters(state, rays.size(), hits);
}

void BM_TargetRaysCoherent(benchmark::State& state) { run_rays(state, ray_scene().coherent); }
void BM_TargetRaysIncoherent(benchmark::State& state) { run_rays(state, ray_scene().incoherent); }
BENCHMARK(BM_TargetRaysCoherent)->Unit(benchmark::kMillisecond)->Repetitions(kRayRepetitions)->MinTime(kRayMinTime);
BENCHMARK(BM_TargetRaysIncoherent)->Unit(benchmark::kMillisecond)->Repetitions(kRayRepetitions)->MinTime(kRayMinTime);

#if defined(TV_BENCH_HAVE_EMBREE)

// The same triangles as the target's single piece.
struct EmbreeScene {
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene handle = rtcNewScene(device);

    EmbreeScene() {
        const TargetGeometry& piece = ray_scene().target.pieces()->front();
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                   piece.positions.span().data(), 0, sizeof(Vec3), piece.positions.size());
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, piece.indices.span().data(), 0,
                                   3 * sizeof(std::uint32_t), piece.triangle_count());
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(handle, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(handle);
    }
    ~EmbreeScene() {
        rtcReleaseScene(handle);
        rtcReleaseDevice(device);
    }
};

const EmbreeScene& embree() {
    static const EmbreeScene instance;
    return instance;
}

void run_embree_rays(benchmark::State& state, const std::vector<Ray>& rays) {
    const EmbreeScene& e = embree();
    std::size_t hits = 0;
    for (auto _ : state) {
        for (const Ray& ray : rays) {
            const RTCRayHit rh = tv::bench::embree_intersect(e.handle, ray.origin, ray.direction);
            hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
            benchmark::DoNotOptimize(rh);
        }
    }
    rate_counters(state, rays.size(), hits);
}

void BM_EmbreeRaysCoherent(benchmark::State& state) { run_embree_rays(state, ray_scene().coherent); }
void BM_EmbreeRaysIncoherent(benchmark::State& state) { run_embree_rays(state, ray_scene().incoherent); }
BENCHMARK(BM_EmbreeRaysCoherent)->Unit(benchmark::kMillisecond)->Repetitions(kRayRepetitions)->MinTime(kRayMinTime);
BENCHMARK(BM_EmbreeRaysIncoherent)->Unit(benchmark::kMillisecond)->Repetitions(kRayRepetitions)->MinTime(kRayMinTime);

#endif

constexpr tv::bench::PeerPair kPeers[] = {
    {"BM_TargetRaysCoherent", "BM_EmbreeRaysCoherent", 1, 1},
    {"BM_TargetRaysIncoherent", "BM_EmbreeRaysIncoherent", 1, 1},
};

}  // namespace
}  // namespace tv::target

TV_BENCH_MAIN_WITH_PEERS(tv::target::kPeers)
