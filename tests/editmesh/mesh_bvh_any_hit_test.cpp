// MeshBvh::any_hit against the nearest-hit query on the same rays: it finds
// a hit wherever traverse_ray does, a real one (the same floats as the
// triangle's own test), and at most the rounding of a box test beyond
// what traverse_ray leaves out. The batch of rays from one origin
// (any_hits) finds a hit for exactly the rays any_hit does.

#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/bvh_soup.h"
#include "editmesh/mesh_bvh.h"

namespace tv::editmesh {
namespace {

using bvh_testing::kInf;
using bvh_testing::Ray;
using bvh_testing::bvh_of;
using bvh_testing::Soup;

// Rays aimed at vertices from nearby and far away, axis-aligned ones with
// zero components, and random ones.
std::vector<Ray> any_hit_rays(const Soup& soup, std::uint32_t count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<std::size_t> vertex(0, soup.positions->size() - 1);
    std::vector<Ray> rays;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Vec3 target = (*soup.positions)[vertex(rng)];
        const float reach = i % 2 == 0 ? 1.0f : 20.0f;
        const Vec3 o{target.x + reach * unit(rng), target.y + reach * unit(rng), target.z + reach * unit(rng)};
        switch (i % 3) {
            case 0: rays.push_back({o, target - o}); break;
            case 1: rays.push_back({{target.x, target.y, target.z + 2.0f}, {0.0f, -0.0f, -1.0f}}); break;
            default: rays.push_back({o, {unit(rng), unit(rng), unit(rng)}}); break;
        }
    }
    return rays;
}

// The triangle's own answer to the ray: the nearest-hit query on a
// hierarchy of that triangle alone.
std::optional<RayHit> own_answer(const Soup& soup, std::uint32_t triangle, const Ray& ray) {
    Soup one;
    for (int k = 0; k < 3; ++k) one.positions->push_back(soup.corner(triangle, k));
    one.indices->assign({0, 1, 2});
    return bvh_of(one).traverse_ray(ray.origin, ray.direction, kInf);
}

TEST(MeshBvhAnyHit, FindsAHitWhereverTheNearestHitQueryDoes) {
    const Soup random = bvh_testing::random_soup(3000, 5);
    const Soup grid = bvh_testing::grid_soup(40, 30, 0.8f);
    struct Case {
        const char* name;
        const Soup* soup;
        std::optional<std::uint64_t> leaf_size;
    };
    const Case cases[] = {{"random", &random, std::nullopt}, {"random, leaves of 1", &random, 1}, {"grid", &grid, 5}};
    bvh_testing::for_each_ray_walk([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const MeshBvh bvh = bvh_of(*c.soup, c.leaf_size);
            std::uint32_t hits = 0, misses = 0;
            for (const Ray& ray : any_hit_rays(*c.soup, 1500, 11)) {
                const std::optional<RayHit> nearest = bvh.traverse_ray(ray.origin, ray.direction, kInf);
                // No limit, then limits before, at and just past the nearest hit.
                std::vector<float> limits{kInf, 0.5f};
                if (nearest) {
                    limits.insert(limits.end(), {nearest->t, std::nextafter(nearest->t, kInf), 0.5f * nearest->t,
                                                 2.0f * nearest->t});
                }
                for (const float max_t : limits) {
                    const std::optional<RayHit> bounded = bvh.traverse_ray(ray.origin, ray.direction, max_t);
                    const std::optional<RayHit> any = bvh.any_hit(ray.origin, ray.direction, max_t);
                    if (bounded) {
                        ASSERT_TRUE(any.has_value()) << "limit " << max_t;
                    }
                    if (!any) {
                        ++misses;
                        continue;
                    }
                    ++hits;
                    ASSERT_GT(any->t, 0.0f);
                    ASSERT_LT(any->t, max_t);
                    if (!bounded) {
                        ASSERT_GE(any->t, max_t * (1.0f - 0x1p-16f)) << "only within rounding of the limit";
                        continue;
                    }
                    // The nearest-hit query may itself answer a few ulps beyond a
                    // hit it skipped (a ray through a shared vertex), and never
                    // further beyond this one.
                    EXPECT_GE(any->t, bounded->t * (1.0f - 0x1p-16f));
                    EXPECT_LE(bounded->t, any->t * (1.0f + 0x1p-16f));
                    const std::optional<RayHit> own = own_answer(*c.soup, any->triangle, ray);
                    ASSERT_TRUE(own.has_value());
                    EXPECT_EQ(std::memcmp(&own->t, &any->t, sizeof(float)), 0);
                    EXPECT_EQ(std::memcmp(&own->point, &any->point, sizeof(Vec3)), 0);
                    EXPECT_EQ(std::memcmp(&own->w1, &any->w1, sizeof(float)), 0);
                    EXPECT_EQ(bvh.hit_corners(*any)[0].x, c.soup->corner(any->triangle, 0).x);
                }
            }
            EXPECT_GT(hits, 500u);
            EXPECT_GT(misses, 200u);
        }
    });
}

