// Texture bake throughput: occlusion texels and rays per second on a 2048²
// tile at 16, 64 and 256 samples, and of one scene at two scales; the
// occlusion ray index's any-hit rays
// per second beside Embree 3 on the very same rays (when Embree is
// present); normal and colour texels per second; tangent generation per
// million corners. Scenes and rays are made outside the timed loops. The
// program ends with the side-by-side table against Embree.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bake/bake.h"
#include "bake/bake_scenes.h"
#include "bake/occlusion_tracing.h"
#include "editmesh/tangents.h"
#include "peer_ratio.h"
#include "support/mesh_builders.h"

#if defined(TV_BENCH_HAVE_EMBREE)
#include <embree3/rtcore.h>
#endif

namespace tv::bake {
namespace {

// The two waves add up to at most 0.12 in height, so a cage at z = 0.15 lies above every bump.
// Raising an amplitude may mean raising the cages below as well.
float bumps(float x, float y) {
    return 0.08f * std::sin(23.0f * x) * std::cos(17.0f * y) + 0.04f * std::sin(61.0f * x + 3.0f * y);
}

// Built on the first call and kept, because the library calls a benchmark function again with
// growing iteration counts and would otherwise rebuild the piece each time.
const target::TargetGeometry& bumpy_target() {
    static const target::TargetGeometry piece = test::height_field(400, 1.0f, 0.2f, bumps);  // 320k triangles
    return piece;
}

// Bakes `texels_per_side`² texels of a tile of edge `resolution`: the
// cage's UVs cover that corner of the tile.
void run_bake_bench(benchmark::State& state, std::int32_t resolution, std::uint32_t texels_per_side, bool color,
                    bool normal, bool occlusion, std::uint32_t samples) {
    // With 128 texels of a 2048 tile this is 0.0625, so the cage's UVs span 128 by 128 texels from
    // UV (0, 0).
    const float uv_size = static_cast<float>(texels_per_side) / static_cast<float>(resolution);
    const document::TextureSet set =
        test::texture_set(resolution, color, normal, occlusion, samples, document::OcclusionDenoise::Off, 2);
    const std::atomic<bool> cancel{false};
    for (auto _ : state) {
        // Stepping uses the task up and the object list is moved into it, so each iteration makes
        // both anew, outside the timed part.
        state.PauseTiming();
        std::vector<BakeObjectInput> objects;
        objects.push_back(test::object(test::uv_square(8, {0, 0, 0.15f}, 1.0f, {0, 0}, uv_size), {bumpy_target()}));
        auto task = bake_texture_set(std::move(objects), set, 0);
        state.ResumeTiming();
        while ((*task)->step(cancel)) {
        }
        benchmark::DoNotOptimize((*task)->udims().data());
    }
    // For 128 texels per side one iteration is 16,384 texels, and at 64 samples 1,048,576 rays.
    // The rays are worked out from the requested sample count, not counted during the bake.
    const double texels =
        static_cast<double>(texels_per_side) * texels_per_side * static_cast<double>(state.iterations());
    state.counters["texels/s"] = benchmark::Counter(texels, benchmark::Counter::kIsRate);
    if (occlusion) state.counters["rays/s"] = benchmark::Counter(texels * samples, benchmark::Counter::kIsRate);
}

void BM_OcclusionBake2048(benchmark::State& state) {
    run_bake_bench(state, 2048, 128, false, false, true, static_cast<std::uint32_t>(state.range(0)));
}
BENCHMARK(BM_OcclusionBake2048)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

// The occlusion bake of the same bumps at a hundredth of their size and at
// full size: the rays' speed, and the mean openness (0 to 255) of the baked
// texels, which should agree between the two.
void BM_OcclusionBakeScaled(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    // The lookup is divided by the scale and the height multiplied by it, which keeps the shape
    // the same: at scale 0.01 the point x = 0.005 reads bumps at 0.5 and stores a hundredth of
    // that height.
    const target::TargetGeometry target = test::height_field(200, scale, 0.2f * scale, [scale](float x, float y) {
        return scale * bumps(x / scale, y / scale);
    });
    const document::TextureSet set = test::texture_set(256, false, false, true, 32, document::OcclusionDenoise::Off, 2);
    const std::atomic<bool> cancel{false};
    double open_sum = 0.0, texels = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<BakeObjectInput> objects;
        // The cage shrinks with the target, to a height of 0.0015 at scale 0.01, while its UVs
        // keep spanning the full tile, so both scales bake the same texels.
        objects.push_back(test::object(test::uv_square(8, {0, 0, 0.15f * scale}, scale, {0, 0}, 1.0f), {target}));
        auto task = bake_texture_set(std::move(objects), set, 0);
        state.ResumeTiming();
        while ((*task)->step(cancel)) {
        }
        const auto& occlusion = (*task)->udims()[0].occlusion;
        if (occlusion) {
            for (std::uint8_t v : occlusion->data) open_sum += v;
            texels += static_cast<double>(occlusion->data.size());
        }
    }
    state.counters["mean_open"] = texels > 0.0 ? open_sum / texels : 0.0;
    // The 32 repeats the sample count given to texture_set above; the two must change together.
    state.counters["rays/s"] = benchmark::Counter(texels * 32, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OcclusionBakeScaled)
    ->ArgName("scale_percent")
    ->Arg(1)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_NormalBake2048(benchmark::State& state) { run_bake_bench(state, 2048, 512, false, true, false, 0); }
BENCHMARK(BM_NormalBake2048)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColorBake2048(benchmark::State& state) { run_bake_bench(state, 2048, 512, true, false, false, 0); }
BENCHMARK(BM_ColorBake2048)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- The ray index against Embree on the same occlusion rays ------------------------

struct OcclusionRays {
    BakeTarget target = make_bake_target(bumpy_target());
    std::vector<Vec3> origins;     // one per sample
    std::vector<Vec3> directions;  // eight per sample

