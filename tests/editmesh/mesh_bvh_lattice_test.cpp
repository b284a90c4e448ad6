// The ray walks against brute force where rounding and the NaN rules of the
// box test decide: triangles with their corners on an integer lattice, so
// that box faces of many nodes lie in the same planes, many triangles
// degenerate (collapsed corners, collinear corners, repeats) or flat in a
// lattice plane (boxes of zero thickness), and rays that start on those
// planes with zero direction components (of either sign), running inside box
// faces. Every walk (each instruction set this CPU runs, several leaf sizes)
// must answer as a hierarchy of one leaf, which tests every triangle.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/bvh_soup.h"
#include "editmesh/mesh_bvh.h"

namespace tv::editmesh {
namespace {

using bvh_testing::for_each_ray_walk;
using bvh_testing::kInf;
using bvh_testing::Ray;
using bvh_testing::Soup;

MeshBvh lattice_bvh(const Soup& soup, std::optional<std::uint64_t> leaf_size, bool coarse = false) {
    return bvh_testing::bvh_of(soup, leaf_size, coarse);
}

// Triangles with lattice corners in [-4, 4]^3; about a third degenerate or
// flat in a lattice plane.
Soup lattice_soup(std::uint32_t count, std::uint32_t seed) {
    Soup s;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coord(-4, 4);
    std::uniform_int_distribution<int> step(-2, 2);
    const auto point = [&] {
        return Vec3{static_cast<float>(coord(rng)), static_cast<float>(coord(rng)), static_cast<float>(coord(rng))};
    };
    for (std::uint32_t t = 0; t < count; ++t) {
        const Vec3 a = point();
        Vec3 b = a + Vec3{static_cast<float>(step(rng)), static_cast<float>(step(rng)), static_cast<float>(step(rng))};
        Vec3 c = a + Vec3{static_cast<float>(step(rng)), static_cast<float>(step(rng)), static_cast<float>(step(rng))};
        switch (t % 9) {
            case 0: c = a + (b - a) * 2.0f; break;  // collinear
            case 1: b = c = a; break;               // a point
            case 2: c = b; break;                   // a segment
            case 3: b.z = c.z = a.z; break;         // flat in z = const
            case 4: b.x = c.x = a.x; break;         // flat in x = const
            default: break;
        }
        const auto first = static_cast<std::uint32_t>(s.positions->size());
        s.positions->insert(s.positions->end(), {a, b, c});
        s.indices->insert(s.indices->end(), {first, first + 1, first + 2});
        if (t % 17 == 0) s.indices->insert(s.indices->end(), {first, first + 1, first + 2});  // a repeat
    }
    return s;
}

// A direction with each component zero (of either sign) or not, from a
// small integer set so that most rays run along lattice lines or planes.
Vec3 lattice_direction(std::mt19937& rng) {
    std::uniform_int_distribution<int> pick(0, 6);
    const auto component = [&] {
        constexpr float kValues[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -2.0f, 0.0f};
        return kValues[pick(rng)];
    };
    return {component(), component(), component()};
}

// Origins on lattice points and half-way points, inside and outside the
// soup's box.
Vec3 lattice_origin(std::mt19937& rng) {
    std::uniform_int_distribution<int> half_steps(-12, 12);
    return {0.5f * static_cast<float>(half_steps(rng)), 0.5f * static_cast<float>(half_steps(rng)),
            0.5f * static_cast<float>(half_steps(rng))};
}

struct LatticeVariant {
    const char* name;
    MeshBvh bvh;
};

std::vector<LatticeVariant> lattice_variants(const Soup& soup) {
    std::vector<LatticeVariant> variants;
    variants.push_back({"leaf 8", lattice_bvh(soup, std::nullopt)});
    variants.push_back({"leaf 1", lattice_bvh(soup, 1)});
    variants.push_back({"leaf 3", lattice_bvh(soup, 3)});
    variants.push_back({"coarse", lattice_bvh(soup, std::nullopt, true)});
    return variants;
}

TEST(MeshBvhLattice, NearestHitsMatchBruteForce) {
    const Soup soup = lattice_soup(1500, 21);
    const MeshBvh brute = lattice_bvh(soup, soup.triangle_count() + 1);
    const std::vector<LatticeVariant> variants = lattice_variants(soup);
    std::mt19937 rng(5);
    std::vector<Ray> rays;
    while (rays.size() < 3000) {
        const Ray ray{lattice_origin(rng), lattice_direction(rng)};
        if (ray.direction.x != 0.0f || ray.direction.y != 0.0f || ray.direction.z != 0.0f) rays.push_back(ray);
    }
    std::uint32_t hits = 0;
    for_each_ray_walk([&] {
        for (const LatticeVariant& variant : variants) {
            SCOPED_TRACE(variant.name);
            for (const Ray& ray : rays) {
                const auto expected = brute.traverse_ray(ray.origin, ray.direction, kInf);
                const auto actual = variant.bvh.traverse_ray(ray.origin, ray.direction, kInf);
                ASSERT_EQ(actual.has_value(), expected.has_value())
                    << ray.origin.x << " " << ray.origin.y << " " << ray.origin.z << " / " << ray.direction.x << " "
                    << ray.direction.y << " " << ray.direction.z;
                if (!actual) continue;
                ++hits;
                EXPECT_NEAR(actual->t, expected->t, 1e-6f * std::max(1.0f, expected->t));
                // The reported triangle is hit at that distance on its own.
                const std::array<Vec3, 3> corners = variant.bvh.hit_corners(*actual);
                for (int k = 0; k < 3; ++k) EXPECT_EQ(corners[k], soup.corner(actual->triangle, k));
            }
        }
    });
    EXPECT_GT(hits, 2000u);  // the rays do reach the triangles
}

// any_hit finds a hit exactly where brute force does (unless the nearest hit
// lies within rounding of the limit, where the box test may let either
// answer through), and the batch of rays from one origin exactly where
// any_hit does.
TEST(MeshBvhLattice, AnyHitsMatchBruteForce) {
    const Soup soup = lattice_soup(1200, 8);
    const MeshBvh brute = lattice_bvh(soup, soup.triangle_count() + 1);
    const std::vector<LatticeVariant> variants = lattice_variants(soup);
    std::mt19937 rng(13);
    std::uniform_int_distribution<int> limit_pick(0, 3);
    struct Batch {
        Vec3 origin;
        std::vector<Vec3> directions;
        std::vector<float> max_ts;
    };
    std::vector<Batch> batches;
    for (int b = 0; b < 40; ++b) {
        Batch batch{lattice_origin(rng), {}, {}};
        for (int i = 0; i < 64; ++i) {
            batch.directions.push_back(lattice_direction(rng));
            constexpr float kLimits[] = {kInf, 1.25f, 3.75f, 0.625f};
            batch.max_ts.push_back(kLimits[limit_pick(rng)]);
        }
        batches.push_back(std::move(batch));
    }
    std::uint32_t hits = 0;
    for_each_ray_walk([&] {
        for (const LatticeVariant& variant : variants) {
            SCOPED_TRACE(variant.name);
            for (const Batch& batch : batches) {
                std::vector<float> first_hits(batch.directions.size(), std::nanf(""));
                variant.bvh.any_hits(batch.origin, batch.directions, batch.max_ts, first_hits);
                for (std::size_t i = 0; i < batch.directions.size(); ++i) {
                    const Vec3 d = batch.directions[i];
                    const float max_t = batch.max_ts[i];
                    const auto nearest = brute.traverse_ray(batch.origin, d, max_t);
                    const auto any = variant.bvh.any_hit(batch.origin, d, max_t);
                    EXPECT_EQ(first_hits[i] == first_hits[i], any.has_value()) << i;
                    const auto unlimited = brute.traverse_ray(batch.origin, d, kInf);
                    if (unlimited && std::fabs(unlimited->t - max_t) <= 1e-5f * max_t) continue;
                    ASSERT_EQ(any.has_value(), nearest.has_value()) << i;
                    if (!any) continue;
                    ++hits;
                    EXPECT_GT(any->t, 0.0f);
                    EXPECT_LT(any->t, max_t);
                    EXPECT_GE(any->t, nearest->t * (1.0f - 1e-6f));
                    EXPECT_GT(first_hits[i], 0.0f);
                    EXPECT_LT(first_hits[i], max_t);
                }
            }
        }
    });
    EXPECT_GT(hits, 1000u);
}

}  // namespace
}  // namespace tv::editmesh
