#include "uv/pack/triangulate.h"

#include <gtest/gtest.h>

#include "uv/pack/pack_test_support.h"

namespace tv::uv::pack {
namespace {

using test::polygon_island;

// An island of several faces over shared points.
PackIsland faces_island(std::vector<Vec2> points, const std::vector<std::vector<std::uint32_t>>& faces) {
    PackIsland island = polygon_island(points);
    island.face_sizes.clear();
    island.corner_uv_vertices.clear();
    island.corner_halfedges.clear();
    island.corner_edge_cut.clear();
    for (const auto& face : faces) {
        island.face_sizes.push_back(static_cast<std::uint16_t>(face.size()));
        for (std::uint32_t p : face) {
            island.corner_uv_vertices.push_back(p);
            island.corner_halfedges.push_back(p);
            island.corner_edge_cut.push_back(0);
        }
    }
    island.vertex_on_cut.assign(points.size(), 0);
    return island;
}

TEST(Triangulate, QuadsTakeTheValidShorterDiagonal) {
    struct Case {
        const char* name;
        std::vector<Vec2> quad;
        std::vector<Triangle> expected;
    };
    const Case cases[] = {
        {"square: equal diagonals keep P0-P2", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2}, {0, 2, 3}}},
        {"long P0-P2 diagonal: split along P1-P3", {{0, 0}, {1, -0.2f}, {3, 0}, {1, 0.2f}}, {{1, 2, 3}, {1, 3, 0}}},
        // Dart: P3 is the reflex corner, so only the diagonal P1-P3 lies inside.
        {"dart keeps the inner diagonal", {{0, 0}, {2, 0}, {2, 2}, {1.5f, 0.5f}}, {{1, 2, 3}, {1, 3, 0}}},
        {"dart with the reflex corner at P0", {{0.5f, 0.5f}, {2, 0}, {2, 2}, {0, 2}}, {{0, 1, 2}, {0, 2, 3}}},
    };
    for (const Case& c : cases) {
        auto tri = triangulate_island(polygon_island(c.quad));
        ASSERT_TRUE(tri) << c.name;
        EXPECT_EQ(tri->triangles, c.expected) << c.name;
    }
}

TEST(Triangulate, ZeroAreaQuadFallsBackToAFanWithoutItsFlatTriangles) {
    // A bow tie: signed area 0, so the fan from P0 is used; both fan
    // triangles have area and stay.
    auto bow = triangulate_island(polygon_island({{0, 0}, {1, 1}, {1, 0}, {0, 1}}));
    ASSERT_TRUE(bow);
    EXPECT_EQ(bow->triangles, (std::vector<Triangle>{{0, 1, 2}, {0, 2, 3}}));
    // Collinear points: nothing but flat triangles, so the island is degenerate.
    EXPECT_EQ(triangulate_island(polygon_island({{0, 0}, {1, 0}, {2, 0}, {3, 0}})).error(),
              PackerError::DegenerateIsland);
}

TEST(Triangulate, PentagonsAreEarClippedWithoutFoldedTriangles) {
    auto convex = triangulate_island(polygon_island({{0, 0}, {2, 0}, {3, 1}, {1, 2}, {-1, 1}}));
    ASSERT_TRUE(convex);
    EXPECT_EQ(convex->triangles.size(), 3u);
    double area = 0;
    for (const Triangle& t : convex->triangles) {
        area += polygon_signed_area2(convex->island.vertex_uvs, std::vector<std::uint32_t>(t.begin(), t.end()));
    }
    EXPECT_DOUBLE_EQ(area, polygon_signed_area2(convex->island.vertex_uvs, std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    // A concave arrow: every ear keeps the polygon's orientation.
    const std::vector<Vec2> arrow = {{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}};
    auto clipped = triangulate_island(polygon_island(arrow));
    ASSERT_TRUE(clipped);
    ASSERT_EQ(clipped->triangles.size(), 3u);
    double sum = 0;
    for (const Triangle& t : clipped->triangles) {
        const double a2 = polygon_signed_area2(arrow, std::vector<std::uint32_t>(t.begin(), t.end()));
        EXPECT_GT(a2, 0.0);
        sum += a2;
    }
    EXPECT_DOUBLE_EQ(sum, polygon_signed_area2(arrow, std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
}

TEST(Triangulate, OutlineFlagsAreKeptOrRepairedAroundLostTriangles) {
    // Two triangles sharing the edge 1-2, nothing marked as outline.
    const std::vector<Vec2> pts = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}};
    auto intact = triangulate_island(faces_island(pts, {{0, 1, 2}, {1, 3, 2}, {3, 4}}));
    ASSERT_TRUE(intact);  // the two-corner face adds nothing and expects nothing
    for (std::uint8_t flag : intact->island.corner_edge_cut) EXPECT_EQ(flag, 0);
    // The second triangle collapses (points 1, 3 and 4 on a line): the first
    // one's edges all become outline, with their points.
    const std::vector<Vec2> flat = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {3, 0}};
    auto repaired = triangulate_island(faces_island(flat, {{0, 1, 2}, {1, 3, 4}}));
    ASSERT_TRUE(repaired);
    ASSERT_EQ(repaired->triangles.size(), 1u);
    EXPECT_EQ(repaired->island.corner_edge_cut, (std::vector<std::uint8_t>{1, 1, 1}));
    EXPECT_EQ(repaired->island.vertex_on_cut, (std::vector<std::uint8_t>{1, 1, 1, 0, 0}));
    EXPECT_EQ(repaired->island.face_sizes, (std::vector<std::uint16_t>{3}));
}

TEST(Triangulate, WellFormednessChecksEveryInvariant) {
    EXPECT_TRUE(island_is_well_formed(test::rect_island(0, 0, 1, 1)));
    auto broken = [](auto change) {
        PackIsland island = test::rect_island(0, 0, 1, 1);
        change(island);
        return island_is_well_formed(island);
    };
    EXPECT_FALSE(broken([](PackIsland& i) { i.corner_uv_vertices[2] = 4; }));
    EXPECT_FALSE(broken([](PackIsland& i) { i.face_sizes[0] = 5; }));
    EXPECT_FALSE(broken([](PackIsland& i) { i.vertex_on_cut.pop_back(); }));
    EXPECT_FALSE(broken([](PackIsland& i) { i.corner_edge_cut.pop_back(); }));
    EXPECT_FALSE(broken([](PackIsland& i) { i.vertex_uvs[1].y = std::nanf(""); }));
}

}  // namespace
}  // namespace tv::uv::pack
