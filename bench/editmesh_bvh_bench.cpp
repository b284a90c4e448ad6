// Triangle BVH: build time on about a million triangles (pooled and on one
// thread), ray throughput for coherent (camera-like) and incoherent (random)
// rays, and closest-point throughput. With Embree 3 present the same rays
// also run through an Embree scene of the same mesh, as a reference point.
//
// Two scenes: a bumpy height field (the first cases), and the closed surface
// the comparison is made on (BM_Torus*): a torus of 1,048,576 triangles,
// ring radius 1 and tube radius 0.35 displaced by smooth noise, with
// 1,048,576 coherent rays from a pinhole camera, 1,048,576 random rays and
// 65,536 closest-point queries, on one thread and on the pool. The program
// ends with the side-by-side table against Embree.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "editmesh/mesh_bvh.h"
#include "peer_ratio.h"

#if defined(TV_BENCH_HAVE_EMBREE)
#include <embree3/rtcore.h>

#include "embree_ray.h"
#endif

namespace tv::editmesh {
namespace {

// The ray cases compared with Embree run this many times (the medians'
// ratio and its noise in the side-by-side table), each for at least
// kRayMinTime seconds: a height-field pass takes about 9 ms, and single runs
// of it moved the ratio by a tenth. With a coefficient of variation of 5 %
// a side, seven repetitions put the ratio's noise near 3 %; a loaded machine
// shows more, which the table prints. Add
// --benchmark_enable_random_interleaving to alternate ours and Embree's
// repetitions.
constexpr int kRayRepetitions = 7;
constexpr double kRayMinTime = 0.5;

constexpr std::uint32_t kGrid = 708;  // 708 x 708 quads, 2 triangles each: ~1.0M triangles
constexpr std::size_t kRayCount = 1 << 16;

struct Ray {
    Vec3 origin;
    Vec3 direction;
};

// A mesh, its hierarchy and the queries run on it.
struct Workload {
    std::shared_ptr<std::vector<Vec3>> positions = std::make_shared<std::vector<Vec3>>();
    std::shared_ptr<std::vector<std::uint32_t>> indices = std::make_shared<std::vector<std::uint32_t>>();
    MeshBvh bvh;
    std::vector<Ray> coherent;
    std::vector<Ray> incoherent;
    std::vector<Vec3> points;

