// The occlusion ray index against brute force, its edge cases and its
// depth bound.

#include "bake/occlusion_ray_index.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "bake/bake_scenes.h"
#include "editmesh/ray_walk_isa.h"

namespace tv::bake {
namespace {

using base::Vec3;

struct Soup {
    std::vector<Vec3> positions;
    std::vector<std::uint32_t> indices;

    void add(Vec3 a, Vec3 b, Vec3 c) {
        const auto n = static_cast<std::uint32_t>(positions.size());
        positions.insert(positions.end(), {a, b, c});
        indices.insert(indices.end(), {n, n + 1, n + 2});
    }
};

TEST(OcclusionRayIndex, NearestHitMatchesBruteForceOnRandomTriangles) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    Soup soup;
    for (int i = 0; i < 2000; ++i) {
        const Vec3 c{unit(rng), unit(rng), unit(rng)};
        soup.add(c, c + Vec3{0.05f * unit(rng), 0.05f * unit(rng), 0.05f}, c + Vec3{0.05f, 0.05f * unit(rng), 0.0f});
    }
    const auto index = OcclusionRayIndex::build(soup.positions, soup.indices, target::BitVec{});
    // A single-leaf index of the same triangles is the brute force.
    int hits = 0;
    for (int r = 0; r < 500; ++r) {
        const Vec3 o{unit(rng) * 2.0f, unit(rng) * 2.0f, unit(rng) * 2.0f};
        const Vec3 d = Vec3{0, 0, 0} - o + Vec3{unit(rng) * 0.3f, unit(rng) * 0.3f, unit(rng) * 0.3f};
        float best = std::numeric_limits<float>::infinity();
        for (std::size_t t = 0; t < soup.indices.size() / 3; ++t) {
            Soup one;
            one.add(soup.positions[3 * t], soup.positions[3 * t + 1], soup.positions[3 * t + 2]);
            const auto single = OcclusionRayIndex::build(one.positions, one.indices, target::BitVec{});
            if (const auto h = single.nearest_hit(o, d, best)) best = h->t;
        }
        const auto hit = index.nearest_hit(o, d, std::numeric_limits<float>::infinity());
        if (std::isinf(best)) {
            EXPECT_FALSE(hit) << r;
        } else {
            ASSERT_TRUE(hit) << r;
            EXPECT_EQ(hit->t, best) << r;
            ++hits;
        }
        if (r == 60) break;  // brute force is quadratic; enough rays
    }
    EXPECT_GT(hits, 5);
}

TEST(OcclusionRayIndex, PacketsAnswerAsSingleRays) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    Soup soup;
    for (int i = 0; i < 3000; ++i) {
        const Vec3 c{unit(rng), unit(rng), 0.3f * unit(rng)};
        soup.add(c, c + Vec3{0.1f * unit(rng), 0.1f, 0.05f * unit(rng)}, c + Vec3{0.1f, 0.1f * unit(rng), 0.0f});
    }
    const auto index = OcclusionRayIndex::build(soup.positions, soup.indices, target::BitVec{});
    std::size_t occluded_count = 0, free_count = 0;
    for (int r = 0; r < 2000; ++r) {
        const Vec3 o{unit(rng), unit(rng), 0.3f * unit(rng)};
        const std::size_t n = 1 + static_cast<std::size_t>(r % 8);
        std::vector<Vec3> d(n);
        for (auto& v : d) v = {unit(rng), unit(rng), unit(rng)};
        if (r % 5 == 0) d[0] = {0.0f, 0.0f, 1.0f};  // axis-aligned: zero components
        bool packet[8] = {}, single[8] = {};
        packet[0] = single[0] = (r % 7 == 0);  // already occluded rays stay so
        index.any_hit(o, d, std::span(packet, n));
        index.any_hit_single(o, d, std::span(single, n));
        for (std::size_t k = 0; k < n; ++k) {
            ASSERT_EQ(packet[k], single[k]) << r << " ray " << k;
            (single[k] ? occluded_count : free_count) += 1;
        }
    }
    EXPECT_GT(occluded_count, 500u);
    EXPECT_GT(free_count, 500u);
}