TEST(MeshBvhAnyHit, EdgeCasesAnswerNothing) {
    const Soup grid = bvh_testing::grid_soup(4, 4, 0.0f);
    const MeshBvh bvh = bvh_of(grid);
    const Vec3 above{1.5f, 1.5f, 1.0f}, down{0.0f, 0.0f, -1.0f};
    ASSERT_TRUE(bvh.any_hit(above, down, kInf).has_value());
    EXPECT_FALSE(bvh.any_hit(above, down, 1.0f).has_value()) << "the hit lies at the limit";
    EXPECT_FALSE(bvh.any_hit(above, down, 0.0f).has_value());
    EXPECT_FALSE(bvh.any_hit(above, {0.0f, 0.0f, 0.0f}, kInf).has_value()) << "zero direction";
    EXPECT_FALSE(bvh.any_hit({NAN, 0.0f, 0.0f}, down, kInf).has_value());
    EXPECT_FALSE(bvh.any_hit(above, {0.0f, 0.0f, 1.0f}, kInf).has_value()) << "pointing away";
    EXPECT_FALSE(MeshBvh{}.any_hit(above, down, kInf).has_value()) << "empty hierarchy";
}

// Rays from one origin: at every vertex (through a shared corner, where
// rounding decides which triangle is hit), at the middle of every edge of
// a grid (grazing along a shared edge), at random points, along the axes,
// and degenerate ones; each with no limit, its nearest hit's distance (the
// hit lies at the limit) and just past it, and half of it.
struct OneOriginRays {
    std::vector<Vec3> directions;
    std::vector<float> limits;
};

OneOriginRays one_origin_rays(const MeshBvh& bvh, const Soup& soup, Vec3 origin, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<Vec3> aims;
    for (std::uint32_t t = 0; t < soup.triangle_count(); t += 3) {
        aims.push_back(soup.corner(t, 0));
        aims.push_back((soup.corner(t, 0) + soup.corner(t, 1)) * 0.5f);
    }
    std::vector<Vec3> directions;
    for (const Vec3 aim : aims) directions.push_back(aim - origin);
    for (int i = 0; i < 300; ++i) directions.push_back({unit(rng), unit(rng), unit(rng)});
    directions.insert(directions.end(), {{0.0f, 0.0f, -1.0f},
                                         {1.0f, 0.0f, 0.0f},
                                         {0.0f, -0.0f, 1.0f},
                                         {0.0f, 0.0f, 0.0f},
                                         {NAN, 0.0f, -1.0f},
                                         {kInf, 0.0f, -1.0f}});
    OneOriginRays rays;
    for (const Vec3 d : directions) {
        std::vector<float> limits{kInf, 0.0f, -1.0f, NAN};
        if (const auto nearest = bvh.traverse_ray(origin, d, kInf))
            limits.insert(limits.end(), {nearest->t, std::nextafter(nearest->t, kInf), 0.5f * nearest->t});
        for (const float limit : limits) {
            rays.directions.push_back(d);
            rays.limits.push_back(limit);
        }
    }
    return rays;
}

