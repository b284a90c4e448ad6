// The inside of a closed target piece: which pieces have one, and that a
// ray's point claimed inside always has a hit of the piece before it.

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "document/update/target_interior.h"
#include "editmesh/mesh_bvh.h"

namespace tv::document::target_interior_test {
namespace {

using base::Vec3;

struct Triangles {
    std::vector<Vec3> positions;
    std::vector<std::uint32_t> indices;
};

// A sphere of shared corners (one at each pole), outward triangles. With
// a seam gap the last column's triangles take copies of their corners on
// the seam, moved that far towards -z: a crack between the poles.
void add_sphere(Triangles& out, float radius, std::uint32_t rings, std::uint32_t segments, float seam_gap = 0.0f) {
    const auto first = static_cast<std::uint32_t>(out.positions.size());
    out.positions.push_back({0.0f, radius, 0.0f});
    for (std::uint32_t r = 1; r < rings; ++r) {
        const float polar = std::numbers::pi_v<float> * static_cast<float>(r) / static_cast<float>(rings);
        for (std::uint32_t s = 0; s < segments; ++s) {
            const float azimuth = 2.0f * std::numbers::pi_v<float> * static_cast<float>(s) / static_cast<float>(segments);
            out.positions.push_back({radius * std::sin(polar) * std::cos(azimuth), radius * std::cos(polar),
                                     radius * std::sin(polar) * std::sin(azimuth)});
        }
    }
    out.positions.push_back({0.0f, -radius, 0.0f});
    const std::uint32_t bottom = static_cast<std::uint32_t>(out.positions.size() - 1);
    const auto at = [&](std::uint32_t r, std::uint32_t s) {
        return r == 0 ? first : r == rings ? bottom : first + 1 + (r - 1) * segments + s % segments;
    };
    for (std::uint32_t r = 0; r < rings; ++r) {
        for (std::uint32_t s = 0; s < segments; ++s) {
            std::uint32_t a = at(r, s), b = at(r, s + 1), c = at(r + 1, s + 1), d = at(r + 1, s);
            if (seam_gap != 0.0f && s + 1 == segments) {
                const auto moved = [&](std::uint32_t ring, std::uint32_t index) {
                    if (ring == 0 || ring == rings) return index;
                    const Vec3 p = out.positions[index];
                    out.positions.push_back({p.x, p.y, p.z - seam_gap});
                    return static_cast<std::uint32_t>(out.positions.size() - 1);
                };
                b = moved(r, b);
                c = moved(r + 1, c);
            }
            if (r != rings - 1) out.indices.insert(out.indices.end(), {a, c, d});
            if (r != 0) out.indices.insert(out.indices.end(), {a, b, c});
        }
    }
}

// Gives the first triangle corner on the seam (z = 0, x > 0, off the
// poles) a copy of its corner with x changed by `move`: the seam then has
// a crack there.
template <class Move>
void move_seam_corners(Triangles& triangles, const Move& move) {
    for (std::uint32_t& index : triangles.indices) {
        const Vec3 p = triangles.positions[index];
        if (p.z == 0.0f && p.x > 0.0f && std::fabs(p.y) < 1.99f) {
            triangles.positions.push_back({move(p.x), p.y, p.z});
            index = static_cast<std::uint32_t>(triangles.positions.size() - 1);
            return;
        }
    }
}

// A sphere of unshared corners, each triangle's computed on its own as in
// a soup: the seam's last column at 2 pi in floats and the lower pole at pi
// in floats, whose sine is not zero, so that the pole is a ring a few 1e-7
// wide whose inside no triangle covers.
void add_soup_sphere(Triangles& out, float radius, std::uint32_t rings, std::uint32_t segments) {
    const auto at = [&](std::uint32_t ring, std::uint32_t segment) {
        const float polar = std::numbers::pi_v<float> * static_cast<float>(ring) / static_cast<float>(rings);
        const float azimuth = 2.0f * std::numbers::pi_v<float> * static_cast<float>(segment) / static_cast<float>(segments);
        return Vec3{radius * std::sin(polar) * std::cos(azimuth), radius * std::cos(polar),
                    radius * std::sin(polar) * std::sin(azimuth)};
    };
    for (std::uint32_t r = 0; r < rings; ++r) {
        for (std::uint32_t s = 0; s < segments; ++s) {
            for (const Vec3 p : {at(r, s), at(r, s + 1), at(r + 1, s + 1), at(r, s), at(r + 1, s + 1), at(r + 1, s)}) {
                out.indices.push_back(static_cast<std::uint32_t>(out.positions.size()));
                out.positions.push_back(p);
            }
        }
    }
}

editmesh::MeshBvh hierarchy_of(Triangles triangles) {
    editmesh::MeshBvhInput input;
    input.positions = std::make_shared<const std::vector<Vec3>>(std::move(triangles.positions));
    input.indices = std::make_shared<const std::vector<std::uint32_t>>(std::move(triangles.indices));
    return editmesh::MeshBvh::build(std::move(input));
}

Vec3 along(Vec3 origin, Vec3 direction, float t) { return origin + direction * t; }
float length(Vec3 v) { return std::sqrt(base::dot(v, v)); }

// Rays from eyes around the piece towards random points near it: every
// claim lies where `inside` says and has the hierarchy's nearest hit no
// further; returns how many rays were claimed.
template <class Inside>
std::size_t check_claims(const editmesh::MeshBvh& bvh, const TargetInterior& interior, const Inside& inside) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::size_t claimed = 0;
    for (int n = 0; n < 4000; ++n) {
        Vec3 eye{unit(rng), unit(rng), unit(rng)};
        eye = eye * (7.0f / std::max(length(eye), 1e-3f));
        const Vec3 aim{2.5f * unit(rng), 2.5f * unit(rng), 2.5f * unit(rng)};
        const Vec3 offset = aim - eye;
        const Vec3 direction = offset * (1.0f / length(offset));
        const auto claim = ray_inside_at(interior, eye, direction, 20.0f);
        if (!claim) continue;
        ++claimed;
        EXPECT_LT(*claim, 20.0f);
        EXPECT_TRUE(inside(along(eye, direction, *claim))) << "ray " << n;
        const auto hit = bvh.traverse_ray(eye, direction, std::numeric_limits<float>::infinity());
        EXPECT_TRUE(hit && hit->t <= *claim) << "ray " << n;
    }
    return claimed;
}

TEST(TargetInterior, AClosedSphereHasAnInsideWithAHitBeforeEveryClaim) {
    Triangles triangles;
    add_sphere(triangles, 2.0f, 40, 80);
    const editmesh::MeshBvh bvh = hierarchy_of(std::move(triangles));
    const auto interior = build_target_interior(bvh);
    ASSERT_NE(interior, nullptr);
    const std::size_t claimed = check_claims(bvh, *interior, [](Vec3 p) { return length(p) < 2.0f; });
    EXPECT_GT(claimed, 1000u);
}

// Two closed spheres in one piece: the space between them is inside, the
// space within the inner one is outside again and is never claimed.
TEST(TargetInterior, NestedShellsKeepTheSpaceWithinTheInnerOneOutside) {
    Triangles triangles;
    add_sphere(triangles, 2.0f, 40, 80);
    add_sphere(triangles, 1.2f, 30, 60);
    const editmesh::MeshBvh bvh = hierarchy_of(std::move(triangles));
    const auto interior = build_target_interior(bvh);
    ASSERT_NE(interior, nullptr);
    const std::size_t claimed = check_claims(bvh, *interior, [](Vec3 p) { return length(p) > 1.2f && length(p) < 2.0f; });
    EXPECT_GT(claimed, 500u);
}

TEST(TargetInterior, OnlyClosedOrNearlyClosedTrianglesHaveAnInside) {
    struct Case {
        const char* name;
        Triangles triangles;
    };
    std::vector<Case> cases;
    {
        Case c{"a sphere less one triangle", {}};
        add_sphere(c.triangles, 2.0f, 20, 40);
        c.triangles.indices.resize(c.triangles.indices.size() - 3);
        cases.push_back(std::move(c));
    }
    {
        // The seam's corners moved a thousandth apart: a crack a ray may
        // pass, too wide to take for rounding.
        Case c{"a sphere whose seam is open a thousandth", {}};
        add_sphere(c.triangles, 2.0f, 20, 40, 1e-3f);
        cases.push_back(std::move(c));
    }
    {
        // Closed in the sense of every edge twice, but a sheet: no inside.
        Case c{"a square and its copy", {{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}}};
        cases.push_back(std::move(c));
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const editmesh::MeshBvh bvh = hierarchy_of(std::move(c.triangles));
        EXPECT_EQ(build_target_interior(bvh), nullptr);
    }
}

// Cracks up to a few 1e-6 wide, as rounding leaves them: the piece has an
// inside, and every claim of the one-ray form, which checks the cracks,
// has a hit before it. A ray along the seam's gap of 1e-6 reaches the
// inside without a hit, so only the check keeps it unclaimed.
TEST(TargetInterior, ANearlyClosedSphereClaimsOnlyRaysClearOfItsCracks) {
    struct Case {
        const char* name;
        Triangles triangles;
    };
    std::vector<Case> cases;
    {
        Case c{"a sphere whose seam does not share one corner", {}};
        add_sphere(c.triangles, 2.0f, 40, 80);
        move_seam_corners(c.triangles, [](float x) { return std::nextafter(x, 0.0f); });
        cases.push_back(std::move(c));
    }
    {
        Case c{"a sphere of unshared corners", {}};
        add_soup_sphere(c.triangles, 2.0f, 40, 80);
        cases.push_back(std::move(c));
    }
    {
        Case c{"a sphere whose seam is open 1e-6", {}};
        add_sphere(c.triangles, 2.0f, 40, 80, 1e-6f);
        cases.push_back(std::move(c));
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const editmesh::MeshBvh bvh = hierarchy_of(std::move(c.triangles));
        const auto interior = build_target_interior(bvh);
        ASSERT_NE(interior, nullptr);
        EXPECT_FALSE(interior->cracks.empty());
        EXPECT_GT(interior->crack_clearance, 0.0f);
        EXPECT_GT(check_claims(bvh, *interior, [](Vec3 p) { return length(p) < 2.0f; }), 1000u);
    }
    Triangles gapped;
    add_sphere(gapped, 2.0f, 40, 80, 1e-6f);
    // Through the middle of the gap beside a seam edge (rings 21 and 22 at
    // azimuth 0), slanted, so that the ray runs on away from the voxels'
    // faces.
    const Vec3 p0 = gapped.positions[1 + 20 * 80], p1 = gapped.positions[1 + 21 * 80];
    const Vec3 aim{(p0.x + p1.x) / 2.0f, (p0.y + p1.y) / 2.0f, -5e-7f};
    const editmesh::MeshBvh bvh = hierarchy_of(std::move(gapped));
    const auto interior = build_target_interior(bvh);
    ASSERT_NE(interior, nullptr);
    const Vec3 eye{7.0f, 0.3f, -1.0f};
    const Vec3 inward = (aim - eye) * (1.0f / length(aim - eye));
    const auto hit = bvh.traverse_ray(eye, inward, 20.0f);
    ASSERT_TRUE(hit.has_value());
    EXPECT_GT(hit->t, length(aim - eye) + 1.0f) << "the ray passes the gap and meets the far side";
    float claim = std::numeric_limits<float>::quiet_NaN();
    rays_inside_at(*interior, eye, std::span(&inward, 1), std::span(&hit->t, 1), std::span(&claim, 1));
    EXPECT_LT(claim, hit->t) << "inside, before any hit: a claim that only the crack check refuses";
    EXPECT_EQ(ray_inside_at(*interior, eye, inward, hit->t), std::nullopt);
    const Vec3 beside = (Vec3{aim.x, aim.y, 0.3f} - eye) * (1.0f / length(Vec3{aim.x, aim.y, 0.3f} - eye));
    EXPECT_TRUE(ray_inside_at(*interior, eye, beside, 20.0f).has_value()) << "a ray a little beside the seam";
}

TEST(TargetInterior, AnEyeWithinThePiecesBoxClaimsNothing) {
    Triangles triangles;
    add_sphere(triangles, 2.0f, 40, 80);
    const editmesh::MeshBvh bvh = hierarchy_of(std::move(triangles));
    const auto interior = build_target_interior(bvh);
    ASSERT_NE(interior, nullptr);
    // Slanted, so that the probes miss the voxels' faces: a point within
    // the margin of one is not claimed.
    const Vec3 slant{0.0499f, 0.0299f, 0.9983f};
    EXPECT_TRUE(ray_inside_at(*interior, {0.013f, 0.021f, -7.03f}, slant, 20.0f).has_value());
    EXPECT_EQ(ray_inside_at(*interior, {1.9f, 1.9f, 1.9f}, {-0.57735f, -0.57735f, -0.57735f}, 20.0f), std::nullopt)
        << "a corner of the box, outside the sphere";
    EXPECT_EQ(ray_inside_at(*interior, {0.013f, 0.021f, -7.03f}, slant, 4.0f), std::nullopt)
        << "the reach ends before the sphere";
}

// The four-lane form answers each ray as the one-ray form does, to the
// bit: rays from eyes around and inside the box towards a lattice of aims
// through the sphere and beside it, with directions along the axes and
// in their planes (zero components), reaches before, in and beyond the
// piece, zero and NaN, and counts that leave a few rays over.
TEST(TargetInterior, FourRaysAtATimeClaimWhatOneRayClaims) {
    Triangles triangles;
    add_sphere(triangles, 2.0f, 120, 240);
    add_sphere(triangles, 1.2f, 60, 120);
    const editmesh::MeshBvh bvh = hierarchy_of(std::move(triangles));
    const auto interior = build_target_interior(bvh);
    ASSERT_NE(interior, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float reaches[] = {20.0f, 7.2f, 5.5f, 3.0f, 0.0f, -1.0f, nan};
    std::size_t claimed = 0, compared = 0;
    for (const Vec3 eye :
         {Vec3{0.3f, 0.7f, -7.5f}, Vec3{6.0f, 0.0f, 0.0f}, Vec3{-4.1f, 3.3f, 4.4f}, Vec3{0.5f, 0.25f, 0.1f}}) {
        std::vector<Vec3> directions;
        std::vector<float> max_ts;
        for (int i = -9; i <= 9; ++i) {
            for (int j = -9; j <= 9; ++j) {
                for (int k = -2; k <= 2; ++k) {
                    const Vec3 aim{0.3f * static_cast<float>(i), 0.3f * static_cast<float>(j),
                                   0.9f * static_cast<float>(k)};
                    const Vec3 offset = aim - eye;
                    const float distance = length(offset);
                    if (distance == 0.0f) continue;
                    directions.push_back(offset * (1.0f / distance));
                    max_ts.push_back(reaches[directions.size() % std::size(reaches)]);
                }
            }
        }
        for (const Vec3 axis : {Vec3{1, 0, 0}, Vec3{0, -1, 0}, Vec3{0, 0, 1}, Vec3{0.6f, 0.8f, 0.0f}}) {
            directions.push_back(axis);
            max_ts.push_back(20.0f);
        }
        for (const std::size_t count : {directions.size(), directions.size() - 3}) {
            std::vector<float> claims(count, 1.0f);
            rays_inside_at(*interior, eye, std::span(directions).first(count), std::span(max_ts).first(count), claims);
            for (std::size_t r = 0; r < count; ++r) {
                const auto one = ray_inside_at(*interior, eye, directions[r], max_ts[r]);
                if (one) {
                    ASSERT_EQ(std::memcmp(&claims[r], &*one, sizeof(float)), 0) << "ray " << r << ": " << claims[r];
                } else {
                    ASSERT_TRUE(std::isnan(claims[r])) << "ray " << r << ": " << claims[r];
                }
                claimed += one ? 1 : 0;
                ++compared;
            }
        }
    }
    EXPECT_GT(claimed, 1000u);
    EXPECT_GT(compared, 4 * claimed);
}

}  // namespace
}  // namespace tv::document::target_interior_test