// Scaling a scene and its rays by a power of two scales every product
// exactly, so the answers must not change at all: the parallel test is on
// the angle, not on an absolute determinant (which missed every triangle
// with legs under about 3e-4 units).
TEST(OcclusionRayIndex, AnswersDoNotDependOnTheScenesScale) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    Soup soup;
    for (int i = 0; i < 500; ++i) {
        const Vec3 c{unit(rng), unit(rng), 0.3f * unit(rng)};
        soup.add(c, c + Vec3{0.1f * unit(rng), 0.1f, 0.05f * unit(rng)}, c + Vec3{0.1f, 0.1f * unit(rng), 0.0f});
    }
    struct Ray {
        Vec3 origin;
        std::vector<Vec3> directions;
    };
    std::vector<Ray> rays(400);
    for (Ray& ray : rays) {
        ray.origin = {unit(rng), unit(rng), 0.3f * unit(rng)};
        for (int k = 0; k < 8; ++k) ray.directions.push_back({unit(rng), unit(rng), unit(rng)});
    }
    auto answers = [&](float scale) {
        Soup scaled = soup;
        for (Vec3& p : scaled.positions) p = p * scale;
        const auto index = OcclusionRayIndex::build(scaled.positions, scaled.indices, target::BitVec{});
        std::vector<bool> packets, singles;
        std::vector<float> nearest;
        for (const Ray& ray : rays) {
            std::vector<Vec3> d;
            for (Vec3 v : ray.directions) d.push_back(v * scale);
            bool packet[8] = {}, single[8] = {};
            index.any_hit(ray.origin * scale, d, packet);
            index.any_hit_single(ray.origin * scale, d, single);
            packets.insert(packets.end(), packet, packet + 8);
            singles.insert(singles.end(), single, single + 8);
            const auto hit = index.nearest_hit(ray.origin * scale, d[0], std::numeric_limits<float>::infinity());
            nearest.push_back(hit ? hit->t : -1.0f);
        }
        return std::tuple{packets, singles, nearest};
    };
    const auto unit_scale = answers(1.0f);
    const auto& occluded = std::get<0>(unit_scale);
    ASSERT_GT(std::count(occluded.begin(), occluded.end(), true), 200);
    ASSERT_GT(std::count(occluded.begin(), occluded.end(), false), 200);
    for (const float scale : {1.0f / 1024.0f, 1.0f / 128.0f, 128.0f, 1024.0f}) {
        SCOPED_TRACE(scale);
        const auto scaled = answers(scale);
        EXPECT_EQ(std::get<0>(scaled), std::get<0>(unit_scale));
        EXPECT_EQ(std::get<1>(scaled), std::get<1>(unit_scale));
        // Distances are in units of the direction's length: unchanged too.
        EXPECT_EQ(std::get<2>(scaled), std::get<2>(unit_scale));
    }
}

TEST(OcclusionRayIndex, EdgeCases) {
    Soup soup;
    soup.add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});  // the floor, z = 0
    soup.add({0, 0, 2}, {1, 0, 2}, {2, 0, 2});  // degenerate (zero area) at z = 2
    const auto index = OcclusionRayIndex::build(soup.positions, soup.indices, target::BitVec{});
    const Vec3 up{0, 0, 1}, down{0, 0, -1};
    // Through the degenerate triangle: never hit.
    EXPECT_FALSE(index.nearest_hit({0.5f, 0.0f, 3.0f}, down, 1.5f));
    // A ray starting on the floor does not hit it.
    EXPECT_FALSE(index.nearest_hit({0.2f, 0.2f, 0.0f}, up, 10.0f));
    EXPECT_FALSE(index.nearest_hit({0.2f, 0.2f, 0.0f}, down, 10.0f));
    const auto hit = index.nearest_hit({0.2f, 0.2f, 0.5f}, down, 10.0f);
    ASSERT_TRUE(hit);
    EXPECT_FLOAT_EQ(hit->t, 0.5f);
    EXPECT_EQ(hit->normal, (Vec3{0, 0, 1}));
    EXPECT_EQ(hit->point, (Vec3{0.2f, 0.2f, 0.0f}));
    // Any-hit only counts geometry nearer than one unit.
    const std::vector<Vec3> rays{down, down, up};
    bool occluded[3] = {false, false, false};
    index.any_hit({0.2f, 0.2f, 0.9f}, rays, occluded);
    EXPECT_TRUE(occluded[0] && occluded[1]);
    EXPECT_FALSE(occluded[2]);
    bool far[1] = {false};
    index.any_hit({0.2f, 0.2f, 1.1f}, std::span(rays).first(1), far);
    EXPECT_FALSE(far[0]);

    target::BitVec hidden(2);
    hidden.set(0, true);
    hidden.set(1, true);
    const auto none = OcclusionRayIndex::build(soup.positions, soup.indices, hidden);
    EXPECT_TRUE(none.nodes().empty());
    EXPECT_FALSE(none.nearest_hit({0.2f, 0.2f, 0.5f}, down, 10.0f));
}

