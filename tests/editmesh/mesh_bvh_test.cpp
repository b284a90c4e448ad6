#include "editmesh/mesh_bvh.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/bvh_soup.h"
#include "editmesh/internal/bvh_bins.h"

namespace tv::editmesh {
namespace {

using bvh_testing::kInf;
using bvh_testing::Ray;
using bvh_testing::grid_soup;
using bvh_testing::random_soup;
using bvh_testing::Soup;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

MeshBvh build(const Soup& soup, std::optional<std::uint64_t> leaf_size = std::nullopt, bool coarse = false,
              base::Execution execution = base::Execution::Automatic, bool normals = false) {
    MeshBvhInput input;
    input.positions = soup.positions;
    input.indices = soup.indices;
    input.leaf_size = leaf_size;
    input.coarse_leaves = coarse;
    input.triangle_normals = normals;
    return MeshBvh::build(std::move(input), execution);
}

// Every triangle in one leaf in triangle order: the hierarchy cannot cull
// anything, so its answers are the brute-force answers of the same tests.
MeshBvh brute_force(const Soup& soup) { return build(soup, soup.triangle_count() + 1); }

// Double-precision Möller–Trumbore: an independent reference for rays that
// pass well inside a triangle. Returns t and the smallest barycentric weight.
struct ReferenceHit {
    double t;
    double margin;
};
std::optional<ReferenceHit> reference_hit(const Soup& soup, Vec3 o, Vec3 d) {
    std::optional<ReferenceHit> best;
    for (std::uint32_t t = 0; t < soup.triangle_count(); ++t) {
        const Vec3 p0 = soup.corner(t, 0), p1 = soup.corner(t, 1), p2 = soup.corner(t, 2);
        const double e1[3] = {double(p1.x) - p0.x, double(p1.y) - p0.y, double(p1.z) - p0.z};
        const double e2[3] = {double(p2.x) - p0.x, double(p2.y) - p0.y, double(p2.z) - p0.z};
        const double dd[3] = {d.x, d.y, d.z};
        const double p[3] = {dd[1] * e2[2] - dd[2] * e2[1], dd[2] * e2[0] - dd[0] * e2[2],
                             dd[0] * e2[1] - dd[1] * e2[0]};
        const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        if (std::fabs(det) < 1e-14) continue;
        const double s[3] = {double(o.x) - p0.x, double(o.y) - p0.y, double(o.z) - p0.z};
        const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
        const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
        const double v = (dd[0] * q[0] + dd[1] * q[1] + dd[2] * q[2]) / det;
        const double tt = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
        const double margin = std::min({u, v, 1.0 - u - v});
        if (margin < 0 || tt <= 0) continue;
        if (!best || tt < best->t) best = ReferenceHit{tt, margin};
    }
    return best;
}

std::vector<Ray> random_rays(std::uint32_t count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coord(-8.0f, 8.0f);
    std::vector<Ray> rays;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Vec3 o{coord(rng), coord(rng), coord(rng)};
        const Vec3 target{coord(rng) * 0.6f, coord(rng) * 0.6f, coord(rng) * 0.6f};
        rays.push_back({o, target - o});
    }
    return rays;
}

void expect_same_hit(const std::optional<RayHit>& actual, const std::optional<RayHit>& expected) {
    ASSERT_EQ(actual.has_value(), expected.has_value());
    if (!expected) return;
    EXPECT_NEAR(actual->t, expected->t, 1e-6f * std::max(1.0f, expected->t));
}

// --- Ray queries -------------------------------------------------------------

TEST(MeshBvhRay, RandomRaysMatchBruteForceAndReference) {
    const Soup soup = random_soup(3000, 7);
    const MeshBvh reference = brute_force(soup);
    struct Variant {
        const char* name;
        MeshBvh bvh;
    };
    const Variant variants[] = {{"sah", build(soup)},
                                {"coarse", build(soup, std::nullopt, true)},
                                {"leaf1", build(soup, 1)}};
    const std::vector<Ray> rays = random_rays(2000, 11);
    std::uint32_t hits = 0;
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        for (const Ray& ray : rays) {
            const auto expected = reference.traverse_ray(ray.origin, ray.direction, kInf);
            const auto actual = variant.bvh.traverse_ray(ray.origin, ray.direction, kInf);
            expect_same_hit(actual, expected);
            if (!actual) continue;
            ++hits;
            // The reported triangle, point and weights describe the hit.
            const std::uint32_t t = actual->triangle;
            const Vec3 blend =
                soup.corner(t, 0) * actual->w0 + soup.corner(t, 1) * actual->w1 + soup.corner(t, 2) * actual->w2;
            EXPECT_NEAR(blend.x, actual->point.x, 1e-3f);
            EXPECT_NEAR(blend.y, actual->point.y, 1e-3f);
            EXPECT_NEAR(blend.z, actual->point.z, 1e-3f);
            // Its corners as the query read them are the triangle's own.
            const std::array<Vec3, 3> corners = variant.bvh.hit_corners(*actual);
            for (std::uint32_t c = 0; c < 3; ++c) EXPECT_EQ(corners[c], soup.corner(t, c));
        }
    }
    EXPECT_GT(hits, 1000u);  // the rays do exercise the tree

    // An independent test agrees wherever the ray passes well inside.
    const MeshBvh bvh = build(soup);
    for (const Ray& ray : rays) {
        const auto expected = reference_hit(soup, ray.origin, ray.direction);
        if (!expected || expected->margin < 1e-3) continue;
        const auto actual = bvh.traverse_ray(ray.origin, ray.direction, kInf);
        ASSERT_TRUE(actual.has_value());
        EXPECT_NEAR(actual->t, expected->t, 1e-4 * std::max(1.0, expected->t));
    }
}

