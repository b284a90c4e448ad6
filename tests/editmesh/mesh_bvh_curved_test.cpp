// The member ray walks on a dense curved closed surface: rays of every
// octant of directions (the AVX2 walk has a version per octant of the signs
// of a ray's inverse) aimed at vertices, at the midpoints of shared edges
// and at points inside triangles, and rays running along edges, grazing
// both triangles of each. Every walk must give the static walk's bits and
// find a hit exactly where a hierarchy of one leaf, which tests every
// triangle, does, at the same distance.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/bvh_soup.h"
#include "editmesh/mesh_bvh.h"

namespace tv::editmesh::mesh_bvh_curved_test {
namespace {

using base::Vec3;
using bvh_testing::for_each_ray_walk;
using bvh_testing::kInf;
using bvh_testing::Ray;
using bvh_testing::bvh_of;
using bvh_testing::Soup;

constexpr std::uint32_t kRing = 64;  // quads around the ring
constexpr std::uint32_t kTube = 32;  // quads around the tube

Vec3 bumpy_torus_point(std::uint32_t i, std::uint32_t j) {
    constexpr float kTau = 2.0f * std::numbers::pi_v<float>;
    const float u = kTau * static_cast<float>(i % kRing) / kRing;
    const float v = kTau * static_cast<float>(j % kTube) / kTube;
    const float r = 0.35f * (1.0f + 0.15f * std::sin(5.0f * u + 1.0f) * std::cos(3.0f * v));
    const float ring = 1.0f + r * std::cos(v);
    return {ring * std::cos(u), ring * std::sin(u), r * std::sin(v)};
}

// A closed torus of 2 · kRing · kTube triangles with bumps, so that no two
// neighbouring triangles are coplanar; the vertices are shared.
Soup bumpy_torus() {
    Soup s;
    for (std::uint32_t j = 0; j < kTube; ++j)
        for (std::uint32_t i = 0; i < kRing; ++i) s.positions->push_back(bumpy_torus_point(i, j));
    const auto id = [](std::uint32_t i, std::uint32_t j) { return (j % kTube) * kRing + i % kRing; };
    for (std::uint32_t j = 0; j < kTube; ++j) {
        for (std::uint32_t i = 0; i < kRing; ++i) {
            const std::uint32_t a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
            s.indices->insert(s.indices->end(), {a, b, c, a, c, d});
        }
    }
    return s;
}

// Rays through each target from all eight octants of directions, and rays
// along triangle edges (from beyond one corner towards the other).
std::vector<Ray> curved_surface_rays(const Soup& soup, std::uint32_t targets_per_kind, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::uint32_t> triangle(0, soup.triangle_count() - 1);
    std::uniform_int_distribution<int> corner(0, 2);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> magnitude(0.05f, 1.0f);
    std::vector<Vec3> targets;
    std::vector<Ray> rays;
    for (std::uint32_t n = 0; n < targets_per_kind; ++n) {
        const std::uint32_t t = triangle(rng);
        const int k = corner(rng);
        const Vec3 a = soup.corner(t, k), b = soup.corner(t, (k + 1) % 3), c = soup.corner(t, (k + 2) % 3);
        targets.push_back(a);                  // a vertex shared by six triangles
        targets.push_back((a + b) * 0.5f);     // a point of an edge shared by two
        float wa = unit(rng), wb = unit(rng);  // a point inside the triangle
        if (wa + wb > 1.0f) wa = 1.0f - wa, wb = 1.0f - wb;
        targets.push_back(a + (b - a) * wa + (c - a) * wb);
        rays.push_back({a + (a - b) * 2.0f, b - a});  // along the edge
    }
    for (const Vec3 target : targets) {
        for (std::uint32_t octant = 0; octant < 8; ++octant) {
            const auto sign = [&](std::uint32_t axis) { return (octant >> axis & 1u) != 0 ? -1.0f : 1.0f; };
            const Vec3 d{sign(0) * magnitude(rng), sign(1) * magnitude(rng), sign(2) * magnitude(rng)};
            rays.push_back({target - d * 3.0f, d});
        }
    }
    return rays;
}

TEST(MeshBvhCurved, RaysOfEveryOctantAndAlongEdgesAnswerAsTheStaticWalkAndBruteForce) {
    const Soup soup = bumpy_torus();
    const std::vector<Ray> rays = curved_surface_rays(soup, 120, 5);
    // The answers of one leaf holding every triangle, once: each walk tests
    // a leaf's triangles with the same floats.
    const MeshBvh one_leaf = bvh_of(soup, soup.triangle_count() + 1);
    std::vector<std::optional<RayHit>> expected;
    std::uint32_t hits = 0;
    for (const Ray& ray : rays) {
        expected.push_back(one_leaf.traverse_ray(ray.origin, ray.direction, kInf));
        hits += expected.back() ? 1 : 0;
    }
    EXPECT_GT(hits, rays.size() * 9 / 10);  // nearly every ray crosses the surface
    // Leaves of 3 and 13 start at every offset in a corner block and span one
    // block, two or three.
    for (const std::optional<std::uint64_t> leaf_size :
         {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{3}, std::optional<std::uint64_t>{13}}) {
        SCOPED_TRACE(leaf_size ? *leaf_size : 0);
        const MeshBvh bvh = bvh_of(soup, leaf_size);
        for_each_ray_walk([&] {
            for (std::size_t r = 0; r < rays.size(); ++r) {
                const Ray& ray = rays[r];
                const auto member = bvh.traverse_ray(ray.origin, ray.direction, kInf);
                const auto span = MeshBvh::traverse_ray(bvh.nodes(), bvh.triangle_order(), bvh.positions(),
                                                        bvh.indices(), ray.origin, ray.direction, kInf);
                ASSERT_EQ(member.has_value(), span.has_value()) << "ray " << r;
                ASSERT_EQ(member.has_value(), expected[r].has_value()) << "ray " << r;
                if (!member) continue;
                ASSERT_EQ(std::memcmp(&*member, &*span, sizeof *member), 0) << "ray " << r;
                // A tree may skip a box whose computed entry lies a few ulps
                // beyond a hit that is in fact as near (a ray through a
                // vertex or along an edge), so its hit may be another of
                // nearly equal distance.
                EXPECT_NEAR(member->t, expected[r]->t, 1e-6f * std::max(1.0f, expected[r]->t)) << "ray " << r;
            }
        });
    }
}

}  // namespace
}  // namespace tv::editmesh::mesh_bvh_curved_test