TEST(OcclusionRayIndex, DepthCapKeepsEveryAnswer) {
    // Capping the depth turns deeper ranges into large leaves: the tree is
    // shallower (so a fixed stack always suffices), the answers the same.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Soup soup;
    for (int i = 0; i < 3000; ++i) {
        const Vec3 c{unit(rng), unit(rng), 0.2f * unit(rng)};
        soup.add(c, c + Vec3{0.02f, 0.0f, 0.0f}, c + Vec3{0.0f, 0.02f, 0.001f});
    }
    const auto full = OcclusionRayIndex::build(soup.positions, soup.indices, target::BitVec{});
    const auto capped = OcclusionRayIndex::build(soup.positions, soup.indices, target::BitVec{}, 2);
    EXPECT_LE(full.depth(), OcclusionRayIndex::kMaxDepth);
    EXPECT_GT(full.depth(), 2u);
    EXPECT_EQ(capped.depth(), 2u);
    for (int r = 0; r < 400; ++r) {
        const Vec3 o{unit(rng), unit(rng), 1.0f};
        const Vec3 d{0.3f * (unit(rng) - 0.5f), 0.3f * (unit(rng) - 0.5f), -1.0f};
        const auto a = full.nearest_hit(o, d, 10.0f);
        const auto b = capped.nearest_hit(o, d, 10.0f);
        ASSERT_EQ(a.has_value(), b.has_value()) << r;
        if (a) {
            EXPECT_EQ(a->t, b->t) << r;
        }
    }
}

float occlusion_ridges(float x, float y) { return 0.08f * std::sin(23.0f * x) * std::cos(17.0f * y); }

// Two far-apart clusters leave every middle bin of the root's split empty;
// the split cost over an empty bin must not become infinite (which once
// turned such ranges into leaves of hundreds of triangles).
TEST(OcclusionRayIndex, SplitsRangesWhoseMiddleBinsAreEmpty) {
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Soup soup;
    for (int i = 0; i < 300; ++i) {
        const Vec3 c{(i % 2 == 0 ? 0.0f : 10.0f) + 0.1f * unit(rng), 0.1f * unit(rng), 0.1f * unit(rng)};
        soup.add(c, c + Vec3{0.01f, 0.0f, 0.0f}, c + Vec3{0.0f, 0.01f, 0.0f});
    }
    const auto index = OcclusionRayIndex::build(soup.positions, soup.indices, target::BitVec{});
    std::uint32_t largest = 0;
    for (const OcclusionNode& node : index.nodes()) largest = std::max(largest, node.count);
    EXPECT_LE(largest, 2 * OcclusionRayIndex::kLeafSize);
}

// The any-hit walk skips boxes of the binary tree and tests four triangles
// at once; on a real surface, with rays from its vertices, grazing rays,
// rays along the axes and a zero direction, it answers as the binary walk,
// in each instruction set's version of it.
TEST(OcclusionRayIndex, AnyHitAnswersAsTheBinaryWalkOnASurface) {
    const target::TargetGeometry field = test::height_field(60, 1.0f, 0.1f, occlusion_ridges);
    const auto index = OcclusionRayIndex::build(field.positions.span(), field.indices.span(), target::BitVec{});
    // The walk chosen for this CPU comes back even when an assertion ends
    // the test early.
    struct Restore {
        editmesh::RayWalkIsa chosen = editmesh::ray_walk_isa();
        ~Restore() { editmesh::set_ray_walk_isa(chosen); }
    } restore;
    for (const editmesh::RayWalkIsa isa : {editmesh::RayWalkIsa::Baseline, editmesh::RayWalkIsa::Avx2}) {
        if (!editmesh::ray_walk_isa_supported(isa)) continue;
        SCOPED_TRACE(isa == editmesh::RayWalkIsa::Avx2 ? "avx2" : "baseline");
        editmesh::set_ray_walk_isa(isa);
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> sym(-1.0f, 1.0f);
        std::uniform_int_distribution<std::size_t> vertex(0, field.positions.size() - 1);
        std::size_t occluded_count = 0, free_count = 0;
        for (int r = 0; r < 3000; ++r) {
            // From a vertex (on the surface) or a little above a random point.
            const Vec3 o = r % 2 == 0 ? field.positions[vertex(rng)]
                                      : Vec3{0.6f * sym(rng) + 0.5f, 0.6f * sym(rng) + 0.5f, 0.1f * sym(rng) + 0.05f};
            std::vector<Vec3> d(OcclusionRayIndex::kMaxRays);
            for (Vec3& v : d) v = {sym(rng), sym(rng), 0.5f * sym(rng)};
            d[1].z = 1e-4f * sym(rng);    // grazing
            d[2] = {d[2].x, 0.0f, 0.0f};  // along an axis
            d[3] = {0.0f, d[3].y, r % 3 == 0 ? 0.0f : d[3].z};
            if (r % 50 == 0) d[4] = {0.0f, 0.0f, 0.0f};  // no direction
            bool walk[OcclusionRayIndex::kMaxRays] = {}, binary[OcclusionRayIndex::kMaxRays] = {};
            index.any_hit(o, d, walk);
            index.any_hit_single(o, d, binary);
            for (std::size_t k = 0; k < d.size(); ++k) {
                ASSERT_EQ(walk[k], binary[k]) << r << " ray " << k;
                (binary[k] ? occluded_count : free_count) += 1;
            }
        }
        EXPECT_GT(occluded_count, 2000u);
        EXPECT_GT(free_count, 2000u);
    }
}


}  // namespace
}  // namespace tv::bake
