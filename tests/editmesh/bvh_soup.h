#pragma once

// The triangle soup and ray records of the BVH tests.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "base/vec.h"
#include "editmesh/mesh_bvh.h"
#include "editmesh/ray_walk_isa.h"

namespace tv::editmesh::bvh_testing {

inline constexpr float kInf = std::numeric_limits<float>::infinity();

// Shared arrays, as the BVH's builder takes them.
struct Soup {
    std::shared_ptr<std::vector<base::Vec3>> positions = std::make_shared<std::vector<base::Vec3>>();
    std::shared_ptr<std::vector<std::uint32_t>> indices = std::make_shared<std::vector<std::uint32_t>>();

    std::uint32_t triangle_count() const { return static_cast<std::uint32_t>(indices->size() / 3); }
    base::Vec3 corner(std::uint32_t t, int k) const { return (*positions)[(*indices)[3 * t + k]]; }
};

struct Ray {
    base::Vec3 origin;
    base::Vec3 direction;
};

// The hierarchy of a soup, at the builder's leaf size unless given.
inline MeshBvh bvh_of(const Soup& soup, std::optional<std::uint64_t> leaf_size = std::nullopt, bool coarse = false) {
    MeshBvhInput input;
    input.positions = soup.positions;
    input.indices = soup.indices;
    input.leaf_size = leaf_size;
    input.coarse_leaves = coarse;
    return MeshBvh::build(std::move(input));
}


// (nx + 1) x (ny + 1) vertices over [0, nx] x [0, ny], each quad cut into two
// triangles with alternating diagonals, z bent by `bend` so that neighbouring
// triangles are not coplanar.
inline Soup grid_soup(std::uint32_t nx, std::uint32_t ny, float bend) {
    Soup s;
    for (std::uint32_t y = 0; y <= ny; ++y)
        for (std::uint32_t x = 0; x <= nx; ++x)
            s.positions->push_back(
                {static_cast<float>(x), static_cast<float>(y),
                 bend * std::sin(0.7f * static_cast<float>(x)) * std::cos(0.4f * static_cast<float>(y))});
    const auto id = [nx](std::uint32_t x, std::uint32_t y) { return y * (nx + 1) + x; };
    for (std::uint32_t y = 0; y < ny; ++y) {
        for (std::uint32_t x = 0; x < nx; ++x) {
            const std::uint32_t a = id(x, y), b = id(x + 1, y), c = id(x + 1, y + 1), d = id(x, y + 1);
            if ((x + y) % 2 == 0) {
                s.indices->insert(s.indices->end(), {a, b, c, a, c, d});
            } else {
                s.indices->insert(s.indices->end(), {a, b, d, b, c, d});
            }
        }
    }
    return s;
}

// Random triangles of assorted sizes in a 10-unit cube, a few of them
// degenerate (collinear or collapsed corners).
inline Soup random_soup(std::uint32_t count, std::uint32_t seed) {
    Soup s;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coord(-5.0f, 5.0f);
    std::uniform_real_distribution<float> size(0.01f, 1.5f);
    for (std::uint32_t t = 0; t < count; ++t) {
        const base::Vec3 c{coord(rng), coord(rng), coord(rng)};
        const float r = size(rng);
        const auto jitter = [&] { return base::Vec3{coord(rng) * r / 5, coord(rng) * r / 5, coord(rng) * r / 5}; };
        base::Vec3 a = c + jitter(), b = c + jitter(), d = c + jitter();
        if (t % 97 == 0) d = a + (b - a) * 0.5f;  // collinear
        if (t % 131 == 0) b = d = a;              // a point
        const auto base = static_cast<std::uint32_t>(s.positions->size());
        s.positions->insert(s.positions->end(), {a, b, d});
        s.indices->insert(s.indices->end(), {base, base + 1, base + 2});
    }
    return s;
}

// Runs body() once under each ray walk this CPU runs, traced by name; the
// walk chosen for the CPU comes back after, even when an assertion in body
// ends the test early.
template <class Body>
void for_each_ray_walk(const Body& body) {
    struct Restore {
        RayWalkIsa chosen = ray_walk_isa();
        ~Restore() { set_ray_walk_isa(chosen); }
    } restore;
    for (const RayWalkIsa isa : {RayWalkIsa::Baseline, RayWalkIsa::Avx2}) {
        if (!ray_walk_isa_supported(isa)) continue;
        SCOPED_TRACE(isa == RayWalkIsa::Avx2 ? "avx2" : "baseline");
        set_ray_walk_isa(isa);
        body();
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace tv::editmesh::bvh_testing