    void build_bvh() {
        MeshBvhInput input;
        input.positions = positions;
        input.indices = indices;
        bvh = MeshBvh::build(std::move(input));
    }
};

struct Scene : Workload {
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
        build_bvh();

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

// The surface-area cost of a tree, relative to its root box: each inner
// node costs one box test, each leaf one test per triangle, weighted by the
// chance that a ray through the root enters it. Trees of different builds
// compare by it.
double sah_cost(const MeshBvh& bvh) {
    const auto area = [](const BvhNode& n) {
        const double dx = double(n.bounds_max.x) - n.bounds_min.x;
        const double dy = double(n.bounds_max.y) - n.bounds_min.y;
        const double dz = double(n.bounds_max.z) - n.bounds_min.z;
        return 2.0 * (dx * dy + dx * dz + dy * dz);
    };
    const std::span<const BvhNode> nodes = bvh.nodes();
    if (nodes.empty()) return 0.0;
    double cost = 0.0;
    for (const BvhNode& n : nodes) cost += area(n) * (n.count == 0 ? 1.0 : static_cast<double>(n.count));
    return cost / area(nodes[0]);
}

void run_build(benchmark::State& state, base::Execution execution) {
    const Scene& s = scene();
    const bool coarse = state.range(0) != 0;
    MeshBvh last;
    for (auto _ : state) {
        MeshBvhInput input;
        input.positions = s.positions;
        input.indices = s.indices;
        input.coarse_leaves = coarse;
        MeshBvh bvh = MeshBvh::build(std::move(input), execution);
        benchmark::DoNotOptimize(bvh.nodes().data());
        // Frees the previous tree, as the end of the iteration would.
        last = std::move(bvh);
    }
    const auto triangles = static_cast<double>(s.indices->size() / 3);
    state.counters["triangles/s"] =
        benchmark::Counter(triangles * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["sah cost"] = sah_cost(last);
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
BENCHMARK(BM_RaysCoherent)->Unit(benchmark::kMillisecond)->Repetitions(kRayRepetitions)->MinTime(kRayMinTime);
BENCHMARK(BM_RaysIncoherent)->Unit(benchmark::kMillisecond)->Repetitions(kRayRepetitions)->MinTime(kRayMinTime);

void BM_ClosestPoint(benchmark::State& state) {
    const Scene& s = scene();
    for (auto _ : state) {
        for (const Vec3 p : s.points) benchmark::DoNotOptimize(s.bvh.closest_point(p));
    }
    state.counters["queries/s"] =
        benchmark::Counter(static_cast<double>(s.points.size() * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClosestPoint)->Unit(benchmark::kMillisecond);

// What the first refit of a freshly built hierarchy spends before it moves
// a box: the index of where each triangle, node and lane lies. A copy
// shares the tree and makes an index of its own.
void BM_RefitIndex(benchmark::State& state) {
    for (auto _ : state) {
        MeshBvh copy = scene().bvh;
        copy.index_for_refit();
        benchmark::DoNotOptimize(copy.wear());
    }
}
BENCHMARK(BM_RefitIndex)->Unit(benchmark::kMillisecond)->UseRealTime();


// --- The closed surface --------------------------------------------------------

constexpr std::uint32_t kTorusRing = 1024;   // quads around the ring
constexpr std::uint32_t kTorusTube = 512;    // quads around the tube: 2 * 1024 * 512 triangles
constexpr std::uint32_t kCameraSide = 1024;  // 1024 x 1024 coherent rays
constexpr std::size_t kTorusRandomRays = std::size_t{1} << 20;
constexpr std::size_t kTorusPoints = std::size_t{1} << 16;

// Smooth noise on the torus: a few products of low-frequency waves in the
// two angles, so the surface is closed, bumpy and free of symmetries.
float tube_radius(float u, float v) {
    const float n = 0.45f * std::sin(3.0f * u + 1.3f) * std::cos(2.0f * v) +
                    0.30f * std::sin(7.0f * u - 2.0f * v + 0.4f) +
                    0.25f * std::cos(11.0f * u + 5.0f * v) * std::sin(4.0f * v + 0.9f);
    return 0.35f * (1.0f + 0.12f * n);
}

Vec3 unit_length(Vec3 v) { return v * (1.0f / std::sqrt(dot(v, v))); }

Vec3 torus_point(float u, float v) {
    const float r = tube_radius(u, v);
    const float ring = 1.0f + r * std::cos(v);
    return {ring * std::cos(u), ring * std::sin(u), r * std::sin(v)};
}

struct TorusScene : Workload {
    TorusScene() {
        constexpr float kTau = 2.0f * std::numbers::pi_v<float>;
        for (std::uint32_t j = 0; j < kTorusTube; ++j)
            for (std::uint32_t i = 0; i < kTorusRing; ++i)
                positions->push_back(
                    torus_point(kTau * static_cast<float>(i) / kTorusRing, kTau * static_cast<float>(j) / kTorusTube));
        const auto id = [](std::uint32_t i, std::uint32_t j) { return (j % kTorusTube) * kTorusRing + i % kTorusRing; };
        for (std::uint32_t j = 0; j < kTorusTube; ++j) {
            for (std::uint32_t i = 0; i < kTorusRing; ++i) {
                const std::uint32_t a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
                indices->insert(indices->end(), {a, b, c, a, c, d});
            }
        }
        build_bvh();

        // A pinhole camera up and to the side, looking at the centre; the
        // torus fills most of the picture.
        const Vec3 eye{1.6f, -1.9f, 1.4f};
        const Vec3 forward = unit_length(Vec3{0.0f, 0.0f, 0.0f} - eye);
        const Vec3 right = unit_length(cross(forward, Vec3{0.0f, 0.0f, 1.0f}));
        const Vec3 up = cross(right, forward);
        for (std::uint32_t y = 0; y < kCameraSide; ++y) {
            for (std::uint32_t x = 0; x < kCameraSide; ++x) {
                const float sx = (static_cast<float>(x) + 0.5f) / kCameraSide * 2.0f - 1.0f;
                const float sy = (static_cast<float>(y) + 0.5f) / kCameraSide * 2.0f - 1.0f;
                coherent.push_back({eye, forward + right * (0.6f * sx) + up * (0.6f * sy)});
            }
        }
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> sym(-1.0f, 1.0f);
        for (std::size_t k = 0; k < kTorusRandomRays; ++k) {
            const Vec3 o{1.5f * sym(rng), 1.5f * sym(rng), 0.6f * sym(rng)};
            incoherent.push_back({o, {sym(rng), sym(rng), sym(rng)}});
        }
        std::uniform_real_distribution<float> angle(0.0f, kTau);
        for (std::size_t k = 0; k < kTorusPoints; ++k) {
            const float u = angle(rng), v = angle(rng);
            const Vec3 p = torus_point(u, v);
            points.push_back(p + Vec3{0.02f * sym(rng), 0.02f * sym(rng), 0.02f * sym(rng)});
        }
    }
};

const TorusScene& torus() {
    static const TorusScene instance;
    return instance;
}

// Casts `count` rays with `cast(k)` (true on a hit), on one thread or on
// the pool, and reports the rate and the hit count (the same on both sides).
template <class Cast>
void cast_rays(benchmark::State& state, std::size_t count, bool pooled, const Cast& cast) {
    std::size_t hits = 0;
    for (auto _ : state) {
        if (!pooled) {
            hits = 0;
            for (std::size_t k = 0; k < count; ++k) hits += cast(k) ? 1 : 0;
        } else {
            std::atomic<std::size_t> pooled_hits{0};
            tv::bench::pool_arena().execute([&] {
                tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1024),
                                  [&](const tbb::blocked_range<std::size_t>& r) {
                                      std::size_t local = 0;
                                      for (std::size_t k = r.begin(); k < r.end(); ++k) local += cast(k) ? 1 : 0;
                                      pooled_hits += local;
                                  });
            });
            hits = pooled_hits.load();
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["rays/s"] =
        benchmark::Counter(static_cast<double>(count * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["hits"] = static_cast<double>(hits);
}

void torus_rays(benchmark::State& state, const std::vector<Ray>& rays) {
    const MeshBvh& bvh = torus().bvh;
    cast_rays(state, rays.size(), state.range(0) != 0, [&](std::size_t k) {
        return bvh.traverse_ray(rays[k].origin, rays[k].direction, std::numeric_limits<float>::infinity()).has_value();
    });
}

// The torus ray cases, ours and Embree's alike: one thread and the pool,
// repeated so that the side-by-side table compares medians.
void torus_ray_case(benchmark::internal::Benchmark* b) {
    b->ArgName("pool")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRayRepetitions);
}

// Argument: 0 one thread, 1 the pool.
void BM_TorusRaysCoherent(benchmark::State& state) { torus_rays(state, torus().coherent); }
void BM_TorusRaysIncoherent(benchmark::State& state) { torus_rays(state, torus().incoherent); }
BENCHMARK(BM_TorusRaysCoherent)->Apply(torus_ray_case);
BENCHMARK(BM_TorusRaysIncoherent)->Apply(torus_ray_case);

void BM_TorusClosestPoint(benchmark::State& state) {
    const TorusScene& s = torus();
    const bool pooled = state.range(0) != 0;
    for (auto _ : state) {
        const auto query = [&](std::size_t k) { benchmark::DoNotOptimize(s.bvh.closest_point(s.points[k])); };
        if (!pooled) {
            for (std::size_t k = 0; k < s.points.size(); ++k) query(k);
        } else {
            tv::bench::pool_arena().execute([&] {
                tbb::parallel_for(tbb::blocked_range<std::size_t>(0, s.points.size(), 256),
                                  [&](const tbb::blocked_range<std::size_t>& r) {
                                      for (std::size_t k = r.begin(); k < r.end(); ++k) query(k);
                                  });
            });
        }
    }
    state.counters["queries/s"] =
        benchmark::Counter(static_cast<double>(s.points.size() * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TorusClosestPoint)->ArgName("pool")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#if defined(TV_BENCH_HAVE_EMBREE)

struct EmbreeScene {
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene handle = nullptr;
    const std::vector<Vec3>* positions = nullptr;
    const std::vector<std::uint32_t>* indices = nullptr;

    void build() {
        if (handle) rtcReleaseScene(handle);
        handle = rtcNewScene(device);
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, positions->data(), 0,
                                   sizeof(Vec3), positions->size());
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, indices->data(), 0,
                                   3 * sizeof(std::uint32_t), indices->size() / 3);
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
    if (!instance.handle) {
        instance.positions = scene().positions.get();
        instance.indices = scene().indices.get();
        instance.build();
    }
    return instance;
}

EmbreeScene& embree_torus() {
    static EmbreeScene instance;
    if (!instance.handle) {
        instance.positions = torus().positions.get();
        instance.indices = torus().indices.get();
        instance.build();
    }
    return instance;
}

bool embree_hit(RTCScene scene, const Ray& ray) {
    return tv::bench::embree_intersect(scene, ray.origin, ray.direction).hit.geomID != RTC_INVALID_GEOMETRY_ID;
}

void run_embree_rays(benchmark::State& state, const std::vector<Ray>& rays) {
    EmbreeScene& e = embree();
    std::size_t hits = 0;
    for (auto _ : state) {
        for (const Ray& ray : rays) hits += embree_hit(e.handle, ray) ? 1 : 0;
    }
    state.counters["rays/s"] =
        benchmark::Counter(static_cast<double>(rays.size() * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["hit fraction"] =
        static_cast<double>(hits) /
        static_cast<double>(rays.size() * std::max<benchmark::IterationCount>(1, state.iterations()));
}

void embree_torus_rays(benchmark::State& state, const std::vector<Ray>& rays) {
    const RTCScene scene = embree_torus().handle;
    cast_rays(state, rays.size(), state.range(0) != 0, [&](std::size_t k) { return embree_hit(scene, rays[k]); });
}

void BM_EmbreeTorusRaysCoherent(benchmark::State& state) { embree_torus_rays(state, torus().coherent); }
void BM_EmbreeTorusRaysIncoherent(benchmark::State& state) { embree_torus_rays(state, torus().incoherent); }
BENCHMARK(BM_EmbreeTorusRaysCoherent)->Apply(torus_ray_case);
BENCHMARK(BM_EmbreeTorusRaysIncoherent)->Apply(torus_ray_case);

void BM_EmbreeBuild(benchmark::State& state) {
    EmbreeScene& e = embree();
    for (auto _ : state) e.build();
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(scene().indices->size() / 3) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmbreeBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EmbreeRaysCoherent(benchmark::State& state) { run_embree_rays(state, scene().coherent); }
void BM_EmbreeRaysIncoherent(benchmark::State& state) { run_embree_rays(state, scene().incoherent); }
BENCHMARK(BM_EmbreeRaysCoherent)->Unit(benchmark::kMillisecond)->Repetitions(kRayRepetitions)->MinTime(kRayMinTime);
BENCHMARK(BM_EmbreeRaysIncoherent)->Unit(benchmark::kMillisecond)->Repetitions(kRayRepetitions)->MinTime(kRayMinTime);

#endif  // TV_BENCH_HAVE_EMBREE

constexpr tv::bench::PeerPair kPeers[] = {
    {"BM_TorusRaysCoherent/pool:0/real_time", "BM_EmbreeTorusRaysCoherent/pool:0/real_time", 1, 1},
    {"BM_TorusRaysCoherent/pool:1/real_time", "BM_EmbreeTorusRaysCoherent/pool:1/real_time", tv::bench::kPoolThreads,
     tv::bench::kPoolThreads},
    {"BM_TorusRaysIncoherent/pool:0/real_time", "BM_EmbreeTorusRaysIncoherent/pool:0/real_time", 1, 1},
    {"BM_TorusRaysIncoherent/pool:1/real_time", "BM_EmbreeTorusRaysIncoherent/pool:1/real_time",
     tv::bench::kPoolThreads, tv::bench::kPoolThreads},
    // Both builds use every hardware thread (ours the default arena,
    // Embree its own pool).
    {"BM_Build/0/real_time", "BM_EmbreeBuild/real_time", tv::bench::kAllThreads, tv::bench::kAllThreads},
    {"BM_RaysCoherent", "BM_EmbreeRaysCoherent", 1, 1},
    {"BM_RaysIncoherent", "BM_EmbreeRaysIncoherent", 1, 1},
};

}  // namespace
}  // namespace tv::editmesh

TV_BENCH_MAIN_WITH_PEERS(tv::editmesh::kPeers)
