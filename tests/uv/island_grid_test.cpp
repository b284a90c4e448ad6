#include "uv/island_grid.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "support/mesh_builders.h"
#include "support/uv_island_shapes.h"

namespace tv::uv {
namespace {

using editmesh::Mesh;
using editmesh::Vec2;
using editmesh::Vec3;
using test_support::must_add;
using test_support::only_island;

// Quads over a (w + 1) × (h + 1) lattice of points at (x, y, 0), point
// (x, y) = y * (w + 1) + x; `skip` lists faces (x, y) left out.
Mesh lattice(std::uint32_t w, std::uint32_t h, const std::set<std::pair<std::uint32_t, std::uint32_t>>& skip) {
    Mesh mesh;
    for (std::uint32_t y = 0; y <= h; ++y) {
        for (std::uint32_t x = 0; x <= w; ++x) mesh.add_vertex({static_cast<float>(x), static_cast<float>(y), 0.0f});
    }
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            if (skip.contains({x, y})) continue;
            const std::uint32_t v = y * (w + 1) + x;
            must_add(mesh, {v, v + 1, v + w + 2, v + w + 1});
        }
    }
    return mesh;
}

// n quads around a centre vertex: rim points 1 .. 2n on a circle, quad k is
// (0, 2k + 1, 2k + 2, 2k + 3) with the rim wrapping; the centre has n edges.
Mesh quad_flower(std::uint32_t n) {
    Mesh mesh;
    mesh.add_vertex({0, 0, 0});
    for (std::uint32_t i = 0; i < 2 * n; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(2 * n);
        mesh.add_vertex({std::cos(a), std::sin(a), 0.0f});
    }
    for (std::uint32_t k = 0; k < n; ++k) must_add(mesh, {0, 2 * k + 1, 2 * k + 2, (2 * k + 2) % (2 * n) + 1});
    return mesh;
}

TEST(DetectIslandGrid, RecognisesOnlySingleRectangularGrids) {
    Mesh mixed = test_support::grid(2, 1);
    mixed.add_vertex({3, 0, 0});
    must_add(mixed, {2, 6, 5});
    struct Case {
        const char* name;
        Mesh mesh;
        bool grid;
    };
    Case cases[] = {
        {"3 x 2 grid", test_support::grid(3, 2), true},
        {"single quad", test_support::grid(1, 1), true},
        {"one row of five", test_support::grid(5, 1), true},
        {"one triangle", test_support::polygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), false},
        {"quads and a triangle", std::move(mixed), false},
        {"L shape (outline vertex of four edges)", lattice(2, 2, {{1, 1}}), false},
        {"grid with a hole", lattice(3, 3, {{1, 1}}), false},
        {"quad ring (no corner)", test_support::cylinder(8, 2), false},
        {"pole of three quads", quad_flower(3), false},
        {"pole of five quads", quad_flower(5), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PackIsland island = only_island(c.mesh);
        const auto grid = detect_island_grid(island);
        ASSERT_EQ(grid.has_value(), c.grid);
        if (!grid) continue;
        // The four corners are the points at the rectangle's corners, met
        // along the outline from the lowest id.
        std::set<std::pair<float, float>> at;
        for (const std::uint64_t v : grid->corners) {
            at.insert({island.vertex_positions[v].x, island.vertex_positions[v].y});
        }
        float w = 0, h = 0;
        for (const Vec3 p : island.vertex_positions) {
            w = std::max(w, p.x);
            h = std::max(h, p.y);
        }
        EXPECT_EQ(at, (std::set<std::pair<float, float>>{{0, 0}, {w, 0}, {w, h}, {0, h}}));
        EXPECT_EQ(grid->corners[0], *std::min_element(grid->corners.begin(), grid->corners.end()));
        // Consecutive corners share a side of the rectangle.
        for (int k = 0; k < 4; ++k) {
            const Vec3 a = island.vertex_positions[grid->corners[k]];
            const Vec3 b = island.vertex_positions[grid->corners[(k + 1) % 4]];
            EXPECT_TRUE(a.x == b.x || a.y == b.y);
        }
    }
}

// The island of a 2 × 2 grid stretched to 4 × 2 in 3D, with the corner UVs
// given by `uv` of the 3D point.
PackIsland stretched_grid(const std::function<Vec2(Vec3)>& uv) {
    Mesh mesh = test_support::grid(2, 2);
    for (Vec3& p : mesh.vdata.positions) p.x *= 2.0f;
    for (std::uint32_t h = 0; h < mesh.halfedge_count(); ++h) {
        mesh.hdata.uvs[h] = uv(mesh.vdata.positions[mesh.topology.hcon[h].vertex]);
    }
    return only_island(mesh);
}