// Rays aimed exactly at the vertices and along the edges of a bent grid:
// every one lands inside the grid, so every one must hit something.
TEST(MeshBvhRay, NoMissesThroughSharedEdgesAndVertices) {
    const Soup soup = grid_soup(24, 24, 0.3f);
    const MeshBvh bvh = build(soup);
    const MeshBvh reference = brute_force(soup);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> offset(-20.0f, 20.0f);
    std::uint32_t rays = 0;
    std::uint32_t misses = 0;
    const auto shoot = [&](Vec3 origin, Vec3 direction) {
        ++rays;
        const auto hit = bvh.traverse_ray(origin, direction, kInf);
        if (!hit) ++misses;
        expect_same_hit(hit, reference.traverse_ray(origin, direction, kInf));
    };
    for (std::uint32_t y = 1; y < 24; ++y) {
        for (std::uint32_t x = 1; x < 24; ++x) {
            const Vec3 v = (*soup.positions)[y * 25 + x];
            const Vec3 right = (*soup.positions)[y * 25 + x + 1];
            const Vec3 up = (*soup.positions)[(y + 1) * 25 + x];
            const Vec3 diagonal = (*soup.positions)[(y + 1) * 25 + x + 1];
            // Straight down through the vertex and through points of the
            // axis-aligned edges (exactly on them in x or y).
            shoot({v.x, v.y, 5.0f}, {0.0f, 0.0f, -1.0f});
            shoot({v.x, v.y, -5.0f}, {0.0f, 0.0f, 1.0f});
            shoot({v.x + 0.5f, v.y, 5.0f}, {0.0f, 0.0f, -1.0f});
            shoot({v.x, v.y + 0.25f, 5.0f}, {0.0f, 0.0f, -2.0f});
            // Oblique rays aimed at the vertex, an edge midpoint and a
            // diagonal's midpoint.
            for (const Vec3 target :
                 {v, (v + right) * 0.5f, (v + up) * 0.5f, (v + diagonal) * 0.5f, (right + up) * 0.5f}) {
                const Vec3 origin{target.x + offset(rng), target.y + offset(rng), 10.0f + offset(rng) * 0.2f};
                shoot(origin, target - origin);
            }
        }
    }
    EXPECT_EQ(misses, 0u) << "of " << rays << " rays";
}

TEST(MeshBvhRay, EdgeCases) {
    Soup unit;
    *unit.positions = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {5, 5, 5}, {6, 6, 6}, {7, 7, 7}};
    *unit.indices = {0, 1, 2, 3, 4, 5};  // triangle 1 is collinear
    const MeshBvh bvh = build(unit);
    const Vec3 centre{1.0f / 3.0f, 1.0f / 3.0f, 0.0f};

    const auto hit = bvh.traverse_ray(centre, {0, 0, 1}, kInf);
    ASSERT_TRUE(hit.has_value());
    EXPECT_FLOAT_EQ(hit->t, 1.0f);
    EXPECT_EQ(hit->triangle, 0u);
    EXPECT_NEAR(hit->w0, 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(hit->w1, 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(hit->w2, 1.0f / 3.0f, 1e-6f);

    struct Case {
        const char* name;
        Vec3 origin;
        Vec3 direction;
        float max_t;
    };
    const Case misses[] = {
        {"starts on the plane, points away", {0.25f, 0.25f, 1.0f}, {0, 0, 1}, kInf},
        {"starts on the plane, points in", {0.25f, 0.25f, 1.0f}, {0, 0, -1}, kInf},
        {"beyond max_t", centre, {0, 0, 1}, 0.999f},
        {"NaN origin", {kNan, 0.3f, 0.0f}, {0, 0, 1}, kInf},
        {"NaN direction", centre, {0, kNan, 1}, kInf},
        {"infinite origin", {0.3f, 0.3f, -kInf}, {0, 0, 1}, kInf},
        {"zero direction", centre, {0, 0, 0}, kInf},
        {"NaN max_t", centre, {0, 0, 1}, kNan},
        {"through the collinear triangle", {6, 6, 0}, {0, 0, 1}, kInf},
        {"along the collinear triangle", {4, 4, 4}, {1, 1, 1}, kInf},
    };
    for (const Case& c : misses) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(bvh.traverse_ray(c.origin, c.direction, c.max_t).has_value());
    }
    EXPECT_FALSE(MeshBvh().traverse_ray(centre, {0, 0, 1}, kInf).has_value());
}

// A ray lying in the face of a flat grid's box, or exactly on a slab plane
// with a zero direction component, must still enter the box.
TEST(MeshBvhRay, RaysInsideSlabPlanesEnterBoxes) {
    const Soup flat = grid_soup(8, 8, 0.0f);
    const MeshBvh bvh = build(flat, 2);
    for (std::uint32_t x = 0; x <= 8; ++x) {
        SCOPED_TRACE(x);
        // Along x = const, straight down: the ray lies in slab planes of
        // many boxes.
        EXPECT_TRUE(bvh.traverse_ray({static_cast<float>(x), 3.0f, 1.0f}, {0, 0, -1}, kInf).has_value());
        EXPECT_TRUE(bvh.traverse_ray({static_cast<float>(x), 3.0f, 1.0f}, {-0.0f, 0, -1}, kInf).has_value());
    }
}

// --- Closest point -----------------------------------------------------------

TEST(MeshBvhClosestPoint, MatchesBruteForce) {
    const Soup soup = random_soup(2000, 5);
    const MeshBvh sah = build(soup);
    const MeshBvh coarse = build(soup, std::nullopt, true);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> coord(-9.0f, 9.0f);
    for (int i = 0; i < 500; ++i) {
        const Vec3 p{coord(rng), coord(rng), coord(rng)};
        float best = kInf;
        for (std::uint32_t t = 0; t < soup.triangle_count(); ++t) {
            const Vec3 q = closest_point_on_triangle(p, soup.corner(t, 0), soup.corner(t, 1), soup.corner(t, 2));
            best = std::min(best, dot(p - q, p - q));
        }
        for (const MeshBvh* bvh : {&sah, &coarse}) {
            const auto found = bvh->closest_point(p);
            ASSERT_TRUE(found.has_value());
            const Vec3 d = p - found->point;
            EXPECT_NEAR(dot(d, d), best, 1e-5f * std::max(1.0f, best));
            // The point lies on the reported triangle.
            const std::uint32_t t = found->triangle;
            const Vec3 q =
                closest_point_on_triangle(found->point, soup.corner(t, 0), soup.corner(t, 1), soup.corner(t, 2));
            EXPECT_LT(dot(q - found->point, q - found->point), 1e-8f);
        }
    }
}

