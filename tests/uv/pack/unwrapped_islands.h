#pragma once

// Islands of real unwraps of the test meshes, for the packer tests and
// benchmarks.

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "support/mesh_builders.h"
#include "support/uv_island_shapes.h"
#include "uv/island_solver.h"
#include "uv/pack/pack_test_support.h"
#include "uv/pack/pack_types.h"

namespace tv::uv::pack::test {

// The islands of a cut cylinder, a hemisphere, a bent strip and a grid,
// each unwrapped once.
inline std::vector<PackIsland> unwrapped_shapes() {
    std::vector<editmesh::Mesh> meshes;
    meshes.push_back(test_support::cut_cylinder(12, 4));
    meshes.push_back(test_support::hemisphere(16, 6));
    meshes.push_back(test_support::bent_strip(8, 3, 1.5f));
    meshes.push_back(test_support::grid(5, 2));
    std::vector<PackIsland> out;
    for (editmesh::Mesh& mesh : meshes) {
        test_support::project_uvs_xy(mesh);
        for (PackIsland island : test_support::islands_of(mesh)) {
            if (unwrap_island(island, 4, false, nullptr)) out.push_back(std::move(island));
        }
    }
    return out;
}

// Scales and moves the island so that its bounding box's longer side is `size`.
inline PackIsland fitted(PackIsland island, float size, float x, float y) {
    Vec2 lo{1e30f, 1e30f}, hi{-1e30f, -1e30f};
    for (Vec2 uv : island.vertex_uvs) {
        lo = {std::min(lo.x, uv.x), std::min(lo.y, uv.y)};
        hi = {std::max(hi.x, uv.x), std::max(hi.y, uv.y)};
    }
    const float s = size / std::max(hi.x - lo.x, hi.y - lo.y);
    for (Vec2& uv : island.vertex_uvs) uv = {(uv.x - lo.x) * s + x, (uv.y - lo.y) * s + y};
    return island;
}

// `count` islands for the packers' benchmarks and layout checks: real
// unwraps and rectangles in turn, sides drawn around 0.6 / sqrt(count) of
// the tile so that all of them fit at scale 1, free to turn and flip.
inline std::vector<PackInputIsland> mixed_islands(std::size_t count, std::uint32_t seed = 1234) {
    static const std::vector<PackIsland> shapes = unwrapped_shapes();
    std::mt19937 rng(seed);
    const float base = 0.6f / std::sqrt(static_cast<float>(count));
    std::uniform_real_distribution<float> side(0.3f * base, 1.2f * base), pos(0.0f, 0.5f);
    std::vector<PackInputIsland> out;
    for (std::size_t i = 0; i < count; ++i) {
        const float w = side(rng), h = side(rng), x = pos(rng), y = pos(rng);
        PackIsland island = i % 2 == 0 ? fitted(shapes[i / 2 % shapes.size()], w, x, y) : rect_island(x, y, w, h);
        out.push_back({.island = std::move(island),
                       .symmetry = 0,
                       .rotation_mode = RotationMode::Free,
                       .keep_scale = false,
                       .flips_forbidden = false});
    }
    return out;
}

}  // namespace tv::uv::pack::test