TEST(LayoutIslandGrid, RatioFromShapeAreaAndCentreFromUvsTurnFromCurrentLayout) {
    // The 3D shape is twice as long along x as along y; every current layout
    // is a 2 × 2 square (area 4) in some quarter turn or mirror. The result
    // must be a 2√2 × √2 grid with the current centre, turned and mirrored
    // like the current layout.
    const float r2 = std::sqrt(2.0f);
    struct Case {
        const char* name;
        std::function<Vec2(Vec3)> current;
        std::function<Vec2(Vec3)> expected;
    };
    const Case cases[] = {
        {"upright",
         [](Vec3 p) {
             return Vec2{p.x / 2, p.y};
         },
         [&](Vec3 p) {
             return Vec2{1 + (p.x / 4 - 0.5f) * 2 * r2, 1 + (p.y / 2 - 0.5f) * r2};
         }},
        {"quarter turn",
         [](Vec3 p) {
             return Vec2{-p.y, p.x / 2};
         },
         [&](Vec3 p) {
             return Vec2{-1 - (p.y / 2 - 0.5f) * r2, 1 + (p.x / 4 - 0.5f) * 2 * r2};
         }},
        {"mirrored quarter turn",
         [](Vec3 p) {
             return Vec2{p.y, p.x / 2};
         },
         [&](Vec3 p) {
             return Vec2{1 + (p.y / 2 - 0.5f) * r2, 1 + (p.x / 4 - 0.5f) * 2 * r2};
         }},
        {"mirrored in u",
         [](Vec3 p) {
             return Vec2{-p.x / 2, p.y};
         },
         [&](Vec3 p) {
             return Vec2{-1 - (p.x / 4 - 0.5f) * 2 * r2, 1 + (p.y / 2 - 0.5f) * r2};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackIsland island = stretched_grid(c.current);
        const auto grid = detect_island_grid(island);
        ASSERT_TRUE(grid.has_value());
        ASSERT_TRUE(layout_island_grid(*grid, island));
        for (std::size_t i = 0; i < island.vertex_uvs.size(); ++i) {
            const Vec2 want = c.expected(island.vertex_positions[i]);
            EXPECT_NEAR(island.vertex_uvs[i].x, want.x, 1e-5f) << "point " << i;
            EXPECT_NEAR(island.vertex_uvs[i].y, want.y, 1e-5f) << "point " << i;
        }
    }
}

TEST(LayoutIslandGrid, SingleQuadBecomesRectangleOfItsUvArea) {
    // A 2 × 1 rectangle in 3D whose UVs are a sheared quad of area 2.
    Mesh mesh = test_support::polygon({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}});
    const Vec2 uv[] = {{0, 0}, {1, 0}, {2, 2}, {1, 2}};
    for (std::uint32_t h = 0; h < mesh.halfedge_count(); ++h) mesh.hdata.uvs[h] = uv[mesh.topology.hcon[h].vertex];
    PackIsland island = only_island(mesh);
    const auto grid = detect_island_grid(island);
    ASSERT_TRUE(grid.has_value());
    ASSERT_TRUE(layout_island_grid(*grid, island));
    float lo_x = 1e9f, hi_x = -1e9f, lo_y = 1e9f, hi_y = -1e9f;
    for (const Vec2 q : island.vertex_uvs) {
        lo_x = std::min(lo_x, q.x), hi_x = std::max(hi_x, q.x);
        lo_y = std::min(lo_y, q.y), hi_y = std::max(hi_y, q.y);
    }
    const float w = hi_x - lo_x, h = hi_y - lo_y;
    EXPECT_NEAR(w * h, 2.0f, 1e-5f);
    EXPECT_NEAR(std::max(w, h) / std::min(w, h), 2.0f, 1e-5f);
    EXPECT_NEAR((lo_x + hi_x) / 2, 1.0f, 1e-5f);
    EXPECT_NEAR((lo_y + hi_y) / 2, 1.0f, 1e-5f);
}

TEST(LayoutIslandGrid, DegenerateInputLeavesUvsUnchanged) {
    // Face 0 of a 2 × 1 grid collapsed to a segment in 3D.
    Mesh flat = test_support::grid(2, 1);
    test_support::project_uvs_xy(flat);
    flat.vdata.positions[0] = flat.vdata.positions[1];
    flat.vdata.positions[3] = flat.vdata.positions[4];
    PackIsland collapsed = only_island(flat);

    Mesh nan = test_support::grid(2, 1);
    test_support::project_uvs_xy(nan);
    nan.hdata.uvs[0].x = std::numeric_limits<float>::quiet_NaN();
    PackIsland not_finite = only_island(nan);

    for (PackIsland* island : {&collapsed, &not_finite}) {
        const auto before = island->vertex_uvs;
        const auto grid = detect_island_grid(*island);
        ASSERT_TRUE(grid.has_value());
        EXPECT_FALSE(layout_island_grid(*grid, *island));
        ASSERT_EQ(island->vertex_uvs.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(std::memcmp(&island->vertex_uvs[i], &before[i], sizeof(Vec2)), 0);
        }
    }
}

TEST(FitGridPlacement, CountMismatchGivesNothing) {
    Mesh mesh = test_support::grid(1, 1);
    test_support::project_uvs_xy(mesh);
    const PackIsland island = only_island(mesh);
    const std::vector<Vec2> three{{0, 0}, {1, 0}, {1, 1}};
    EXPECT_FALSE(fit_grid_placement(island, three).has_value());
}

}  // namespace
}  // namespace tv::uv