TEST(MeshBvhClosestPoint, EdgeCases) {
    const Soup soup = grid_soup(6, 6, 0.2f);
    const MeshBvh bvh = build(soup);
    const Vec3 vertex = (*soup.positions)[17];
    const auto at_vertex = bvh.closest_point(vertex);
    ASSERT_TRUE(at_vertex.has_value());
    EXPECT_EQ(at_vertex->point, vertex);

    EXPECT_FALSE(bvh.closest_point({kNan, 0, 0}).has_value());
    EXPECT_FALSE(MeshBvh().closest_point({0, 0, 0}).has_value());
    EXPECT_EQ(point_box_distance_squared({1, 1, 0}, bvh.nodes()[0]), 0.0f);
    EXPECT_EQ(point_box_distance_squared({-2, 8, 0}, BvhNode{{0, 0, 0}, {6, 6, 0}, 0, 0}), 8.0f);
}

TEST(ClosestPointOnTriangle, Regions) {
    const Vec3 a{0, 0, 0}, b{2, 0, 0}, c{0, 2, 0};
    struct Case {
        const char* name;
        Vec3 p;
        Vec3 expected;
    };
    const Case cases[] = {
        {"vertex a", {-1, -1, 1}, a},
        {"vertex b", {3, -1, 0}, b},
        {"vertex c", {-1, 3, 0}, c},
        {"edge ab", {1, -1, 0}, {1, 0, 0}},
        {"edge ac", {-1, 1, 0}, {0, 1, 0}},
        {"edge bc", {2, 2, 0}, {1, 1, 0}},
        {"face", {0.5f, 0.5f, 3}, {0.5f, 0.5f, 0}},
    };
    for (const Case& c_ : cases) {
        SCOPED_TRACE(c_.name);
        EXPECT_EQ(closest_point_on_triangle(c_.p, a, b, c), c_.expected);
    }
    // Collinear corners have no face region; the nearest side answers.
    const Vec3 q = closest_point_on_triangle({1.5f, 1, 0}, {0, 0, 0}, {2, 0, 0}, {1, 0, 0});
    EXPECT_EQ(q, (Vec3{1.5f, 0, 0}));
}

// --- Build -----------------------------------------------------------------------

std::uint32_t leaf_triangle_total(const MeshBvh& bvh, std::uint32_t node, std::uint32_t depth,
                                  std::uint32_t& max_depth) {
    const BvhNode& n = bvh.nodes()[node];
    max_depth = std::max(max_depth, depth);
    if (n.count > 0) return n.count;
    return leaf_triangle_total(bvh, n.first, depth + 1, max_depth) +
           leaf_triangle_total(bvh, n.first + 1, depth + 1, max_depth);
}

TEST(MeshBvhBuild, TreeCoversEveryTriangleOnceWithinBoxes) {
    const Soup soup = random_soup(5000, 21);
    for (const bool coarse : {false, true}) {
        SCOPED_TRACE(coarse ? "coarse" : "sah");
        const MeshBvh bvh = build(soup, std::nullopt, coarse);
        EXPECT_EQ(bvh.leaf_size(), coarse ? 24u : 8u);
        std::vector<std::uint32_t> seen(soup.triangle_count(), 0);
        for (const std::uint32_t entry : bvh.triangle_order()) {
            ASSERT_EQ(entry % 3, 0u);
            ++seen[entry / 3];
        }
        for (const std::uint32_t s : seen) EXPECT_EQ(s, 1u);

        std::uint32_t depth = 0;
        EXPECT_EQ(leaf_triangle_total(bvh, 0, 0, depth), soup.triangle_count());
        EXPECT_LT(depth, 64u);
        // Every reachable leaf's triangles lie in its box, and inner boxes
        // hold their children.
        std::vector<std::uint32_t> stack{0};
        while (!stack.empty()) {
            const BvhNode n = bvh.nodes()[stack.back()];
            stack.pop_back();
            const auto inside = [&](Vec3 p) {
                return p.x >= n.bounds_min.x && p.y >= n.bounds_min.y && p.z >= n.bounds_min.z &&
                       p.x <= n.bounds_max.x && p.y <= n.bounds_max.y && p.z <= n.bounds_max.z;
            };
            if (n.count == 0) {
                for (const std::uint32_t child : {n.first, n.first + 1}) {
                    const BvhNode c = bvh.nodes()[child];
                    EXPECT_TRUE(inside(c.bounds_min) && inside(c.bounds_max));
                    stack.push_back(child);
                }
                continue;
            }
            EXPECT_LE(n.count, coarse ? 24u * 4 : 8u * 4);
            for (std::uint32_t k = n.first; k < n.first + n.count; ++k)
                for (int corner = 0; corner < 3; ++corner)
                    EXPECT_TRUE(inside(soup.corner(bvh.triangle_order()[k] / 3, corner)));
        }
    }
}

