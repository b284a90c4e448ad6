// Triangle BVH: build time on about a million triangles (pooled and on one
// thread), ray throughput for coherent (camera-like) and incoherent (random)
// rays, and closest-point throughput. With Embree 3 present the same rays
// also run through an Embree scene of the same mesh, as a reference point.

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "editmesh/mesh_bvh.h"

#if defined(TV_BENCH_HAVE_EMBREE)
#include <embree3/rtcore.h>
#endif

namespace tv::editmesh {
namespace {

constexpr std::uint32_t kGrid = 708;  // 708 x 708 quads, 2 triangles each: ~1.0M triangles
constexpr std::size_t kRayCount = 1 << 16;

struct Ray {
    Vec3 origin;
    Vec3 direction;
};

struct Scene {
    std::shared_ptr<std::vector<Vec3>> positions = std::make_shared<std::vector<Vec3>>();
    std::shared_ptr<std::vector<std::uint32_t>> indices = std::make_shared<std::vector<std::uint32_t>>();
    MeshBvh bvh;
    std::vector<Ray> coherent;
    std::vector<Ray> incoherent;
    std::vector<Vec3> points;

    Scene() {
        // A bumpy height field over [0, 1]^2.
        for (std::uint32_t y = 0; y <= kGrid; ++y) {
            for (std::uint32_t x = 0; x <= kGrid; ++x) {
                const float u = static_cast<float>(x) / kGrid, v = static_cast<float>(y) / kGrid;
                positions->push_back({u, v, 0.05f * std::sin(23.0f * u) * std::cos(17.0f * v)});
            }
        }
        for (std::uint32_t y = 0; y < kGrid; ++y) {
            for (std::uint32_t x = 0; x < kGrid; ++x) {
                const std::uint32_t a = y * (kGrid + 1) + x, b = a + 1, c = a + kGrid + 2, d = a + kGrid + 1;
                indices->insert(indices->end(), {a, b, c, a, c, d});
            }
        }
        MeshBvhInput input;
        input.positions = positions;
        input.indices = indices;
        bvh = MeshBvh::build(std::move(input));

        // Coherent: a pinhole camera above the field, rays in scanline order.
        const std::uint32_t side = 256;
        for (std::uint32_t j = 0; j < side; ++j)
            for (std::uint32_t i = 0; i < side; ++i)
                coherent.push_back({{0.5f, -0.3f, 1.2f},
                                    {(static_cast<float>(i) / side - 0.5f) * 1.2f,
                                     0.8f + static_cast<float>(j) / side * 0.9f - 0.3f, -1.0f}});
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::uniform_real_distribution<float> sym(-1.0f, 1.0f);
        for (std::size_t k = 0; k < kRayCount; ++k) {
            const Vec3 o{unit(rng), unit(rng), 0.5f * sym(rng)};
            incoherent.push_back({o, {sym(rng), sym(rng), sym(rng)}});
            // Snapping queries: a few grid cells off the surface.
            const float u = unit(rng), v = unit(rng);
            points.push_back({u, v, 0.05f * std::sin(23.0f * u) * std::cos(17.0f * v) + 0.005f * sym(rng)});
        }
    }
};

const Scene& scene() {
    static const Scene instance;
    return instance;
}

void run_build(benchmark::State& state, base::Execution execution) {
    const Scene& s = scene();
    const bool coarse = state.range(0) != 0;
    for (auto _ : state) {
        MeshBvhInput input;
        input.positions = s.positions;
        input.indices = s.indices;
        input.coarse_leaves = coarse;
        MeshBvh bvh = MeshBvh::build(std::move(input), execution);
        benchmark::DoNotOptimize(bvh.nodes().data());
    }
    const auto triangles = static_cast<double>(s.indices->size() / 3);
    state.counters["triangles/s"] =
        benchmark::Counter(triangles * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(coarse ? "coarse leaves" : "sah");
}

// The production setting: on the TBB pool. Wall time is the figure to read
// (the CPU column only counts the calling thread).
void BM_Build(benchmark::State& state) { run_build(state, base::Execution::Automatic); }
BENCHMARK(BM_Build)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One thread: the total work of a build.
void BM_BuildSerial(benchmark::State& state) { run_build(state, base::Execution::Serial); }
BENCHMARK(BM_BuildSerial)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void run_rays(benchmark::State& state, const std::vector<Ray>& rays) {
    const MeshBvh& bvh = scene().bvh;
    std::size_t hits = 0;
    for (auto _ : state) {
        for (const Ray& ray : rays) {
            const auto hit = bvh.traverse_ray(ray.origin, ray.direction, std::numeric_limits<float>::infinity());
            hits += hit.has_value();
            benchmark::DoNotOptimize(hit);
        }
    }
    state.counters["rays/s"] =
        benchmark::Counter(static_cast<double>(rays.size() * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["hit fraction"] =
        static_cast<double>(hits) /
        static_cast<double>(rays.size() * std::max<benchmark::IterationCount>(1, state.iterations()));
}

void BM_RaysCoherent(benchmark::State& state) { run_rays(state, scene().coherent); }
void BM_RaysIncoherent(benchmark::State& state) { run_rays(state, scene().incoherent); }
BENCHMARK(BM_RaysCoherent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RaysIncoherent)->Unit(benchmark::kMillisecond);

void BM_ClosestPoint(benchmark::State& state) {
    const Scene& s = scene();
    for (auto _ : state) {
        for (const Vec3 p : s.points) benchmark::DoNotOptimize(s.bvh.closest_point(p));
    }
    state.counters["queries/s"] =
        benchmark::Counter(static_cast<double>(s.points.size() * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClosestPoint)->Unit(benchmark::kMillisecond);

#if defined(TV_BENCH_HAVE_EMBREE)

struct EmbreeScene {
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene handle = nullptr;

    void build() {
        const Scene& s = scene();
        if (handle) rtcReleaseScene(handle);
        handle = rtcNewScene(device);
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, s.positions->data(), 0,
                                   sizeof(Vec3), s.positions->size());
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, s.indices->data(), 0,
                                   3 * sizeof(std::uint32_t), s.indices->size() / 3);
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(handle, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(handle);
    }
    ~EmbreeScene() {
        if (handle) rtcReleaseScene(handle);
        rtcReleaseDevice(device);
    }
};

EmbreeScene& embree() {
    static EmbreeScene instance;
    if (!instance.handle) instance.build();
    return instance;
}

void BM_EmbreeBuild(benchmark::State& state) {
    EmbreeScene& e = embree();
    for (auto _ : state) e.build();
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(scene().indices->size() / 3) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmbreeBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void run_embree_rays(benchmark::State& state, const std::vector<Ray>& rays) {
    EmbreeScene& e = embree();
    RTCIntersectContext context;
    std::size_t hits = 0;
    for (auto _ : state) {
        for (const Ray& ray : rays) {
            rtcInitIntersectContext(&context);
            RTCRayHit rh{};
            rh.ray.org_x = ray.origin.x;
            rh.ray.org_y = ray.origin.y;
            rh.ray.org_z = ray.origin.z;
            rh.ray.dir_x = ray.direction.x;
            rh.ray.dir_y = ray.direction.y;
            rh.ray.dir_z = ray.direction.z;
            rh.ray.tnear = 0.0f;
            rh.ray.tfar = std::numeric_limits<float>::infinity();
            rh.ray.mask = 0xFFFFFFFFu;
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(e.handle, &context, &rh);
            hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
            benchmark::DoNotOptimize(rh);
        }
    }
    state.counters["rays/s"] =
        benchmark::Counter(static_cast<double>(rays.size() * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["hit fraction"] =
        static_cast<double>(hits) /
        static_cast<double>(rays.size() * std::max<benchmark::IterationCount>(1, state.iterations()));
}

void BM_EmbreeRaysCoherent(benchmark::State& state) { run_embree_rays(state, scene().coherent); }
void BM_EmbreeRaysIncoherent(benchmark::State& state) { run_embree_rays(state, scene().incoherent); }
BENCHMARK(BM_EmbreeRaysCoherent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmbreeRaysIncoherent)->Unit(benchmark::kMillisecond);

#endif  // TV_BENCH_HAVE_EMBREE

}  // namespace
}  // namespace tv::editmesh