TEST(MeshBvhAnyHits, FindsAHitForExactlyTheRaysAnyHitDoes) {
    const Soup random = bvh_testing::random_soup(3000, 7);
    const Soup grid = bvh_testing::grid_soup(40, 30, 0.8f);
    const Soup flat = bvh_testing::grid_soup(20, 20, 0.0f);
    struct Case {
        const char* name;
        const Soup* soup;
        std::optional<std::uint64_t> leaf_size;
        Vec3 origin;
    };
    const Case cases[] = {
        {"random, outside", &random, std::nullopt, {12.0f, 9.0f, -14.0f}},
        {"random, inside, leaves of 1", &random, 1, {0.3f, -0.2f, 0.1f}},
        {"bent grid, above", &grid, 5, {20.0f, 15.0f, 30.0f}},
        {"flat grid, from just above its plane (grazing)", &flat, std::nullopt, {-3.0f, 10.0f, 1e-3f}},
        {"flat grid, from its own plane (no hits)", &flat, std::nullopt, {-3.0f, 10.0f, 0.0f}},
        {"bent grid, origin on one of its vertices", &grid, std::nullopt, (*grid.positions)[10 * 41 + 10]},
    };
    // Each case's hits on the first walk: every walk (the AVX2 one filters
    // a node's rays eight at a time) finds the same first hits, bit for bit.
    std::vector<std::vector<float>> first_walk;
    bvh_testing::for_each_ray_walk([&] {
        std::uint32_t found = 0;
        std::size_t case_index = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const MeshBvh bvh = bvh_of(*c.soup, c.leaf_size);
            const OneOriginRays rays = one_origin_rays(bvh, *c.soup, c.origin, 3);
            std::vector<float> hits(rays.directions.size(), NAN);
            bvh.any_hits(c.origin, rays.directions, rays.limits, hits);
            if (case_index == first_walk.size()) {
                first_walk.push_back(hits);
            } else {
                EXPECT_EQ(std::memcmp(first_walk[case_index].data(), hits.data(), hits.size() * sizeof(float)), 0);
            }
            ++case_index;
            for (std::size_t i = 0; i < hits.size(); ++i) {
                const std::optional<RayHit> one = bvh.any_hit(c.origin, rays.directions[i], rays.limits[i]);
                ASSERT_EQ(one.has_value(), !std::isnan(hits[i])) << "ray " << i << ", limit " << rays.limits[i];
                if (!one) continue;
                ++found;
                // A real hit before the limit, as near as the nearest one
                // up to the rounding any_hit allows.
                EXPECT_GT(hits[i], 0.0f);
                EXPECT_LT(hits[i], rays.limits[i]);
                if (const auto nearest = bvh.traverse_ray(c.origin, rays.directions[i], rays.limits[i])) {
                    EXPECT_LE(nearest->t, hits[i] * (1.0f + 0x1p-16f));
                }
            }
        }
        EXPECT_GT(found, 2000u);
    });
}

TEST(MeshBvhAnyHits, LeavesAnsweredRaysAloneAndTakesTheShortestSpan) {
    const Soup grid = bvh_testing::grid_soup(4, 4, 0.0f);
    const MeshBvh bvh = bvh_of(grid);
    const Vec3 above{1.5f, 1.5f, 1.0f};
    const std::vector<Vec3> directions{{0.0f, 0.0f, -1.0f}, {0.1f, 0.0f, -1.0f}, {0.0f, 0.1f, -1.0f}};
    const std::vector<float> limits{kInf, kInf};
    std::vector<float> hits{7.0f, NAN, NAN};
    bvh.any_hits(above, directions, limits, hits);
    EXPECT_EQ(hits[0], 7.0f) << "answered before";
    EXPECT_FALSE(std::isnan(hits[1]));
    EXPECT_TRUE(std::isnan(hits[2])) << "beyond the shortest span";
    std::vector<float> empty_hits{NAN};
    MeshBvh{}.any_hits(above, directions, limits, empty_hits);
    EXPECT_TRUE(std::isnan(empty_hits[0])) << "empty hierarchy";
}

}  // namespace
}  // namespace tv::editmesh