bool same_bytes(std::span<const BvhNode> a, std::span<const BvhNode> b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

// The level tasks and the per-triangle pass may run on any number of
// threads: the tree must not change. 16383 triangles take the serial
// per-triangle pass in the automatic mode, 16384 the parallel one; 300000
// partition their top ranges on the pool.
TEST(MeshBvhBuild, SerialAndParallelBuildsAreIdentical) {
    struct Case {
        const char* name;
        std::uint32_t triangles;
        bool coarse;
    };
    const Case cases[] = {{"16383 sah", 16383, false},
                          {"16384 sah", 16384, false},
                          {"16384 coarse", 16384, true},
                          {"60000 sah", 60000, false},
                          {"300000 sah", 300000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Soup soup = random_soup(c.triangles, c.triangles);
        const MeshBvh serial = build(soup, std::nullopt, c.coarse, base::Execution::Serial);
        for (const auto execution : {base::Execution::Parallel, base::Execution::Automatic}) {
            const MeshBvh other = build(soup, std::nullopt, c.coarse, execution);
            EXPECT_TRUE(same_bytes(serial.nodes(), other.nodes()));
            EXPECT_TRUE(std::ranges::equal(serial.triangle_order(), other.triangle_order()));
        }
    }
}


// Builds lend one another their scratch storage, which keeps what the last
// build left in it: builds of other sizes before, and builds side by side on
// other threads, must not change a tree.
TEST(MeshBvhBuild, BuildsSideBySideMakeTheTreesOfBuildsOneAfterAnother) {
    const Soup soups[] = {random_soup(70000, 4), grid_soup(90, 80, 0.5f), random_soup(20000, 5)};
    std::vector<MeshBvh> alone;
    for (const Soup& soup : soups) alone.push_back(build(soup, std::nullopt, false, base::Execution::Serial));
    constexpr std::size_t kThreads = 6;
    std::vector<MeshBvh> side_by_side(kThreads);
    {
        std::vector<std::jthread> threads;
        for (std::size_t k = 0; k < kThreads; ++k) {
            threads.emplace_back([&, k] {
                const auto execution = k % 2 == 0 ? base::Execution::Serial : base::Execution::Parallel;
                side_by_side[k] = build(soups[(kThreads - k) % 3], std::nullopt, false, execution);
            });
        }
    }
    for (std::size_t k = 0; k < kThreads; ++k) {
        SCOPED_TRACE(k);
        const MeshBvh& expected = alone[(kThreads - k) % 3];
        EXPECT_TRUE(same_bytes(expected.nodes(), side_by_side[k].nodes()));
        EXPECT_TRUE(std::ranges::equal(expected.triangle_order(), side_by_side[k].triangle_order()));
    }
}
TEST(MeshBvhBuild, SmallInputs) {
    struct Case {
        const char* name;
        std::uint32_t triangles;
        std::uint32_t trailing_indices;
        std::uint32_t expected_nodes;
    };
    const Case cases[] = {
        {"no triangles", 0, 0, 0},
        {"two stray indices", 0, 2, 0},
        {"one triangle", 1, 0, 1},
        {"exactly F triangles", 8, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Soup soup = random_soup(c.triangles, 1);
        for (std::uint32_t i = 0; i < c.trailing_indices; ++i) {
            soup.positions->push_back({});
            soup.indices->push_back(static_cast<std::uint32_t>(soup.positions->size() - 1));
        }
        const MeshBvh bvh = build(soup, std::nullopt, false, base::Execution::Automatic, true);
        EXPECT_EQ(bvh.nodes().size(), c.expected_nodes);
        EXPECT_EQ(bvh.triangle_order().size(), c.triangles);
        EXPECT_EQ(bvh.triangle_normals().size(), c.triangles);
        EXPECT_TRUE(bvh.has_triangle_normals());
        if (c.expected_nodes == 1) {
            EXPECT_EQ(bvh.nodes()[0].count, c.triangles);
            EXPECT_EQ(bvh.nodes()[0].first, 0u);
        }
    }
}

// `count` right triangles of legs 10, each shifted along x by `step` from
// the one before; `gap` more after the first half of them.
Soup shifted_triangles(std::uint32_t count, float step, float gap) {
    Soup s;
    for (std::uint32_t t = 0; t < count; ++t) {
        const float x = step * static_cast<float>(t) + (t >= count / 2 ? gap : 0.0f);
        s.positions->insert(s.positions->end(), {{x, 0, 0}, {x + 10, 0, 0}, {x, 10, 0}});
        s.indices->insert(s.indices->end(), {3 * t, 3 * t + 1, 3 * t + 2});
    }
    return s;
}

// Up to 2F triangles stay one leaf when no cut makes the children's boxes
// smaller than the node's (splitting would only add a box to test); beyond
// 2F, or when a cut separates them, the range is split. Both the per-node
// split and the whole build decide so.
TEST(MeshBvhBuild, SmallRangeBecomesALeafWhenNoCutPays) {
    struct Case {
        const char* name;
        Soup soup;
        bool leaf;
    };
    const Case cases[] = {
        {"12 overlapping", shifted_triangles(12, 0.01f, 0.0f), true},
        {"16 overlapping", shifted_triangles(16, 0.01f, 0.0f), true},
        {"17 overlapping", shifted_triangles(17, 0.01f, 0.0f), false},
        {"12 in two groups far apart", shifted_triangles(12, 0.01f, 100.0f), false},
    };
    for (const Case& c : cases) {
        for (const base::Execution execution : {base::Execution::Serial, base::Execution::Parallel}) {
            SCOPED_TRACE(std::string(c.name) + (execution == base::Execution::Serial ? ", serial" : ", parallel"));
            const MeshBvh bvh = build(c.soup, 8, false, execution);
            ASSERT_FALSE(bvh.nodes().empty());
            EXPECT_EQ(bvh.nodes()[0].count, c.leaf ? c.soup.triangle_count() : 0u);
        }
        SCOPED_TRACE(std::string(c.name) + ", one node");
        std::vector<CentroidRecord> centroids;
        std::vector<BoundsRecord> bounds;
        for (std::uint32_t t = 0; t < c.soup.triangle_count(); ++t) {
            const Vec3 a = c.soup.corner(t, 0), b = c.soup.corner(t, 1), d = c.soup.corner(t, 2);
            centroids.push_back({(a + b + d) * (1.0f / 3.0f), t});
            bounds.push_back({{std::min({a.x, b.x, d.x}), std::min({a.y, b.y, d.y}), std::min({a.z, b.z, d.z})},
                              {std::max({a.x, b.x, d.x}), std::max({a.y, b.y, d.y}), std::max({a.z, b.z, d.z})}});
        }
        std::vector<std::uint32_t> order(centroids.size(), 0);
        const SplitResult result = MeshBvh::split_node(SplitTask{centroids, order, 0, 0, true, 1}, bounds, 8, false);
        EXPECT_EQ(result.split.has_value(), !c.leaf);
    }
}

TEST(MeshBvhBuild, TriangleNormals) {
    const std::vector<Vec3> positions{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {0, 0, 3}};
    const std::vector<std::uint32_t> indices{0, 1, 2, 0, 2, 1, 0, 1, 3, 0, 4, 1, 0};
    const std::vector<Vec3> normals = compute_triangle_normals(positions, indices);
    ASSERT_EQ(normals.size(), 4u);  // the trailing index is ignored
    EXPECT_EQ(normals[0], (Vec3{0, 0, 1}));
    EXPECT_EQ(normals[1], (Vec3{0, 0, -1}));
    EXPECT_EQ(normals[2], (Vec3{0, 0, 0}));  // collinear
    EXPECT_EQ(normals[3], (Vec3{0, 1, 0}));
}

TEST(MeshBvhSplit, IdenticalCentroidsMakeOneLeafUnlessVeryMany) {
    struct Case {
        const char* name;
        std::uint32_t count;
        bool expect_split;
    };
    // No SAH candidate: a leaf up to 4F triangles, a middle split beyond (which
    // also finds nothing to cut, so a leaf too).
    const Case cases[] = {{"30 triangles", 30, false}, {"33 triangles", 33, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CentroidRecord> centroids;
        std::vector<BoundsRecord> bounds;
        for (std::uint32_t t = 0; t < c.count; ++t) {
            const float r = 0.1f * static_cast<float>(t + 1);
            centroids.push_back({{1, 2, 3}, t});
            bounds.push_back({{1 - r, 2 - r, 3}, {1 + r, 2 + r, 3}});
        }
        std::vector<std::uint32_t> order(c.count, 0);
        const SplitTask task{centroids, order, 100, 0, true, 1};
        const SplitResult result = MeshBvh::split_node(task, bounds, 8, false);
        EXPECT_EQ(result.split.has_value(), c.expect_split);
        EXPECT_EQ(result.node.count, c.count);
        EXPECT_EQ(result.node.first, 100u);
        EXPECT_EQ(result.node.bounds_min, (Vec3{1 - 0.1f * c.count, 2 - 0.1f * c.count, 3}));
        for (std::uint32_t k = 0; k < c.count; ++k) EXPECT_EQ(order[k], 3 * centroids[k].triangle);
    }
}

TEST(MeshBvhSplit, CoarseLeavesCutAtTheMiddleOfTheWidestExtent) {
    std::vector<CentroidRecord> centroids;
    std::vector<BoundsRecord> bounds;
    // x spreads over [0, 9] (widest), y over [0, 1]; the values are not
    // evenly spaced, so a median cut would land elsewhere.
    const float xs[] = {9, 0, 0.5f, 8, 1, 8.5f, 2, 7, 0.25f, 6, 3, 4.4f};
    for (std::uint32_t t = 0; t < std::size(xs); ++t) {
        centroids.push_back({{xs[t], static_cast<float>(t % 2), 0}, t});
        bounds.push_back({{xs[t], 0, 0}, {xs[t], 1, 0}});
    }
    std::vector<std::uint32_t> order(centroids.size(), 0);
    const SplitTask task{centroids, order, 40, 7, true, 11};
    const SplitResult result = MeshBvh::split_node(task, bounds, 2, true);
    ASSERT_TRUE(result.split.has_value());
    const std::uint32_t m = *result.split - 40;
    EXPECT_EQ(m, 7u);  // centroids below 4.5
    for (std::uint32_t k = 0; k < centroids.size(); ++k) EXPECT_EQ(centroids[k].centroid.x < 4.5f, k < m);
    EXPECT_EQ(result.node.first, 11u);
    EXPECT_EQ(result.node.count, 0u);
}

TEST(MeshBvhSplit, SahSeparatesTwoClusters) {
    std::vector<CentroidRecord> centroids;
    std::vector<BoundsRecord> bounds;
    for (std::uint32_t t = 0; t < 40; ++t) {
        const float x = (t % 2 == 0 ? 0.0f : 100.0f) + 0.01f * static_cast<float>(t);
        centroids.push_back({{x, 0, 0}, t});
        bounds.push_back({{x - 0.1f, -0.1f, -0.1f}, {x + 0.1f, 0.1f, 0.1f}});
    }
    std::vector<std::uint32_t> order(40, 0);
    const SplitResult result = MeshBvh::split_node(SplitTask{centroids, order, 0, 0, true, 1}, bounds, 8, false);
    ASSERT_TRUE(result.split.has_value());
    EXPECT_EQ(*result.split, 20u);
    for (std::uint32_t k = 0; k < 40; ++k) EXPECT_EQ(centroids[k].centroid.x < 50.0f, k < 20);
}

TEST(TriangleMeshBuilder, BuildsWithLeafSizeEightSharingTheArrays) {
    const Soup soup = random_soup(500, 2);
    MeshBvh bvh = TriangleMeshBuilder::create(soup.positions, soup.indices).build();
    EXPECT_EQ(bvh.leaf_size(), 8u);
    EXPECT_FALSE(bvh.has_triangle_normals());
    EXPECT_EQ(bvh.shared_positions().get(), soup.positions.get());
    EXPECT_EQ(bvh.shared_indices().get(), soup.indices.get());
    EXPECT_TRUE(same_bytes(bvh.nodes(), build(soup, 8).nodes()));
}


// --- Pinned results ------------------------------------------------------------
//
// The build and the queries are tuned for speed; none of that may change what
// they produce. These fingerprints were taken from the straightforward
// level-by-level build and the plain traversals: any change to a node byte, an
// order entry or a query answer shows up here.
//
// Re-pinned when the build's centroid became the sum of a triangle's box
// corners (a 32-byte work record, a third less to stream per level): the
// trees changed, and with them which of two equally near triangles (shared
// edges of the grids, the awkward fixture's duplicates) answers a query;
// the random soup, which has no such ties, answers as before.
//
// Re-pinned when ranges under 128 triangles came to sweep 8 bins and ranges
// under 16 sweep 4 (cheaper splits near the leaves, a surface-area cost of
// the benchmark's height field 0.02 % higher): the SAH trees changed, the
// coarse ones did not. The random soup's answers stayed; on the grid and the
// awkward fixtures the distances and points stayed but for a few one-ulp
// ties, and which of equally near triangles answers changed (17 of the
// grid's 8,000 rays, about 200 on the awkward fixtures with their
// duplicates).

std::uint64_t fnv1a(std::uint64_t hash, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}
constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ull;

template <class T>
std::uint64_t fnv1a(std::uint64_t hash, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    return fnv1a(hash, &value, sizeof(T));
}

std::uint64_t tree_fingerprint(const MeshBvh& bvh) {
    std::uint64_t h = fnv1a(kFnvBasis, bvh.nodes().data(), bvh.nodes().size_bytes());
    return fnv1a(h, bvh.triangle_order().data(), bvh.triangle_order().size_bytes());
}

// A bent grid whose vertices on the two centre lines sit at +0 and -0 in
// turn (node boxes then depend on which zero a scan meets first), a cluster
// of identical triangles (no SAH plane separates them), duplicates scattered
// through the index list, and triangles with NaN corners.
Soup awkward_soup(std::uint32_t side) {
    Soup s;
    const float half = static_cast<float>(side / 2);
    for (std::uint32_t y = 0; y <= side; ++y) {
        for (std::uint32_t x = 0; x <= side; ++x) {
            float px = (static_cast<float>(x) - half) * 0.01f;
            float py = (static_cast<float>(y) - half) * 0.01f;
            if (px == 0.0f && y % 2 == 1) px = -0.0f;
            if (py == 0.0f && x % 3 == 0) py = -0.0f;
            s.positions->push_back({px, py, 0.05f * std::sin(23.0f * px) * std::cos(17.0f * py)});
        }
    }
    const auto id = [side](std::uint32_t x, std::uint32_t y) { return y * (side + 1) + x; };
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::uint32_t a = id(x, y), b = id(x + 1, y), c = id(x + 1, y + 1), d = id(x, y + 1);
            s.indices->insert(s.indices->end(), {a, b, c, a, c, d});
            if ((x * 7 + y * 13) % 101 == 0) s.indices->insert(s.indices->end(), {a, b, c});
        }
    }
    const auto base = static_cast<std::uint32_t>(s.positions->size());
    s.positions->insert(s.positions->end(), {{0.2f, 0.2f, 0.3f}, {0.3f, 0.2f, 0.3f}, {0.2f, 0.3f, 0.3f}});
    for (int i = 0; i < 150; ++i) s.indices->insert(s.indices->end(), {base, base + 1, base + 2});
    s.positions->insert(s.positions->end(), {{kNan, 0.1f, 0.1f}, {kNan, kNan, kNan}, {0.1f, kNan, 0.2f}});
    for (std::uint32_t i = 0; i < 40; ++i)
        s.indices->insert(s.indices->end(), {base + 3 + i % 3, base + (i + 1) % 6, base + 5});
    return s;
}

// Rays of every kind the traversal treats differently: oblique, axis-aligned
// with zero components of both signs, starting on box planes, and finite
// limits.
std::vector<Ray> fingerprint_rays(const Soup& soup, std::uint32_t count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<std::size_t> vertex(0, soup.positions->size() - 1);
    std::vector<Ray> rays;
    for (std::uint32_t i = 0; i < count; ++i) {
        Vec3 target = (*soup.positions)[vertex(rng)];
        if (std::isnan(target.x) || std::isnan(target.y) || std::isnan(target.z)) target = {};
        switch (i % 4) {
            case 0: {
                const Vec3 o{target.x + unit(rng), target.y + unit(rng), target.z + unit(rng)};
                rays.push_back({o, target - o});
                break;
            }
            case 1:
                rays.push_back({{target.x, target.y, target.z + 1.0f}, {0.0f, i % 8 == 1 ? -0.0f : 0.0f, -1.0f}});
                break;
            case 2: rays.push_back({target, {unit(rng), unit(rng), unit(rng)}}); break;
            default: rays.push_back({{target.x - 2.0f, target.y, target.z}, {1.0f, 0.0f, 0.0f}}); break;
        }
    }
    return rays;
}

std::uint64_t query_fingerprint(const MeshBvh& bvh, const Soup& soup, std::uint32_t seed) {
    std::uint64_t h = kFnvBasis;
    for (const Ray& ray : fingerprint_rays(soup, 4000, seed)) {
        for (const float max_t : {kInf, 0.75f}) {
            const auto hit = bvh.traverse_ray(ray.origin, ray.direction, max_t);
            h = fnv1a(h, hit.has_value());
            if (hit) {
                h = fnv1a(h, hit->triangle);
                for (const float f : {hit->point.x, hit->point.y, hit->point.z, hit->w0, hit->w1, hit->w2, hit->t})
                    h = fnv1a(h, f);
            }
        }
        const auto near = bvh.closest_point(ray.origin + ray.direction * 0.3f);
        h = fnv1a(h, near.has_value());
        if (near) {
            h = fnv1a(h, near->triangle);
            h = fnv1a(h, near->point);
        }
    }
    return h;
}

TEST(MeshBvhPinned, TreesAndAnswersAreUnchanged) {
    struct Case {
        const char* name;
        Soup soup;
        std::optional<std::uint64_t> leaf_size;
        bool coarse;
        std::uint64_t tree;
        std::uint64_t queries;
    };
    const Soup grid = grid_soup(150, 110, 0.8f);
    const Soup random = random_soup(30000, 77);
    const Soup awkward = awkward_soup(160);
    const Soup large = awkward_soup(420);
    const Case cases[] = {
        {"grid sah", grid, std::nullopt, false, 0x367b3c8b4618db01ull, 0x9de8d03ccd1cd51dull},
        {"grid coarse", grid, std::nullopt, true, 0x5c87840123c1fdbfull, 0x8dc1035954543028ull},
        {"random sah", random, std::nullopt, false, 0x69a955ea18b2b508ull, 0xeb09b330a8ceffb5ull},
        {"random leaf 3", random, 3, false, 0xa421b93a7fd7654bull, 0xeb09b330a8ceffb5ull},
        {"random coarse", random, std::nullopt, true, 0x564e821d4e7c4c66ull, 0xeb09b330a8ceffb5ull},
        {"awkward sah", awkward, std::nullopt, false, 0xc6f90fe473a301bbull, 0xab9e1d25a3dc75adull},
        {"awkward coarse leaf 5", awkward, 5, true, 0x0274470ed815565full, 0xe4af56574ed463beull},
        {"large sah", large, std::nullopt, false, 0x269f7df872c3262cull, 0x89ead028baa19854ull},
        {"large coarse", large, std::nullopt, true, 0x9add2e942d17a5e4ull, 0x84d26f1b4c975655ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshBvh serial = build(c.soup, c.leaf_size, c.coarse, base::Execution::Serial);
        const MeshBvh parallel = build(c.soup, c.leaf_size, c.coarse, base::Execution::Parallel);
        EXPECT_TRUE(same_bytes(serial.nodes(), parallel.nodes()));
        EXPECT_TRUE(std::ranges::equal(serial.triangle_order(), parallel.triangle_order()));
        const std::uint64_t tree = tree_fingerprint(parallel);
        const std::uint64_t queries = query_fingerprint(parallel, c.soup, 5);
        EXPECT_EQ(tree, c.tree);
        EXPECT_EQ(queries, c.queries);
    }
}


// The build bins with AVX2 where the CPU has it; the baseline binning must
// give the same trees, bit for bit, on inputs with NaN corners, zeros of
// both signs, duplicates and ranges large enough for the pooled passes.
TEST(MeshBvhPinned, WideAndBaselineBinningMakeTheSameTrees) {
#if defined(__x86_64__)
    std::atomic<bool>& wide = internal::bvh_build::wide_binning();
    if (!wide.load()) GTEST_SKIP() << "no AVX2 on this CPU";
    const Soup soups[] = {awkward_soup(160), grid_soup(150, 110, 0.8f), random_soup(300000, 8)};
    for (const Soup& soup : soups) {
        for (const auto leaf_size : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{1}}) {
            const MeshBvh with_avx2 = build(soup, leaf_size, false, base::Execution::Parallel);
            wide.store(false);
            const MeshBvh baseline = build(soup, leaf_size, false, base::Execution::Parallel);
            wide.store(true);
            EXPECT_TRUE(same_bytes(with_avx2.nodes(), baseline.nodes()));
            EXPECT_TRUE(std::ranges::equal(with_avx2.triangle_order(), baseline.triangle_order()));
        }
    }
#else
    GTEST_SKIP() << "one binning only";
#endif
}

// The fixture is only useful if node boxes do land on zeros of both signs:
// which zero a box keeps depends on the order its range is scanned in.
TEST(MeshBvhPinned, AwkwardFixtureHasZeroBoundsOfBothSigns) {
    const Soup soup = awkward_soup(160);
    const MeshBvh bvh = build(soup);
    std::uint32_t negative = 0;
    std::uint32_t positive = 0;
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        const BvhNode n = bvh.nodes()[stack.back()];
        stack.pop_back();
        for (const float f :
             {n.bounds_min.x, n.bounds_min.y, n.bounds_min.z, n.bounds_max.x, n.bounds_max.y, n.bounds_max.z}) {
            if (f == 0.0f) ++(std::signbit(f) ? negative : positive);
        }
        if (n.count == 0) stack.insert(stack.end(), {n.first, n.first + 1});
    }
    EXPECT_GT(negative, 0u);
    EXPECT_GT(positive, 0u);
}

// A soup and how its tree is built, for the query comparisons below.
struct SoupBuild {
    const char* name;
    const Soup* soup;
    bool coarse;
    std::optional<std::uint64_t> leaf_size;
};

// The member ray query has a walk per instruction set (the widest the CPU
// runs is taken): each gives the static query's bits, and so the same
// answers as the other.
TEST(MeshBvhQueries, EveryRayWalkGivesTheSameBits) {
    const Soup awkward = awkward_soup(60);
    const Soup random = random_soup(4000, 3);
    // Leaves of 1, 7 and 24 (coarse) start at every offset in a corner
    // block and span one block or several.
    const SoupBuild cases[] = {{"awkward sah", &awkward, false, std::nullopt},
                          {"awkward coarse", &awkward, true, std::nullopt},
                          {"random leaves of 1", &random, false, 1},
                          {"random leaves of 7", &random, false, 7},
                          {"random coarse", &random, true, std::nullopt}};
    bvh_testing::for_each_ray_walk([&] {
        for (const SoupBuild& c : cases) {
            SCOPED_TRACE(c.name);
            const MeshBvh bvh = build(*c.soup, c.leaf_size, c.coarse);
            for (const Ray& ray : fingerprint_rays(*c.soup, 3000, 23)) {
                for (const float max_t : {kInf, 0.5f}) {
                    const auto member = bvh.traverse_ray(ray.origin, ray.direction, max_t);
                    const auto span = MeshBvh::traverse_ray(bvh.nodes(), bvh.triangle_order(), bvh.positions(),
                                                            bvh.indices(), ray.origin, ray.direction, max_t);
                    ASSERT_EQ(member.has_value(), span.has_value());
                    if (member) {
                        ASSERT_EQ(std::memcmp(&*member, &*span, sizeof *member), 0);
                    }
                }
            }
        }
    });
}

// The member queries read the build's copy of the corners; the static ones
// read the order, the index list and the positions. Same answers, bit for
// bit, including which of equal hits is reported.
TEST(MeshBvhQueries, MemberAndSpanQueriesAgree) {
    const Soup awkward = awkward_soup(60);
    const Soup random = random_soup(4000, 3);
    const Soup few = random_soup(5, 9);
    // Leaves of one make the deepest trees, with inner nodes of every
    // number of leaf children; five triangles make a tree that is one leaf.
    const SoupBuild cases[] = {{"awkward sah", &awkward, false, std::nullopt},
                          {"awkward coarse", &awkward, true, std::nullopt},
                          {"random sah", &random, false, std::nullopt},
                          {"random leaves of 1", &random, false, 1},
                          {"a single leaf", &few, false, std::nullopt}};
    for (const SoupBuild& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshBvh bvh = build(*c.soup, c.leaf_size, c.coarse);
        const auto same_bits = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        for (const Ray& ray : fingerprint_rays(*c.soup, 3000, 17)) {
            for (const float max_t : {kInf, 0.5f}) {
                const auto member = bvh.traverse_ray(ray.origin, ray.direction, max_t);
                const auto span = MeshBvh::traverse_ray(bvh.nodes(), bvh.triangle_order(), bvh.positions(),
                                                        bvh.indices(), ray.origin, ray.direction, max_t);
                ASSERT_EQ(member.has_value(), span.has_value());
                if (member) {
                    EXPECT_TRUE(same_bits(*member, *span));
                }
            }
            const Vec3 p = ray.origin + ray.direction * 0.25f;
            const auto member = bvh.closest_point(p);
            const auto span =
                MeshBvh::closest_point(bvh.nodes(), bvh.triangle_order(), bvh.positions(), bvh.indices(), p);
            ASSERT_EQ(member.has_value(), span.has_value());
            if (member) {
                EXPECT_TRUE(same_bits(*member, *span));
            }
        }
    }
}

// Triangles across the x axis at exponentially spaced x: the splits peel off
// the farthest few, so the tree is lopsided and deep, its wide nodes hold a
// subtree beside up to seven leaves, and a ray along +x leaves siblings
// behind at every level before its first hit.
TEST(MeshBvhQueries, DeepTreesAnswerAsTheSpanWalk) {
    Soup soup;
    constexpr std::uint32_t kCount = 78;
    float x = 1.0f;
    for (std::uint32_t k = 0; k < kCount; ++k, x *= 3.0f) {
        const auto base = static_cast<std::uint32_t>(soup.positions->size());
        soup.positions->insert(soup.positions->end(), {{x, -1.0f, -1.0f}, {x, 2.0f, -1.0f}, {x, -1.0f, 2.0f}});
        soup.indices->insert(soup.indices->end(), {base, base + 1, base + 2});
    }
    const MeshBvh bvh = build(soup, 1);
    std::uint32_t depth = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{0, 0}};
    while (!stack.empty()) {
        const auto [n, d] = stack.back();
        stack.pop_back();
        depth = std::max(depth, d);
        if (bvh.nodes()[n].count == 0)
            stack.insert(stack.end(), {{bvh.nodes()[n].first, d + 1}, {bvh.nodes()[n].first + 1, d + 1}});
    }
    ASSERT_GT(depth, 25u);

    const auto same_bits = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const auto expect_span_answer = [&](Vec3 origin, Vec3 direction, float max_t) {
        const auto member = bvh.traverse_ray(origin, direction, max_t);
        const auto span = MeshBvh::traverse_ray(bvh.nodes(), bvh.triangle_order(), bvh.positions(), bvh.indices(),
                                                origin, direction, max_t);
        EXPECT_EQ(member.has_value(), span.has_value());
        if (member && span) {
            EXPECT_TRUE(same_bits(*member, *span));
        }
        return member;
    };
    // Along +x the nearest plane is the first, along -x the last.
    const auto forward = expect_span_answer({0.0f, 0.1f, 0.2f}, {1.0f, 0.0f, 0.0f}, kInf);
    ASSERT_TRUE(forward.has_value());
    EXPECT_EQ(forward->triangle, 0u);
    const auto backward = expect_span_answer({2.0f * x, 0.1f, 0.2f}, {-1.0f, 0.0f, 0.0f}, kInf);
    ASSERT_TRUE(backward.has_value());
    EXPECT_EQ(backward->triangle, kCount - 1);
    // A limit short of the first plane, rays through corners and edges, and
    // oblique ones.
    EXPECT_FALSE(expect_span_answer({0.0f, 0.1f, 0.2f}, {1.0f, 0.0f, 0.0f}, 0.999f).has_value());
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 200; ++i) {
        const Vec3 corner = i % 3 == 0 ? Vec3{0.0f, -1.0f, -1.0f}
                                       : (i % 3 == 1 ? Vec3{0.0f, 0.5f, 0.5f} : Vec3{0.0f, unit(rng), unit(rng)});
        expect_span_answer(corner, {1.0f, 0.01f * unit(rng), 0.01f * unit(rng)}, kInf);
        expect_span_answer(corner, {1.0f, 0.0f, 0.0f}, kInf);
    }
}