    // Lays a 256 by 256 grid of points over the unit square, for at most 65,536 samples and
    // 524,288 rays. The seeds depend only on x and y, so every run traces the same rays.
    OcclusionRays() {
        const std::vector<BakeTarget> targets{target};
        for (std::uint32_t y = 0; y < 256; ++y) {
            for (std::uint32_t x = 0; x < 256; ++x) {
                const Vec3 p{(x + 0.5f) / 256.0f, (y + 0.5f) / 256.0f, 0.3f};
                const auto sample = make_occlusion_sample(targets, x, y, p, {0, 0, 1});
                // A point that gives no sample adds neither an origin nor directions, which keeps
                // the rays of origin i at 8 * i to 8 * i + 7. Both ray benchmarks index by that
                // rule.
                if (!sample) continue;
                origins.push_back(sample->origin);
                std::uint32_t s = occlusion_seed(x, y, 0);
                for (int k = 0; k < 8; ++k) {
                    // Each direction takes two numbers, and the state advances after each;
                    // otherwise u1 would equal u2 and all eight rays would be the same.
                    const float u1 = pcg_unit(s);
                    s = pcg_advance(s);
                    const float u2 = pcg_unit(s);
                    s = pcg_advance(s);
                    directions.push_back(cosine_direction(sample->tangent, sample->bitangent, sample->normal, u1, u2));
                }
            }
        }
    }
};

const OcclusionRays& occlusion_rays() {
    static const OcclusionRays rays;
    return rays;
}

// Hands over each origin's eight rays in one call, where the Embree benchmark traces them one at a
// time. Neither uses real time, so both rates are per second of processor time.
void BM_OcclusionRayIndexAnyHit(benchmark::State& state) {
    const OcclusionRays& r = occlusion_rays();
    std::size_t occluded_total = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < r.origins.size(); ++i) {
            bool occluded[8] = {};
            r.target.occlusion->any_hit(r.origins[i], std::span(r.directions).subspan(8 * i, 8), occluded);
            for (const bool o : occluded) occluded_total += o ? 1 : 0;
        }
    }
    state.counters["rays/s"] =
        benchmark::Counter(static_cast<double>(r.directions.size() * state.iterations()), benchmark::Counter::kIsRate);
    // The occluded fraction checks the comparison: on the same rays the two benchmarks should
    // report nearly the same value. The maximum with 1 avoids dividing by zero when no iteration
    // ran.
    state.counters["occluded"] =
        static_cast<double>(occluded_total) /
        static_cast<double>(r.directions.size() * std::max<std::int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_OcclusionRayIndexAnyHit)->Unit(benchmark::kMillisecond);

#if defined(TV_BENCH_HAVE_EMBREE)
void BM_EmbreeOccluded(benchmark::State& state) {
    const OcclusionRays& r = occlusion_rays();
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // Embree reads shared buffers in place rather than copying them. The static ray set keeps
    // positions and indices alive until the scene is released.
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, r.target.positions->data(), 0,
                               sizeof(Vec3), r.target.positions->size());
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, r.target.indices->data(), 0,
                               3 * sizeof(std::uint32_t), r.target.indices->size() / 3);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    // The scene took its own reference when the geometry was attached, so the local one can go
    // before the build.
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);
    std::size_t occluded_total = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < r.directions.size(); ++i) {
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            RTCRay ray{};
            const Vec3 o = r.origins[i / 8], d = r.directions[i];
            ray.org_x = o.x;
            ray.org_y = o.y;
            ray.org_z = o.z;
            ray.dir_x = d.x;
            ray.dir_y = d.y;
            ray.dir_z = d.z;
            // The range is measured in direction lengths: the ray ends after one of them, and the
            // small tnear leaves out a hit right at the origin.
            ray.tnear = 1e-7f;
            ray.tfar = 1.0f;
            ray.mask = 0xFFFFFFFFu;
            rtcOccluded1(scene, &context, &ray);
            // rtcOccluded1 sets tfar to minus infinity on a hit and leaves it alone otherwise, so
            // the sign tells the result. A ray reused without resetting tfar would carry the last
            // hit along.
            occluded_total += ray.tfar < 0.0f ? 1 : 0;
        }
    }
    state.counters["rays/s"] =
        benchmark::Counter(static_cast<double>(r.directions.size() * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["occluded"] =
        static_cast<double>(occluded_total) /
        static_cast<double>(r.directions.size() * std::max<std::int64_t>(state.iterations(), 1));
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
}
BENCHMARK(BM_EmbreeOccluded)->Unit(benchmark::kMillisecond);
#endif

// --- Tangents ------------------------------------------------------------------------

void BM_GenerateTangents(benchmark::State& state) {
    // 500 x 500 quads: a million corners.
    editmesh::Mesh mesh = test::uv_square(500, {0, 0, 0}, 1.0f, {0, 0}, 1.0f);
    for (auto& p : mesh.vdata.positions) p.z = bumps(p.x, p.y);
    mesh.compute_corner_normals();
    const std::vector<EditMeshVertex> records = corner_records(mesh);
    const std::vector<std::uint32_t> triangles = triangle_corners(mesh);
    std::vector<EditMeshVertex> work;
    for (auto _ : state) {
        // generate_tangents works on the records in place, so each iteration starts from a fresh
        // copy. The copy is timed, but the vector keeps its storage after the first iteration.
        work = records;
        editmesh::generate_tangents(mesh.halfedge_count(), work, triangles);
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["corners/s"] = benchmark::Counter(static_cast<double>(4 * mesh.face_count() * state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GenerateTangents)->Unit(benchmark::kMillisecond)->UseRealTime();

// The names must match the registered ones exactly; without UseRealTime they carry no suffix.
constexpr tv::bench::PeerPair kPeers[] = {
    {"BM_OcclusionRayIndexAnyHit", "BM_EmbreeOccluded", 1, 1},
};

}  // namespace
}  // namespace tv::bake

TV_BENCH_MAIN_WITH_PEERS(tv::bake::kPeers)