// One vertex near the float range among unit-sized triangles (a document
// may hold one): the boxes and centroid extents around it reach the float
// range, and the hierarchy still answers as the brute-force walk does.
TEST(MeshBvhQueries, AFarVertexLeavesTheAnswersOfTheRestAlone) {
    for (const float far : {1e36f, 1e38f, -3e38f}) {
        SCOPED_TRACE(far);
        Soup soup = grid_soup(24, 24, 0.3f);
        (*soup.positions)[12 * 25 + 12] = {far, -far, far};
        const MeshBvh bvh = build(soup, 2);
        const MeshBvh reference = brute_force(soup);
        for (const Vec3 p : {Vec3{3.3f, 4.1f, 1.0f}, Vec3{20.3f, 2.6f, -2.0f}, Vec3{0.2f, 0.7f, 0.0f}}) {
            const auto near = bvh.closest_point(p), want = reference.closest_point(p);
            ASSERT_TRUE(near && want);
            EXPECT_EQ(near->triangle, want->triangle);
            const auto hit = bvh.traverse_ray({p.x, p.y, 5.0f}, {0.0f, 0.0f, -1.0f}, kInf);
            const auto want_hit = reference.traverse_ray({p.x, p.y, 5.0f}, {0.0f, 0.0f, -1.0f}, kInf);
            ASSERT_EQ(hit.has_value(), want_hit.has_value());
            if (hit) {
                EXPECT_EQ(hit->triangle, want_hit->triangle);
            }
        }
    }
}

}  // namespace
}  // namespace tv::editmesh
